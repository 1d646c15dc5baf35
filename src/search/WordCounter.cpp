#include "search/WordCounter.h"

#include "platform/Below33.h"
#include "platform/CaseFold.h"

#include <QByteArrayList>
#include <QList>
#include <climits>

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

} // namespace

int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords)
{
    // Only the whole list is trimmed, not each word.
    QByteArrayView rest = trimmedBelow33(wordList);
    if (rest.isEmpty())
        return 0;

    QByteArrayList terms;
    while (!rest.isEmpty()) {
        // A comma at the end leaves nothing behind it, so it gives no term.
        const qsizetype comma = rest.indexOf(',');
        terms.append(foldCase(comma < 0 ? rest : rest.first(comma)));
        rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
    }

    const QList<qsizetype> counts = countOccurrences(pageText, terms);
    qsizetype result = allWords ? counts.front() : 0;
    for (const qsizetype count : counts)
        result = allWords ? qMin(result, count) : qMax(result, count);
    return int(qMin<qsizetype>(result, INT_MAX));
}

qint32 pageValue(const QByteArray &pageText, const QByteArray &wordsOk, const QByteArray &wordsBad,
                 bool allWords)
{
    const qint32 forbidden = CountWords(pageText, wordsBad, false);
    if (forbidden != 0)
        return -forbidden;
    return CountWords(pageText, wordsOk, allWords);
}
