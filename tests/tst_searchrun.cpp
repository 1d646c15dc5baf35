/*
 * Drives whole search runs against a local TestHttpServer and checks what reaches the server, the
 * result rows, the saved files, and the host's locks, bars and errors. Each test routes engine
 * pages and link pages on the server, builds a RunFixture from engine rows, and sets the fake
 * host's options and settings. It then calls start or count and inspects the outcome once that
 * returns. Tables built with addRowAtConnections run each case at one connection and at four.
 * Stops, option changes and route swaps are injected from server or client signals while a run is
 * in progress.
 */
#include "engines/EngineCatalogue.h"
#include "platform/SecretStore.h"
#include "search/StatusLine.h"
#include "search/WordCounter.h"
#include "support/ErrorOf.h"
#include "support/Gzip.h"
#include "support/RunFixture.h"
#include "support/RunPages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

// Lets a Response be stored in a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

using Response = TestHttpServer::Response;

// A preset from the catalogue, asking the test server in place of its host.
EngineRow presetOnServer(const QByteArray &name, const TestHttpServer &server)
{
    // Looks the preset up by engine name; an unknown name ends the test program through qFatal.
    for (const EnginePreset &preset : enginePresets()) {
        if (preset.engine.name != name)
            continue;
        EngineRow row = preset.engine;
        const qsizetype path = row.urlTemplate.indexOf('/', row.urlTemplate.indexOf("//") + 2);
        row.urlTemplate = server.url(row.urlTemplate.mid(path));
        // Ticked so that the run asks this engine.
        row.ticked = true;
        return row;
    }
    qFatal("no preset %s", name.constData());
}

} // namespace

// Each row of a behaviour table, with one connection and with four: the
// per-link step is the same whichever driver hands it the link.
template <typename... Values> void addRowAtConnections(const char *name, const Values &...values)
{
    // The fold expression streams the connection count first and then every value in order, so
    // each table using this helper must declare an int "connections" as its first column; a row
    // named "whole page" becomes "whole page, 1 connection" and "whole page, 4 connections".
    for (const int connections : {1, 4})
        ((QTest::addRow("%s, %d connection%s", name, connections, connections == 1 ? "" : "s")
          << connections)
         << ... << values);
}

class TestSearchRun : public QObject
{
    Q_OBJECT

private slots:
    void roadOfOneSearch();
    void enginesOfEveryKind();
    void noEngineTicked();
    void sizeOptionsDecideDownload_data();
    void sizeOptionsDecideDownload();
    void savingOff();
    void sameLinkTwice();
    void unreachableEngineIsSkipped();
    void failedHeaderRequest();
    void privateLinks_data();
    void privateLinks();
    void brokenDownloads_data();
    void brokenDownloads();
    void errorInsideACommand_data();
    void errorInsideACommand();
    void wordTestsAndStatus_data();
    void wordTestsAndStatus();
    void showOnlyGoodResult();
    void optionsChangedDuringALink();
    void stopDuringEnginePage();
    void stopDuringLink();
    void failingProxyNamedOnce_data();
    void failingProxyNamedOnce();
    void stopOnAPageOfDeadLinks_data();
    void stopOnAPageOfDeadLinks();
    void redirectStoppedByBudget_data();
    void redirectStoppedByBudget();
    void runFolderCannotBeCreated();
    void untickedProxyIsCleared();
    void linkCannotEscapeRunFolder_data();
    void linkCannotEscapeRunFolder();
    void rowWithoutPageLeavesNoFile_data();
    void rowWithoutPageLeavesNoFile();
    void linkAtPageNameNotWrittenThrough_data();
    void linkAtPageNameNotWrittenThrough();
};

void TestSearchRun::roadOfOneSearch()
{
    TestHttpServer server;
    server.route(
        "/search",
        {200, {}, googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm"})});
    server.route("/a.htm", {200, {}, "cats, a cat and a CAT"});
    server.route("/b.htm", {200, {}, "dogs only"});

    QList<EngineRow> rows = builtInEngines();
    for (EngineRow &row : rows)
        row.ticked = row.name == "Google";
    RunFixture fixture(rows);
    FakeRunHost &host = fixture.host;
    host.options.searchString = "cats";
    host.options.wordsOk = "cat";
    host.settings.UseProxy = true;
    host.settings.Proxy = QStringLiteral("127.0.0.1");
    host.settings.ProxyPort = QString::number(server.port());
    // Run folders 1 and 3 already exist, so this search gets run folder 2, the first free number,
    // as checked below.
    QDir(host.settings.RootDir).mkpath(QStringLiteral("1"));
    QDir(host.settings.RootDir).mkpath(QStringLiteral("3"));

    fixture.start();

    const QList<TestHttpServer::Request> requests = server.requests();
    // One engine page, then a HEAD and a GET for each of the two links.
    QCOMPARE(requests.size(), 5);
    // Every byte of the search string is percent-encoded: "cats" becomes "%63%61%74%73".
    QCOMPARE(requests.at(0).line,
             QByteArray("GET http://www.google.com/search?q=%63%61%74%73&num=10 HTTP/1.1"));
    QCOMPARE(methodsAndPaths(server).mid(1),
             QByteArrayList({"HEAD /a.htm", "GET /a.htm", "HEAD /b.htm", "GET /b.htm"}));
    // The engine request carries the program's fixed User-Agent and neither a From nor a Referer
    // header.
    QCOMPARE(requests.at(0).header("User-Agent"), QByteArray("Maldreth Korvanel1.0"));
    QVERIFY(!requests.at(0).hasHeader("From"));
    QVERIFY(!requests.at(0).hasHeader("Referer"));

    const QString runFolder =
        QDir::toNativeSeparators(host.settings.RootDir + QStringLiteral("/2"));
    QCOMPARE(fixture.state.SaveDir, runFolder);
    const QList<ResultRow> result = fixture.rows();
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).link, QByteArray("http://pages.example/a.htm"));
    // "cats, a cat and a CAT" scores 3 for the word "cat", so "cats" and the upper-case form both
    // count.
    QCOMPARE(result.at(0).value, 3);
    QCOMPARE(result.at(0).caption, QByteArray("3"));
    QCOMPARE(result.at(0).status, int(ResultRow::Yellow));
    // Size is in whole KiB: the 21-byte page rounds down to "0".
    QCOMPARE(result.at(0).size, QByteArray("0"));
    QCOMPARE(result.at(0).savedPath, runFolder + QStringLiteral("/1.htm"));
    QCOMPARE(readFile(result.at(0).savedPath), QByteArray("cats, a cat and a CAT"));
    QCOMPARE(result.at(1).value, 0);
    // The dog page has no "cat" and scores 0, which is red.
    QCOMPARE(result.at(1).status, int(ResultRow::Red));
    QCOMPARE(result.at(1).savedPath, runFolder + QStringLiteral("/2.htm"));

    QCOMPARE(fixture.results.caption(0), QByteArray("Word count"));
    QCOMPARE(fixture.results.caption(2), QByteArray("Links"));
    // The window is locked once for a Search command and unlocked once, and the search page is
    // shown.
    QCOMPARE(host.locks, QList<RunHost::CommandKind>({RunHost::CommandKind::Search}));
    QCOMPARE(host.unlocks, 1);
    QVERIFY(host.searchPageShown);
    // Both bars end full: the first at 7 of 7, the second at 2 of 2, one step per link.
    QCOMPARE(host.range[0], 7);
    QCOMPARE(host.position[0], 7);
    QCOMPARE(host.range[1], 2);
    QCOMPARE(host.position[1], 2);
    QVERIFY(!fixture.run.isBusy());
}

