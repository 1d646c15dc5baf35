#include "platform/TextCodec.h"

QString textFromBytes(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray bytesFromText(QStringView text)
{
    return text.toUtf8();
}
