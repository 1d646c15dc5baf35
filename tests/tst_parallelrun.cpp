#include "search/ManifestFile.h"
#include "search/StatusLine.h"
#include "support/ErrorOf.h"
#include "support/RunFixture.h"
#include "support/RunPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

using Response = TestHttpServer::Response;

// Two engines with a redirect, a page over the maximum, an error page, a
// body cut short, a duplicate and an engine in between that is not ticked.
RunFixture *sampleRun(TestHttpServer &server)
{
    server.route("/a", TestHttpServer::redirect("/a2", 302, "moved cat"));
    server.route("/a2", {200, {}, "cat cat"});
    server.route("/big", {200, {}, QByteArray(300 * 1024, 'c')});
    server.route("/c", {200, {{"Content-Type", "text/html"}}, "cat dog cat dog cat"});
    server.route("/d", {200, {}, "dog"});
    Response cut{200, {}, QByteArray("cat ").repeated(2000)};
    cut.closeAfter = 100;
    server.route("/cut", cut);
    server.route("/one", {200,
                          {},
                          googlePage({server.url("/a"), server.url("/big"), server.url("/missing"),
                                      server.url("/cut"), server.url("/a")})});
    server.route("/three", {200, {}, googlePage({server.url("/c"), server.url("/d.txt")})});
    server.route("/d.txt", {200, {}, "cat"});

    auto *fixture = new RunFixture({localEngine(server, "One"), localEngine(server, "Two", false),
                                    localEngine(server, "Three")});
    fixture->host.options.wordsOk = "cat";
    fixture->host.options.sizes.maxChecked = true;
    fixture->host.options.forceHtml = false;
    fixture->host.settings.MaxRedir = QStringLiteral("2");
    return fixture;
}

// What a row shows and keeps, with whether it has a file, so that runs in
// two folders compare: one link at a time numbers only the pages saved,
// links screened at once number every link as it starts.
QByteArray rowText(const ResultRow &row)
{
    const QByteArray file = row.savedPath.isEmpty() ? "no file" : "file";
    // The path without the server's port, which differs from run to run.
    return row.engine + ' ' + row.link.mid(row.link.indexOf('/', 8)) + ' ' + row.caption + ' ' +
           QByteArray::number(row.value) + ' ' + row.size + ' ' + QByteArray::number(row.status) +
           ' ' + file + ' ' + readFile(row.savedPath).left(20) + " (" + row.reason + ')';
}

// The numbered pages of a run folder, with their bytes.
QByteArrayList pageFiles(const QString &folder)
{
    QByteArrayList pages;
    for (const QFileInfo &file :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (file.fileName() != QLatin1String("run.json"))
            pages.append(file.fileName().toUtf8() + '=' + readFile(file.filePath()).left(20));
    }
    return pages;
}

