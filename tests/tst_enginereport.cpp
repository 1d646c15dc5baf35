#include "engines/EngineReport.h"
#include "support/RunFixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(EngineReportEntry)

namespace {

using Response = TestHttpServer::Response;

QByteArray linksPage(int count)
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < count; ++i)
        page += "<div class=g><a href=\"http://127.0.0.1:1/" + QByteArray::number(i) +
                "\">title</a></div>";
    return page + "</body></html>";
}

QByteArray totalsPage(const QByteArray &figure)
{
    return "<p>Results <b>1</b> - <b>5</b> of about <b>" + figure + "</b> for <b>cats</b>";
}

} // namespace

class TestEngineReport : public QObject
{
    Q_OBJECT

private slots:
    void searchReportsEachEngine_data();
    void searchReportsEachEngine();
    void countReportsTotals_data();
    void countReportsTotals();
    void refusedPort();
    void transportFailures_data();
    void transportFailures();
    void stopLeavesAbortedEntry();
    void redirectBudgetSpent();
    void newCommandClearsReport();
    void readings_data();
    void readings();
    void summaryLine_data();
    void summaryLine();
    void summaryLineForAWindow_data();
    void summaryLineForAWindow();
};

void TestEngineReport::searchReportsEachEngine_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<qsizetype>("found");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray links = linksPage(2);
    QTest::newRow("answered") << Response{200, {}, links} << 200 << int(HttpError::None)
                              << qsizetype(2) << QByteArray();
    QTest::newRow("429") << Response{429, {}, "slow down"} << 429 << int(HttpError::None)
                         << qsizetype(0) << QByteArray("refused by the engine (HTTP 429)");
    QTest::newRow("503") << Response{503, {}, "busy"} << 503 << int(HttpError::None) << qsizetype(0)
                         << QByteArray("refused by the engine (HTTP 503)");
    QTest::newRow("200 with no match")
        << Response{200, {}, "<html>a new layout</html>"} << 200 << int(HttpError::None)
        << qsizetype(0)
        << QByteArray("no links matched the engine's pattern: its page may have changed");
    QTest::newRow("404") << Response{404, {}, "gone"} << 404 << int(HttpError::None) << qsizetype(0)
                         << QByteArray("no links matched the engine's pattern (HTTP 404)");
    Response silent;
    silent.silent = true;
    QTest::newRow("silent server") << silent << 0 << int(HttpError::TimedOut) << qsizetype(0)
                                   << QByteArray("time-out after 1 s of silence");
    // The links read before the silence still count; the failure is reported.
    Response cut{200, {}, links};
    cut.closeAfter = links.size() - 7;
    QTest::newRow("closed early") << cut << 200 << int(HttpError::ClosedEarly) << qsizetype(2)
                                  << QByteArray("closed by the engine before the page was "
                                                "complete");
}

void TestEngineReport::searchReportsEachEngine()
{
    QFETCH(Response, response);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(qsizetype, found);
    QFETCH(QByteArray, reason);

    TestHttpServer server;
    server.route("/one", response);
    server.route("/skip", {200, {}, linksPage(1)});
    // The links' own requests fail at once; the report is about engines only.
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Skip", false)});
    fixture.run.requestOptions().silenceTimeout = 1000;
    fixture.start();

    const QList<EngineReportEntry> entries = fixture.run.report().entries();
    QCOMPARE(entries.size(), 1);
    const EngineReportEntry &entry = entries.first();
    QCOMPARE(entry.row, 0);
    QCOMPARE(entry.engine, QByteArray("One"));
    QVERIFY(entry.url.startsWith(server.url("/one?q=")));
    QCOMPARE(entry.status, status);
    QCOMPARE(int(entry.error), error);
    QCOMPARE(entry.found, found);
    QVERIFY(!entry.totals);
    QCOMPARE(entry.reasonText(), reason);
    QCOMPARE(entry.answered(), reason.isEmpty());
    if (error == int(HttpError::None))
        QCOMPARE(entry.bytes, qint64(response.body.size()));
    if (error == int(HttpError::TimedOut))
        QVERIFY(entry.milliseconds >= 900);
    QVERIFY(entry.line().startsWith("One: "));
    // The window heard of the engine once, with the same entry.
    QCOMPARE(fixture.host.reported.size(), 1);
    QCOMPARE(fixture.host.reported.first().reasonText(), reason);
    QCOMPARE(fixture.host.reported.first().found, found);
}

