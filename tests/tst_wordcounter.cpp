/*
 * Checks word counting and page scoring against fixed cases and against reference results on
 * random text. CountWords is compared with countLiterally, which folds the whole page and searches
 * each comma-separated term in turn. pageValue on the whole text is compared with a
 * PageValueCounter fed the same text in pieces cut at arbitrary places, including inside
 * multi-byte letters. RandomText builds pages, terms and word lists from a seeded generator, so a
 * failing round repeats on rerun. The block and chunk sizes are process-wide defaults that some
 * rows shrink, and a scope guard restores the previous value when each test function leaves.
 */
#include "platform/CaseFold.h"
#include "search/WordCounter.h"
#include "support/BlockCuts.h"

#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <random>

namespace {

// Pieces that matter to matching: ASCII letters in both cases, letters of two,
// three and four bytes, bytes of broken sequences, a Latin-1 byte, and the
// list's comma.
const QByteArrayList textPieces =
    QByteArray("a|A|b|B|<|,| |\xD0\xBA|\xD0\x9A|\xC3\xA9|\xC3\x89|\xC3\xBF|\xC5\xB8|\xC4\xB1|"
               "\xD0|\x9A|\xBA|\xE9|\xC1\xA1|\xEF\xBC\xA1|\xEF\xBD\x81|\xF0\x90\x90\xA8")
        .split('|');

// UTF-8 continuation bytes have the top bits 10, for example 0x9A & 0xC0 = 0x80, while lead bytes
// and ASCII do not.
bool isContinuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

// Draws from an mt19937 with a fixed seed, so the same seed always gives the same texts.
class RandomText
{
public:
    explicit RandomText(quint32 seed) : m_random(seed) {}

    // Uniform in 0 to bound - 1; below(1) is always 0, and bound must be at least 1.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

    // Pieces one after another, about size bytes.
    QByteArray dense(qsizetype size)
    {
        QByteArray text;
        // Whole pieces are appended, so the text can overshoot size by up to three bytes.
        while (text.size() < size)
            text += textPieces[below(int(textPieces.size()))];
        return text;
    }

    // Short runs of pieces far apart in filler; now and then a NUL late on.
    QByteArray page(qsizetype size, bool sparse)
    {
        QByteArray text;
        while (text.size() < size) {
            // A dense page is filled in one call; a sparse page alternates 512 to 2559 bytes of
            // pieces with 4096 to 45055 dots of filler.
            text += dense(sparse ? 512 + below(2048) : size);
            if (sparse)
                text.append(4096 + below(40960), '.');
        }
        // One page in four gets a NUL inserted somewhere in its last quarter, so the bytes after
        // it must not count.
        if (below(4) == 0)
            text.insert(text.size() - 1 - below(int(text.size() / 4)), '\0');
        return text;
    }

    // A few bytes cut from page, mostly whole letters and never filler, its
    // ASCII letters in either case; now and then pieces that may not occur.
    QByteArray term(QByteArrayView page)
    {
        // One term in ten is 0 to 3 random pieces, which can be empty or missing from the page.
        if (below(10) == 0)
            return dense(below(4));
        // Length 1 to 8, clipped to the page size.
        const qsizetype length = qMin<qsizetype>(1 + below(8), page.size());
        qsizetype begin = below(int(page.size() - length + 1));
        // Up to 100 tries to find a start whose cut holds no filler; after that the last start is
        // kept.
        for (int retry = 0; retry < 100 && page.sliced(begin, length).contains('.'); ++retry)
            begin = below(int(page.size() - length + 1));
        qsizetype end = begin + length;
        // Three times in four the cut widens to whole UTF-8 letters by moving back and forward
        // over continuation bytes; otherwise it may split a letter.
        if (below(4) != 0) {
            while (begin > 0 && isContinuation(page[begin]))
                --begin;
            while (end < page.size() && isContinuation(page[end]))
                ++end;
        }
        QByteArray cut = page.sliced(begin, end - begin).toByteArray();
        for (char &c : cut) {
            // c | 0x20 maps A to Z onto a to z, and high bytes stay negative as char, so only
            // ASCII letters are tested and half of them flip case.
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' && below(2) == 0)
                c ^= 0x20;
        }
        return cut;
    }

