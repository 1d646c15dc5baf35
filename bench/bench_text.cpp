#include "engines/EngineTable.h"
#include "engines/PatternExtractor.h"
#include "platform/PageCharset.h"
#include "search/PageTally.h"
#include "search/WordCounter.h"

#include <QStringEncoder>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>

namespace {

constexpr qsizetype mebibyte = 1024 * 1024;

const char *const vocabulary[] = {
    "the",  "cats", "Cat",      "and",     "of",     "kittens", "food",     "for",
    "a",    "home", "Garden",   "weather", "with",   "price",   "list",     "is",
    "to",   "in",   "breed",    "care",    "Health", "toys",    "online",   "shop",
    "best", "your", "page",     "news",    "forum",  "photos",  "&amp;",    "pet",
    "dog",  "Dogs", "training", "vet",     "city",   "free",    "delivery", "2005",
};

// Words of running text, drawn the same way on every run.
class TextSource
{
public:
    void appendWords(QByteArray &out, qsizetype bytes)
    {
        const qsizetype stop = out.size() + bytes;
        while (out.size() < stop) {
            out += vocabulary[m_pick(m_random)];
            out += m_punctuation(m_random) == 0 ? ". " : " ";
        }
    }

private:
    std::minstd_rand m_random{20050101};
    std::uniform_int_distribution<int> m_pick{0, int(std::size(vocabulary)) - 1};
    std::uniform_int_distribution<int> m_punctuation{0, 11};
};

// A result page in the layout that the first engine's link pattern reads, about
// size bytes long, with the given number of result links.
QByteArray resultPage(qsizetype size, int links)
{
    const QByteArray head = QByteArrayLiteral(
        "<html><head><title>cats - Search</title><style>.g{margin:1em}</style></head>\n"
        "<body bgcolor=#ffffff><p>Results <b>1</b> - <b>10</b> of about <b>1,230,000</b> "
        "for <b>cats</b>.</p>\n");
    const QByteArray tail = QByteArrayLiteral("<p class=nav>Next</p></body></html>\n");
    const qsizetype perLink = (size - head.size() - tail.size()) / links;

    TextSource text;
    QByteArray page;
    page.reserve(size + 256);
    page += head;
    for (int i = 0; i < links; ++i) {
        const qsizetype start = page.size();
        const QByteArray number = QByteArray::number(i);
        page += "<div class=g><a href=\"http://www.site" + number + ".example.com/pets/cats/page" +
                number + ".html\">Cats and <b>Kittens</b> " + number + "</a><br><font size=-1>";
        text.appendWords(page, perLink - (page.size() - start) - 30);
        page += "</font></div>\n";
        page.append(qMax<qsizetype>(0, perLink - (page.size() - start)), ' ');
    }
    page += tail;
    return page;
}

// A downloaded page of running text in paragraphs, about size bytes long.
QByteArray textPage(qsizetype size)
{
    TextSource text;
    QByteArray page;
    page.reserve(size + 256);
    page += "<html><head><title>Cats at home</title></head><body>\n";
    while (page.size() < size - 64) {
        page += "<p>";
        text.appendWords(page, 600);
        page += "</p>\n";
    }
    page += "</body></html>\n";
    return page;
}

void extractLinks(benchmark::State &state)
{
    const qsizetype size = state.range(0) * mebibyte;
    const int links = int(100000 * size / (16 * mebibyte));
    const QByteArray page = resultPage(size, links);
    const QByteArray pattern = builtInEngines().front().linkPattern;

    QByteArrayList found;
    ExtractByPattern(found, page, pattern);
    if (found.size() != links) {
        state.SkipWithError("the page does not hold the expected links");
        return;
    }
    for (auto _ : state) {
        QByteArrayList list;
        ExtractByPattern(list, page, pattern);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["links"] = double(links);
}

// A page of item prefixes and a single item suffix: every prefix starts an item
// that runs to the end of the page, so the items overlap. Run with the
// ordinary pages above to compare, and under a tool that reports the peak
// memory of the process for what one such page costs.
void extractOverlapping(benchmark::State &state)
{
    const QByteArray prefix = QByteArrayLiteral("class=g><a href=\"http://x.test/");
    const QByteArray page =
        "<body>" + prefix.repeated(int(state.range(0) * 1024 / prefix.size())) + "\"></body>";
    const QByteArray pattern = builtInEngines().front().linkPattern;

    qsizetype extracted = 0;
    for (auto _ : state) {
        QByteArrayList list;
        ExtractByPattern(list, page, pattern);
        extracted = 0;
        for (const QByteArray &item : list)
            extracted += item.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["extractedMiB"] = double(extracted) / mebibyte;
}

// A hostile page in which every byte starts an empty item: the bound on the
// items of one page ends the extraction early.
void extractMarkers(benchmark::State &state)
{
    const QByteArray page = "<body>" + QByteArray(state.range(0) * mebibyte - 13, '<') + "</body>";
    const QByteArray pattern = QByteArrayLiteral("<body*<#<*</body>");

    qsizetype items = 0;
    for (auto _ : state) {
        QByteArrayList list;
        ExtractByPattern(list, page, pattern);
        items = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["items"] = double(items);
}

void countWords(benchmark::State &state)
{
    const QByteArray page = textPage(state.range(0) * mebibyte);
    const QByteArray words = QByteArrayLiteral(" cats, dog food,Weather,price list,garden ");

    // Any-word mode: every term is counted to the end of the page.
    for (auto _ : state)
        benchmark::DoNotOptimize(CountWords(page, words, false));
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["count"] = double(CountWords(page, words, false));
}

// Pages in Cyrillic fold nearly every byte through the two-byte table.
void countWordsCyrillic(benchmark::State &state)
{
    const QByteArray sentence = QByteArray("<p>Кошка и кошки, погода в Москве; цена корма.</p>\n");
    const QByteArray page = sentence.repeated(int(state.range(0) * mebibyte / sentence.size()));
    const QByteArray words = QByteArray("КОШКА,погода,цена,москве,собака");

    for (auto _ : state)
        benchmark::DoNotOptimize(CountWords(page, words, false));
    state.SetBytesProcessed(state.iterations() * page.size());
}

// The sentence of countWordsCyrillic in a charset, repeated to the size of
// page given, read back to UTF-8: compare with what counting words costs.
// windows-1251 is declared as a server declares it; UTF-8 is left to be
// found, the longest way to it.
void decodePage(benchmark::State &state, const char *charset)
{
    const QByteArray sentence = QByteArray("<p>Кошка и кошки, погода в Москве; цена корма.</p>\n");
    QStringEncoder encoder(charset);
    const QByteArray encoded = encoder(QString::fromUtf8(sentence));
    const int repeats = int(state.range(0) * mebibyte / encoded.size());
    const QByteArray page = encoded.repeated(repeats);
    const QByteArrayView declared = qstrcmp(charset, "UTF-8") == 0 ? "" : charset;
    if (decodeText(page, declared).text != sentence.repeated(repeats)) {
        state.SkipWithError("the page does not read back");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeText(page, declared).text.constData());
    state.SetBytesProcessed(state.iterations() * page.size());
}

// Bytes the heap holds now, mapped blocks included.
qsizetype heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qsizetype(info.uordblks + info.hblkhd);
}

// A page of the Cyrillic sentence in a charset, size MiB long; UTF-8 is left
// to be found, the longest way to it, and windows-1251 declared.
struct CyrillicPage
{
    CyrillicPage(const char *charset, qsizetype size)
    {
        const QByteArray sentence =
            QByteArray("<p>Кошка и кошки, погода в Москве; цена корма.</p>\n");
        QStringEncoder encoder(charset);
        const QByteArray encoded = encoder(QString::fromUtf8(sentence));
        bytes = encoded.repeated(int(size * mebibyte / encoded.size()));
        declared = qstrcmp(charset, "UTF-8") == 0 ? "" : charset;
    }

    QByteArray bytes;
    QByteArray declared;
};

const QByteArray cyrillicWords = QByteArray("КОШКА,погода,цена,москве,собака");

// The page read whole: decoded, then counted. The peak is what decoding adds
// to the page already in memory.
void valueInMemory(benchmark::State &state, const char *charset)
{
    const CyrillicPage page(charset, state.range(0));
    qsizetype peak = 0;
    for (auto _ : state) {
        const qsizetype before = heapInUse();
        const QByteArray text = decodeText(page.bytes, page.declared).text;
        peak = qMax(peak, heapInUse() - before);
        benchmark::DoNotOptimize(pageValue(text, cyrillicWords, {}, false));
    }
    state.SetBytesProcessed(state.iterations() * page.bytes.size());
    state.counters["peakHeapKiB"] = double(peak) / 1024;
}

// The same page as it arrives, a MiB at a time: the peak is all that the
// tally holds, whatever the page's size.
void valueStreaming(benchmark::State &state, const char *charset)
{
    const CyrillicPage page(charset, state.range(0));
    const qint32 expected =
        pageValue(decodeText(page.bytes, page.declared).text, cyrillicWords, {}, false);
    qsizetype peak = 0;
    for (auto _ : state) {
        const qsizetype before = heapInUse();
        PageTally tally(page.declared, "windows-1252", cyrillicWords, {}, false);
        for (qsizetype at = 0; at < page.bytes.size(); at += mebibyte) {
            tally.add(
                QByteArrayView(page.bytes).sliced(at, qMin(mebibyte, page.bytes.size() - at)));
            peak = qMax(peak, heapInUse() - before);
        }
        const PageTally::Result result = tally.finish();
        if (result.value != expected) {
            state.SkipWithError("the tally differs from the page read whole");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * page.bytes.size());
    state.counters["peakHeapKiB"] = double(peak) / 1024;
}

// A page in ASCII that names no charset, a MiB at a time, as most pages in
// English arrive: its bytes are UTF-8 and windows-1252 alike.
void asciiStreaming(benchmark::State &state)
{
    const QByteArray page = QByteArray("<p>The cat and the dog, the weather; a price.</p>\n")
                                .repeated(int(state.range(0) * mebibyte / 51));
    const QByteArray words = QByteArrayLiteral("cat,weather,bird");
    for (auto _ : state) {
        PageTally tally({}, "windows-1252", words, {}, false);
        for (qsizetype at = 0; at < page.size(); at += mebibyte)
            tally.add(QByteArrayView(page).sliced(at, qMin(mebibyte, page.size() - at)));
        benchmark::DoNotOptimize(tally.finish());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

} // namespace

BENCHMARK(asciiStreaming)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(valueInMemory, utf8, "UTF-8")->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(valueStreaming, utf8, "UTF-8")->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(valueInMemory, windows1251, "windows-1251")
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(valueStreaming, windows1251, "windows-1251")
    ->Arg(4)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, windows1251, "windows-1251")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, utf8, "UTF-8")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePage, shiftJis, "Shift_JIS")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(extractLinks)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(extractOverlapping)->Arg(302)->Arg(605)->Unit(benchmark::kMillisecond);
BENCHMARK(extractMarkers)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(countWords)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(countWordsCyrillic)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
