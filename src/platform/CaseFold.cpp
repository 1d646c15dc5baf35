#include "platform/CaseFold.h"

#include <QChar>
#include <array>
#include <atomic>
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

// Small enough for a window and the page bytes behind it to stay in the
// second-level cache while every needle is looked for in it.
std::atomic<qsizetype> foldBlockSize = 64 * 1024;

// Bytes that a window folds before its start and throws away, so that a
// character running into the window from before folds right.
constexpr qsizetype longestSequence = 4;

// How much of a window is folded between requests for the next block.
constexpr qsizetype prefetchChunk = 1024;

#if defined(__SSE2__)
constexpr qsizetype cacheLine = 64;
#endif

#if !defined(__SSE2__)
constexpr quint64 everyByte = 0x0101010101010101ULL;
constexpr quint64 highBits = everyByte * 0x80;

// Upper-cases eight ASCII bytes at once; every byte of w must be below 0x80.
constexpr quint64 upperAscii8(quint64 w)
{
    const quint64 atLeastA = w + everyByte * (0x80 - 'a');
    const quint64 aboveZ = w + everyByte * (0x80 - 'z' - 1);
    return w ^ ((atLeastA & ~aboveZ & highBits) >> 2);
}
#endif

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

// The two bytes of the upper case of each of U+0000..U+07FF that is written
// in two bytes, or its own bytes when its upper case would need another number
// of bytes (U+0131 dotless i becomes ASCII "I").
using TwoByteTable = std::array<std::array<uchar, 2>, 0x800>;

const TwoByteTable &twoByteUpper()
{
    static const TwoByteTable table = [] {
        TwoByteTable t{};
        for (char32_t cp = 0x80; cp < 0x800; ++cp) {
            char32_t upper = QChar::toUpper(cp);
            if (upper < 0x80 || upper >= 0x800)
                upper = cp;
            t[cp] = {uchar(0xC0 | (upper >> 6)), uchar(0x80 | (upper & 0x3F))};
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

// First occurrence of needle in bytes that starts in [from, to - needle size]
// and not inside a UTF-8 sequence of text, where bytes[i] stands for
// text[i + shift].
qsizetype findWhole(const char *bytes, qsizetype from, qsizetype to, QByteArrayView needle,
                    const uchar *text, qsizetype textSize, qsizetype shift)
{
    // Only a needle that opens with a continuation byte can start inside a
    // sequence; for the rest the first hit is the answer.
    const bool mayStartInside = isContinuation(uchar(needle.front()));
    for (qsizetype at = from;; ++at) {
        at = findBytes(bytes, at, to, needle);
        if (at < 0 || !mayStartInside || !insideSequence(text, textSize, at + shift))
            return at;
    }
}

// Folds the characters of src that start among its first count bytes into
// dst and returns where the next character starts, or stops at a NUL byte and
// returns where it is; available is how many bytes of src there are. A
// character that starts before count is folded whole, so up to three bytes
// past count may be written. Folding may start inside a character: its
// remaining bytes are copied as they are, and every character after it folds
// right.
qsizetype foldRange(const uchar *src, qsizetype available, qsizetype count, uchar *dst)
{
    const TwoByteTable &upper2 = twoByteUpper();
    qsizetype i = 0;
    while (i < count) {
        const uchar c = src[i];
        if (c < 0x80) {
            if (c == 0)
                return i;
#if defined(__SSE2__)
            // Pages are mostly ASCII: fold a run of it sixteen bytes at a
            // time, up to the next byte that is not ASCII or is NUL.
            const qsizetype runStart = i;
            unsigned stops = 0;
            while (count - i >= 16) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
                // Bytes from 0x80 up are negative, so they never count as letters.
                const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
                bytes = _mm_xor_si128(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), bytes);
                stops = unsigned(_mm_movemask_epi8(bytes)) |
                        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
                if (stops != 0)
                    break;
                i += 16;
            }
            // The bytes before the first stop are done.
            if (stops != 0) {
                i += std::countr_zero(stops);
                continue;
            }
            if (i != runStart)
                continue;
#else
            // Pages are mostly ASCII: fold a run of it eight bytes at a time.
            if (count - i >= 8) {
                quint64 word;
                std::memcpy(&word, src + i, 8);
                // Without bytes from 0x80 up, a byte borrows only when it is NUL.
                if (!(word & highBits) && !((word - everyByte) & highBits)) {
                    word = upperAscii8(word);
                    std::memcpy(dst + i, &word, 8);
                    i += 8;
                    continue;
                }
            }
#endif
            dst[i++] = asciiUpper[c];
            continue;
        }
        // Two-byte letters (Latin accents, Greek, Cyrillic) are the common
        // non-ASCII case and fold from the table.
        if (c >= 0xC2 && c < 0xE0 && available - i >= 2 && isContinuation(src[i + 1])) {
            std::memcpy(dst + i, &upper2[(unsigned(c & 0x1F) << 6) | (src[i + 1] & 0x3Fu)], 2);
            i += 2;
            continue;
        }
        i += foldLongSequence(src + i, dst + i, available - i);
    }
    return i;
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
    // No NUL is left to stop it.
    foldRange(reinterpret_cast<const uchar *>(text.data()), size, size,
              reinterpret_cast<uchar *>(folded.data()));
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
    return findWhole(haystack.data(), from, to, needle,
                     reinterpret_cast<const uchar *>(haystack.data()), haystack.size(), 0);
}

FoldedText::FoldedText(QByteArrayView text, qsizetype margin)
    : m_text(text), m_blockSize(defaultBlockSize()), m_margin(qMax<qsizetype>(margin, 0)),
      m_size(text.size())
{}

qsizetype FoldedText::defaultBlockSize()
{
    return foldBlockSize.load(std::memory_order_relaxed);
}

void FoldedText::setDefaultBlockSize(qsizetype size)
{
    foldBlockSize.store(qMax<qsizetype>(size, 1), std::memory_order_relaxed);
}

qsizetype FoldedText::indexOf(QByteArrayView needle, qsizetype from, qsizetype to)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return -1;
    from = qMax<qsizetype>(from, 0);
    for (;;) {
        // Loading may meet a NUL and so shorten the text.
        const qsizetype end = qMin(to, m_size);
        if (from > end - length)
            return -1;
        if (from < m_begin || from + length > m_end) {
            load(from, length);
            continue;
        }
        const qsizetype windowEnd = qMin(end, m_end);
        const qsizetype at = findWhole(
            reinterpret_cast<const char *>(m_buffer.get()), from - m_base, windowEnd - m_base,
            needle, reinterpret_cast<const uchar *>(m_text.data()), m_text.size(), m_base);
        if (at >= 0)
            return at + m_base;
        from = windowEnd - length + 1;
    }
}

