#include "platform/PageCharset.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace {

// memcpy, for spans that may be empty: an empty view may have no data at all.
void copyBytes(void *to, const void *from, size_t size)
{
    if (size > 0)
        std::memcpy(to, from, size);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isCaseless(QByteArrayView bytes, QByteArrayView word)
{
    return bytes.compare(word, Qt::CaseInsensitive) == 0;
}

bool startsCaseless(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.size() >= prefix.size() && isCaseless(bytes.first(prefix.size()), prefix);
}

struct CloseConverter
{
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Invalid and unassigned bytes read as U+FFFD; ICU's own substitute is
// U+001A in some charsets.
void substituteReplacement(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                           UConverterCallbackReason reason, UErrorCode *error)
{
    if (reason > UCNV_IRREGULAR)
        return;
    static constexpr UChar replacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

Converter openConverter(const QByteArray &name)
{
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &error));
    if (U_FAILURE(error))
        return {};
    ucnv_setToUCallBack(converter.get(), substituteReplacement, nullptr, nullptr, nullptr, &error);
    return converter;
}

// The name the standards give a converter's charset.
QByteArray standardName(UConverter *converter)
{
    UErrorCode error = U_ZERO_ERROR;
    const char *icuName = ucnv_getName(converter, &error);
    for (const char *standard : {"MIME", "IANA", "WINDOWS"}) {
        error = U_ZERO_ERROR;
        if (const char *name = ucnv_getStandardName(icuName, standard, &error))
            return name;
    }
    return icuName;
}

// Pages labelled with these charsets are written in their supersets, and
// browsers read them so.
constexpr std::pair<QByteArrayView, QByteArrayView> supersets[] = {
    {"ISO-8859-1", "windows-1252"}, {"US-ASCII", "windows-1252"}, {"ISO-8859-9", "windows-1254"},
    {"GB2312", "GB18030"},          {"GB_2312-80", "GB18030"},    {"GBK", "GB18030"},
    {"EUC-KR", "windows-949"},      {"KSC_5601", "windows-949"},  {"UTF-16", "UTF-16LE"},
};

// Whether a converter reads printable ASCII as itself. Pages are in such
// charsets or in UTF-16; a label of any other (EBCDIC, UTF-32, UTF-7) is
// taken for no label, as browsers take it.
bool readsAscii(UConverter *converter)
{
    char ascii[95];
    for (int i = 0; i < 95; ++i)
        ascii[i] = char(' ' + i);
    UChar read[96];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, read, 96, ascii, 95, &error);
    return U_SUCCESS(error) && length == 95 && std::equal(ascii, ascii + 95, read);
}

// The charset named in a Content-Type value such as
// `text/html; charset="koi8-r"`, found as browsers find it in a <meta>.
QByteArrayView charsetParameter(QByteArrayView value)
{
    const QByteArray lower = value.toByteArray().toLower();
    static constexpr QByteArrayView charset = "charset";
    for (qsizetype at = 0; (at = lower.indexOf(charset, at)) >= 0;) {
        at += charset.size();
        while (at < value.size() && isSpace(value[at]))
            ++at;
        if (at == value.size() || value[at] != '=')
            continue;
        ++at;
        while (at < value.size() && isSpace(value[at]))
            ++at;
        if (at == value.size())
            return {};
        if (const char quote = value[at]; quote == '"' || quote == '\'') {
            const qsizetype end = value.indexOf(quote, at + 1);
            return end < 0 ? QByteArrayView() : value.sliced(at + 1, end - at - 1);
        }
        qsizetype end = at;
        while (end < value.size() && !isSpace(value[end]) && value[end] != ';')
            ++end;
        return value.sliced(at, end - at);
    }
    return {};
}

struct Attribute
{
    QByteArrayView name;
    QByteArrayView value;
};

