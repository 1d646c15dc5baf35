#include "platform/HttpClient.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <coroutine>
#include <curl/curl.h>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

// A safety net against redirect loops; the response reached there stands.
constexpr int kRedirectLimit = 50;

// The port a proxy is asked on when none was given.
constexpr long kDefaultProxyPort = 8080;

void initCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(initialised);
}

// Bytes that cannot stand in a URL are escaped; everything else, escapes
// included, is kept as given.
QByteArray escapeUnsafe(QByteArrayView text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The URL of one hop. curl's parser keeps the escapes it is given (QUrl would
// decode some), so a query goes out byte for byte as it was built.
class RequestUrl
{
public:
    // Takes an absolute URL, or resolves a relative one against the URL held.
    // Returns why the result cannot be requested, or nothing.
    QString set(QByteArrayView text)
    {
        const CURLUcode parsed =
            curl_url_set(m_handle.get(), CURLUPART_URL, escapeUnsafe(text.trimmed()).constData(),
                         CURLU_NON_SUPPORT_SCHEME);
        if (parsed != CURLUE_OK)
            return QLatin1String("Invalid URL: ") + QLatin1String(curl_url_strerror(parsed));
        curl_url_set(m_handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
        scheme = part(CURLUPART_SCHEME).toLower();
        if (scheme != "http" && scheme != "https")
            return QStringLiteral("Only http and https URLs are requested");
        host = part(CURLUPART_HOST);
        url = part(CURLUPART_URL);
        if (host.isEmpty() || url.isEmpty())
            return QStringLiteral("Invalid URL");
        return {};
    }

    QByteArray url;
    QByteArray scheme;
    QByteArray host;

private:
    QByteArray part(CURLUPart which) const
    {
        char *text = nullptr;
        if (curl_url_get(m_handle.get(), which, &text, 0) != CURLUE_OK)
            return {};
        QByteArray value(text);
        curl_free(text);
        return value;
    }

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> m_handle{curl_url(), &curl_url_cleanup};
};

HttpResult::Failure failureOf(CURLcode code)
{
    using Failure = HttpResult::Failure;
    switch (code) {
    case CURLE_OK:
        return Failure::None;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Failure::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Failure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return Failure::Refused;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return Failure::Reset;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return Failure::ClosedEarly;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return Failure::Aborted;
    case CURLE_OUT_OF_MEMORY:
        return Failure::OutOfMemory;
    default:
        return Failure::Other;
    }
}

bool isFollowableStatus(int status)
{
    return status >= 300 && status < 400 && status != 304;
}

// The value of the first "Location" line of a header block.
QByteArray locationOf(const QByteArray &header)
{
    static const QByteArray name = QByteArrayLiteral("location:");
    qsizetype start = 0;
    while (start < header.size()) {
        qsizetype end = header.indexOf('\n', start);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = QByteArrayView(header).sliced(start, end - start);
        if (line.size() >= name.size() &&
            line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(name.size()).trimmed().toByteArray();
        start = end + 1;
    }
    return {};
}

// One header line for a request; line breaks inside a value would start a new
// header, so they are dropped.
QByteArray headerLine(const char *name, const QByteArray &value)
{
    QByteArray clean = value;
    clean.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QByteArray(name) + ": " + clean;
}

} // namespace

class HttpClient::Private
{
public:
    explicit Private(HttpClient *client);
    ~Private();
    Q_DISABLE_COPY_MOVE(Private) // it owns the curl handles

    QCoro::Task<HttpResult> request(QByteArray url, bool headOnly, HttpRequestOptions options);
    void abort();

private:
    enum class EventKind
    {
        HostResolved,
        Connected,
        PacketReceived,
        Disconnected
    };
    struct Event
    {
        EventKind kind;
        qint64 bytes;
    };

    struct SocketWatch
    {
        curl_socket_t fd = CURL_SOCKET_BAD;
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    // The request coroutine, whose task's promise says who frees its frame.
    using RequestHandle = std::coroutine_handle<QCoro::Task<HttpResult>::promise_type>;
    static RequestHandle requestHandle(std::coroutine_handle<> handle)
    {
        return RequestHandle::from_address(handle.address());
    }

    // Resumes the request coroutine when the transfer of one hop has ended.
    struct HopAwaiter
    {
        Private *d;
        bool await_ready() const noexcept { return !d->m_transferRunning; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            d->m_waiter = requestHandle(handle);
        }
        void await_resume() const noexcept {}
    };

    // A request whose client is gone is never resumed; its frame is freed by
    // whichever lets go of it last, the client or the caller's task.
    static void abandon(RequestHandle handle)
    {
        if (handle.promise().setDestroyHandle())
            handle.destroy();
    }
    struct Abandoned
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            abandon(requestHandle(handle));
        }
        void await_resume() const noexcept {}
    };

    void startHop(const QByteArray &url, bool headOnly, bool tunnel);
    enum class Resume
    {
        Now,
        Later
    };
    void finishHop(CURLcode code, const QString &reason, Resume resume = Resume::Now);
    void resumeRequest();
    HttpResult hopResult() const;
    HttpResult failure(const QString &text, HttpResult::Failure kind) const;
    // Ends the hop's transfer from inside a curl callback.
    size_t failFromCallback(const QString &text, HttpResult::Failure kind);

    void drive(curl_socket_t fd, int mask);
    bool flushEvents();
    void queue(EventKind kind, qint64 bytes = 0);
    void beginResponse();
    void onSilenceTimeout();

    SocketWatch *watchSocket(curl_socket_t fd);
    void releaseWatch(SocketWatch *watch);

    static int socketCallback(CURL *easy, curl_socket_t fd, int what, void *userp, void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t count, void *userp);
    static size_t writeCallback(char *data, size_t size, size_t count, void *userp);
    static int sockoptCallback(void *userp, curl_socket_t fd, curlsocktype purpose);
    static int prereqCallback(void *userp, char *, char *, int, int);

    HttpClient *q;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    QTimer m_curlTimer;
    // Carries deferred resumptions; they die with it.
    QObject m_deferred;
    QTimer m_silenceTimer;
    QElapsedTimer m_sinceActivity;
    int m_silenceLimit = 0;

    std::vector<std::unique_ptr<SocketWatch>> m_watches;
    std::vector<SocketWatch *> m_idleWatches;

    // The request as a whole.
    bool m_requestActive = false;
    bool m_abortRequested = false;
    qint64 m_bodyLimit = 0;
    bool m_limitIsRequests = false;

    // The hop in progress.
    bool m_transferRunning = false;
    bool m_responseStarted = false;
    bool m_resolvedSent = false;
    bool m_connectedSent = false;
    qint64 m_bodyBytes = 0;
    CURLcode m_hopCode = CURLE_OK;
    QString m_hopFailure;
    HttpResult::Failure m_hopFailureKind = HttpResult::Failure::None;
    RequestHandle m_waiter;

    // Events are gathered while curl runs and emitted once it has returned,
    // so that handlers may abort or start requests freely.
    std::vector<Event> m_events;
    size_t m_nextEvent = 0;
    int m_busy = 0;
};

HttpClient::Private::Private(HttpClient *client) : q(client)
{
    initCurlOnce();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();

    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Private::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Private::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Private::writeCallback);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Private::headerCallback);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTFUNCTION, &Private::sockoptCallback);
    curl_easy_setopt(m_easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &Private::prereqCallback);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);

    // Redirects are ours to follow, and nothing but the web is fetched.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The body is kept as the server sent it; no encoding is asked for.
    curl_easy_setopt(m_easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Proxy environment variables must not reroute or exempt requests.
    curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // An abort during a slow name lookup must not wait for the lookup to end.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);

    m_curlTimer.setSingleShot(true);
    QObject::connect(&m_curlTimer, &QTimer::timeout, &m_curlTimer,
                     [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    m_silenceTimer.setSingleShot(true);
    QObject::connect(&m_silenceTimer, &QTimer::timeout, &m_silenceTimer,
                     [this] { onSilenceTimeout(); });
}

HttpClient::Private::~Private()
{
    // A request still waiting is left suspended: resuming it would hand its
    // caller a client that no longer exists.
    if (const RequestHandle waiter = std::exchange(m_waiter, {}))
        abandon(waiter);
    if (m_transferRunning)
        curl_multi_remove_handle(m_multi, m_easy);
    curl_easy_cleanup(m_easy);
    curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headers);
    // One of these may be emitting right now; let it return first.
    for (auto &watch : m_watches) {
        watch->read->setEnabled(false);
        watch->write->setEnabled(false);
        watch->read.release()->deleteLater();
        watch->write.release()->deleteLater();
    }
}

QCoro::Task<HttpResult> HttpClient::Private::request(QByteArray url, bool headOnly,
                                                     HttpRequestOptions options)
{
    if (m_requestActive)
        co_return failure(QStringLiteral("Another request is in progress"),
                          HttpResult::Failure::Other);
    m_requestActive = true;
    m_abortRequested = false;
    // However the request ends, by an exception from a handler too, the
    // client is ready for the next one. A request abandoned by its client
    // (see ~Private) may be freed after the client: then there is none to reset.
    const auto ready = qScopeGuard([this, client = QPointer<HttpClient>(q)] {
        if (!client)
            return;
        m_requestActive = false;
        m_abortRequested = false;
    });
    m_limitIsRequests = options.bodyLimit >= 0 && options.bodyLimit < q->maxBodySize;
    m_bodyLimit = m_limitIsRequests ? options.bodyLimit : q->maxBodySize;
    q->Body.clear();
    q->Header.clear();

    RequestUrl current;
    QString refusal = current.set(url);
    HttpResult result;
    for (int hop = 0;; ++hop) {
        if (!refusal.isEmpty()) {
            result = failure(refusal, HttpResult::Failure::BadUrl);
            break;
        }
        q->Host = current.host;
        startHop(current.url, headOnly, current.scheme == "https");
        co_await HopAwaiter{this};
        result = hopResult();
        if (!result.ok || !isFollowableStatus(result.status) || hop >= kRedirectLimit)
            break;
        const QByteArray location = locationOf(q->Header);
        if (location.isEmpty())
            break;

        bool handled = false;
        QPointer<HttpClient> alive(q);
        {
            ++m_busy;
            auto notBusy = qScopeGuard([this] { --m_busy; });
            handled = q->redirectPolicy && !q->redirectPolicy();
            emit q->redirect(&handled);
            if (!alive) {
                notBusy.dismiss();    // this is gone with the client
                co_await Abandoned{}; // see ~Private
            }
        }
        if (m_abortRequested) {
            result = failure(QStringLiteral("Aborted"), HttpResult::Failure::Aborted);
            break;
        }
        if (handled)
            break;
        refusal = current.set(location);
    }
    co_return result;
}

void HttpClient::Private::abort()
{
    if (!m_requestActive)
        return;
    m_abortRequested = true;
    // The transfer ends here and now, but the request fails only once the
    // caller has returned: a Stop handler still has its own work to finish.
    // Inside curl or an event handler the transfer is ended once they return.
    if (m_transferRunning && m_busy == 0)
        finishHop(CURLE_ABORTED_BY_CALLBACK, QStringLiteral("Aborted"), Resume::Later);
}

void HttpClient::Private::startHop(const QByteArray &url, bool headOnly, bool tunnel)
{
    m_errorBuffer[0] = '\0';
    m_responseStarted = false;
    m_resolvedSent = false;
    m_connectedSent = false;
    m_bodyBytes = 0;
    m_hopCode = CURLE_OK;
    m_hopFailure.clear();
    m_hopFailureKind = HttpResult::Failure::None;

    curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
    if (headOnly) {
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    }

    if (q->Proxy.isEmpty()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    } else {
        const long port =
            q->ProxyPort > 0 && q->ProxyPort <= 65535 ? q->ProxyPort : kDefaultProxyPort;
        curl_easy_setopt(m_easy, CURLOPT_PROXY, q->Proxy.constData());
        curl_easy_setopt(m_easy, CURLOPT_PROXYPORT, port);
        curl_easy_setopt(m_easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(m_easy, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
    }

    // The only identifying fields; curl adds no User-Agent of its own. Its
    // "Accept: */*" stays, as it says nothing about the user.
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    const std::pair<const char *, const QByteArray &> fields[] = {
        {"User-Agent", q->userAgent}, {"From", q->localMail}, {"Referer", q->referer}};
    for (const auto &[name, value] : fields) {
        if (!value.isEmpty())
            m_headers = curl_slist_append(m_headers, headerLine(name, value).constData());
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);

    m_silenceLimit = q->TimeOut;
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(0, m_silenceLimit)));

    const CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added != CURLM_OK) {
        m_hopCode = CURLE_FAILED_INIT;
        m_hopFailure = QString::fromLatin1(curl_multi_strerror(added));
        return;
    }
    m_transferRunning = true;
    if (m_silenceLimit > 0) {
        m_sinceActivity.start();
        m_silenceTimer.start(m_silenceLimit);
    }
}

