#include "engines/PatternExtractor.h"
#include "platform/CaseFold.h"

#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <random>

namespace {

// Pieces that matter to matching: ASCII letters in both cases, letters of two,
// three and four bytes, bytes of broken sequences, a Latin-1 byte, the
// pattern's markers and the word list's comma.
const QByteArrayList textPieces =
    QByteArray("a|A|b|B|<|>|*|#|,| |\xD0\xBA|\xD0\x9A|\xC3\xA9|\xC3\x89|\xC3\xBF|\xC5\xB8|\xC4\xB1|"
               "\xD0|\x9A|\xBA|\xE9|\xC1\xA1|\xEF\xBC\xA1|\xEF\xBD\x81|\xF0\x90\x90\xA8")
        .split('|');

bool isContinuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

class RandomText
{
public:
    explicit RandomText(quint32 seed) : m_random(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

    // Pieces one after another, about size bytes.
    QByteArray dense(qsizetype size)
    {
        QByteArray text;
        while (text.size() < size)
            text += textPieces[below(int(textPieces.size()))];
        return text;
    }

    // Short runs of pieces far apart in filler.
    QByteArray sparse(qsizetype size)
    {
        QByteArray text;
        while (text.size() < size) {
            text += dense(512 + below(2048));
            text.append(4096 + below(40960), '.');
        }
        return text;
    }

    // About length bytes cut from source within the part [from, to) of it (in
    // eighths), its ASCII letters in either case; mostly
    // whole letters, now and then cut anywhere, and now and then a few pieces
    // that may not occur at all.
    QByteArray needle(QByteArrayView source, int maxLength, int from = 0, int to = 8)
    {
        if (source.isEmpty() || below(10) == 0)
            return dense(below(4));
        const qsizetype length = qMin<qsizetype>(1 + below(maxLength), source.size());
        const qsizetype first = (source.size() - length) * from / 8;
        const qsizetype last = (source.size() - length) * to / 8;
        qsizetype begin = first + below(int(last - first + 1));
        // Filler makes needles that match everywhere or nowhere, and markers
        // would move the pattern's segments.
        const auto unfit = [](char c) { return c == '.' || c == '*' || c == '#'; };
        for (int retry = 0; retry < 100 && std::any_of(source.begin() + begin,
                                                       source.begin() + begin + length, unfit);
             ++retry)
            begin = first + below(int(last - first + 1));
        qsizetype end = begin + length;
        if (below(4) != 0) {
            while (begin > 0 && isContinuation(source[begin]))
                --begin;
            while (end < source.size() && isContinuation(source[end]))
                ++end;
        }
        QByteArray cut = source.sliced(begin, end - begin).toByteArray();
        for (char &c : cut) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' && below(2) == 0)
                c ^= 0x20;
        }
        return cut;
    }

    // Now and then a NUL in the last quarter of text.
    QByteArray page(QByteArray text)
    {
        if (text.size() >= 4 && below(4) == 0)
            text.insert(text.size() - 1 - below(int(text.size() / 4)), '\0');
        return text;
    }

    // Mostly a start anchor from early on, an end anchor from late on, and
    // short item prefixes and suffixes; now and then markers anywhere.
    QByteArray pattern(QByteArrayView source)
    {
        if (below(10) == 0)
            return dense(below(12));
        const QByteArray start = below(3) == 0 ? QByteArray() : needle(source, 5, 0, 2);
        return start + '*' + needle(source, 3) + '#' + needle(source, 3) + '*' +
               needle(source, 12, 6);
    }

private:
    std::mt19937 m_random;
};

constexpr qsizetype maxItemSize = 64 * 1024;
constexpr qsizetype overlapAllowance = 1024 * 1024;

// The extraction steps one by one, on a copy of the text folded whole.
QByteArrayList extractLiterally(const QByteArray &text, const QByteArray &pattern)
{
    QByteArray rest = pattern;
    const auto takeSegment = [&rest](char marker) {
        const qsizetype at = rest.indexOf(marker);
        if (at < 0)
            return QByteArray();
        const QByteArray segment = rest.first(at);
        rest.remove(0, at + 1);
        return segment;
    };
    const QByteArray startAnchor = foldCase(takeSegment('*'));
    const QByteArray itemPrefix = foldCase(takeSegment('#'));
    const QByteArray itemSuffix = foldCase(takeSegment('*'));
    const QByteArray endAnchor = foldCase(rest);
    const QByteArray folded = foldCase(text);

    // The working copy is folded[begin, end).
    qsizetype begin = 0;
    if (const qsizetype at = indexOfFolded(folded, startAnchor); at >= 0)
        begin = at + startAnchor.size();
    const qsizetype endAt = indexOfFolded(folded, endAnchor, begin);
    if (endAt < 0)
        return {};
    const qsizetype end = endAt + 1;

    QByteArrayList items;
    qsizetype taken = 0;
    for (;;) {
        const qsizetype prefixAt = indexOfFolded(folded, itemPrefix, begin, end);
        if (prefixAt < 0)
            return items;
        begin = prefixAt + itemPrefix.size();
        const qsizetype suffixAt = indexOfFolded(folded, itemSuffix, begin, end);
        // Going back for the next prefix could only find suffixes further on,
        // and there are none.
        if (suffixAt < 0)
            return items;
        const qsizetype size = suffixAt - begin;
        if (size > maxItemSize)
            continue;
        if (taken + size > text.size() + overlapAllowance || items.size() == maxItemsPerPage)
            return items;
        taken += size;
        items.append(text.sliced(begin, size));
    }
}

} // namespace

