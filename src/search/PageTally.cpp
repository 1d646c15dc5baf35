#include "search/PageTally.h"

#include <cstring>

namespace {

// A <meta> that names the charset counts in the first bytes only.
constexpr qsizetype headSize = 1024;

// Blocks are read this much at a time, so that what each reading holds does
// not grow with the blocks it is given.
constexpr qsizetype pieceSize = 64 * 1024;

// Whether more bytes may make head a byte order mark.
bool mayStartMark(QByteArrayView head)
{
    for (const QByteArrayView mark : {"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"}) {
        if (head.size() < mark.size() && mark.startsWith(head))
            return true;
    }
    return false;
}

// How many bytes from the start are ASCII.
qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const char *p = begin;
    for (quint64 word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (p != end && uchar(*p) < 0x80)
        ++p;
    return p - begin;
}

} // namespace

PageTally::Reading::Reading(QByteArray charsetName, const PageTally &tally)
    : charset(std::move(charsetName)), decoder(charset),
      counter(tally.m_wordsOk, tally.m_wordsBad, tally.m_allWords)
{}

PageTally::Reading::Reading(QByteArray charsetName, const PageValueCounter &counted)
    : charset(std::move(charsetName)), decoder(charset), counter(counted)
{}

void PageTally::Reading::add(QByteArrayView bytes)
{
    if (counter.searching())
        counter.add(decoder.decode(bytes));
}

qint32 PageTally::Reading::finish()
{
    if (counter.searching())
        counter.add(decoder.finish());
    return counter.finish();
}

PageTally::PageTally(const QByteArray &declaredLabel, const QByteArray &fallback,
                     QByteArray wordsOk, QByteArray wordsBad, bool allWords)
    : m_declared(charsetForLabel(declaredLabel)), m_fallback(fallbackCharset(fallback)),
      m_wordsOk(std::move(wordsOk)), m_wordsBad(std::move(wordsBad)), m_allWords(allWords)
{}

PageTally::~PageTally() = default;

void PageTally::add(QByteArrayView bytes)
{
    m_bytes += bytes.size();
    if (!m_decided) {
        const qsizetype take = qMin(bytes.size(), headSize - m_head.size());
        m_head.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (!decide(false))
            return;
    }
    read(bytes);
}

PageTally::Result PageTally::finish()
{
    Result result;
    result.bytes = m_bytes;
    if (!m_decided && m_head.isEmpty()) {
        result.value = PageValueCounter(m_wordsOk, m_wordsBad, m_allWords).finish();
        return result;
    }
    if (!m_decided)
        decide(true);
    Reading *reading = m_named.get();
    if (!reading)
        reading = m_utf8 && m_check.finish() ? m_utf8.get() : m_fallbackReading.get();
    result.charset = reading->charset;
    result.value = reading->finish();
    return result;
}

// Decides, when the first bytes are enough, what the page is read as, and
// reads them.
bool PageTally::decide(bool last)
{
    const qsizetype mark = byteOrderMarkSize(m_head);
    if (!last &&
        (mayStartMark(m_head) || (mark == 0 && m_declared.isEmpty() && m_head.size() < headSize)))
        return false;
    m_decided = true;
    QByteArray charset = namedCharset(m_head, m_declared);
    // Both readings would be one.
    if (charset.isEmpty() && m_fallback == "UTF-8")
        charset = m_fallback;
    if (!charset.isEmpty()) {
        m_named = std::make_unique<Reading>(std::move(charset), *this);
    } else {
        m_utf8 = std::make_unique<Reading>(QByteArrayLiteral("UTF-8"), *this);
        m_asciiSoFar = readsAsciiAsUtf8(m_fallback);
        if (!m_asciiSoFar)
            m_fallbackReading = std::make_unique<Reading>(m_fallback, *this);
    }
    const QByteArray head = std::exchange(m_head, {});
    read(QByteArrayView(head).sliced(mark));
    return true;
}

void PageTally::read(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const QByteArrayView piece = bytes.first(qMin(bytes.size(), pieceSize));
        bytes = bytes.sliced(piece.size());
        if (m_asciiSoFar) {
            const qsizetype ascii = asciiPrefix(piece);
            readPiece(piece.first(ascii));
            if (ascii == piece.size())
                continue;
            // Both readings read the same text so far.
            m_asciiSoFar = false;
            m_fallbackReading = std::make_unique<Reading>(m_fallback, m_utf8->counter);
            readPiece(piece.sliced(ascii));
        } else {
            readPiece(piece);
        }
    }
}

void PageTally::readPiece(QByteArrayView piece)
{
    if (piece.isEmpty())
        return;
    if (m_named)
        m_named->add(piece);
    if (m_utf8) {
        m_check.add(piece);
        if (m_check.possible())
            m_utf8->add(piece);
        else
            m_utf8.reset();
    }
    if (m_fallbackReading)
        m_fallbackReading->add(piece);
}