// One search through engines of every kind: a JSON API that wants a key in a
// header and answers compressed, a result page whose links are written with
// entities and wrapped in a redirector, an engine whose key is not set, and
// an engine of the first file version.
void TestSearchRun::enginesOfEveryKind()
{
    TestHttpServer server;
    // The JSON answer writes its URL with "\/" escaped slashes, so the parser must undo JSON
    // escapes to get the link to /one.htm.
    const QByteArray brave = R"({"type":"search","web":{"type":"search","results":[)"
                             R"({"title":"One","url":"http:\/\/127.0.0.1:)" +
                             QByteArray::number(server.port()) +
                             R"(\/one.htm","profile":{"url":"https://x.example/"}}]}})";
    // The body is gzip-wrapped and labelled so; the run must ask for gzip and unpack the body
    // before parsing.
    server.route("/res/v1/web/search", {200,
                                        {{"Content-Type", "application/json; charset=utf-8"},
                                         {"Content-Encoding", "gzip"}},
                                        gzipStored(brave)});
    // The result link is a redirector URL whose "u" parameter holds "a1" followed by the base64url
    // form of the real link, then "&amp;" as an HTML entity; the Mojeek web row below makes the
    // run take "u", drop the "a1" prefix and decode the rest, giving /two.htm?a=1&b=2.
    const QByteArray wrapped =
        server.url("/url?u=a1") +
        server.url("/two.htm?a=1&b=2")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
        "&amp;ved=7";
    // The page declares a windows-1251 charset, and its link text is bytes in that charset.
    server.route("/search", {200,
                             {{"Content-Type", "text/html; charset=windows-1251"}},
                             "<ul class=\"results-standard\"><li><a class=\"ob\" href=\"" +
                                 wrapped + "\">\xCA\xEE\xF8\xEA\xE0</a></li></ul>"});
    server.route("/old", {200, {}, googlePage({server.url("/three.htm")})});
    for (const QByteArray page : {"/one.htm", "/two.htm", "/three.htm"})
        server.route(page, {200, {}, "cat"});

    // The "Mojeek web" preset gets the redirector rules; the plain "Mojeek" preset added below is
    // the one whose secret is left unset.
    EngineRow mojeek = presetOnServer("Mojeek web", server);
    mojeek.linkParameter = "u";
    mojeek.linkEncoding = "base64url";
    mojeek.linkPrefix = "a1";
    // The first built-in engine, renamed and pointed at /old, stands for an engine row of the
    // first file version.
    EngineRow old = builtInEngines().first();
    old.name = "Old";
    old.ticked = true;
    old.queryPrefix = server.url("/old?q=");
    RunFixture fixture({presetOnServer("Brave Search", server), mojeek,
                        presetOnServer("OpenAlex", server), presetOnServer("Mojeek", server), old});
    // Keys for "brave" and "openalex" are written to a file store in the save root; no "mojeek"
    // key is written.
    auto store = std::make_unique<FileSecretStore>(
        fixture.saveRoot.filePath(QStringLiteral("secrets.json")));
    QCOMPARE(QCoro::waitFor(store->write("brave", "key-5678")).status, SecretAnswer::Status::Done);
    QCOMPARE(QCoro::waitFor(store->write("openalex", "oa-key-9999")).status,
             SecretAnswer::Status::Done);
    fixture.run.setSecretStore(std::move(store));
    fixture.host.options.searchString = "a b";
    fixture.host.options.wordsOk = "cat";
    fixture.start();

    QByteArrayList links;
    for (const ResultRow &row : fixture.rows())
        links.append(row.link);
    // Links arrive in engine order, one from each engine that was asked.
    QCOMPARE(links, QByteArrayList({server.url("/one.htm"), server.url("/two.htm?a=1&b=2"),
                                    server.url("/three.htm")}));
    const QList<TestHttpServer::Request> asked = server.requests();
    // "a b" is sent with each byte percent-encoded, and the Brave key goes in a request header,
    // while the OpenAlex key goes in the query as api_key.
    QCOMPARE(asked.first().path(), QByteArray("/res/v1/web/search?q=%61%20%62&count=10"));
    QCOMPARE(asked.first().header("X-Subscription-Token"), QByteArray("key-5678"));
    QVERIFY(asked.first().header("Accept-Encoding").contains("gzip"));
    QByteArrayList engineTargets;
    for (const TestHttpServer::Request &request : asked) {
        const QByteArray target = request.path().split('?').first();
        if (!target.endsWith(".htm"))
            engineTargets.append(target);
    }
    // Mojeek's API, without its key, is not asked.
    QCOMPARE(engineTargets, QByteArrayList({"/res/v1/web/search", "/search", "/works", "/old"}));
    QVERIFY(std::any_of(asked.cbegin(), asked.cend(), [](const TestHttpServer::Request &request) {
        return request.path().startsWith("/works?api_key=oa-key-9999&");
    }));

    const QList<EngineReportEntry> &report = fixture.run.report().entries();
    QCOMPARE(report.size(), 5);
    QCOMPARE(report.at(0).found, 1);
    QCOMPARE(report.at(1).found, 1);
    // The report keeps the placeholder "{secret:openalex}" in the URL instead of the key itself.
    QVERIFY(report.at(2).url.startsWith(server.url("/works?api_key={secret:openalex}&")));
    QCOMPARE(report.at(3).line(),
             QByteArray("Mojeek: not asked: the secret \"mojeek\" is not set"));
    QCOMPARE(report.at(4).found, 1);
    // The run manifest records the missing secret and holds neither key.
    const QByteArray manifest = readFile(fixture.state.SaveDir + QStringLiteral("/run.json"));
    QVERIFY(manifest.contains("missing-secret"));
    for (const QByteArray key : {"key-5678", "oa-key-9999"})
        QVERIFY(!manifest.contains(key));
}

