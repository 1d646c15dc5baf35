#include "engines/EngineAnswer.h"

#include "engines/ItemDecoding.h"
#include "engines/JsonPath.h"
#include "engines/LinkRewrite.h"
#include "engines/PatternExtractor.h"

#include <QJsonDocument>

EngineReading readEngineAnswer(const EngineRow &row, const QByteArray &text,
                               const QByteArray &queryUrl)
{
    EngineReading reading;
    QJsonDocument document;
    if (!row.linkJson.isEmpty() || !row.totalJson.isEmpty()) {
        QJsonParseError error;
        document = QJsonDocument::fromJson(text, &error);
        reading.notJson = error.error != QJsonParseError::NoError;
    }

    if (row.linkJson.isEmpty())
        ExtractByPattern(reading.links, text, row.linkPattern);
    else
        reading.links = valuesAtJsonPath(document, row.linkJson);
    const QByteArray base = answerBase(row, text, queryUrl);
    for (QByteArray &link : reading.links)
        link = followedLink(row, link, base);

    if (row.totalJson.isEmpty())
        ExtractByPattern(reading.totals, text, row.totalPattern);
    else
        reading.totals = valuesAtJsonPath(document, row.totalJson);
    return reading;
}

QByteArray followedLink(const EngineRow &row, const QByteArray &item, const QByteArray &queryUrl)
{
    // What a JSON path reads, the parser has unescaped already.
    const bool unescaped = !row.linkJson.isEmpty() && row.decode == "json";
    const QByteArray link = unescaped ? item : decodedItem(row.decode, item);
    return RewritesLinks(row) ? RewriteLink(row, link, queryUrl) : link;
}
