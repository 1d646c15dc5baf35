#include "platform/HttpClient.h"
#include "support/ErrorOf.h"
#include "support/TestHttpServer.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using Response = TestHttpServer::Response;
using Failure = HttpResult::Failure;
Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(HttpResult::Failure)

namespace {

QByteArray binaryBody()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

QByteArray textBody(int size)
{
    QByteArray text;
    while (text.size() < size)
        text += "0123456789abcdef";
    text.truncate(size);
    return text;
}

QCoro::Task<HttpResult> request(HttpClient &client, const QByteArray &method, const QByteArray &url)
{
    return method == "HEAD" ? client.head(url) : client.get(url);
}

QByteArrayList paths(const QList<TestHttpServer::Request> &requests)
{
    QByteArrayList result;
    for (const auto &request : requests)
        result.append(request.method + ' ' + request.path());
    return result;
}

// The client's events as one readable trail; consecutive progress reports
// collapse into one entry.
class EventLog
{
public:
    explicit EventLog(HttpClient &client)
    {
        QObject::connect(&client, &HttpClient::hostResolved, [this] { add("resolved"); });
        QObject::connect(&client, &HttpClient::connected,
                         [this, &client] { add("connected " + client.Host); });
        QObject::connect(&client, &HttpClient::packetReceived, [this](qint64 bytes) {
            if (trail.isEmpty() || trail.last() != "received") {
                add("received");
                received.append(QList<qint64>());
            }
            received.last().append(bytes);
        });
        QObject::connect(&client, &HttpClient::packetSent, [this] { add("sent"); });
        QObject::connect(&client, &HttpClient::disconnected, [this] { add("disconnected"); });
        QObject::connect(&client, &HttpClient::redirect, [this] { add("redirect"); });
    }

    void add(const QByteArray &entry) { trail.append(entry); }

    QByteArrayList trail;
    QList<QList<qint64>> received; // the byte counts of each run of progress reports
};

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void transfers_data();
    void transfers();
    void targetSentAsGiven_data();
    void targetSentAsGiven();
    void failures_data();
    void failures();
    void headerFields_data();
    void headerFields();
    void proxy_data();
    void proxy();
    void silence_data();
    void silence();
    void abort_data();
    void abort();
    void oneRequestAtATime();
    void redirects_data();
    void redirects();
    void redirectStopped_data();
    void redirectStopped();
    void failedFollowUpKeepsRedirect_data();
    void failedFollowUpKeepsRedirect();
    void partialBody_data();
    void partialBody();
    void events_data();
    void events();
    void connectionReuse_data();
    void connectionReuse();
    void destroyedMidRequest_data();
    void destroyedMidRequest();
    void handlerThrows();
};

void TestHttpClient::transfers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("headerLines");

    const Response page{200, {{"Content-Type", "text/html"}}, "hello"};
    QTest::newRow("GET") << QByteArray("GET") << page << 200 << QByteArray("hello")
                         << QByteArrayList{"HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n",
                                           "Content-Length: 5\r\n"};
    QTest::newRow("HEAD") << QByteArray("HEAD") << page << 200 << QByteArray()
                          << QByteArrayList{"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"};
    QTest::newRow("404 is a page")
        << QByteArray("GET") << Response{404, {}, "gone"} << 404 << QByteArray("gone")
        << QByteArrayList{"HTTP/1.1 404 Not Found\r\n"};
    QTest::newRow("500 is a page") << QByteArray("GET") << Response{500, {}, "broken"} << 500
                                   << QByteArray("broken") << QByteArrayList{};
    QTest::newRow("binary body") << QByteArray("GET") << Response{200, {}, binaryBody()} << 200
                                 << binaryBody() << QByteArrayList{};
    Response untilClose{200, {}, "ends when closed"};
    untilClose.contentLength = false;
    QTest::newRow("no length") << QByteArray("GET") << untilClose << 200
                               << QByteArray("ends when closed")
                               << QByteArrayList{"Connection: close\r\n"};
    Response chunked{200, {}, textBody(40000)};
    chunked.chunked = true;
    QTest::newRow("chunked") << QByteArray("GET") << chunked << 200 << textBody(40000)
                             << QByteArrayList{"Transfer-Encoding: chunked\r\n"};
    QTest::newRow("encoded body kept as sent")
        << QByteArray("GET") << Response{200, {{"Content-Encoding", "gzip"}}, "not gzip at all"}
        << 200 << QByteArray("not gzip at all") << QByteArrayList{"Content-Encoding: gzip\r\n"};
}