void TestSearchRun::noEngineTicked()
{
    TestHttpServer server;
    RunFixture fixture({localEngine(server, "One", false), localEngine(server, "Two", false)});
    // Bar 1 is set beforehand to show that a run with no ticked engine leaves it untouched.
    fixture.host.position[1] = 42;
    fixture.start();

    QVERIFY(server.requests().isEmpty());
    QVERIFY(fixture.rows().isEmpty());
    // The engine bar still reaches 2 for the two unticked engines, and the window is unlocked
    // once.
    QCOMPARE(fixture.host.position[0], 2);
    QCOMPARE(fixture.host.position[1], 42);
    QCOMPARE(fixture.host.unlocks, 1);
    QVERIFY(!fixture.host.locked);
}

void TestSearchRun::sizeOptionsDecideDownload_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("sendLength");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("unknownSize");
    QTest::addColumn<bool>("minOn");
    QTest::addColumn<bool>("maxOn");
    QTest::addColumn<bool>("downloaded");

    // After connections the columns are sendLength, length, unknownSize, minOn, maxOn and
    // downloaded. The row names give the limits as 2 and 200 KiB: 2048 is exactly 2 KiB and so not
    // above, while 3072 is above; 204800 is exactly 200 KiB and so not below, while 204799 is
    // below.
    addRowAtConnections("no length, unknown allowed", false, 0, true, true, true, true);
    addRowAtConnections("no length, unknown refused", false, 0, false, false, false, false);
    addRowAtConnections("length 0 is unknown", true, 0, false, false, false, false);
    addRowAtConnections("2048 not above min 2", true, 2048, true, true, false, false);
    addRowAtConnections("3072 above min 2", true, 3072, true, true, false, true);
    addRowAtConnections("204800 not below max 200", true, 204800, true, false, true, false);
    addRowAtConnections("204799 below max 200", true, 204799, true, false, true, true);
}

void TestSearchRun::sizeOptionsDecideDownload()
{
    QFETCH(int, connections);
    QFETCH(bool, sendLength);
    QFETCH(int, length);
    QFETCH(bool, unknownSize);
    QFETCH(bool, minOn);
    QFETCH(bool, maxOn);
    QFETCH(bool, downloaded);

    TestHttpServer server;
    Response page{200, {}, QByteArray(length, 'x')};
    // Without a Content-Length header the server closes the connection after the body, so the
    // download still has an end.
    page.contentLength = sendLength;
    if (!sendLength)
        page.keepAlive = false;
    server.route("/page", page);
    server.route("/one", {200, {}, googlePage({server.url("/page")})});

    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    fixture.host.options.sizes.unknownSize = unknownSize;
    fixture.host.options.sizes.minChecked = minOn;
    fixture.host.options.sizes.maxChecked = maxOn;
    fixture.start();

    QCOMPARE(methodsAndPaths(server).contains("GET /page"), downloaded);
    const QList<ResultRow> rows = fixture.rows();
    // Each link gets a row whether or not its page was fetched.
    QCOMPARE(rows.size(), 1);
    // A page that was not downloaded leaves no file.
    if (downloaded)
        QCOMPARE(readFile(rows.first().savedPath).size(), length);
    else
        QVERIFY(rows.first().savedPath.isEmpty());
    // Size is shown in KiB, so a downloaded 3072-byte page reads "3" and a skipped page "0".
    QCOMPARE(rows.first().size, QByteArray::number(downloaded ? length / 1024 : 0));
}

void TestSearchRun::savingOff()
{
    TestHttpServer server;
    server.route("/page", {200, {}, "cat"});
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    // An earlier run saved under a root of its own.
    const QString root = fixture.host.settings.RootDir;
    // The first run uses a root of its own, so the second run's root can be checked as never
    // created.
    fixture.host.settings.RootDir = fixture.saveRoot.path() + QStringLiteral("/earlier");
    fixture.start();
    const QString earlier = fixture.state.SaveDir;
    QVERIFY(QFileInfo(earlier).isDir());
    fixture.host.settings.RootDir = root;
    // With saving off the run needs no run folder: the root is never made and SaveDir keeps the
    // earlier run's folder.
    fixture.host.options.save = false;
    fixture.host.options.wordsOk = "cat";

    fixture.start();

    QVERIFY(!QFileInfo::exists(fixture.host.settings.RootDir));
    QCOMPARE(fixture.state.SaveDir, earlier);
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    // An unsaved row shows "Download" as its size, yet the page is still fetched and scored,
    // giving 1.
    QCOMPARE(rows.first().size, QByteArray("Download"));
    QVERIFY(rows.first().savedPath.isEmpty());
    QCOMPARE(rows.first().value, 1);
}

void TestSearchRun::sameLinkTwice()
{
    TestHttpServer server;
    server.route("/page", {200, {}, "cat"});
    server.route("/one", {200, {}, googlePage({server.url("/page"), server.url("/page")})});
    server.route("/two", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    // Duplicates are not merged: the link appears twice on one engine page and once on another,
    // giving three rows, and each row's page is saved under its own name.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(
        QSet<QString>({rows.at(0).savedPath, rows.at(1).savedPath, rows.at(2).savedPath}).size(),
        3);
}

void TestSearchRun::unreachableEngineIsSkipped()
{
    TestHttpServer server;
    // closeAfter 10 cuts this engine page after ten bytes, so its link to never.example is never
    // read and gives no row.
    Response broken{200, {}, googlePage({"http://never.example/"})};
    broken.closeAfter = 10;
    server.route("/one", broken);
    server.route("/page", {200, {}, "x"});
    server.route("/two", {200, {}, googlePage({server.url("/page")})});

    EngineRow refused = localEngine(server, "Refused");
    // This engine's address refuses connections; both failing engines are skipped without any
    // error reaching the host, and the third engine's link is still screened.
    refused.queryPrefix = TestHttpServer::refusingUrl() + "/?q=";
    RunFixture fixture({refused, localEngine(server, "One"), localEngine(server, "Two")});
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().link, server.url("/page"));
    QVERIFY(fixture.host.errors.isEmpty());
}