void HttpClient::Private::finishHop(CURLcode code, const QString &reason, Resume resume)
{
    if (!m_transferRunning)
        return;
    m_transferRunning = false;
    m_silenceTimer.stop();
    curl_multi_remove_handle(m_multi, m_easy);
    m_hopCode = code;
    if (m_hopFailure.isEmpty())
        m_hopFailure = reason;
    if (m_connectedSent)
        queue(EventKind::Disconnected);
    if (resume == Resume::Later)
        QMetaObject::invokeMethod(
            &m_deferred, [this] { resumeRequest(); }, Qt::QueuedConnection);
    else
        resumeRequest();
}

void HttpClient::Private::resumeRequest()
{
    if (!flushEvents())
        return;
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

HttpResult HttpClient::Private::hopResult() const
{
    HttpResult result;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    if (m_abortRequested) {
        result.error = QStringLiteral("Aborted");
        result.failure = HttpResult::Failure::Aborted;
    } else if (!m_hopFailure.isEmpty()) {
        result.error = m_hopFailure;
        result.failure =
            m_hopFailureKind != HttpResult::Failure::None ? m_hopFailureKind : failureOf(m_hopCode);
    } else if (m_hopCode != CURLE_OK) {
        result.error = QString::fromLocal8Bit(
            m_errorBuffer[0] != '\0' ? m_errorBuffer : curl_easy_strerror(m_hopCode));
        result.failure = failureOf(m_hopCode);
    } else {
        result.ok = true;
    }
    if (result.failure == HttpResult::Failure::None && !result.ok)
        result.failure = HttpResult::Failure::Other;
    // Once this hop's response has begun, Body no longer holds the earlier
    // redirect response but part of this one.
    result.bodyCut = !result.ok && m_responseStarted;
    return result;
}

HttpResult HttpClient::Private::failure(const QString &text, HttpResult::Failure kind) const
{
    HttpResult result;
    result.error = text;
    result.failure = kind;
    return result;
}

size_t HttpClient::Private::failFromCallback(const QString &text, HttpResult::Failure kind)
{
    m_hopFailure = text;
    m_hopFailureKind = kind;
    // Not a byte count curl asked for, so it ends the transfer.
    return 0;
}

void HttpClient::Private::drive(curl_socket_t fd, int mask)
{
    ++m_busy;
    int running = 0;
    curl_multi_socket_action(m_multi, fd, mask, &running);
    bool ended = false;
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            ended = true;
            code = message->data.result;
        }
    }
    --m_busy;
    if (!flushEvents())
        return;
    if (m_busy == 0 && m_transferRunning && m_abortRequested)
        finishHop(CURLE_ABORTED_BY_CALLBACK, QStringLiteral("Aborted"));
    else if (ended)
        finishHop(code, QString());
}