void TestEngineReport::countReportsTotals_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("a total") << Response{200, {}, totalsPage("1,230")}
                             << QByteArray("One: HTTP 200, 68 bytes, * s, 1 total");
    QTest::newRow("no total") << Response{200, {}, "<p>nothing"}
                              << QByteArray("One: HTTP 200, 10 bytes, * s, 0 totals: no totals "
                                            "matched the engine's pattern: its page may have "
                                            "changed");
    QTest::newRow("429") << Response{429, {}, ""}
                         << QByteArray("One: HTTP 429, 0 bytes, * s, 0 totals: refused by the "
                                       "engine (HTTP 429)");
}

void TestEngineReport::countReportsTotals()
{
    QFETCH(Response, response);
    QFETCH(QByteArray, line);

    TestHttpServer server;
    server.route("/one", response);
    RunFixture fixture({localEngine(server, "One")});
    fixture.count();

    QCOMPARE(fixture.run.report().entries().size(), 1);
    const EngineReportEntry entry = fixture.run.report().entries().first();
    QVERIFY(entry.totals);
    // The time varies; everything else of the line is fixed.
    QByteArray shown = entry.line();
    const qsizetype time = shown.indexOf(" s,");
    const qsizetype start = shown.lastIndexOf(", ", time) + 2;
    shown.replace(start, time - start, "*");
    QCOMPARE(shown, line);
    QCOMPARE(fixture.host.reported.size(), 1);
}

void TestEngineReport::refusedPort()
{
    TestHttpServer server;
    EngineRow refusing = localEngine(server, "Gone");
    refusing.queryPrefix = TestHttpServer::refusingUrl() + "gone?q=";
    server.route("/two", {200, {}, totalsPage("7")});
    RunFixture fixture({refusing, localEngine(server, "Two")});
    fixture.count();

    const QList<EngineReportEntry> entries = fixture.run.report().entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).error, HttpError::ConnectionRefused);
    QCOMPARE(entries.at(0).reasonText(), QByteArray("connection refused"));
    QVERIFY(entries.at(0).line().startsWith("Gone: connection refused, "));
    QVERIFY(entries.at(1).answered());
    QCOMPARE(fixture.run.report().summaryLine(),
             QByteArray("2 engines asked: 1 answered, 1 total; Gone: connection refused"));
}

void TestEngineReport::transportFailures_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<qint64>("bodyCap");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("TLS to a plain server")
        << true << qint64(-1) << int(HttpError::Tls) << QByteArray("TLS error");
    QTest::newRow("over the body cap") << false << qint64(1000) << int(HttpError::BodyTooLarge)
                                       << QByteArray("page over the body cap of 1000 bytes");
}

void TestEngineReport::transportFailures()
{
    QFETCH(bool, https);
    QFETCH(qint64, bodyCap);
    QFETCH(int, error);
    QFETCH(QByteArray, reason);

    TestHttpServer server;
    server.route("/one", {200, {}, linksPage(200)});
    EngineRow engine = localEngine(server, "One");
    // A plain server that speaks first, so the handshake fails at once.
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket *socket = plain.nextPendingConnection();
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    });
    if (https)
        engine.queryPrefix = "https://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/?q=";
    RunFixture fixture({engine});
    if (bodyCap >= 0)
        fixture.run.requestOptions().maxBodySize = bodyCap;
    fixture.start();

    const QList<EngineReportEntry> entries = fixture.run.report().entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(int(entries.first().error), error);
    QCOMPARE(entries.first().reasonText(), reason);
    QVERIFY(!entries.first().answered());
    QCOMPARE(fixture.run.report().summaryLine(),
             "1 engine asked: 0 answered, 0 links; One: " + reason);
}

