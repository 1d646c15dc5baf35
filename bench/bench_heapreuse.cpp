#include "engines/EngineTable.h"
#include "engines/PatternExtractor.h"
#include "platform/HeapReuse.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>

// Link extractions from one result page, each in a fresh process, with the
// allocator as glibc starts it beside the allocator as the programs set it at
// start-up. A fresh process is the point: what the first pass leaves behind
// decides what the later passes cost. The figures are CPU time and page
// faults, so that a busy machine does not blur them.

namespace {

constexpr int passes = 6;
std::string selfPath;

// A result page in the layout the first engine's link pattern reads, with
// 100,000 links per 16 MiB as bench_text's.
QByteArray resultPage(qsizetype size)
{
    const int links = int(100000 * size / (16 * 1024 * 1024));
    const qsizetype perLink = size / links;
    QByteArray page = "<html><body><p>Results <b>1</b> - <b>10</b> of about <b>1,230</b></p>\n";
    page.reserve(size + 256);
    for (int i = 0; i < links; ++i) {
        const qsizetype start = page.size();
        const QByteArray number = QByteArray::number(i);
        page += "<div class=g><a href=\"http://www.site" + number + ".example.com/pets/cats/page" +
                number + ".html\">Cats and <b>Kittens</b> " + number + "</a><br><font size=-1>";
        page += QByteArray(qMax<qsizetype>(0, perLink - (page.size() - start) - 16), 'x');
        page += "</font></div>\n";
    }
    page += "</body></html>\n";
    return page;
}

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The child: prints each pass as "milliseconds faults".
int runPasses(bool reuse, qsizetype mebibytes)
{
    if (reuse)
        reuseFreedHeap();
    const QByteArray page = resultPage(mebibytes * 1024 * 1024);
    const QByteArray pattern = builtInEngines().front().linkPattern;
    for (int pass = 0; pass < passes; ++pass) {
        const double start = cpuMilliseconds();
        const long faults = minorFaults();
        {
            QByteArrayList links;
            ExtractByPattern(links, page, pattern);
            if (links.isEmpty())
                return 1;
        }
        std::printf("%.3f %ld\n", cpuMilliseconds() - start, minorFaults() - faults);
    }
    return 0;
}

// Arg 0: the page's size in MiB; arg 1: 1 with the programs' allocator
// settings, 0 without.
void extractionPasses(benchmark::State &state)
{
    const std::string command = selfPath + " --passes " + std::to_string(state.range(1)) + ' ' +
                                std::to_string(state.range(0));
    double firstMs = 0, laterMs = 0, firstFaults = 0, laterFaults = 0;
    for (auto _ : state) {
        FILE *child = popen(command.c_str(), "r");
        if (!child) {
            state.SkipWithError("cannot start the child process");
            return;
        }
        double ms = 0;
        long faults = 0;
        int pass = 0;
        while (std::fscanf(child, "%lf %ld", &ms, &faults) == 2) {
            (pass == 0 ? firstMs : laterMs) += ms;
            (pass == 0 ? firstFaults : laterFaults) += double(faults);
            ++pass;
        }
        if (pclose(child) != 0 || pass != passes) {
            state.SkipWithError("the child process failed");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["firstPassMs"] = firstMs / runs;
    state.counters["laterPassMs"] = laterMs / runs / (passes - 1);
    state.counters["firstFaults"] = firstFaults / runs;
    state.counters["laterFaults"] = laterFaults / runs / (passes - 1);
}
BENCHMARK(extractionPasses)
    ->ArgNames({"MiB", "reuse"})
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--passes") == 0)
        return runPasses(std::strcmp(argv[2], "1") == 0, std::atoi(argv[3]));
    selfPath = argv[0];
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