    // Terms between commas, some empty, with blanks and controls around.
    QByteArray wordList(QByteArrayView page)
    {
        // 0 to 2 blanks and 0 or 1 tab before the first term.
        QByteArray list = QByteArray(below(3), ' ') + QByteArray(below(2), '\t');
        for (int terms = 1 + below(6); terms > 0; --terms) {
            // One term in ten is left empty.
            list += below(10) == 0 ? QByteArray() : term(page);
            // Every term but the last gets a comma after it; the last gets one in a quarter of
            // cases.
            if (terms > 1 || below(4) == 0)
                list += ',';
        }
        return list + QByteArray(below(2), '\n') + QByteArray(below(3), ' ');
    }

private:
    std::mt19937 m_random;
};

// The counting steps one by one, each term on a copy of the page folded whole.
int countLiterally(const QByteArray &page, const QByteArray &words, bool allWords)
{
    QByteArray rest = words;
    // Only bytes below 33 (blanks and controls) are trimmed at the list ends; bytes 0x80 and up
    // stay part of a term.
    while (!rest.isEmpty() && uchar(rest.front()) < 33)
        rest.remove(0, 1);
    while (!rest.isEmpty() && uchar(rest.back()) < 33)
        rest.chop(1);
    QList<int> counts;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(',');
        const QByteArray term = foldCase(comma < 0 ? rest : rest.first(comma));
        // A trailing comma leaves rest empty, so it adds no extra empty term, as in the trailing
        // comma row where "red," counts 2 and 2.
        rest = comma < 0 ? QByteArray() : rest.sliced(comma + 1);
        const QByteArray folded = foldCase(page);
        int count = 0;
        // The next search starts after the match, so matches never overlap: "aa" in "aaaa" is
        // found at 0 and 2, giving 2.
        for (qsizetype at = indexOfFolded(folded, term); at >= 0;
             at = indexOfFolded(folded, term, at + term.size()))
            ++count;
        counts.append(count);
    }
    // An empty or all-blank list counts 0 in both modes.
    if (counts.isEmpty())
        return 0;
    // All words takes the smallest count and any word the largest: "red,blue" on "red red blue"
    // gives counts 2 and 1, so 1 and 2.
    return allWords ? *std::min_element(counts.cbegin(), counts.cend())
                    : *std::max_element(counts.cbegin(), counts.cend());
}

} // namespace

class TestWordCounter : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void agreesWithLiteralCount_data();
    void agreesWithLiteralCount();
    void valueInBlocks_data();
    void valueInBlocks();
    void randomValueInBlocks_data();
    void randomValueInBlocks();
};

namespace {

// Feeds text as consecutive slices ending at each cut, then the rest; cuts must rise and lie
// within the text. For five bytes and cuts {2}, the slices are [0,2) and [2,5).
qint32 countInBlocks(QByteArrayView text, const QList<qsizetype> &cuts, const QByteArray &ok,
                     const QByteArray &bad, bool allWords)
{
    PageValueCounter counter(ok, bad, allWords);
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        counter.add(text.sliced(at, cut - at));
        at = cut;
    }
    counter.add(text.sliced(at));
    return counter.finish();
}

} // namespace

void TestWordCounter::counts_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<int>("anyWord");
    QTest::addColumn<int>("allWords");

    QTest::newRow("empty list") << QByteArray("cat") << QByteArray() << 0 << 0;
    QTest::newRow("blank list") << QByteArray("cat") << QByteArray("   ") << 0 << 0;
    QTest::newRow("any case, inside words")
        << QByteArray("Cat catalog CAT") << QByteArray("cat") << 3 << 3;
    QTest::newRow("no overlap") << QByteArray("aaaa") << QByteArray("aa") << 2 << 2;
    QTest::newRow("no overlap, odd length") << QByteArray("aaa") << QByteArray("aa") << 1 << 1;
    QTest::newRow("largest or smallest")
        << QByteArray("red red blue") << QByteArray("red,blue") << 2 << 1;
    QTest::newRow("blank after comma belongs to the term")
        << QByteArray("red blue") << QByteArray("red, blue") << 1 << 1;
    // The term " blue" keeps its blank and is missing from "red,blue", so all words gives 0.
    QTest::newRow("blank term part missing")
        << QByteArray("red,blue") << QByteArray("red, blue") << 1 << 0;
    QTest::newRow("empty middle term")
        << QByteArray("red blue") << QByteArray("red,,blue") << 1 << 0;
    QTest::newRow("leading comma") << QByteArray("red") << QByteArray(",red") << 1 << 0;
    QTest::newRow("trailing comma") << QByteArray("red red") << QByteArray("red,") << 2 << 2;
    QTest::newRow("controls trimmed at the list ends")
        << QByteArray("cat") << QByteArray("\t\r\n cat \n\x01") << 1 << 1;
    // 0xA0 is not trimmed, so the term "\xA0cat" is not found.
    QTest::newRow("high bytes are not trimmed") << QByteArray("cat")
                                                << QByteArray("\xA0"
                                                              "cat")
                                                << 0 << 0;
    QTest::newRow("empty page") << QByteArray() << QByteArray("cat") << 0 << 0;
    QTest::newRow("nul ends the page")
        << QByteArrayLiteral("cat\0cat") << QByteArray("cat") << 1 << 1;
    QTest::newRow("cyrillic") << QByteArray("Кошка, кошка и КОШКА") << QByteArray("КОШКА") << 3
                              << 3;
    QTest::newRow("accented latin") << QByteArray("Café CAFÉ") << QByteArray("café") << 2 << 2;
    // Bytes that are not valid UTF-8 match only byte for byte, so 0xE9 and 0xC9 stay apart.
    QTest::newRow("latin-1 bytes compare as they are")
        << QByteArray("caf\xE9 CAF\xC9") << QByteArray("caf\xE9") << 1 << 1;
    // A continuation byte does not match inside a whole letter.
    QTest::newRow("no match inside a letter")
        << QByteArray("\xD0\x9A\xD0\x9A") << QByteArray("\x9A") << 0 << 0;

    // Far more terms than anyone types; every one of them counts.
    QByteArray manyTerms;
    QByteArray allTerms;
    for (int i = 0; i < 150; ++i) {
        const QByteArray term = "<t" + QByteArray::number(i) + '>';
        manyTerms += term + ',';
        allTerms += term;
    }
    // Case folding finds <t149>, but the other 149 terms are missing, so all words gives 0.
    QTest::newRow("150 terms, last one present") << QByteArray("..<T149>..") << manyTerms << 1 << 0;
    QTest::newRow("150 terms, all present") << allTerms << manyTerms << 1 << 1;
}

