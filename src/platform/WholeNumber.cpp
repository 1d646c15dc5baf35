#include "platform/WholeNumber.h"

#include "platform/PercentEncoding.h"

namespace {

std::optional<qint32> readHex(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    int significant = 0;
    for (char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | quint32(digit);
    }
    return qint32(value);
}

std::optional<qint32> readDecimal(QByteArrayView digits, bool negative)
{
    if (digits.isEmpty())
        return std::nullopt;
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return qint32(negative ? -value : value);
}

} // namespace

std::optional<qint32> readWholeNumber(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const QByteArrayView rest = text.sliced(i);
    if (rest.isEmpty())
        return std::nullopt;
    if (rest.startsWith("0x") || rest.startsWith("0X"))
        return readHex(rest.sliced(2));
    switch (rest.front()) {
    case '$':
    case 'x':
    case 'X':
        return readHex(rest.sliced(1));
    case '+':
        return readDecimal(rest.sliced(1), false);
    case '-':
        return readDecimal(rest.sliced(1), true);
    default:
        return readDecimal(rest, false);
    }
}
