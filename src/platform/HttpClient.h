#pragma once

#include "platform/HttpError.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// How one request is made. A plain value: the caller fills it per request.
struct HttpOptions
{
    // Every request goes to this proxy while it is not empty; a port outside
    // 1 to 65535 means the settings' default port.
    QByteArray proxy;
    int proxyPort = 0;

    // Each sent as one header line when not empty.
    QByteArray userAgent; // "User-Agent"
    QByteArray localMail; // "From"
    QByteArray referer;   // "Referer"

    // Milliseconds of network silence after which the request fails; 0 waits forever.
    int silenceTimeout = 15000;

    // Largest body accepted; a response whose Content-Length is larger fails
    // from its headers, and past it the transfer ends and the request fails.
    qint64 maxBodySize = 64 * 1024 * 1024;

    // Each redirect met spends one; a redirect that spends the last is not
    // followed, and its response stands. The default follows up to 50, a net
    // against loops.
    int redirectBudget = 51;

    // Requests with a limit take turns per host: each hop of one (a redirect
    // target is a host of its own) waits, before it connects and before its
    // silence is timed, until fewer than this many hops with a limit are
    // talking to its host. 0 is no limit.
    int connectionsPerHost = 0;

    // Whether the request may reach a loopback, private or link-local
    // address (Url::isPrivateHost). When not, a hop whose host is one as
    // written fails with PrivateAddress before it starts; without a proxy, so
    // does one whose name leads to such an address, before it connects.
    bool privateAddresses = true;

    // Entries "host:port:address" that answer for the resolver.
    QByteArrayList resolve;

    // Whether a compressed body is asked for and decoded. The default keeps
    // the body as the server sent it, so its size is the size the server
    // reported; either other choice hands over the decoded body, whose size
    // counts against maxBodySize.
    enum class Compression
    {
        Kept,    // nothing asked, nothing decoded
        Unasked, // nothing asked, but a body the server compressed anyway is decoded
        Asked,   // every encoding libcurl was built with is asked for and decoded
    };
    Compression compression = Compression::Kept;
};

enum class HttpMethod
{
    Get,
    Head,
    Post
};

// Takes a response's body as it arrives, in place of HttpResponse::body, so
// that a large page is never held whole. Only the response that stands
// reaches it: a redirect the client follows does not. Called from within the
// transfer; neither call may start, end or await requests.
class BodySink
{
public:
    virtual ~BodySink() = default;
    // Once the headers are in, before any of the body; false ends the
    // transfer at once, and the request fails with Declined, its status and
    // header kept.
    virtual bool begin(int status, const QByteArray &header) = 0;
    // Each piece of the body in order; false ends the transfer, and the
    // request fails with WriteFailed.
    virtual bool write(QByteArrayView bytes) = 0;
};

struct HttpRequest
{
    HttpMethod method = HttpMethod::Get;
    QByteArray url;
    HttpOptions options;
    // Requests that share a tag can be aborted together; 0 is no tag.
    quint64 tag = 0;
    // A POST's form, sent as application/x-www-form-urlencoded. A redirect
    // with 301, 302 or 303 goes on as a GET without it, as browsers do.
    QByteArray body{};
    // Further header lines, "Name: value", sent with every hop; a line
    // holding a line break is not sent.
    QByteArrayList headers{};
    // Cookies set by one hop go with the later hops of the same request, and
    // are forgotten with it.
    bool cookies = false;
    // Where the body goes instead of HttpResponse::body; not owned, and must
    // outlive the request. A failed follow-up of a redirect hands it the
    // redirect response it keeps, once the request has ended.
    BodySink *sink = nullptr;
};

// The outcome of one request, redirects followed.
struct HttpResponse
{
    HttpError error = HttpError::None;
    QString errorText;
    int status = 0;
    // The header lines of the response held, each with its line break.
    QByteArray header;
    // The body byte for byte. After a failure, what had been read. Empty
    // when the request had a sink.
    QByteArray body;
    // Whether the body was read to its end (and, with a sink, all taken by
    // it). A failed follow-up of a redirect keeps the redirect response, read
    // in full.
    bool whole = false;
    // The URL of the last request made.
    QByteArray url;
    // The budget left after the redirects met.
    int redirectBudget = 0;

    bool ok() const { return error == HttpError::None; }
};

// The program's HTTP client: GET and HEAD over one libcurl multi handle,
// driven from the Qt event loop. Any number of requests may be in flight;
// callers co_await each one and the window keeps running meanwhile.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> get(QByteArray url, HttpOptions options = {});
    QCoro::Task<HttpResponse> head(QByteArray url, HttpOptions options = {});

    // End every request in flight, or those with this tag, at once; each
    // fails as soon as the caller has returned to the event loop.
    void abort();
    void abort(quint64 tag);
    // Ends the requests with this tag before it returns: each caller resumes
    // from within, its request failed as aborted, and what the transfer had
    // yet to report is dropped. For a caller that is going away in this pass,
    // which the client itself may not outlive; a coroutine still waiting on
    // the client then would never be resumed nor freed.
    void abortAtOnce(quint64 tag);

    int requestsInFlight() const;

    // Where each request in flight stands: the host it is talking to and
    // the body bytes read so far, in the order the requests were made.
    struct Progress
    {
        QByteArray host;
        qint64 received = 0;
    };
    QList<Progress> progressInFlight() const;

signals:
    // The events of every transfer, delivered from the event loop. A POST's
    // form is small, so there is no event for bytes sent.
    void hostResolved();
    void connected(const QByteArray &host);
    void packetReceived(qint64 bytesSoFar);
    void disconnected();
    // A redirect was met; the budget left after it.
    void redirect(int budgetLeft);

private:
    class Private;
    std::unique_ptr<Private> d;
};
