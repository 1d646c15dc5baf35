#include "platform/HttpClient.h"

#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "platform/Url.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <curl/curl.h>
#include <deque>
#include <limits>
#include <map>
#include <utility>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

namespace {

void initCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(initialised);
}

bool isFollowableStatus(int status)
{
    return status >= 300 && status < 400 && status != 304;
}

// One header line for a request; line breaks inside a value would start a new
// header, so they are dropped.
QByteArray headerLine(const char *name, const QByteArray &value)
{
    QByteArray clean = value;
    clean.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QByteArray(name) + ": " + clean;
}

// Through a proxy the one connection made is to the proxy, so a connection
// that fails is the proxy's.
HttpError errorOf(CURLcode code, bool viaProxy)
{
    switch (code) {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::ProxyNotFound;
    case CURLE_COULDNT_CONNECT:
        return viaProxy ? HttpError::ProxyRefused : HttpError::ConnectionRefused;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return HttpError::ConnectionReset;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return HttpError::ClosedEarly;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::BodyTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError::Aborted;
    case CURLE_OUT_OF_MEMORY:
        return HttpError::OutOfMemory;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return HttpError::Tls;
    default:
        return HttpError::Network;
    }
}

// One hop of a request: one easy handle on the client's multi handle. It ends
// in finish().
class Transfer : public QObject
{
    Q_OBJECT

public:
    Transfer(HttpClient *client, CURLM *multi, const Url::Request &url, const HttpRequest &request,
             int redirectBudget, CURLSH *cookies);
    ~Transfer() override;

    // Ends the transfer here and now; the first ending counts.
    void finish(CURLcode code, HttpError error = HttpError::None, const QString &text = {});

    bool isRunning() const { return m_running; }
    const QByteArray &host() const { return m_host; }
    HttpResponse &response() { return m_response; }
    bool responseStarted() const { return m_started; }
    // The body bytes read so far, whether held or handed to the sink.
    qint64 received() const { return m_received; }
    // Whether the response went to the request's sink.
    bool wentToSink() const { return m_toSink; }
    // Where a followed redirect leads; empty when it is not followed.
    QByteArray redirectTarget() const { return m_redirectTarget; }

signals:
    void finished();

private:
    // Emits on the next pass, outside curl, so handlers may start or end
    // requests freely; a destroyed transfer drops what it had not delivered.
    template <typename F> void post(F &&emitter)
    {
        QMetaObject::invokeMethod(this, std::forward<F>(emitter), Qt::QueuedConnection);
    }

    void beginResponse();
    // The headers of a final response are in; false when the sink declines it.
    bool headersEnded();
    bool hasLocation() const;
    // False when the sink takes no more.
    bool received(const char *data, qint64 length);
    QString bodyTooLargeText() const;
    // Ends the transfer from inside curl: the callback returns what this gives.
    size_t failFromCallback(HttpError error, const QString &text);
    // Whether the address a connection goes to is one this hop may not
    // reach; if so, the hop fails with PrivateAddress.
    bool refusesAddress(const QByteArray &address);
    void onSilence();

    static size_t headerCallback(char *data, size_t size, size_t count, void *userp);
    static size_t writeCallback(char *data, size_t size, size_t count, void *userp);
    static int sockoptCallback(void *userp, curl_socket_t fd, curlsocktype purpose);
    static int prereqCallback(void *userp, char *primaryIp, char *, int, int);
    static curl_socket_t openSocketCallback(void *userp, curlsocktype purpose,
                                            curl_sockaddr *address);

    HttpClient *q;
    CURLM *m_multi;
    CURL *m_easy;
    curl_slist *m_headers = nullptr;
    curl_slist *m_resolve = nullptr;
    CURLSH *m_cookies;
    QByteArray m_url;
    QByteArray m_host;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    qint64 m_maxBody;
    BodySink *m_sink;

    // curl's own low-speed check averages over seconds, so a stall after a
    // burst would be noticed late; silence is timed here instead.
    QTimer m_silenceTimer;
    QElapsedTimer m_sinceActivity;
    int m_silenceLimit;
    // Through a proxy the proxy connects, and only the host as written is
    // checked, before the hop starts.
    bool m_refusePrivate;
    bool m_viaProxy;