void TestWordCounter::counts()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, words);
    QFETCH(int, anyWord);
    QFETCH(int, allWords);

    QCOMPARE(CountWords(page, words, false), anyWord);
    QCOMPARE(CountWords(page, words, true), allWords);
}

void TestWordCounter::agreesWithLiteralCount_data()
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

// Random pages and word lists full of near misses, terms that overlap
// themselves, and letters cut apart.
void TestWordCounter::agreesWithLiteralCount()
{
    QFETCH(int, blockSize);
    QFETCH(int, pageSize);
    QFETCH(bool, sparse);
    QFETCH(int, pages);

    // The block size is static and shared; the guard restores it even when QCOMPARE returns early.
    const qsizetype previous = FoldedText::defaultBlockSize();
    if (blockSize > 0)
        FoldedText::setDefaultBlockSize(blockSize);
    const auto restore = qScopeGuard([previous] { FoldedText::setDefaultBlockSize(previous); });

    // The seed comes from the row's parameters, so each row has its own fixed sequence; for
    // example 120 * 31 = 3720.
    RandomText random(quint32(pageSize) * 31 + (sparse ? 7 : 0));
    for (int page = 0; page < pages; ++page) {
        const QByteArray text = random.page(pageSize, sparse);
        for (int round = 0; round < 40; ++round) {
            const QByteArray words = random.wordList(text);
            for (const bool allWords : {false, true}) {
                const int count = CountWords(text, words, allWords);
                const int expected = countLiterally(text, words, allWords);
                // The list is printed percent-encoded before the compare, because it holds control
                // and high bytes.
                if (count != expected)
                    qWarning("page %d, words %s", page, words.toPercentEncoding().constData());
                QCOMPARE(count, expected);
            }
        }
    }
}

void TestWordCounter::valueInBlocks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("ok");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<bool>("allWords");
    QTest::addColumn<int>("value");

    QTest::newRow("no overlap") << QByteArray("aaaaa") << QByteArray("aa") << QByteArray() << false
                                << 2;
    // dog occurs and is forbidden, so the value is -1 even though cat occurs twice.
    QTest::newRow("forbidden word wins")
        << QByteArray("cat cat dog") << QByteArray("cat") << QByteArray("bird,dog") << false << -1;
    QTest::newRow("all words, one missing")
        << QByteArray("cat cat") << QByteArray("cat,dog") << QByteArray() << true << 0;
    QTest::newRow("nul ends the text")
        << QByteArrayLiteral("cat\0cat") << QByteArray("CAT") << QByteArray() << false << 1;
    // The forbidden word after the NUL is never seen, so only the first cat counts.
    QTest::newRow("forbidden word after a nul")
        << QByteArrayLiteral("cat\0dog") << QByteArray("cat") << QByteArray("dog") << false << 1;
    // A letter cut apart folds otherwise until its last byte comes.
    QTest::newRow("two-byte letter whose lead byte folds")
        << QByteArray("\xD1\x8F\xD0\xAF\xD1\x8F") << QByteArray("\xD0\xAF") << QByteArray() << false
        << 3;
    QTest::newRow("three-byte letter whose lead byte folds")
        << QByteArray("x\xE1\xB5\xB9\xE1\xB5\xB9") << QByteArray("\xEA\x9D\xBD") << QByteArray()
        << false << 2;
    // Inside a four-byte letter, once all of it is there; in one cut short
    // at the end, not.
    QTest::newRow("term inside a four-byte letter")
        << QByteArray("x\xF0\x90\x90\xA8\x90y\xF0\x90\x90") << QByteArray("\x90") << QByteArray()
        << false << 3;
    // The term matches the cut-short letter after the first a and the start of the whole letter
    // after the second, giving 2.
    QTest::newRow("term ending in a letter's first bytes")
        << QByteArray("a\xF0\x90"
                      "a\xF0\x90\x90\xA8")
        << QByteArray("a\xF0\x90") << QByteArray() << false << 2;
}