// The attribute at `at` inside a tag, read as browsers read it while looking
// for a <meta>, with `at` moved past it; none at the tag's end.
std::optional<Attribute> nextAttribute(QByteArrayView bytes, qsizetype &at)
{
    const auto skipSpaces = [&] {
        while (at < bytes.size() && isSpace(bytes[at]))
            ++at;
    };
    while (at < bytes.size() && (isSpace(bytes[at]) || bytes[at] == '/'))
        ++at;
    if (at == bytes.size() || bytes[at] == '>')
        return std::nullopt;
    // The name runs to "=", a space, "/" or ">"; an "=" that starts it is
    // part of it.
    const qsizetype nameStart = at++;
    while (at < bytes.size() && !isSpace(bytes[at]) && !QByteArrayView("=/>").contains(bytes[at]))
        ++at;
    Attribute attribute{bytes.sliced(nameStart, at - nameStart), {}};
    skipSpaces();
    if (at == bytes.size() || bytes[at] != '=')
        return attribute;
    ++at;
    skipSpaces();
    if (at < bytes.size() && (bytes[at] == '"' || bytes[at] == '\'')) {
        const qsizetype end = bytes.indexOf(bytes[at], at + 1);
        if (end < 0) {
            at = bytes.size();
            return std::nullopt;
        }
        attribute.value = bytes.sliced(at + 1, end - at - 1);
        at = end + 1;
        return attribute;
    }
    const qsizetype valueStart = at;
    while (at < bytes.size() && !isSpace(bytes[at]) && bytes[at] != '>')
        ++at;
    attribute.value = bytes.sliced(valueStart, at - valueStart);
    return attribute;
}

// The charset that a <meta> names by its attributes from `at` on, or empty.
QByteArray metaTagCharset(QByteArrayView bytes, qsizetype &at)
{
    std::optional<QByteArrayView> charset, content, httpEquiv;
    // The first of attributes with one name counts.
    const auto keepFirst = [](std::optional<QByteArrayView> &slot, const Attribute &attribute,
                              QByteArrayView name) {
        if (!slot && isCaseless(attribute.name, name))
            slot = attribute.value;
    };
    while (const std::optional<Attribute> attribute = nextAttribute(bytes, at)) {
        keepFirst(charset, *attribute, "charset");
        keepFirst(content, *attribute, "content");
        keepFirst(httpEquiv, *attribute, "http-equiv");
    }
    QByteArray found = charsetForLabel(charset.value_or(QByteArrayView()));
    if (found.isEmpty() && content && httpEquiv && isCaseless(*httpEquiv, "content-type"))
        found = charsetForLabel(charsetParameter(*content));
    // A page that names UTF-16 in ASCII is not in UTF-16.
    if (found.startsWith("UTF-16"))
        return QByteArrayLiteral("UTF-8");
    return found;
}

// The charset a <meta> in the first 1024 bytes names, skipping comments and
// the attributes of other tags, or empty.
QByteArray metaCharset(QByteArrayView bytes)
{
    bytes = bytes.first(qMin<qsizetype>(bytes.size(), 1024));
    for (qsizetype at = 0; (at = bytes.indexOf('<', at)) >= 0;) {
        const QByteArrayView rest = bytes.sliced(at);
        const bool tag =
            rest.size() > 1 &&
            (isLetter(rest[1]) || (rest.size() > 2 && rest[1] == '/' && isLetter(rest[2])));
        if (rest.startsWith("<!--")) {
            at = bytes.indexOf("-->", at + 2);
            if (at < 0)
                break;
        } else if (startsCaseless(rest, "<meta") && rest.size() > 5 &&
                   (isSpace(rest[5]) || rest[5] == '/')) {
            at += 6;
            if (QByteArray charset = metaTagCharset(bytes, at); !charset.isEmpty())
                return charset;
        } else if (tag) {
            while (at < bytes.size() && !isSpace(bytes[at]) && bytes[at] != '>')
                ++at;
            while (nextAttribute(bytes, at)) {
            }
        } else if (rest.startsWith("<!") || rest.startsWith("</") || rest.startsWith("<?")) {
            at = bytes.indexOf('>', at);
            if (at < 0)
                break;
        } else {
            ++at;
        }
    }
    return {};
}

struct ByteOrderMark
{
    QByteArrayView charset;
    qsizetype size = 0;
};

