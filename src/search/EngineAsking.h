#pragma once

#include "engines/EngineAnswer.h"
#include "engines/EngineQuery.h"
#include "engines/EngineReport.h"
#include "platform/HttpClient.h"

#include <qcoro/qcorotask.h>

class SecretStore;

// The steps of asking one engine, shared by the commands and the engine
// check: the query with the engine's secrets, its request, and the answer
// read in its own character set into the engine's report entry.

// The engine's query for searchString and countText; a secret the store
// does not hold is listed in missingSecrets.
QCoro::Task<EngineQuery> engineQueryWithSecrets(SecretStore &secrets, EngineRow engine,
                                                QByteArray searchString, QByteArray countText);

// The request for a query, on top of the command's options. Engines answer
// with less when asked for compressed answers, and some send them unasked.
HttpRequest engineRequest(const EngineQuery &query, HttpOptions options);

// Marks an entry whose engine is not asked for want of a secret; false when
// every secret is there.
bool markMissingSecret(EngineReportEntry &entry, const EngineQuery &query);

// What the engine's answer gives as the run follows it, the entry told how
// the request went and why nothing could be read, if so. The body is
// decoded by the character set the response declares, else the fallback.
EngineReading readEngineResponse(const EngineRow &engine, HttpResponse response,
                                 const QByteArray &queryUrl, qint64 elapsed,
                                 EngineReportEntry &entry,
                                 QByteArrayView fallback = "windows-1252");