class TestPatternExtractor : public QObject
{
    Q_OBJECT

private slots:
    void extracts_data();
    void extracts();
    void appendsWithoutClearing();
    void longItemsLeftOut();
    void overlappingItemsBounded();
    void ordinaryItemsAllTaken();
    void itemCountBounded_data();
    void itemCountBounded();
    void agreesWithLiteralSteps_data();
    void agreesWithLiteralSteps();
};

void TestPatternExtractor::extracts_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("items");

    QTest::newRow("total count")
        << QByteArray("Results <b>*of about <b>#</b>* for <b>")
        << QByteArray("<p>Results <b>1</b> - <b>5</b> of about <b>1,230,000</b> for <b>cats</b>")
        << QByteArrayList{"1,230,000"};
    QTest::newRow("nothing after the end anchor")
        << QByteArray("<ol*<li>#</li>*</ol>")
        << QByteArray("<ol><li>One</li><li>two</li></ol><li>three</li>")
        << QByteArrayList{"One", "two"};
    QTest::newRow("items keep their case")
        << QByteArray("<OL*<LI>#</LI>*</OL>")
        << QByteArray("<ol><li>One</li><li>two</li></ol><li>three</li>")
        << QByteArrayList{"One", "two"};
    QTest::newRow("overlapping items")
        << QByteArray("*A#B*E") << QByteArray("aXaYbE") << QByteArrayList{"XaY", "Y"};
    QTest::newRow("duplicates stay")
        << QByteArray("*<b>#</b>*</p>") << QByteArray("<b>x</b><b>x</b></p>")
        << QByteArrayList{"x", "x"};
    QTest::newRow("empty item") << QByteArray("*[#]*.") << QByteArray("[].") << QByteArrayList{""};
    QTest::newRow("start anchor opens the region")
        << QByteArray("<body*<b>#</b>*</p>") << QByteArray("<b>no</b></p><BODY><b>yes</b></p>")
        << QByteArrayList{"yes"};
    QTest::newRow("empty start anchor")
        << QByteArray("*<b>#</b>*</p>") << QByteArray("<b>x</b></p>") << QByteArrayList{"x"};
    QTest::newRow("missing start anchor scans the whole text")
        << QByteArray("<body*<b>#</b>*</p>") << QByteArray("<b>x</b></p>") << QByteArrayList{"x"};
    QTest::newRow("region keeps the end anchor's first byte")
        << QByteArray("*[#]*]]") << QByteArray("[a]]") << QByteArrayList{"a"};
    QTest::newRow("region keeps only one byte of the end anchor")
        << QByteArray("*[#]]*]]") << QByteArray("[a]]]]") << QByteArrayList{};
    QTest::newRow("suffix never follows")
        << QByteArray("*<i>#</i>*</p>") << QByteArray("<i>a</i><i>b<i>c</p></i>")
        << QByteArrayList{"a"};
    QTest::newRow("no end anchor in the text")
        << QByteArray("<ol*<li>#</li>*</ol>") << QByteArray("<ol><li>One</li><li>two</li>")
        << QByteArrayList{};
    QTest::newRow("empty end anchor")
        << QByteArray("a*b#c*") << QByteArray("abxcd") << QByteArrayList{};
    QTest::newRow("empty pattern") << QByteArray() << QByteArray("abc") << QByteArrayList{};
    QTest::newRow("no item marker") << QByteArray("<ol*<li></li>*</ol>")
                                    << QByteArray("<ol><li></li></ol>") << QByteArrayList{};
    QTest::newRow("one star only") << QByteArray("<ol*<li>#</li></ol>")
                                   << QByteArray("<ol><li>x</li></ol>") << QByteArrayList{};
    QTest::newRow("markers inside later segments")
        << QByteArray("#s*p*#s#*e*#") << QByteArray("#s p*Xs# e*#") << QByteArrayList{"X"};
    QTest::newRow("empty text") << QByteArray("*<b>#</b>*</p>") << QByteArray() << QByteArrayList{};
    QTest::newRow("nul hides the end anchor")
        << QByteArray("*<b>#</b>*</p>") << QByteArrayLiteral("<b>x</b>\0</p>") << QByteArrayList{};
    QTest::newRow("nul hides later items")
        << QByteArray("*<b>#</b>*|") << QByteArrayLiteral("<b>x</b>|\0<b>y</b>|")
        << QByteArrayList{"x"};
    QTest::newRow("cyrillic item keeps its case")
        << QByteArray("*<i>#</i>*</p>") << QByteArray("<I>Кошка</I></P>")
        << QByteArrayList{"Кошка"};
    QTest::newRow("cyrillic anchors match either case")
        << QByteArray("кот*имя:#;*конец") << QByteArray("КОТ ИМЯ:Мурзик;Конец")
        << QByteArrayList{"Мурзик"};
    QTest::newRow("latin-1 bytes do not fold")
        << QByteArray("*\xE9:#;*.") << QByteArray("\xC9:a;\xE9:b;.") << QByteArrayList{"b"};
}

