/*
 * Checks the built-in engine rows that builtInEngines returns. It covers each row's fixed fields,
 * whether its link and total patterns pull the expected strings out of a sample result page
 * through ExtractByPattern, and how BuildQueryUrl joins the row's query prefix, the escaped search
 * string, the count key and the count text. Every test is data-driven: a _data method lists rows
 * by table index, and the test method fetches those columns and looks the row up in a fresh copy
 * of the table. So the tests share no state and can run in any order.
 */
#include "engines/EngineTable.h"
#include "engines/PatternExtractor.h"

#include <QTest>

class TestEngineTable : public QObject
{
    Q_OBJECT

private slots:
    void builtInRows_data();
    void builtInRows();
    void linkPatternReadsItsEnginePage_data();
    void linkPatternReadsItsEnginePage();
    void totalPatternReadsItsEnginePage_data();
    void totalPatternReadsItsEnginePage();
    void buildsQueryUrl_data();
    void buildsQueryUrl();
};

void TestEngineTable::builtInRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("countKey");
    QTest::addColumn<QByteArray>("maximumCount");

    // Rows 0, 1 and 6 are the only ticked ones. Rows 1 and 6 have a maximum count of 50, and every
    // other row has 100.
    QTest::newRow("Google") << 0 << QByteArray("Google") << true << QByteArray("/search?q=")
                            << QByteArray("&num=") << QByteArray("100");
    QTest::newRow("Yandex") << 1 << QByteArray("Yandex") << true
                            << QByteArray("/yandsearch?stype=www&text=") << QByteArray("&numdoc=")
                            << QByteArray("50");
    QTest::newRow("Yahoo") << 2 << QByteArray("Yahoo") << false << QByteArray("/search?p=")
                           << QByteArray("&n=") << QByteArray("100");
    QTest::newRow("WiseNut") << 3 << QByteArray("WiseNut") << false
                             << QByteArray("/search/query.dll?q=") << QByteArray("&c=")
                             << QByteArray("100");
    // For this row the count key "/1/" is a path segment rather than a query parameter.
    // buildsQueryUrl checks that the escaped search string and the count still follow the prefix
    // directly.
    QTest::newRow("WebCrawler") << 4 << QByteArray("WebCrawler") << false
                                << QByteArray("/info.wbcrwl/search/web/") << QByteArray("/1/")
                                << QByteArray("100");
    QTest::newRow("MSN") << 5 << QByteArray("MSN") << false << QByteArray("/results.aspx?q=")
                         << QByteArray("&first=1&count=") << QByteArray("100");
    QTest::newRow("Rambler") << 6 << QByteArray("Rambler") << true << QByteArray("/srch?words=")
                             << QByteArray("&set=wwwL&limit=") << QByteArray("50");
}

void TestEngineTable::builtInRows()
{
    QFETCH(int, row);
    QFETCH(QByteArray, name);
    QFETCH(bool, ticked);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, countKey);
    QFETCH(QByteArray, maximumCount);

    // The table is fetched anew for every data row, and the size check runs each time. Adding an
    // eighth engine without updating this count therefore fails every row.
    const QList<EngineRow> engines = builtInEngines();
    QCOMPARE(engines.size(), 7);
    const EngineRow &engine = engines.at(row);
    QCOMPARE(engine.name, name);
    QCOMPARE(engine.ticked, ticked);
    // Every built-in row starts with image 0 and result count "10", whatever its maximumCount.
    QCOMPARE(engine.image, 0);
    QCOMPARE(engine.resultCount, QByteArray("10"));
    QVERIFY2(engine.queryPrefix.startsWith("http://") && engine.queryPrefix.endsWith(path),
             engine.queryPrefix.constData());
    const QByteArray host =
        engine.queryPrefix.sliced(7, engine.queryPrefix.size() - 7 - path.size());
    // The host must have a dot and no slash. This catches a prefix whose path is split at a
    // different place than the path column says.
    QVERIFY2(host.contains('.') && !host.contains('/'), host.constData());
    QCOMPARE(engine.countKey, countKey);
    QVERIFY(engine.unused4.isEmpty());
    QVERIFY(engine.unused6.isEmpty());
    QCOMPARE(engine.maximumCount, maximumCount);
}

