#include "support/RunFixture.h"

#include <QTest>
#include <QTimer>

namespace {

using Response = TestHttpServer::Response;

QByteArray totalsPage(const QByteArrayList &figures, int padTo = 0)
{
    QByteArray page = "<p>Results <b>1</b> - <b>5</b>";
    for (const QByteArray &figure : figures)
        page += " of about <b>" + figure + "</b>";
    page += " for <b>cats</b>";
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

    QTest::newRow("google figure") << QByteArray("1,230,000") << 0 << QByteArray("1230000")
                                   << 1230000 << int(ResultRow::Green) << QByteArray("0");
    QTest::newRow("seven") << QByteArray("7") << 0 << QByteArray("7") << 7 << int(ResultRow::Yellow)
                           << QByteArray("0");
    QTest::newRow("ten") << QByteArray("10") << 0 << QByteArray("10") << 10
                         << int(ResultRow::Yellow) << QByteArray("0");
    QTest::newRow("eleven") << QByteArray("11") << 0 << QByteArray("11") << 11
                            << int(ResultRow::Green) << QByteArray("0");
    QTest::newRow("zero") << QByteArray("0") << 0 << QByteArray("0") << 0 << int(ResultRow::Red)
                          << QByteArray("0");
    QTest::newRow("beyond 32 bits") << QByteArray("12300000000") << 0 << QByteArray("12300000000")
                                    << 0 << int(ResultRow::Red) << QByteArray("0");
    QTest::newRow("no digits") << QByteArray("many") << 0 << QByteArray() << 0
                               << int(ResultRow::Red) << QByteArray("0");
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
    QCOMPARE(rows.first().link, QByteArray("Google"));
    QVERIFY(rows.first().countRow);
    QVERIFY(rows.first().savedPath.isEmpty());
    QCOMPARE(fixture.results.caption(0), QByteArray("Count"));
    QCOMPARE(fixture.results.caption(1), QByteArray("Size (Kb)"));
    QCOMPARE(fixture.results.caption(2), QByteArray("Search engine"));
    QCOMPARE(fixture.host.locks, QList<RunHost::CommandKind>({RunHost::CommandKind::Count}));
}

void TestResultCount::rowsOrderedByFigure()
{
    TestHttpServer server;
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
    RunFixture fixture({localEngine(server, "One", false)});
    fixture.count();

    QVERIFY(server.requests().isEmpty());
    QCOMPARE(fixture.results.rowCount(), 0);
    QCOMPARE(fixture.results.caption(0), QByteArray("Count"));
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
    fixture.run.requestOptions().silenceTimeout = 60000;
    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [&] { QTimer::singleShot(0, &server, [&] { fixture.run.stop(); }); });
    fixture.count();

    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fixture.results.rowCount(), 0);
    QCOMPARE(fixture.host.unlocks, 1);
}

void TestResultCount::clearsEarlierRows()
{
    TestHttpServer server;
    server.route("/one", {200, {}, totalsPage({"5"})});
    RunFixture fixture({localEngine(server, "One")});
    ResultRow earlier;
    earlier.link = "http://earlier.example/";
    fixture.results.addRow(earlier);
    fixture.count();

    QCOMPARE(fixture.results.rowCount(), 1);
    QCOMPARE(fixture.results.rowAt(0).link, QByteArray("One"));
}

QTEST_GUILESS_MAIN(TestResultCount)
#include "tst_resultcount.moc"