ByteOrderMark byteOrderMark(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {"UTF-8", 3};
    if (bytes.startsWith("\xFE\xFF"))
        return {"UTF-16BE", 2};
    if (bytes.startsWith("\xFF\xFE"))
        return {"UTF-16LE", 2};
    return {};
}

enum class Utf8
{
    No,
    Cut,
    Whole
};

// Whether bytes are UTF-8, whole or but for a sequence that a size limit cut
// at the end.
Utf8 checkUtf8(QByteArrayView bytes)
{
    qsizetype end = bytes.size();
    for (int back = 0; back < 3 && end > 0 && (uchar(bytes[end - 1]) & 0xC0) == 0x80; ++back)
        --end;
    if (end > 0 && uchar(bytes[end - 1]) >= 0xC0)
        --end;
    if (!bytes.first(end).isValidUtf8())
        return Utf8::No;
    return bytes.sliced(end).isValidUtf8() ? Utf8::Whole : Utf8::Cut;
}

// ICU counts in 32 bits: it reads a page at most this much at a time.
constexpr qsizetype icuSlice = 256 * 1024 * 1024;

constexpr bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Reads UTF-8 from state on and returns how many bytes it read before one
// that cannot stand where it is, or all of them. boundary is where the last
// character read whole ends; state must start between characters.
qsizetype scanUtf8(const uchar *p, qsizetype size, Utf8State &state, qsizetype &boundary)
{
    qsizetype i = 0;
    for (;;) {
        // The rest of the character under way.
        for (; state.need > 0; ++i) {
            if (i == size)
                return size;
            if (p[i] < state.low || p[i] > state.high)
                return i;
            state = {state.need - 1, 0x80, 0xBF};
        }
        if (i == size)
            break;
        const uchar c = p[i];
        if (c < 0x80) {
            // Pages are mostly ASCII: a run of it goes eight bytes at a time.
            ++i;
            for (quint64 word; size - i >= 8; i += 8) {
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL)
                    break;
            }
            continue;
        }
        boundary = i;
        if (c < 0xC2)
            return i;
        if (c < 0xE0)
            state = {1, 0x80, 0xBF};
        else if (c < 0xF0)
            state = {2, uchar(c == 0xE0 ? 0xA0 : 0x80), uchar(c == 0xED ? 0x9F : 0xBF)};
        else if (c < 0xF5)
            state = {3, uchar(c == 0xF0 ? 0x90 : 0x80), uchar(c == 0xF4 ? 0x8F : 0xBF)};
        else
            return i;
        ++i;
    }
    boundary = size;
    return size;
}

struct Sniffed
{
    QByteArray charset;
    // Whether the bytes are UTF-8 whole, when sniffing found out.
    std::optional<bool> wholeUtf8;
};

Sniffed sniff(QByteArrayView bytes, QByteArrayView declaredLabel, QByteArrayView fallback)
{
    if (QByteArray charset = namedCharset(bytes, declaredLabel); !charset.isEmpty())
        return {charset, {}};
    if (const Utf8 utf8 = checkUtf8(bytes); utf8 != Utf8::No)
        return {QByteArrayLiteral("UTF-8"), utf8 == Utf8::Whole};
    return {fallbackCharset(fallback), {}};
}

} // namespace

QByteArray charsetForLabel(QByteArrayView label)
{
    label = label.trimmed();
    // ICU takes options after a comma and the default charset for an empty
    // name; labels have neither.
    const auto labelByte = [](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || QByteArrayView("-_.:").contains(c);
    };
    if (label.isEmpty() || label.size() > 40 || !std::all_of(label.begin(), label.end(), labelByte))
        return {};
    const Converter converter = openConverter(label.toByteArray());
    if (!converter)
        return {};
    QByteArray name = standardName(converter.get());
    for (const auto &[charset, superset] : supersets)
        if (name == charset)
            return superset.toByteArray();
    if (name.startsWith("UTF-16") || readsAscii(converter.get()))
        return name;
    return {};
}

