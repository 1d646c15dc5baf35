#include "search/EngineAsking.h"

#include "platform/PageCharset.h"
#include "platform/SecretStore.h"

QCoro::Task<EngineQuery> engineQueryWithSecrets(SecretStore &secrets, EngineRow engine,
                                                QByteArray searchString, QByteArray countText)
{
    SecretLookup found;
    if (const QByteArrayList names = secretNames(engine); !names.isEmpty())
        found = co_await readSecrets(secrets, names);
    co_return engineQuery(engine, searchString, countText, found.values);
}

HttpRequest engineRequest(const EngineQuery &query, HttpOptions options)
{
    options.compression = HttpOptions::Compression::Asked;
    HttpRequest request{query.method == "POST" ? HttpMethod::Post : HttpMethod::Get, query.url,
                        std::move(options)};
    request.body = query.body;
    request.headers = query.headers;
    request.cookies = query.cookies;
    return request;
}

bool markMissingSecret(EngineReportEntry &entry, const EngineQuery &query)
{
    if (query.missingSecrets.isEmpty())
        return false;
    entry.reading = EngineReportEntry::Reading::MissingSecret;
    entry.missingSecret = query.missingSecrets.first();
    return true;
}

EngineReading readEngineResponse(const EngineRow &engine, HttpResponse response,
                                 const QByteArray &queryUrl, qint64 elapsed,
                                 EngineReportEntry &entry, QByteArrayView fallback)
{
    entry.setAnswer(response, elapsed);
    const DecodedText answer =
        decodeText(std::move(response.body), contentTypeCharset(response.header), fallback);
    EngineReading reading = readEngineAnswer(engine, answer.text, queryUrl);
    if (entry.totals && engine.totalPattern.isEmpty() && engine.totalJson.isEmpty())
        entry.reading = EngineReportEntry::Reading::NoPattern;
    else if (reading.notJson)
        entry.reading = EngineReportEntry::Reading::NotJson;
    return reading;
}
