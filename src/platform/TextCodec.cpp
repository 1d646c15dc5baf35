#include "platform/TextCodec.h"

QString textFromBytes(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray bytesFromText(QStringView text)
{
    return text.toUtf8();
}

QByteArray cutText(QByteArrayView text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes)
        return text.toByteArray();
    qsizetype end = qMax<qsizetype>(maxBytes, 0);
    // Back to the start of a sequence the cut would split.
    for (qsizetype back = 0; back < 3 && end > 0 && (uchar(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    return text.first(end).toByteArray() + "\xE2\x80\xA6";
}
