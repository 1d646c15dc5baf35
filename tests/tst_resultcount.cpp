/*
 * Tests the count command, which asks each ticked search engine for a results page, reads the "of
 * about" totals from it and lists each total as a row. Each test routes engine paths on a local
 * TestHttpServer and builds a RunFixture over engines made by localEngine. It then calls count()
 * and checks the fixture's results, the host's lock, unlock, progress and reported records, and
 * the run's report. totalsPage builds the answer pages. Other tests cover stopping mid-run, asking
 * several engines at once under connection limits, and clearing rows from an earlier run.
 */
#include "support/RunFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

using Response = TestHttpServer::Response;

// Builds a results page with one "of about" figure per entry, so one page can yield several
// totals. With padTo, spaces fill the page up to that many bytes to set its size; for example,
// padTo 2047 on a short page gives exactly 2047 bytes.
QByteArray totalsPage(const QByteArrayList &figures, int padTo = 0)
{
    QByteArray page = "<p>Results <b>1</b> - <b>5</b>";
    for (const QByteArray &figure : figures)
        page += " of about <b>" + figure + "</b>";
    page += " for <b>cats</b>";
    // A page already at or past padTo is left as it is, so padTo 0 adds nothing.
    if (page.size() < padTo)
        page += QByteArray(padTo - page.size(), ' ');
    return page;
}

} // namespace

class TestResultCount : public QObject
{
    Q_OBJECT

private slots:
    void figuresBecomeRows_data();
    void figuresBecomeRows();
    void rowsOrderedByFigure();
    void asksForFiveResults();
    void noEngineTicked();
    void stopDuringEnginePage();
    void stopWithEnginesAskedAtOnce();
    void enginesAskedAtOnce_data();
    void enginesAskedAtOnce();
    void clearsEarlierRows();
};

void TestResultCount::figuresBecomeRows_data()
{
    QTest::addColumn<QByteArray>("figure");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("size");

    // The caption keeps only the digits: "1,230,000" becomes 1230000.
    QTest::newRow("google figure") << QByteArray("1,230,000") << 0 << QByteArray("1230000")
                                   << 1230000 << int(ResultRow::Green) << QByteArray("0");
    // Status bands: 0 is red, 7 and 10 are yellow and 11 is green, so ten is the top of yellow.
    QTest::newRow("seven") << QByteArray("7") << 0 << QByteArray("7") << 7 << int(ResultRow::Yellow)
                           << QByteArray("0");
    QTest::newRow("ten") << QByteArray("10") << 0 << QByteArray("10") << 10
                         << int(ResultRow::Yellow) << QByteArray("0");
    QTest::newRow("eleven") << QByteArray("11") << 0 << QByteArray("11") << 11
                            << int(ResultRow::Green) << QByteArray("0");
    QTest::newRow("zero") << QByteArray("0") << 0 << QByteArray("0") << 0 << int(ResultRow::Red)
                          << QByteArray("0");
    // A figure past the int range keeps its digits as the caption but gets value 0 and red.
    QTest::newRow("beyond 32 bits") << QByteArray("12300000000") << 0 << QByteArray("12300000000")
                                    << 0 << int(ResultRow::Red) << QByteArray("0");
    // With no digits the caption is empty and the row counts as zero.
    QTest::newRow("no digits") << QByteArray("many") << 0 << QByteArray() << 0
                               << int(ResultRow::Red) << QByteArray("0");
    // The size column fits the page size in kilobytes rounded down: 2047 bytes gives 1 and 1023
    // gives 0.
    QTest::newRow("page of 2047 bytes") << QByteArray("5") << 2047 << QByteArray("5") << 5
                                        << int(ResultRow::Yellow) << QByteArray("1");
    QTest::newRow("page of 1023 bytes") << QByteArray("5") << 1023 << QByteArray("5") << 5
                                        << int(ResultRow::Yellow) << QByteArray("0");
}

void TestResultCount::figuresBecomeRows()
{
    QFETCH(QByteArray, figure);
    QFETCH(int, pageSize);
    QFETCH(QByteArray, caption);
    QFETCH(int, value);
    QFETCH(int, status);
    QFETCH(QByteArray, size);

    TestHttpServer server;
    server.route("/google", {200, {}, totalsPage({figure}, pageSize)});
    RunFixture fixture({localEngine(server, "Google")});
    fixture.count();

    const QList<ResultRow> rows = fixture.results.rowsInOrder();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().caption, caption);
    QCOMPARE(rows.first().value, value);
    QCOMPARE(rows.first().status, status);
    QCOMPARE(rows.first().size, size);
    // The link column holds the engine name, not a URL.
    QCOMPARE(rows.first().link, QByteArray("Google"));
    QVERIFY(rows.first().countRow);
    // Counting keeps no saved page.
    QVERIFY(rows.first().savedPath.isEmpty());
    QCOMPARE(fixture.results.caption(0), QByteArray("Count"));
    QCOMPARE(fixture.results.caption(1), QByteArray("Size (Kb)"));
    QCOMPARE(fixture.results.caption(2), QByteArray("Search engine"));
    // The run takes exactly one lock, of the Count kind.
    QCOMPARE(fixture.host.locks, QList<RunHost::CommandKind>({RunHost::CommandKind::Count}));
}