bool HttpClient::Private::flushEvents()
{
    if (m_nextEvent >= m_events.size())
        return true;
    QPointer<HttpClient> alive(q);
    while (m_nextEvent < m_events.size()) {
        const Event event = m_events[m_nextEvent++];
        ++m_busy;
        switch (event.kind) {
        case EventKind::HostResolved:
            emit q->hostResolved();
            break;
        case EventKind::Connected:
            emit q->connected();
            break;
        case EventKind::PacketReceived:
            emit q->packetReceived(event.bytes);
            break;
        case EventKind::Disconnected:
            emit q->disconnected();
            break;
        }
        if (!alive)
            return false;
        --m_busy;
    }
    m_events.clear();
    m_nextEvent = 0;
    return true;
}

void HttpClient::Private::queue(EventKind kind, qint64 bytes)
{
    // Progress reported several times within one pass only needs its latest figure.
    if (kind == EventKind::PacketReceived && m_events.size() > m_nextEvent &&
        m_events.back().kind == EventKind::PacketReceived) {
        m_events.back().bytes = bytes;
        return;
    }
    // Called from inside curl; an event lost to a lack of memory only leaves
    // the status line behind.
    try {
        m_events.push_back({kind, bytes});
    } catch (const std::bad_alloc &) {
    }
}

