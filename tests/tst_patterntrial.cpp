#include "engines/EngineAnswer.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternTrial.h"
#include "engines/UserEngines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(EngineRow)

namespace {

EngineRow engineOf(const QByteArray &linkPattern, const QByteArray &parameter, bool relative,
                   const QByteArray &totalPattern)
{
    EngineRow row;
    row.name = "Mine";
    row.queryPrefix = "https://s.example/find/search?q=";
    row.countKey = "&n=";
    row.resultCount = "20";
    row.linkPattern = linkPattern;
    row.linkParameter = parameter;
    row.relativeLinks = relative;
    row.totalPattern = totalPattern;
    return row;
}

HttpResponse answer(int status, const QByteArray &body, HttpError error = HttpError::None)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.error = error;
    response.whole = error == HttpError::None;
    response.redirectBudget = 5;
    return response;
}

} // namespace

class TestPatternTrial : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheRunAndTheCount_data();
    void readsAsTheRunAndTheCount();
    void readsJsonDecodesAndUnwraps_data();
    void readsJsonDecodesAndUnwraps();
    void status_data();
    void status();
    void savedPages();
    void userEngineProblems_data();
    void userEngineProblems();
    void tableRowsChangeAndGo();
};

void TestPatternTrial::readsAsTheRunAndTheCount_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("linkPattern");
    QTest::addColumn<QByteArray>("parameter");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("totalPattern");
    QTest::addColumn<QByteArrayList>("links");
    QTest::addColumn<QByteArrayList>("totals");

    const QByteArray results = "<ol><a href=\"/l/?uddg=https%3A%2F%2Fa.example%2F\">"
                               "<a href=\"//b.example/x\"><a href=\"c.html\"></ol>"
                               "<p>about <b>1,234</b> results</p><p><b>7</b></p></body>";
    const QByteArray links = "<ol*<a href=\"#\">*</ol>";
    const QByteArray totals = "about*<b>#</b>*</p>";
    QTest::newRow("links as written")
        << results << links << QByteArray() << false << totals
        << QByteArrayList{"/l/?uddg=https%3A%2F%2Fa.example%2F", "//b.example/x", "c.html"}
        << QByteArrayList{"1,234"};
    QTest::newRow("relative links")
        << results << links << QByteArray() << true << totals
        << QByteArrayList{"https://s.example/l/?uddg=https%3A%2F%2Fa.example%2F",
                          "https://b.example/x", "https://s.example/find/c.html"}
        << QByteArrayList{"1,234"};
    QTest::newRow("relative links and parameter")
        << results << links << QByteArray("uddg") << true << totals
        << QByteArrayList{"https://a.example/", "https://b.example/x",
                          "https://s.example/find/c.html"}
        << QByteArrayList{"1,234"};
    QTest::newRow("parameter alone")
        << results << links << QByteArray("uddg") << false << QByteArray()
        << QByteArrayList{"https://a.example/", "//b.example/x", "c.html"} << QByteArrayList();
    QTest::newRow("pattern without its end anchor")
        << results << QByteArray("<ol*<a href=\"#\">*</ul>") << QByteArray() << true
        << QByteArray("<p>*<b>#</b>*</body>") << QByteArrayList() << QByteArrayList{"1,234", "7"};
    QTest::newRow("empty page") << QByteArray() << links << QByteArray("uddg") << true << totals
                                << QByteArrayList() << QByteArrayList();
}

