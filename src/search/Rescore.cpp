#include "search/Rescore.h"

#include "platform/SafeFile.h"
#include "results/ResultsModel.h"
#include "results/RunFolder.h"
#include "search/ManifestFile.h"
#include "search/PageTally.h"
#include "search/RunCommand.h"
#include "search/RunHost.h"
#include "search/WordCounter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

// How long the window's rescore works before the event loop has its turn.
constexpr qint64 rescoreSliceMs = 20;
// How much of a saved page is read at a time.
constexpr qint64 pageBlockBytes = 256 * 1024;

} // namespace

Rescore::Rescore(QList<ResultRow> rows, const ScoreWords &words, qint64 maxBytes)
    : m_rows(std::move(rows)), m_words(words), m_maxBytes(maxBytes), m_bytesLeft(maxBytes)
{}

void Rescore::step()
{
    ResultRow &row = m_rows[m_next++];
    // A row Stop cut has no page to score: it stays as Stop left it.
    if (row.status == ResultRow::Stopped)
        return;
    const std::optional<qint32> value = valueOfPage(row.savedPath, row.charset);
    row.value = value.value_or(0);
    row.caption = QByteArray::number(row.value);
    row.status = statusForValue(row.value, m_words.yellow);
    if (!value)
        row.reason = rescoreBoundReason;
    else if (row.reason == rescoreBoundReason)
        row.reason.clear();
}

std::optional<qint32> Rescore::valueOfPage(const QString &path, const QByteArray &charset)
{
    const auto valueOf = [this](const QByteArray &text) {
        return pageValue(text, m_words.wordsOk, m_words.wordsBad, m_words.allWords);
    };
    // A row without a page, or whose page is a link or no file, scores as
    // an empty page.
    const QFileInfo info(path);
    if (path.isEmpty() || !isSavedPageFile(info))
        return valueOf({});
    const QPair<QString, QByteArray> key(info.canonicalFilePath(), charset);
    if (const auto known = m_values.constFind(key);
        !key.first.isEmpty() && known != m_values.cend())
        return *known;
    if (qMin(info.size(), maxSavedPageBytes) > m_bytesLeft)
        return std::nullopt;
    const qint32 value = tallyOfPage(path, charset);
    if (!key.first.isEmpty())
        m_values.insert(key, value);
    return value;
}

qint32 Rescore::tallyOfPage(const QString &path, const QByteArray &charset)
{
    // A page read a block at a time is never held whole. Never more than is
    // left, should the page have grown since; one that did, or that cannot
    // be read to its end, scores as an empty page.
    const qint64 limit = qMin(m_bytesLeft, maxSavedPageBytes);
    PageTally tally(charset, m_words.fallbackCharset, m_words.wordsOk, m_words.wordsBad,
                    m_words.allWords);
    const SafeFile::Opened opened = SafeFile::open(path);
    qint64 total = 0;
    bool readable = opened.file && opened.file->size() <= limit;
    QByteArray block;
    while (readable) {
        block.resize(qMin<qint64>(pageBlockBytes, limit - total + 1));
        const qint64 got = opened.file->read(block.data(), block.size());
        if (got <= 0) {
            readable = got == 0;
            break;
        }
        total += got;
        if (total > limit) {
            readable = false;
            break;
        }
        tally.add(QByteArrayView(block.constData(), got));
    }
    if (!readable)
        return PageTally(charset, m_words.fallbackCharset, m_words.wordsOk, m_words.wordsBad,
                         m_words.allWords)
            .finish()
            .value;
    m_bytesLeft -= total;
    return tally.finish().value;
}

QList<ResultRow> Rescore::takeRows()
{
    QList<ResultRow> rows = std::move(m_rows);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ResultRow &a, const ResultRow &b) { return a.value > b.value; });
    return rows;
}

QList<ResultRow> rescoredRows(const QList<ResultRow> &rows, const ScoreWords &words,
                              qint64 maxBytes)
{
    Rescore rescore(rows, words, maxBytes);
    while (!rescore.atEnd())
        rescore.step();
    return rescore.takeRows();
}

QCoro::Task<void> rescoreResults(SearchRun &run, ScoreWords words)
{
    using namespace std::chrono_literals;
    const SearchRun::Command::WindowLock lock(run, RunHost::CommandKind::Rescore);
    RunHost &host = run.host();
    ResultsModel &results = run.results();
    Rescore rescore(results.rowsInOrder(), words);
    const int total = int(rescore.size());
    host.setProgressRange(RunHost::Bar::Scan, total);
    host.setProgressPosition(RunHost::Bar::Scan, 0);
    // The window shows the lock and Stop before the first page is read.
    co_await QCoro::sleepFor(0ms);
    QElapsedTimer slice;
    slice.start();
    while (!rescore.atEnd()) {
        if (run.state().StopFlag)
            co_return;
        rescore.step();
        if (slice.elapsed() >= rescoreSliceMs) {
            host.setProgressPosition(RunHost::Bar::Scan, int(rescore.done()));
            co_await QCoro::sleepFor(0ms);
            slice.restart();
        }
    }
    if (run.state().StopFlag)
        co_return;
    host.setProgressPosition(RunHost::Bar::Scan, total);
    results.clear();
    for (const ResultRow &row : rescore.takeRows())
        results.addRow(row);
}