QByteArrayList sorted(QByteArrayList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A loopback page behind the test server used as a proxy: the Host field
// names the link's host, whatever answers.
QByteArray proxiedLink(const QByteArray &host, int n)
{
    return "http://" + host + "/page" + QByteArray::number(n);
}

// Links of every kind the size step tells apart: under the minimum, between
// the limits, over the maximum (also behind a redirect), unknown sizes, a 404,
// a missing page, a body cut short, a page in a charset of its own, a link
// that cannot be reached. Pages the limits refuse by their header send no body
// at all, so that reading one shows in its row.
QByteArrayList sizeRun(TestHttpServer &server)
{
    const auto text = [](int bytes) { return QByteArray("cat ").repeated(bytes / 4); };
    Response small{200, {}, text(1000)};
    small.contentLength = false;
    small.headers = {{"Content-Length", "1000"}};
    small.closeAfter = 0;
    server.route("/small", small);
    server.route("/mid", {200, {}, text(4000)});
    Response big = small;
    big.headers = {{"Content-Length", "8000"}};
    server.route("/big", big);
    server.route("/a", TestHttpServer::redirect("/a2", 302, "moved cat"));
    server.route("/a2", {200, {}, "dog " + text(3996)});
    server.route("/r", TestHttpServer::redirect("/big"));
    Response chunked{200, {}, text(4000)};
    chunked.chunked = true;
    // Its HEAD tells no length either.
    chunked.contentLength = false;
    server.route("/chunked", chunked);
    Response chunkedBig{200, {}, text(8000)};
    chunkedBig.chunked = true;
    chunkedBig.contentLength = false;
    server.route("/chunked-big", chunkedBig);
    // No length: the body would end with the connection, which is reset.
    Response unknownReset{200, {}, text(4000)};
    unknownReset.contentLength = false;
    unknownReset.closeAfter = 0;
    unknownReset.reset = true;
    server.route("/unknown-reset", unknownReset);
    server.route("/empty", {200, {}, {}});
    server.route("/gone", {404, {}, text(3600)});
    Response cut{200, {}, text(4000)};
    cut.closeAfter = 100;
    server.route("/cut", cut);
    server.route(
        "/koi",
        {200, {{"Content-Type", "text/html; charset=koi8-r"}}, text(3992) + "\xcb\xcf\xd4 cat"});
    return {server.url("/small"),       server.url("/mid"),
            server.url("/big"),         server.url("/a"),
            server.url("/r"),           server.url("/chunked"),
            server.url("/chunked-big"), server.url("/unknown-reset"),
            server.url("/empty"),       server.url("/gone"),
            server.url("/missing"),     server.url("/cut"),
            server.url("/koi"),         TestHttpServer::refusingUrl()};
}

// Everything a row shows and keeps, its saved page whole.
QByteArray fullRowText(const ResultRow &row)
{
    const QFileInfo file(row.savedPath);
    return row.link.mid(row.link.indexOf('/', 8)) + " caption " + row.caption + " value " +
           QByteArray::number(row.value) + " size " + row.size + " status " +
           QByteArray::number(row.status) + " http " + QByteArray::number(row.httpStatus) +
           " bytes " + QByteArray::number(row.bytes) + " charset " + row.charset + " file " +
           file.fileName().toLatin1() + " (" + row.reason + ") " +
           (row.savedPath.isEmpty() ? QByteArray() : readFile(row.savedPath));
}

} // namespace

class TestParallelRun : public QObject
{
    Q_OBJECT

private slots:
    void oneConnectionKeepsTheOrder();
    void sameResultsAtAnyCount_data();
    void sameResultsAtAnyCount();
    void stopWithTransfersInFlight();
    void perHostLimit_data();
    void perHostLimit();
    void perHostLimitByTheHostAsked_data();
    void perHostLimitByTheHostAsked();
    void stopDuringEnginePages();
    void stopSaysHowFarItCame_data();
    void stopSaysHowFarItCame();
    void errorInsideARun_data();
    void errorInsideARun();
    void oneRequestMatchesTwo_data();
    void oneRequestMatchesTwo();
};

void TestParallelRun::oneConnectionKeepsTheOrder()
{
    TestHttpServer server;
    std::unique_ptr<RunFixture> fixture(sampleRun(server));
    fixture->start();

    // Each link's header request and download share its budget of 2: the
    // header request follows the redirect, the download keeps the redirect.
    QCOMPARE(
        methodsAndPaths(server),
        QByteArrayList({"GET /one", "HEAD /a", "HEAD /a2", "GET /a", "HEAD /big", "HEAD /missing",
                        "GET /missing", "HEAD /cut", "GET /cut", "HEAD /a", "HEAD /a2", "GET /a",
                        "GET /three", "HEAD /c", "GET /c", "HEAD /d.txt", "GET /d.txt"}));
    QCOMPARE(fixture->rows().size(), 7);
}

void TestParallelRun::sameResultsAtAnyCount_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("2") << 2;
    QTest::newRow("4") << 4;
    QTest::newRow("16") << 16;
    QTest::newRow("out of range reads as 16") << 99;
}

