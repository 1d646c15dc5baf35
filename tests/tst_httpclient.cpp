/*
 * Exercises HttpClient against a local TestHttpServer. Each test routes paths to canned Response
 * values, runs requests through get, head or send, blocks on them with QCoro::waitFor, and
 * compares the HttpResponse fields (status, header, body, whole, error, redirectBudget) with what
 * the server recorded. The areas covered are plain transfers, request targets and header fields,
 * proxies, silence timeouts, aborts by tag, deleting the client mid-request, redirects and their
 * budget, form posts, cookies, compression, body size caps, refusal of private hosts and
 * addresses, and streaming into a BodySink. EventLog and RecordingSink observe the client's
 * signals and what it hands to a sink. Each test owns its server and client; only environment
 * variables touched by proxy outlive a test, and proxy unsets them when it returns.
 */
#include "platform/HttpClient.h"
#include "platform/Url.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <qcoro/qcorotask.h>

using Response = TestHttpServer::Response;
// These declarations let HttpError and Response serve as QTest data columns and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(HttpError)
Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {

// The body is 3000 bytes cycling through all 256 byte values, so it holds NULs and high bytes. Any
// text handling of the body would change it.
QByteArray binaryBody()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

// "compressed answer" as gzip writes it.
QByteArray gzippedAnswer()
{
    return QByteArray::fromHex("1f8b08000000000002034bcecf2d284a2d2e4e4d5148cc2b2e4f2d02002ef374fc"
                               "11000000");
}

// Repeats a 16-character pattern and cuts it to the exact size, so bodies of any length have
// predictable bytes. For example, textBody(20) is "0123456789abcdef0123".
QByteArray textBody(int size)
{
    QByteArray text;
    while (text.size() < size)
        text += "0123456789abcdef";
    text.truncate(size);
    return text;
}

QCoro::Task<HttpResponse> request(HttpClient &client, const QByteArray &method,
                                  const QByteArray &url, const HttpOptions &options = {})
{
    // "HEAD" selects head(); any other method text selects get().
    return method == "HEAD" ? client.head(url, options) : client.get(url, options);
}

// Turns the server's record into "METHOD path" entries, in the order the requests arrived.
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
    // Every connection captures this log, and the lambdas have no context object. A log must
    // therefore be disconnected before it is destroyed, which is why events() disconnects after
    // each round.
    explicit EventLog(HttpClient &client)
    {
        QObject::connect(&client, &HttpClient::hostResolved, [this] { add("resolved"); });
        QObject::connect(&client, &HttpClient::connected,
                         [this](const QByteArray &host) { add("connected " + host); });
        // Consecutive progress reports share one "received" entry. Their byte counts go into one
        // inner list, and a new list starts whenever another event came between. In a redirected
        // GET, the redirect body and the final body therefore fall into separate lists.
        QObject::connect(&client, &HttpClient::packetReceived, [this](qint64 bytes) {
            if (trail.isEmpty() || trail.last() != "received") {
                add("received");
                received.append(QList<qint64>());
            }
            received.last().append(bytes);
        });
        QObject::connect(&client, &HttpClient::disconnected, [this] { add("disconnected"); });
        QObject::connect(&client, &HttpClient::redirect, [this] { add("redirect"); });
    }

    void add(const QByteArray &entry) { trail.append(entry); }

    QByteArrayList trail;
    QList<QList<qint64>> received; // the byte counts of each run of progress reports
};

// Keeps what reaches it; turns the response down, or stops taking the body
// after so many bytes, when told to.
class RecordingSink : public BodySink
{
public:
    // Records each status and header block the sink is offered. Returning false turns the response
    // down.
    bool begin(int status, const QByteArray &headerLines) override
    {
        statuses.append(status);
        header = headerLines;
        return !decline;
    }
    // The bytes are appended before the check. With takeUpTo 0, the first non-empty write already
    // returns false, which is how sinkEndsTransfer stops after exactly one write.
    bool write(QByteArrayView bytes) override
    {
        ++writes;
        body.append(bytes);
        return takeUpTo < 0 || body.size() <= takeUpTo;
    }

    bool decline = false;
    // A negative value means no limit.
    qsizetype takeUpTo = -1;
    QList<int> statuses;
    QByteArray header;
    QByteArray body;
    int writes = 0;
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
    void abortAtOnce();
    void manyRequestsAtOnce();
    void redirects_data();
    void redirects();
    void postForms_data();
    void postForms();
    void extraHeadersAndCookies();
    void compression_data();
    void compression();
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
    void privateHosts_data();
    void privateHosts();
    void privateAddressAtConnect_data();
    void privateAddressAtConnect();
    void reusedConnectionToPrivateAddress();
    void redirectToPrivateHost_data();
    void redirectToPrivateHost();
    void sinkTakesBody_data();
    void sinkTakesBody();
    void sinkEndsTransfer_data();
    void sinkEndsTransfer();
    void refusedFromHeaders_data();
    void refusedFromHeaders();
};

// Each entry in headerLines must appear verbatim in result.header, CRLF included. The list does
// not have to name every field.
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
    // A HEAD response still carries Content-Length: 5 while its body stays empty.
    QTest::newRow("HEAD") << QByteArray("HEAD") << page << 200 << QByteArray()
                          << QByteArrayList{"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"};
    // Error statuses are ordinary pages: ok() stays true and only the status differs.
    QTest::newRow("404 is a page")
        << QByteArray("GET") << Response{404, {}, "gone"} << 404 << QByteArray("gone")
        << QByteArrayList{"HTTP/1.1 404 Not Found\r\n"};
    QTest::newRow("500 is a page") << QByteArray("GET") << Response{500, {}, "broken"} << 500
                                   << QByteArray("broken") << QByteArrayList{};
    QTest::newRow("binary body") << QByteArray("GET") << Response{200, {}, binaryBody()} << 200
                                 << binaryBody() << QByteArrayList{};
    // Without Content-Length, the body runs until the server closes, and the header shows
    // Connection: close.
    Response untilClose{200, {}, "ends when closed"};
    untilClose.contentLength = false;
    QTest::newRow("no length") << QByteArray("GET") << untilClose << 200
                               << QByteArray("ends when closed")
                               << QByteArrayList{"Connection: close\r\n"};
    // A 40000-byte chunked body must come back with the chunk framing removed, matching
    // textBody(40000) exactly.
    Response chunked{200, {}, textBody(40000)};
    chunked.chunked = true;
    QTest::newRow("chunked") << QByteArray("GET") << chunked << 200 << textBody(40000)
                             << QByteArrayList{"Transfer-Encoding: chunked\r\n"};
    // Under default options, a gzip label on the response does not make the client decode the
    // body; it is returned byte for byte.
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
    const HttpResponse result = QCoro::waitFor(request(client, method, server.url("/page")));

    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    for (const QByteArray &line : headerLines)
        QVERIFY2(result.header.contains(line), result.header.constData());
    // The header starts with the status line and ends with a single CRLF, without the empty line
    // that closes the header block on the wire.
    QVERIFY(result.header.startsWith("HTTP/1.1 "));
    QVERIFY(result.header.endsWith("\r\n"));
    QVERIFY(!result.header.endsWith("\r\n\r\n"));

    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request sent = server.requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, QByteArray("/page"));
    // By default the client does not ask for compression.
    QVERIFY(!sent.hasHeader("Accept-Encoding"));
}

