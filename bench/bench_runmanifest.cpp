#include "WindowBench.h"
#include "engines/EngineReport.h"
#include "platform/LiveSettings.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/ManifestWriter.h"
#include "search/PageTally.h"
#include "search/Rescore.h"
#include "search/RunManifest.h"
#include "search/RunOptions.h"
#include "search/RunState.h"
#include "shell/FileDialog.h"
#include "shell/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int pageCount = 1000;
constexpr int pageBytes = 20 * 1024;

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

// CPU seconds this thread has used.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A finished run of the given rows, their pages present (empty) in the
// folder, as "Open run…" finds it.
void writeFinishedRun(const QString &folder, int rows)
{
    RunManifest manifest;
    manifest.program = "Korvanel";
    manifest.started = QDateTime::currentDateTimeUtc();
    manifest.ended = manifest.started;
    manifest.state = RunManifest::State::Done;
    manifest.options.searchString = "pet food";
    manifest.options.wordsOk = "cat,dog";
    EngineReportEntry engine;
    engine.engine = "Google";
    engine.status = 200;
    engine.found = rows;
    manifest.engines.append(engine);
    manifest.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        manifest.rows.append(row(i, folder));
        QFile page(manifest.rows.last().savedPath);
        if (i % 10 != 0 && page.open(QIODevice::WriteOnly))
            page.close();
        else
            manifest.rows.last().savedPath.clear();
    }
    std::stable_sort(manifest.rows.begin(), manifest.rows.end(),
                     [](const ResultRow &a, const ResultRow &b) { return a.value > b.value; });
    writeManifest(folder, manifest);
}

// "Open run…" in the window, offscreen, on a finished run of N rows: the
// manifest read and checked, the list filled and shown. peak_mb is the
// growth of the resident size while opening.
void BM_OpenRunInWindow(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir folder;
    writeFinishedRun(folder.path(), rows);
    LiveSettings settings;
    TfrmMain window(settings);
    window.resize(700, 400);
    window.show();
    QCoreApplication::processEvents();
    qint64 peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.results().clear();
        QCoreApplication::processEvents();
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        state.ResumeTiming();
        FileDialog::setNextFileName(folder.path());
        window.Openrun1Click();
        // The list of runs comes first; its "Other folder…" takes the name set above.
        for (auto *button : window.findChildren<QPushButton *>(QStringLiteral("btnOtherFolder")))
            if (button->isVisible())
                button->click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (window.results().rowCount() != rows)
            state.SkipWithError("the run did not open");
        peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["peak_mb"] = double(peakKb) / 1024;
    state.counters["process_peak_mb"] = double(statusKb("VmHWM:")) / 1024;
    state.counters["manifest_mb"] =
        double(QFileInfo(manifestPath(folder.path())).size()) / (1024 * 1024);
}
BENCHMARK(BM_OpenRunInWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What one link does to the results list over its life: listed as it
// starts, then its transfer, saved page, value and status set.
void runLink(ResultsModel &results, int number, const QString &folder)
{
    ResultRow listed;
    const ResultRow done = row(number, folder);
    listed.link = done.link;
    listed.engine = done.engine;
    const ResultsModel::RowId id = results.addRow(listed);
    results.setTransfer(id, done.httpStatus, done.bytes);
    results.setSize(id, done.size);
    results.setSavedPath(id, done.savedPath);
    results.setCharset(id, "utf-8");
    results.setValue(id, done.value);
    results.setCaption(id, done.caption);
    results.setStatus(id, done.status);
    results.setReason(id, done.reason);
}

// One periodic write of a run that has reached N rows, 50 of them listed or
// changed since the write before (two seconds of a busy run).
void BM_PeriodicWrite(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir folder;
    ResultsModel results;
    EngineReport report;
    RunState runState;
    for (int i = 0; i < rows; ++i)
        runLink(results, i, folder.path());
    ManifestWriter writer(folder.path(), CommandOptions(), results, report, runState, 3600000);
    int next = rows;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 25; ++i)
            runLink(results, next++, folder.path());
        for (int i = 0; i < 25; ++i) {
            const ResultsModel::RowId id = results.idAt((next * 7919 + i * 104729) % rows);
            results.setValue(id, results.rowById(id).value + 1);
        }
        state.ResumeTiming();
        writer.write();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PeriodicWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A whole run of N links at 25 links a second, so a periodic write every 50
// links, and the final write. Each link's own work stands in as scoring its
// 20 KiB page and listing it; the real run does more (two requests, a file
// written and renamed), so the share of the manifest shown here is an upper
// bound. manifest_us_per_link set against the CPU per row that
// cli_vs_curl.sh measures gives the share in a real run.
void BM_WholeRunManifestShare(benchmark::State &state)
{
    const int links = int(state.range(0));
    constexpr int linksPerWrite = 50;
    QRandomGenerator random(4711);
    const QByteArray text = page(random);
    for (auto _ : state) {
        QTemporaryDir folder;
        ResultsModel results;
        EngineReport report;
        RunState runState;
        double manifestCpu = 0;
        double runCpu = 0;
        double at = cpuSeconds();
        {
            ManifestWriter writer(folder.path(), CommandOptions(), results, report, runState,
                                  3600000);
            manifestCpu += cpuSeconds() - at;
            for (int i = 0; i < links; ++i) {
                at = cpuSeconds();
                PageTally tally("", "windows-1252", "cat,dog", "spam", false);
                tally.add(text);
                benchmark::DoNotOptimize(tally.finish().value);
                runLink(results, i, folder.path());
                runCpu += cpuSeconds() - at;
                if ((i + 1) % linksPerWrite == 0) {
                    at = cpuSeconds();
                    writer.write();
                    manifestCpu += cpuSeconds() - at;
                }
            }
            at = cpuSeconds();
        }
        // The writer's end is the final write.
        manifestCpu += cpuSeconds() - at;
        state.counters["manifest_cpu_s"] = manifestCpu;
        state.counters["run_cpu_s"] = runCpu;
        state.counters["manifest_share_pct"] = 100 * manifestCpu / (manifestCpu + runCpu);
        // Set against a real link's CPU, which cli_vs_curl.sh prints.
        state.counters["manifest_us_per_link"] = 1e6 * manifestCpu / links;
    }
}
BENCHMARK(BM_WholeRunManifestShare)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