void TestParallelRun::sameResultsAtAnyCount()
{
    QFETCH(int, connections);

    TestHttpServer sequentialServer;
    std::unique_ptr<RunFixture> sequential(sampleRun(sequentialServer));
    sequential->start();
    QByteArrayList expected;
    for (const ResultRow &row : sequential->rows())
        expected.append(rowText(row));

    TestHttpServer server;
    std::unique_ptr<RunFixture> parallel(sampleRun(server));
    parallel->host.settings.Connections = connections;
    parallel->start();
    QByteArrayList rows;
    for (const ResultRow &row : parallel->rows())
        rows.append(rowText(row));

    // Rows of equal value stand in the order they ended; the rest is the same.
    QCOMPARE(sorted(rows), sorted(expected));
    QCOMPARE(sorted(methodsAndPaths(server)), sorted(methodsAndPaths(sequentialServer)));
    // The same pages; the sequential run numbers them without gaps, the
    // parallel one by link order, the numbers of links without a page left out.
    QCOMPARE(pageFiles(sequential->state.SaveDir),
             QByteArrayList({"1=moved cat", "1.txt=cat", "2=Not found", "3=moved cat",
                             "4=cat dog cat dog cat"}));
    QCOMPARE(pageFiles(parallel->state.SaveDir),
             QByteArrayList({"1=moved cat", "1.txt=cat", "3=Not found", "5=moved cat",
                             "6=cat dog cat dog cat"}));
    QCOMPARE(parallel->host.position[1], parallel->host.range[1]);
    QCOMPARE(parallel->host.position[0], 3);
    QCOMPARE(parallel->host.reported.size(), 2);
    QCOMPARE(parallel->host.reported.at(0).found, 5);
    QCOMPARE(parallel->host.reported.at(1).found, 2);
    QCOMPARE(parallel->host.unlocks, 1);
    QVERIFY(!parallel->run.isBusy());
    // All of it is on one host.
    QVERIFY(server.mostAtOnce() <= 2);
}

void TestParallelRun::stopWithTransfersInFlight()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    QByteArrayList links;
    for (int n = 0; n < 6; ++n) {
        links.append(proxiedLink("host" + QByteArray::number(n) + ".test", n));
        server.route("/page" + QByteArray::number(n), silent);
    }
    server.route("/one", {200, {}, googlePage(links)});
    RunFixture fixture({localEngine(server, "One")});
    fixture.run.requestOptions().silenceTimeout = 60000;
    fixture.host.settings.Connections = 4;
    fixture.host.settings.UseProxy = true;
    fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
    fixture.host.settings.ProxyPort = QString::number(server.port());
    StatusLine status(fixture.client, fixture.state);

    QString statusAtStop;
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().size() == 5)
            QTimer::singleShot(50, &server, [&] {
                statusAtStop = status.text();
                fixture.run.stop();
            });
    });
    fixture.start();

    QCOMPARE(methodsAndPaths(server), QByteArrayList({"GET /one", "HEAD /page0", "HEAD /page1",
                                                      "HEAD /page2", "HEAD /page3"}));
    QVERIFY2(statusAtStop.startsWith(QLatin1String("Transfers 4: host")), qPrintable(statusAtStop));
    // Every link in flight gets its finished row; none starts after Stop.
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 4);
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(rows.at(n).link, links.at(n));
        QCOMPARE(rows.at(n).caption, QByteArray());
        QCOMPARE(rows.at(n).status, int(ResultRow::Stopped));
        QCOMPARE(rows.at(n).reason, QByteArray("stopped"));
        QVERIFY(rows.at(n).savedPath.isEmpty());
    }
    // Nor is a number left taken.
    QCOMPARE(pageFiles(fixture.state.SaveDir), QByteArrayList());
    QCOMPARE(fixture.host.unlocks, 1);
    QCOMPARE(fixture.client.requestsInFlight(), 0);
    QVERIFY(fixture.state.StopFlag);
}

void TestParallelRun::perHostLimit_data()
{
    QTest::addColumn<int>("perHost"); // 0: the setting as it starts
    QTest::addColumn<int>("most");

    QTest::newRow("default") << 0 << 2;
    QTest::newRow("one at a time") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
}

