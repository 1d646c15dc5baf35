#pragma once

#include <QByteArray>
#include <QtGlobal>

// Text as a gzip member, made by hand so that the test needs no compressor:
// stored deflate blocks are valid, if no smaller.
inline QByteArray gzipStored(const QByteArray &text)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : text) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const auto littleEndian = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
        return out;
    };
    Q_ASSERT(text.size() < 0xFFFF);
    QByteArray member = QByteArray::fromHex("1f8b08000000000000ff");
    member += '\x01'; // one final stored block
    member += littleEndian(quint32(text.size()), 2) + littleEndian(~quint32(text.size()), 2);
    member += text;
    return member + littleEndian(crc, 4) + littleEndian(quint32(text.size()), 4);
}
