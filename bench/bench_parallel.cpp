// Search runs with one connection and with eight, side by side:
//  (a) latency-bound: a loopback server that answers every request after
//      100 ms and serves as the proxy; one engine page of 50 links of 20 KiB on
//      50 host names. Beside them `xargs -P 8` running curl's HEAD then GET per
//      link through the same proxy: the same requests, eight links at once.
//  (b) loopback without delay: 1,000 links on one host.
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/HttpClient.h"
#include "results/ResultsModel.h"
#include "search/SearchRun.h"
#include "support/FakeRunHost.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

constexpr int kPageSize = 20 * 1024;
constexpr int kDelay = 100;
constexpr int kLatencyLinks = 50;
constexpr int kLoopbackLinks = 1000;
constexpr int kLoopbackRounds = 3;

struct Served
{
    TestHttpServer *server = nullptr;
    QByteArrayList links;
};

// A server on its own thread, so that its delays and its work do not fall
// on the run's event loop.
class ServerThread
{
public:
    ServerThread() { m_thread.start(); }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_inThread, [this] { delete m_served.server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Routes `count` links, on host names of their own when proxied.
    const Served &serve(int count, int delay, bool proxied)
    {
        m_inThread.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_inThread,
            [&, count, delay, proxied] {
                auto *server = new TestHttpServer;
                server->setRecording(false);
                QByteArray page;
                while (page.size() < kPageSize)
                    page += "<p>cat dog bird cat fish</p>\n";
                TestHttpServer::Response answer{200, {}, page.left(kPageSize)};
                answer.delay = delay;
                QByteArray results = "<html><body>";
                for (int n = 0; n < count; ++n) {
                    const QByteArray path = "/page/" + QByteArray::number(n) + ".htm";
                    server->route(path, answer);
                    const QByteArray link =
                        proxied ? "http://host" + QByteArray::number(n) + ".example" + path
                                : server->url(path);
                    m_served.links.append(link);
                    results += "<div class=g><a href=\"" + link + "\">result</a></div>\n";
                }
                TestHttpServer::Response engine{200, {}, results + "</body></html>"};
                engine.delay = delay;
                server->route("/engine", engine);
                m_served.server = server;
            },
            Qt::BlockingQueuedConnection);
        return m_served;
    }

private:
    QThread m_thread;
    QObject m_inThread;
    Served m_served;
};

// One search run; returns its seconds, or -1 when it did not list every link.
double timeRun(const Served &served, int connections, bool proxied)
{
    EngineRow engine = builtInEngines().first();
    engine.ticked = true;
    engine.queryPrefix = served.server->url("/engine?q=");
    QTemporaryDir root;
    HttpClient client;
    EngineTableModel engines({engine});
    ResultsModel results;
    FakeRunHost host;
    host.settings.RootDir = root.path();
    host.settings.Connections = connections;
    if (proxied) {
        host.settings.UseProxy = true;
        host.settings.Proxy = QStringLiteral("127.0.0.1");
        host.settings.ProxyPort = QString::number(served.server->port());
    }
    host.options.wordsOk = "cat,dog";
    SearchRun run(client, engines, results, host);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(run.start());
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const ResultRow &row : results.rowsInOrder()) {
        if (row.value <= 0 || !row.reason.isEmpty())
            return -1;
    }
    return results.rowCount() == served.links.size() ? seconds : -1;
}

// xargs running a HEAD then a GET per link with curl, eight links at once,
// through the proxy; -1 when curl or xargs are missing or fail.
double timeCurl(const Served &served)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xargs")).isEmpty())
        return -1;
    QTemporaryDir work;
    QFile list(work.filePath(QStringLiteral("links")));
    if (!list.open(QIODevice::WriteOnly))
        return -1;
    for (const QByteArray &link : served.links)
        list.write(link + '\n');
    list.close();
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(served.server->port());
    const QString script =
        QStringLiteral("xargs -P 8 -n 1 sh -c 'curl -sf -x %1 -I -o /dev/null \"$0\" && "
                       "curl -sf -x %1 -o /dev/null \"$0\"' < '%2'")
            .arg(proxy, list.fileName());
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

void printFigure(const char *what, double seconds, double against = 0)
{
    if (seconds < 0) {
        std::printf("%-44s failed\n", what);
        return;
    }
    if (against > 0)
        std::printf("%-44s %7.3f s  (%.2fx)\n", what, seconds, against / seconds);
    else
        std::printf("%-44s %7.3f s\n", what, seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;

    {
        ServerThread thread;
        const Served &served = thread.serve(kLatencyLinks, kDelay, true);
        const double one = timeRun(served, 1, true);
        const double eight = timeRun(served, 8, true);
        const double curl = timeCurl(served);
        std::printf("(a) %d links of 20 KiB, every answer %d ms late, through the proxy\n",
                    kLatencyLinks, kDelay);
        printFigure("    korvanel, 1 connection", one);
        printFigure("    korvanel, 8 connections (speed-up)", eight, one);
        printFigure("    xargs -P 8 curl HEAD + GET", curl);
        if (eight > 0 && curl > 0)
            std::printf("    8 connections / curl: %.2f\n", eight / curl);
        ok = ok && one > 0 && eight > 0;
    }
    {
        ServerThread thread;
        const Served &served = thread.serve(kLoopbackLinks, 0, false);
        double one = -1;
        double eight = -1;
        for (int round = 0; round < kLoopbackRounds; ++round) {
            const double oneNow = timeRun(served, 1, false);
            const double eightNow = timeRun(served, 8, false);
            one = round == 0 ? oneNow : qMin(one, oneNow);
            eight = round == 0 ? eightNow : qMin(eight, eightNow);
        }
        std::printf("(b) %d links on loopback without delay, best of %d\n", kLoopbackLinks,
                    kLoopbackRounds);
        printFigure("    korvanel, 1 connection", one);
        printFigure("    korvanel, 8 connections (speed-up)", eight, one);
        ok = ok && one > 0 && eight > 0;
    }
    return ok ? 0 : 1;
}