void TestHttpClient::transfers()
{
    QFETCH(QByteArray, method);
    QFETCH(Response, response);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, headerLines);

    TestHttpServer server;
    server.route("/page", response);
    HttpClient client;
    const HttpResult result = QCoro::waitFor(request(client, method, server.url("/page")));

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.status, status);
    QCOMPARE(client.Body, body);
    for (const QByteArray &line : headerLines)
        QVERIFY2(client.Header.contains(line), client.Header.constData());
    QVERIFY(client.Header.startsWith("HTTP/1.1 "));
    QVERIFY(client.Header.endsWith("\r\n"));
    QVERIFY(!client.Header.endsWith("\r\n\r\n"));

    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request sent = server.requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, QByteArray("/page"));
    QVERIFY(!sent.hasHeader("Accept-Encoding"));
}

void TestHttpClient::targetSentAsGiven_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("escapes kept") << QByteArray("/page?q=%63%61%74%73&num=10")
                                  << QByteArray("/page?q=%63%61%74%73&num=10");
    QTest::newRow("blank escaped") << QByteArray("/page?q=a b") << QByteArray("/page?q=a%20b");
    QTest::newRow("fragment dropped") << QByteArray("/page#top") << QByteArray("/page");
    QTest::newRow("escapes of a redirect kept")
        << QByteArray("/moved") << QByteArray("/d%6Fne?q=%63%61%74");
}

void TestHttpClient::targetSentAsGiven()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, target);

    TestHttpServer server;
    server.route("/page", {200, {}, "page"});
    server.route("/moved", TestHttpServer::redirect("/d%6Fne?q=%63%61%74#here"));
    server.route("/d%6Fne", {200, {}, "done"});
    HttpClient client;
    const HttpResult result = QCoro::waitFor(client.get(server.url(path)));

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.status, 200);
    QCOMPARE(server.requests().last().target, target);
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<Failure>("failure");

    QTest::newRow("refused") << TestHttpServer::refusingUrl() << Failure::Refused;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << Failure::BadUrl;
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/pub") << Failure::BadUrl;
    QTest::newRow("no scheme") << QByteArray("not a url") << Failure::BadUrl;
    QTest::newRow("no host") << QByteArray("http://") << Failure::BadUrl;
    QTest::newRow("empty") << QByteArray() << Failure::BadUrl;
    QTest::newRow("unknown host") << QByteArray("http://no-such-host.invalid/")
                                  << Failure::HostNotFound;
}

void TestHttpClient::failures()
{
    QFETCH(QByteArray, url);
    QFETCH(Failure, failure);

    HttpClient client;
    client.TimeOut = 3000;
    client.Body = "left over";
    client.Header = "left over";
    const HttpResult result = QCoro::waitFor(client.get(url));

    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.failure, failure);
    QVERIFY(!result.bodyCut);
    QCOMPARE(client.Body, QByteArray());
    QCOMPARE(client.Header, QByteArray());
}

void TestHttpClient::headerFields_data()
{
    QTest::addColumn<QByteArray>("userAgent");
    QTest::addColumn<QByteArray>("localMail");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QByteArray>("sentAgent");

    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("agent only") << QByteArray("Maldreth Korvanel1.0") << QByteArray()
                                << QByteArray() << QByteArray("Maldreth Korvanel1.0");
    QTest::newRow("all three") << QByteArray("Agent/2") << QByteArray("me@example.org")
                               << QByteArray("http://example.org/start") << QByteArray("Agent/2");
    QTest::newRow("mail and referer") << QByteArray() << QByteArray("me@example.org")
                                      << QByteArray("http://example.org/") << QByteArray();
    QTest::newRow("line break cannot add a field")
        << QByteArray("Agent\r\nX-Injected: 1") << QByteArray() << QByteArray()
        << QByteArray("AgentX-Injected: 1");
}