QByteArray contentTypeCharset(QByteArrayView headerBlock)
{
    static constexpr QByteArrayView contentType = "content-type:";
    QByteArrayView value;
    for (qsizetype start = 0; start < headerBlock.size();) {
        qsizetype end = headerBlock.indexOf('\n', start);
        if (end < 0)
            end = headerBlock.size();
        const QByteArrayView line = headerBlock.sliced(start, end - start);
        // Each response starts with its status line.
        if (line.startsWith("HTTP/"))
            value = {};
        else if (startsCaseless(line, contentType))
            value = line.sliced(contentType.size());
        start = end + 1;
    }
    return charsetParameter(value).trimmed().toByteArray();
}

QByteArray sniffCharset(QByteArrayView bytes, QByteArrayView declaredLabel, QByteArrayView fallback)
{
    return sniff(bytes, declaredLabel, fallback).charset;
}

QByteArray namedCharset(QByteArrayView bytes, QByteArrayView declaredLabel)
{
    if (const ByteOrderMark mark = byteOrderMark(bytes); mark.size > 0)
        return mark.charset.toByteArray();
    if (QByteArray charset = charsetForLabel(declaredLabel); !charset.isEmpty())
        return charset;
    return metaCharset(bytes);
}

QByteArray fallbackCharset(QByteArrayView fallback)
{
    const QByteArray charset = charsetForLabel(fallback);
    return charset.isEmpty() ? QByteArrayLiteral("windows-1252") : charset;
}

bool readsAsciiAsUtf8(const QByteArray &charset)
{
    // Pages of one run share their fallback.
    thread_local QByteArray lastCharset;
    thread_local bool lastAnswer = false;
    if (charset == lastCharset && !charset.isEmpty())
        return lastAnswer;
    bool answer = charset == "UTF-8";
    if (!answer) {
        Converter converter = openConverter(charset);
        if (!converter) // as TextDecoder reads it
            converter = openConverter("windows-1252");
        // Charsets that escapes shift keep a state that ASCII bytes change.
        const UConverterType type =
            converter ? ucnv_getType(converter.get()) : UCNV_UNSUPPORTED_CONVERTER;
        const bool stateless = type == UCNV_SBCS || type == UCNV_DBCS || type == UCNV_MBCS ||
                               type == UCNV_LATIN_1 || type == UCNV_US_ASCII;
        if (stateless) {
            char ascii[128];
            for (int i = 0; i < 128; ++i)
                ascii[i] = char(i);
            UChar read[129];
            UErrorCode error = U_ZERO_ERROR;
            const int32_t length = ucnv_toUChars(converter.get(), read, 129, ascii, 128, &error);
            answer = U_SUCCESS(error) && length == 128 && std::equal(ascii, ascii + 128, read);
        }
    }
    lastCharset = charset;
    lastAnswer = answer;
    return answer;
}

qsizetype byteOrderMarkSize(QByteArrayView bytes)
{
    return byteOrderMark(bytes).size;
}

DecodedText decodeText(QByteArray bytes, QByteArrayView declaredLabel, QByteArrayView fallback)
{
    const Sniffed sniffed = sniff(bytes, declaredLabel, fallback);
    bytes.remove(0, byteOrderMark(bytes).size);
    if (sniffed.charset == "UTF-8" &&
        (sniffed.wholeUtf8 ? *sniffed.wholeUtf8 : bytes.isValidUtf8()))
        return {std::move(bytes), sniffed.charset};
    TextDecoder decoder(sniffed.charset);
    QByteArray text;
    decoder.decodeInto(bytes, true, text);
    // Room kept for charsets that may take more is given back.
    if (text.capacity() - text.size() > text.size() / 8)
        text.squeeze();
    return {std::move(text), sniffed.charset};
}