    bool m_running = false;
    bool m_started = false;
    bool m_resolvedSent = false;
    bool m_connectedSent = false;
    bool m_progressPosted = false;
    bool m_headersDone = false;
    // Whether this response stands, so its body goes to the sink.
    bool m_toSink = false;
    qint64 m_received = 0;
    HttpResponse m_response;
    QByteArray m_redirectTarget;
};

Transfer::Transfer(HttpClient *client, CURLM *multi, const Url::Request &url,
                   const HttpRequest &request, int redirectBudget, CURLSH *cookies)
    : QObject(client), q(client), m_multi(multi), m_easy(curl_easy_init()), m_cookies(cookies),
      m_url(url.url), m_host(url.host), m_maxBody(request.options.maxBodySize),
      m_sink(request.sink), m_silenceLimit(request.options.silenceTimeout),
      m_refusePrivate(!request.options.privateAddresses && request.options.proxy.isEmpty()),
      m_viaProxy(!request.options.proxy.isEmpty())
{
    const HttpOptions &options = request.options;
    m_response.url = url.url;
    m_response.redirectBudget = redirectBudget;

    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::sockoptCallback);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &Transfer::prereqCallback);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
    if (m_refusePrivate) {
        curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::openSocketCallback);
        curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETDATA, this);
    }
    for (const QByteArray &entry : options.resolve)
        m_resolve = curl_slist_append(m_resolve, entry.constData());
    if (m_resolve)
        curl_easy_setopt(m_easy, CURLOPT_RESOLVE, m_resolve);

    // Redirects are ours to follow, and nothing but the web is fetched.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    switch (options.compression) {
    case HttpOptions::Compression::Kept:
        curl_easy_setopt(m_easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        break;
    case HttpOptions::Compression::Unasked:
        // Decoding is on once an encoding is set; the empty header line
        // below keeps it from being asked for.
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
        m_headers = curl_slist_append(m_headers, "Accept-Encoding:");
        break;
    case HttpOptions::Compression::Asked:
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
        break;
    }
    if (m_cookies != nullptr) {
        // The empty name turns the cookie engine on without reading a file.
        curl_easy_setopt(m_easy, CURLOPT_SHARE, m_cookies);
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
    }
    // Proxy environment variables must not reroute or exempt requests.
    curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // An abort during a slow name lookup must not wait for the lookup to end.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
    // Big pages arrive in fewer, larger pieces: each piece is a turn of the
    // event loop, a write to the page file and a pass of the tally.
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 512L * 1024);

    curl_easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
    // A body announced larger than the cap is refused from the headers,
    // before any of it is read. A HEAD's Content-Length is the size of a
    // body never sent, which the caller asked to learn.
    if (request.method != HttpMethod::Head && m_maxBody > 0)
        curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxBody));
    switch (request.method) {
    case HttpMethod::Head:
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::Get:
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::Post:
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        break;
    }

    if (options.proxy.isEmpty()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    } else {
        const long port = options.proxyPort > 0 && options.proxyPort <= 65535
                              ? options.proxyPort
                              : long(defaultProxyPort);
        curl_easy_setopt(m_easy, CURLOPT_PROXY, options.proxy.constData());
        curl_easy_setopt(m_easy, CURLOPT_PROXYPORT, port);
        curl_easy_setopt(m_easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(m_easy, CURLOPT_HTTPPROXYTUNNEL, url.scheme == "https" ? 1L : 0L);
    }

    // The only identifying fields; curl adds no User-Agent of its own. Its
    // "Accept: */*" stays, as it says nothing about the user.
    const std::pair<const char *, const QByteArray &> fields[] = {{"User-Agent", options.userAgent},
                                                                  {"From", options.localMail},
                                                                  {"Referer", options.referer}};
    for (const auto &[name, value] : fields) {
        if (!value.isEmpty())
            m_headers = curl_slist_append(m_headers, headerLine(name, value).constData());
    }
    for (const QByteArray &line : request.headers) {
        if (!line.contains('\r') && !line.contains('\n') && !line.contains('\0'))
            m_headers = curl_slist_append(m_headers, line.constData());
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(0, m_silenceLimit)));

    m_silenceTimer.setSingleShot(true);
    connect(&m_silenceTimer, &QTimer::timeout, this, &Transfer::onSilence);

    const CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added != CURLM_OK) {
        if (m_cookies != nullptr)
            curl_easy_setopt(m_easy, CURLOPT_SHARE, nullptr);
        m_response.error = HttpError::Network;
        m_response.errorText = textFromBytes(curl_multi_strerror(added));
        post([this] { emit finished(); });
        return;
    }
    m_running = true;
    if (m_silenceLimit > 0) {
        m_sinceActivity.start();
        m_silenceTimer.start(m_silenceLimit);
    }
}