void TestPatternTrial::readsAsTheRunAndTheCount()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, linkPattern);
    QFETCH(QByteArray, parameter);
    QFETCH(bool, relative);
    QFETCH(QByteArray, totalPattern);
    QFETCH(QByteArrayList, links);
    QFETCH(QByteArrayList, totals);

    PatternTrial trial;
    trial.setAnswer(answer(200, page), 10, {});
    const TrialReading reading =
        trial.read(engineOf(linkPattern, parameter, relative, totalPattern), "a b");
    // The links resolve against the query URL the run would ask.
    QCOMPARE(reading.queryUrl, QByteArray("https://s.example/find/search?q=%61%20%62&n=20"));
    QCOMPARE(reading.links, links);
    QCOMPARE(reading.totals, totals);

    // A piece at a time, one step for each call whose time is up: the same.
    TrialReader reader(page, engineOf(linkPattern, parameter, relative, totalPattern), "a b");
    int calls = 1;
    while (!reader.advance(QDeadlineTimer()))
        ++calls;
    QCOMPARE(reader.reading().queryUrl, reading.queryUrl);
    QCOMPARE(reader.reading().links, links);
    QCOMPARE(reader.reading().totals, totals);
    if (!links.isEmpty())
        QVERIFY(calls > links.size());
}

void TestPatternTrial::readsJsonDecodesAndUnwraps_data()
{
    QTest::addColumn<EngineRow>("engine");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("queryUrl");
    QTest::addColumn<QByteArrayList>("links");
    QTest::addColumn<QByteArrayList>("totals");
    QTest::addColumn<bool>("notJson");

    EngineRow json = engineOf({}, {}, true, {});
    json.urlTemplate = "https://api.example/v1/find?q={query}&key={secret:key}&n={count}";
    json.linkJson = "hits[].url";
    json.totalJson = "meta.count";
    json.decode = "html";
    // The secret's value is not shown, nor asked for.
    const QByteArray jsonQuery = "https://api.example/v1/find?q=%61%20%62&key={secret:key}&n=20";
    QTest::newRow("json paths, relative and html-decoded links")
        << json
        << QByteArray(R"({"hits": [{"url": "/doc?a=1&amp;b=2"}, {"title": "no url"},)"
                      R"( {"url": "https://b.example/"}], "meta": {"count": 1234}})")
        << jsonQuery << QByteArrayList{"https://api.example/doc?a=1&b=2", "https://b.example/"}
        << QByteArrayList{"1234"} << false;
    QTest::newRow("json paths on a page that is none")
        << json << QByteArray("<html>busy</html>") << jsonQuery << QByteArrayList()
        << QByteArrayList() << true;

    EngineRow base64 = engineOf("<ol*href=\"#\"*</ol>", "u", false, "</ol>*<b>#</b>*</p>");
    base64.decode = "html";
    base64.linkEncoding = "base64url";
    base64.linkPrefix = "a1";
    const QByteArray query = "https://s.example/find/search?q=%61%20%62&n=20";
    QTest::newRow("html-decoded links, base64url redirector")
        << base64
        << QByteArray("<ol><a href=\"https://r.example/ck?x=1&amp;u=a1aHR0cHM6Ly9hLmV4YW1wbGUv"
                      "cGF0aD9sPSVDMyVBOQ\"><a href=\"https://r.example/ck?u=a1amF2YXNjcmlwdDph"
                      "bGVydCgxKQ\"></ol><p><b>5</b></p>")
        << query
        << QByteArrayList{"https://a.example/path?l=%C3%A9",
                          "https://r.example/ck?u=a1amF2YXNjcmlwdDphbGVydCgxKQ"}
        << QByteArrayList{"5"} << false;

    EngineRow segment = engineOf("[*\"u\": \"#\"}*]", {}, false, {});
    segment.decode = "json";
    segment.linkSegment = "RU";
    QTest::newRow("json-unescaped links, path segment redirector")
        << segment
        << QByteArray(
               R"([{"u": "https:\/\/r.example\/_ylt=x\/RU=https%3a%2f%2fexample.com%2f\/RK=2"},)"
               R"( {"u": "https:\/\/c.example\/\u00e9"}])")
        << query << QByteArrayList{"https://example.com/", "https://c.example/\xc3\xa9"}
        << QByteArrayList() << false;
}

// What the pane shows is what the run follows, read at once or a piece at a
// time.
void TestPatternTrial::readsJsonDecodesAndUnwraps()
{
    QFETCH(EngineRow, engine);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, queryUrl);
    QFETCH(QByteArrayList, links);
    QFETCH(QByteArrayList, totals);
    QFETCH(bool, notJson);

    PatternTrial trial;
    trial.setAnswer(answer(200, page), 10, {});
    const TrialReading reading = trial.read(engine, "a b");
    QCOMPARE(reading.queryUrl, queryUrl);
    QCOMPARE(reading.links, links);
    QCOMPARE(reading.totals, totals);
    QCOMPARE(reading.notJson, notJson);
    QCOMPARE(readEngineAnswer(engine, page, queryUrl).links, links);

    TrialReader reader(page, engine, "a b");
    while (!reader.advance(QDeadlineTimer()))
        ;
    QCOMPARE(reader.reading().links, links);
    QCOMPARE(reader.reading().totals, totals);
    QCOMPARE(reader.reading().notJson, notJson);
}