// target is the exact request target the server saw on its request line.
void TestHttpClient::targetSentAsGiven_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("target");

    // Escapes already in the URL are sent as written, not decoded.
    QTest::newRow("escapes kept") << QByteArray("/page?q=%63%61%74%73&num=10")
                                  << QByteArray("/page?q=%63%61%74%73&num=10");
    // A blank in the URL is escaped as %20 before sending.
    QTest::newRow("blank escaped") << QByteArray("/page?q=a b") << QByteArray("/page?q=a%20b");
    // The fragment is never sent.
    QTest::newRow("fragment dropped") << QByteArray("/page#top") << QByteArray("/page");
    // The request starts at /moved, whose Location has escapes and a fragment. The follow-up must
    // keep %6F and the other escapes and drop #here.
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
    // The route is registered under the escaped path, so it is reached only if the escape survives
    // the redirect.
    server.route("/d%6Fne", {200, {}, "done"});
    HttpClient client;
    const HttpResponse result = QCoro::waitFor(client.get(server.url(path)));

    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.status, 200);
    // The last recorded request is the follow-up in the redirect row and the only request in the
    // others.
    QCOMPARE(server.requests().last().target, target);
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<HttpError>("error");

    QTest::newRow("refused") << TestHttpServer::refusingUrl() << HttpError::ConnectionRefused;
    // The file and ftp schemes are rejected as InvalidUrl, as are text with no scheme, a URL with
    // no host and an empty URL.
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << HttpError::InvalidUrl;
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/pub") << HttpError::InvalidUrl;
    QTest::newRow("no scheme") << QByteArray("not a url") << HttpError::InvalidUrl;
    QTest::newRow("no host") << QByteArray("http://") << HttpError::InvalidUrl;
    QTest::newRow("empty") << QByteArray() << HttpError::InvalidUrl;
    // Names under .invalid never resolve, so resolution ends in HostNotFound.
    QTest::newRow("unknown host") << QByteArray("http://no-such-host.invalid/")
                                  << HttpError::HostNotFound;
}

void TestHttpClient::failures()
{
    QFETCH(QByteArray, url);
    QFETCH(HttpError, error);

    HttpClient client;
    HttpOptions options;
    // The 3000 ms silence limit keeps any row from waiting long if a failure is not reported at
    // once.
    options.silenceTimeout = 3000;
    const HttpResponse result = QCoro::waitFor(client.get(url, options));

    QVERIFY(!result.ok());
    QCOMPARE(result.error, error);
    QVERIFY(!result.errorText.isEmpty());
    QCOMPARE(result.body, QByteArray());
    QCOMPARE(result.header, QByteArray());
    // No response was read in any of these rows, so header and body are empty and whole is false.
    QVERIFY(!result.whole);
}

void TestHttpClient::headerFields_data()
{
    QTest::addColumn<QByteArray>("userAgent");
    QTest::addColumn<QByteArray>("localMail");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QByteArray>("sentAgent");

    // sentAgent is what the server must receive as User-Agent; an empty value means the field must
    // be absent.
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("agent only") << QByteArray("Maldreth Korvanel1.0") << QByteArray()
                                << QByteArray() << QByteArray("Maldreth Korvanel1.0");
    QTest::newRow("all three") << QByteArray("Agent/2") << QByteArray("me@example.org")
                               << QByteArray("http://example.org/start") << QByteArray("Agent/2");
    QTest::newRow("mail and referer") << QByteArray() << QByteArray("me@example.org")
                                      << QByteArray("http://example.org/") << QByteArray();
    // CR and LF are removed from the agent value, so the text after them stays inside the one
    // User-Agent field instead of starting a new header line.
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
    HttpOptions options;
    options.userAgent = userAgent;
    options.localMail = localMail;
    options.referer = referer;
    // The results are ignored; only what the server recorded from one GET and one HEAD with the
    // same options is checked.
    QCoro::waitFor(client.get(server.url("/"), options));
    QCoro::waitFor(client.head(server.url("/"), options));

    const QList<TestHttpServer::Request> sent = server.requests();
    QCOMPARE(sent.size(), 2);
    const std::pair<const char *, QByteArray> expected[] = {
        {"User-Agent", sentAgent}, {"From", localMail}, {"Referer", referer}};
    for (const TestHttpServer::Request &request : sent) {
        for (const auto &[name, value] : expected) {
            // Each of the three fields must be present exactly when its option is non-empty, with
            // the value unchanged.
            QCOMPARE(request.hasHeader(name), !value.isEmpty());
            QCOMPARE(request.header(name), value);
        }
        // Nothing else that could identify the user or the program.
        for (const auto &field : request.headers) {
            const QByteArray name = field.first.toLower();
            // Field names are compared in lower case. Any field outside these five fails,
            // Accept-Encoding included.
            QVERIFY2(name == "host" || name == "accept" || name == "user-agent" || name == "from" ||
                         name == "referer",
                     field.first.constData());
        }
    }
}

// requestLine is the first line the server received. Through a proxy, a plain http request uses
// the absolute URL, so a port written in the URL appears there too.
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
    // For https the client sends CONNECT with the host and port 443 to the proxy, and this row
    // expects the request as a whole to fail.
    QTest::newRow("https is tunnelled")
        << QByteArray("GET") << QByteArray("https://example.invalid/page") << true
        << QByteArray("CONNECT example.invalid:443 HTTP/1.1") << false;
    // Here the relative path is turned into the server's URL. The proxy variables set below must
    // not reroute it.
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
    // Every proxy variable points at a URL that refuses connections, so obeying any of them would
    // make the request fail; no_proxy is set to "*" as well.
    for (const char *name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY"})
        qputenv(name, nowhere);
    qputenv("no_proxy", "*");
    // The guard unsets the variables when the test function returns, even after a failed check. It
    // does not restore earlier values.
    const auto restore = qScopeGuard([] {
        for (const char *name :
             {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "no_proxy"})
            qunsetenv(name);
    });

    TestHttpServer server;
    server.route("/page", {200, {}, "served"});
    HttpClient client;
    HttpOptions options;
    if (viaProxy) {
        // The test server itself acts as the proxy, so it receives the full request line.
        options.proxy = "127.0.0.1";
        options.proxyPort = server.port();
    } else {
        url = server.url(url);
    }
    const HttpResponse result = QCoro::waitFor(request(client, method, url, options));

    QCOMPARE(result.ok(), ok);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().line, requestLine);
    if (ok)
        QCOMPARE(result.body, method == "GET" ? QByteArray("served") : QByteArray());
}

