// A search run over one engine page of 1,000 links from a loopback server,
// each link sized, downloaded, saved and scored, beside the bare client doing
// the same 1,000 HEAD + GET pairs: the run's own cost above the network.
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/HttpClient.h"
#include "results/ResultsModel.h"
#include "search/SearchRun.h"
#include "support/FakeRunHost.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// kLinks sets the number of routes served, the links on the engine page and the row count checked
// at the end.
constexpr int kLinks = 1000;
constexpr int kPageSize = 20 * 1024;
// Each measurement is taken kRounds times and the fastest is kept.
constexpr int kRounds = 3;

// Sends a HEAD and then a GET for each link in turn, awaiting each response before the next
// request. Returns false on the first response that is not ok, and true for an empty list.
QCoro::Task<bool> fetchPairs(HttpClient &client, const QByteArrayList &links)
{
    for (const QByteArray &link : links) {
        const HttpResponse head = co_await client.head(link);
        const HttpResponse get = co_await client.get(link);
        if (!head.ok() || !get.ok())
            co_return false;
    }
    co_return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The server is created on its own thread, through an object moved there. Its sockets are then
    // handled by that thread's event loop while the main thread waits on the run.
    QThread serverThread;
    serverThread.start();
    TestHttpServer *server = nullptr;
    QObject inThread;
    inThread.moveToThread(&serverThread);
    QByteArrayList links;
    // BlockingQueuedConnection holds the main thread until the lambda returns, so server and links
    // are filled before they are read below.
    QMetaObject::invokeMethod(
        &inThread,
        [&server, &links] {
            server = new TestHttpServer;
            server->setRecording(false);
            QByteArray page;
            while (page.size() < kPageSize)
                page += "<p>cat dog bird cat fish</p>\n";
            QByteArray results = "<html><body>";
            for (int n = 0; n < kLinks; ++n) {
                const QByteArray path = "/page/" + QByteArray::number(n) + ".htm";
                server->route(path, {200, {}, page});
                links.append(server->url(path));
                results += "<div class=g><a href=\"" + links.last() + "\">result</a></div>\n";
            }
            server->route("/engine", {200, {}, results + "</body></html>"});
        },
        Qt::BlockingQueuedConnection);

    // The first built-in engine is ticked, with its query prefix pointing at the server's
    // "/engine" results page.
    EngineRow engine = builtInEngines().first();
    engine.ticked = true;
    engine.queryPrefix = server->url("/engine?q=");

    double runSeconds = 0;
    double pairSeconds = 0;
    int rows = 0;
    // Every round gets a fresh folder, client and models, so no saved pages or open connections
    // carry over.
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir root;
        HttpClient client;
        EngineTableModel engines({engine});
        ResultsModel results;
        FakeRunHost host;
        host.settings.RootDir = root.path();
        host.options.wordsOk = "cat,dog";
        host.options.wordsBad = "spam";
        SearchRun run(client, engines, results, host);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(run.start());
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Round 0 sets the value, and later rounds keep the minimum: times of 1.2, 1.0 and 1.1 s
        // give 1.0 s.
        runSeconds = round == 0 ? seconds : qMin(runSeconds, seconds);
        rows = results.rowCount();

        HttpClient bare;
        clock.restart();
        if (!QCoro::waitFor(fetchPairs(bare, links))) {
            std::fprintf(stderr, "HttpClient transfers failed\n");
            return 1;
        }
        const double bareSeconds = clock.nsecsElapsed() / 1e9;
        pairSeconds = round == 0 ? bareSeconds : qMin(pairSeconds, bareSeconds);
    }
    // Only the last round's row count is checked.
    if (rows != kLinks) {
        std::fprintf(stderr, "the run listed %d rows, not %d\n", rows, kLinks);
        return 1;
    }

    std::printf("search run, %d links screened and saved: %.3f s\n", kLinks, runSeconds);
    std::printf("HttpClient, %d HEAD + GET pairs:         %.3f s\n", kLinks, pairSeconds);
    std::printf("ratio:                                    %.2f\n", runSeconds / pairSeconds);

    // The server is deleted on the thread that created it, and before that thread is stopped.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
