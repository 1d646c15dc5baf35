#include "search/WordCounter.h"

#include "platform/Below33.h"
#include "platform/CaseFold.h"

#include <QByteArrayList>
#include <QList>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Counts of every term in the page, non-overlapping and left to right. The
// page is folded a block at a time and every term is looked for in a block
// before the next one is folded, so the page is read from memory once however
// many terms there are. Each term keeps its own place: an occurrence that
// runs into the next block moves the term's next search there.
QList<qsizetype> countOccurrences(QByteArrayView page, const QByteArrayList &foldedTerms)
{
    QList<qsizetype> counts(foldedTerms.size(), 0);
    QList<qsizetype> next(foldedTerms.size(), 0);
    qsizetype longest = 0;
    for (const QByteArray &term : foldedTerms)
        longest = qMax(longest, term.size());
    // An empty term never occurs.
    if (longest == 0)
        return counts;

    FoldedText folded(page, longest);
    const qsizetype block = folded.blockSize();
    for (qsizetype blockStart = 0; blockStart < folded.size(); blockStart += block) {
        for (qsizetype i = 0; i < foldedTerms.size(); ++i) {
            const QByteArray &term = foldedTerms[i];
            // Occurrences that start in this block.
            const qsizetype to = blockStart + block + term.size() - 1;
            for (qsizetype at = folded.indexOf(term, qMax(next[i], blockStart), to); at >= 0;
                 at = folded.indexOf(term, next[i], to)) {
                ++counts[i];
                next[i] = at + term.size();
            }
        }
    }
    return counts;
}

// The folded terms of a word list.
QByteArrayList termsOf(const QByteArray &wordList)
{
    // Only the whole list is trimmed, not each word.
    QByteArrayView rest = trimmedBelow33(wordList);
    QByteArrayList terms;
    while (!rest.isEmpty()) {
        // A comma at the end leaves nothing behind it, so it gives no term.
        const qsizetype comma = rest.indexOf(',');
        terms.append(foldCase(comma < 0 ? rest : rest.first(comma)));
        rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
    }
    return terms;
}

// The count of a list of terms from the counts of its terms.
int listCount(const QList<qsizetype> &counts, bool allWords)
{
    if (counts.isEmpty())
        return 0;
    qsizetype result = allWords ? counts.front() : 0;
    for (const qsizetype count : counts)
        result = allWords ? qMin(result, count) : qMax(result, count);
    return int(qMin<qsizetype>(result, INT_MAX));
}

// Bytes that a letter's folding and the test for a position inside a
// sequence read around it: a sequence is at most four bytes.
constexpr qsizetype sequenceReach = 3;

// New text gathered before it is searched, so that the bytes carried along
// are searched again only now and then.
std::atomic<qsizetype> searchChunk = 64 * 1024;

} // namespace

int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords)
{
    const QByteArrayList terms = termsOf(wordList);
    if (terms.isEmpty())
        return 0;
    return listCount(countOccurrences(pageText, terms), allWords);
}

qint32 pageValue(const QByteArray &pageText, const QByteArray &wordsOk, const QByteArray &wordsBad,
                 bool allWords)
{
    const qint32 forbidden = CountWords(pageText, wordsBad, false);
    if (forbidden != 0)
        return -forbidden;
    return CountWords(pageText, wordsOk, allWords);
}

PageValueCounter::PageValueCounter(const QByteArray &wordsOk, const QByteArray &wordsBad,
                                   bool allWords)
    : m_allWords(allWords)
{
    qsizetype longest = 0;
    for (const bool forbidden : {false, true}) {
        for (QByteArray &term : termsOf(forbidden ? wordsBad : wordsOk)) {
            longest = qMax(longest, term.size());
            // An empty term never occurs.
            const bool active = !term.isEmpty();
            m_terms.append({std::move(term), forbidden, active});
        }
    }
    m_chunk = qMax(defaultChunkSize(), 2 * longest);
}

qsizetype PageValueCounter::defaultChunkSize()
{
    return searchChunk.load(std::memory_order_relaxed);
}

void PageValueCounter::setDefaultChunkSize(qsizetype size)
{
    searchChunk.store(qMax<qsizetype>(size, 1), std::memory_order_relaxed);
}

bool PageValueCounter::searching() const
{
    return !m_ended &&
           std::any_of(m_terms.cbegin(), m_terms.cend(), [](const Term &t) { return t.active; });
}

void PageValueCounter::add(QByteArrayView text)
{
    while (!text.isEmpty() && searching()) {
        const qsizetype take = qMin(text.size(), m_chunk - m_fresh);
        m_text.append(text.first(take));
        text = text.sliced(take);
        m_fresh += take;
        if (m_fresh == m_chunk)
            search(false);
    }
}

qint32 PageValueCounter::finish()
{
    if (searching())
        search(true);
    QList<qsizetype> ok, bad;
    for (const Term &term : std::as_const(m_terms))
        (term.forbidden ? bad : ok).append(term.count);
    const qint32 forbidden = listCount(bad, false);
    if (forbidden != 0)
        return -forbidden;
    return listCount(ok, m_allWords);
}

// Counts the occurrences that end where no byte to come can change them: a
// letter whose bytes run past the end may fold otherwise once it is whole,
// and so may the test for whether a position lies inside one.
void PageValueCounter::search(bool last)
{
    m_fresh = 0;
    // Folding stops at a NUL, which ends the searchable part.
    const QByteArray folded = foldCase(m_text);
    m_ended = folded.size() < m_text.size();
    const qsizetype settled =
        last || m_ended ? folded.size() : qMax<qsizetype>(0, folded.size() - sequenceReach);

    bool forbiddenFound = false;
    qsizetype keepFrom = settled;
    for (Term &term : m_terms) {
        if (!term.active)
            continue;
        const qsizetype length = term.folded.size();
        qsizetype from = qMax<qsizetype>(0, term.next - m_base);
        for (qsizetype at = indexOfFolded(folded, term.folded, from, settled); at >= 0;
             at = indexOfFolded(folded, term.folded, from, settled)) {
            ++term.count;
            from = at + length;
        }
        // None starts before here that ends by the settled part's end.
        from = qMax(from, settled - length + 1);
        term.next = m_base + from;
        keepFrom = qMin(keepFrom, from);
        forbiddenFound = forbiddenFound || (term.forbidden && term.count > 0);
    }
    // A forbidden word decides the value alone.
    if (forbiddenFound) {
        for (Term &term : m_terms)
            term.active = term.active && term.forbidden;
    }
    if (m_ended || last) {
        m_text.clear();
        return;
    }
    // What a search from keepFrom on reads of the bytes before it.
    keepFrom = qMax<qsizetype>(0, keepFrom - sequenceReach);
    const qsizetype kept = m_text.size() - keepFrom;
    std::memmove(m_text.data(), m_text.constData() + keepFrom, size_t(kept));
    m_text.truncate(kept);
    m_base += keepFrom;
}