void TestHttpClient::silence_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("ok");

    // A silent route accepts the request and never answers.
    Response silent;
    silent.silent = true;
    QTest::newRow("silent server") << silent << false;
    // Slower in total than the limit, but never quiet for that long.
    Response drip{200, {}, textBody(150)};
    // 150 bytes at 10 bytes every 100 ms take about 1.5 s, more than the 1000 ms limit, yet no gap
    // exceeds 100 ms. The timeout measures quiet time, not total time.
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
    HttpOptions options;
    options.silenceTimeout = 1000;
    const HttpResponse result = QCoro::waitFor(client.get(server.url("/page"), options));

    QCOMPARE(result.ok(), ok);
    // errorText is empty exactly when the request succeeded.
    QCOMPARE(result.errorText.isEmpty(), ok);
    QCOMPARE(result.error, ok ? HttpError::None : HttpError::TimedOut);
    if (ok)
        QCOMPARE(result.body, response.body);
}

// trigger says where abort() is called: by the test while the server is silent, from a
// packetReceived handler, or from the redirect handler.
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
    // An abort with nothing running must not affect the request that follows.
    client.abort(); // nothing in progress: no effect
    if (trigger == "packet")
        connect(&client, &HttpClient::packetReceived, &client, [&client] { client.abort(); });
    if (trigger == "redirect")
        connect(&client, &HttpClient::redirect, &client, [&client] { client.abort(); });

    QCoro::Task<HttpResponse> task = client.get(server.url(path));
    if (trigger == "test") {
        // QTRY_COMPARE runs the event loop until the server has the request, so the abort hits an
        // open request.
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!task.isReady());
        client.abort();
        // The caller of abort() finishes first; one pass of the event loop
        // then ends the request, with no waiting for the silent server.
        QVERIFY(!task.isReady());
        QCoreApplication::processEvents();
        QVERIFY(task.isReady());
    }
    const HttpResponse result = QCoro::waitFor(task);
    QVERIFY(!result.ok());
    QCOMPARE(result.error, HttpError::Aborted);
    // Every row sees one server request; in the redirect row the abort comes before the follow-up
    // is sent.
    QCOMPARE(server.requests().size(), 1);
    if (trigger == "packet") {
        // An abort mid-body keeps what had arrived, less than the 4000 bytes sent in total, and
        // marks it as not whole.
        QVERIFY(!result.body.isEmpty());
        QVERIFY(result.body.size() < drip.body.size());
        QVERIFY(!result.whole);
    }

    // The client is ready for the next request.
    disconnect(&client, nullptr, &client, nullptr);
    const HttpResponse next = QCoro::waitFor(client.get(server.url("/page")));
    QVERIFY2(next.ok(), qPrintable(next.errorText));
    QCOMPARE(next.body, QByteArray("page"));
}

namespace {

// A caller of the client, as a window's command would be.
QCoro::Task<void> fetchInto(HttpClient &client, QByteArray url, quint64 tag, HttpError *error)
{
    // Named, not a temporary: GCC 12 destroys a temporary argument of a
    // co_awaited coroutine twice.
    HttpRequest request{HttpMethod::Get, std::move(url), {}, tag};
    // The task finishes only when send() delivers, and the error is written through the pointer at
    // that moment. A test can therefore read it as soon as the task is ready.
    const HttpResponse response = co_await client.send(std::move(request));
    *error = response.error;
}

} // namespace

// A caller that goes away ends its requests before it is gone, and the client
// may go right after it: nothing is left waiting.
void TestHttpClient::abortAtOnce()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/silent", silent);
    server.route("/page", {200, {}, "page"});
    // The client is created on the heap so it can be deleted right after its requests are ended.
    auto *client = new HttpClient;

    HttpError first = HttpError::None;
    HttpError second = HttpError::None;
    HttpError other = HttpError::None;
    // The first two requests share tag 1 and the third has tag 2, so one abortAtOnce must end two
    // requests and leave the third alone.
    QCoro::Task<void> firstTask = fetchInto(*client, server.url("/silent"), 1, &first);
    QCoro::Task<void> secondTask = fetchInto(*client, server.url("/silent"), 1, &second);
    QCoro::Task<void> otherTask = fetchInto(*client, server.url("/silent"), 2, &other);
    QTRY_COMPARE(server.requests().size(), 3);

    // Unlike abort(), this ends the tag's requests before returning: both tasks are ready and both
    // errors set without running the event loop.
    client->abortAtOnce(1);
    QVERIFY(firstTask.isReady());
    QVERIFY(secondTask.isReady());
    QCOMPARE(first, HttpError::Aborted);
    QCOMPARE(second, HttpError::Aborted);
    // Only the tag-2 request is still counted.
    QCOMPARE(client->requestsInFlight(), 1);
    // Nothing comes for them later; the other tag goes on.
    QTest::qWait(50);
    QVERIFY(!otherTask.isReady());

    // Also once an abort() has been asked and its pass not yet come.
    client->abort(2);
    // abortAtOnce must still end the request at once even though abort(2) has already been asked
    // for and its pass is still pending.
    client->abortAtOnce(2);
    QVERIFY(otherTask.isReady());
    QCOMPARE(other, HttpError::Aborted);
    QCOMPARE(client->requestsInFlight(), 0);
    delete client;
    // Waiting after the delete lets any queued pass come due with the client gone.
    QTest::qWait(50);
}

