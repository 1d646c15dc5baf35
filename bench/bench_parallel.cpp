// Search runs with one connection and with several, side by side with curl:
//  (a) latency-bound: a loopback server that answers every request after
//      100 ms and serves as the proxy; one engine page of 50 links of 20 KiB,
//      each on a host name of its own. For 8 and 16 connections (N):
//      korvanel with a HEAD then a GET per link, and with one request per link
//      (the size read from the download's own header); beside them two curl
//      peers through the same proxy, each asking every link a HEAD and a GET:
//      - `xargs -P N` starting, per link, one curl process for the HEAD and,
//        once it has succeeded, another for the GET: N links at once, a link's
//        GET after its HEAD, two processes per link;
//      - one `curl --parallel --parallel-immediate --parallel-max N -K list`,
//        the list holding for every link a HEAD transfer and then a GET
//        transfer (groups split by `next`): up to N transfers at once in list
//        order over connections curl keeps open to the proxy. It does not wait
//        for a link's HEAD before starting its GET, so its figure is the floor
//        for two requests per link on N connections.
//      korvanel first asks the engine page, one answer's delay before any
//      link starts; the same curl peer after a curl that asks that page is
//      shown too, as the peer that does what korvanel does.
//  (b) loopback without delay: 1,000 links, each on a host name of its own,
//      through the server as proxy, so that no per-host limit holds back the
//      connections; korvanel with 1 and 8 connections, both ways, and the
//      curl --parallel peer with 8.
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
constexpr int kLoopbackConnections = 8;

struct Served
{
    TestHttpServer *server = nullptr;
    QByteArrayList links;
};

// A server on its own thread, so that its delays and its work do not fall
// on the run's event loop. It is also the proxy every request goes through.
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

    // Routes `count` links, each on a host name of its own.
    const Served &serve(int count, int delay)
    {
        m_inThread.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_inThread,
            [&, count, delay] {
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
                        "http://host" + QByteArray::number(n) + ".example" + path;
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

// One search run; returns its seconds, or -1 when it did not list every link
// with its page.
double timeRun(const Served &served, int connections, bool oneRequest)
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
    host.settings.OneRequest = oneRequest;
    host.settings.UseProxy = true;
    host.settings.Proxy = QStringLiteral("127.0.0.1");
    host.settings.ProxyPort = QString::number(served.server->port());
    host.options.wordsOk = "cat,dog";
    SearchRun run(client, engines, results, host);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(run.start());
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const ResultRow &row : results.rowsInOrder()) {
        if (row.value <= 0 || !row.reason.isEmpty() || row.savedPath.isEmpty())
            return -1;
    }
    return results.rowCount() == served.links.size() ? seconds : -1;
}

