#pragma once

#include <QByteArrayView>

// Blanks and control characters, the carriage return among them: every byte
// below 33.
constexpr bool isBelow33(char c)
{
    return static_cast<unsigned char>(c) < 33;
}

// The text without the bytes below 33 at either end.
constexpr QByteArrayView trimmedBelow33(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBelow33(text[begin]))
        ++begin;
    while (end > begin && isBelow33(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}