void TestHttpClient::manyRequestsAtOnce()
{
    TestHttpServer server;
    Response silent;
    silent.silent = true;
    server.route("/silent", silent);
    Response drip{200, {}, textBody(3000)};
    drip.dripBytes = 300;
    drip.dripInterval = 10;
    server.route("/drip", drip);
    server.route("/page", {200, {}, "page"});
    HttpClient client;

    // Two silent requests under their own tags, and pages beside them.
    QCoro::Task<HttpResponse> first = client.send({HttpMethod::Get, server.url("/silent"), {}, 1});
    QCoro::Task<HttpResponse> second = client.send({HttpMethod::Get, server.url("/silent"), {}, 2});
    // get and head carry no explicit tag.
    QCoro::Task<HttpResponse> dripped = client.get(server.url("/drip"));
    QCoro::Task<HttpResponse> head = client.head(server.url("/page"));
    // All four requests reach the server before any answer is awaited, so the pages are not held
    // up behind the silent ones.
    QTRY_COMPARE(server.requests().size(), 4);

    const HttpResponse page = QCoro::waitFor(dripped);
    QVERIFY2(page.ok(), qPrintable(page.errorText));
    QCOMPARE(page.body, drip.body);
    QVERIFY(QCoro::waitFor(head).ok());
    // Once the drip and the HEAD have finished, only the two silent requests remain.
    QCOMPARE(client.requestsInFlight(), 2);

    // Aborting one tag leaves the other request running.
    client.abort(1);
    // waitFor runs the event loop through the pass that delivers Aborted to the tag-1 request.
    QCOMPARE(QCoro::waitFor(first).error, HttpError::Aborted);
    QTest::qWait(50);
    QVERIFY(!second.isReady());
    QCOMPARE(client.requestsInFlight(), 1);
    // abort() with no tag ends every request still running.
    client.abort();
    QCOMPARE(QCoro::waitFor(second).error, HttpError::Aborted);
    QCOMPARE(client.requestsInFlight(), 0);
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArrayList>("visited");

    // The chain resolves a relative "next" against /a/start, takes an absolute path, resolves
    // "../c/final?x=1#part" to /c/final?x=1 with the fragment dropped, and ends with a full URL.
    const QByteArrayList chain = {"/a/start", "/a/next", "/b/abs", "/c/final?x=1", "/done"};
    // Both methods are tried. As the visited lists show, a HEAD stays a HEAD through every
    // redirect, 303 included.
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
    // server.url gives a full URL with scheme and host, unlike the other locations.
    server.route("/c/final", TestHttpServer::redirect(server.url("/done"), 308));
    server.route("/see-other", TestHttpServer::redirect("/done", 303));
    server.route("/done", {200, {{"X-Final", "yes"}}, "done"});

    HttpClient client;
    const HttpResponse result = QCoro::waitFor(request(client, method, server.url(start)));

    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.status, 200);
    QCOMPARE(paths(server.requests()), visited);
    QCOMPARE(result.body, method == "GET" ? QByteArray("done") : QByteArray());
    // The header is that of the final response: its own field is present and no Location from the
    // hops remains.
    QVERIFY(result.header.contains("X-Final: yes\r\n"));
    QVERIFY(!result.header.contains("Location"));
}

void TestHttpClient::postForms_data()
{
    QTest::addColumn<int>("redirectStatus");
    QTest::addColumn<QByteArrayList>("methods");
    QTest::addColumn<QByteArrayList>("bodies");

    // methods and bodies list each request the server sees, in order. A 301, 302 or 303 is
    // followed by a GET with no form; a 307 or 308 repeats the POST with the form.
    QTest::newRow("answered at once") << 0 << QByteArrayList{"POST"} << QByteArrayList{"q=a+b"};
    for (const int status : {301, 302, 303})
        QTest::newRow(QByteArray::number(status).constData())
            << status << QByteArrayList{"POST", "GET"} << QByteArrayList{"q=a+b", ""};
    for (const int status : {307, 308})
        QTest::newRow(QByteArray::number(status).constData())
            << status << QByteArrayList{"POST", "POST"} << QByteArrayList{"q=a+b", "q=a+b"};
}

// A form goes with the first request, and on after a redirect only where the
// status says the method stays.
void TestHttpClient::postForms()
{
    QFETCH(int, redirectStatus);
    QFETCH(QByteArrayList, methods);
    QFETCH(QByteArrayList, bodies);

    TestHttpServer server;
    // A status of 0 means the form URL answers at once with no redirect.
    server.route("/form", redirectStatus ? TestHttpServer::redirect("/done", redirectStatus)
                                         : Response{200, {}, "answer"});
    server.route("/done", {200, {}, "answer"});
    HttpClient client;
    HttpRequest request{HttpMethod::Post, server.url("/form"), {}};
    request.body = "q=a+b";
    const HttpResponse response = QCoro::waitFor(client.send(request));

    QVERIFY2(response.ok(), qPrintable(response.errorText));
    QCOMPARE(response.body, QByteArray("answer"));
    const QList<TestHttpServer::Request> sent = server.requests();
    QCOMPARE(sent.size(), methods.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).method, methods.at(i));
        QCOMPARE(sent.at(i).body, bodies.at(i));
    }
    // The form's Content-Type is checked on the first request only.
    QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

// An engine's own header lines and the cookies its redirects set belong to
// that request alone.
void TestHttpClient::extraHeadersAndCookies()
{
    TestHttpServer server;
    // The redirect sets a cookie that only the follow-up within the same send may carry.
    server.route("/start",
                 {302, {{"Location", "/next"}, {"Set-Cookie", "consent=yes; Path=/"}}, {}});
    server.route("/next", {200, {}, "page"});
    HttpClient client;
    HttpRequest request{HttpMethod::Get, server.url("/start"), {}};
    // A header line with a CR LF inside is dropped whole: neither part reaches the server. Compare
    // the User-Agent case, where the break is only removed.
    request.headers = {"X-Subscription-Token: key-1", "X-Injected: 1\r\nX-Other: 2"};
    request.cookies = true;
    QVERIFY(QCoro::waitFor(client.send(request)).ok());
    request.cookies = false;
    QVERIFY(QCoro::waitFor(client.send(request)).ok());
    QVERIFY(QCoro::waitFor(client.get(server.url("/next"))).ok());

    const QList<TestHttpServer::Request> sent = server.requests();
    // The five requests are /start and /next from each send, followed by the plain GET of /next.
    QCOMPARE(sent.size(), 5);
    QCOMPARE(sent.at(0).header("X-Subscription-Token"), QByteArray("key-1"));
    QVERIFY(!sent.at(0).hasHeader("X-Injected"));
    QVERIFY(!sent.at(0).hasHeader("X-Other"));
    QVERIFY(!sent.at(0).hasHeader("Cookie"));
    QCOMPARE(sent.at(1).header("Cookie"), QByteArray("consent=yes"));
    QCOMPARE(sent.at(1).header("X-Subscription-Token"), QByteArray("key-1"));
    // Without the flag, and in the next request, nothing is remembered.
    QVERIFY(!sent.at(3).hasHeader("Cookie"));
    // Neither the plain GET nor its headers carry anything over from the sends before it.
    QVERIFY(!sent.at(4).hasHeader("Cookie"));
    QVERIFY(!sent.at(4).hasHeader("X-Subscription-Token"));
}