void Utf8Check::add(QByteArrayView bytes)
{
    if (m_rejected)
        return;
    const qsizetype hold = qsizetype(m_held.size());
    if (bytes.size() >= hold) {
        feed(QByteArrayView(m_held.data(), m_heldSize));
        feed(bytes.first(bytes.size() - hold));
        copyBytes(m_held.data(), bytes.data() + bytes.size() - hold, size_t(hold));
        m_heldSize = hold;
        return;
    }
    std::array<char, 8> joined;
    copyBytes(joined.data(), m_held.data(), size_t(m_heldSize));
    copyBytes(joined.data() + m_heldSize, bytes.data(), size_t(bytes.size()));
    const qsizetype size = m_heldSize + bytes.size();
    const qsizetype keep = qMin(size, hold);
    feed(QByteArrayView(joined.data(), size - keep));
    copyBytes(m_held.data(), joined.data() + size - keep, size_t(keep));
    m_heldSize = keep;
}

bool Utf8Check::finish()
{
    // As checkUtf8 reads the end of a page.
    qsizetype end = m_heldSize;
    for (int back = 0; back < 3 && end > 0 && isContinuation(uchar(m_held[end - 1])); ++back)
        --end;
    if (end > 0 && uchar(m_held[end - 1]) >= 0xC0)
        --end;
    feed(QByteArrayView(m_held.data(), end));
    m_heldSize = 0;
    return !m_rejected && m_state.need == 0;
}

void Utf8Check::feed(QByteArrayView bytes)
{
    if (m_rejected || bytes.isEmpty())
        return;
    qsizetype boundary = 0;
    if (scanUtf8(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), m_state, boundary) <
        bytes.size())
        m_rejected = true;
}

struct TextDecoder::Icu
{
    explicit Icu(Converter converter) : source(std::move(converter)), target(openConverter("UTF-8"))
    {}

    Converter source;
    Converter target;
    std::array<UChar, 1024> pivot;
    UChar *pivotSource = pivot.data();
    UChar *pivotTarget = pivot.data();
    bool started = false;
};

TextDecoder::TextDecoder(const QByteArray &charset)
{
    if (charset == "UTF-8") {
        m_kind = Kind::Utf8;
        return;
    }
    Converter converter = openConverter(charset);
    if (!converter) // a superset that this ICU's data leaves out
        converter = openConverter("windows-1252");
    if (ucnv_getMaxCharSize(converter.get()) > 1) {
        m_kind = Kind::Icu;
        m_icu = std::make_unique<Icu>(std::move(converter));
        return;
    }
    // A single-byte charset reads through a table of its 256 bytes in
    // UTF-8, which the converter makes.
    m_kind = Kind::SingleByte;
    char everyByte[256];
    for (int i = 0; i < 256; ++i)
        everyByte[i] = char(i);
    UChar read[256];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUChars(converter.get(), read, 256, everyByte, 256, &error);
    // One conversion for all 256, cut at each character's lead byte: a
    // decoder is made per page, and per reading of it.
    const QByteArray characters = QStringView(read, 256).toUtf8();
    qsizetype at = 0;
    for (int i = 0; i < 256; ++i) {
        qsizetype size = 1;
        while (at + size < characters.size() && isContinuation(uchar(characters[at + size])))
            ++size;
        m_length[i] = quint8(size);
        copyBytes(m_table[i].data(), characters.constData() + at, size_t(size));
        at += size;
    }
}

TextDecoder::~TextDecoder() = default;

QByteArrayView TextDecoder::decode(QByteArrayView bytes)
{
    // Valid UTF-8 is its own text.
    if (m_kind == Kind::Utf8 && !m_broken && m_cutSize == 0) {
        qsizetype boundary = 0;
        const qsizetype read = scanUtf8(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(),
                                        m_state, boundary);
        if (read == bytes.size()) {
            m_cutSize = bytes.size() - boundary;
            copyBytes(m_cut.data(), bytes.data() + boundary, size_t(m_cutSize));
            return bytes.first(boundary);
        }
        m_state = {};
        m_buffer.truncate(0);
        m_buffer.append(bytes.first(boundary));
        readUtf8(bytes.sliced(boundary), false, m_buffer);
        return m_buffer;
    }
    m_buffer.truncate(0);
    decodeInto(bytes, false, m_buffer);
    return m_buffer;
}

QByteArrayView TextDecoder::finish()
{
    m_buffer.truncate(0);
    decodeInto({}, true, m_buffer);
    return m_buffer;
}

