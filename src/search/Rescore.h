#pragma once

#include "results/ResultRow.h"

#include <QByteArray>
#include <QList>

// The words a page is scored with, and the yellow threshold of the marks.
struct ScoreWords
{
    QByteArray wordsOk;
    QByteArray wordsBad;
    bool allWords = false;
    qint32 yellow = 10;
};

// The rows with their values, captions and marks computed again from their
// saved pages, best first; rows of equal value keep their order.
QList<ResultRow> rescoredRows(const QList<ResultRow> &rows, const ScoreWords &words);
