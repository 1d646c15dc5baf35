#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <utility>

class QTcpServer;

// A scripted HTTP/1.1 server on 127.0.0.1 for tests. Each path answers with
// the response routed to it (404 otherwise); every request is recorded. It
// also serves absolute-form request lines, so it can stand in for a proxy.
//
//   TestHttpServer server;
//   server.route("/page", {200, {{"Content-Type", "text/html"}}, "hello"});
//   client.get(server.url("/page"));
//   server.requests().first().header("User-Agent");
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

    struct Response
    {
        int status = 200;
        HeaderList headers;
        QByteArray body;
        // Adds "Content-Length" from the body unless the headers carry one.
        // Without a length (and unchunked) the body ends when the connection closes.
        bool contentLength = true;
        bool chunked = false;
        // Closes the connection after this response when false.
        bool keepAlive = true;
        // Reads the request and never answers; the connection stays open.
        bool silent = false;
        // When not negative: sends only this many body bytes, then closes.
        qsizetype closeAfter = -1;
        // With closeAfter: a moment after those bytes, resets the connection
        // rather than closing it.
        bool reset = false;
        // When above 0: sends the body this many bytes at a time, dripInterval ms apart.
        int dripBytes = 0;
        int dripInterval = 0;
        // When above 0: answers this many ms after the request came in.
        int delay = 0;
    };

    struct Request
    {
        QByteArray line; // the request line as received, without its line break
        QByteArray method;
        QByteArray target;
        QByteArray version;
        HeaderList headers;
        QByteArray body; // as far as Content-Length gives it

        // The first value of a field, matched case-insensitively; empty when absent.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
        // The target without scheme and host when it came in absolute form.
        QByteArray path() const;
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    void route(const QByteArray &path, const Response &response);
    // The answer to CONNECT requests; a refusal unless set.
    void setConnectResponse(const Response &response);

    static Response redirect(const QByteArray &location, int status = 302,
                             const QByteArray &body = QByteArray());

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    QByteArray url(const QByteArray &path = QByteArrayLiteral("/")) const;
    // A URL on a loopback port where nothing listens.
    static QByteArray refusingUrl();

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Long runs can keep the list from growing; requestCount() goes on counting.
    void setRecording(bool on) { m_recording = on; }
    int requestCount() const { return m_requestCount; }
    int connectionCount() const { return m_connections; }
    // The most requests with this Host field that were ever being answered at
    // once, each on its own connection.
    int mostAtOnce(const QByteArray &host) const { return m_mostAtOnce.value(host); }
    int mostAtOnce() const { return m_mostAtOnceAll; }

signals:
    void requestReceived();

private:
    class Connection;
    friend class Connection;

    const Response &responseFor(const Request &request) const;

    QTcpServer *m_server = nullptr;
    QHash<QByteArray, Response> m_routes;
    Response m_notFound;
    Response m_connectResponse;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_requestCount = 0;
    QHash<QByteArray, int> m_atOnce;
    QHash<QByteArray, int> m_mostAtOnce;
    int m_atOnceAll = 0;
    int m_mostAtOnceAll = 0;
    bool m_recording = true;
};
