#include "engines/PatternTrial.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// A page of the Try pane's largest size, its links wrapped in a redirector
// with relative addresses, as today's result pages write them.
QByteArray redirectorPage(int links)
{
    const qsizetype size = PatternTrial::maxPage;
    QByteArray page = "<html><body><p>About <b>1,230</b> results</p><div class=results>\n";
    const qsizetype perLink = (size - 200) / links;
    for (int i = 0; i < links; ++i) {
        const qsizetype start = page.size();
        const QByteArray number = QByteArray::number(i);
        page += "<a class=result href=\"/l/?uddg=https%3A%2F%2Fsite" + number +
                ".example%2Fcats%2F" + number + ".html&rut=5e1\">Cats " + number + "</a> ";
        page += QByteArray(qMax<qsizetype>(0, perLink - (page.size() - start) - 1), 'x');
        page += '\n';
    }
    page += "</div></body></html>\n";
    return page;
}

EngineRow redirectingEngine()
{
    EngineRow engine;
    engine.name = "Redirecting engine";
    engine.queryPrefix = "http://search.example/html/?q=";
    engine.countKey = "&n=";
    engine.resultCount = "10";
    engine.linkPattern = "class=results*class=result href=\"#\"*</div>";
    engine.totalPattern = "About*<b>#</b>*results";
    engine.linkParameter = "uddg";
    engine.relativeLinks = true;
    return engine;
}

// One refresh of the Try pane's core: both patterns on the page, every link
// rewritten. Runs after each pause in the user's typing, on the window's
// thread, in slices (see BM_TrialLongestStep).
void BM_TrialRead(benchmark::State &state)
{
    PatternTrial trial;
    HttpResponse response;
    response.status = 200;
    response.body = redirectorPage(int(state.range(0)));
    trial.setAnswer(response, 0, {});
    const EngineRow engine = redirectingEngine();
    for (auto _ : state) {
        const TrialReading reading = trial.read(engine, "cats");
        benchmark::DoNotOptimize(reading.links.size());
    }
    state.SetBytesProcessed(state.iterations() * trial.page().size());
}
BENCHMARK(BM_TrialRead)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// The longest single step of a reading: the pane reads a slice of steps
// between passes of the event loop, so a keystroke waits for at most a slice
// and the step that overruns it. Arg 0: a hostile page in which every byte
// starts an item; otherwise the redirector page with that many links.
void BM_TrialLongestStep(benchmark::State &state)
{
    EngineRow engine = redirectingEngine();
    QByteArray page;
    if (state.range(0) == 0) {
        page = "<body>" + QByteArray(PatternTrial::maxPage - 13, '<') + "</body>";
        engine.linkPattern = "<body*<#<*</body>";
    } else {
        page = redirectorPage(int(state.range(0)));
    }
    double longest = 0;
    for (auto _ : state) {
        TrialReader reader(page, engine, "cats");
        for (bool done = false; !done;) {
            const auto start = std::chrono::steady_clock::now();
            done = reader.advance(QDeadlineTimer());
            const std::chrono::duration<double, std::milli> step =
                std::chrono::steady_clock::now() - start;
            longest = std::max(longest, step.count());
        }
        benchmark::DoNotOptimize(reader.reading().links.size());
    }
    state.counters["longestStepMs"] = longest;
}
BENCHMARK(BM_TrialLongestStep)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
