#pragma once

#include "engines/EngineReport.h"
#include "engines/EngineTable.h"
#include "platform/HttpClient.h"

#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

class SecretStore;

// One engine's answer to the probe: how it went, with entry.found counting
// its links, and the totals its answer gave.
struct EngineCheckResult
{
    EngineReportEntry entry;
    QByteArrayList totals;
};

// Which engines answer today: each engine asked one probe search, one
// request per engine, one engine after another, with the proxy and header
// fields of options, an answer that declares no charset read in
// fallbackCharset. Each engine's entry goes to reported as soon as it is
// whole; the entry's row is the engine's place in engines. Requests carry
// tag, so that the caller can abort them: an aborted request ends the check,
// and so does stopped() between two engines, where nothing is in flight.
QCoro::Task<QList<EngineCheckResult>>
checkEngines(HttpClient &client, SecretStore &secrets, QList<EngineRow> engines, QByteArray probe,
             HttpOptions options, QByteArray fallbackCharset,
             std::function<void(const EngineCheckResult &)> reported = {}, quint64 tag = 0,
             std::function<bool()> stopped = {});