Transfer::~Transfer()
{
    if (m_running)
        curl_multi_remove_handle(m_multi, m_easy);
    curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headers);
    curl_slist_free_all(m_resolve);
}

void Transfer::finish(CURLcode code, HttpError error, const QString &text)
{
    if (!m_running)
        return;
    m_running = false;
    m_silenceTimer.stop();
    curl_multi_remove_handle(m_multi, m_easy);
    // The request's cookie jar ends with the request, before this handle may.
    if (m_cookies != nullptr)
        curl_easy_setopt(m_easy, CURLOPT_SHARE, nullptr);

    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_response.status = int(status);
    if (error == HttpError::None && m_response.error == HttpError::None)
        error = errorOf(code, m_viaProxy);
    if (m_response.error == HttpError::None && error != HttpError::None) {
        m_response.error = error;
        m_response.errorText = !text.isEmpty()                   ? text
                               : code == CURLE_FILESIZE_EXCEEDED ? bodyTooLargeText()
                               : m_errorBuffer[0] != '\0'        ? textFromBytes(m_errorBuffer)
                                                          : textFromBytes(curl_easy_strerror(code));
    }
    m_response.whole = m_response.ok();

    if (m_connectedSent)
        post([this] { emit q->disconnected(); });
    if (m_response.ok() && isFollowableStatus(m_response.status)) {
        char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr && *location != '\0') {
            // Announced before the request goes on, so a handler can still abort it.
            // A budget from a hostile setting may start at the bottom of the range.
            if (m_response.redirectBudget > std::numeric_limits<int>::min())
                --m_response.redirectBudget;
            const int left = m_response.redirectBudget;
            if (left > 0)
                m_redirectTarget = location;
            post([this, left] { emit q->redirect(left); });
        }
    }
    // Whoever awaits this hears of it on the next pass (HopEnd queues the
    // resumption), after the events posted above.
    emit finished();
}

// The first bytes of a response open it; until then a failed follow-up keeps
// the redirect response.
void Transfer::beginResponse()
{
    if (m_silenceLimit > 0)
        m_sinceActivity.start();
    m_started = true;
}

bool Transfer::headersEnded()
{
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim response (100 Continue) is not the one that stands.
    if (m_headersDone || (status >= 100 && status < 200))
        return true;
    m_headersDone = true;
    if (m_sink == nullptr)
        return true;
    // As finish() will decide: a redirect is followed while the budget
    // lasts. curl tells where it leads only at the end, so a Location field
    // stands for it here; should curl find the target unusable, the request
    // hands the sink this response once it has ended.
    bool followed = false;
    if (isFollowableStatus(int(status))) {
        const int budget = m_response.redirectBudget;
        followed = hasLocation() && budget > std::numeric_limits<int>::min() && budget - 1 > 0;
    }
    m_toSink = !followed;
    return !m_toSink || m_sink->begin(int(status), m_response.header);
}

bool Transfer::hasLocation() const
{
    for (const QByteArray &line : m_response.header.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.first(colon).trimmed().compare("location", Qt::CaseInsensitive) == 0 &&
            !line.sliced(colon + 1).trimmed().isEmpty())
            return true;
    }
    return false;
}

bool Transfer::received(const char *data, qint64 length)
{
    if (length <= 0)
        return true;
    const bool taken = m_toSink ? m_sink->write(QByteArrayView(data, qsizetype(length)))
                                : (m_response.body.append(data, qsizetype(length)), true);
    m_received += length;
    if (!m_progressPosted) {
        // Progress reported several times within one pass only needs its latest figure.
        m_progressPosted = true;
        post([this] {
            m_progressPosted = false;
            emit q->packetReceived(m_received);
        });
    }
    return taken;
}