// Text cut anywhere, inside letters too, counts as the whole text.
void TestWordCounter::valueInBlocks()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, ok);
    QFETCH(QByteArray, bad);
    QFETCH(bool, allWords);
    QFETCH(int, value);

    // The whole text is scored once, then every cut list from everyCut must give the same value.
    QCOMPARE(pageValue(text, ok, bad, allWords), value);
    const qsizetype previous = PageValueCounter::defaultChunkSize();
    const auto restore =
        qScopeGuard([previous] { PageValueCounter::setDefaultChunkSize(previous); });
    // Searched at every block's end, or as chunks that take a block and a half.
    for (const qsizetype chunk : {1, 3, 64 * 1024}) {
        PageValueCounter::setDefaultChunkSize(chunk);
        for (const QList<qsizetype> &cuts : everyCut(text.size()))
            QCOMPARE(countInBlocks(text, cuts, ok, bad, allWords), value);
    }
}

void TestWordCounter::randomValueInBlocks_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<int>("largestBlock"); // 0: cut at every place
    QTest::addColumn<int>("chunk");        // 0: as text is searched for real
    QTest::addColumn<int>("pages");

    QTest::newRow("cut at every place, searched at once") << 60 << false << 0 << 1 << 40;
    QTest::newRow("cut at every place, in chunks of 5") << 60 << false << 0 << 5 << 40;
    QTest::newRow("blocks up to 7 bytes, chunks of 16") << 3000 << false << 7 << 16 << 10;
    QTest::newRow("blocks up to 100 KiB, sparse") << 400 * 1024 << true << 100 * 1024 << 0 << 3;
}

void TestWordCounter::randomValueInBlocks()
{
    QFETCH(int, pageSize);
    QFETCH(bool, sparse);
    QFETCH(int, largestBlock);
    QFETCH(int, chunk);
    QFETCH(int, pages);

    const qsizetype previous = PageValueCounter::defaultChunkSize();
    if (chunk > 0)
        PageValueCounter::setDefaultChunkSize(chunk);
    const auto restore =
        qScopeGuard([previous] { PageValueCounter::setDefaultChunkSize(previous); });

    // The seed mixes page size and largest block, so each row repeats its own texts.
    RandomText random(quint32(pageSize) * 17 + quint32(largestBlock));
    for (int page = 0; page < pages; ++page) {
        const QByteArray text = random.page(pageSize, sparse);
        for (int round = 0; round < 20; ++round) {
            const QByteArray ok = random.wordList(text);
            // One round in three also has a list of forbidden words.
            const QByteArray bad = random.below(3) == 0 ? random.wordList(text) : QByteArray();
            const bool allWords = random.below(2) == 0;
            const qint32 value = pageValue(text, ok, bad, allWords);
            QList<QList<qsizetype>> ways;
            if (largestBlock == 0) {
                // With no largest block, every cut list from everyCut is tried; this is why these
                // rows use 60-byte pages.
                ways = everyCut(text.size());
            } else {
                QList<qsizetype> cuts;
                // The first cut falls at 0 to largestBlock - 1, so the first slice can be empty,
                // and the later gaps are 1 to largestBlock bytes.
                for (qsizetype at = random.below(largestBlock); at < text.size();
                     at += 1 + random.below(largestBlock))
                    cuts.append(at);
                ways.append(cuts);
            }
            // std::as_const keeps the range-for from detaching the QList.
            for (const QList<qsizetype> &cuts : std::as_const(ways)) {
                const qint32 counted = countInBlocks(text, cuts, ok, bad, allWords);
                if (counted != value)
                    qWarning("page %d, ok %s, bad %s", page, ok.toPercentEncoding().constData(),
                             bad.toPercentEncoding().constData());
                QCOMPARE(counted, value);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestWordCounter)
#include "tst_wordcounter.moc"