// The first bytes of a response replace what an earlier hop left behind; until
// then a failed follow-up keeps the redirect response.
void HttpClient::Private::beginResponse()
{
    if (m_silenceLimit > 0)
        m_sinceActivity.start();
    if (m_responseStarted)
        return;
    m_responseStarted = true;
    q->Body.clear();
    q->Header.clear();
}

void HttpClient::Private::onSilenceTimeout()
{
    if (!m_transferRunning)
        return;
    const qint64 quiet = m_sinceActivity.elapsed();
    if (quiet < m_silenceLimit) {
        m_silenceTimer.start(int(m_silenceLimit - quiet));
        return;
    }
    if (m_busy > 0) {
        m_silenceTimer.start(1); // a handler is running; end the transfer after it
        return;
    }
    finishHop(CURLE_OPERATION_TIMEDOUT, QStringLiteral("No data for %1 ms").arg(m_silenceLimit));
}

HttpClient::Private::SocketWatch *HttpClient::Private::watchSocket(curl_socket_t fd)
{
    SocketWatch *watch = nullptr;
    if (!m_idleWatches.empty()) {
        watch = m_idleWatches.back();
        m_idleWatches.pop_back();
        watch->read->setSocket(fd);
        watch->write->setSocket(fd);
    } else {
        auto created = std::make_unique<SocketWatch>();
        watch = created.get();
        created->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        created->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(created->read.get(), &QSocketNotifier::activated, created->read.get(),
                         [this, watch] { drive(watch->fd, CURL_CSELECT_IN); });
        QObject::connect(created->write.get(), &QSocketNotifier::activated, created->write.get(),
                         [this, watch] { drive(watch->fd, CURL_CSELECT_OUT); });
        m_watches.push_back(std::move(created));
    }
    watch->fd = fd;
    return watch;
}