void TestParallelRun::perHostLimit()
{
    QFETCH(int, perHost);
    QFETCH(int, most);
    TestHttpServer server;
    Response late{200, {}, "cat"};
    late.delay = 100;
    QByteArrayList links;
    for (int n = 0; n < 12; ++n) {
        // Every other link on one host.
        const QByteArray host =
            n % 2 == 0 ? QByteArray("busy.test") : "other" + QByteArray::number(n) + ".test";
        links.append(proxiedLink(host, n));
        server.route("/page" + QByteArray::number(n), late);
    }
    server.route("/one", {200, {}, googlePage(links)});
    RunFixture fixture({localEngine(server, "One")});
    // One at a time, the busy host's last request waits longer than this;
    // waiting for its turn is no silence.
    fixture.run.requestOptions().silenceTimeout = 1000;
    fixture.host.settings.Connections = 8;
    if (perHost > 0)
        fixture.host.settings.ConnectionsPerHost = perHost;
    fixture.host.settings.UseProxy = true;
    fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
    fixture.host.settings.ProxyPort = QString::number(server.port());
    fixture.host.options.wordsOk = "cat";
    fixture.start();

    QCOMPARE(server.requests().size(), 1 + 2 * 12);
    QCOMPARE(server.mostAtOnce("busy.test"), most);
    // The proxy itself is no host: the others went on meanwhile.
    QVERIFY(server.mostAtOnce() > most);
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 12);
    for (const ResultRow &row : rows)
        QVERIFY2(row.value == 1, QByteArray(row.link + ' ' + row.reason).constData());
}

void TestParallelRun::perHostLimitByTheHostAsked_data()
{
    QTest::addColumn<bool>("redirects");
    // The loopback in many spellings is one host.
    QTest::newRow("spellings of one address") << false;
    // Links on many hosts that all send the client on to one.
    QTest::newRow("redirect targets") << true;
}

void TestParallelRun::perHostLimitByTheHostAsked()
{
    QFETCH(bool, redirects);
    TestHttpServer server;
    Response late{200, {}, "cat"};
    late.delay = 30;
    const QByteArray port = QByteArray::number(server.port());
    const QByteArrayList spellings = {"127.0.0.1", "127.1",     "2130706433",      "0x7f000001",
                                      "localhost", "LOCALHOST", "127.000.000.001", "0177.0.0.1"};
    QByteArrayList links;
    for (int n = 0; n < 16; ++n) {
        const QByteArray page = "/page" + QByteArray::number(n);
        server.route(page, late);
        if (redirects) {
            const QByteArray hop = "/hop" + QByteArray::number(n);
            server.route(hop, TestHttpServer::redirect("http://busy.test" + page));
            links.append("http://other" + QByteArray::number(n) + ".test" + hop);
        } else {
            links.append("http://" + spellings.at(n % spellings.size()) + ':' + port + page);
        }
    }
    server.route("/one", {200, {}, googlePage(links)});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = 16;
    if (redirects) {
        fixture.host.settings.UseProxy = true;
        fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
        fixture.host.settings.ProxyPort = QString::number(server.port());
    }
    fixture.host.options.wordsOk = "cat";
    fixture.start();

    if (redirects)
        QCOMPARE(server.mostAtOnce("busy.test"), 2);
    else
        QCOMPARE(server.mostAtOnce(), 2);
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 16);
    for (const ResultRow &row : rows)
        QVERIFY2(row.value == 1, QByteArray(row.link + ' ' + row.reason).constData());
}

void TestParallelRun::stopDuringEnginePages()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/one", silent);
    server.route("/two", silent);
    server.route("/three", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture(
        {localEngine(server, "One"), localEngine(server, "Two"), localEngine(server, "Three")});
    fixture.run.requestOptions().silenceTimeout = 60000;
    fixture.host.settings.Connections = 3;

    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().size() == 2)
            QTimer::singleShot(20, &server, [&] { fixture.run.stop(); });
    });
    fixture.start();

    // Two pages at once on the one host; the third, waiting in the client
    // for its host's turn, never starts and reads as aborted.
    QCOMPARE(sorted(methodsAndPaths(server)), QByteArrayList({"GET /one", "GET /two"}));
    QVERIFY(fixture.rows().isEmpty());
    QCOMPARE(fixture.host.unlocks, 1);
    QCOMPARE(fixture.client.requestsInFlight(), 0);
    QCOMPARE(fixture.host.reported.size(), 3);
    for (const EngineReportEntry &entry : fixture.host.reported)
        QCOMPARE(entry.failureKind(), QByteArray("aborted"));
}