bool haveProgram(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// A shell script run to its end; its seconds, or -1 when it failed.
double timeScript(const QString &script)
{
    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!shell.waitForFinished(300000) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", shell.readAllStandardError().left(2000).constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

QString proxyOf(const Served &served)
{
    return QStringLiteral("127.0.0.1:%1").arg(served.server->port());
}

// xargs running, per link, curl for the HEAD and then curl for the GET,
// `connections` links at once, through the proxy; -1 when curl or xargs are
// missing or fail.
double timeCurlXargs(const Served &served, int connections)
{
    if (!haveProgram("curl") || !haveProgram("xargs"))
        return -1;
    QTemporaryDir work;
    QFile list(work.filePath(QStringLiteral("links")));
    if (!list.open(QIODevice::WriteOnly))
        return -1;
    for (const QByteArray &link : served.links)
        list.write(link + '\n');
    list.close();
    return timeScript(
        QStringLiteral("xargs -P %3 -n 1 sh -c 'curl -sSf -x %1 -I -o /dev/null \"$0\" && "
                       "curl -sSf -x %1 -o /dev/null \"$0\"' < '%2'")
            .arg(proxyOf(served), list.fileName())
            .arg(connections));
}

// One curl in parallel mode over a list of a HEAD and a GET per link, up to
// `connections` transfers at once, through the proxy; -1 when curl is missing
// or any transfer fails. enginePageFirst: a curl asks the engine page first.
double timeCurlParallel(const Served &served, int connections, bool enginePageFirst = false)
{
    if (!haveProgram("curl"))
        return -1;
    QTemporaryDir work;
    QFile config(work.filePath(QStringLiteral("transfers")));
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray proxy = proxyOf(served).toLatin1();
    for (const QByteArray &link : served.links) {
        for (const bool head : {true, false}) {
            // Each transfer but the first starts a group of its own.
            if (config.pos() > 0)
                config.write("next\n");
            config.write("url = \"" + link + "\"\nproxy = \"" + proxy +
                         "\"\noutput = \"/dev/null\"\nfail\n");
            if (head)
                config.write("head\n");
        }
    }
    config.close();
    const QString enginePage =
        enginePageFirst
            ? QStringLiteral("curl -sSf -x %1 -o /dev/null '%2' && ")
                  .arg(proxyOf(served), QString::fromLatin1(served.server->url("/engine?q=cat")))
            : QString();
    return timeScript(enginePage +
                      QStringLiteral("curl -sS --parallel --parallel-immediate --parallel-max %1 "
                                     "-K '%2'")
                          .arg(connections)
                          .arg(config.fileName()));
}

void printFigure(const QByteArray &what, double seconds, double against = 0)
{
    if (seconds < 0) {
        std::printf("%-53s failed\n", what.constData());
        return;
    }
    if (against > 0)
        std::printf("%-53s %7.3f s  (%.2fx)\n", what.constData(), seconds, against / seconds);
    else
        std::printf("%-53s %7.3f s\n", what.constData(), seconds);
}

void printRatio(const char *what, double seconds, double against)
{
    if (seconds > 0 && against > 0)
        std::printf("    %-49s %7.2f\n", what, seconds / against);
}

QByteArray label(const char *format, int connections)
{
    return QByteArray(format).replace("%N", QByteArray::number(connections));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;

    {
        ServerThread thread;
        const Served &served = thread.serve(kLatencyLinks, kDelay);
        const double one = timeRun(served, 1, false);
        std::printf("(a) %d links of 20 KiB on %d hosts, every answer %d ms late, through the "
                    "proxy\n",
                    kLatencyLinks, kLatencyLinks, kDelay);
        printFigure("    korvanel, 1 connection, HEAD + GET", one);
        ok = ok && one > 0;
        for (const int connections : {8, 16}) {
            const double two = timeRun(served, connections, false);
            const double single = timeRun(served, connections, true);
            const double xargs = timeCurlXargs(served, connections);
            const double parallel = timeCurlParallel(served, connections);
            const double afterPage = timeCurlParallel(served, connections, true);
            printFigure(label("    korvanel, %N connections, HEAD + GET (speed-up)", connections),
                        two, one);
            printFigure(label("    korvanel, %N connections, one request (speed-up)", connections),
                        single, one);
            printFigure(label("    xargs -P %N, curl HEAD then GET", connections), xargs);
            printFigure(label("    curl --parallel-max %N, HEAD + GET", connections), parallel);
            printFigure(label("    curl engine page, then --parallel-max %N", connections),
                        afterPage);
            printRatio("HEAD + GET / curl --parallel", two, parallel);
            printRatio("one request / curl --parallel", single, parallel);
            printRatio("one request / curl engine page, then --parallel", single, afterPage);
            printRatio("one request / xargs curl", single, xargs);
            ok = ok && two > 0 && single > 0;
        }
    }
    {
        ServerThread thread;
        const Served &served = thread.serve(kLoopbackLinks, 0);
        double one = -1;
        double two = -1;
        double single = -1;
        double parallel = -1;
        const auto best = [](double &figure, double now) {
            figure = figure < 0 || (now > 0 && now < figure) ? now : figure;
        };
        for (int round = 0; round < kLoopbackRounds; ++round) {
            best(one, timeRun(served, 1, false));
            best(two, timeRun(served, kLoopbackConnections, false));
            best(single, timeRun(served, kLoopbackConnections, true));
            best(parallel, timeCurlParallel(served, kLoopbackConnections));
        }
        std::printf("(b) %d links on %d hosts on loopback without delay, through the proxy, "
                    "best of %d\n",
                    kLoopbackLinks, kLoopbackLinks, kLoopbackRounds);
        printFigure("    korvanel, 1 connection, HEAD + GET", one);
        printFigure(
            label("    korvanel, %N connections, HEAD + GET (speed-up)", kLoopbackConnections), two,
            one);
        printFigure(
            label("    korvanel, %N connections, one request (speed-up)", kLoopbackConnections),
            single, one);
        printFigure(label("    curl --parallel-max %N, HEAD + GET", kLoopbackConnections),
                    parallel);
        ok = ok && one > 0 && two > 0 && single > 0;
    }
    return ok ? 0 : 1;
}
