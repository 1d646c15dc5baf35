#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// The outcome of one request. An HTTP error status is a success: the error
// page is the page. Lookup, connection, silence, abort, a bad or non-http URL
// and an oversized body are failures.
struct HttpResult
{
    // Why a request failed, for callers that tell failures apart.
    enum class Failure
    {
        None,
        BadUrl,
        HostNotFound,
        Refused,
        Reset,       // the connection was reset
        ClosedEarly, // the server closed before the response was complete
        TimedOut,
        Aborted,
        BodyTooLarge, // past the client's maxBodySize
        OverLimit,    // past the request's own body limit
        OutOfMemory,
        Other
    };

    bool ok = false;
    QString error;
    int status = 0;
    Failure failure = Failure::None;
    // The request failed while its response was being read, so Body holds
    // only part of that response. Otherwise a failed request's Body holds
    // nothing, or a redirect response read in full.
    bool bodyCut = false;
};

// What one request may take, beyond the client's own limits.
struct HttpRequestOptions
{
    // Largest body accepted; past it the request fails with OverLimit.
    // Negative: only the client's maxBodySize applies.
    qint64 bodyLimit = -1;
};

// The program's one HTTP client: GET and HEAD over libcurl's multi interface,
// driven from the Qt event loop. One request at a time; callers co_await it
// and the window keeps running meanwhile.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;
    Q_DISABLE_COPY_MOVE(HttpClient)

    QCoro::Task<HttpResult> get(QByteArray url, HttpRequestOptions options = {});
    QCoro::Task<HttpResult> head(QByteArray url);

    // Ends the transfer in progress at once; its request fails as soon as the
    // caller of abort() has returned to the event loop.
    void abort();

    // The response body byte for byte, and the header lines each with its
    // line break. After a failure they hold what had been read.
    QByteArray Body;
    QByteArray Header;

    // Every request goes to this proxy while Proxy is not empty.
    QByteArray Proxy;
    int ProxyPort = 0;

    // Each sent as one header line when not empty.
    QByteArray userAgent; // "User-Agent"
    QByteArray localMail; // "From"
    QByteArray referer;   // "Referer"

    // Milliseconds of network silence after which a request fails.
    int TimeOut = 15000;

    // Largest response body accepted; past it the transfer fails.
    qint64 maxBodySize = 64 * 1024 * 1024;

    // Host name of the URL being requested.
    QByteArray Host;

    // Asked before each redirection; false stops it, and the redirect
    // response becomes the result. Unset, every redirection is followed (up
    // to a safety limit). The redirect signal then carries the verdict.
    std::function<bool()> redirectPolicy;

signals:
    void hostResolved();
    void connected();
    void packetReceived(qint64 bytesSoFar);
    void packetSent(qint64 bytesSoFar);
    void disconnected();
    // Before each redirection, once redirectPolicy has given its verdict
    // in *handled (true: not followed); setting *handled stops it, and the
    // redirect response becomes the result.
    void redirect(bool *handled);

private:
    class Private;
    std::unique_ptr<Private> d;
};
