#include "results/PrintableText.h"

#include "platform/PercentEncoding.h"

namespace {

bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes
// there do not form one (overlong forms, surrogates and values beyond U+10FFFF
// included, as a strict decoder rejects them).
qsizetype utf8SequenceLength(QByteArrayView text, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(text[at + i]); };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uchar low = 0x80; // bounds of the second byte
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return 0;
    }
    return length;
}

void appendEncoded(QByteArray &out, QByteArrayView bytes)
{
    for (const char c : bytes)
        appendPercentEncoded(out, c);
}

} // namespace

QByteArray printableText(QByteArrayView text, InvalidUtf8 invalid)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const uchar c = uchar(text[at]);
        if (c < 0x80) {
            if (c < 32 || c == 127)
                appendEncoded(out, text.sliced(at, 1));
            else
                out += char(c);
            ++at;
            continue;
        }
        const qsizetype length = utf8SequenceLength(text, at);
        if (length == 0) {
            if (invalid == InvalidUtf8::Encode)
                appendEncoded(out, text.sliced(at, 1));
            else
                out += char(c);
            ++at;
            continue;
        }
        const QByteArrayView sequence = text.sliced(at, length);
        const bool c1Control = c == 0xC2 && uchar(text[at + 1]) < 0xA0;
        if (c1Control)
            appendEncoded(out, sequence);
        else
            out += sequence;
        at += length;
    }
    return out;
}