void TestEngineReport::stopLeavesAbortedEntry()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/one", silent);
    server.route("/two", {200, {}, linksPage(1)});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    fixture.run.requestOptions().silenceTimeout = 60000;
    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [&] { QTimer::singleShot(0, &server, [&] { fixture.run.stop(); }); });
    fixture.start();

    // The engine never asked has no entry.
    QCOMPARE(fixture.run.report().entries().size(), 1);
    QCOMPARE(fixture.run.report().entries().first().reasonText(), QByteArray("aborted by Stop"));
    QCOMPARE(fixture.run.report().summaryLine(),
             QByteArray("1 engine asked: 0 answered, 0 links; One: aborted by Stop"));
}

void TestEngineReport::redirectBudgetSpent()
{
    TestHttpServer server;
    server.route("/one", TestHttpServer::redirect(server.url("/hop")));
    server.route("/hop", TestHttpServer::redirect(server.url("/one")));
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.MaxRedir = QStringLiteral("3");
    fixture.count();

    const EngineReportEntry entry = fixture.run.report().entries().first();
    QVERIFY(entry.redirectBudgetSpent);
    QCOMPARE(entry.reasonText(), QByteArray("redirect budget spent (HTTP 302)"));
}

void TestEngineReport::newCommandClearsReport()
{
    TestHttpServer server;
    server.route("/one", {200, {}, totalsPage("7")});
    RunFixture fixture({localEngine(server, "One")});
    fixture.count();
    fixture.engines.setTicked(0, false);
    fixture.count();

    QVERIFY(fixture.run.report().entries().isEmpty());
    QCOMPARE(fixture.run.report().summaryLine(), QByteArray("No engine asked"));
}

void TestEngineReport::readings_data()
{
    QTest::addColumn<EngineReportEntry>("entry");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("line");

    EngineReportEntry page;
    page.engine = "Brave";
    page.status = 200;
    page.bytes = 12;
    EngineReportEntry missing = page;
    missing.status = 0;
    missing.bytes = 0;
    missing.reading = EngineReportEntry::Reading::MissingSecret;
    missing.missingSecret = "brave";
    QTest::newRow("missing secret")
        << missing << QByteArray("missing-secret")
        << QByteArray("Brave: not asked: the secret \"brave\" is not set");
    EngineReportEntry notJson = page;
    notJson.reading = EngineReportEntry::Reading::NotJson;
    QTest::newRow("not JSON") << notJson << QByteArray("not-json")
                              << QByteArray("Brave: HTTP 200, 12 bytes, 0.00 s, 0 links: not a "
                                            "JSON answer (HTTP 200)");
    EngineReportEntry refusedNotJson = notJson;
    refusedNotJson.status = 429;
    QTest::newRow("a refusal is a refusal")
        << refusedNotJson << QByteArray("refused")
        << QByteArray("Brave: HTTP 429, 12 bytes, 0.00 s, 0 "
                      "links: refused by the engine (HTTP 429)");
    EngineReportEntry noPattern = page;
    noPattern.totals = true;
    noPattern.reading = EngineReportEntry::Reading::NoPattern;
    QTest::newRow("no total pattern")
        << noPattern << QByteArray("no-pattern")
        << QByteArray("Brave: HTTP 200, 12 bytes, 0.00 s, 0 totals: the engine has no total "
                      "pattern");
    EngineReportEntry read = notJson;
    read.found = 3;
    QTest::newRow("links read") << read << QByteArray()
                                << QByteArray("Brave: HTTP 200, 12 bytes, 0.00 s, 3 links");
}