void TestPatternExtractor::extracts()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, items);

    QByteArrayList list;
    ExtractByPattern(list, text, pattern);
    QCOMPARE(list, items);
}

void TestPatternExtractor::appendsWithoutClearing()
{
    QByteArrayList list{"kept"};
    ExtractByPattern(list, QByteArray("<b>1</b><b>2</b>."), QByteArray("*<b>#</b>*."));
    ExtractByPattern(list, QByteArray("<b>3</b>."), QByteArray("*<b>#</b>*."));
    QCOMPARE(list, (QByteArrayList{"kept", "1", "2", "3"}));
}

void TestPatternExtractor::longItemsLeftOut()
{
    const QByteArray longest(maxItemSize, 'x');
    QByteArrayList list;
    ExtractByPattern(list, "<a>" + longest + "</a><a>" + longest + "y</a><a>z</a>.", "*<a>#</a>*.");
    QCOMPARE(list, (QByteArrayList{longest, "z"}));

    // An item that holds the next item's prefix is left out, the next one is not.
    list.clear();
    ExtractByPattern(list, "<a>" + longest + "<a>z</a>.", "*<a>#</a>*.");
    QCOMPARE(list, QByteArrayList{"z"});
}

// An engine page of item prefixes and one suffix: each item runs to the end of
// the page, so the items together would hold the page's size squared.
void TestPatternExtractor::overlappingItemsBounded()
{
    const QByteArray prefix = "class=g><a href=\"http://x.test/";
    const int prefixes = 20000;
    const QByteArray page = "<body>" + prefix.repeated(prefixes) + "\"></body>";

    QByteArrayList list;
    ExtractByPattern(list, page, "<body*class=g><a href=\"#\">*</body>");

    QVERIFY(!list.isEmpty());
    qsizetype total = 0;
    for (const QByteArray &item : list) {
        QVERIFY(item.size() <= maxItemSize);
        total += item.size();
    }
    QVERIFY(total <= page.size() + overlapAllowance);
    // Items are taken in page order: the first is the longest that is allowed,
    // and the next would have gone beyond what the page may give.
    QVERIFY(list.first().size() > maxItemSize - prefix.size());
    QVERIFY(total + list.last().size() - prefix.size() > page.size() + overlapAllowance);
    for (qsizetype i = 1; i < list.size(); ++i)
        QVERIFY(list[i - 1].endsWith(list[i]));
}

// Items that do not overlap are all taken, however many they are and however
// much they hold together.
void TestPatternExtractor::ordinaryItemsAllTaken()
{
    const QByteArray link = "http://www.site.example.com/pets/cats/page" + QByteArray(200, 'p');
    const int links = 3 * overlapAllowance / link.size();
    QByteArray page = "<body>";
    for (int i = 0; i < links; ++i)
        page += "<p class=g><a href=\"" + link + "\">title</a>";
    page += "</body>";

    QByteArrayList list;
    ExtractByPattern(list, page, "<body*class=g><a href=\"#\">*</body>");
    QCOMPARE(list.size(), links);
    QVERIFY(std::all_of(list.cbegin(), list.cend(),
                        [&](const QByteArray &item) { return item == link; }));
}

