#include "engines/ItemDecoding.h"

#include "platform/PercentEncoding.h"

#include <QString>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c == 0 || isSurrogate(c) || c > 0x10FFFF)
        c = replacementCharacter;
    out.append(QString::fromUcs4(&c, 1).toUtf8());
}

// The value of up to maxDigits digits of base at text's start, and how many
// there were; a value past Unicode's end stays past it.
std::optional<std::pair<char32_t, qsizetype>> number(QByteArrayView text, int base,
                                                     qsizetype maxDigits)
{
    char32_t value = 0;
    qsizetype digits = 0;
    while (digits < text.size() && digits < maxDigits) {
        const int digit = hexDigitValue(text.at(digits));
        if (digit < 0 || digit >= base)
            break;
        value = qMin<char32_t>(value * base + digit, 0x110000);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return std::pair{value, digits};
}

// The character a reference after "&" names, and its length up to and with
// the ";".
std::optional<std::pair<char32_t, qsizetype>> htmlReference(QByteArrayView text)
{
    static const std::pair<QByteArrayView, char32_t> names[] = {
        {"amp;", U'&'},  {"lt;", U'<'},    {"gt;", U'>'},
        {"quot;", U'"'}, {"apos;", U'\''}, {"nbsp;", 0xA0},
    };
    for (const auto &[name, c] : names) {
        if (text.startsWith(name))
            return std::pair{c, name.size()};
    }
    if (!text.startsWith('#'))
        return std::nullopt;
    const bool hex = text.size() > 1 && (text.at(1) == 'x' || text.at(1) == 'X');
    const qsizetype start = hex ? 2 : 1;
    const auto value = number(text.sliced(start), hex ? 16 : 10, text.size());
    if (!value)
        return std::nullopt;
    const qsizetype end = start + value->second;
    if (end >= text.size() || text.at(end) != ';')
        return std::nullopt;
    return std::pair{value->first, end + 1};
}

} // namespace

bool isItemDecoding(const QByteArray &decode)
{
    return decode.isEmpty() || decode == "none" || decode == "html" || decode == "json";
}

QByteArray decodedItem(const QByteArray &decode, const QByteArray &item)
{
    if (decode == "html")
        return htmlDecoded(item);
    if (decode == "json")
        return jsonUnescaped(item);
    return item;
}

QByteArray htmlDecoded(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto reference = text.at(i) == '&' ? htmlReference(text.sliced(i + 1)) : std::nullopt;
        if (reference) {
            appendUtf8(out, reference->first);
            i += reference->second;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

QByteArray jsonUnescaped(QByteArrayView text)
{
    static constexpr std::pair<char, char> simple[] = {
        {'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
        {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
    };
    // Four hexadecimal digits after "\u" at text's start.
    const auto unit = [](QByteArrayView from) -> std::optional<char32_t> {
        if (!from.startsWith("\\u"))
            return std::nullopt;
        const auto value = number(from.sliced(2), 16, 4);
        if (!value || value->second != 4)
            return std::nullopt;
        return value->first;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != '\\' || i + 1 == text.size()) {
            out.append(text.at(i));
            continue;
        }
        const char escaped = text.at(i + 1);
        const auto plain = std::find_if(std::begin(simple), std::end(simple),
                                        [&](const auto &pair) { return pair.first == escaped; });
        if (plain != std::end(simple)) {
            out.append(plain->second);
            ++i;
        } else if (const auto high = unit(text.sliced(i))) {
            char32_t c = *high;
            i += 5;
            if (c >= 0xD800 && c <= 0xDBFF) {
                const auto low = unit(text.sliced(i + 1));
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
                    i += 6;
                }
            }
            // U+0000 is a character a JSON string may hold.
            if (c == 0)
                out.append('\0');
            else
                appendUtf8(out, c);
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}
