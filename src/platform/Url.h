#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Every question asked of a URL, answered by libcurl's URL parser. Bytes in,
// bytes out: a URL keeps the escapes and bytes it was given unless an answer
// says otherwise.
namespace Url {

// How much of an http or https URL a caller needs to see.
enum class Strictness
{
    // Only the scheme before the first colon is looked at: an export writes
    // such a link as a hyperlink and anything else as text.
    Scheme,
    // What the client requests: trimmed, bytes a URL cannot hold escaped, and
    // with a host. Also what the desktop is given to open.
    Request,
    // A link as written whole: "http://" or "https://", no control byte or
    // space, and requestable as it stands. A redirector's target is taken only
    // when it is one.
    Link,
};

// A URL as the client requests it, with its fragment dropped; or, when it
// cannot be requested, why not, and nothing else.
struct Request
{
    QByteArray url;
    QByteArray scheme; // lower case
    QByteArray host;   // as libcurl reads it, without the port
    QString problem;
};
Request request(QByteArrayView link);

// The link's scheme in lower case, or nothing when it does not start with one.
QByteArray scheme(QByteArrayView link);

// The host the client would ask for the link, lower case, without trailing
// dots, "localhost" as the loopback address, with ":port" when the link names
// a port; nothing when it cannot be requested. Connections are counted per
// host by this key.
QByteArray host(QByteArrayView link);

bool isHttpUrl(QByteArrayView link, Strictness strictness);

// Whether a host, as Request gives it or as an address in text, is one a web
// page should not reach: "localhost" and its subdomains, and loopback,
// private, shared, link-local and unspecified addresses of IPv4 and IPv6
// (IPv4 mapped into IPv6 too). Other names are not resolved here.
bool isPrivateHost(QByteArrayView host);

// The reference resolved against base as RFC 3986 section 5 says. A reference
// with a scheme of its own is kept as written, one starting with "//" only
// takes base's scheme; the client removes their dot segments when it requests
// them. When base is no URL, the reference is kept as written.
QByteArray resolve(const QByteArray &base, const QByteArray &reference);

} // namespace Url