void TestPatternExtractor::itemCountBounded_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QByteArray>("last");

    const QByteArray links = "<body*<a href=\"#\">*</body>";
    const auto numbered = [](int count) -> QByteArray {
        QByteArray page = "<body>";
        for (int i = 0; i < count; ++i)
            page += "<a href=\"" + QByteArray::number(i) + "\">";
        return page + "</body>";
    };
    QTest::newRow("as many links as the bound")
        << numbered(maxItemsPerPage) << links << maxItemsPerPage
        << QByteArray::number(maxItemsPerPage - 1);
    QTest::newRow("one link more: the first ones are taken")
        << numbered(maxItemsPerPage + 1) << links << maxItemsPerPage
        << QByteArray::number(maxItemsPerPage - 1);
    // Every byte starts an empty item: without the bound, one item per byte.
    const QByteArray markers = "<body>" + QByteArray(3 * maxItemsPerPage, '<');
    QTest::newRow("nothing but item markers")
        << QByteArray(markers + "</body>") << QByteArray("<body*<#<*</body>") << maxItemsPerPage
        << QByteArray();
    QTest::newRow("item markers without the end anchor")
        << markers << QByteArray("<body*<#<*</body>") << qsizetype(0) << QByteArray();
}

// What one page gives is bounded in number; items already in the list do not
// count against it.
void TestPatternExtractor::itemCountBounded()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, pattern);
    QFETCH(qsizetype, count);
    QFETCH(QByteArray, last);

    QByteArrayList list{"kept"};
    ExtractByPattern(list, page, pattern);
    QCOMPARE(list.size(), 1 + count);
    QCOMPARE(list.first(), QByteArray("kept"));
    QCOMPARE(list.last(), count > 0 ? last : QByteArray("kept"));
}

void TestPatternExtractor::agreesWithLiteralSteps_data()
{
    QTest::addColumn<int>("blockSize"); // 0: as the page is folded for real
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<int>("pages");

    QTest::newRow("blocks of one byte") << 1 << 120 << false << 60;
    QTest::newRow("blocks of three bytes") << 3 << 400 << false << 60;
    QTest::newRow("blocks of 16 bytes") << 16 << 2000 << false << 40;
    QTest::newRow("blocks of 61 bytes") << 61 << 6000 << false << 20;
    QTest::newRow("sparse pages of 320 KiB") << 0 << 320 * 1024 << true << 4;
}

// Random pages and patterns full of near misses, items that overlap, anchors
// that are missing, and letters cut apart.
void TestPatternExtractor::agreesWithLiteralSteps()
{
    QFETCH(int, blockSize);
    QFETCH(int, pageSize);
    QFETCH(bool, sparse);
    QFETCH(int, pages);

    const qsizetype previous = FoldedText::defaultBlockSize();
    if (blockSize > 0)
        FoldedText::setDefaultBlockSize(blockSize);
    const auto restore = qScopeGuard([previous] { FoldedText::setDefaultBlockSize(previous); });

    RandomText random(quint32(pageSize) * 31 + (sparse ? 7 : 0));
    for (int page = 0; page < pages; ++page) {
        const QByteArray text =
            random.page(sparse ? random.sparse(pageSize) : random.dense(pageSize));
        for (int round = 0; round < 40; ++round) {
            const QByteArray pattern = random.pattern(text);
            QByteArrayList list{"kept"};
            ExtractByPattern(list, text, pattern);
            const QByteArrayList expected =
                QByteArrayList{"kept"} + extractLiterally(text, pattern);
            if (list != expected)
                qWarning("page %d, pattern %s", page, pattern.toPercentEncoding().constData());
            QCOMPARE(list, expected);
            // A piece at a time: one step for each call whose time is up.
            PatternScan scan(text, pattern);
            int calls = 1;
            while (!scan.advance(QDeadlineTimer()))
                ++calls;
            QCOMPARE(QByteArrayList{"kept"} + scan.takeItems(), expected);
            QVERIFY(calls > expected.size() - 1); // never more than an item a step
        }
    }
}

QTEST_GUILESS_MAIN(TestPatternExtractor)
#include "tst_patternextractor.moc"