QString Transfer::bodyTooLargeText() const
{
    return QStringLiteral("The response body exceeds %1 bytes").arg(m_maxBody);
}

void Transfer::onSilence()
{
    const qint64 quiet = m_sinceActivity.elapsed();
    if (quiet < m_silenceLimit) {
        m_silenceTimer.start(int(m_silenceLimit - quiet));
        return;
    }
    finish(CURLE_OPERATION_TIMEDOUT, HttpError::TimedOut,
           QStringLiteral("No data for %1 ms").arg(m_silenceLimit));
}

size_t Transfer::failFromCallback(HttpError error, const QString &text)
{
    m_response.error = error;
    m_response.errorText = text;
    return 0;
}

// Exceptions must not cross curl's C frames; running out of memory there
// fails the transfer instead.
size_t Transfer::headerCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<Transfer *>(userp);
    const size_t length = size * count;
    const QByteArrayView line(data, qsizetype(length));
    try {
        t->beginResponse();
        // An interim response (100 Continue) gives way to the final one.
        if (line.startsWith("HTTP/"))
            t->m_response.header.clear();
        if (line != "\r\n" && line != "\n")
            t->m_response.header.append(line);
        else if (!t->headersEnded())
            return t->failFromCallback(HttpError::Declined,
                                       QStringLiteral("Declined from its headers"));
    } catch (const std::bad_alloc &) {
        return t->failFromCallback(HttpError::OutOfMemory, QStringLiteral("Out of memory"));
    }
    return length;
}

size_t Transfer::writeCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<Transfer *>(userp);
    const size_t length = size * count;
    try {
        t->beginResponse();
        // Headers always end before a body; this is only a net.
        if (!t->m_headersDone && !t->headersEnded())
            return t->failFromCallback(HttpError::Declined,
                                       QStringLiteral("Declined from its headers"));
        const qint64 room = qMax<qint64>(0, t->m_maxBody - t->m_received);
        const bool over = qint64(length) > room;
        if (!t->received(data, over ? room : qint64(length)))
            return t->failFromCallback(HttpError::WriteFailed,
                                       QStringLiteral("The body could not be stored"));
        if (over)
            return t->failFromCallback(HttpError::BodyTooLarge, t->bodyTooLargeText());
    } catch (const std::bad_alloc &) {
        return t->failFromCallback(HttpError::OutOfMemory, QStringLiteral("Out of memory"));
    }
    return length;
}

bool Transfer::refusesAddress(const QByteArray &address)
{
    if (!m_refusePrivate || !Url::isPrivateHost(address))
        return false;
    m_response.error = HttpError::PrivateAddress;
    m_response.errorText =
        QStringLiteral("Refused to connect to the private address %1").arg(textFromBytes(address));
    return true;
}

