#include "platform/CaseFold.h"

#include <QChar>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<uchar, 256> asciiUpper = [] {
    std::array<uchar, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = uchar(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return table;
}();

constexpr quint64 everyByte = 0x0101010101010101ULL;
constexpr quint64 highBits = everyByte * 0x80;

// Upper-cases eight ASCII bytes at once; every byte of w must be below 0x80.
constexpr quint64 upperAscii8(quint64 w)
{
    const quint64 atLeastA = w + everyByte * (0x80 - 'a');
    const quint64 aboveZ = w + everyByte * (0x80 - 'z' - 1);
    return w ^ ((atLeastA & ~aboveZ & highBits) >> 2);
}

constexpr bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence that starts at p (1 for ASCII), or 0 when
// the bytes there do not form one: overlong forms, surrogates and code points
// beyond U+10FFFF are not valid.
qsizetype validSequenceLength(const uchar *p, qsizetype available)
{
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return available >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        if (available < 3 || !isContinuation(p[2]))
            return 0;
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (available < 4 || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high ? 4 : 0;
    }
    return 0;
}

// Upper case of U+0080..U+07FF, or the code point itself when its upper case
// would need another number of bytes (U+0131 dotless i becomes ASCII "I").
using TwoByteTable = std::array<char16_t, 0x800 - 0x80>;

const TwoByteTable &twoByteUpper()
{
    static const TwoByteTable table = [] {
        TwoByteTable t{};
        for (char32_t cp = 0x80; cp < 0x800; ++cp) {
            const char32_t upper = QChar::toUpper(cp);
            t[cp - 0x80] = char16_t(upper >= 0x80 && upper < 0x800 ? upper : cp);
        }
        return t;
    }();
    return table;
}

// Folds the character at src into dst and returns its length in bytes: a
// three- or four-byte letter, or a byte that starts no valid sequence. These
// are rare in pages, so they go through QChar rather than a table.
qsizetype foldLongSequence(const uchar *src, uchar *dst, qsizetype available)
{
    const qsizetype length = validSequenceLength(src, available);
    if (length == 3) {
        const char32_t cp =
            (char32_t(src[0] & 0x0F) << 12) | (char32_t(src[1] & 0x3F) << 6) | (src[2] & 0x3F);
        const char32_t upper = QChar::toUpper(cp);
        if (upper >= 0x800 && upper <= 0xFFFF && !QChar::isSurrogate(upper)) {
            dst[0] = uchar(0xE0 | (upper >> 12));
            dst[1] = uchar(0x80 | ((upper >> 6) & 0x3F));
            dst[2] = uchar(0x80 | (upper & 0x3F));
        } else {
            std::memcpy(dst, src, 3);
        }
        return 3;
    }
    if (length == 4) {
        const char32_t cp = (char32_t(src[0] & 0x07) << 18) | (char32_t(src[1] & 0x3F) << 12) |
                            (char32_t(src[2] & 0x3F) << 6) | (src[3] & 0x3F);
        const char32_t upper = QChar::toUpper(cp);
        if (upper >= 0x10000 && upper <= 0x10FFFF) {
            dst[0] = uchar(0xF0 | (upper >> 18));
            dst[1] = uchar(0x80 | ((upper >> 12) & 0x3F));
            dst[2] = uchar(0x80 | ((upper >> 6) & 0x3F));
            dst[3] = uchar(0x80 | (upper & 0x3F));
        } else {
            std::memcpy(dst, src, 4);
        }
        return 4;
    }
    dst[0] = src[0];
    return 1;
}

// True when pos holds a continuation byte of a valid sequence that starts
// before it.
bool insideSequence(const uchar *text, qsizetype size, qsizetype pos)
{
    if (!isContinuation(text[pos]))
        return false;
    for (qsizetype back = 1; back <= 3 && back <= pos; ++back) {
        const qsizetype start = pos - back;
        if (!isContinuation(text[start]))
            return validSequenceLength(text + start, size - start) > back;
    }
    return false;
}