void TestSearchRun::failedHeaderRequest()
{
    TestHttpServer server;
    // The only link points at a refusing address, so its HEAD fails before any download.
    server.route("/one", {200, {}, googlePage({TestHttpServer::refusingUrl() + "/gone"})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.wordsOk = "";
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    // The failed link's row scores 0, is red, has no saved file and names the refused HEAD as its
    // reason.
    QCOMPARE(rows.first().value, 0);
    QCOMPARE(rows.first().caption, QByteArray("0"));
    QCOMPARE(rows.first().status, int(ResultRow::Red));
    QVERIFY(rows.first().savedPath.isEmpty());
    QCOMPARE(rows.first().reason, QByteArray("HEAD failed: connection refused"));
}

// A remote engine's page cannot send the program to loopback or private
// addresses, in any spelling or through a link parameter; an engine on such
// an address itself (a search service of the user's own) can.
void TestSearchRun::privateLinks_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("remoteEngine");
    addRowAtConnections("remote engine", true);
    addRowAtConnections("engine on the loopback", false);
}

void TestSearchRun::privateLinks()
{
    QFETCH(int, connections);
    QFETCH(bool, remoteEngine);

    TestHttpServer server;
    const QByteArray port = QByteArray::number(server.port());
    // The loopback target appears three ways: as the server's own URL, with a decimal-number host,
    // and as the IPv6 loopback inside a redirector's "q" parameter; a fourth link is public.
    const QByteArrayList links = {server.url("/admin"), "http://2130706433:" + port + "/admin",
                                  "http://www.google.com/url?q=http://[::1]:" + port +
                                      "/admin&sa=U",
                                  "http://public.example/page"};
    server.route("/one", {200, {}, googlePage(links)});
    server.route("/admin", {200, {}, "cat"});
    server.route("/page", {200, {}, "cat"});

    EngineRow engine = localEngine(server, "One");
    engine.linkParameter = "q";
    // The remote case points the engine at a public host name; through the proxy below, the
    // request still reaches the test server.
    if (remoteEngine)
        engine.queryPrefix = "http://engine.example/one?q=";
    RunFixture fixture({engine});
    fixture.host.options.wordsOk = "cat";
    fixture.host.settings.Connections = connections;
    // All requests go through the test server as proxy, which is how engine.example and
    // public.example get answered.
    fixture.host.settings.UseProxy = true;
    fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
    fixture.host.settings.ProxyPort = QString::number(server.port());
    fixture.start();

    QHash<QByteArray, ResultRow> rows;
    for (const ResultRow &row : fixture.rows())
        rows.insert(row.link, row);
    QCOMPARE(rows.size(), 4);
    const QByteArrayList privateLinks = {server.url("/admin"),
                                         "http://2130706433:" + port + "/admin",
                                         "http://[::1]:" + port + "/admin"};
    for (const QByteArray &link : privateLinks) {
        QVERIFY2(rows.contains(link), link.constData());
        // From a remote engine, each private link gets value 0 and the reason "private address
        // refused" and is never requested. From a loopback engine, all three are fetched with one
        // HEAD and one GET each, and each scores 1.
        QCOMPARE(rows[link].value, remoteEngine ? 0 : 1);
        QCOMPARE(rows[link].reason,
                 remoteEngine ? QByteArray("private address refused") : QByteArray());
    }
    QCOMPARE(rows["http://public.example/page"].value, 1);
    const QByteArrayList asked = methodsAndPaths(server);
    QCOMPARE(asked.count("GET /page"), 1);
    QCOMPARE(asked.count("GET /admin"), remoteEngine ? 0 : 3);
    QCOMPARE(asked.count("HEAD /admin"), remoteEngine ? 0 : 3);
}

// A download that fails leaves no page: nothing is saved or scored of a body
// cut short, and the row says why.
void TestSearchRun::brokenDownloads_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QByteArray>("options"); // "unknown refused", "max 200", "cap 1 MiB", "stop"
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("reason");

    // 5000 repeats of "cat " make a 20000-byte body, long enough to be cut after 1000 bytes.
    const QByteArray body = QByteArray("cat ").repeated(5000);
    addRowAtConnections("whole page", Response{200, {}, body}, QByteArray(), body, QByteArray());

    Response closed{200, {}, body};
    closed.closeAfter = 1000;
    addRowAtConnections("closed mid-body", closed, QByteArray(), QByteArray(),
                        QByteArray("connection closed early"));
    Response reset = closed;
    reset.reset = true;
    addRowAtConnections("reset mid-body", reset, QByteArray(), QByteArray(),
                        QByteArray("connection reset"));
    // One 1000-byte piece every 5 seconds is far beyond the 300 ms silence time-out set in the
    // test, so the download ends with "time-out".
    Response quiet{200, {}, body};
    quiet.dripBytes = 1000;
    quiet.dripInterval = 5000;
    addRowAtConnections("silent mid-body", quiet, QByteArray(), QByteArray(),
                        QByteArray("time-out"));
    // A piece every 50 ms keeps the download going until the Stop set up for the "stop" option
    // arrives.
    Response drip{200, {}, body};
    drip.dripBytes = 1000;
    drip.dripInterval = 50;
    addRowAtConnections("stopped mid-body", drip, QByteArray("stop"), QByteArray(),
                        QByteArray("stopped"));
    // A 1.5 MiB body against a cap set to 1 MiB.
    const QByteArray large(1536 * 1024, 'c');
    addRowAtConnections("body over the cap", Response{200, {}, large}, QByteArray("cap 1 MiB"),
                        QByteArray(), QByteArray("body over 1 MiB"));

    // The maximum holds for the body, whatever the header said.
    Response lying{200, {{"Content-Length", "1000"}}, QByteArray(204800, 'c')};
    // The header claims 1000 bytes, but the chunked body carries 204800, exactly the 200 KiB
    // maximum, so only the count of body bytes received can refuse it.
    lying.chunked = true;
    addRowAtConnections("header understates, one byte over the maximum", lying,
                        QByteArray("max 200"), QByteArray(), QByteArray("over the maximum size"));
    const QByteArray justUnder(204799, 'c');
    lying.body = justUnder;
    addRowAtConnections("header understates, just under the maximum", lying, QByteArray("max 200"),
                        justUnder, QByteArray());
    // With no length and no keep-alive, the size is known only as the body arrives.
    Response unsized{200, {}, QByteArray(300 * 1024, 'c')};
    unsized.contentLength = false;
    unsized.keepAlive = false;
    addRowAtConnections("unknown size over the maximum", unsized, QByteArray("max 200"),
                        QByteArray(), QByteArray("over the maximum size"));

    // A size known from the header to be over 200 KiB is refused before download, with a reason
    // different from a body found too large while downloading.
    addRowAtConnections("size over the maximum", Response{200, {}, QByteArray(300 * 1024, 'c')},
                        QByteArray("max 200"), QByteArray(),
                        QByteArray("not downloaded: size limits"));
    addRowAtConnections("unknown size refused", unsized, QByteArray("unknown refused"),
                        QByteArray(), QByteArray("not downloaded: unknown size"));
}