void TestHttpClient::compression_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encoded");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QByteArray>("body");

    const QByteArray gzip = gzippedAnswer();
    const QByteArray plain("compressed answer");
    using C = HttpOptions::Compression;
    // Kept returns the gzip bytes as received without asking. Unasked does not ask but decodes a
    // gzip answer anyway. Asked sends an Accept-Encoding naming gzip and decodes; a plain answer
    // passes through unchanged.
    QTest::newRow("kept") << int(C::Kept) << true << false << gzip;
    QTest::newRow("unasked") << int(C::Unasked) << true << false << plain;
    QTest::newRow("asked") << int(C::Asked) << true << true << plain;
    QTest::newRow("asked, sent plain") << int(C::Asked) << false << true << plain;
}

void TestHttpClient::compression()
{
    QFETCH(int, compression);
    QFETCH(bool, encoded);
    QFETCH(bool, asked);
    QFETCH(QByteArray, body);

    const QByteArray gzip = gzippedAnswer();
    TestHttpServer server;
    server.route("/", encoded ? Response{200, {{"Content-Encoding", "gzip"}}, gzip}
                              : Response{200, {}, "compressed answer"});
    HttpClient client;
    HttpOptions options;
    // The option travels through the test data as an int and is converted back here.
    options.compression = HttpOptions::Compression(compression);
    const HttpResponse response = QCoro::waitFor(client.get(server.url("/"), options));

    QVERIFY2(response.ok(), qPrintable(response.errorText));
    QCOMPARE(response.body, body);
    const QByteArray acceptEncoding = server.requests().first().header("Accept-Encoding");
    QCOMPARE(!acceptEncoding.isEmpty(), asked);
    if (asked)
        QVERIFY(acceptEncoding.contains("gzip"));
}

void TestHttpClient::redirectStopped_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("visited");
    // announced lists the values carried by the redirect signal, one per redirect seen, and only
    // redirects with a Location appear.
    QTest::addColumn<QList<int>>("announced");

    QTest::newRow("first") << QByteArray("/one") << 1 << 302 << QByteArray("first move")
                           << QByteArrayList{"GET /one"} << QList<int>{0};
    // With budget 2, /one announces 1 and is followed, then /two announces 0 and is not. So a
    // redirect is followed only while the budget left after counting it is above 0, and the 301
    // response stands.
    QTest::newRow("second") << QByteArray("/one") << 2 << 301 << QByteArray("second move")
                            << QByteArrayList{"GET /one", "GET /two"} << QList<int>{1, 0};
    // A budget of 0 still announces the first redirect, as -1, and does not follow it.
    QTest::newRow("spent budget") << QByteArray("/one") << 0 << 302 << QByteArray("first move")
                                  << QByteArrayList{"GET /one"} << QList<int>{-1};
    // A hostile budget stops at the bottom of the range instead of wrapping.
    QTest::newRow("bottom of the range")
        << QByteArray("/one") << std::numeric_limits<int>::min() << 302 << QByteArray("first move")
        << QByteArrayList{"GET /one"} << QList<int>{std::numeric_limits<int>::min()};
    // A 302 without Location, and a 304 even with one, is a final answer: nothing is announced and
    // the budget is left as given.
    QTest::newRow("no location") << QByteArray("/nowhere") << 1 << 302 << QByteArray("stuck")
                                 << QByteArrayList{"GET /nowhere"} << QList<int>{};
    QTest::newRow("not modified") << QByteArray("/cached") << 1 << 304 << QByteArray()
                                  << QByteArrayList{"GET /cached"} << QList<int>{};
}

void TestHttpClient::redirectStopped()
{
    QFETCH(QByteArray, start);
    QFETCH(int, stopAt);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, visited);
    QFETCH(QList<int>, announced);

    TestHttpServer server;
    server.route("/one", TestHttpServer::redirect("/two", 302, "first move"));
    server.route("/two", TestHttpServer::redirect("/three", 301, "second move"));
    server.route("/three", {200, {}, "arrived"});
    server.route("/nowhere", {302, {}, "stuck"});
    server.route("/cached", {304, {{"Location", "/three"}}, {}});

    HttpClient client;
    QList<int> budgets;
    connect(&client, &HttpClient::redirect, [&](int left) { budgets.append(left); });
    HttpOptions options;
    options.redirectBudget = stopAt;
    const HttpResponse result = QCoro::waitFor(client.get(server.url(start), options));

    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QVERIFY(result.header.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status))));
    QCOMPARE(paths(server.requests()), visited);
    QCOMPARE(budgets, announced);
    // The budget reported back is the last announced value, or the starting budget when nothing
    // was announced.
    QCOMPARE(result.redirectBudget, announced.isEmpty() ? stopAt : announced.last());
}

void TestHttpClient::failedFollowUpKeepsRedirect_data()
{
    QTest::addColumn<QByteArray>("location");

    // The follow-up fails in each row, once through an unsupported scheme and once through a
    // refused connection.
    QTest::newRow("to a file") << QByteArray("file:///etc/passwd");
    QTest::newRow("to a closed port") << TestHttpServer::refusingUrl();
}

void TestHttpClient::failedFollowUpKeepsRedirect()
{
    QFETCH(QByteArray, location);

    TestHttpServer server;
    server.route("/moved", TestHttpServer::redirect(location, 302, "moved away"));
    HttpClient client;
    const HttpResponse result = QCoro::waitFor(client.get(server.url("/moved")));

    QVERIFY(!result.ok());
    QCOMPARE(result.body, QByteArray("moved away"));
    // ok() is false, yet the redirect's status, header and body stand, and whole is true because
    // that body was read in full.
    QVERIFY(result.whole);
    QCOMPARE(result.status, 302);
    QVERIFY(result.header.contains(QByteArray("Location: " + location + "\r\n")));
}

