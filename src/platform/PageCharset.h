#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <memory>

// Pages and engine answers come in the charset their server or their markup
// names; everything after the download reads UTF-8. Labels are read as
// browsers read them: "latin1" and "us-ascii" are windows-1252, "gb2312" is
// GB18030, "euc-kr" is windows-949, and a label that names no charset is no
// label at all.

struct DecodedText
{
    QByteArray text;    // UTF-8
    QByteArray charset; // the charset it was read in, e.g. "windows-1251" or "UTF-8"
};

// The charset a label names, or empty when it names none that a page can be
// in. The name returned reads back as the same charset.
QByteArray charsetForLabel(QByteArrayView label);

// The charset parameter of the Content-Type of the last response in a block
// of header lines (one response after another when redirects were followed),
// or empty.
QByteArray contentTypeCharset(QByteArrayView headerBlock);

// The charset of bytes: the one their byte order mark names, else the
// declared label's, else the one a <meta> in the first 1024 bytes names, else
// UTF-8 when they are UTF-8, else the fallback's (windows-1252 when the
// fallback names none).
QByteArray sniffCharset(QByteArrayView bytes, QByteArrayView declaredLabel,
                        QByteArrayView fallback);

// bytes as UTF-8, read in the charset that sniffCharset finds; a byte order
// mark is dropped, and bytes invalid in the charset read as U+FFFD. UTF-8
// input without a mark comes back shared, not copied. A page read again
// later passes the charset it was read in as the declared label.
DecodedText decodeText(QByteArray bytes, QByteArrayView declaredLabel,
                       QByteArrayView fallback = "windows-1252");

// The charset that bytes name for themselves by a byte order mark, or that
// declaredLabel or a <meta> in their first 1024 bytes names; empty when only
// reading them all tells, as UTF-8 or the fallback.
QByteArray namedCharset(QByteArrayView bytes, QByteArrayView declaredLabel);

// The charset of pages that name none and are not UTF-8: fallback's, or
// windows-1252 when it names none.
QByteArray fallbackCharset(QByteArrayView fallback);

// Whether reading bytes that are all ASCII in charset (a name that
// charsetForLabel gives) gives them back as they are and leaves the reading
// where it started, as UTF-8 reading does: then what reads ASCII as UTF-8
// may go on in charset. False for UTF-16 and for charsets that shift by
// escapes.
bool readsAsciiAsUtf8(const QByteArray &charset);

// The length of the byte order mark that bytes start with, or 0.
qsizetype byteOrderMarkSize(QByteArrayView bytes);

// Where UTF-8 reading stands between two bytes: how many continuation bytes
// the character under way still needs, and the range the next one must be in.
struct Utf8State
{
    int need = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
};

// Tells of bytes that come a block at a time what sniffCharset tells of them
// whole: whether they are UTF-8 but for a sequence cut at their end.
class Utf8Check
{
public:
    void add(QByteArrayView bytes);
    // False once the bytes so far cannot be taken for UTF-8 whatever follows.
    bool possible() const { return !m_rejected; }
    // After the last block.
    bool finish();

private:
    void feed(QByteArrayView bytes);

    Utf8State m_state;
    bool m_rejected = false;
    // The last bytes, which a cut sequence may be among, wait for the end.
    std::array<char, 4> m_held{};
    qsizetype m_heldSize = 0;
};

// Reads bytes in a charset that sniffCharset names, a block at a time cut
// anywhere, to the UTF-8 that decodeText gives for them whole: bytes invalid
// in the charset read as U+FFFD. A byte order mark is not its business.
class TextDecoder
{
public:
    explicit TextDecoder(const QByteArray &charset);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // The UTF-8 of the characters that bytes complete, valid until the next
    // call; a character cut at their end waits for the next bytes.
    QByteArrayView decode(QByteArrayView bytes);
    // After the last block: U+FFFD for a character left cut.
    QByteArrayView finish();

    // Appends to out the UTF-8 of bytes; last: no bytes follow them.
    void decodeInto(QByteArrayView bytes, bool last, QByteArray &out);

private:
    struct Icu;
    enum class Kind
    {
        SingleByte,
        Utf8,
        Icu
    };

    void readSingleByte(QByteArrayView bytes, QByteArray &out) const;
    void readUtf8(QByteArrayView bytes, bool last, QByteArray &out);
    void readIcu(QByteArrayView bytes, bool last, QByteArray &out);

    Kind m_kind;
    std::unique_ptr<Icu> m_icu;
    // Single bytes: each byte's UTF-8 and its length.
    std::array<std::array<char, 4>, 256> m_table{};
    std::array<quint8, 256> m_length{};
    // UTF-8: valid bytes pass as they are until the first invalid one, from
    // which on ICU reads them; a sequence cut at a block's end is held.
    Utf8State m_state;
    std::array<char, 4> m_cut{};
    qsizetype m_cutSize = 0;
    bool m_broken = false;
    QByteArray m_buffer;
};