void TestHttpClient::headerFields()
{
    QFETCH(QByteArray, userAgent);
    QFETCH(QByteArray, localMail);
    QFETCH(QByteArray, referer);
    QFETCH(QByteArray, sentAgent);

    TestHttpServer server;
    HttpClient client;
    client.userAgent = userAgent;
    client.localMail = localMail;
    client.referer = referer;
    QCoro::waitFor(client.get(server.url("/")));
    QCoro::waitFor(client.head(server.url("/")));

    const QList<TestHttpServer::Request> sent = server.requests();
    QCOMPARE(sent.size(), 2);
    const std::pair<const char *, QByteArray> expected[] = {
        {"User-Agent", sentAgent}, {"From", localMail}, {"Referer", referer}};
    for (const TestHttpServer::Request &request : sent) {
        for (const auto &[name, value] : expected) {
            QCOMPARE(request.hasHeader(name), !value.isEmpty());
            QCOMPARE(request.header(name), value);
        }
        // Nothing else that could identify the user or the program.
        for (const auto &field : request.headers) {
            const QByteArray name = field.first.toLower();
            QVERIFY2(name == "host" || name == "accept" || name == "user-agent" || name == "from" ||
                         name == "referer",
                     field.first.constData());
        }
    }
}

void TestHttpClient::proxy_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<bool>("ok");

    QTest::newRow("GET through proxy")
        << QByteArray("GET") << QByteArray("http://example.invalid/page?q=1") << true
        << QByteArray("GET http://example.invalid/page?q=1 HTTP/1.1") << true;
    QTest::newRow("HEAD through proxy")
        << QByteArray("HEAD") << QByteArray("http://example.invalid:8000/page") << true
        << QByteArray("HEAD http://example.invalid:8000/page HTTP/1.1") << true;
    QTest::newRow("https is tunnelled")
        << QByteArray("GET") << QByteArray("https://example.invalid/page") << true
        << QByteArray("CONNECT example.invalid:443 HTTP/1.1") << false;
    QTest::newRow("direct despite environment") << QByteArray("GET") << QByteArray("/page") << false
                                                << QByteArray("GET /page HTTP/1.1") << true;
}

void TestHttpClient::proxy()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(bool, viaProxy);
    QFETCH(QByteArray, requestLine);
    QFETCH(bool, ok);

    // Proxy settings of the environment must play no part.
    const QByteArray nowhere = TestHttpServer::refusingUrl();
    for (const char *name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY"})
        qputenv(name, nowhere);
    qputenv("no_proxy", "*");
    const auto restore = qScopeGuard([] {
        for (const char *name :
             {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "no_proxy"})
            qunsetenv(name);
    });

    TestHttpServer server;
    server.route("/page", {200, {}, "served"});
    HttpClient client;
    if (viaProxy) {
        client.Proxy = "127.0.0.1";
        client.ProxyPort = server.port();
    } else {
        url = server.url(url);
    }
    const HttpResult result = QCoro::waitFor(request(client, method, url));

    QCOMPARE(result.ok, ok);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().line, requestLine);
    if (ok)
        QCOMPARE(client.Body, method == "GET" ? QByteArray("served") : QByteArray());
}

void TestHttpClient::silence_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("ok");

    Response silent;
    silent.silent = true;
    QTest::newRow("silent server") << silent << false;
    // Slower in total than the limit, but never quiet for that long.
    Response drip{200, {}, textBody(150)};
    drip.dripBytes = 10;
    drip.dripInterval = 100;
    QTest::newRow("slow drip") << drip << true;
}

void TestHttpClient::silence()
{
    QFETCH(Response, response);
    QFETCH(bool, ok);

    TestHttpServer server;
    server.route("/page", response);
    HttpClient client;
    client.TimeOut = 1000;
    const HttpResult result = QCoro::waitFor(client.get(server.url("/page")));

    QCOMPARE(result.ok, ok);
    QCOMPARE(result.error.isEmpty(), ok);
    QCOMPARE(result.failure, ok ? Failure::None : Failure::TimedOut);
    if (ok)
        QCOMPARE(client.Body, response.body);
}

void TestHttpClient::abort_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("trigger");

    QTest::newRow("while the server is silent") << QByteArray("/silent") << QByteArray("test");
    QTest::newRow("from a progress handler") << QByteArray("/drip") << QByteArray("packet");
    QTest::newRow("from the redirect handler") << QByteArray("/moved") << QByteArray("redirect");
}

