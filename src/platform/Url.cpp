#include "platform/Url.h"

#include "platform/PercentEncoding.h"

#include <cstring>
#include <curl/curl.h>
#include <memory>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace {

// "localhost" and its subdomains name the loopback (RFC 6761).
bool isLocalhostName(const QByteArray &name)
{
    return name == "localhost" || name.endsWith(".localhost");
}

// Bytes that cannot stand in a URL are escaped; everything else, escapes
// included, is kept as given.
QByteArray escapeUnsafe(QByteArrayView text)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            appendPercentEncoded(escaped, c);
        else
            escaped += c;
    }
    return escaped;
}

// As escapeUnsafe, and "%" too: libcurl neither refuses nor re-escapes what
// comes out, and decoding it gives back every byte as it was.
QByteArray escapeAll(QByteArrayView text)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%')
            appendPercentEncoded(escaped, c);
        else
            escaped += c;
    }
    return escaped;
}

bool hasControlOrSpace(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

class Handle
{
public:
    CURLUcode set(CURLUPart which, const QByteArray &text, unsigned int flags)
    {
        return curl_url_set(m_handle.get(), which, text.constData(), flags);
    }
    void clear(CURLUPart which) { curl_url_set(m_handle.get(), which, nullptr, 0); }

    QByteArray part(CURLUPart which) const
    {
        char *text = nullptr;
        if (curl_url_get(m_handle.get(), which, &text, 0) != CURLUE_OK)
            return {};
        QByteArray value(text);
        curl_free(text);
        return value;
    }

private:
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> m_handle{curl_url(), &curl_url_cleanup};
};

// Reads link as the client requests it; the problem, or nothing.
QString readForRequest(Handle &url, QByteArrayView link)
{
    const CURLUcode parsed =
        url.set(CURLUPART_URL, escapeUnsafe(link.trimmed()), CURLU_NON_SUPPORT_SCHEME);
    if (parsed != CURLUE_OK)
        return QLatin1String("Invalid URL: ") + QLatin1String(curl_url_strerror(parsed));
    const QByteArray scheme = url.part(CURLUPART_SCHEME).toLower();
    if (scheme != "http" && scheme != "https")
        return QStringLiteral("Only http and https URLs are requested");
    if (url.part(CURLUPART_HOST).isEmpty())
        return QStringLiteral("Invalid URL");
    return {};
}

} // namespace

namespace Url {

Request request(QByteArrayView link)
{
    Request result;
    Handle url;
    result.problem = readForRequest(url, link);
    if (result.problem.isEmpty()) {
        url.clear(CURLUPART_FRAGMENT);
        result.url = url.part(CURLUPART_URL);
        result.scheme = url.part(CURLUPART_SCHEME).toLower();
        result.host = url.part(CURLUPART_HOST);
        if (result.url.isEmpty())
            result = Request{{}, {}, {}, QStringLiteral("Invalid URL")};
    }
    return result;
}

QByteArray scheme(QByteArrayView link)
{
    for (qsizetype i = 0; i < link.size(); ++i) {
        const char c = link.at(i);
        if (c == ':')
            return i > 0 ? link.first(i).toByteArray().toLower() : QByteArray();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other))
            return {};
    }
    return {};
}

QByteArray host(QByteArrayView link)
{
    Handle url;
    if (!readForRequest(url, link).isEmpty())
        return {};
    QByteArray key = url.part(CURLUPART_HOST).toLower();
    // "host." is the same name as "host" to the resolver; dots beyond the
    // first name no other host either.
    qsizetype end = key.size();
    while (end > 1 && key.at(end - 1) == '.')
        --end;
    key.truncate(end);
    // Always the loopback, whatever a resolver would say.
    if (isLocalhostName(key))
        key = "127.0.0.1";
    if (const QByteArray port = url.part(CURLUPART_PORT); !port.isEmpty())
        key += ':' + port;
    return key;
}

bool isPrivateHost(QByteArrayView host)
{
    QByteArray name = host.toByteArray().toLower();
    while (name.endsWith('.'))
        name.chop(1);
    if (isLocalhostName(name))
        return true;
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.sliced(1, name.size() - 2);
    // A zone names the interface, not the address.
    if (const qsizetype zone = name.indexOf('%'); zone >= 0)
        name.truncate(zone);

    const auto isPrivateV4 = [](const unsigned char *a) {
        return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
               (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
               (a[0] == 100 && (a[1] & 0xC0) == 64);
    };
    unsigned char address[16] = {};
    if (inet_pton(AF_INET, name.constData(), address) == 1)
        return isPrivateV4(address);
    if (inet_pton(AF_INET6, name.constData(), address) != 1)
        return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address, mapped, sizeof mapped) == 0)
        return isPrivateV4(address + 12);
    static const unsigned char zeros[15] = {};
    if (std::memcmp(address, zeros, sizeof zeros) == 0 && address[15] <= 1)
        return true; // :: and ::1
    return (address[0] & 0xFE) == 0xFC || (address[0] == 0xFE && (address[1] & 0xC0) == 0x80);
}

bool isHttpUrl(QByteArrayView link, Strictness strictness)
{
    switch (strictness) {
    case Strictness::Scheme: {
        const QByteArray name = scheme(link);
        return name == "http" || name == "https";
    }
    case Strictness::Request:
        return request(link).problem.isEmpty();
    case Strictness::Link: {
        if (!isHttpUrl(link, Strictness::Scheme) || hasControlOrSpace(link))
            return false;
        return link.sliced(link.indexOf(':') + 1).startsWith("//") &&
               isHttpUrl(link, Strictness::Request);
    }
    }
    return false;
}

QByteArray resolve(const QByteArray &base, const QByteArray &reference)
{
    // libcurl refuses "g:h" (a scheme it does not know) and "http:g"; a
    // reference with a scheme is absolute and stays as written.
    if (!scheme(reference).isEmpty())
        return reference;
    Handle url;
    if (url.set(CURLUPART_URL, escapeAll(base), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return reference;
    // libcurl would give "//g" the path "/".
    if (reference.startsWith("//"))
        return url.part(CURLUPART_SCHEME) + ':' + reference;
    CURLUcode resolved = CURLUE_OK;
    // libcurl takes an empty reference and a lone fragment to the base's
    // folder; both name the base document itself.
    if (reference.isEmpty()) {
        url.clear(CURLUPART_FRAGMENT);
    } else if (reference.startsWith('#')) {
        resolved = url.set(CURLUPART_FRAGMENT, escapeAll(reference.sliced(1)), 0);
    } else {
        resolved = url.set(CURLUPART_URL, escapeAll(reference), CURLU_NON_SUPPORT_SCHEME);
    }
    if (resolved != CURLUE_OK)
        return reference;
    return percentDecoded(url.part(CURLUPART_URL));
}

} // namespace Url