void TestPatternTrial::status_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("outOfTime");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray page = "<ol><a href=\"x\"></ol>";
    QTest::newRow("links read") << 200 << page << int(HttpError::None) << false
                                << QByteArray("HTTP 200, 21 bytes, 0.25 s");
    QTest::newRow("nothing read") << 200 << QByteArray("<p>") << int(HttpError::None) << false
                                  << QByteArray("HTTP 200, 3 bytes, 0.25 s: no links matched the "
                                                "engine's pattern: its page may have changed");
    QTest::newRow("refused") << 429 << QByteArray("x") << int(HttpError::None) << false
                             << QByteArray("HTTP 429, 1 byte, 0.25 s: refused by the engine "
                                           "(HTTP 429)");
    QTest::newRow("connection refused")
        << 0 << QByteArray() << int(HttpError::ConnectionRefused) << false
        << QByteArray("connection refused (0.25 s, 0 bytes read)");
    QTest::newRow("body cap") << 200 << page << int(HttpError::BodyTooLarge) << false
                              << QByteArray("page over the body cap of 4096 bytes (0.25 s, 21 "
                                            "bytes read)");
    QTest::newRow("silence") << 0 << QByteArray() << int(HttpError::TimedOut) << false
                             << QByteArray("time-out after 3 s of silence (0.25 s, 0 bytes read)");
    QTest::newRow("whole fetch too long")
        << 200 << page << int(HttpError::Aborted) << true
        << QByteArray("the whole fetch took too long (0.25 s, 21 bytes read)");
    QTest::newRow("stopped") << 0 << QByteArray() << int(HttpError::Aborted) << false
                             << QByteArray("aborted by Stop (0.25 s, 0 bytes read)");
}

void TestPatternTrial::status()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    QFETCH(bool, outOfTime);
    QFETCH(QByteArray, expected);

    HttpOptions options;
    options.silenceTimeout = 2500;
    options.maxBodySize = 4096;
    PatternTrial trial;
    QVERIFY(!trial.hasPage());
    trial.setAnswer(answer(httpStatus, body, HttpError(error)), 250, options, outOfTime);
    QVERIFY(trial.hasPage());
    // What the run would take from a failed request: what had been read.
    QCOMPARE(trial.page(), body);
    const TrialReading reading =
        trial.read(engineOf("<ol*<a href=\"#\">*</ol>", {}, false, {}), "x");
    QCOMPARE(trial.status(reading.links.size()), expected);
}

void TestPatternTrial::savedPages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PatternTrial trial;
    trial.setAnswer(answer(200, "old"), 1, {});

    // A file that cannot be read leaves no page, not the one before.
    QVERIFY(!trial.readFile(dir.filePath(QStringLiteral("missing.html"))).isEmpty());
    QVERIFY(!trial.hasPage());
    QVERIFY(!trial.readFile(dir.path()).isEmpty());
    QVERIFY(!trial.hasPage());
