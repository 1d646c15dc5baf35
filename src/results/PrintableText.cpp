#include "results/PrintableText.h"

#include "platform/PercentEncoding.h"
#include "platform/TextCodec.h"

#include <QChar>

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

// The code point of a well-formed sequence.
char32_t codePoint(QByteArrayView sequence)
{
    const auto lead = uchar(sequence[0]);
    char32_t value = sequence.size() == 2   ? lead & 0x1F
                     : sequence.size() == 3 ? lead & 0x0F
                                            : lead & 0x07;
    for (qsizetype i = 1; i < sequence.size(); ++i)
        value = (value << 6) | (uchar(sequence[i]) & 0x3F);
    return value;
}

// C1 controls, and characters that draw nothing yet reorder, join or hide
// the text around them (U+202E, U+200B, U+FEFF...) or end its line (U+2028).
bool isHiddenControl(char32_t c)
{
    if (c < 0xA0)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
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
            // A stray byte a terminal reads as a C1 control, such as 0x9B
            // for CSI, is encoded whatever the mode.
            if (invalid == InvalidUtf8::Encode || c < 0xA0)
                appendEncoded(out, text.sliced(at, 1));
            else
                out += char(c);
            ++at;
            continue;
        }
        const QByteArrayView sequence = text.sliced(at, length);
        if (isHiddenControl(codePoint(sequence)))
            appendEncoded(out, sequence);
        else
            out += sequence;
        at += length;
    }
    return out;
}

QString shownText(QByteArrayView text, qsizetype maxChars)
{
    // A character takes at most four bytes; one more makes a longer text
    // come out longer than maxChars, and so cut.
    const qsizetype enough = 4 * (maxChars + 1);
    QString shown = textFromBytes(printableText(text.first(qMin(text.size(), enough))));
    if (shown.size() <= maxChars)
        return shown;
    qsizetype end = maxChars;
    if (shown.at(end - 1).isHighSurrogate())
        --end;
    shown.truncate(end);
    return shown + QChar(0x2026);
}