void TestHttpClient::partialBody_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<qint64>("maxBodySize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kept");
    QTest::addColumn<HttpError>("error");

    Response cut{200, {}, textBody(50000)};
    // The server closes after 20000 of the 50000 body bytes; the first 20000 are kept and the
    // error is ClosedEarly.
    cut.closeAfter = 20000;
    QTest::newRow("closed mid-body")
        << cut << qint64(1 << 20) << false << 20000 << HttpError::ClosedEarly;
    // The same cut done with a reset gives ConnectionReset instead.
    Response reset = cut;
    reset.reset = true;
    QTest::newRow("reset mid-body")
        << reset << qint64(1 << 20) << false << 20000 << HttpError::ConnectionReset;
    // A length announced over the cap is refused before any of the body.
    QTest::newRow("announced over the cap") << Response{200, {}, textBody(50000)} << qint64(30000)
                                            << false << 0 << HttpError::BodyTooLarge;
    Response unsized{200, {}, textBody(50000)};
    unsized.contentLength = false;
    // With no length given, the cap stops reading at exactly 1000 bytes and keeps them.
    QTest::newRow("over the cap without length")
        << unsized << qint64(1000) << false << 1000 << HttpError::BodyTooLarge;
    // The cap is inclusive: a body of exactly maxBodySize bytes is accepted whole.
    QTest::newRow("exactly the cap")
        << Response{200, {}, textBody(50000)} << qint64(50000) << true << 50000 << HttpError::None;
    // A header that understates the body does not get it past the cap.
    Response lying{200, {{"Content-Length", "1000"}}, textBody(50000)};
    // The body is sent chunked under a false Content-Length of 1000. The cap still stops it after
    // 20000 bytes actually read.
    lying.chunked = true;
    QTest::newRow("over the cap, length understated")
        << lying << qint64(20000) << false << 20000 << HttpError::BodyTooLarge;
}

void TestHttpClient::partialBody()
{
    QFETCH(Response, response);
    QFETCH(qint64, maxBodySize);
    QFETCH(bool, ok);
    QFETCH(int, kept);
    QFETCH(HttpError, error);

    TestHttpServer server;
    server.route("/page", response);
    HttpClient client;
    HttpOptions options;
    options.maxBodySize = maxBodySize;
    const HttpResponse result = QCoro::waitFor(client.get(server.url("/page"), options));

    QCOMPARE(result.ok(), ok);
    QCOMPARE(result.whole, ok);
    QCOMPARE(result.error, error);
    // Whatever is kept must be exactly the leading part of what the server sent.
    QCOMPARE(result.body, response.body.left(kept));
    QVERIFY(result.header.startsWith("HTTP/1.1 200 OK\r\n"));
}

void TestHttpClient::events_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("trail");
    QTest::addColumn<QList<qint64>>("bodySizes");

    // One hop is resolve, connect, body progress, disconnect. The connected event carries the host
    // as written in the URL.
    const QByteArrayList hop = {"resolved", "connected 127.0.0.1", "received", "disconnected"};
    QTest::newRow("GET") << QByteArray("GET") << QByteArray("/page") << hop << QList<qint64>{60000};
    // A HEAD has no body, so no progress is reported.
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray("/page")
                          << QByteArrayList{"resolved", "connected 127.0.0.1", "disconnected"}
                          << QList<qint64>{};
    // The redirected GET makes two hops: the 5-byte "moved" body, then the 60000-byte page.
    QTest::newRow("redirected GET")
        << QByteArray("GET") << QByteArray("/moved") << hop + QByteArrayList{"redirect"} + hop
        << QList<qint64>{5, 60000};
    // A refused connection reports only the resolve.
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
        // Each round gets a new log. The disconnect at the end of the round removes its lambdas
        // before the log goes out of scope.
        EventLog log(client);
        QCoro::waitFor(request(client, method, url));
        QCOMPARE(log.trail, trail);
        QCOMPARE(log.received.size(), bodySizes.size());
        for (qsizetype i = 0; i < bodySizes.size(); ++i) {
            const QList<qint64> counts = log.received.at(i);
            // The counts are running totals: never decreasing, starting above zero and ending at
            // the body's size.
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

    // With keep-alive, all three requests share one connection; when the server closes each time,
    // there are three.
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
    HttpResponse result;
    // A HEAD followed by two GETs on the same client shows that a HEAD does not spoil the
    // connection for the next request.
    for (const QByteArray method : {"HEAD", "GET", "GET"}) {
        result = QCoro::waitFor(request(client, method, server.url("/page")));
        QVERIFY2(result.ok(), qPrintable(result.errorText));
    }
    QCOMPARE(result.body, QByteArray("page"));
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
    // The handler deletes the client from inside one of its own signals. The connection has no
    // context object, so it ends only with the client.
    const auto destroy = [client] { delete client; };
    if (trigger == "packet")
        connect(client, &HttpClient::packetReceived, destroy);
    if (trigger == "connect")
        connect(client, &HttpClient::connected, destroy);
    if (trigger == "redirect")
        connect(client, &HttpClient::redirect, destroy);

    QCoro::Task<HttpResponse> task = client->get(server.url(path));
    if (trigger == "test") {
        QTRY_COMPARE(server.requests().size(), 1);
        delete client;
    }
    // QTRY_COMPARE runs the event loop until the client is gone.
    QTRY_COMPARE(destroyed.size(), 1);
    // The event loop runs on without the client; the request stays unanswered.
    QTest::qWait(100);
    // Deleting the client drops its request rather than answering it, unlike abortAtOnce, which
    // answers with Aborted.
    QVERIFY(!task.isReady());
}

// Hosts as written: each private one is refused before anything is sent,
// directly and through a proxy alike; the others pass through the proxy.
void TestHttpClient::privateHosts_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<bool>("refused");

    // The list covers loopback in short, decimal and hex forms; localhost in any case, with a
    // trailing dot or as a parent domain; the unspecified address; the 10/8, 172.16/12 and
    // 192.168/16 ranges; link-local; 100.64/10; and IPv6 loopback, unspecified, link-local, unique
    // local and IPv4-mapped forms.
    const QByteArrayList privateHosts = {
        "127.0.0.1",       "127.1",      "2130706433",      "0x7f.0.0.1",
        "localhost",       "LocalHost.", "admin.localhost", "0.0.0.0",
        "10.0.0.1",        "172.16.0.1", "172.31.255.255",  "192.168.1.1",
        "169.254.169.254", "100.64.0.1", "[::1]",           "[::]",
        "[fe80::1]",       "[fc00::1]",  "[fd12:3456::1]",  "[::ffff:127.0.0.1]",
        "[::ffff:a00:1]"};
    for (const QByteArray &host : privateHosts) {
        QTest::addRow("%s direct", host.constData()) << host << false << true;
        QTest::addRow("%s via proxy", host.constData()) << host << true << true;
    }
    // These hosts lie just outside the private ranges or names. They are tried only through the
    // proxy, since none of them leads to the test server directly.
    const QByteArrayList publicHosts = {"example.invalid", "localhost.example", "172.32.0.1",
                                        "100.128.0.1",     "192.169.0.1",       "11.0.0.1",
                                        "[2001:db8::1]",   "[::ffff:8.8.8.8]"};
    for (const QByteArray &host : publicHosts)
        QTest::addRow("%s via proxy", host.constData()) << host << true << false;
}

