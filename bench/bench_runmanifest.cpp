#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/Rescore.h"
#include "search/RunManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int pageCount = 1000;
constexpr int pageBytes = 20 * 1024;
constexpr int manifestRows = 10000;

// Text of words, a few of them the ones scored.
QByteArray page(QRandomGenerator &random)
{
    static const QByteArray words[] = {"the ", "cat ",  "sat ",  "on ",   "a ",      "mat ",
                                       "dog ", "<p>",   "</p> ", "SPAM ", "page ",   "with ",
                                       "and ", "some ", "more ", "text ", "result ", "link "};
    QByteArray text;
    text.reserve(pageBytes + 16);
    while (text.size() < pageBytes)
        text += words[random.bounded(int(std::size(words)))];
    text.truncate(pageBytes);
    return text;
}

ResultRow row(int number, const QString &folder)
{
    ResultRow row;
    row.engine = "Google";
    row.link = "http://pages.example.org/section/" + QByteArray::number(number) +
               "/a-fairly-long-page-name.html?id=" + QByteArray::number(number * 7);
    row.savedPath = QDir(folder).filePath(QString::number(number + 1) + QStringLiteral(".htm"));
    row.size = "20";
    row.httpStatus = 200;
    row.bytes = pageBytes;
    row.value = number % 40 - 5;
    row.caption = QByteArray::number(row.value);
    row.status = statusForValue(row.value, 10);
    if (number % 10 == 0)
        row.reason = "not downloaded: size limits";
    return row;
}

// A run folder of 1,000 saved pages of 20 KiB, rescored with three required
// words and one forbidden word.
void BM_Rescore1000Pages(benchmark::State &state)
{
    QTemporaryDir folder;
    QRandomGenerator random(4711);
    QList<ResultRow> rows;
    for (int i = 0; i < pageCount; ++i) {
        rows.append(row(i, folder.path()));
        QFile file(rows.last().savedPath);
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write a page");
        file.write(page(random));
    }
    const ScoreWords words{"cat,dog,mat", "spam", false, 10};
    for (auto _ : state) {
        const QList<ResultRow> rescored = rescoredRows(rows, words);
        benchmark::DoNotOptimize(rescored.first().value);
    }
    state.SetBytesProcessed(state.iterations() * pageCount * pageBytes);
}
BENCHMARK(BM_Rescore1000Pages)->Unit(benchmark::kMillisecond);

RunManifest largeManifest(const QString &folder)
{
    RunManifest manifest;
    manifest.program = "Korvanel";
    manifest.started = QDateTime::currentDateTimeUtc();
    manifest.ended = manifest.started;
    manifest.state = RunManifest::State::Done;
    manifest.options.searchString = "pet food";
    manifest.options.wordsOk = "cat,dog";
    for (int i = 0; i < manifestRows; ++i)
        manifest.rows.append(row(i, folder));
    return manifest;
}

// "Open run…" on a run of 10,000 rows: the manifest read and checked, and the
// results list filled from it.
void BM_OpenManifest10000Rows(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString error = writeManifest(folder.path(), largeManifest(folder.path()));
    if (!error.isEmpty())
        state.SkipWithError(qPrintable(error));
    for (auto _ : state) {
        RunManifest manifest;
        if (!readManifest(folder.path(), &manifest).isEmpty())
            state.SkipWithError("the manifest did not read");
        ResultsModel results;
        for (const ResultRow &row : std::as_const(manifest.rows))
            results.addRow(row);
        benchmark::DoNotOptimize(results.rowCount());
    }
    state.counters["manifest_bytes"] = double(QFileInfo(manifestPath(folder.path())).size());
}
BENCHMARK(BM_OpenManifest10000Rows)->Unit(benchmark::kMillisecond);

// One periodic write of a run that has reached 10,000 rows.
void BM_WriteManifest10000Rows(benchmark::State &state)
{
    QTemporaryDir folder;
    const RunManifest manifest = largeManifest(folder.path());
    for (auto _ : state) {
        const QString error = writeManifest(folder.path(), manifest);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_WriteManifest10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