// What kept an engine's answer from being read is said as such, not as a
// page that may have changed.
void TestEngineReport::readings()
{
    QFETCH(EngineReportEntry, entry);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, line);

    QCOMPARE(entry.failureKind(), kind);
    QCOMPARE(entry.line(), line);
    QCOMPARE(readingOf(readingWord(entry.reading)), entry.reading);
}

void TestEngineReport::summaryLine_data()
{
    QTest::addColumn<QList<EngineReportEntry>>("entries");
    QTest::addColumn<QByteArray>("summary");

    EngineReportEntry google;
    google.engine = "Google";
    google.status = 200;
    google.found = 10;
    EngineReportEntry yahoo = google;
    yahoo.engine = "Yahoo";
    yahoo.found = 7;
    EngineReportEntry yandex;
    yandex.engine = "Yandex";
    yandex.error = HttpError::TimedOut;
    yandex.silenceTimeout = 15000;
    EngineReportEntry unknown = yandex;
    unknown.engine = "Nowhere";
    unknown.error = HttpError::HostNotFound;

    QTest::newRow("three") << QList<EngineReportEntry>{google, yahoo, yandex}
                           << QByteArray("3 engines asked: 2 answered, 17 links; Yandex: "
                                         "time-out after 15 s of silence");
    QTest::newRow("all failed")
        << QList<EngineReportEntry>{yandex, unknown}
        << QByteArray("2 engines asked: 0 answered, 0 links; Yandex: time-out after 15 s of "
                      "silence; Nowhere: host not found");
    QTest::newRow("one") << QList<EngineReportEntry>{google}
                         << QByteArray("1 engine asked: 1 answered, 10 links");
}

void TestEngineReport::summaryLine()
{
    QFETCH(QList<EngineReportEntry>, entries);
    QFETCH(QByteArray, summary);

    EngineReport report;
    for (const EngineReportEntry &entry : entries)
        report.append(entry);
    QCOMPARE(report.summaryLine(), summary);
}

// Cut for a window: names to maxNameBytes, on a UTF-8 boundary, and the line
// to maxBytes, marked with an ellipsis where cut.
void TestEngineReport::summaryLineForAWindow_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<qsizetype>("maxNameBytes");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QByteArray>("summary");

    const QByteArray head("3 engines asked: 0 answered, 0 links; ");
    QTest::newRow("short names whole")
        << QByteArrayList{"A", "B", "C"} << qsizetype(8) << qsizetype(1000)
        << head + "A: host not found; B: host not found; C: host not found";
    QTest::newRow("long name cut")
        << QByteArrayList{"A", QByteArray(1024 * 1024, 'L'), "C"} << qsizetype(8) << qsizetype(1000)
        << head + "A: host not found; LLLLLLLL\xE2\x80\xA6: host not found; C: host not found";
    QTest::newRow("name cut before a split character")
        << QByteArrayList{"A", "abcdef\xC3\xA9\xC3\xA9", "C"} << qsizetype(7) << qsizetype(1000)
        << head + "A: host not found; abcdef\xE2\x80\xA6: host not found; C: host not found";
    QTest::newRow("line cut") << QByteArrayList{"A", "B", "C"} << qsizetype(8)
                              << qsizetype(head.size() + 4) << head + "A: h\xE2\x80\xA6";
    QTest::newRow("no limits") << QByteArrayList{"A", "BB", "C"} << qsizetype(-1) << qsizetype(-1)
                               << head + "A: host not found; BB: host not found; C: host not found";
}

void TestEngineReport::summaryLineForAWindow()
{
    QFETCH(QByteArrayList, names);
    QFETCH(qsizetype, maxNameBytes);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QByteArray, summary);

    EngineReport report;
    for (const QByteArray &name : names) {
        EngineReportEntry entry;
        entry.engine = name;
        entry.error = HttpError::HostNotFound;
        report.append(entry);
    }
    QCOMPARE(report.summaryLine(maxNameBytes, maxBytes), summary);
}

QTEST_GUILESS_MAIN(TestEngineReport)
#include "tst_enginereport.moc"
