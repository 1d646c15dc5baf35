#include "search/WordCounter.h"

#include <QTest>

class TestWordCounter : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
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

QTEST_GUILESS_MAIN(TestWordCounter)
#include "tst_wordcounter.moc"