// Every new connection of a hop that may not reach private addresses opens
// here, where the address it goes to is known before anything is sent.
curl_socket_t Transfer::openSocketCallback(void *userp, curlsocktype, curl_sockaddr *address)
{
    auto *t = static_cast<Transfer *>(userp);
    char text[INET6_ADDRSTRLEN] = {};
    const void *bytes = nullptr;
    if (address->family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in *>(&address->addr)->sin_addr;
    else if (address->family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6 *>(&address->addr)->sin6_addr;
    // An address of no known family is no place for a web page either.
    if (bytes == nullptr || inet_ntop(address->family, bytes, text, sizeof text) == nullptr ||
        t->refusesAddress(text))
        return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

int Transfer::sockoptCallback(void *userp, curl_socket_t, curlsocktype purpose)
{
    auto *t = static_cast<Transfer *>(userp);
    if (purpose == CURLSOCKTYPE_IPCXN && !t->m_resolvedSent) {
        t->m_resolvedSent = true;
        t->post([t] { emit t->q->hostResolved(); });
    }
    return CURL_SOCKOPT_OK;
}

// Called once the connection is ready, whether new or reused, so every hop
// reports its host and connection.
int Transfer::prereqCallback(void *userp, char *primaryIp, char *, int, int)
{
    auto *t = static_cast<Transfer *>(userp);
    // A reused connection opened no socket of this hop's own.
    if (primaryIp != nullptr && t->refusesAddress(primaryIp))
        return CURL_PREREQFUNC_ABORT;
    if (!t->m_resolvedSent) {
        t->m_resolvedSent = true;
        t->post([t] { emit t->q->hostResolved(); });
    }
    if (!t->m_connectedSent) {
        t->m_connectedSent = true;
        t->post([t] { emit t->q->connected(t->m_host); });
    }
    return CURL_PREREQFUNC_OK;
}

// Read and write watches on one of curl's sockets.
struct SocketWatch
{
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;

    ~SocketWatch()
    {
        // drive() may be running inside one of these; let it return first.
        read->setEnabled(false);
        write->setEnabled(false);
        read.release()->deleteLater();
        write.release()->deleteLater();
    }
};

} // namespace

class HttpClient::Private
{
public:
    explicit Private(HttpClient *client);
    ~Private();

    // The request coroutine, whose task's promise says who frees its frame.
    using RequestHandle = std::coroutine_handle<QCoro::Task<HttpResponse>::promise_type>;

    // A request in flight, for abort() and ~Private.
    struct Pending
    {
        quint64 tag = 0;
        bool aborted = false;
        QPointer<Transfer> hop;
        RequestHandle waiter; // while it waits for its hop or its host's turn
        int connectionsPerHost = 0;
        QByteArray host;        // the host its next hop talks to
        bool holdsHost = false; // counted among the host's connections
        bool waitsForHost = false;
    };

    // Waits for a turn on the host of the next hop, when the request has a
    // per-host limit; at once when it has none or the host has room.
    struct HostTurn
    {
        Private *d;
        Pending *pending;
        bool await_ready() { return d->takeHost(*pending); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            pending->waiter = RequestHandle::from_address(handle.address());
            pending->waitsForHost = true;
            d->m_hostQueues[pending->host].push_back(pending);
        }
        void await_resume() const noexcept {}
    };

    // Resumes a request on the pass after its hop has finished. Unlike a
    // signal awaiter it leaves no frame of its own behind when the client
    // goes first.
    struct HopEnd
    {
        Transfer *hop;
        Pending *pending;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            pending->waiter = RequestHandle::from_address(handle.address());
            QObject::connect(
                hop, &Transfer::finished, hop,
                [request = pending] { std::exchange(request->waiter, {}).resume(); },
                Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };

    void abort(Pending &pending);
    void drive(curl_socket_t fd, int mask);
    bool takeHost(Pending &pending);
    // Gives the request's turn on its host to the next that waits for it.
    void releaseHost(Pending &pending);
    // Resumes a request that waited for its host, on a later pass.
    void resumeLater(Pending &pending);

    static int socketCallback(CURL *easy, curl_socket_t fd, int what, void *userp, void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);

    HttpClient *q;
    CURLM *m_multi = nullptr;
    QTimer m_curlTimer;
    std::map<curl_socket_t, std::unique_ptr<SocketWatch>> m_watches;
    QList<Pending *> m_pending;
    // Hops with a per-host limit that talk to each host, and the requests
    // that wait for one of them to end.
    QHash<QByteArray, int> m_hostBusy;
    QHash<QByteArray, std::deque<Pending *>> m_hostQueues;
};

HttpClient::Private::Private(HttpClient *client) : q(client)
{
    initCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Private::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Private::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

    m_curlTimer.setSingleShot(true);
    QObject::connect(&m_curlTimer, &QTimer::timeout, &m_curlTimer,
                     [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

HttpClient::Private::~Private()
{
    // Transfers are the client's children and are gone once it is; requests
    // still waiting stay suspended, as resuming them would hand their callers
    // a client that no longer exists. Each one's frame is freed by whichever
    // lets go of it last, this client or the caller's task.
    const auto transfers = q->findChildren<Transfer *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(transfers);
    const QList<Pending *> pending = m_pending;
    for (Pending *request : pending) {
        const RequestHandle waiter = std::exchange(request->waiter, {});
        if (waiter && waiter.promise().setDestroyHandle())
            waiter.destroy();
    }
    m_watches.clear();
    curl_multi_cleanup(m_multi);
}

bool HttpClient::Private::takeHost(Pending &pending)
{
    if (pending.connectionsPerHost <= 0)
        return true;
    int &busy = m_hostBusy[pending.host];
    if (busy >= pending.connectionsPerHost)
        return false;
    ++busy;
    pending.holdsHost = true;
    return true;
}

void HttpClient::Private::releaseHost(Pending &pending)
{
    if (!std::exchange(pending.holdsHost, false))
        return;
    const auto queue = m_hostQueues.find(pending.host);
    if (queue != m_hostQueues.end() && !queue->empty()) {
        // The turn passes on still counted as busy.
        Pending *next = queue->front();
        queue->pop_front();
        next->waitsForHost = false;
        next->holdsHost = true;
        resumeLater(*next);
        return;
    }
    if (--m_hostBusy[pending.host] <= 0) {
        m_hostBusy.remove(pending.host);
        m_hostQueues.remove(pending.host);
    }
}

void HttpClient::Private::resumeLater(Pending &pending)
{
    // A client destroyed first drops the call, and frees the frame itself.
    QMetaObject::invokeMethod(
        q,
        [request = &pending] {
            if (request->waiter)
                std::exchange(request->waiter, {}).resume();
        },
        Qt::QueuedConnection);
}

void HttpClient::Private::abort(Pending &pending)
{
    pending.aborted = true;
    if (std::exchange(pending.waitsForHost, false)) {
        std::deque<Pending *> &queue = m_hostQueues[pending.host];
        queue.erase(std::remove(queue.begin(), queue.end(), &pending), queue.end());
        resumeLater(pending);
        return;
    }
    // The transfer ends here and now, but the request fails only on the next
    // pass: a Stop handler still has its own work to finish.
    if (pending.hop)
        pending.hop->finish(CURLE_ABORTED_BY_CALLBACK, HttpError::Aborted,
                            QStringLiteral("Aborted"));
}

void HttpClient::Private::drive(curl_socket_t fd, int mask)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, mask, &running);
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        if (transfer)
            transfer->finish(code);
    }
}

int HttpClient::Private::socketCallback(CURL *, curl_socket_t fd, int what, void *userp, void *)
{
    auto *d = static_cast<Private *>(userp);
    if (what == CURL_POLL_REMOVE) {
        d->m_watches.erase(fd);
        return 0;
    }
    auto &watch = d->m_watches[fd];
    if (!watch) {
        watch = std::make_unique<SocketWatch>();
        watch->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        watch->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(watch->read.get(), &QSocketNotifier::activated, watch->read.get(),
                         [d, fd] { d->drive(fd, CURL_CSELECT_IN); });
        QObject::connect(watch->write.get(), &QSocketNotifier::activated, watch->write.get(),
                         [d, fd] { d->drive(fd, CURL_CSELECT_OUT); });
    }
    watch->read->setEnabled((what & CURL_POLL_IN) != 0);
    watch->write->setEnabled((what & CURL_POLL_OUT) != 0);
    return 0;
}

int HttpClient::Private::timerCallback(CURLM *, long timeoutMs, void *userp)
{
    auto *d = static_cast<Private *>(userp);
    if (timeoutMs < 0)
        d->m_curlTimer.stop();
    else
        d->m_curlTimer.start(int(qMin<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    Private::Pending pending;
    pending.tag = request.tag;
    d->m_pending.append(&pending);
    // A client destroyed meanwhile never resumes this request (see ~Private),
    // so d is valid whenever it runs.
    Private *const dp = d.get();

    HttpResponse result;
    result.redirectBudget = request.options.redirectBudget;
    // Whether the sink has yet to see the response held: a followed
    // redirect kept after its follow-up failed.
    bool heldBack = false;
    pending.connectionsPerHost = request.options.connectionsPerHost;
    const std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> cookies(
        request.cookies ? curl_share_init() : nullptr, &curl_share_cleanup);
    if (cookies)
        curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    Url::Request current = Url::request(request.url);
    for (;;) {
        if (!current.problem.isEmpty()) {
            result.error = HttpError::InvalidUrl;
            result.errorText = current.problem;
            break;
        }
        if (!request.options.privateAddresses && Url::isPrivateHost(current.host)) {
            result.error = HttpError::PrivateAddress;
            result.errorText = QStringLiteral("Refused to request the private address %1")
                                   .arg(textFromBytes(current.host));
            result.url = current.url;
            break;
        }
        pending.host = Url::host(current.url);
        co_await Private::HostTurn{dp, &pending};
        if (pending.aborted) {
            result.error = HttpError::Aborted;
            result.errorText = QStringLiteral("Aborted");
            break;
        }
        pending.hop =
            new Transfer(this, dp->m_multi, current, request, result.redirectBudget, cookies.get());
        Transfer *hop = pending.hop;
        co_await Private::HopEnd{hop, &pending};
        pending.hop = nullptr;
        hop->deleteLater();
        dp->releaseHost(pending);

        HttpResponse &reply = hop->response();
        // A follow-up that failed before its response began keeps the
        // redirect response.
        const bool keepRedirect = !hop->responseStarted() && !result.header.isEmpty();
        result.error = reply.error;
        result.errorText = reply.errorText;
        result.url = reply.url;
        result.redirectBudget = reply.redirectBudget;
        if (!keepRedirect) {
            result.status = reply.status;
            result.header = std::move(reply.header);
            result.body = std::move(reply.body);
            result.whole = reply.whole;
            heldBack = !hop->wentToSink();
        }
        if (pending.aborted) {
            result.error = HttpError::Aborted;
            result.errorText = QStringLiteral("Aborted");
            break;
        }
        if (hop->redirectTarget().isEmpty())
            break;
        current = Url::request(hop->redirectTarget());
        if (request.method == HttpMethod::Post && result.status >= 301 && result.status <= 303) {
            request.method = HttpMethod::Get;
            request.body.clear();
        }
    }
    dp->m_pending.removeOne(&pending);
    if (request.sink != nullptr) {
        // The request ended on a response the sink has not seen, read in
        // full: the sink gets it now, as the body would have held it.
        if (heldBack && result.whole)
            result.whole = request.sink->begin(result.status, result.header) &&
                           (result.body.isEmpty() || request.sink->write(result.body));
        result.body = QByteArray();
    }
    co_return result;
}

QCoro::Task<HttpResponse> HttpClient::get(QByteArray url, HttpOptions options)
{
    return send({HttpMethod::Get, std::move(url), std::move(options)});
}

QCoro::Task<HttpResponse> HttpClient::head(QByteArray url, HttpOptions options)
{
    return send({HttpMethod::Head, std::move(url), std::move(options)});
}

void HttpClient::abort()
{
    for (Private::Pending *pending : std::as_const(d->m_pending))
        d->abort(*pending);
}

void HttpClient::abort(quint64 tag)
{
    for (Private::Pending *pending : std::as_const(d->m_pending)) {
        if (pending->tag == tag)
            d->abort(*pending);
    }
}

void HttpClient::abortAtOnce(quint64 tag)
{
    // Resuming a request may end or start others, so the list is searched
    // afresh each time.
    for (;;) {
        const auto at = std::find_if(d->m_pending.cbegin(), d->m_pending.cend(),
                                     [tag](const Private::Pending *pending) {
                                         return pending->tag == tag && pending->waiter;
                                     });
        if (at == d->m_pending.cend())
            return;
        Private::Pending &pending = **at;
        d->abort(pending);
        // The hop's queued resumption of this request, and its other news,
        // would come after the request is gone.
        if (pending.hop)
            QCoreApplication::removePostedEvents(pending.hop, QEvent::MetaCall);
        std::exchange(pending.waiter, {}).resume();
    }
}

int HttpClient::requestsInFlight() const
{
    return int(d->m_pending.size());
}

QList<HttpClient::Progress> HttpClient::progressInFlight() const
{
    QList<Progress> list;
    for (const Private::Pending *pending : std::as_const(d->m_pending)) {
        // Between two hops of a redirect there is nothing to show.
        if (pending->hop)
            list.append({pending->hop->host(), pending->hop->received()});
    }
    return list;
}

#include "HttpClient.moc"
