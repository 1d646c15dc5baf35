#include "engines/EngineTable.h"

#include "platform/PercentEncoding.h"

namespace {

EngineRow engine(QByteArray name, bool ticked, const QByteArray &host, const QByteArray &path,
                 QByteArray countKey, QByteArray linkPattern, QByteArray totalPattern,
                 QByteArray maximumCount)
{
    EngineRow row;
    row.name = std::move(name);
    row.ticked = ticked;
    row.image = 0;
    row.resultCount = QByteArrayLiteral("10");
    row.queryPrefix = QByteArrayLiteral("http://") + host + path;
    row.countKey = std::move(countKey);
    row.linkPattern = std::move(linkPattern);
    row.totalPattern = std::move(totalPattern);
    row.maximumCount = std::move(maximumCount);
    return row;
}

} // namespace

QList<EngineRow> builtInEngines()
{
    return {
        engine(QByteArrayLiteral("Google"), true, QByteArrayLiteral("www.google.com"),
               QByteArrayLiteral("/search?q="), QByteArrayLiteral("&num="),
               QByteArrayLiteral("<body*class=g><a href=\"#\">*</body>"),
               QByteArrayLiteral("Results <b>*of about <b>#</b>* for <b>"),
               QByteArrayLiteral("100")),
        engine(QByteArrayLiteral("Yandex"), true, QByteArrayLiteral("www.yandex.ru"),
               QByteArrayLiteral("/yandsearch?stype=www&text="), QByteArrayLiteral("&numdoc="),
               QByteArrayLiteral("class=results*r(this,'web')\" href=\"#\" target*class=\"pages\""),
               QByteArrayLiteral("<TITLE>*(#)*</TITLE>"), QByteArrayLiteral("50")),
        engine(QByteArrayLiteral("Yahoo"), false, QByteArrayLiteral("search.yahoo.com"),
               QByteArrayLiteral("/search?p="), QByteArrayLiteral("&n="),
               QByteArrayLiteral("id=yschweb>*class=yschttl  href=\"#\">*</body>"),
               QByteArrayLiteral("Results</h1>*of about <strong>#</strong>*for"),
               QByteArrayLiteral("100")),
        engine(QByteArrayLiteral("WiseNut"), false, QByteArrayLiteral("www.wisenut.com"),
               QByteArrayLiteral("/search/query.dll?q="), QByteArrayLiteral("&c="),
               QByteArrayLiteral("var hasLoadedPSR*class=graylink><br>#</font>*</body>"),
               QByteArrayLiteral("<b>Results:*b>#documents*</tr>"), QByteArrayLiteral("100")),
        engine(QByteArrayLiteral("WebCrawler"), false, QByteArrayLiteral("www.webcrawler.com"),
               QByteArrayLiteral("/info.wbcrwl/search/web/"), QByteArrayLiteral("/1/"),
               QByteArrayLiteral("container-hdr2ftr*&rawto=#\" target=*</body>"),
               QByteArrayLiteral("SearchResultsFor\">*of#</td>*align"), QByteArrayLiteral("100")),
        engine(QByteArrayLiteral("MSN"), false, QByteArrayLiteral("search.msn.com"),
               QByteArrayLiteral("/results.aspx?q="), QByteArrayLiteral("&first=1&count="),
               QByteArrayLiteral("<h2>Results*<h3><a href=\"#\">*ads_right"),
               QByteArrayLiteral("Web Results*of#containing*strong>"), QByteArrayLiteral("100")),
        engine(QByteArrayLiteral("Rambler"), true, QByteArrayLiteral("search.rambler.ru"),
               QByteArrayLiteral("/srch?words="), QByteArrayLiteral("&set=wwwL&limit="),
               QByteArrayLiteral("start=\"1\">*')\" href=\"#\" target=*</ol>"),
               QByteArrayLiteral("<title>Rambler:*:#)*</title>"), QByteArrayLiteral("50")),
    };
}

QByteArray BuildQueryUrl(const EngineRow &row, const QByteArray &searchString,
                         const QByteArray &countText)
{
    QByteArray url;
    url.reserve(row.queryPrefix.size() + 3 * searchString.size() + row.countKey.size() +
                countText.size());
    url.append(row.queryPrefix);
    for (const char c : searchString)
        appendPercentEncoded(url, c);
    if (!row.countKey.isEmpty()) {
        url.append(row.countKey);
        url.append(countText);
    }
    return url;
}