void TestResultCount::rowsOrderedByFigure()
{
    TestHttpServer server;
    // Engine One's page holds two figures, which become two rows; rows go by figure, highest
    // first, across engines.
    server.route("/one", {200, {}, totalsPage({"3", "40"})});
    server.route("/two", {200, {}, totalsPage({"25"})});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    fixture.count();

    QByteArrayList shown;
    for (const ResultRow &row : fixture.results.rowsInOrder())
        shown.append(row.caption + ' ' + row.link);
    QCOMPARE(shown, QByteArrayList({"40 One", "25 Two", "3 One"}));
}

void TestResultCount::asksForFiveResults()
{
    TestHttpServer server;
    EngineRow engine = localEngine(server, "One");
    // The engine's own result count of 50 gives way to num=5, and an empty search string leaves q
    // empty in the target.
    engine.resultCount = "50";
    RunFixture fixture({engine});
    fixture.host.options.searchString = "";
    fixture.count();

    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().target, QByteArray("/one?q=&num=5"));
}

void TestResultCount::noEngineTicked()
{
    TestHttpServer server;
    // The false argument leaves the engine unticked.
    RunFixture fixture({localEngine(server, "One", false)});
    fixture.count();

    QVERIFY(server.requests().isEmpty());
    QCOMPARE(fixture.results.rowCount(), 0);
    QCOMPARE(fixture.results.caption(0), QByteArray("Count"));
    // With nothing to ask, the bar still ends at its full range and the lock is released once.
    QCOMPARE(fixture.host.position[0], fixture.host.range[0]);
    QCOMPARE(fixture.host.unlocks, 1);
}

void TestResultCount::stopDuringEnginePage()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/one", silent);
    server.route("/two", {200, {}, totalsPage({"5"})});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    // A long silence timeout keeps the silent page from ending by itself, so only Stop can end it.
    fixture.run.requestOptions().silenceTimeout = 60000;
    // Stop is posted through a zero-length timer, so it runs from the event loop after the signal
    // returns rather than inside the signal.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [&] { QTimer::singleShot(0, &server, [&] { fixture.run.stop(); }); });
    fixture.count();

    // Only the first engine was asked before Stop.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fixture.results.rowCount(), 0);
    QCOMPARE(fixture.host.unlocks, 1);
    // The engine whose page Stop withdrew counts as not asked, as does the
    // one after it; the bar stays on the first.
    QCOMPARE(commandSummary(fixture.run.progress(), fixture.run.report()),
             QByteArray("stopped after 0 of 2 engines, 0 totals; 2 engines not asked"));
    QCOMPARE(fixture.host.position[int(RunHost::Bar::Engines)], 0);
}

void TestResultCount::stopWithEnginesAskedAtOnce()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/one", {200, {}, totalsPage({"5"})});
    server.route("/two", silent);
    server.route("/three", silent);
    RunFixture fixture(
        {localEngine(server, "One"), localEngine(server, "Two"), localEngine(server, "Three")});
    fixture.run.requestOptions().silenceTimeout = 60000;
    // Four connections in all and per host let all three engines be asked at once.
    fixture.host.settings.Connections = 4;
    fixture.host.settings.ConnectionsPerHost = 4;
    // Stop comes 50 ms after the third request arrives, leaving time for One's immediate answer to
    // come in first.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().size() == 3)
            QTimer::singleShot(50, &server, [&] { fixture.run.stop(); });
    });
    QElapsedTimer timer;
    timer.start();
    fixture.count();

    // Both silent pages end with Stop, not with their time-out; the page
    // that came in before it is listed.
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(fixture.client.requestsInFlight(), 0);
    QCOMPARE(fixture.host.unlocks, 1);
    QCOMPARE(fixture.results.rowCount(), 1);
    QCOMPARE(fixture.results.rowAt(0).link, QByteArray("One"));
    // Each of the three engines gets a reported entry; the two stopped pages are marked aborted,
    // and the summary counts them as not asked.
    QCOMPARE(fixture.host.reported.size(), 3);
    QCOMPARE(fixture.host.reported.at(0).failureKind(), QByteArray());
    QCOMPARE(fixture.host.reported.at(1).failureKind(), QByteArray("aborted"));
    QCOMPARE(fixture.host.reported.at(2).failureKind(), QByteArray("aborted"));
    QCOMPARE(commandSummary(fixture.run.progress(), fixture.run.report()),
             QByteArray("stopped after 1 of 3 engines, 1 total; 2 engines not asked"));
}

