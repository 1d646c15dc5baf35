#pragma once

#include <QByteArray>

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