void TestHttpClient::abort()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, trigger);

    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/silent", silent);
    Response drip{200, {}, textBody(4000)};
    drip.dripBytes = 100;
    drip.dripInterval = 20;
    server.route("/drip", drip);
    server.route("/moved", TestHttpServer::redirect("/page", 302, "moved"));
    server.route("/page", {200, {}, "page"});

    HttpClient client;
    client.abort(); // nothing in progress: no effect
    if (trigger == "packet")
        connect(&client, &HttpClient::packetReceived, &client, &HttpClient::abort);
    if (trigger == "redirect")
        connect(&client, &HttpClient::redirect, &client, &HttpClient::abort);

    QCoro::Task<HttpResult> task = client.get(server.url(path));
    if (trigger == "test") {
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!task.isReady());
        client.abort();
        // The caller of abort() finishes first; one pass of the event loop
        // then ends the request, with no waiting for the silent server.
        QVERIFY(!task.isReady());
        QCoreApplication::processEvents();
        QVERIFY(task.isReady());
    }
    const HttpResult result = QCoro::waitFor(task);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.failure, Failure::Aborted);
    // Aborted while the body came in: what Body holds is cut short.
    QCOMPARE(result.bodyCut, trigger == "packet");
    QCOMPARE(server.requests().size(), 1);
    if (trigger == "packet") {
        QVERIFY(!client.Body.isEmpty());
        QVERIFY(client.Body.size() < drip.body.size());
    }

    // The client is ready for the next request.
    disconnect(&client, nullptr, &client, nullptr);
    const HttpResult next = QCoro::waitFor(client.get(server.url("/page")));
    QVERIFY2(next.ok, qPrintable(next.error));
    QCOMPARE(client.Body, QByteArray("page"));
}

void TestHttpClient::oneRequestAtATime()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/silent", silent);
    HttpClient client;

    QCoro::Task<HttpResult> first = client.get(server.url("/silent"));
    QTRY_COMPARE(server.requests().size(), 1);
    QCoro::Task<HttpResult> second = client.get(server.url("/other"));
    QVERIFY(second.isReady());
    QVERIFY(!QCoro::waitFor(second).ok);
    QVERIFY(!first.isReady());

    client.abort();
    QVERIFY(!QCoro::waitFor(first).ok);
    QCOMPARE(server.requests().size(), 1);
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArrayList>("visited");

    const QByteArrayList chain = {"/a/start", "/a/next", "/b/abs", "/c/final?x=1", "/done"};
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("HEAD")}) {
        QByteArrayList visited;
        for (const QByteArray &path : chain)
            visited.append(method + ' ' + path);
        QTest::newRow(QByteArray(method + " through relative and absolute locations").constData())
            << method << QByteArray("/a/start") << visited;
        QTest::newRow(QByteArray(method + " after 303").constData())
            << method << QByteArray("/see-other")
            << QByteArrayList{method + " /see-other", method + " /done"};
    }
}

void TestHttpClient::redirects()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, start);
    QFETCH(QByteArrayList, visited);

    TestHttpServer server;
    server.route("/a/start", TestHttpServer::redirect("next", 302, "first"));
    server.route("/a/next", TestHttpServer::redirect("/b/abs", 301));
    server.route("/b/abs", TestHttpServer::redirect("../c/final?x=1#part", 307));
    server.route("/c/final", TestHttpServer::redirect(server.url("/done"), 308));
    server.route("/see-other", TestHttpServer::redirect("/done", 303));
    server.route("/done", {200, {{"X-Final", "yes"}}, "done"});

    HttpClient client;
    const HttpResult result = QCoro::waitFor(request(client, method, server.url(start)));

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.status, 200);
    QCOMPARE(paths(server.requests()), visited);
    QCOMPARE(client.Body, method == "GET" ? QByteArray("done") : QByteArray());
    QVERIFY(client.Header.contains("X-Final: yes\r\n"));
    QVERIFY(!client.Header.contains("Location"));
}

void TestHttpClient::redirectStopped_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("visited");

    QTest::newRow("first") << QByteArray("/one") << 1 << 302 << QByteArray("first move")
                           << QByteArrayList{"GET /one"};
    QTest::newRow("second") << QByteArray("/one") << 2 << 301 << QByteArray("second move")
                            << QByteArrayList{"GET /one", "GET /two"};
    QTest::newRow("no location") << QByteArray("/nowhere") << 1 << 302 << QByteArray("stuck")
                                 << QByteArrayList{"GET /nowhere"};
    QTest::newRow("not modified") << QByteArray("/cached") << 1 << 304 << QByteArray()
                                  << QByteArrayList{"GET /cached"};
}

void TestHttpClient::redirectStopped()
{
    QFETCH(QByteArray, start);
    QFETCH(int, stopAt);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, visited);

    TestHttpServer server;
    server.route("/one", TestHttpServer::redirect("/two", 302, "first move"));
    server.route("/two", TestHttpServer::redirect("/three", 301, "second move"));
    server.route("/three", {200, {}, "arrived"});
    server.route("/nowhere", {302, {}, "stuck"});
    server.route("/cached", {304, {{"Location", "/three"}}, {}});

    HttpClient client;
    int announced = 0;
    connect(&client, &HttpClient::redirect, [&](bool *handled) {
        if (++announced == stopAt)
            *handled = true;
    });
    const HttpResult result = QCoro::waitFor(client.get(server.url(start)));

    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.status, status);
    QCOMPARE(client.Body, body);
    QVERIFY(client.Header.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status))));
    QCOMPARE(paths(server.requests()), visited);
}