// Folds the window for the block that holds from: the block, margin bytes on
// either side of it, and at least length bytes from from on.
void FoldedText::load(qsizetype from, qsizetype length)
{
    const qsizetype blockStart = from - from % m_blockSize;
    const qsizetype begin = qMax<qsizetype>(0, blockStart - m_margin);
    qsizetype end = qMin(m_size, qMax(blockStart + m_blockSize + m_margin, from + length));
    const qsizetype foldFrom = qMax<qsizetype>(0, begin - (longestSequence - 1));
    const char *data = m_text.data();
    // The searchable part ends at the first NUL. Folding stops at a NUL too,
    // but a window that skips ahead must look for one in what it skips.
    if (m_nulCheckedTo < foldFrom && m_size == m_text.size()) {
        if (const void *nul =
                std::memchr(data + m_nulCheckedTo, 0, size_t(foldFrom - m_nulCheckedTo))) {
            m_size = static_cast<const char *>(nul) - data;
            end = qMin(end, m_size);
        }
        m_nulCheckedTo = foldFrom;
    }

    // A character that starts before end is folded whole.
    const qsizetype room = end - foldFrom + longestSequence - 1;
    if (room > m_capacity) {
        m_buffer = std::make_unique_for_overwrite<uchar[]>(size_t(room));
        m_capacity = room;
    }
    const auto *src = reinterpret_cast<const uchar *>(data);
    // The next block is asked for from memory a little at a time while this
    // one is folded, so that it is there when its turn comes, and the
    // requests never pile up.
    const qsizetype ahead = qMin(m_size, end + m_blockSize);
    for (qsizetype at = foldFrom; at < end;) {
        const qsizetype chunkEnd = qMin(end, at + prefetchChunk);
#if defined(__SSE2__)
        const qsizetype prefetchEnd = qMin(ahead, qMax(m_prefetchedTo, end) + prefetchChunk);
        for (qsizetype line = qMax(m_prefetchedTo, end); line < prefetchEnd; line += cacheLine)
            _mm_prefetch(data + line, _MM_HINT_T1);
        m_prefetchedTo = qMax(m_prefetchedTo, prefetchEnd);
#endif
        const qsizetype stop =
            at + foldRange(src + at, m_size - at, chunkEnd - at, m_buffer.get() + (at - foldFrom));
        if (stop < chunkEnd) {
            m_size = end = stop;
            break;
        }
        at = stop;
    }
    m_nulCheckedTo = qMax(m_nulCheckedTo, end);
    m_base = foldFrom;
    m_begin = begin;
    m_end = end;
}
