#include "engines/LinkRewrite.h"

#include "engines/EngineAnswer.h"
#include "platform/PercentEncoding.h"
#include "platform/Url.h"

#include <optional>

namespace {

// The link up to its fragment. A "?" in the fragment starts no query, nor
// does a "/" in it start a segment: the page, not the redirector, wrote it.
QByteArrayView beforeFragment(const QByteArray &link)
{
    const qsizetype end = link.indexOf('#');
    return QByteArrayView(link).first(end < 0 ? link.size() : end);
}

// The first value of the parameter in the link's query, if any.
std::optional<QByteArray> parameterValue(const QByteArray &link, const QByteArray &name)
{
    const QByteArrayView head = beforeFragment(link);
    const qsizetype question = head.indexOf('?');
    if (question < 0)
        return std::nullopt;
    for (const QByteArray &pair : head.sliced(question + 1).toByteArray().split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && pair.left(equals) == name)
            return pair.mid(equals + 1);
    }
    return std::nullopt;
}

// The value of the first path segment "key=value", if any.
std::optional<QByteArray> segmentValue(const QByteArray &link, const QByteArray &key)
{
    QByteArrayView path = beforeFragment(link);
    if (const qsizetype question = path.indexOf('?'); question >= 0)
        path = path.first(question);
    for (const QByteArray &segment : path.toByteArray().split('/')) {
        if (segment.startsWith(QByteArray(key + '=')))
            return segment.sliced(key.size() + 1);
    }
    return std::nullopt;
}

// The target in the row's link parameter, decoded as the row says.
std::optional<QByteArray> parameterTarget(const EngineRow &row, const QByteArray &link)
{
    const auto value =
        row.linkParameter.isEmpty() ? std::nullopt : parameterValue(link, row.linkParameter);
    if (!value)
        return std::nullopt;
    const QByteArray decoded = percentDecoded(*value);
    if (row.linkEncoding != "base64url")
        return decoded;
    if (!decoded.startsWith(row.linkPrefix))
        return std::nullopt;
    const auto target = QByteArray::fromBase64Encoding(decoded.sliced(row.linkPrefix.size()),
                                                       QByteArray::Base64UrlEncoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    return target ? std::optional(*target) : std::nullopt;
}

// The target in the row's link segment.
std::optional<QByteArray> segmentTarget(const EngineRow &row, const QByteArray &link)
{
    const auto value =
        row.linkSegment.isEmpty() ? std::nullopt : segmentValue(link, row.linkSegment);
    return value ? std::optional(percentDecoded(*value)) : std::nullopt;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The href of the first <base> that has one (tags of any letter case), with
// the character references that a URL in markup holds read; none when no
// <base> has one.
std::optional<QByteArray> baseHref(const QByteArray &page)
{
    const QByteArray lower = page.toLower();
    for (qsizetype at = 0; (at = lower.indexOf("<base", at)) >= 0;) {
        at += 5;
        if (at < lower.size() && !isSpace(lower[at]) && lower[at] != '/' && lower[at] != '>')
            continue;
        // The tag's attributes, name=value with or without quotes.
        while (at < lower.size() && lower[at] != '>') {
            while (at < lower.size() && (isSpace(lower[at]) || lower[at] == '/'))
                ++at;
            const qsizetype nameStart = at;
            while (at < lower.size() && !isSpace(lower[at]) && lower[at] != '=' &&
                   lower[at] != '>' && lower[at] != '/')
                ++at;
            const QByteArrayView name = QByteArrayView(lower).sliced(nameStart, at - nameStart);
            while (at < lower.size() && isSpace(lower[at]))
                ++at;
            if (at >= lower.size() || lower[at] != '=')
                continue;
            ++at;
            while (at < lower.size() && isSpace(lower[at]))
                ++at;
            qsizetype valueStart = at;
            qsizetype valueEnd = at;
            if (at < lower.size() && (lower[at] == '"' || lower[at] == '\'')) {
                valueStart = at + 1;
                valueEnd = lower.indexOf(lower[at], valueStart);
                if (valueEnd < 0)
                    return std::nullopt;
                at = valueEnd + 1;
            } else {
                while (at < lower.size() && !isSpace(lower[at]) && lower[at] != '>')
                    ++at;
                valueEnd = at;
            }
            if (name == "href")
                return page.mid(valueStart, valueEnd - valueStart).replace("&amp;", "&").trimmed();
        }
    }
    return std::nullopt;
}

} // namespace

QByteArray answerBase(const EngineRow &row, const QByteArray &page, const QByteArray &queryUrl)
{
    if (!row.relativeLinks || !row.linkJson.isEmpty())
        return queryUrl;
    const std::optional<QByteArray> href = baseHref(page);
    if (!href)
        return queryUrl;
    const QByteArray base = Url::resolve(queryUrl, *href);
    return Url::isHttpUrl(base, Url::Strictness::Link) ? base : queryUrl;
}

bool RewritesLinks(const EngineRow &row)
{
    return row.relativeLinks || !row.linkParameter.isEmpty() || !row.linkSegment.isEmpty();
}

QByteArray RewriteLink(const EngineRow &row, const QByteArray &link, const QByteArray &queryUrl)
{
    QByteArray out = row.relativeLinks ? Url::resolve(queryUrl, link) : link;
    for (const auto &target : {parameterTarget(row, out), segmentTarget(row, out)}) {
        if (target && Url::isHttpUrl(*target, Url::Strictness::Link))
            return *target;
    }
    return out;
}

QByteArrayList engineLinks(const EngineRow &row, const QByteArray &page, const QByteArray &queryUrl)
{
    return readEngineAnswer(row, page, queryUrl).links;
}