void TestHttpClient::failedFollowUpKeepsRedirect_data()
{
    QTest::addColumn<QByteArray>("location");

    QTest::newRow("to a file") << QByteArray("file:///etc/passwd");
    QTest::newRow("to a closed port") << TestHttpServer::refusingUrl();
}

void TestHttpClient::failedFollowUpKeepsRedirect()
{
    QFETCH(QByteArray, location);

    TestHttpServer server;
    server.route("/moved", TestHttpServer::redirect(location, 302, "moved away"));
    HttpClient client;
    const HttpResult result = QCoro::waitFor(client.get(server.url("/moved")));

    QVERIFY(!result.ok);
    QVERIFY(!result.bodyCut);
    QCOMPARE(client.Body, QByteArray("moved away"));
    QVERIFY(client.Header.contains(QByteArray("Location: " + location + "\r\n")));
}

void TestHttpClient::partialBody_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<qint64>("maxBodySize");
    QTest::addColumn<qint64>("bodyLimit");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("kept");

    const qint64 noLimit = -1;
    Response cut{200, {}, textBody(50000)};
    cut.closeAfter = 20000;
    QTest::newRow("closed mid-body")
        << cut << qint64(1 << 20) << noLimit << Failure::ClosedEarly << 20000;
    Response reset = cut;
    reset.reset = true;
    QTest::newRow("reset mid-body")
        << reset << qint64(1 << 20) << noLimit << Failure::Reset << 20000;
    QTest::newRow("over the cap") << Response{200, {}, textBody(50000)} << qint64(30000) << noLimit
                                  << Failure::BodyTooLarge << 30000;
    Response unsized{200, {}, textBody(50000)};
    unsized.contentLength = false;
    QTest::newRow("over the cap without length")
        << unsized << qint64(1000) << noLimit << Failure::BodyTooLarge << 1000;
    QTest::newRow("exactly the cap")
        << Response{200, {}, textBody(50000)} << qint64(50000) << noLimit << Failure::None << 50000;
    // A header that understates the body does not get it past the limit.
    Response lying{200, {{"Content-Length", "1000"}}, textBody(50000)};
    lying.chunked = true;
    QTest::newRow("over the request's limit")
        << lying << qint64(1 << 20) << qint64(20000) << Failure::OverLimit << 20000;
    QTest::newRow("exactly the request's limit")
        << Response{200, {}, textBody(50000)} << qint64(1 << 20) << qint64(50000) << Failure::None
        << 50000;
    QTest::newRow("the cap below the request's limit")
        << Response{200, {}, textBody(50000)} << qint64(30000) << qint64(40000)
        << Failure::BodyTooLarge << 30000;
}

void TestHttpClient::partialBody()
{
    QFETCH(Response, response);
    QFETCH(qint64, maxBodySize);
    QFETCH(qint64, bodyLimit);
    QFETCH(Failure, failure);
    QFETCH(int, kept);

    TestHttpServer server;
    server.route("/page", response);
    HttpClient client;
    client.maxBodySize = maxBodySize;
    HttpRequestOptions options;
    options.bodyLimit = bodyLimit;
    const HttpResult result = QCoro::waitFor(client.get(server.url("/page"), options));

    const bool ok = failure == Failure::None;
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.failure, failure);
    QCOMPARE(result.bodyCut, !ok);
    QCOMPARE(client.Body, response.body.left(kept));
    QVERIFY(client.Header.startsWith("HTTP/1.1 200 OK\r\n"));
}

void TestHttpClient::events_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("trail");
    QTest::addColumn<QList<qint64>>("bodySizes");

    const QByteArrayList hop = {"resolved", "connected 127.0.0.1", "received", "disconnected"};
    QTest::newRow("GET") << QByteArray("GET") << QByteArray("/page") << hop << QList<qint64>{60000};
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray("/page")
                          << QByteArrayList{"resolved", "connected 127.0.0.1", "disconnected"}
                          << QList<qint64>{};
    QTest::newRow("redirected GET")
        << QByteArray("GET") << QByteArray("/moved") << hop + QByteArrayList{"redirect"} + hop
        << QList<qint64>{5, 60000};
    QTest::newRow("refused") << QByteArray("GET") << QByteArray("refused")
                             << QByteArrayList{"resolved"} << QList<qint64>{};
}