void TestParallelRun::stopSaysHowFarItCame_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QByteArray>("summary");
    // One at a time, Stop finds the second engine not yet asked; with more,
    // every engine page is read before the links.
    QTest::newRow("1 connection") << 1 << 5
                                  << QByteArray("stopped after 4 of 12 links; 1 engine not asked");
    QTest::newRow("8 connections")
        << 8 << 12
        << QByteArray("stopped after 4 of 12 links; Two: no links matched the engine's pattern: "
                      "its page may have changed");
}

// Stop in the middle of a page of links: the links in flight get rows of
// their own mark, not scored; the links never screened are counted in the
// summary and the manifest; the bars stay where Stop found them.
void TestParallelRun::stopSaysHowFarItCame()
{
    QFETCH(int, connections);
    QFETCH(int, rowCount);
    QFETCH(QByteArray, summary);
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    QByteArrayList links;
    for (int n = 0; n < 12; ++n) {
        links.append(proxiedLink("host" + QByteArray::number(n) + ".test", n));
        server.route("/page" + QByteArray::number(n), n < 4 ? Response{200, {}, "cat"} : silent);
    }
    server.route("/one", {200, {}, googlePage(links)});
    server.route("/two", {200, {}, googlePage({})});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    fixture.run.requestOptions().silenceTimeout = 60000;
    fixture.host.options.wordsOk = "cat";
    fixture.host.settings.Connections = connections;
    fixture.host.settings.UseProxy = true;
    fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
    fixture.host.settings.ProxyPort = QString::number(server.port());

    // Once the four quick pages are screened and every connection waits on
    // a silent one.
    const int waiting = rowCount - 4;
    bool stopping = false;
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        const auto silentAsked = std::count_if(server.requests().cbegin(), server.requests().cend(),
                                               [](const TestHttpServer::Request &request) {
                                                   return request.path().startsWith("/page") &&
                                                          request.path().mid(5).toInt() >= 4;
                                               });
        if (!stopping && silentAsked == waiting && fixture.run.progress().screened == 4) {
            stopping = true;
            QTimer::singleShot(20, &server, [&] { fixture.run.stop(); });
        }
    });
    fixture.start();

    const RunProgress &progress = fixture.run.progress();
    QVERIFY(progress.stopped);
    QCOMPARE(progress.links, 12);
    QCOMPARE(progress.screened, 4);
    QCOMPARE(commandSummary(progress, fixture.run.report()), summary);

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), rowCount);
    int cut = 0;
    for (const ResultRow &row : rows) {
        if (row.status != ResultRow::Stopped) {
            QCOMPARE(row.status, int(ResultRow::Yellow));
            continue;
        }
        ++cut;
        QCOMPARE(row.reason, QByteArray("stopped"));
        QCOMPARE(row.caption, QByteArray());
    }
    QCOMPARE(cut, waiting);
    QCOMPARE(fixture.host.position[int(RunHost::Bar::Scan)], 4);
    QCOMPARE(fixture.host.range[int(RunHost::Bar::Scan)], 12);
    QCOMPARE(fixture.host.position[int(RunHost::Bar::Engines)], 0);

    // The run folder tells the same, and reads back.
    RunManifest manifest;
    QCOMPARE(readManifest(fixture.state.SaveDir, &manifest), QString());
    QCOMPARE(manifest.state, RunManifest::State::Stopped);
    QCOMPARE(manifest.progress.links, 12);
    QCOMPARE(manifest.progress.linksNotScreened(), 8);
    QCOMPARE(std::count_if(manifest.rows.cbegin(), manifest.rows.cend(),
                           [](const ResultRow &row) { return row.status == ResultRow::Stopped; }),
             qsizetype(waiting));
}