void TestResultCount::enginesAskedAtOnce_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("perHost");
    QTest::addColumn<int>("most"); // requests the server had in flight at once

    // With one connection, requests go one at a time; four connections are capped at three by the
    // three ticked engines.
    QTest::newRow("one connection") << 1 << 4 << 1;
    QTest::newRow("four connections") << 4 << 4 << 3;
    // The engines share the loopback host.
    QTest::newRow("four connections, two per host") << 4 << 2 << 2;
}

void TestResultCount::enginesAskedAtOnce()
{
    QFETCH(int, connections);
    QFETCH(int, perHost);
    QFETCH(int, most);

    // The later engines answer first.
    TestHttpServer server;
    const QList<std::pair<QByteArray, QByteArrayList>> answers = {
        {"One", {"7", "300"}}, {"Two", {"7"}}, {"Three", {"12,000"}}};
    QList<EngineRow> rows;
    int delay = 600;
    for (const auto &[name, figures] : answers) {
        // Padding of 1500 bytes per figure gives One a 3000-byte page, size 2, and the others size
        // 1.
        Response late{200, {}, totalsPage(figures, 1500 * int(figures.size()))};
        late.delay = delay;
        delay -= 200;
        server.route("/" + name.toLower(), late);
        rows.append(localEngine(server, name));
    }
    // An unticked engine in second place must be skipped without disturbing the order of the rest.
    rows.insert(1, localEngine(server, "Unticked", false));
    // Runs a fresh fixture over the same engines with the given connection limit. It flattens
    // rows, report entries, reported entries and the unlock count into one list, so whole runs can
    // be compared.
    const auto countWith = [&](int atOnce) {
        RunFixture fixture(rows);
        fixture.host.settings.Connections = atOnce;
        fixture.host.settings.ConnectionsPerHost = perHost;
        fixture.count();
        QByteArrayList shown;
        for (const ResultRow &row : fixture.rows())
            shown.append(row.caption + ' ' + row.size + ' ' + row.link + ' ' +
                         QByteArray::number(row.status));
        for (qsizetype i = 0; i < fixture.run.report().size(); ++i) {
            const EngineReportEntry &entry = fixture.run.report().entries().at(i);
            shown.append("report " + entry.engine + ' ' + QByteArray::number(entry.found) + ' ' +
                         entry.failureKind());
        }
        for (const EngineReportEntry &entry : fixture.host.reported)
            shown.append("reported " + entry.engine);
        shown.append("unlocks " + QByteArray::number(fixture.host.unlocks));
        return shown;
    };

    const QByteArrayList oneByOne = countWith(1);
    QCOMPARE(server.mostAtOnce(), 1);
    // The status suffixes carry the leading space that the flattened line puts before the status.
    const QByteArray green = ' ' + QByteArray::number(int(ResultRow::Green));
    const QByteArray yellow = ' ' + QByteArray::number(int(ResultRow::Yellow));
    // Rows go by figure, highest first, and the two 7s keep engine order, One before Two; report
    // and reported entries follow the engine list, not the order the pages arrived.
    QCOMPARE(oneByOne, QByteArrayList({"12000 1 Three" + green, "300 2 One" + green,
                                       "7 2 One" + yellow, "7 1 Two" + yellow, "report One 2 ",
                                       "report Two 1 ", "report Three 1 ", "reported One",
                                       "reported Two", "reported Three", "unlocks 1"}));
    // The most at once over both counts: the sequential one had 1.
    QCOMPARE(countWith(connections), oneByOne);
    QCOMPARE(server.mostAtOnce(), most);
}

void TestResultCount::clearsEarlierRows()
{
    TestHttpServer server;
    server.route("/one", {200, {}, totalsPage({"5"})});
    RunFixture fixture({localEngine(server, "One")});
    // A row left from an earlier run must be gone after count, leaving only the new total.
    ResultRow earlier;
    earlier.link = "http://earlier.example/";
    fixture.results.addRow(earlier);
    fixture.count();

    QCOMPARE(fixture.results.rowCount(), 1);
    QCOMPARE(fixture.results.rowAt(0).link, QByteArray("One"));
}

QTEST_GUILESS_MAIN(TestResultCount)
#include "tst_resultcount.moc"
