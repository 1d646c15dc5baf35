#include "WindowBench.h"
#include "platform/LiveSettings.h"
#include "results/PagePreview.h"
#include "results/ResultsModel.h"
#include "shell/TfrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype largePageSize = 10 * 1024 * 1024;
constexpr qsizetype ordinaryPageSize = 64 * 1024;
constexpr qsizetype hugePageSize = 16 * 1024 * 1024;

// A page of ordinary markup: a head with a script, then body lines that mix
// links, images, entities and blank lines, about 52 bytes per tag, padded
// with plain text once it has a fifth of its size in markup.
QByteArray page(qsizetype size)
{
    QByteArray page = "<html><head><meta charset=\"utf-8\"><title>Cats</title>\r\n"
                      "<script type=\"text/javascript\">var a = 1 < 2;</script></head>\r\n"
                      "<body bgcolor=\"white\">\r\n";
    const int tagCount = int(size / 52);
    int tags = 8;
    for (int line = 0; tags < tagCount; ++line) {
        const QByteArray n = QByteArray::number(line);
        page += "<p class=c" + n + ">Cats&nbsp;and dogs, line " + n +
                " <a href=\"http://example.org/p/" + n + ".htm\">link</a> &amp; " + "<img src=pic" +
                n + ".gif alt=x> more text</p>\r\n";
        tags += 5;
        if (line % 10 == 0) {
            page += "\r\n   \r\n";
        }
    }
    page += "</body></html>\r\n";
    const QByteArray filler = "Plain words in a long paragraph without any markup at all.\r\n";
    while (page.size() < size)
        page += filler;
    page.truncate(size);
    return page;
}

// A page of many one-word lines: the most lines a page of its size can have
// once its tags are gone.
QByteArray shortLinesPage(qsizetype size)
{
    QByteArray page = "<html><body>\r\n";
    while (page.size() < size)
        page += "<p>a</p>\r\n";
    page.truncate(size);
    return page;
}

void previewBench(benchmark::State &state, bool linksMode)
{
    const QByteArray bytes = page(largePageSize);
    for (auto _ : state) {
        const QStringList lines = previewLines(bytes, linksMode);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PreviewText(benchmark::State &state)
{
    previewBench(state, false);
}

void BM_PreviewLinks(benchmark::State &state)
{
    previewBench(state, true);
}

// --- The pane of the real window, offscreen ------------------------------

// The main window with one saved result row, on its "Search" page.
struct Window
{
    QTemporaryDir dir;
    LiveSettings settings;
    TfrmMain main{settings};
    // The window's controls, by their object names.
    QCheckBox *cbShowLinks = main.findChild<QCheckBox *>(QStringLiteral("cbShowLinks"));
    QTableView *lvLinks = main.findChild<QTableView *>(QStringLiteral("lvLinks"));
    QPlainTextEdit *rePreview = main.findChild<QPlainTextEdit *>(QStringLiteral("rePreview"));

    Window()
    {
        main.resize(700, 400);
        main.findChild<QTabWidget *>(QStringLiteral("pcMain"))->setCurrentIndex(1);
        main.show();
        QCoreApplication::processEvents();
    }

    void savePage(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("page.htm"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        main.results().clear();
        ResultRow row;
        row.link = "http://example.org/";
        row.savedPath = path;
        row.value = 1;
        main.results().addRow(row);
    }
};

Window &window()
{
    static Window w;
    return w;
}

// Selects the row and waits until the pane shows the page and has painted.
// Reports the longest time the window did not answer (a 1 ms timer that
// could not run), and the growth of the resident size at its peak.
void paneBench(benchmark::State &state, bool linksMode)
{
    const qsizetype size = state.range(0);
    Window &w = window();
    w.savePage(state.range(1) == 0 ? page(size) : shortLinesPage(size));
    w.cbShowLinks->setChecked(linksMode);

    qint64 longestStall = 0;
    qint64 peakGrowthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.lvLinks->clearSelection();
        w.rePreview->setPlainText(QStringLiteral("Preview"));
        QCoreApplication::processEvents();
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        state.ResumeTiming();

        clock.start();
        ticker.start();
        w.lvLinks->selectRow(0);
        while (w.main.isPreviewBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        w.rePreview->viewport()->repaint();
        QCoreApplication::processEvents();
        longestStall = std::max(longestStall, clock.elapsed() - lastTick);

        state.PauseTiming();
        ticker.stop();
        peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
        benchmark::DoNotOptimize(w.rePreview->blockCount());
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = double(longestStall);
    state.counters["peak_MiB"] = double(peakGrowthKb) / 1024;
    state.counters["peak_x_page"] = double(peakGrowthKb) * 1024 / double(size);
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_PaneText(benchmark::State &state)
{
    paneBench(state, false);
}

void BM_PaneLinks(benchmark::State &state)
{
    paneBench(state, true);
}

} // namespace

BENCHMARK(BM_PreviewText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLinks)->Unit(benchmark::kMillisecond);
// Ordinary markup at an ordinary size and at 16 MiB, and a page of short lines.
BENCHMARK(BM_PaneText)
    ->Args({ordinaryPageSize, 0})
    ->Args({hugePageSize, 0})
    ->Args({hugePageSize, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PaneLinks)
    ->Args({ordinaryPageSize, 0})
    ->Args({hugePageSize, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
