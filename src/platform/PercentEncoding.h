#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The two halves of a "%XX" escape, shared by everything that writes or reads
// one: query URLs, request targets, printed links and link parameters.

// Appends byte as "%" and two upper-case hexadecimal digits.
inline void appendPercentEncoded(QByteArray &out, char byte)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    out.append('%');
    out.append(hexDigits[value >> 4]);
    out.append(hexDigits[value & 0x0F]);
}

// The value of one hexadecimal digit in either case, or -1.
inline int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%XX" escape replaced by its byte; a "%" that starts no escape stays.
inline QByteArray percentDecoded(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '%' && i + 2 < text.size() && hexDigitValue(text.at(i + 1)) >= 0 &&
            hexDigitValue(text.at(i + 2)) >= 0) {
            out.append(char(hexDigitValue(text.at(i + 1)) * 16 + hexDigitValue(text.at(i + 2))));
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}
