#include "platform/PageCharset.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace {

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

// A single-byte charset reads through a table of its 256 bytes in UTF-8,
// which the converter makes; the output is measured first and allocated once.
QByteArray readSingleByte(UConverter *converter, QByteArrayView bytes)
{
    char everyByte[256];
    for (int i = 0; i < 256; ++i)
        everyByte[i] = char(i);
    UChar read[256];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUChars(converter, read, 256, everyByte, 256, &error);
    char utf8[256][4] = {};
    qsizetype length[256];
    for (int i = 0; i < 256; ++i) {
        const QByteArray character = QStringView(&read[i], 1).toUtf8();
        length[i] = character.size();
        std::memcpy(utf8[i], character.constData(), size_t(character.size()));
    }

    qsizetype size = 0;
    for (const char c : bytes)
        size += length[uchar(c)];
    // Every byte writes four, so the last needs room past the end.
    QByteArray out(size + 3, Qt::Uninitialized);
    char *to = out.data();
    for (const char c : bytes) {
        std::memcpy(to, utf8[uchar(c)], 4);
        to += length[uchar(c)];
    }
    out.truncate(size);
    return out;
}

// Other charsets convert in ICU straight to UTF-8, measured in a first pass
// so that the output is allocated once.
QByteArray readMultiByte(UConverter *converter, QByteArrayView bytes)
{
    const auto convert = [&](char *to, int32_t room) {
        UErrorCode error = U_ZERO_ERROR;
        return ucnv_toAlgorithmic(UCNV_UTF8, converter, to, room, bytes.data(),
                                  int32_t(bytes.size()), &error);
    };
    QByteArray out(convert(nullptr, 0), Qt::Uninitialized);
    convert(out.data(), int32_t(out.size()));
    return out;
}

QByteArray readAs(QByteArrayView bytes, const QByteArray &charset)
{
    Converter converter = openConverter(charset);
    if (!converter) // a superset that this ICU's data leaves out
        converter = openConverter("windows-1252");
    if (ucnv_getMaxCharSize(converter.get()) == 1)
        return readSingleByte(converter.get(), bytes);
    // ICU counts in 32 bits and UTF-8 takes up to three bytes a byte here; a
    // page longer than that, far past any body limit, reads as windows-1252.
    if (bytes.size() <= std::numeric_limits<int32_t>::max() / 4)
        return readMultiByte(converter.get(), bytes);
    return readSingleByte(openConverter("windows-1252").get(), bytes);
}

struct Sniffed
{
    QByteArray charset;
    // Whether the bytes are UTF-8 whole, when sniffing found out.
    std::optional<bool> wholeUtf8;
};

Sniffed sniff(QByteArrayView bytes, QByteArrayView declaredLabel, QByteArrayView fallback)
{
    if (const ByteOrderMark mark = byteOrderMark(bytes); mark.size > 0)
        return {mark.charset.toByteArray(), {}};
    if (QByteArray charset = charsetForLabel(declaredLabel); !charset.isEmpty())
        return {charset, {}};
    if (QByteArray charset = metaCharset(bytes); !charset.isEmpty())
        return {charset, {}};
    if (const Utf8 utf8 = checkUtf8(bytes); utf8 != Utf8::No)
        return {QByteArrayLiteral("UTF-8"), utf8 == Utf8::Whole};
    const QByteArray charset = charsetForLabel(fallback);
    return {charset.isEmpty() ? QByteArrayLiteral("windows-1252") : charset, {}};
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

DecodedText decodeText(QByteArray bytes, QByteArrayView declaredLabel, QByteArrayView fallback)
{
    const Sniffed sniffed = sniff(bytes, declaredLabel, fallback);
    bytes.remove(0, byteOrderMark(bytes).size);
    if (sniffed.charset == "UTF-8" &&
        (sniffed.wholeUtf8 ? *sniffed.wholeUtf8 : bytes.isValidUtf8()))
        return {std::move(bytes), sniffed.charset};
    return {readAs(bytes, sniffed.charset), sniffed.charset};
}
