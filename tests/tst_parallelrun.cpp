#include "support/RunFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using Response = TestHttpServer::Response;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A result page in the layout of the Google link pattern.
QByteArray googlePage(const QByteArrayList &links)
{
    QByteArray page = "<html><body bgcolor=#fff>";
    for (const QByteArray &link : links)
        page += "<div class=g><a href=\"" + link + "\">title</a></div>";
    return page + "</body></html>";
}

QByteArrayList methodsAndPaths(const TestHttpServer &server)
{
    QByteArrayList list;
    for (const TestHttpServer::Request &request : server.requests()) {
        QByteArray path = request.path();
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        list.append(request.method + ' ' + path);
    }
    return list;
}

// Two engines with a redirect, a page over the maximum, an error page, a
// body cut short, a duplicate and an engine in between that is not ticked.
RunFixture *sampleRun(TestHttpServer &server)
{
    server.route("/a", TestHttpServer::redirect("/a2", 302, "moved cat"));
    server.route("/a2", {200, {}, "cat cat"});
    server.route("/big", {200, {}, QByteArray(300 * 1024, 'c')});
    server.route("/c", {200, {{"Content-Type", "text/html"}}, "cat dog cat dog cat"});
    server.route("/d", {200, {}, "dog"});
    Response cut{200, {}, QByteArray("cat ").repeated(2000)};
    cut.closeAfter = 100;
    server.route("/cut", cut);
    server.route("/one", {200,
                          {},
                          googlePage({server.url("/a"), server.url("/big"), server.url("/missing"),
                                      server.url("/cut"), server.url("/a")})});
    server.route("/three", {200, {}, googlePage({server.url("/c"), server.url("/d.txt")})});
    server.route("/d.txt", {200, {}, "cat"});

    auto *fixture = new RunFixture({localEngine(server, "One"), localEngine(server, "Two", false),
                                    localEngine(server, "Three")});
    fixture->host.options.wordsOk = "cat";
    fixture->host.options.sizes.maxChecked = true;
    fixture->host.options.forceHtml = false;
    fixture->host.settings.MaxRedir = QStringLiteral("2");
    return fixture;
}

} // namespace

class TestParallelRun : public QObject
{
    Q_OBJECT

private slots:
    void oneConnectionKeepsTheOrder();
};

void TestParallelRun::oneConnectionKeepsTheOrder()
{
    TestHttpServer server;
    std::unique_ptr<RunFixture> fixture(sampleRun(server));
    fixture->start();

    // Each link's header request and download share its budget of 2: the
    // header request follows the redirect, the download keeps the redirect.
    QCOMPARE(
        methodsAndPaths(server),
        QByteArrayList({"GET /one", "HEAD /a", "HEAD /a2", "GET /a", "HEAD /big", "HEAD /missing",
                        "GET /missing", "HEAD /cut", "GET /cut", "HEAD /a", "HEAD /a2", "GET /a",
                        "GET /three", "HEAD /c", "GET /c", "HEAD /d.txt", "GET /d.txt"}));
    QCOMPARE(fixture->rows().size(), 7);
}

QTEST_GUILESS_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
