#include "results/PagePreview.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype pageSize = 10 * 1024 * 1024;
constexpr int tagCount = 200000;

// A large page of ordinary markup: a head with a script, then body lines
// that mix links, images, entities and blank lines, about 52 bytes per tag.
QByteArray largePage()
{
    QByteArray page = "<html><head><meta charset=\"utf-8\"><title>Cats</title>\r\n"
                      "<script type=\"text/javascript\">var a = 1 < 2;</script></head>\r\n"
                      "<body bgcolor=\"white\">\r\n";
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
    // Pad with plain text so the page reaches its size with the same tags.
    const QByteArray filler = "Plain words in a long paragraph without any markup at all.\r\n";
    while (page.size() < pageSize)
        page += filler;
    page.truncate(pageSize);
    return page;
}

void previewBench(benchmark::State &state, bool linksMode)
{
    const QByteArray page = largePage();
    for (auto _ : state) {
        const QStringList lines = previewLines(page, linksMode);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

void BM_PreviewText(benchmark::State &state)
{
    previewBench(state, false);
}

void BM_PreviewLinks(benchmark::State &state)
{
    previewBench(state, true);
}

} // namespace

BENCHMARK(BM_PreviewText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewLinks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