void TestHttpClient::privateHosts()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, viaProxy);
    QFETCH(bool, refused);

    TestHttpServer server;
    server.route("/admin", {200, {}, "secret"});
    HttpClient client;
    HttpOptions options;
    options.silenceTimeout = 3000;
    // privateAddresses false turns on the refusal.
    options.privateAddresses = false;
    if (viaProxy) {
        options.proxy = "127.0.0.1";
        options.proxyPort = server.port();
    }
    const QByteArray url = "http://" + host + ':' + QByteArray::number(server.port()) + "/admin";
    // The table checks Url::isPrivateHost as well as the client, so the two must agree on every
    // host.
    QCOMPARE(Url::isPrivateHost(Url::request(url).host), refused);
    const HttpResponse result = QCoro::waitFor(client.get(url, options));

    if (refused) {
        QCOMPARE(result.error, HttpError::PrivateAddress);
        QVERIFY(!result.errorText.isEmpty());
        QCOMPARE(result.body, QByteArray());
        // Nothing reaches the server, even through the proxy, so the refusal is made on the
        // written host before any connection.
        QVERIFY(server.requests().isEmpty());
    } else {
        QVERIFY2(result.ok(), qPrintable(result.errorText));
        QCOMPARE(result.body, QByteArray("secret"));
        QCOMPARE(server.requests().size(), 1);
    }
}

// A name that leads to a private address is refused as it connects, when
// the client connects itself.
void TestHttpClient::privateAddressAtConnect_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("privateAddresses");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<bool>("served");

    QTest::newRow("loopback refused") << QByteArray("127.0.0.1") << false << false << false;
    QTest::newRow("loopback allowed") << QByteArray("127.0.0.1") << true << false << true;
    QTest::newRow("IPv6 loopback refused") << QByteArray("[::1]") << false << false << false;
    QTest::newRow("mapped loopback refused")
        << QByteArray("[::ffff:127.0.0.1]") << false << false << false;
    // The proxy connects, not the client: the name is all it has.
    QTest::newRow("through a proxy") << QByteArray("127.0.0.1") << false << true << true;
}

void TestHttpClient::privateAddressAtConnect()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, privateAddresses);
    QFETCH(bool, viaProxy);
    QFETCH(bool, served);

    TestHttpServer server;
    server.route("/admin", {200, {}, "secret"});
    const QByteArray port = QByteArray::number(server.port());
    HttpClient client;
    EventLog log(client);
    HttpOptions options;
    options.silenceTimeout = 3000;
    options.privateAddresses = privateAddresses;
    // The resolve entry maps public.test at this port to the given address. The name looks public,
    // so only the resolved address can give it away.
    options.resolve = {"public.test:" + port + ':' + address};
    if (viaProxy) {
        options.proxy = "127.0.0.1";
        options.proxyPort = server.port();
    }
    const HttpResponse result =
        QCoro::waitFor(client.get("http://public.test:" + port + "/admin", options));

    if (served) {
        QVERIFY2(result.ok(), qPrintable(result.errorText));
        QCOMPARE(result.body, QByteArray("secret"));
        QCOMPARE(server.requests().size(), 1);
    } else {
        QCOMPARE(result.error, HttpError::PrivateAddress);
        // The refusal comes before the connected event for the name.
        QVERIFY(!log.trail.contains("connected public.test"));
        // Not even a connection: the server would have taken it by now.
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), 0);
    }
}

// A connection opened for a request that was allowed is not reused by one
// that is not.
void TestHttpClient::reusedConnectionToPrivateAddress()
{
    TestHttpServer server;
    server.route("/page", {200, {}, "page"});
    const QByteArray port = QByteArray::number(server.port());
    const QByteArray url = "http://public.test:" + port + "/page";
    HttpClient client;
    HttpOptions options;
    options.silenceTimeout = 3000;
    options.resolve = {"public.test:" + port + ":127.0.0.1"};
    // Private addresses are allowed by default, so the first request goes through and may leave a
    // connection open.
    QVERIFY(QCoro::waitFor(client.get(url, options)).ok());

    options.privateAddresses = false;
    // The same URL with private addresses refused must fail even with a connection already open.
    // The server still counts only the first request.
    const HttpResponse refused = QCoro::waitFor(client.get(url, options));
    QCOMPARE(refused.error, HttpError::PrivateAddress);
    QCOMPARE(refused.body, QByteArray());
    QCOMPARE(server.requests().size(), 1);
}

// A public page cannot pass the client on to a private host.
void TestHttpClient::redirectToPrivateHost_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("loopback") << QByteArray("127.0.0.1");
    QTest::newRow("loopback as a number") << QByteArray("2130706433");
    QTest::newRow("localhost") << QByteArray("localhost");
    QTest::newRow("link-local") << QByteArray("169.254.169.254");
}

void TestHttpClient::redirectToPrivateHost()
{
    QFETCH(QByteArray, host);

    TestHttpServer server;
    const QByteArray target = "http://" + host + ':' + QByteArray::number(server.port()) + "/admin";
    server.route("/start", TestHttpServer::redirect(target, 302, "moved"));
    server.route("/admin", {200, {}, "secret"});
    HttpClient client;
    HttpOptions options;
    options.silenceTimeout = 3000;
    options.privateAddresses = false;
    // The proxy lets the made-up public name reach the test server, so the refusal can only come
    // at the redirect.
    options.proxy = "127.0.0.1";
    options.proxyPort = server.port();
    const HttpResponse result = QCoro::waitFor(client.get("http://public.example/start", options));

    QCOMPARE(result.error, HttpError::PrivateAddress);
    // Only the first request reached the server; the follow-up to the private host was never sent.
    QCOMPARE(paths(server.requests()), QByteArrayList({"GET /start"}));
    // As with any failed follow-up, the redirect response stands.
    QCOMPARE(result.status, 302);
    QCOMPARE(result.body, QByteArray("moved"));
}

