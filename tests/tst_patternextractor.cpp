#include "engines/PatternExtractor.h"

#include <QTest>

class TestPatternExtractor : public QObject
{
    Q_OBJECT

private slots:
    void extracts_data();
    void extracts();
    void appendsWithoutClearing();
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

QTEST_GUILESS_MAIN(TestPatternExtractor)
#include "tst_patternextractor.moc"
