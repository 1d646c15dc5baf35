// HEAD + GET pairs of a 20 KiB page from a loopback server: HttpClient against
// the curl command-line program doing the same requests in one process.
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Unset, zero, negative or non-numeric BENCH_PAIRS gives 1000 pairs, since
// qEnvironmentVariableIntValue yields 0 for those.
const int kPairs = qEnvironmentVariableIntValue("BENCH_PAIRS") > 0
                       ? qEnvironmentVariableIntValue("BENCH_PAIRS")
                       : 1000;
constexpr int kPageSize = 20 * 1024;

// The resident size in KiB from the VmRSS line, or -1 when the file cannot be read or has no such
// line.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Requests go strictly one after another, a HEAD then a GET per pair; the first failed answer or
// short body ends the task with false.
QCoro::Task<bool> fetchPairs(HttpClient &client, const QByteArray &url, int pairs)
{
    HttpOptions options;
    options.userAgent = "Maldreth Korvanel1.0";
    for (int i = 0; i < pairs; ++i) {
        const HttpResponse head = co_await client.head(url, options);
        const HttpResponse get = co_await client.get(url, options);
        if (!head.ok() || !get.ok() || get.body.size() != kPageSize)
            co_return false;
    }
    co_return true;
}

// One curl process, one HEAD and one GET per pair, each transfer its own
// --next section so that connections are shared between them.
double curlSeconds(const QByteArray &url, int pairs)
{
    QTemporaryFile config;
    if (!config.open())
        return -1;
    // The "next" before every pair but the first keeps separators only between sections: for two
    // pairs, HEAD, next, GET, next, HEAD, next, GET, with none trailing.
    for (int i = 0; i < pairs; ++i) {
        if (i > 0)
            config.write("next\n");
        config.write("url = \"" + url + "\"\nhead\noutput = \"/dev/null\"\nsilent\nnext\n");
        config.write("url = \"" + url + "\"\noutput = \"/dev/null\"\nsilent\n");
    }
    // Closed so curl reads all written sections; the file itself stays until config goes out of
    // scope.
    config.close();

    QProcess curl;
    // The clock starts before the process does, so curl's start-up counts in its time.
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--config"), config.fileName()});
    // Ten minutes at most; a timeout or a non-zero exit makes the round fail with -1.
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The server gets its own thread so that it costs neither contestant any
    // time on the measuring thread.
    QThread serverThread;
    serverThread.start();
    TestHttpServer *server = nullptr;
    QObject inThread;
    inThread.moveToThread(&serverThread);
    // The blocking call returns only after the lambda has run, so server is set before its use
    // below, and the server is created on, and belongs to, the server's thread.
    QMetaObject::invokeMethod(
        &inThread,
        [&server] {
            server = new TestHttpServer;
            server->setRecording(false);
            server->route("/page",
                          {200, {{"Content-Type", "text/html"}}, QByteArray(kPageSize, 'k')});
        },
        Qt::BlockingQueuedConnection);
    const QByteArray url = server->url("/page");

    HttpClient client;
    // Fifty warm-up pairs open the connection and fill caches before any round is timed.
    if (!QCoro::waitFor(fetchPairs(client, url, 50))) {
        std::fprintf(stderr, "warm-up failed\n");
        return 1;
    }
    // The count is read on the server's thread, blocking until it is known.
    const auto served = [server] {
        int count = 0;
        QMetaObject::invokeMethod(
            server, [server, &count] { count = server->requestCount(); },
            Qt::BlockingQueuedConnection);
        return count;
    };

    // Best of three rounds each, since the machine is shared; the client's
    // resident size is taken after every round to show it stays flat.
    constexpr int kRounds = 3;
    // One size before the rounds and one after each, so kRounds + 1 figures.
    QList<long> rss = {residentKiB()};
    double clientSeconds = 0;
    int clientRequests = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int servedBefore = served();
        QElapsedTimer clock;
        clock.start();
        if (!QCoro::waitFor(fetchPairs(client, url, kPairs))) {
            std::fprintf(stderr, "HttpClient transfers failed\n");
            return 1;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        clientSeconds = round == 0 ? seconds : qMin(clientSeconds, seconds);
        // Taken from the server's count, so it should be 2 * kPairs if every request arrived.
        clientRequests = served() - servedBefore;
        rss.append(residentKiB());
    }

    double curl = 0;
    int curlRequests = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int servedBefore = served();
        const double seconds = curlSeconds(url, kPairs);
        if (seconds < 0)
            return 1;
        curl = round == 0 ? seconds : qMin(curl, seconds);
        curlRequests = served() - servedBefore;
    }

    // The server is deleted on its own thread before that thread stops.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("%d HEAD+GET pairs of %d bytes over loopback\n", kPairs, kPageSize);
    std::printf("HttpClient: %.3f s (best of %d; %d requests served)\n", clientSeconds, kRounds,
                clientRequests);
    std::printf("curl:       %.3f s (best of %d; %d requests served)\n", curl, kRounds,
                curlRequests);
    // Above 1 means HttpClient took longer than curl.
    std::printf("ratio:      %.2fx (target <= 1.50x)\n", clientSeconds / curl);
    std::printf("RSS (KiB) before and after each round of %d pairs:", kPairs);
    for (const long kib : rss)
        std::printf(" %ld", kib);
    std::printf("\n");
    return 0;
}