void TestSearchRun::brokenDownloads()
{
    QFETCH(int, connections);
    QFETCH(Response, response);
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, reason);

    TestHttpServer server;
    server.route("/page", response);
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    // A short silence time-out lets the silent case fail fast.
    fixture.run.requestOptions().silenceTimeout = 300;
    fixture.host.options.wordsOk = "cat";
    // The options string turns on at most one of these settings per row; an empty string leaves
    // unknown sizes allowed and no maximum.
    fixture.host.options.sizes.unknownSize = options != "unknown refused";
    fixture.host.options.sizes.maxChecked = options == "max 200";
    if (options == "cap 1 MiB")
        fixture.run.requestOptions().maxBodySize = 1024 * 1024;
    if (options == "stop") {
        // Stop is called from the client's packet signal once the server's last request is the GET
        // of /page, so it lands while the body is still dripping.
        QObject::connect(&fixture.client, &HttpClient::packetReceived, &server, [&] {
            if (server.requests().last().method == "GET" &&
                server.requests().last().path() == "/page")
                fixture.run.stop();
        });
    }
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().reason, reason);
    // A page that did not come whole leaves no file.
    if (page.isEmpty())
        QVERIFY(rows.first().savedPath.isEmpty());
    else
        QCOMPARE(readFile(rows.first().savedPath), page);
    // A cut or refused download counts as an empty page: size "0" and the word count of an empty
    // body. The whole page gives 20000/1024 = "19" and a score of 5000.
    QCOMPARE(rows.first().size, QByteArray::number(page.size() / 1024));
    QCOMPARE(rows.first().value, CountWords(page, "cat", false));
    // The row's reason is also the tool tip of its first column.
    QCOMPARE(fixture.results.index(0, 0).data(Qt::ToolTipRole).toString(),
             QString::fromLatin1(reason));
}

// Whatever throws inside a command, the command unwinds: the window is
// unlocked, the run is idle, the error reaches the caller, and the next
// command runs as usual.
void TestSearchRun::errorInsideACommand_data()
{
    QTest::addColumn<bool>("count");
    QTest::newRow("search run") << false;
    QTest::newRow("result count") << true;
}

void TestSearchRun::errorInsideACommand()
{
    QFETCH(bool, count);
    TestHttpServer server;
    server.route("/page", {200, {}, "cat"});
    QByteArray enginePage = googlePage({server.url("/page")});
    // The extra text is a result-count line for the count command to read.
    enginePage += "Results <b>1</b> - <b>5</b> of about <b>12</b> for <b>";
    server.route("/one", {200, {}, enginePage});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two", false)});
    fixture.host.options.wordsOk = "cat";
    // The fake host throws std::bad_alloc from inside the command while it reads settings.
    fixture.host.settingsThrowInside = true;

    // errorOf turns the exception that ends the awaited command into its text, so one check serves
    // both the search and the count command.
    QCOMPARE(QCoro::waitFor(errorOf(count ? countResults(fixture.run) : fixture.run.start())),
             QStringLiteral("std::bad_alloc"));
    QVERIFY(!fixture.run.isBusy());
    QVERIFY(!fixture.host.locked);
    QCOMPARE(fixture.host.unlocks, 1);
    // The engine bar still ends at 2 for the two engines after the error.
    QCOMPARE(fixture.host.position[int(RunHost::Bar::Engines)], 2);

    fixture.host.settingsThrowInside = false;
    // With throwing turned off, the same fixture runs the same command normally: a second unlock
    // and one row, green for a count and yellow for a search.
    count ? fixture.count() : fixture.start();
    QCOMPARE(fixture.host.unlocks, 2);
    QCOMPARE(fixture.rows().size(), 1);
    QCOMPARE(fixture.rows().first().status, int(count ? ResultRow::Green : ResultRow::Yellow));
}

void TestSearchRun::wordTestsAndStatus_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("ok");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QByteArray>("yellow");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("status");

    const QByteArray ten = "10";
    // After connections the columns are page, ok, bad, all, yellow, value and status. Three
    // forbidden words give -3 and red even though a required word is present.
    addRowAtConnections("forbidden wins", QByteArray("spam spam spam cat"), QByteArray("cat"),
                        QByteArray("spam"), false, ten, -3, int(ResultRow::Red));
    addRowAtConnections("no required words", QByteArray("cat"), QByteArray(), QByteArray(), false,
                        ten, 0, int(ResultRow::Red));
    addRowAtConnections("one is yellow", QByteArray("cat"), QByteArray("cat"), QByteArray(), false,
                        ten, 1, int(ResultRow::Yellow));
    // With threshold "10", ten matches stay yellow and eleven turn green: green needs more than
    // the threshold.
    addRowAtConnections("ten is yellow", QByteArray("cat ").repeated(10), QByteArray("cat"),
                        QByteArray(), false, ten, 10, int(ResultRow::Yellow));
    addRowAtConnections("eleven is green", QByteArray("cat ").repeated(11), QByteArray("cat"),
                        QByteArray(), false, ten, 11, int(ResultRow::Green));
    // A threshold that is not a number acts as 10 here.
    addRowAtConnections("odd threshold is 10", QByteArray("cat ").repeated(11), QByteArray("cat"),
                        QByteArray(), false, QByteArray("lots"), 11, int(ResultRow::Green));
    // With threshold "1", two matches are above it and green.
    addRowAtConnections("threshold 1", QByteArray("cat cat"), QByteArray("cat"), QByteArray(),
                        false, QByteArray("1"), 2, int(ResultRow::Green));
    // With "red" counted twice and "blue" once, requiring all words gives 1 and any word gives 2.
    addRowAtConnections("all words", QByteArray("red red blue"), QByteArray("red,blue"),
                        QByteArray(), true, ten, 1, int(ResultRow::Yellow));
    addRowAtConnections("any word", QByteArray("red red blue"), QByteArray("red,blue"),
                        QByteArray(), false, ten, 2, int(ResultRow::Yellow));
}

void TestSearchRun::wordTestsAndStatus()
{
    QFETCH(int, connections);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, ok);
    QFETCH(QByteArray, bad);
    QFETCH(bool, all);
    QFETCH(QByteArray, yellow);
    QFETCH(int, value);
    QFETCH(int, status);

    TestHttpServer server;
    server.route("/page", {200, {}, page});
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    fixture.host.options.wordsOk = ok;
    fixture.host.options.wordsBad = bad;
    fixture.host.options.allWords = all;
    // The threshold is set as text, the form in which the settings hold it.
    fixture.host.settings.Yellow = QString::fromLatin1(yellow);
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value, value);
    QCOMPARE(rows.first().caption, QByteArray::number(value));
    QCOMPARE(rows.first().status, status);
}

