#include "search/Rescore.h"

#include "search/ManifestFile.h"
#include "search/WordCounter.h"

#include <algorithm>

QList<ResultRow> rescoredRows(const QList<ResultRow> &rows, const ScoreWords &words)
{
    QList<ResultRow> rescored = rows;
    for (ResultRow &row : rescored) {
        row.value =
            pageValue(readSavedPage(row.savedPath), words.wordsOk, words.wordsBad, words.allWords);
        row.caption = QByteArray::number(row.value);
        row.status = statusForValue(row.value, words.yellow);
    }
    std::stable_sort(rescored.begin(), rescored.end(),
                     [](const ResultRow &a, const ResultRow &b) { return a.value > b.value; });
    return rescored;
}
