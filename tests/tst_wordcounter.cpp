#include "platform/CaseFold.h"
#include "search/WordCounter.h"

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

    // Short runs of pieces far apart in filler; now and then a NUL late on.
    QByteArray page(qsizetype size, bool sparse)
    {
        QByteArray text;
        while (text.size() < size) {
            text += dense(sparse ? 512 + below(2048) : size);
            if (sparse)
                text.append(4096 + below(40960), '.');
        }
        if (below(4) == 0)
            text.insert(text.size() - 1 - below(int(text.size() / 4)), '\0');
        return text;
    }

    // A few bytes cut from page, mostly whole letters and never filler, its
    // ASCII letters in either case; now and then pieces that may not occur.
    QByteArray term(QByteArrayView page)
    {
        if (below(10) == 0)
            return dense(below(4));
        const qsizetype length = qMin<qsizetype>(1 + below(8), page.size());
        qsizetype begin = below(int(page.size() - length + 1));
        for (int retry = 0; retry < 100 && page.sliced(begin, length).contains('.'); ++retry)
            begin = below(int(page.size() - length + 1));
        qsizetype end = begin + length;
        if (below(4) != 0) {
            while (begin > 0 && isContinuation(page[begin]))
                --begin;
            while (end < page.size() && isContinuation(page[end]))
                ++end;
        }
        QByteArray cut = page.sliced(begin, end - begin).toByteArray();
        for (char &c : cut) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' && below(2) == 0)
                c ^= 0x20;
        }
        return cut;
    }

    // Terms between commas, some empty, with blanks and controls around.
    QByteArray wordList(QByteArrayView page)
    {
        QByteArray list = QByteArray(below(3), ' ') + QByteArray(below(2), '\t');
        for (int terms = 1 + below(6); terms > 0; --terms) {
            list += below(10) == 0 ? QByteArray() : term(page);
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
    while (!rest.isEmpty() && uchar(rest.front()) < 33)
        rest.remove(0, 1);
    while (!rest.isEmpty() && uchar(rest.back()) < 33)
        rest.chop(1);
    QList<int> counts;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(',');
        const QByteArray term = foldCase(comma < 0 ? rest : rest.first(comma));
        rest = comma < 0 ? QByteArray() : rest.sliced(comma + 1);
        const QByteArray folded = foldCase(page);
        int count = 0;
        for (qsizetype at = indexOfFolded(folded, term); at >= 0;
             at = indexOfFolded(folded, term, at + term.size()))
            ++count;
        counts.append(count);
    }
    if (counts.isEmpty())
        return 0;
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
};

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
    QTest::newRow("blank term part missing")
        << QByteArray("red,blue") << QByteArray("red, blue") << 1 << 0;
    QTest::newRow("empty middle term")
        << QByteArray("red blue") << QByteArray("red,,blue") << 1 << 0;
    QTest::newRow("leading comma") << QByteArray("red") << QByteArray(",red") << 1 << 0;
    QTest::newRow("trailing comma") << QByteArray("red red") << QByteArray("red,") << 2 << 2;
    QTest::newRow("controls trimmed at the list ends")
        << QByteArray("cat") << QByteArray("\t\r\n cat \n\x01") << 1 << 1;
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
    QTest::newRow("latin-1 bytes compare as they are")
        << QByteArray("caf\xE9 CAF\xC9") << QByteArray("caf\xE9") << 1 << 1;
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

    const qsizetype previous = FoldedText::defaultBlockSize();
    if (blockSize > 0)
        FoldedText::setDefaultBlockSize(blockSize);
    const auto restore = qScopeGuard([previous] { FoldedText::setDefaultBlockSize(previous); });

    RandomText random(quint32(pageSize) * 31 + (sparse ? 7 : 0));
    for (int page = 0; page < pages; ++page) {
        const QByteArray text = random.page(pageSize, sparse);
        for (int round = 0; round < 40; ++round) {
            const QByteArray words = random.wordList(text);
            for (const bool allWords : {false, true}) {
                const int count = CountWords(text, words, allWords);
                const int expected = countLiterally(text, words, allWords);
                if (count != expected)
                    qWarning("page %d, words %s", page, words.toPercentEncoding().constData());
                QCOMPARE(count, expected);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestWordCounter)
#include "tst_wordcounter.moc"
