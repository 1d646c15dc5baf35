#include "engines/LinkRewrite.h"

#include "engines/PatternExtractor.h"
#include "platform/PercentEncoding.h"

#include <optional>

namespace {

bool startsWithNoCase(const QByteArray &text, const char *prefix)
{
    return text.startsWith(prefix) || text.toLower().startsWith(prefix);
}

// Length of "scheme:" at the front of the text, or 0 when there is none.
qsizetype schemeLength(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == ':')
            return i > 0 ? i + 1 : 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other))
            return 0;
    }
    return 0;
}

// End of "scheme://host:port" in the URL; 0 when it has no authority.
qsizetype authorityEnd(const QByteArray &url)
{
    const qsizetype scheme = schemeLength(url);
    if (scheme == 0 || url.mid(scheme, 2) != "//")
        return 0;
    qsizetype end = scheme + 2;
    while (end < url.size() && url.at(end) != '/' && url.at(end) != '?' && url.at(end) != '#')
        ++end;
    return end;
}

QByteArray resolved(const QByteArray &link, const QByteArray &base)
{
    if (schemeLength(link) > 0)
        return link;
    const qsizetype authority = authorityEnd(base);
    if (authority == 0)
        return link;
    if (link.startsWith("//"))
        return base.left(schemeLength(base)) + link;
    if (link.startsWith('/'))
        return base.left(authority) + link;
    // The base's folder: its path up to the last "/", before any query.
    qsizetype pathEnd = authority;
    while (pathEnd < base.size() && base.at(pathEnd) != '?' && base.at(pathEnd) != '#')
        ++pathEnd;
    const qsizetype slash = base.lastIndexOf('/', pathEnd - 1);
    if (slash < authority)
        return base.left(authority) + '/' + link;
    return base.left(slash + 1) + link;
}

QByteArray percentDecoded(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '%' && i + 2 < text.size() && hexDigitValue(text.at(i + 1)) >= 0 &&
            hexDigitValue(text.at(i + 2)) >= 0) {
            out.append(char(hexDigitValue(text.at(i + 1)) * 16 + hexDigitValue(text.at(i + 2))));
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

bool isWebUrl(const QByteArray &text)
{
    if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://"))
        return false;
    if (authorityEnd(text) <= schemeLength(text) + 2)
        return false;
    for (const char c : text) {
        if (uchar(c) <= 0x20 || uchar(c) == 0x7F)
            return false;
    }
    return true;
}

// The first value of the parameter in the link's query, if any.
std::optional<QByteArray> parameterValue(const QByteArray &link, const QByteArray &name)
{
    const qsizetype question = link.indexOf('?');
    if (question < 0)
        return std::nullopt;
    qsizetype end = link.indexOf('#', question);
    if (end < 0)
        end = link.size();
    const QByteArray query = link.mid(question + 1, end - question - 1);
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && pair.left(equals) == name)
            return pair.mid(equals + 1);
    }
    return std::nullopt;
}

} // namespace

bool RewritesLinks(const EngineRow &row)
{
    return row.relativeLinks || !row.linkParameter.isEmpty();
}

QByteArray RewriteLink(const EngineRow &row, const QByteArray &link, const QByteArray &queryUrl)
{
    QByteArray out = row.relativeLinks ? resolved(link, queryUrl) : link;
    if (!row.linkParameter.isEmpty()) {
        if (const auto value = parameterValue(out, row.linkParameter)) {
            const QByteArray decoded = percentDecoded(*value);
            if (isWebUrl(decoded))
                out = decoded;
        }
    }
    return out;
}

QByteArrayList engineLinks(const EngineRow &row, const QByteArray &page, const QByteArray &queryUrl)
{
    QByteArrayList links;
    ExtractByPattern(links, page, row.linkPattern);
    if (RewritesLinks(row)) {
        for (QByteArray &link : links)
            link = RewriteLink(row, link, queryUrl);
    }
    return links;
}