void TestHttpClient::sinkTakesBody_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray page = textBody(300000);
    // A budget of 51 leaves room for the one redirect; 1 leaves none.
    QTest::newRow("page") << QByteArray("/page") << 51 << true << 200 << page;
    QTest::newRow("chunked page") << QByteArray("/chunked") << 51 << true << 200 << page;
    // A 204 response hands the sink its status and header, and no bytes.
    QTest::newRow("empty page") << QByteArray("/empty") << 51 << true << 204 << QByteArray();
    // A redirect that is followed never reaches the sink.
    QTest::newRow("redirected") << QByteArray("/moved") << 51 << true << 200 << page;
    // One that is not followed is the response that stands.
    QTest::newRow("budget spent") << QByteArray("/moved") << 1 << true << 302
                                  << QByteArray("moved here");
    QTest::newRow("error page") << QByteArray("/missing") << 51 << true << 404
                                << QByteArray("no such page");
    // A follow-up that fails keeps the redirect response: the sink gets it
    // once the request has ended, as the body would have held it.
    QTest::newRow("failed follow-up")
        << QByteArray("/gone") << 51 << false << 302 << QByteArray("moved away");
}

void TestHttpClient::sinkTakesBody()
{
    QFETCH(QByteArray, path);
    QFETCH(int, budget);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    TestHttpServer server;
    server.route("/page", {200, {{"Content-Type", "text/plain"}}, textBody(300000)});
    Response chunked{200, {}, textBody(300000)};
    chunked.chunked = true;
    server.route("/chunked", chunked);
    server.route("/empty", {204, {}, {}});
    server.route("/missing", {404, {}, "no such page"});
    server.route("/moved", TestHttpServer::redirect("/page", 302, "moved here"));
    server.route("/gone",
                 TestHttpServer::redirect(TestHttpServer::refusingUrl(), 302, "moved away"));
    HttpClient client;
    QList<qint64> progress;
    connect(&client, &HttpClient::packetReceived, this,
            [&progress](qint64 bytes) { progress.append(bytes); });
    RecordingSink sink;
    HttpOptions options;
    options.redirectBudget = budget;
    HttpRequest request{HttpMethod::Get, server.url(path), options};
    request.sink = &sink;
    // With a sink set, the body goes to the sink instead of result.body. The sink is offered
    // exactly one response, the one that stands.
    const HttpResponse result = QCoro::waitFor(client.send(request));

    QCOMPARE(result.ok(), ok);
    QVERIFY(result.whole);
    QCOMPARE(result.status, status);
    // begin is called once, for the final response only, never for a followed redirect.
    QCOMPARE(sink.statuses, QList<int>{status});
    QCOMPARE(sink.header, result.header);
    QVERIFY(sink.body == body);
    QVERIFY(result.body.isEmpty());
    // Progress still counts what was read, the sink's bytes as well.
    if (status == 200)
        QCOMPARE(progress.last(), qint64(body.size()));
}

void TestHttpClient::sinkEndsTransfer_data()
{
    QTest::addColumn<bool>("decline");
    QTest::addColumn<HttpError>("error");
    QTest::addColumn<int>("writes");

    QTest::newRow("declined from the headers") << true << HttpError::Declined << 0;
    QTest::newRow("no more taken") << false << HttpError::WriteFailed << 1;
}

void TestHttpClient::sinkEndsTransfer()
{
    QFETCH(bool, decline);
    QFETCH(HttpError, error);
    QFETCH(int, writes);

    // A body that would take a minute to come ends at once.
    TestHttpServer server;
    // 600000 bytes at 10000 bytes a second would take a minute, well past the 20 s silence limit
    // set below.
    Response slow{200, {{"Content-Type", "text/html; charset=utf-8"}}, textBody(600000)};
    slow.dripBytes = 10000;
    slow.dripInterval = 1000;
    server.route("/slow", slow);
    HttpClient client;
    RecordingSink sink;
    // Declining in begin gives Declined with no writes. Otherwise takeUpTo 0 makes the first write
    // return false, giving WriteFailed after one write.
    sink.decline = decline;
    sink.takeUpTo = 0;
    HttpOptions options;
    options.silenceTimeout = 20000;
    HttpRequest request{HttpMethod::Get, server.url("/slow"), options};
    request.sink = &sink;
    QElapsedTimer timer;
    timer.start();
    const HttpResponse result = QCoro::waitFor(client.send(request));

    QCOMPARE(result.error, error);
    QVERIFY(!result.whole);
    // Finishing within the silence limit shows that the sink ended the transfer rather than the
    // timeout.
    QVERIFY(timer.elapsed() < 20000);
    // The caller still reads the size and type from what stands.
    QCOMPARE(result.status, 200);
    QVERIFY(result.header.contains("Content-Type: text/html; charset=utf-8\r\n"));
    QVERIFY(result.header.contains("Content-Length: 600000\r\n"));
    QCOMPARE(sink.writes, writes);
    QVERIFY(result.body.isEmpty());
}

void TestHttpClient::refusedFromHeaders_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("withSink");
    QTest::addColumn<HttpError>("error");

    QTest::newRow("GET") << QByteArray("GET") << false << HttpError::BodyTooLarge;
    QTest::newRow("GET into a sink") << QByteArray("GET") << true << HttpError::BodyTooLarge;
    // A HEAD asks for the size and gets no body.
    QTest::newRow("HEAD") << QByteArray("HEAD") << false << HttpError::None;
}

void TestHttpClient::refusedFromHeaders()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, withSink);
    QFETCH(HttpError, error);

    // It announces 200 MB, sends a little and waits: only a refusal from the
    // headers ends the request before its silence runs out.
    TestHttpServer server;
    // The announced length is 209715200 bytes, 200 MiB, far more than the 1000 bytes actually
    // sent.
    server.route("/huge", {200, {{"Content-Length", "209715200"}}, textBody(1000)});
    HttpClient client;
    RecordingSink sink;
    HttpOptions options;
    options.silenceTimeout = 20000;
    // A HEAD expects no body, so the large length is not refused and the request succeeds.
    HttpRequest request{method == "HEAD" ? HttpMethod::Head : HttpMethod::Get, server.url("/huge"),
                        options};
    if (withSink)
        request.sink = &sink;
    const HttpResponse result = QCoro::waitFor(client.send(request));

    QCOMPARE(result.error, error);
    QCOMPARE(result.status, 200);
    QVERIFY(result.body.isEmpty());
    // The refusal comes from the header alone, before the sink is offered the response.
    QVERIFY(sink.statuses.isEmpty());
    QCOMPARE(sink.writes, 0);
    if (error == HttpError::BodyTooLarge)
        QVERIFY(result.errorText.contains(QString::number(options.maxBodySize)));
}

QTEST_GUILESS_MAIN(TestHttpClient)

#include "tst_httpclient.moc"
