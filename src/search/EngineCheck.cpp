#include "search/EngineCheck.h"

#include "search/EngineAsking.h"

#include <QElapsedTimer>

QCoro::Task<QList<EngineCheckResult>>
checkEngines(HttpClient &client, SecretStore &secrets, QList<EngineRow> engines, QByteArray probe,
             HttpOptions options, QByteArray fallbackCharset,
             std::function<void(const EngineCheckResult &)> reported, quint64 tag,
             std::function<bool()> stopped)
{
    QList<EngineCheckResult> results;
    for (int row = 0; row < engines.size(); ++row) {
        const EngineRow &engine = engines.at(row);
        if (stopped && stopped())
            break;
        const EngineQuery query =
            co_await engineQueryWithSecrets(secrets, engine, probe, engine.resultCount);
        if (stopped && stopped())
            break;
        EngineCheckResult result;
        EngineReportEntry &entry = result.entry;
        entry.row = row;
        entry.engine = engine.name;
        entry.url = query.shownUrl;
        entry.silenceTimeout = options.silenceTimeout;
        entry.bodyCap = options.maxBodySize;
        entry.proxy = proxyAddress(options);
        if (!markMissingSecret(entry, query)) {
            HttpRequest request = engineRequest(query, options);
            request.tag = tag;
            QElapsedTimer timer;
            timer.start();
            HttpResponse response = co_await client.send(std::move(request));
            EngineReading reading = readEngineResponse(engine, std::move(response), query.url,
                                                       timer.elapsed(), entry, fallbackCharset);
            entry.found = reading.links.size();
            result.totals = std::move(reading.totals);
        }
        results.append(result);
        if (reported)
            reported(result);
        if (entry.error == HttpError::Aborted)
            break;
    }
    co_return results;
}