// Each sample page holds just the markup the row's pattern anchors on. The expected list gives the
// links in page order.
void TestEngineTable::linkPatternReadsItsEnginePage_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArrayList>("links");

    // Mixed-case tags (BODY, A HREF) are still expected to match. The third link sits after
    // </body></html> and is expected not to be found.
    QTest::newRow("Google") << 0
                            << QByteArray(
                                   "<html><head><title>cats</title></head><BODY>"
                                   "<p class=g><a href=\"http://a.example/1\">One</a>"
                                   "<p class=g><A HREF=\"http://a.example/2\">Two</a></body></html>"
                                   "<p class=g><a href=\"http://a.example/late\">Late</a>")
                            << QByteArrayList{"http://a.example/1", "http://a.example/2"};
    QTest::newRow("Yandex") << 1
                            << QByteArray("<ol class=results><li><a onclick=\"r(this,'web')\" "
                                          "href=\"http://b.example/\" target=_blank>B</a></ol>"
                                          "<div class=\"pages\">")
                            << QByteArrayList{"http://b.example/"};
    // Only the anchor with two blanks between class and href is expected. The one-blank anchor is
    // not, so the pattern is exact about that whitespace.
    QTest::newRow("Yahoo, two blanks before href")
        << 2
        << QByteArray("<div id=yschweb><a class=yschttl  href=\"http://c.example/\">C</a>"
                      "<a class=yschttl href=\"http://one-blank.example/\">D</a></div></body>")
        << QByteArrayList{"http://c.example/"};
    // Here the link is the plain text after a <br> inside a graylink font tag, not an href
    // attribute.
    QTest::newRow("WiseNut") << 3
                             << QByteArray("<script>var hasLoadedPSR=1;</script>"
                                           "<font class=graylink><br>http://d.example/</font>"
                                           "</body>")
                             << QByteArrayList{"http://d.example/"};
    // The link is expected to come out of the click-through href, as the text after rawto=.
    QTest::newRow("WebCrawler")
        << 4
        << QByteArray("<div id=\"container-hdr2ftr\"><a href=\"/click?x=1&rawto=http://e.example/\""
                      " target=\"_blank\">E</a></div></body>")
        << QByteArrayList{"http://e.example/"};
    QTest::newRow("MSN") << 5
                         << QByteArray("<h2>Results</h2><ul><li><h3><a href=\"http://f.example/\">"
                                       "F</a></h3></ul><div id=ads_right>")
                         << QByteArrayList{"http://f.example/"};
    QTest::newRow("Rambler") << 6
                             << QByteArray("<ol start=\"1\"><li><a onclick=\"go('x')\" "
                                           "href=\"http://g.example/\" target=_blank>G</a></ol>")
                             << QByteArrayList{"http://g.example/"};
}

void TestEngineTable::linkPatternReadsItsEnginePage()
{
    QFETCH(int, row);
    QFETCH(QByteArray, page);
    QFETCH(QByteArrayList, links);

    QByteArrayList found;
    // ExtractByPattern appends to found. Starting from an empty list means the comparison sees
    // only this page's matches, in order.
    ExtractByPattern(found, page, builtInEngines().at(row).linkPattern);
    QCOMPARE(found, links);
}