void TestHttpClient::events()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, trail);
    QFETCH(QList<qint64>, bodySizes);

    TestHttpServer server;
    server.route("/page", {200, {}, textBody(60000)});
    server.route("/moved", TestHttpServer::redirect("/page", 302, "moved"));
    const QByteArray url = path == "refused" ? TestHttpServer::refusingUrl() : server.url(path);

    HttpClient client;
    // A second request on the same connection reports the same events.
    for (int round = 0; round < 2; ++round) {
        EventLog log(client);
        QCoro::waitFor(request(client, method, url));
        QCOMPARE(log.trail, trail);
        QCOMPARE(log.received.size(), bodySizes.size());
        for (qsizetype i = 0; i < bodySizes.size(); ++i) {
            const QList<qint64> counts = log.received.at(i);
            QVERIFY(std::is_sorted(counts.cbegin(), counts.cend()));
            QVERIFY(counts.first() > 0);
            QCOMPARE(counts.last(), bodySizes.at(i));
        }
        disconnect(&client, nullptr, nullptr, nullptr);
    }
}

void TestHttpClient::connectionReuse_data()
{
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<int>("connections");

    QTest::newRow("kept alive") << true << 1;
    QTest::newRow("closed by the server") << false << 3;
}

void TestHttpClient::connectionReuse()
{
    QFETCH(bool, keepAlive);
    QFETCH(int, connections);

    TestHttpServer server;
    Response page{200, {}, "page"};
    page.keepAlive = keepAlive;
    server.route("/page", page);
    HttpClient client;
    for (const QByteArray method : {"HEAD", "GET", "GET"}) {
        const HttpResult result = QCoro::waitFor(request(client, method, server.url("/page")));
        QVERIFY2(result.ok, qPrintable(result.error));
    }
    QCOMPARE(client.Body, QByteArray("page"));
    QCOMPARE(server.connectionCount(), connections);
}

void TestHttpClient::destroyedMidRequest_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("trigger");

    QTest::newRow("while the server is silent") << QByteArray("/silent") << QByteArray("test");
    QTest::newRow("by a progress handler") << QByteArray("/drip") << QByteArray("packet");
    QTest::newRow("by a connect handler") << QByteArray("/drip") << QByteArray("connect");
    QTest::newRow("by the redirect handler") << QByteArray("/moved") << QByteArray("redirect");
}

void TestHttpClient::destroyedMidRequest()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, trigger);

    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/silent", silent);
    Response drip{200, {}, textBody(4000)};
    drip.dripBytes = 100;
    drip.dripInterval = 10;
    server.route("/drip", drip);
    server.route("/moved", TestHttpServer::redirect("/drip", 302, "moved"));

    auto *client = new HttpClient;
    QSignalSpy destroyed(client, &QObject::destroyed);
    const auto destroy = [client] { delete client; };
    if (trigger == "packet")
        connect(client, &HttpClient::packetReceived, destroy);
    if (trigger == "connect")
        connect(client, &HttpClient::connected, destroy);
    if (trigger == "redirect")
        connect(client, &HttpClient::redirect, destroy);

    QCoro::Task<HttpResult> task = client->get(server.url(path));
    if (trigger == "test") {
        QTRY_COMPARE(server.requests().size(), 1);
        delete client;
    }
    QTRY_COMPARE(destroyed.size(), 1);
    // The event loop runs on without the client; the request stays unanswered.
    QTest::qWait(100);
    QVERIFY(!task.isReady());
}

// An exception from a handler reaches the caller, and the client is ready
// for the next request.
void TestHttpClient::handlerThrows()
{
    TestHttpServer server;
    server.route("/moved", TestHttpServer::redirect("/page"));
    server.route("/page", {200, {}, "page"});
    HttpClient client;
    const QMetaObject::Connection throwing = connect(&client, &HttpClient::redirect, &client, [] {
        throw std::runtime_error("handler failed");
    });

    QCOMPARE(QCoro::waitFor(errorOf(client.get(server.url("/moved")))),
             QStringLiteral("handler failed"));
    disconnect(throwing);
    const HttpResult next = QCoro::waitFor(client.get(server.url("/moved")));
    QVERIFY2(next.ok, qPrintable(next.error));
    QCOMPARE(client.Body, QByteArray("page"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
