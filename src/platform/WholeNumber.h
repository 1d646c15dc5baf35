#pragma once

#include <QByteArrayView>
#include <optional>

// Reads a text as a whole number: leading blanks, then "+"/"-" and decimal
// digits, "$", "x", "X", "0x" or "0X" and up to eight hexadecimal digits, or
// decimal digits alone; nothing may follow. Callers apply their own default.
std::optional<qint32> readWholeNumber(QByteArrayView text);

// The common form at the call sites: the number, or the caller's default.
inline qint32 readWholeNumber(QByteArrayView text, qint32 fallback)
{
    return readWholeNumber(text).value_or(fallback);
}