#ifdef Q_OS_UNIX
    // A pipe without a writer would hold the window forever.
    const QString pipe = dir.filePath(QStringLiteral("pipe.html"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!trial.readFile(pipe).isEmpty());
    QVERIFY(!trial.hasPage());
#endif

    const QString small = dir.filePath(QStringLiteral("small.html"));
    QFile file(small);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<ol><a href=\"/x\"></ol>");
    file.close();
    QCOMPARE(trial.readFile(small), QString());
    QCOMPARE(trial.status(1), QByteArray("small.html, 22 bytes"));
    QCOMPARE(trial.read(engineOf("<ol*<a href=\"#\">*</ol>", {}, true, {}), "x").links,
             QByteArrayList{"https://s.example/x"});

    // A larger file is read up to the bound, and says so.
    const QString large = dir.filePath(QStringLiteral("large.html"));
    QFile big(large);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(PatternTrial::maxPage + 10));
    big.close();
    QCOMPARE(trial.readFile(large), QString());
    QCOMPARE(trial.page().size(), PatternTrial::maxPage);
    QCOMPARE(trial.status(0), "large.html, " + QByteArray::number(PatternTrial::maxPage) +
                                  " bytes (only the first " +
                                  QByteArray::number(PatternTrial::maxPage) + " bytes read)");
}

void TestPatternTrial::userEngineProblems_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("queryPrefix");
    QTest::addColumn<QByteArray>("linkPattern");
    QTest::addColumn<QString>("problem");

    const QByteArray prefix = "http://a.example/?q=";
    const QByteArray pattern = "a*b#c*d";
    QTest::newRow("fine") << QByteArray("Mine 2") << prefix << pattern << QString();
    QTest::newRow("empty name") << QByteArray() << prefix << pattern
                                << QStringLiteral("\"name\" is empty");
    QTest::newRow("built-in name in other case")
        << QByteArray("yAnDeX") << prefix << pattern
        << QStringLiteral("the name clashes with a built-in engine");
    QTest::newRow("another engine's name") << QByteArray("MINE") << prefix << pattern
                                           << QStringLiteral("the name is used by another engine");
    QTest::newRow("empty query prefix") << QByteArray("New") << QByteArray() << pattern
                                        << QStringLiteral("\"queryPrefix\" is empty");
    QTest::newRow("empty link pattern") << QByteArray("New") << prefix << QByteArray()
                                        << QStringLiteral("\"linkPattern\" is empty");
    QTest::newRow("field over the file's bound")
        << QByteArray("New") << prefix << QByteArray(70000, '*')
        << QStringLiteral("\"linkPattern\" is too long");
}

void TestPatternTrial::userEngineProblems()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, queryPrefix);
    QFETCH(QByteArray, linkPattern);
    QFETCH(QString, problem);

    EngineRow row = engineOf(linkPattern, {}, false, {});
    row.name = name;
    row.queryPrefix = queryPrefix;
    QCOMPARE(userEngineProblem(row, {engineOf("x", {}, false, {})}), problem);
}

void TestPatternTrial::tableRowsChangeAndGo()
{
    QList<EngineRow> rows;
    for (const char *name : {"A", "B", "C"}) {
        EngineRow row = engineOf("x", {}, false, {});
        row.name = name;
        rows.append(row);
    }
    EngineTableModel model(rows);
    model.setReport(0, QStringLiteral("a"), {});
    model.setReport(1, QStringLiteral("b"), {});
    model.setReport(2, QStringLiteral("c"), {});

    // A changed row loses its report, which spoke of the old engine.
    EngineRow changed = rows.at(0);
    changed.name = "A2";
    model.setEngine(0, changed);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("A2"));
    QVERIFY(model.index(0, 0).data(Qt::ToolTipRole).isNull());

    // The rows below a removed one take their reports along.
    model.removeEngine(1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.engine(1).name, QByteArray("C"));
    QCOMPARE(model.index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("c"));
    QVERIFY(model.index(0, 0).data(Qt::ToolTipRole).isNull());
}

QTEST_GUILESS_MAIN(TestPatternTrial)
#include "tst_patterntrial.moc"
