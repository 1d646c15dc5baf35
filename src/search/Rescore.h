#pragma once

#include "results/ResultRow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class SearchRun;

// The words a page is scored with, and the yellow threshold of the marks.
struct ScoreWords
{
    QByteArray wordsOk;
    QByteArray wordsBad;
    bool allWords = false;
    qint32 yellow = 10;
    // The charset of pages whose rows tell none and which tell none themselves.
    QByteArray fallbackCharset = "windows-1252";
};

// The most a rescore reads of saved pages in all. A run of seven engines at
// a hundred links saves some hundred megabytes of ordinary pages; this is
// ten times that, or sixteen pages of the largest size, and seconds of
// scoring. Rows of a manifest may name one huge page a million times, or
// more pages than any run saves: each distinct page is read once, and a page
// that no longer fits within the bound is not read at all.
inline constexpr qint64 maxRescoreBytes = qint64(1) << 30;

// The reason of a row whose page a rescore left unread; its value is 0.
inline constexpr char rescoreBoundReason[] = "not rescored: past the 1024 MiB a rescore reads";
static_assert(maxRescoreBytes == 1024 * 1024 * 1024, "the reason names the bound");

// A rescore of rows from their saved pages, one row a step, so that the
// window can share the event loop and stop between them. A value depends on
// the page's bytes, the charset it is read in and the words alone, so a page
// named by several rows is read for the first and its value used for the
// others. A row's page reads in the charset the row tells, as the run read it.
class Rescore
{
public:
    Rescore(QList<ResultRow> rows, const ScoreWords &words, qint64 maxBytes = maxRescoreBytes);

    qsizetype size() const { return m_rows.size(); }
    qsizetype done() const { return m_next; }
    bool atEnd() const { return m_next >= m_rows.size(); }
    qint64 bytesRead() const { return m_maxBytes - m_bytesLeft; }

    // Computes the value, caption and mark of the next row.
    void step();
    // The rows, best first; rows of equal value keep their order.
    QList<ResultRow> takeRows();

private:
    // The value of a row's page, or nothing when the bound leaves it unread.
    std::optional<qint32> valueOfPage(const QString &path, const QByteArray &charset);
    qint32 tallyOfPage(const QString &path, const QByteArray &charset);

    QList<ResultRow> m_rows;
    const ScoreWords m_words;
    const qint64 m_maxBytes;
    qint64 m_bytesLeft;
    qsizetype m_next = 0;
    // The values of the pages read so far, by canonical path and charset.
    QHash<QPair<QString, QByteArray>, qint32> m_values;
};

// The rows with their values, captions and marks computed again from their
// saved pages, best first; rows of equal value keep their order.
QList<ResultRow> rescoredRows(const QList<ResultRow> &rows, const ScoreWords &words,
                              qint64 maxBytes = maxRescoreBytes);

// The window's rescore of the run's results: a command under the run's window
// lock, whose progress the scan bar shows and which Stop ends. It gives the
// event loop its turn between pages, and replaces the rows only once it has
// scored them all; a stopped rescore leaves the list as it was.
QCoro::Task<void> rescoreResults(SearchRun &run, ScoreWords words);