void TextDecoder::decodeInto(QByteArrayView bytes, bool last, QByteArray &out)
{
    switch (m_kind) {
    case Kind::SingleByte:
        readSingleByte(bytes, out);
        return;
    case Kind::Utf8:
        readUtf8(bytes, last, out);
        return;
    case Kind::Icu:
        readIcu(bytes, last, out);
        return;
    }
}

// The output is measured first and allocated once.
void TextDecoder::readSingleByte(QByteArrayView bytes, QByteArray &out) const
{
    qsizetype size = 0;
    for (const char c : bytes)
        size += m_length[uchar(c)];
    const qsizetype used = out.size();
    // Every byte writes four, so the last needs room past the end.
    out.resize(used + size + 3);
    char *to = out.data() + used;
    for (const char c : bytes) {
        std::memcpy(to, m_table[uchar(c)].data(), 4);
        to += m_length[uchar(c)];
    }
    out.truncate(used + size);
}

void TextDecoder::readUtf8(QByteArrayView bytes, bool last, QByteArray &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype i = 0;
    if (!m_broken && m_cutSize > 0) {
        // The character cut at the end of the last block goes on.
        while (i < bytes.size() && m_state.need > 0 && p[i] >= m_state.low &&
               p[i] <= m_state.high) {
            m_cut[m_cutSize++] = char(p[i++]);
            m_state = {m_state.need - 1, 0x80, 0xBF};
        }
        if (m_state.need == 0) {
            out.append(m_cut.data(), m_cutSize);
            m_cutSize = 0;
        } else if (i < bytes.size() || last) {
            m_broken = true;
        } else {
            return;
        }
    }
    if (!m_broken) {
        qsizetype boundary = 0;
        const qsizetype read = scanUtf8(p + i, bytes.size() - i, m_state, boundary);
        out.append(bytes.sliced(i, boundary));
        if (read == bytes.size() - i && !(last && m_state.need > 0)) {
            m_cutSize = bytes.size() - i - boundary;
            copyBytes(m_cut.data(), p + i + boundary, size_t(m_cutSize));
            return;
        }
        i += boundary;
        m_broken = true;
    }
    // From the first invalid byte on, ICU reads as it reads a whole page:
    // every character before it was whole and valid, so it starts afresh.
    if (!m_icu) {
        m_icu = std::make_unique<Icu>(openConverter("UTF-8"));
        readIcu(QByteArrayView(m_cut.data(), m_cutSize), false, out);
        m_cutSize = 0;
    }
    readIcu(bytes.sliced(i), last, out);
}

// ICU converts straight to UTF-8 through a small pivot that it keeps between
// blocks, with a character cut at a block's end.
void TextDecoder::readIcu(QByteArrayView bytes, bool last, QByteArray &out)
{
    Icu &icu = *m_icu;
    // ICU takes no null source, not even for nothing.
    const char *source = bytes.isNull() ? "" : bytes.data();
    const char *const sourceEnd = source + bytes.size();
    qsizetype used = out.size();
    // Most pages take no more room than this; others grow it.
    out.resize(used + qMin(bytes.size(), icuSlice) * 3 / 2 + 64);
    for (;;) {
        const char *const sliceEnd = source + qMin<qsizetype>(sourceEnd - source, icuSlice);
        char *target = out.data() + used;
        char *const targetEnd = target + qMin<qsizetype>(out.size() - used, icuSlice * 4);
        UErrorCode error = U_ZERO_ERROR;
        ucnv_convertEx(icu.target.get(), icu.source.get(), &target, targetEnd, &source, sliceEnd,
                       icu.pivot.data(), &icu.pivotSource, &icu.pivotTarget,
                       icu.pivot.data() + icu.pivot.size(), UBool(icu.started ? 0 : 1),
                       UBool(last && sliceEnd == sourceEnd ? 1 : 0), &error);
        icu.started = true;
        used = target - out.data();
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() + out.size() / 2 + 64);
            continue;
        }
        if (U_FAILURE(error) || source == sourceEnd)
            break;
    }
    out.truncate(used);
}
