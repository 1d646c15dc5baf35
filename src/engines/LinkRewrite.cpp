#include "engines/LinkRewrite.h"

#include "engines/PatternExtractor.h"
#include "platform/PercentEncoding.h"
#include "platform/Url.h"

#include <optional>

namespace {

// The first value of the parameter in the link's query, if any. A "?" in
// the fragment starts no query: the page, not the redirector, wrote it.
std::optional<QByteArray> parameterValue(const QByteArray &link, const QByteArray &name)
{
    qsizetype end = link.indexOf('#');
    if (end < 0)
        end = link.size();
    const qsizetype question = link.first(end).indexOf('?');
    if (question < 0)
        return std::nullopt;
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
    QByteArray out = row.relativeLinks ? Url::resolve(queryUrl, link) : link;
    if (!row.linkParameter.isEmpty()) {
        if (const auto value = parameterValue(out, row.linkParameter)) {
            const QByteArray decoded = percentDecoded(*value);
            if (Url::isHttpUrl(decoded, Url::Strictness::Link))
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
