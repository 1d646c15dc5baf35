#pragma once

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/HttpClient.h"
#include "results/ResultsModel.h"
#include "search/ResultCount.h"
#include "search/SearchRun.h"
#include "support/FakeRunHost.h"
#include "support/TestHttpServer.h"

#include <QTemporaryDir>

// An engine row that asks the test server itself, with the Google patterns.
inline EngineRow localEngine(const TestHttpServer &server, const QByteArray &name,
                             bool ticked = true)
{
    EngineRow row = builtInEngines().first();
    row.name = name;
    row.ticked = ticked;
    row.queryPrefix = server.url("/" + name.toLower() + "?q=");
    return row;
}

// The world of one search run or result count: the client, the models and a
// window stand-in, saving under a temporary root.
class RunFixture
{
public:
    explicit RunFixture(QList<EngineRow> rows)
        : engines(std::move(rows)), run(client, engines, results, host)
    {
        run.requestOptions().silenceTimeout = 3000;
        host.settings.RootDir = saveRoot.path() + QStringLiteral("/found");
    }

    void start() { QCoro::waitFor(run.start()); }
    void count() { QCoro::waitFor(countResults(run)); }

    QList<ResultRow> rows() const { return results.rowsInOrder(); }

    QTemporaryDir saveRoot;
    HttpClient client;
    EngineTableModel engines;
    ResultsModel results;
    FakeRunHost host;
    SearchRun run;
    const RunState &state = run.state();
};