// First byte-for-byte occurrence of needle that starts in [from, to - size].
qsizetype findBytes(const char *text, qsizetype from, qsizetype to, QByteArrayView needle)
{
    const qsizetype length = needle.size();
    const qsizetype lastStart = to - length;
    if (from > lastStart)
        return -1;
    const char first = needle.front();
    if (length == 1) {
        const void *hit = std::memchr(text + from, first, size_t(to - from));
        return hit ? static_cast<const char *>(hit) - text : -1;
    }
    const char last = needle.back();
    const char *middle = needle.data() + 1;
    const size_t middleLength = size_t(length - 2);
    qsizetype i = from;
#if defined(__SSE2__)
    // Test sixteen starts at once on the needle's first and last bytes, which
    // rules out nearly every start before the middle is compared.
    const __m128i firsts = _mm_set1_epi8(first);
    const __m128i lasts = _mm_set1_epi8(last);
    for (; i + 15 <= lastStart; i += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i tails =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + length - 1));
        unsigned candidates = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, firsts), _mm_cmpeq_epi8(tails, lasts))));
        while (candidates != 0) {
            const qsizetype at = i + std::countr_zero(candidates);
            if (std::memcmp(text + at + 1, middle, middleLength) == 0)
                return at;
            candidates &= candidates - 1;
        }
    }
#endif
    while (i <= lastStart) {
        const void *hit = std::memchr(text + i, first, size_t(lastStart - i + 1));
        if (!hit)
            return -1;
        i = static_cast<const char *>(hit) - text;
        if (text[i + length - 1] == last && std::memcmp(text + i + 1, middle, middleLength) == 0)
            return i;
        ++i;
    }
    return -1;
}

} // namespace

QByteArray foldCase(QByteArrayView text)
{
    qsizetype size = text.size();
    if (size > 0) {
        if (const void *nul = std::memchr(text.data(), 0, size_t(size)))
            size = static_cast<const char *>(nul) - text.data();
    }
    QByteArray folded(size, Qt::Uninitialized);
    const auto *src = reinterpret_cast<const uchar *>(text.data());
    auto *dst = reinterpret_cast<uchar *>(folded.data());
    const TwoByteTable &upper2 = twoByteUpper();

    qsizetype i = 0;
    while (i < size) {
        // Pages are mostly ASCII: fold eight bytes at a time while they are.
        for (; size - i >= 8; i += 8) {
            quint64 word;
            std::memcpy(&word, src + i, 8);
            if (word & highBits)
                break;
            word = upperAscii8(word);
            std::memcpy(dst + i, &word, 8);
        }
        if (i == size)
            break;
        const uchar c = src[i];
        if (c < 0x80) {
            dst[i++] = asciiUpper[c];
            continue;
        }
        // Two-byte letters (Latin accents, Greek, Cyrillic) are the common
        // non-ASCII case and fold from the table.
        if (c >= 0xC2 && c < 0xE0 && size - i >= 2 && isContinuation(src[i + 1])) {
            const char32_t upper = upper2[((char32_t(c & 0x1F) << 6) | (src[i + 1] & 0x3F)) - 0x80];
            dst[i] = uchar(0xC0 | (upper >> 6));
            dst[i + 1] = uchar(0x80 | (upper & 0x3F));
            i += 2;
            continue;
        }
        i += foldLongSequence(src + i, dst + i, size - i);
    }
    return folded;
}

qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    return indexOfFolded(haystack, needle, from, haystack.size());
}

qsizetype indexOfFolded(QByteArrayView haystack, QByteArrayView needle, qsizetype from,
                        qsizetype to)
{
    if (needle.isEmpty())
        return -1;
    from = qMax<qsizetype>(from, 0);
    to = qMin(to, haystack.size());
    const auto *bytes = reinterpret_cast<const uchar *>(haystack.data());
    // Only a needle that opens with a continuation byte can start inside a
    // sequence; for the rest the first hit is the answer.
    const bool mayStartInside = isContinuation(uchar(needle.front()));
    for (qsizetype at = from;; ++at) {
        at = findBytes(haystack.data(), at, to, needle);
        if (at < 0 || !mayStartInside || !insideSequence(bytes, haystack.size(), at))
            return at;
    }
}