void TestParallelRun::errorInsideARun_data()
{
    QTest::addColumn<bool>("inLink");
    QTest::newRow("asking an engine") << false;
    QTest::newRow("starting a link") << true;
}

void TestParallelRun::errorInsideARun()
{
    QFETCH(bool, inLink);
    TestHttpServer server;
    server.route("/page", {200, {}, "cat"});
    server.route("/one", {200, {}, googlePage({server.url("/page"), server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.wordsOk = "cat";
    fixture.host.settings.Connections = 4;
    fixture.host.settingsThrowInside = !inLink;
    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [&] { fixture.host.settingsThrowInside = true; });

    QCOMPARE(QCoro::waitFor(errorOf(fixture.run.start())), QStringLiteral("std::bad_alloc"));
    QVERIFY(!fixture.run.isBusy());
    QCOMPARE(fixture.host.unlocks, 1);
    QCOMPARE(methodsAndPaths(server), inLink ? QByteArrayList{"GET /one"} : QByteArrayList());

    server.disconnect();
    fixture.host.settingsThrowInside = false;
    fixture.start();
    QCOMPARE(fixture.host.unlocks, 2);
    QCOMPARE(fixture.rows().size(), 2);
    QCOMPARE(fixture.rows().first().value, 1);
}

void TestParallelRun::oneRequestMatchesTwo_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("limits");
    QTest::addColumn<bool>("unknownSize");
    for (const int connections : {1, 4}) {
        const QByteArray count = QByteArray::number(connections) + " connection(s), ";
        QTest::newRow(QByteArray(count + "limits").constData()) << connections << true << true;
        QTest::newRow(QByteArray(count + "limits, no unknown size").constData())
            << connections << true << false;
        QTest::newRow(QByteArray(count + "no limits").constData()) << connections << false << true;
    }
}

// Sized from the download's own header, a run lists, values, marks and saves
// what it does with a HEAD first, asking each link once; only a link that
// cannot be reached tells its failure without the HEAD's name.
void TestParallelRun::oneRequestMatchesTwo()
{
    QFETCH(int, connections);
    QFETCH(bool, limits);
    QFETCH(bool, unknownSize);

    struct Outcome
    {
        QByteArrayList rows;
        QStringList files;
        QByteArrayList requests;
    };
    const auto runWith = [&](bool oneRequest) {
        TestHttpServer server;
        const QByteArrayList links = sizeRun(server);
        server.route("/one", {200, {}, googlePage(links)});
        RunFixture fixture({localEngine(server, "One")});
        fixture.host.settings.Connections = connections;
        fixture.host.settings.OneRequest = oneRequest;
        fixture.host.options.wordsOk = "cat,\xd0\xba\xd0\xbe\xd1\x82";
        fixture.host.options.forceHtml = false;
        fixture.host.options.sizes = {unknownSize, limits, "2", limits, "5"};
        fixture.start();
        Outcome outcome;
        for (const ResultRow &row : fixture.rows())
            outcome.rows.append(fullRowText(row));
        outcome.files = QDir(fixture.state.SaveDir).entryList(QDir::Files, QDir::Name);
        outcome.requests = methodsAndPaths(server);
        [&] { QCOMPARE(outcome.rows.size(), links.size()); }();
        return outcome;
    };
    const Outcome two = runWith(false);
    Outcome one = runWith(true);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(sorted(one.requests),
             QByteArrayList({"GET /a", "GET /a2", "GET /big", "GET /big", "GET /chunked",
                             "GET /chunked-big", "GET /cut", "GET /empty", "GET /gone", "GET /koi",
                             "GET /mid", "GET /missing", "GET /one", "GET /r", "GET /small",
                             "GET /unknown-reset"}));
    for (QByteArray &row : one.rows) {
        if (row.contains(" http 0 "))
            row.replace(" (", " (HEAD failed: ");
    }

    if (connections == 1) {
        QCOMPARE(one.rows, two.rows);
    } else {
        // Rows of equal value stand in the order they ended.
        QCOMPARE(sorted(one.rows), sorted(two.rows));
    }
    QCOMPARE(one.files, two.files);
}

QTEST_GUILESS_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
