#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <iterator>
#include <optional>

// Why a request failed. An HTTP error status is no failure: the error page is
// the page.
enum class HttpError
{
    None,
    InvalidUrl, // not a URL, or not http or https
    HostNotFound,
    ConnectionRefused,
    ConnectionReset,
    ClosedEarly, // the server closed before the response was complete
    TimedOut,    // silence for longer than the silence time-out
    Tls,
    BodyTooLarge, // the body passed maxBodySize
    Aborted,
    OutOfMemory,
    PrivateAddress, // a loopback, private or link-local host the request may not reach
    // The proxy, not the host asked: it refused the connection or its name
    // was not found. Whatever the request, the same proxy fails it.
    ProxyRefused,
    ProxyNotFound,
    Network, // anything else on the way
    Declined,       // the caller's sink turned the response down from its headers
    WriteFailed,    // the caller's sink took no more of the body
};

// Every failure in words, once: the fixed word that manifests and scripts
// read, why a result row has no page, and why an engine gave nothing. "%1"
// stands for the figure the words need (the body cap, the seconds of
// silence).
struct HttpErrorWords
{
    HttpError error;
    const char *kind;
    const char *rowWords;
    const char *engineWords;
};

inline constexpr HttpErrorWords httpErrorWords[] = {
    {HttpError::None, "", "network error", ""},
    {HttpError::InvalidUrl, "invalid-url", "bad URL", "not an http or https URL"},
    {HttpError::HostNotFound, "host-not-found", "host not found", "host not found"},
    {HttpError::ConnectionRefused, "connection-refused", "connection refused",
     "connection refused"},
    {HttpError::ConnectionReset, "connection-reset", "connection reset", "connection reset"},
    {HttpError::ClosedEarly, "closed-early", "connection closed early",
     "closed by the engine before the page was complete"},
    {HttpError::TimedOut, "time-out", "time-out", "time-out after %1 s of silence"},
    {HttpError::Tls, "tls", "TLS error", "TLS error"},
    {HttpError::BodyTooLarge, "body-cap", "body over %1", "page over the body cap of %1 bytes"},
    {HttpError::Aborted, "aborted", "stopped", "aborted by Stop"},
    {HttpError::OutOfMemory, "out-of-memory", "out of memory", "out of memory"},
    {HttpError::PrivateAddress, "private-address", "private address refused",
     "private address refused"},
    {HttpError::ProxyRefused, "proxy-refused", "proxy refused the connection",
     "proxy %1 refused the connection"},
    {HttpError::ProxyNotFound, "proxy-not-found", "proxy not found", "proxy %1 not found"},
    {HttpError::Network, "network", "network error", "network error"},
    {HttpError::Declined, "declined", "declined from its headers", "declined from its headers"},
    {HttpError::WriteFailed, "write-failed", "page not stored", "answer not stored"},
};

namespace HttpErrors {

// Each error has its line, at the index of its value: a new error cannot be
// left without words.
constexpr bool tableIsComplete()
{
    for (std::size_t i = 0; i < std::size(httpErrorWords); ++i) {
        if (httpErrorWords[i].error != HttpError(i))
            return false;
    }
    return std::size(httpErrorWords) == std::size_t(HttpError::WriteFailed) + 1;
}
static_assert(tableIsComplete(), "every HttpError needs one line of words, in enum order");

constexpr const HttpErrorWords &words(HttpError error)
{
    return httpErrorWords[std::size_t(error)];
}

inline bool isProxyError(HttpError error)
{
    return error == HttpError::ProxyRefused || error == HttpError::ProxyNotFound;
}

// The error a manifest's word names; none for a word this version does not know.
std::optional<HttpError> fromKind(QByteArrayView kind);

// The words with their figure put in.
QByteArray filled(const char *words, const QByteArray &figure);

} // namespace HttpErrors
