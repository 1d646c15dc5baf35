#include "search/WordCounter.h"

#include "platform/CaseFold.h"

#include <climits>

namespace {

// Drops blanks and control characters from both ends of the whole list only.
QByteArrayView trimmedList(QByteArrayView list)
{
    qsizetype begin = 0;
    qsizetype end = list.size();
    while (begin < end && uchar(list[begin]) < 33)
        ++begin;
    while (end > begin && uchar(list[end - 1]) < 33)
        --end;
    return list.sliced(begin, end - begin);
}

// Non-overlapping occurrences, left to right; an empty term never occurs.
int countOccurrences(QByteArrayView foldedPage, QByteArrayView foldedTerm)
{
    if (foldedTerm.isEmpty())
        return 0;
    qsizetype count = 0;
    for (qsizetype at = indexOfFolded(foldedPage, foldedTerm); at >= 0;
         at = indexOfFolded(foldedPage, foldedTerm, at + foldedTerm.size()))
        ++count;
    return int(qMin<qsizetype>(count, INT_MAX));
}

} // namespace

int CountWords(const QByteArray &pageText, const QByteArray &wordList, bool allWords)
{
    QByteArrayView rest = trimmedList(wordList);
    if (rest.isEmpty())
        return 0;
    const QByteArray foldedPage = foldCase(pageText);

    int result = allWords ? INT_MAX : 0;
    while (!rest.isEmpty()) {
        // A comma at the end leaves nothing behind it, so it gives no term.
        const qsizetype comma = rest.indexOf(',');
        const QByteArrayView term = comma < 0 ? rest : rest.first(comma);
        rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);

        const int count = countOccurrences(foldedPage, foldCase(term));
        if (allWords) {
            result = qMin(result, count);
            if (result == 0)
                return 0;
        } else {
            result = qMax(result, count);
        }
    }
    return result;
}