void HttpClient::Private::releaseWatch(SocketWatch *watch)
{
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    watch->fd = CURL_SOCKET_BAD;
    m_idleWatches.push_back(watch);
}

int HttpClient::Private::socketCallback(CURL *, curl_socket_t fd, int what, void *userp,
                                        void *socketp)
{
    auto *d = static_cast<Private *>(userp);
    auto *watch = static_cast<SocketWatch *>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            d->releaseWatch(watch);
            curl_multi_assign(d->m_multi, fd, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = d->watchSocket(fd);
        curl_multi_assign(d->m_multi, fd, watch);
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

// No exception may cross curl, which is C: running out of memory fails the
// transfer instead.
size_t HttpClient::Private::headerCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    const QByteArrayView line(data, qsizetype(length));
    try {
        d->beginResponse();
        // An interim response (100 Continue) gives way to the final one.
        if (line.startsWith("HTTP/"))
            d->q->Header.clear();
        if (line != "\r\n" && line != "\n")
            d->q->Header.append(line);
    } catch (const std::bad_alloc &) {
        return d->failFromCallback(QStringLiteral("Out of memory"),
                                   HttpResult::Failure::OutOfMemory);
    }
    return length;
}

size_t HttpClient::Private::writeCallback(char *data, size_t size, size_t count, void *userp)
{
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    try {
        d->beginResponse();
        QByteArray &body = d->q->Body;
        const qint64 room = qMax<qint64>(0, d->m_bodyLimit - body.size());
        if (qint64(length) > room) {
            body.append(data, qsizetype(room));
            d->m_bodyBytes += room;
            d->queue(EventKind::PacketReceived, d->m_bodyBytes);
            return d->failFromCallback(
                QStringLiteral("The response body exceeds %1 bytes").arg(d->m_bodyLimit),
                d->m_limitIsRequests ? HttpResult::Failure::OverLimit
                                     : HttpResult::Failure::BodyTooLarge);
        }
        body.append(data, qsizetype(length));
        d->m_bodyBytes += qint64(length);
        d->queue(EventKind::PacketReceived, d->m_bodyBytes);
    } catch (const std::bad_alloc &) {
        return d->failFromCallback(QStringLiteral("Out of memory"),
                                   HttpResult::Failure::OutOfMemory);
    }
    return length;
}

int HttpClient::Private::sockoptCallback(void *userp, curl_socket_t, curlsocktype purpose)
{
    auto *d = static_cast<Private *>(userp);
    if (purpose == CURLSOCKTYPE_IPCXN && !d->m_resolvedSent) {
        d->m_resolvedSent = true;
        d->queue(EventKind::HostResolved);
    }
    return CURL_SOCKOPT_OK;
}

// Called once the connection is ready, whether new or reused, so every hop
// reports its host and connection.
int HttpClient::Private::prereqCallback(void *userp, char *, char *, int, int)
{
    auto *d = static_cast<Private *>(userp);
    if (!d->m_resolvedSent) {
        d->m_resolvedSent = true;
        d->queue(EventKind::HostResolved);
    }
    if (!d->m_connectedSent) {
        d->m_connectedSent = true;
        d->queue(EventKind::Connected);
    }
    return CURL_PREREQFUNC_OK;
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResult> HttpClient::get(QByteArray url, HttpRequestOptions options)
{
    return d->request(std::move(url), false, options);
}

QCoro::Task<HttpResult> HttpClient::head(QByteArray url)
{
    return d->request(std::move(url), true, {});
}

void HttpClient::abort()
{
    d->abort();
}