// The expected totals keep the blanks and thousands separators around the number exactly as
// captured, for example "2,500 " for row 3 and " 9,876 " for row 5. Extraction therefore neither
// trims nor parses.
void TestEngineTable::totalPatternReadsItsEnginePage_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArrayList>("totals");

    QTest::newRow("Google")
        << 0
        << QByteArray("<p>Results <b>1</b> - <b>5</b> of about <b>1,230,000</b> for <b>cats</b>")
        << QByteArrayList{"1,230,000"};
    QTest::newRow("Yandex") << 1 << QByteArray("<title>Yandex: cats (1234)</title>")
                            << QByteArrayList{"1234"};
    QTest::newRow("Yahoo")
        << 2 << QByteArray("<h1>Results</h1> 1 - 10 of about <strong>5,000</strong> for cats")
        << QByteArrayList{"5,000"};
    QTest::newRow("WiseNut") << 3 << QByteArray("<b>Results:<b>2,500 documents</td></tr>")
                             << QByteArrayList{"2,500 "};
    QTest::newRow("WebCrawler")
        << 4 << QByteArray("<td class=\"SearchResultsFor\">1-10 of 3,400</td><td align=right>")
        << QByteArrayList{" 3,400"};
    QTest::newRow("MSN") << 5
                         << QByteArray("<h5>Web Results 1-10 of 9,876 containing "
                                       "<strong>cats</strong>")
                         << QByteArrayList{" 9,876 "};
    QTest::newRow("Rambler") << 6 << QByteArray("<title>Rambler: cats (found: 4,321)</title>")
                             << QByteArrayList{" 4,321"};
}

void TestEngineTable::totalPatternReadsItsEnginePage()
{
    QFETCH(int, row);
    QFETCH(QByteArray, page);
    QFETCH(QByteArrayList, totals);

    QByteArrayList found;
    ExtractByPattern(found, page, builtInEngines().at(row).totalPattern);
    QCOMPARE(found, totals);
}

// afterPrefix is what must follow the row's query prefix: every byte of the search string as an
// upper-case %XX escape (letters and digits included), then the count key, then the count text
// unchanged.
void TestEngineTable::buildsQueryUrl_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("searchString");
    QTest::addColumn<QByteArray>("countText");
    QTest::addColumn<QByteArray>("afterPrefix");

    // "ab c" becomes %61 %62 %20 %63, followed by "&num=" and "10".
    QTest::newRow("google") << 0 << QByteArray("ab c") << QByteArray("10")
                            << QByteArray("%61%62%20%63&num=10");
    QTest::newRow("webcrawler path segments")
        << 4 << QByteArray("ab c") << QByteArray("10") << QByteArray("%61%62%20%63/1/10");
    // An empty search string leaves only the count key and the count after the prefix.
    QTest::newRow("empty search string")
        << 0 << QByteArray() << QByteArray("10") << QByteArray("&num=10");
    // '+', '%' and '&' come out as %2B, %25 and %26, so none of them can be read as a separator or
    // an escape.
    QTest::newRow("digits and punctuation") << 6 << QByteArray("a1+%&") << QByteArray("10")
                                            << QByteArray("%61%31%2B%25%26&set=wwwL&limit=10");
    // Bytes above 0x7F are escaped with upper-case hex digits, as %E9 and %FF show.
    QTest::newRow("high bytes upper-case hex")
        << 2 << QByteArray("\xE9\xFF") << QByteArray("10") << QByteArray("%E9%FF&n=10");
    // QByteArrayLiteral keeps the embedded NUL as one byte. QByteArray("\0") would stop at the NUL
    // and be empty.
    QTest::newRow("nul byte") << 3 << QByteArrayLiteral("\0") << QByteArray("100")
                              << QByteArray("%00&c=100");
    // UTF-8 text is escaped byte by byte: three letters of two bytes each give six escapes.
    QTest::newRow("utf-8 letters")
        << 1 << QByteArray("кот") << QByteArray("10") << QByteArray("%D0%BA%D0%BE%D1%82&numdoc=10");
    // The count text is appended as given, leading blank and letter included.
    QTest::newRow("count text unchanged")
        << 5 << QByteArray("x") << QByteArray(" 5x") << QByteArray("%78&first=1&count= 5x");
}

void TestEngineTable::buildsQueryUrl()
{
    QFETCH(int, row);
    QFETCH(QByteArray, searchString);
    QFETCH(QByteArray, countText);
    QFETCH(QByteArray, afterPrefix);

    const EngineRow engine = builtInEngines().at(row);
    // The expected URL is built from the row's own prefix, so this test does not depend on the
    // prefix values checked in builtInRows.
    QCOMPARE(BuildQueryUrl(engine, searchString, countText), engine.queryPrefix + afterPrefix);
}

// The test runs under a QCoreApplication only, with no GUI.
QTEST_GUILESS_MAIN(TestEngineTable)
#include "tst_enginetable.moc"
