#include "support/TestHttpServer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool hasField(const TestHttpServer::HeaderList &headers, QByteArrayView name)
{
    for (const auto &field : headers) {
        if (QByteArrayView(field.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool bodyAllowed(const QByteArray &method, int status)
{
    return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

QByteArray chunk(QByteArrayView data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data.toByteArray() + "\r\n";
}

} // namespace

QByteArray TestHttpServer::Request::header(QByteArrayView name) const
{
    for (const auto &field : headers) {
        if (QByteArrayView(field.first).compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

bool TestHttpServer::Request::hasHeader(QByteArrayView name) const
{
    return hasField(headers, name);
}

QByteArray TestHttpServer::Request::path() const
{
    const qsizetype scheme = target.indexOf("://");
    if (target.startsWith('/') || scheme < 0)
        return target;
    const qsizetype slash = target.indexOf('/', scheme + 3);
    return slash < 0 ? QByteArrayLiteral("/") : target.mid(slash);
}

// One accepted connection: reads requests one after another and answers each
// as its route says.
class TestHttpServer::Connection : public QObject
{
public:
    Connection(TestHttpServer *server, QTcpSocket *socket)
        : QObject(socket), m_server(server), m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::serve);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    ~Connection() override { endAnswer(); }

private:
    void serve()
    {
        m_buffer += m_socket->readAll();
        while (!m_stalled && m_socket->state() == QAbstractSocket::ConnectedState) {
            Request request;
            if (!takeRequest(request))
                return;
            beginAnswer(request.header("Host"));
            ++m_server->m_requestCount;
            if (m_server->m_recording)
                m_server->m_requests.append(request);
            QPointer<Connection> alive(this);
            emit m_server->requestReceived();
            if (!alive)
                return;
            answer(request, m_server->responseFor(request));
        }
    }

    bool takeRequest(Request &request)
    {
        qsizetype end = m_buffer.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        if (end < 0) {
            end = m_buffer.indexOf("\n\n");
            skip = 2;
        }
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        request.line = lines.first().trimmed();
        const QList<QByteArray> parts = request.line.split(' ');
        request.method = parts.value(0);
        request.target = parts.value(1);
        request.version = parts.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype bodyLength = request.header("Content-Length").toLongLong();
        if (m_buffer.size() < end + skip + bodyLength)
            return false;
        request.body = m_buffer.mid(end + skip, bodyLength);
        m_buffer.remove(0, end + skip + bodyLength);
        return true;
    }

    void beginAnswer(const QByteArray &host)
    {
        endAnswer();
        m_answering = true;
        m_host = host;
        const int now = ++m_server->m_atOnce[host];
        m_server->m_mostAtOnce[host] = qMax(m_server->m_mostAtOnce.value(host), now);
        m_server->m_mostAtOnceAll = qMax(m_server->m_mostAtOnceAll, ++m_server->m_atOnceAll);
    }

    void endAnswer()
    {
        if (!m_answering)
            return;
        m_answering = false;
        --m_server->m_atOnce[m_host];
        --m_server->m_atOnceAll;
    }

    void answer(const Request &request, const Response &response)
    {
        if (response.delay > 0) {
            m_stalled = true;
            Response now = response;
            now.delay = 0;
            QTimer::singleShot(response.delay, this, [this, request, now] {
                m_stalled = false;
                answer(request, now);
                if (!m_stalled)
                    serve();
            });
            return;
        }
        if (response.silent) {
            m_stalled = true;
            return;
        }
        const bool withBody = bodyAllowed(request.method, response.status);
        const bool chunked = response.chunked && withBody;
        const bool hasLength =
            chunked ? false
                    : response.contentLength || hasField(response.headers, "Content-Length");
        m_keepAlive = response.keepAlive && (hasLength || chunked || !withBody) &&
                      request.header("Connection").compare("close", Qt::CaseInsensitive) != 0 &&
                      request.method != "CONNECT";

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.contentLength && !chunked && !hasField(response.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        if (!m_keepAlive)
            head += "Connection: close\r\n";
        head += "\r\n";

        m_pending = withBody ? response.body : QByteArray();
        m_chunked = chunked;
        if (response.closeAfter >= 0) {
            m_pending.truncate(response.closeAfter);
            m_chunked = false;
            m_keepAlive = false;
            if (response.reset) {
                m_socket->write(head + m_pending);
                m_pending.clear();
                m_stalled = true;
                QTimer::singleShot(50, this, &Connection::resetConnection);
                return;
            }
        }
        if (response.dripBytes > 0 && !m_pending.isEmpty()) {
            m_socket->write(head);
            m_stalled = true;
            drip(response.dripBytes, response.dripInterval);
            return;
        }
        // One write, so that the whole answer leaves in as few packets as it can.
        m_socket->write(head + (m_chunked ? chunk(m_pending) + chunk({}) : m_pending));
        m_pending.clear();
        finishResponse();
    }

    void drip(int bytes, int interval)
    {
        const QByteArray piece = m_pending.left(bytes);
        m_pending.remove(0, piece.size());
        m_socket->write(m_chunked ? chunk(piece) : piece);
        if (!m_pending.isEmpty()) {
            QTimer::singleShot(interval, this, [this, bytes, interval] { drip(bytes, interval); });
            return;
        }
        if (m_chunked)
            m_socket->write(chunk({}));
        m_stalled = false;
        finishResponse();
        if (m_keepAlive)
            QTimer::singleShot(0, this, &Connection::serve);
    }

    // A close that does not linger sends a reset.
    void resetConnection()
    {
        m_socket->flush();
        const linger noLinger{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                     sizeof noLinger);
        m_socket->abort();
    }

    void finishResponse()
    {
        endAnswer();
        if (!m_keepAlive) {
            m_stalled = true;
            m_socket->disconnectFromHost();
        }
    }

    TestHttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QByteArray m_pending;
    bool m_chunked = false;
    bool m_keepAlive = true;
    bool m_stalled = false;
    bool m_answering = false;
    QByteArray m_host;
};

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_notFound.status = 404;
    m_notFound.body = "Not found";
    m_connectResponse.status = 403;
    m_connectResponse.keepAlive = false;
    m_connectResponse.contentLength = true;

    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            // Small answers must not wait for acknowledgements.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            new Connection(this, socket);
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("TestHttpServer: cannot listen on 127.0.0.1");
}

TestHttpServer::~TestHttpServer()
{
    // Connections count themselves out of the figures as they go.
    qDeleteAll(findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly));
}

void TestHttpServer::route(const QByteArray &path, const Response &response)
{
    m_routes.insert(path, response);
}

void TestHttpServer::setConnectResponse(const Response &response)
{
    m_connectResponse = response;
}

TestHttpServer::Response TestHttpServer::redirect(const QByteArray &location, int status,
                                                  const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    response.body = body;
    return response;
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QByteArray TestHttpServer::url(const QByteArray &path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port()) + path;
}

QByteArray TestHttpServer::refusingUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 freePort = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + QByteArray::number(freePort) + "/";
}

const TestHttpServer::Response &TestHttpServer::responseFor(const Request &request) const
{
    if (request.method == "CONNECT")
        return m_connectResponse;
    const QByteArray path = request.path();
    auto found = m_routes.constFind(path);
    if (const qsizetype query = path.indexOf('?'); found == m_routes.constEnd() && query >= 0)
        found = m_routes.constFind(path.left(query));
    return found == m_routes.constEnd() ? m_notFound : found.value();
}