void TestSearchRun::showOnlyGoodResult()
{
    TestHttpServer server;
    server.route("/good", {200, {}, "cat"});
    server.route("/none", {200, {}, "dog"});
    server.route("/bad", {200, {}, "cat spam"});
    server.route(
        "/one",
        {200, {}, googlePage({server.url("/good"), server.url("/none"), server.url("/bad")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.wordsOk = "cat";
    fixture.host.options.wordsBad = "spam";
    // showGoodOnly removes both the row with no required word and the row with a forbidden word,
    // keeping only /good.
    fixture.host.options.showGoodOnly = true;
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().link, server.url("/good"));
    // The pages of removed rows stay in the run folder, beside its manifest.
    QCOMPARE(QDir(fixture.state.SaveDir).entryList({QStringLiteral("*.htm")}, QDir::Files).size(),
             3);
}

// Each link reads the options once, as it starts: a change made while a link
// is on its way holds from the next link on.
void TestSearchRun::optionsChangedDuringALink()
{
    TestHttpServer server;
    server.route("/a", {200, {}, "cat dog dog"});
    server.route("/b", {200, {}, "cat dog dog"});
    server.route("/one", {200, {}, googlePage({server.url("/a"), server.url("/b")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.wordsOk = "cat";
    // The change is made when the HEAD of /a arrives, after /a has already read its options.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().last().line.startsWith("HEAD /a ")) {
            fixture.host.options.wordsOk = "dog";
            fixture.host.settings.Yellow = QStringLiteral("1");
        }
    });
    fixture.start();

    QHash<QByteArray, ResultRow> byLink;
    for (const ResultRow &row : fixture.rows())
        byLink.insert(row.link, row);
    QCOMPARE(byLink.size(), 2);
    // /a keeps "cat" and the old threshold, so 1 match is yellow; /b reads "dog" and threshold 1,
    // so 2 matches are green.
    QCOMPARE(byLink.value(server.url("/a")).value, 1);
    QCOMPARE(byLink.value(server.url("/a")).status, int(ResultRow::Yellow));
    QCOMPARE(byLink.value(server.url("/b")).value, 2);
    QCOMPARE(byLink.value(server.url("/b")).status, int(ResultRow::Green));
}

void TestSearchRun::stopDuringEnginePage()
{
    TestHttpServer server;
    Response silent;
    // A silent route never answers, so the engine page stays pending until Stop.
    silent.silent = true;
    server.route("/one", silent);
    server.route("/two", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    // A long silence time-out ensures that only Stop can end the wait.
    fixture.run.requestOptions().silenceTimeout = 60000;

    QObject::connect(&server, &TestHttpServer::requestReceived, &server,
                     [&] { QTimer::singleShot(0, &server, [&] { fixture.run.stop(); }); });
    fixture.start();

    // The second engine is never asked, and no row is made.
    QCOMPARE(methodsAndPaths(server), QByteArrayList({"GET /one"}));
    QVERIFY(fixture.rows().isEmpty());
    QCOMPARE(fixture.host.unlocks, 1);
    QVERIFY(fixture.state.StopFlag);
}

void TestSearchRun::stopDuringLink()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/slow", silent);
    server.route("/next", {200, {}, "x"});
    server.route("/one", {200, {}, googlePage({server.url("/slow"), server.url("/next")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.run.requestOptions().silenceTimeout = 60000;

    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().last().path() == "/slow")
            QTimer::singleShot(0, &server, [&] { fixture.run.stop(); });
    });
    fixture.start();

    // Only the HEAD of /slow is sent; the GET of /slow and all of /next never happen.
    QCOMPARE(methodsAndPaths(server), QByteArrayList({"GET /one", "HEAD /slow"}));
    // The link in progress still gets its row, marked as cut by Stop rather
    // than as a poor page.
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().caption, QByteArray());
    QCOMPARE(rows.first().status, int(ResultRow::Stopped));
    QCOMPARE(rows.first().reason, QByteArray("stopped"));
    QCOMPARE(fixture.host.unlocks, 1);
    // The summary counts finished links: 0 of the 2 found.
    QCOMPARE(commandSummary(fixture.run.progress(), fixture.run.report()),
             QByteArray("stopped after 0 of 2 links"));
}

void TestSearchRun::failingProxyNamedOnce_data()
{
    QTest::addColumn<bool>("count");
    QTest::addColumn<QByteArray>("proxy"); // empty: a refusing port on the loopback
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("reason"); // "%1": the proxy's address

    // The refused proxy is checked for both a search and a count; the unresolvable name is checked
    // with a search.
    QTest::newRow("refused, search") << false << QByteArray() << QByteArray("proxy-refused")
                                     << QByteArray("proxy %1 refused the connection");
    QTest::newRow("refused, count") << true << QByteArray() << QByteArray("proxy-refused")
                                    << QByteArray("proxy %1 refused the connection");
    QTest::newRow("not found") << false << QByteArray("no-such-proxy.invalid")
                               << QByteArray("proxy-not-found") << QByteArray("proxy %1 not found");
}

// A proxy that cannot be reached fails every engine alike: each entry names
// the proxy, and the summary says it once, not as each engine's fault.
void TestSearchRun::failingProxyNamedOnce()
{
    QFETCH(bool, count);
    QFETCH(QByteArray, proxy);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, reason);
    TestHttpServer server;
    RunFixture fixture({localEngine(server, "One"), localEngine(server, "Two")});
    fixture.host.settings.UseProxy = true;
    QByteArray address;
    if (proxy.isEmpty()) {
        const QByteArray refusing = TestHttpServer::refusingUrl();
        // The port is the text after the last ':' of the refusing URL with its one final character
        // dropped, so a URL ending ":5/" gives "5".
        const QByteArray port = refusing.mid(refusing.lastIndexOf(':') + 1).chopped(1);
        fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
        fixture.host.settings.ProxyPort = QString::fromLatin1(port);
        address = "127.0.0.1:" + port;
    } else {
        // A ".invalid" host never resolves, so looking up the proxy fails.
        fixture.host.settings.Proxy = QString::fromLatin1(proxy);
        fixture.host.settings.ProxyPort = QStringLiteral("8080");
        address = proxy + ":8080";
    }
    if (count)
        fixture.count();
    else
        fixture.start();

    const QByteArray named = QByteArray(reason).replace("%1", address);
    const QList<EngineReportEntry> entries = fixture.run.report().entries();
    QCOMPARE(entries.size(), 2);
    for (const EngineReportEntry &entry : entries) {
        QCOMPARE(entry.failureKind(), kind);
        QCOMPARE(entry.reasonText(), named);
    }
    // The summary names the proxy failure once, after the counts; a count run says "totals" and a
    // search run says "links".
    QCOMPARE(fixture.run.report().summaryLine(), "2 engines asked: 0 answered, " +
                                                     QByteArray(count ? "0 totals" : "0 links") +
                                                     "; " + named);
    // Nothing reaches the test server, since every request goes to the failing proxy.
    QVERIFY(server.requests().isEmpty());
}

void TestSearchRun::stopOnAPageOfDeadLinks_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("1 connection") << 1;
    QTest::newRow("4 connections") << 4;
}

// Links that fail before any request still give the event loop a pass each,
// so a Stop queued behind them is heard at once; and a link the client
// cannot ask takes no file.
void TestSearchRun::stopOnAPageOfDeadLinks()
{
    QFETCH(int, connections);
    TestHttpServer server;
    QByteArrayList dead;
    // 5000 links alternate a single space (even i) and a javascript: URL (odd i); none of them can
    // be requested.
    for (int i = 0; i < 5000; ++i)
        dead.append(i % 2 ? QByteArray("javascript:void(0)") : QByteArray(" "));
    server.route("/one", {200, {}, googlePage(dead)});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    QObject::connect(&fixture.results, &QAbstractItemModel::rowsInserted, &server, [&] {
        // Stop is queued once the tenth row is inserted; fewer than 100 rows means the run heard
        // it soon after, instead of finishing all 5000 links.
        if (fixture.results.rowCount() == 10)
            QTimer::singleShot(0, &server, [&] { fixture.run.stop(); });
    });
    fixture.start();

    QVERIFY2(fixture.rows().size() < 100, QByteArray::number(fixture.rows().size()).constData());
    // The run folder holds only its manifest: none of the dead links took a file.
    QCOMPARE(QDir(fixture.state.SaveDir).entryList(QDir::Files),
             QStringList{QStringLiteral("run.json")});
    for (const ResultRow &row : fixture.rows())
        QVERIFY(row.savedPath.isEmpty());
}

void TestSearchRun::redirectStoppedByBudget_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("1 connection") << 1;
    QTest::newRow("4 connections") << 4;
}

void TestSearchRun::redirectStoppedByBudget()
{
    QFETCH(int, connections);
    TestHttpServer server;
    // /hop1 answers 302 to /hop2 with the body "moved cat"; /hop2 redirects on to /hop3.
    server.route("/hop1", TestHttpServer::redirect("/hop2", 302, "moved cat"));
    server.route("/hop2", TestHttpServer::redirect("/hop3"));
    server.route("/hop3", {200, {}, "cat cat cat"});
    server.route("/one", {200, {}, googlePage({server.url("/hop1")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    // StatusLine turns client events into text, and the spy keeps every text so the redirect
    // countdown can be checked.
    StatusLine status(fixture.client, fixture.state);
    QSignalSpy texts(&status, &StatusLine::textChanged);
    fixture.host.settings.MaxRedir = QStringLiteral("2");
    fixture.host.options.wordsOk = "cat";
    fixture.start();

    // Budget 2 follows the header request's first redirection; the download
    // starts with nothing left and keeps the redirect response.
    QCOMPARE(methodsAndPaths(server),
             QByteArrayList({"GET /one", "HEAD /hop1", "HEAD /hop2", "GET /hop1"}));
    QStringList redirects;
    for (const QList<QVariant> &arguments : texts) {
        const QString text = arguments.first().toString();
        if (text.startsWith(QLatin1String("Redirect")))
            redirects.append(text);
    }
    // Each redirect seen lowers the remaining budget by one: 1 after /hop1's HEAD, 0 after /hop2's
    // HEAD, where following stops, and -1 at the download's redirect, whose own body is kept.
    QCOMPARE(redirects, QStringList({QStringLiteral("Redirect 1"), QStringLiteral("Redirect 0"),
                                     QStringLiteral("Redirect -1")}));
    const QList<ResultRow> rows = fixture.rows();
    // The saved page is the 302's own body, which scores 1 for "cat".
    QCOMPARE(readFile(rows.first().savedPath), QByteArray("moved cat"));
    QCOMPARE(rows.first().value, 1);
}

void TestSearchRun::runFolderCannotBeCreated()
{
    TestHttpServer server;
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    // A plain file at the root path makes creating the run folder fail.
    QFile blocker(fixture.host.settings.RootDir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    fixture.start();

    // The failure is reported once, naming the root's path, before the window is locked or any
    // engine is asked.
    QCOMPARE(fixture.host.errors.size(), 1);
    QVERIFY(fixture.host.errors.first().startsWith(fixture.host.settings.RootDir));
    QVERIFY(fixture.host.locks.isEmpty());
    QVERIFY(server.requests().isEmpty());
}

void TestSearchRun::untickedProxyIsCleared()
{
    TestHttpServer proxy;
    TestHttpServer server;
    // An empty engine page keeps each run to a single request.
    server.route("/one", {200, {}, googlePage({})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.save = false;
    fixture.host.settings.UseProxy = true;
    fixture.host.settings.Proxy = QStringLiteral("127.0.0.1");
    fixture.host.settings.ProxyPort = QString::number(proxy.port());
    fixture.start();
    // With the proxy ticked, the engine request goes to the proxy server only.
    QCOMPARE(proxy.requests().size(), 1);
    QVERIFY(server.requests().isEmpty());

    // Unticking the proxy on the same fixture must drop it for the next run, so the request now
    // goes straight to the engine server.
    fixture.host.settings.UseProxy = false;
    fixture.start();
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(server.requests().size(), 1);
}

void TestSearchRun::linkCannotEscapeRunFolder_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("1 connection") << 1;
    QTest::newRow("4 connections") << 4;
}

void TestSearchRun::linkCannotEscapeRunFolder()
{
    QFETCH(int, connections);
    TestHttpServer server;
    // The route's path holds dot segments that would climb out of the run folder if the URL path
    // were used as the file name.
    server.route("/x./../../escape", {200, {}, "page"});
    server.route("/one", {200, {}, googlePage({server.url("/x./../../escape")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    // forceHtml is off, and the file is still the numbered 1.htm directly inside the run folder.
    fixture.host.options.forceHtml = false;
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QFileInfo(rows.first().savedPath).absolutePath(),
             QFileInfo(fixture.state.SaveDir).absoluteFilePath());
    QCOMPARE(QFileInfo(rows.first().savedPath).fileName(), QStringLiteral("1.htm"));
}

void TestSearchRun::rowWithoutPageLeavesNoFile_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("maxOn");
    QTest::addColumn<QByteArray>("reason");

    // A 20000-byte body, cut after 1000 bytes.
    Response closed{200, {}, QByteArray("cat ").repeated(5000)};
    closed.closeAfter = 1000;
    addRowAtConnections("closed mid-body", closed, false, QByteArray("connection closed early"));
    // It announces 200 MB, sends a little and waits: the row gets its reason
    // only if the download is refused from its headers.
    const Response huge{200, {{"Content-Length", "209715200"}}, QByteArray("cat ").repeated(250)};
    // 209715200 bytes is 200 MiB: with no maximum set, the 64 MiB cap refuses it; with the maximum
    // on, the maximum's reason is given instead.
    addRowAtConnections("announced over the cap", huge, false, QByteArray("body over 64 MiB"));
    addRowAtConnections("announced over the maximum", huge, true,
                        QByteArray("over the maximum size"));
    // A full 300 KiB body with the maximum on is refused from the header request and never
    // downloaded.
    addRowAtConnections("not downloaded", Response{200, {}, QByteArray(300 * 1024, 'c')}, true,
                        QByteArray("not downloaded: size limits"));
}

// A page that did not come whole leaves no file, neither its temporary nor
// a numbered one, and the row names none. One link at a time, the pages are
// numbered without a gap; links screened at once keep the numbers taken as
// they started.
void TestSearchRun::rowWithoutPageLeavesNoFile()
{
    QFETCH(int, connections);
    QFETCH(Response, response);
    QFETCH(bool, maxOn);
    QFETCH(QByteArray, reason);

    TestHttpServer server;
    server.route("/good", {200, {}, "cat"});
    // The header request sees no size, so that only the download's own
    // headers tell it.
    Response unsized{200, {}, "cat"};
    unsized.contentLength = false;
    unsized.keepAlive = false;
    // Rows whose response carries headers of its own start with the unsized response; the others
    // serve their response from the first request.
    server.route("/page", response.headers.isEmpty() ? response : unsized);
    // The route switches to the row's response as the GET of /page arrives, so only the download
    // sees that response's headers.
    connect(&server, &TestHttpServer::requestReceived, &server, [&] {
        if (server.requests().last().method == "GET" && server.requests().last().path() == "/page")
            server.route("/page", response);
    });
    server.route("/one", {200,
                          {},
                          googlePage({server.url("/good"), server.url("/page"),
                                      server.url("/good?again")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    // A 20-second silence time-out keeps the stalled "huge" download from ending by time-out here,
    // so its reason has to come from its headers.
    fixture.run.requestOptions().silenceTimeout = 20000;
    fixture.host.options.wordsOk = "cat";
    fixture.host.options.sizes.unknownSize = true;
    fixture.host.options.sizes.maxChecked = maxOn;
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 3);
    // Finds the row whose link ends with the given text; "/good" does not match "/good?again", so
    // each end picks one row.
    const auto rowOf = [&rows](const QByteArray &end) {
        return *std::find_if(rows.cbegin(), rows.cend(),
                             [&end](const ResultRow &row) { return row.link.endsWith(end); });
    };
    const ResultRow failed = rowOf("/page");
    QCOMPARE(failed.reason, reason);
    QVERIFY(failed.savedPath.isEmpty());
    QCOMPARE(failed.value, 0);
    // With one connection, numbers go only to whole pages, so the second good page is 2.htm. With
    // four, each link took its number as it started, so /page's unused 2 leaves a gap and the
    // third link is 3.htm.
    const QString last = connections == 1 ? QStringLiteral("2.htm") : QStringLiteral("3.htm");
    QCOMPARE(QFileInfo(rowOf("/good").savedPath).fileName(), QStringLiteral("1.htm"));
    QCOMPARE(QFileInfo(rowOf("/good?again").savedPath).fileName(), last);
    // Hidden files are listed too, so a leftover temporary would show; besides the manifest, only
    // the two pages may remain.
    QStringList files =
        QDir(fixture.state.SaveDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(QStringLiteral("run.json"));
    QCOMPARE(files, QStringList({QStringLiteral("1.htm"), last}));
}

void TestSearchRun::linkAtPageNameNotWrittenThrough_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<QString>("savedAs");

    // One link at a time, the page takes the next free number once whole.
    QTest::newRow("1 connection") << 1 << QStringLiteral("2.htm");
    // Links screened at once hold their numbers; a link put in its place
    // while the page comes is replaced.
    QTest::newRow("4 connections") << 4 << QStringLiteral("1.htm");
}

void TestSearchRun::linkAtPageNameNotWrittenThrough()
{
    QFETCH(int, connections);
    QFETCH(QString, savedAs);

    TestHttpServer server;
    // 8000 bytes sent in 2000-byte pieces 20 ms apart leave time to swap the file while the page
    // is coming.
    Response drip{200, {}, QByteArray("cat ").repeated(2000)};
    drip.dripBytes = 2000;
    drip.dripInterval = 20;
    server.route("/page", drip);
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    QTemporaryDir outside;
    // A file outside the run folder whose content must stay "untouched".
    const QString target = outside.filePath(QStringLiteral("target"));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("untouched");
    targetFile.close();

    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.Connections = connections;
    bool swapped = false;
    // On the first packet of the GET of /page, the test puts a symbolic link to the outside file
    // where 1.htm would be.
    connect(&fixture.client, &HttpClient::packetReceived, &server, [&] {
        if (swapped || server.requests().last().method != "GET" ||
            server.requests().last().path() != "/page")
            return;
        swapped = true;
        const QString name = fixture.state.SaveDir + QStringLiteral("/1.htm");
        QFile::remove(name);
        QVERIFY(QFile::link(target, name));
    });
    fixture.start();

    QVERIFY(swapped);
    // Writing the page never follows the link into the outside file.
    QCOMPARE(readFile(target), QByteArray("untouched"));
    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    // The saved page is a real file holding the whole body, under the name the row expects.
    QCOMPARE(QFileInfo(rows.first().savedPath).fileName(), savedAs);
    QVERIFY(!QFileInfo(rows.first().savedPath).isSymLink());
    QCOMPARE(readFile(rows.first().savedPath), drip.body);
}

QTEST_GUILESS_MAIN(TestSearchRun)
#include "tst_searchrun.moc"
