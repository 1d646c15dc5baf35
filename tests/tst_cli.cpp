#include "engines/EngineCatalogue.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/UserEngines.h"
#include "platform/HttpClient.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/ResultCount.h"
#include "search/RunManifest.h"
#include "search/SearchRun.h"
#include "support/FakeRunHost.h"
#include "support/Gzip.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Response = TestHttpServer::Response;

QByteArray googlePage(const QByteArrayList &links)
{
    QByteArray page = "<html><body><p>Results <b>1</b> - <b>5</b> of about <b>4,321</b>"
                      " for <b>cats</b>";
    for (const QByteArray &link : links)
        page += "<div class=g><a href=\"" + link + "\">title</a></div>";
    return page + "</body></html>";
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What a row says, with the saved page by its name and content, since the
// two runs save into different roots.
QByteArray describe(qint32 value, const QByteArray &size, const QByteArray &status,
                    const QByteArray &link, const QString &savedPath, const QByteArray &reason)
{
    const QByteArray saved =
        savedPath.isEmpty() ? QByteArray()
                            : QFileInfo(savedPath).fileName().toUtf8() + '=' + readFile(savedPath);
    return QByteArray::number(value) + '|' + size + '|' + status + '|' + link + '|' + saved + '|' +
           reason;
}

EnginePreset presetNamed(const QByteArray &name)
{
    for (const EnginePreset &preset : enginePresets()) {
        if (preset.engine.name == name)
            return preset;
    }
    return {};
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void searchMatchesCoreRun_data();
    void searchMatchesCoreRun();
    void countMatchesCoreRun();
    void jsonOutput();
    void engineReport_data();
    void engineReport();
    void hostileLinksCannotForgeOutput();
    void settingsComeFromStore();
    void badUsage_data();
    void badUsage();
    void noRunFolder();
    void interruptFinishesLink();
    void interruptedRunSaysHowFarItCame();
    void redirectBudget_data();
    void redirectBudget();
    void errorEndsTheCommand();
    void enginesListsEveryEngine();
    void userEnginesSearch();
    void tryPattern();
    void catalogueListsEveryPreset();
    void engineAddCopiesPreset();
    void engineAddRefused_data();
    void engineAddRefused();
    void tryEngine_data();
    void tryEngine();
    void tryEngineJson();
    void showAndRescoreRunFolder();
    void pagesInTheirCharsets();
    void killedSearchLeavesItsManifest();
    void damagedRunFolder_data();
    void damagedRunFolder();
    void pipesAreNotRead_data();
    void pipesAreNotRead();
    void updateKeepsNamesOfUnreadablePages_data();
    void updateKeepsNamesOfUnreadablePages();
    void secretSetListRemove();
    void interruptedSecretPromptEchoesAgain();
    void secretValueFromStandardInput_data();
    void secretValueFromStandardInput();
    void secretFileRefused_data();
    void secretFileRefused();
    void engineCheck_data();
    void engineCheck();
    void engineCheckJson();
    void engineCheckStopsAtOnce();

private:
    // Runs the command line against the server acting as the proxy, with
    // these variables added to its environment (a null value removes one).
    // Writes an engines file; an empty path writes the default one.
    QString writeEngines(const QByteArray &entries, QString path = {}, int version = 1);
    QProcess *startCli(const QStringList &arguments,
                       const QList<std::pair<QString, QString>> &environment = {});
    QStringList proxyArguments() const;
    // Google finds two links: the first never answers, the second at once.
    void serveSlowThenNext();
    // A command that asks no server, run to its end.
    QProcess *finishedCli(const QStringList &arguments);
    // korvanel-cli secret with input on standard input, run to its end
    // where no credential store can answer.
    QProcess *runSecret(const QStringList &arguments, const QByteArray &input = {},
                        bool busAddress = true);
    QString secretsFile() const
    {
        return m_home->filePath(QStringLiteral("config/korvanel/secrets.json"));
    }
    void serveEngine();
    // Engines on the server for engines check: one answering links, one
    // refusing, one whose secret is not set; the command run to its end.
    QProcess *checkEngines(const QStringList &arguments);
    QList<QByteArray> coreRows(bool count);

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestCli::init()
{
    m_server = std::make_unique<TestHttpServer>();
    m_home = std::make_unique<QTemporaryDir>();
}

void TestCli::serveSlowThenNext()
{
    m_server->route(
        "/search",
        {200, {}, googlePage({"http://pages.example/slow", "http://pages.example/next"})});
    Response silent;
    silent.silent = true;
    m_server->route("/slow", silent);
    m_server->route("/next", {200, {}, "x"});
}

QProcess *TestCli::startCli(const QStringList &arguments,
                            const QList<std::pair<QString, QString>> &variables)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("HOME"), m_home->path());
    for (const auto &[name, value] : variables) {
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(KORVANEL_CLI_PATH), arguments);
    return process;
}

QProcess *TestCli::finishedCli(const QStringList &arguments)
{
    QProcess *cli = startCli(arguments);
    if (!cli->waitForFinished(30000))
        cli->kill();
    return cli;
}

QString TestCli::writeEngines(const QByteArray &entries, QString path, int version)
{
    if (path.isEmpty())
        path = m_home->filePath(QStringLiteral("config/korvanel/engines.json"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(R"({"version": )" + QByteArray::number(version) + R"(, "engines": [)" + entries +
               "]}");
    return path;
}

QProcess *TestCli::runSecret(const QStringList &arguments, const QByteArray &input, bool busAddress)
{
    QProcess *cli = startCli(
        QStringList{QStringLiteral("secret")} + arguments,
        {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
          busAddress ? QStringLiteral("unix:path=/nonexistent/korvanel-test-bus") : QString()},
         {QStringLiteral("XDG_RUNTIME_DIR"), m_home->path()}});
    cli->write(input);
    cli->closeWriteChannel();
    if (!cli->waitForFinished(10000))
        cli->kill();
    return cli;
}

QStringList TestCli::proxyArguments() const
{
    return {QStringLiteral("--proxy"), QStringLiteral("127.0.0.1"), QStringLiteral("--proxy-port"),
            QString::number(m_server->port())};
}

void TestCli::serveEngine()
{
    m_server->route("/search",
                    {200,
                     {},
                     googlePage({"http://pages.example/a.htm", "http://pages.example/b.pdf",
                                 "http://pages.example/a.htm", "http://pages.example/c",
                                 "http://pages.example/cut"})});
    m_server->route("/a.htm", {200, {}, "cat cat dog"});
    m_server->route("/b.pdf", {200, {}, "cat spam"});
    Response unknownSize{200, {}, "cat cat cat cat"};
    unknownSize.contentLength = false;
    unknownSize.keepAlive = false;
    m_server->route("/c", unknownSize);
    Response cut{200, {}, "cat cat cat cat cat"};
    cut.closeAfter = 4;
    m_server->route("/cut", cut);
}

// The same inputs through the core, as the desktop window runs them.
QList<QByteArray> TestCli::coreRows(bool count)
{
    QList<EngineRow> rows = builtInEngines();
    for (EngineRow &row : rows)
        row.ticked = row.name == "Google";
    HttpClient client;
    EngineTableModel engines(rows);
    ResultsModel results;
    FakeRunHost host;
    QTemporaryDir root;
    host.settings.RootDir = root.path();
    host.options.searchString = "cats";
    host.options.wordsOk = "cat";
    host.options.wordsBad = "spam";
    host.options.forceHtml = false;
    host.settings.UseProxy = true;
    host.settings.Proxy = QStringLiteral("127.0.0.1");
    host.settings.ProxyPort = QString::number(m_server->port());
    SearchRun run(client, engines, results, host);
    QCoro::waitFor(count ? countResults(run) : run.start());

    QList<QByteArray> described;
    for (const ResultRow &row : results.rowsInOrder())
        described.append(describe(row.value, row.size, statusWord(row.status), row.link,
                                  row.savedPath, row.reason));
    return described;
}

void TestCli::searchMatchesCoreRun_data()
{
    QTest::addColumn<QStringList>("connections");
    QTest::newRow("one connection") << QStringList();
    QTest::newRow("four connections") << QStringList{QStringLiteral("-j"), QStringLiteral("4")};
    QTest::newRow("one request") << QStringList{QStringLiteral("--one-request")};
}

void TestCli::searchMatchesCoreRun()
{
    QFETCH(QStringList, connections);
    serveEngine();
    const QList<QByteArray> expected = coreRows(false);
    QCOMPARE(expected.size(), 5);
    m_server->clearRequests();

    const QString root = m_home->filePath(QStringLiteral("found"));
    QProcess *cli = startCli(
        QStringList{QStringLiteral("search"), QStringLiteral("-e"), QStringLiteral("google"),
                    QStringLiteral("--words=cat"), QStringLiteral("--not-words"),
                    QStringLiteral("spam"), QStringLiteral("--keep-extension"),
                    QStringLiteral("--proxy"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("--proxy-port"), QString::number(m_server->port()),
                    QStringLiteral("--root-dir"), root, QStringLiteral("cats")} +
        connections);
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);

    QList<QByteArray> actual;
    for (const QByteArray &line : cli->readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split('\t');
        QCOMPARE(fields.size(), 6);
        actual.append(describe(fields[0].toInt(), fields[1], fields[2], fields[3],
                               QString::fromUtf8(fields[4]), fields[5]));
    }
    // Several connections list rows of equal value in the order they ended.
    QList<QByteArray> sortedActual = actual;
    QList<QByteArray> sortedExpected = expected;
    std::sort(sortedActual.begin(), sortedActual.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    QCOMPARE(sortedActual, sortedExpected);
    if (!connections.contains(QStringLiteral("-j")))
        QCOMPARE(actual, expected);
    // The links are asked for their size, or only downloaded.
    const bool oneRequest = connections.contains(QStringLiteral("--one-request"));
    bool headAsked = false;
    for (const TestHttpServer::Request &request : m_server->requests())
        headAsked = headAsked || request.method == "HEAD";
    QCOMPARE(headAsked, !oneRequest);
    QVERIFY(cli->readAllStandardError().contains(QFile::encodeName(root + QStringLiteral("/1"))));
}

void TestCli::countMatchesCoreRun()
{
    serveEngine();
    const QList<QByteArray> expected = coreRows(true);
    QCOMPARE(expected.size(), 1);

    QProcess *cli = startCli({QStringLiteral("count"), QStringLiteral("--engine=Google"),
                              QStringLiteral("--proxy=127.0.0.1"),
                              QStringLiteral("--proxy-port=%1").arg(m_server->port()),
                              QStringLiteral("-q"), QStringLiteral("cats")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    QByteArray line = cli->readAllStandardOutput();
    QVERIFY(line.endsWith('\n'));
    line.chop(1);
    const QByteArrayList fields = line.split('\t');
    QCOMPARE(fields.size(), 6);
    QCOMPARE(describe(fields[0].toInt(), fields[1], fields[2], fields[3], QString(), fields[5]),
             expected.first());
    QCOMPARE(fields[0], QByteArray("4321"));
    QCOMPARE(m_server->requests().last().target,
             QByteArray("http://www.google.com/search?q=%63%61%74%73&num=5"));
}

void TestCli::jsonOutput()
{
    serveEngine();
    QProcess *cli =
        startCli({QStringLiteral("search"), QStringLiteral("-e"), QStringLiteral("Google"),
                  QStringLiteral("--no-save"), QStringLiteral("--json"), QStringLiteral("-w"),
                  QStringLiteral("cat"), QStringLiteral("--proxy"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--proxy-port"), QString::number(m_server->port()),
                  QStringLiteral("cats")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    const QJsonArray rows = output.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 5);
    const QJsonObject best = rows.first().toObject();
    QCOMPARE(best.value(QStringLiteral("value")).toInt(), 4);
    QCOMPARE(best.value(QStringLiteral("status")).toString(), QStringLiteral("yellow"));
    QCOMPARE(best.value(QStringLiteral("size")).toString(), QStringLiteral("Download"));
    QCOMPARE(best.value(QStringLiteral("link")).toString(),
             QStringLiteral("http://pages.example/c"));
    QCOMPARE(best.value(QStringLiteral("savedPath")).toString(), QString());
    QCOMPARE(best.value(QStringLiteral("reason")).toString(), QString());
    // The page cut short counts as not downloaded, and says why.
    const QJsonObject cut = rows.last().toObject();
    QCOMPARE(cut.value(QStringLiteral("link")).toString(),
             QStringLiteral("http://pages.example/cut"));
    QCOMPARE(cut.value(QStringLiteral("value")).toInt(), 0);
    QCOMPARE(cut.value(QStringLiteral("reason")).toString(),
             QStringLiteral("connection closed early"));
}

void TestCli::engineReport_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refusingProxy");
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<QByteArray>("stderrLine");
    QTest::addColumn<QByteArray>("summary");

    QTest::newRow("search answered")
        << QStringLiteral("search") << false << QByteArray() << QByteArray("Google: HTTP 200, ")
        << QByteArray("1 engine asked: 1 answered, 5 links");
    QTest::newRow("count refused by the engine")
        << QStringLiteral("count") << false << QByteArray("refused")
        << QByteArray("Google: HTTP 429, 9 bytes, ")
        << QByteArray("1 engine asked: 0 answered, 0 totals; Google: refused by the engine "
                      "(HTTP 429)");
    // The proxy itself unreachable: the command still ends with its summary,
    // which names the proxy ("%1": its port), not the engine.
    QTest::newRow("proxy refused")
        << QStringLiteral("count") << true << QByteArray("proxy-refused")
        << QByteArray("Google: proxy 127.0.0.1:%1 refused the connection, ")
        << QByteArray("1 engine asked: 0 answered, 0 totals; proxy 127.0.0.1:%1 refused the "
                      "connection");
}

void TestCli::engineReport()
{
    QFETCH(QString, command);
    QFETCH(bool, refusingProxy);
    QFETCH(QByteArray, failure);
    QFETCH(QByteArray, stderrLine);
    QFETCH(QByteArray, summary);

    if (command == QStringLiteral("search"))
        serveEngine();
    else
        m_server->route("/search", {429, {}, "slow down"});
    QByteArray proxyPort = QByteArray::number(m_server->port());
    if (refusingProxy) {
        const QByteArray refusing = TestHttpServer::refusingUrl();
        proxyPort = refusing.mid(refusing.lastIndexOf(':') + 1).chopped(1);
        stderrLine.replace("%1", proxyPort);
        summary.replace("%1", proxyPort);
    }
    const QStringList arguments = {command,
                                   QStringLiteral("-e"),
                                   QStringLiteral("Google"),
                                   QStringLiteral("--no-save"),
                                   QStringLiteral("--proxy"),
                                   QStringLiteral("127.0.0.1"),
                                   QStringLiteral("--proxy-port"),
                                   QString::fromUtf8(proxyPort),
                                   QStringLiteral("cats")};
    QProcess *cli = startCli(arguments + QStringList{QStringLiteral("--json")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    const QJsonArray engines = output.value(QStringLiteral("engines")).toArray();
    QCOMPARE(engines.size(), 1);
    const QJsonObject google = engines.first().toObject();
    QCOMPARE(google.value(QStringLiteral("engine")).toString(), QStringLiteral("Google"));
    QVERIFY(google.value(QStringLiteral("url"))
                .toString()
                .startsWith(QStringLiteral("http://www.google.com/search?q=")));
    QCOMPARE(google.value(QStringLiteral("failure")).toString(), QString::fromUtf8(failure));
    QCOMPARE(google.value(QStringLiteral("reason")).toString().isEmpty(), failure.isEmpty());
    QVERIFY(google.contains(command == QStringLiteral("search") ? QStringLiteral("links")
                                                                : QStringLiteral("totals")));
    QVERIFY(google.value(QStringLiteral("milliseconds")).isDouble());
    QCOMPARE(output.value(QStringLiteral("summary")).toString(), QString::fromUtf8(summary));

    // Standard error: one line per engine, then the summary.
    const QByteArrayList lines = cli->readAllStandardError().split('\n');
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QByteArray &line) { return line.startsWith(stderrLine); }),
             lines.join('|').constData());
    QVERIFY(lines.contains(summary));
    // Where nothing came back, the way to engines of today; not when the
    // proxy is what failed.
    QCOMPARE(lines.contains("No engine gave anything: korvanel-cli engines --catalogue lists "
                            "engines of today."),
             !failure.isEmpty() && !failure.startsWith("proxy-"));

    // Quiet: nothing on standard error.
    QProcess *quiet = startCli(arguments + QStringList{QStringLiteral("-q")});
    QTRY_COMPARE_WITH_TIMEOUT(quiet->state(), QProcess::NotRunning, 30000);
    QCOMPARE(quiet->exitCode(), 0);
    QCOMPARE(quiet->readAllStandardError(), QByteArray());
}

// Links whose bytes would end a row, add fields, move the terminal's cursor or
// break UTF-8 are printed percent-encoded, in rows, progress lines and JSON.
void TestCli::hostileLinksCannotForgeOutput()
{
    const QByteArray forging =
        "http://pages.example/a\n999\t9\tgreen\thttp://forged/\t/home/x/.ssh/id_rsa";
    const QByteArray escaping = "http://pages.example/b\x1b[2J\x1b]0;owned\x07\xC2\x9B"
                                "31m";
    // Declared UTF-8, the page keeps its C1 control; the byte that is no
    // UTF-8 reads as U+FFFD.
    const QByteArray latin1 = "http://pages.example/caf\xE9";
    m_server->route("/search", {200,
                                {{"Content-Type", "text/html; charset=utf-8"}},
                                googlePage({forging, escaping, latin1})});
    const QByteArrayList printed = {
        "http://pages.example/a%0A999%099%09green%09http://forged/%09/home/x/.ssh/id_rsa",
        "http://pages.example/b%1B[2J%1B]0;owned%07%C2%9B31m",
        "http://pages.example/caf\xEF\xBF\xBD"};
    const QStringList common = {QStringLiteral("search"),       QStringLiteral("-e"),
                                QStringLiteral("Google"),       QStringLiteral("--no-save"),
                                QStringLiteral("--proxy"),      QStringLiteral("127.0.0.1"),
                                QStringLiteral("--proxy-port"), QString::number(m_server->port()),
                                QStringLiteral("cats")};

    QProcess *cli = startCli(common);
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QByteArray out = cli->readAllStandardOutput();
    const QByteArray err = cli->readAllStandardError();
    QVERIFY2(!out.contains('\x1b') && !err.contains('\x1b'), QByteArray(out + err).constData());
    QByteArrayList links;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            links.append(line.split('\t').value(3));
    }
    std::sort(links.begin(), links.end());
    QCOMPARE(links, printed);
    QByteArrayList progress;
    for (const QByteArray &line : err.split('\n')) {
        if (line.startsWith("link "))
            progress.append(line.sliced(5));
    }
    QCOMPARE(progress, printed);

    QProcess *json = startCli(common + QStringList{QStringLiteral("--json")});
    QTRY_COMPARE_WITH_TIMEOUT(json->state(), QProcess::NotRunning, 30000);
    QCOMPARE(json->exitCode(), 0);
    QJsonParseError error;
    const QJsonArray rows = QJsonDocument::fromJson(json->readAllStandardOutput(), &error)
                                .object()
                                .value(QStringLiteral("rows"))
                                .toArray();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QStringList jsonLinks;
    for (const QJsonValue &row : rows)
        jsonLinks.append(row.toObject().value(QStringLiteral("link")).toString());
    jsonLinks.sort();
    QCOMPARE(jsonLinks, (QStringList{QString::fromUtf8(printed[0]), QString::fromUtf8(printed[1]),
                                     QString::fromUtf8(printed[2])}));
}

void TestCli::settingsComeFromStore()
{
    serveEngine();
    const QString storeFile = m_home->filePath(QStringLiteral("config/korvanel/korvanel.ini"));
    SettingsStore::setFilePath(storeFile);
    Settings stored = SettingsStore::defaults();
    stored.UseProxy = true;
    stored.Proxy = QStringLiteral("127.0.0.1");
    stored.ProxyPort = QString::number(m_server->port());
    stored.UserAgent = QStringLiteral("Stored agent");
    stored.RootDir = m_home->filePath(QStringLiteral("stored-root"));
    QCOMPARE(SettingsStore::save(stored), QString());
    SettingsStore::setFilePath(QString());
    const QByteArray before = readFile(storeFile);

    QProcess *cli =
        startCli({QStringLiteral("search"), QStringLiteral("-e"), QStringLiteral("Google"),
                  QStringLiteral("-q"), QStringLiteral("cats")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    QVERIFY(!m_server->requests().isEmpty());
    QCOMPARE(m_server->requests().first().header("User-Agent"), QByteArray("Stored agent"));
    QVERIFY(QFileInfo(m_home->filePath(QStringLiteral("stored-root/1"))).isDir());
    QCOMPARE(readFile(storeFile), before);
}

void TestCli::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("search"), QStringLiteral("--colour"), QStringLiteral("x")}
        << QStringLiteral("--colour");
    QTest::newRow("missing value")
        << QStringList{QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--words")}
        << QStringLiteral("--words");
    QTest::newRow("unknown engine") << QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                                                   QStringLiteral("Altavista"), QStringLiteral("x")}
                                    << QStringLiteral("Altavista");
    QTest::newRow("bad result count")
        << QStringList{QStringLiteral("search"), QStringLiteral("--result-count"),
                       QStringLiteral("25"), QStringLiteral("x")}
        << QStringLiteral("--result-count");
    QTest::newRow("no command") << QStringList{} << QStringLiteral("command");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("find"), QStringLiteral("x")} << QStringLiteral("find");
    QTest::newRow("no search string")
        << QStringList{QStringLiteral("count")} << QStringLiteral("SEARCH_STRING");
    QTest::newRow("try-pattern without file")
        << QStringList{QStringLiteral("try-pattern"), QStringLiteral("a*b#c*d")}
        << QStringLiteral("PATTERN FILE");
    QTest::newRow("engines add without a preset")
        << QStringList{QStringLiteral("engines"), QStringLiteral("add")}
        << QStringLiteral("PRESET");
    QTest::newRow("try-engine without file")
        << QStringList{QStringLiteral("try-engine"), QStringLiteral("arXiv")}
        << QStringLiteral("NAME FILE");
    QTest::newRow("engines with argument")
        << QStringList{QStringLiteral("engines"), QStringLiteral("x")} << QStringLiteral("x");
    QTest::newRow("flag with value")
        << QStringList{QStringLiteral("search"), QStringLiteral("--json=yes"), QStringLiteral("x")}
        << QStringLiteral("--json");
    QTest::newRow("rescore without folder")
        << QStringList{QStringLiteral("rescore"), QStringLiteral("-w"), QStringLiteral("cat")}
        << QStringLiteral("RUN_FOLDER");
    QTest::newRow("fallback charset naming none")
        << QStringList{QStringLiteral("search"), QStringLiteral("--fallback-charset"),
                       QStringLiteral("x-no-such-thing"), QStringLiteral("x")}
        << QStringLiteral("--fallback-charset");
    QTest::newRow("update on show")
        << QStringList{QStringLiteral("show"), QStringLiteral("--update"), QStringLiteral("x")}
        << QStringLiteral("--update");
}

void TestCli::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QProcess *cli = startCli(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 2);
    const QByteArray error = cli->readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(named.toUtf8()), error.constData());
    QVERIFY(m_server->requests().isEmpty());
}

void TestCli::noRunFolder()
{
    serveEngine();
    const QString blocker = m_home->filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcess *cli = startCli({QStringLiteral("search"), QStringLiteral("--root-dir"), blocker,
                              QStringLiteral("--proxy"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("--proxy-port"), QString::number(m_server->port()),
                              QStringLiteral("cats")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 1);
    QVERIFY(cli->readAllStandardError().contains(QFile::encodeName(blocker)));
    QVERIFY(m_server->requests().isEmpty());
}

void TestCli::interruptFinishesLink()
{
    serveSlowThenNext();

    QProcess *cli =
        startCli({QStringLiteral("search"), QStringLiteral("-e"), QStringLiteral("Google"),
                  QStringLiteral("--no-save"), QStringLiteral("--proxy"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--proxy-port"),
                  QString::number(m_server->port()), QStringLiteral("cats")});
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() == 2, 20000);
    QCOMPARE(m_server->requests().last().method, QByteArray("HEAD"));
    ::kill(pid_t(cli->processId()), SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->exitCode(), 130);
    QCOMPARE(cli->readAllStandardOutput(),
             QByteArray("0\tDownload\tstopped\thttp://pages.example/slow\t\tstopped\n"));
    QCOMPARE(m_server->requests().size(), 2);
}

// A run stopped by Ctrl-C says so on standard error, in the --json report
// and in its run folder's manifest, with the links it never screened.
void TestCli::interruptedRunSaysHowFarItCame()
{
    serveSlowThenNext();

    const QString root = m_home->filePath(QStringLiteral("found"));
    QProcess *cli = startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                                         QStringLiteral("Google"), QStringLiteral("--root-dir"),
                                         root, QStringLiteral("--json")} +
                             proxyArguments() + QStringList{QStringLiteral("cats")});
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() == 2, 20000);
    ::kill(pid_t(cli->processId()), SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 130);

    const QByteArray summary = "stopped after 0 of 2 links";
    const QByteArray error = cli->readAllStandardError();
    QVERIFY2(error.contains(QByteArray(summary + '\n')), error.constData());
    const QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    QCOMPARE(output.value(QStringLiteral("summary")).toString(), QString::fromLatin1(summary));
    QCOMPARE(output.value(QStringLiteral("stopped")), QJsonValue(true));
    QCOMPARE(output[QStringLiteral("progress")][QStringLiteral("linksNotScreened")], QJsonValue(2));
    const QJsonArray rows = output.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()[QStringLiteral("status")], QJsonValue(QStringLiteral("stopped")));
    QCOMPARE(rows.first()[QStringLiteral("reason")], QJsonValue(QStringLiteral("stopped")));

    QFile manifest(root + QStringLiteral("/1/run.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(manifest.readAll()).object();
    QCOMPARE(written[QStringLiteral("state")], QJsonValue(QStringLiteral("stopped")));
    QCOMPARE(written[QStringLiteral("progress")][QStringLiteral("linksNotScreened")],
             QJsonValue(2));
    QCOMPARE(written[QStringLiteral("rows")][0][QStringLiteral("status")],
             QJsonValue(QStringLiteral("stopped")));
}

void TestCli::redirectBudget_data()
{
    QTest::addColumn<QStringList>("budget");
    QTest::addColumn<int>("headRequests");

    QTest::newRow("budget 3") << QStringList{QStringLiteral("--max-redirections"),
                                             QStringLiteral("3")}
                              << 3;
    QTest::newRow("budget 1 follows none")
        << QStringList{QStringLiteral("--max-redirections=1")} << 1;
    QTest::newRow("default budget") << QStringList{} << 10;
}

// The header request spends the budget; the download starts with none left
// and keeps the redirect response as the page.
void TestCli::redirectBudget()
{
    QFETCH(QStringList, budget);
    QFETCH(int, headRequests);
    m_server->route("/search", {200, {}, googlePage({"http://pages.example/loop"})});
    m_server->route("/loop", TestHttpServer::redirect("/loop", 302, "cat"));

    QProcess *cli =
        startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                             QStringLiteral("Google"), QStringLiteral("--no-save"),
                             QStringLiteral("-w"), QStringLiteral("cat"), QStringLiteral("-q")} +
                 proxyArguments() + budget + QStringList{QStringLiteral("cats")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);

    int heads = 0;
    int gets = 0;
    for (const TestHttpServer::Request &request : m_server->requests()) {
        if (request.path() == "/loop")
            ++(request.method == "HEAD" ? heads : gets);
    }
    QCOMPARE(heads, headRequests);
    QCOMPARE(gets, 1);
    QCOMPARE(cli->readAllStandardOutput(),
             QByteArray("1\tDownload\tyellow\thttp://pages.example/loop\t\t\n"));
}

// Something that throws inside the run, here an engine page scanned with a
// pattern whose end anchor needs more memory than the process can have: the
// command ends with the error on standard error and a status of its own.
void TestCli::errorEndsTheCommand()
{
    const QByteArray longAnchor(60 * 1024, 'y');
    writeEngines(R"({"name": "Long", "queryPrefix": "http://long.example/find?q=",
                     "linkPattern": "<ol*href=\"#\"*</ol>)" +
                 longAnchor + R"("})");
    m_server->route("/find", {200, {}, "<ol>" + QByteArray(256 * 1024, 'x') + "</ol>"});

    QProcess *cli =
        startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"), QStringLiteral("Long"),
                             QStringLiteral("--no-save"), QStringLiteral("cats")} +
                     proxyArguments(),
                 {{QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVANEL_FAILING_NEW_PATH)},
                  {QStringLiteral("KORVANEL_FAIL_NEW_FROM"), QString::number(64 * 1024)}});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->exitCode(), 3);
    const QByteArray error = cli->readAllStandardError();
    QVERIFY2(error.contains("korvanel-cli: the command ended on an error: std::bad_alloc\n"),
             error.constData());
    QCOMPARE(cli->readAllStandardOutput(), QByteArray());
    // The page was fetched, so the error came from inside the run.
    QCOMPARE(m_server->requests().last().method, QByteArray("GET"));
}

void TestCli::enginesListsEveryEngine()
{
    const QString path = writeEngines(
        R"({"name": "Mine", "queryPrefix": "http://mine.example/?q=", "linkPattern": "a*b#c*d",
            "linkParameter": "uddg", "relativeLinks": true, "ticked": true},
           {"name": "Yahoo", "queryPrefix": "http://y.example/?q=", "linkPattern": "p"})");
    QVERIFY(!path.isEmpty());
    QProcess *cli = startCli({QStringLiteral("engines")});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QByteArray out = cli->readAllStandardOutput();
    for (const char *name : {"Google (built-in)", "Rambler (built-in)", "Mine (user)",
                             "  queryPrefix: http://mine.example/?q=", "  linkParameter: uddg",
                             "  relativeLinks: true", "  maximumCount: 100", "  resultCount: 10"})
        QVERIFY2(out.contains(name), out.constData());
    QVERIFY(out.indexOf("Rambler (built-in)") < out.indexOf("Mine (user)"));
    QCOMPARE(out.count(" (built-in)\n"), 7);
    QCOMPARE(out.count(" (user)\n"), 1);
    // The clashing entry is named in one message, and the file is left alone.
    const QByteArray error = cli->readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(QFile::encodeName(path)) &&
                 error.contains("entry 2 (\"Yahoo\"): the name clashes with a built-in engine"),
             error.constData());

    const QString other = writeEngines(
        R"({"name": "Other", "queryPrefix": "http://o.example/?q=", "linkPattern": "p"})",
        m_home->filePath(QStringLiteral("other.json")));
    cli = startCli({QStringLiteral("engines"), QStringLiteral("--engines-file"), other});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QByteArray otherOut = cli->readAllStandardOutput();
    QVERIFY(otherOut.contains("Other (user)") && !otherOut.contains("Mine"));
    QCOMPARE(cli->readAllStandardError(), QByteArray());
}

// A SearXNG instance's JSON answer and a redirecting engine with relative
// links, both run as any engine is.
void TestCli::userEnginesSearch()
{
    writeEngines(
        R"({"name": "SearXNG", "queryPrefix": "http://searx.example:8888/search?format=json&q=",
            "linkPattern": "\"results\": [*\"url\": \"#\"*\"answers\""},
           {"name": "Wrapped", "queryPrefix": "http://wrap.example/find/?q=",
            "linkPattern": "<ol*href=\"#\"*</ol>", "linkParameter": "u", "relativeLinks": true})");
    m_server->route("/search",
                    {200,
                     {},
                     R"({"query": "cats", "results": [{"url": "http://pages.example/a.htm",
                         "title": "A", "parsed_url": ["http"]}, {"url": "http://pages.example/b"}],
                         "answers": [], "infoboxes": [{"url": "http://box.example/"}]})"});
    m_server->route("/find/", {200,
                               {},
                               "<ol><a href=\"/out?u=http%3A%2F%2Fpages.example%2Fc\">"
                               "<a href=\"next.htm\"><a href=\"/out?u=javascript%3Ax\"></ol>"});
    QProcess *cli = startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                                         QStringLiteral("searxng,wrapped"), QStringLiteral("-q"),
                                         QStringLiteral("--no-save"), QStringLiteral("cats")} +
                             proxyArguments());
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    QStringList links;
    for (const QByteArray &line : cli->readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            links.append(QString::fromUtf8(line.split('\t').value(3)));
    }
    links.sort();
    QCOMPARE(links, (QStringList{QStringLiteral("http://pages.example/a.htm"),
                                 QStringLiteral("http://pages.example/b"),
                                 QStringLiteral("http://pages.example/c"),
                                 QStringLiteral("http://wrap.example/find/next.htm"),
                                 QStringLiteral("http://wrap.example/out?u=javascript%3Ax")}));
}

void TestCli::tryPattern()
{
    const QString page = m_home->filePath(QStringLiteral("page.htm"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<ol><li>One</li><li>t\x1b[2Jwo\nlines</li></ol><li>three</li>");
    file.close();
    QProcess *cli =
        startCli({QStringLiteral("try-pattern"), QStringLiteral("<OL*<LI>#</LI>*</OL>"), page});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 0);
    const QByteArrayList lines = cli->readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QByteArray("One"));
    QVERIFY(!lines.at(1).contains('\x1b') && lines.at(1).startsWith('t'));
    QCOMPARE(lines.at(2), QByteArray());

    cli = startCli({QStringLiteral("try-pattern"), QStringLiteral("a*b#c*d"),
                    m_home->filePath(QStringLiteral("missing.htm"))});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    QCOMPARE(cli->exitCode(), 3);
    QVERIFY(cli->readAllStandardError().contains("missing.htm"));
}
void TestCli::catalogueListsEveryPreset()
{
    const QList<EnginePreset> presets = enginePresets();
    QVERIFY(!presets.isEmpty());
    QProcess *cli = finishedCli({QStringLiteral("engines"), QStringLiteral("--catalogue")});
    QCOMPARE(cli->exitCode(), 0);
    const QByteArray out = cli->readAllStandardOutput();
    QVERIFY(out.startsWith(QByteArray(presets.first().engine.name + '\n')));
    for (const EnginePreset &preset : presets) {
        const QByteArray entry = preset.engine.name + "\n  " + preset.description.toUtf8() +
                                 "\n  needs: " + preset.needsText.toUtf8() +
                                 "\n  documentation: " + preset.documentation.toUtf8() +
                                 "\n  terms: " + preset.terms.toUtf8() + '\n';
        QVERIFY2(out.contains(entry), entry.constData());
    }

    // The catalogue's own shape, each engine an entry that reads back as the preset.
    cli = finishedCli(
        {QStringLiteral("engines"), QStringLiteral("--catalogue"), QStringLiteral("--json")});
    QCOMPARE(cli->exitCode(), 0);
    const QJsonArray array = QJsonDocument::fromJson(cli->readAllStandardOutput()).array();
    QCOMPARE(array.size(), presets.size());
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const EnginePreset &preset = presets.at(i);
        const QJsonObject object = array.at(i).toObject();
        EngineRow engine;
        QCOMPARE(readEngineEntry(object.value(QLatin1String("engine")), engine), QString());
        QVERIFY2(engine == preset.engine, preset.engine.name.constData());
        QCOMPARE(object.value(QLatin1String("description")).toString(), preset.description);
        QCOMPARE(object.value(QLatin1String("needs")).toString(), preset.needs);
        QCOMPARE(object.value(QLatin1String("needsText")).toString(), preset.needsText);
        QCOMPARE(object.value(QLatin1String("documentation")).toString(), preset.documentation);
        QCOMPARE(object.value(QLatin1String("terms")).toString(), preset.terms);
    }
}

void TestCli::engineAddCopiesPreset()
{
    const QString path = writeEngines(
        R"({"name": "Mine", "queryPrefix": "http://mine.example/?q=", "linkPattern": "a*b#c*d"})");
    const QByteArray version1 = readFile(path);
    QProcess *cli = finishedCli(
        {QStringLiteral("engines"), QStringLiteral("add"), QStringLiteral("HACKER news")});
    QCOMPARE(cli->exitCode(), 0);
    QCOMPARE(cli->readAllStandardOutput(),
             "Added Hacker News to " + QFile::encodeName(path) + ".\n");
    UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.engines.size(), 2);
    QCOMPARE(loaded.engines.at(0).name, QByteArray("Mine"));
    QVERIFY(loaded.engines.at(1) == presetNamed("Hacker News").engine);
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object().value(QLatin1String("version")),
             QJsonValue(2));
    QCOMPARE(readFile(path + QStringLiteral(".v1")), version1);

    // Under another name, into a file of its own; a key it needs is named.
    const QString other = m_home->filePath(QStringLiteral("other/engines.json"));
    cli = finishedCli({QStringLiteral("engines"), QStringLiteral("add"), QStringLiteral("openalex"),
                       QStringLiteral("--name"), QStringLiteral("Works"),
                       QStringLiteral("--engines-file"), other});
    QCOMPARE(cli->exitCode(), 0);
    const QByteArray out = cli->readAllStandardOutput();
    QVERIFY2(out.contains("korvanel-cli secret set openalex\n"), out.constData());
    EngineRow expected = presetNamed("OpenAlex").engine;
    expected.name = "Works";
    loaded = loadUserEngines(other);
    QCOMPARE(loaded.engines.size(), 1);
    QVERIFY(loaded.engines.at(0) == expected);
    QVERIFY(!QFile::exists(other + QStringLiteral(".v1")));
}

void TestCli::engineAddRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("told");

    const QByteArray mine = R"({"version": 1, "engines": [{"name": "Mine",
        "queryPrefix": "http://mine.example/?q=", "linkPattern": "a*b#c*d"}]})";
    const QString arxiv = QStringLiteral("arXiv");
    const QString name = QStringLiteral("--name");
    QTest::newRow("unknown preset")
        << QStringList{QStringLiteral("Altavista")} << mine << 2
        << QByteArray("no preset named Altavista; the presets: Wikipedia, Hacker News, arXiv, ");
    QTest::newRow("a built-in engine's name")
        << QStringList{arxiv, name, QStringLiteral("GOOGLE")} << mine << 2
        << QByteArray("\"GOOGLE\" is the name of a built-in engine: choose another with --name");
    QTest::newRow("a user engine's name")
        << QStringList{arxiv, name, QStringLiteral("mine")} << mine << 2
        << QByteArray("\"mine\" is the name of an engine of the engines file");
    QTest::newRow("a name the file refuses")
        << QStringList{arxiv, name, QStringLiteral("a,b")} << mine << 2
        << QByteArray("cannot add \"a,b\": the name holds a comma");
    QTest::newRow("an empty name") << QStringList{arxiv, name, QString()} << mine << 2
                                   << QByteArray("cannot add \"\": \"name\" is empty");
    QTest::newRow("a damaged file") << QStringList{arxiv} << QByteArray(R"({"version": 1, )") << 3
                                    << QByteArray("so it is not overwritten");
}

// One message, and the file left as it was.
void TestCli::engineAddRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QByteArray, told);
    const QString path = m_home->filePath(QStringLiteral("engines.json"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(file);
    written.close();
    QProcess *cli = finishedCli(QStringList{QStringLiteral("engines"), QStringLiteral("add"),
                                            QStringLiteral("--engines-file"), path} +
                                arguments);
    QCOMPARE(cli->exitCode(), status);
    QCOMPARE(cli->readAllStandardOutput(), QByteArray());
    const QByteArray error = cli->readAllStandardError();
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.contains(told), error.constData());
    QCOMPARE(readFile(path), file);
    QVERIFY(!QFile::exists(path + QStringLiteral(".v1")));
}

void TestCli::tryEngine_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");

    QTest::newRow("a preset reading JSON")
        << QStringLiteral("hacker NEWS")
        << QByteArray(R"({"hits": [{"url": "http://a.example/1"}, {"title": "text post"},
                      {"url": "http://a.example/x\u001b[2Jy"}], "nbHits": 1234})")
        << QByteArray("link: http://a.example/1\nlink: http://a.example/x%1B[2Jy\ntotal: 1234\n"
                      "2 links, 1 total\n")
        << 0;
    QTest::newRow("a user engine's pattern")
        << QStringLiteral("wrapped")
        << QByteArray(R"(<ol><a href="/out?u=http%3A%2F%2Fpages.example%2Fc"><a href="next.htm">)"
                      "</ol>")
        << QByteArray("link: http://pages.example/c\nlink: http://wrap.example/find/next.htm\n"
                      "2 links, 0 totals\n")
        << 0;
    QTest::newRow("a user engine before the preset of its name")
        << QStringLiteral("WIKIPEDIA") << QByteArray("<p><b>http://w.example/1</b><i>7</i></p>")
        << QByteArray("link: http://w.example/1\ntotal: 7\n1 link, 1 total\n") << 0;
    QTest::newRow("windows-1252 where nothing names a charset")
        << QStringLiteral("Wikipedia") << QByteArray("<p><b>http://w.example/caf\xe9</b></p>")
        << QByteArray("link: http://w.example/caf\xc3\xa9\n1 link, 0 totals\n") << 0;
    QTest::newRow("no JSON for a JSON engine")
        << QStringLiteral("Hacker News") << QByteArray("<html>busy</html>")
        << QByteArray("0 links, 0 totals: not a JSON answer\n") << 1;
    QTest::newRow("nothing read") << QStringLiteral("arXiv") << QByteArray("<feed></feed>")
                                  << QByteArray("0 links, 0 totals\n") << 1;
    QTest::newRow("an unknown engine")
        << QStringLiteral("Altavista") << QByteArray("<b>x</b>") << QByteArray() << 2;
}

void TestCli::tryEngine()
{
    QFETCH(QString, engine);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    writeEngines(R"({"name": "Wrapped", "queryPrefix": "http://wrap.example/find/?q=",
                     "linkPattern": "<ol*href=\"#\"*</ol>", "linkParameter": "u",
                     "relativeLinks": true},
                    {"name": "Wikipedia", "queryPrefix": "http://w.example/?q=",
                     "linkPattern": "<p*<b>#</b>*</p>", "totalPattern": "<p*<i>#</i>*</p>"})");
    const QString path = m_home->filePath(QStringLiteral("answer"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(answer);
    file.close();
    QProcess *cli = finishedCli({QStringLiteral("try-engine"), engine, path});
    QCOMPARE(cli->exitCode(), status);
    QCOMPARE(cli->readAllStandardOutput(), output);
    const QByteArray error = cli->readAllStandardError();
    QVERIFY2(status == 2 ? error.contains(QByteArray("unknown engine " + engine.toUtf8()))
                         : error.isEmpty(),
             error.constData());
}

void TestCli::tryEngineJson()
{
    const QString path = m_home->filePath(QStringLiteral("answer.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"hits": [{"url": "http://a.example/1"}], "nbHits": 5})");
    file.close();
    const QStringList arguments{QStringLiteral("try-engine"), QStringLiteral("--json"),
                                QStringLiteral("Hacker News"), path};
    QProcess *cli = finishedCli(arguments);
    QCOMPARE(cli->exitCode(), 0);
    QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    QCOMPARE(output.value(QLatin1String("links")).toArray(),
             QJsonArray{QStringLiteral("http://a.example/1")});
    QCOMPARE(output.value(QLatin1String("totals")).toArray(), QJsonArray{QStringLiteral("5")});
    QCOMPARE(output.value(QLatin1String("notJson")), QJsonValue(false));

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<html>busy</html>");
    file.close();
    cli = finishedCli(arguments);
    QCOMPARE(cli->exitCode(), 1);
    output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    QCOMPARE(output.value(QLatin1String("links")).toArray(), QJsonArray());
    QCOMPARE(output.value(QLatin1String("notJson")), QJsonValue(true));
}

void TestCli::showAndRescoreRunFolder()
{
    serveEngine();
    // One search a command line, its output without the saved paths, which
    // differ from root to root.
    auto run = [this](QStringList arguments) {
        arguments << QStringLiteral("-q");
        QProcess *cli = startCli(arguments);
        // The server answers from this event loop.
        if (!QTest::qWaitFor([cli] { return cli->state() == QProcess::NotRunning; }, 30000) ||
            cli->exitCode() != 0)
            return QByteArrayList(
                {"exit " + QByteArray::number(cli->exitCode()), cli->readAllStandardError()});
        return cli->readAllStandardOutput().split('\n');
    };
    // Rows of equal value may stand in either order.
    auto withoutSaved = [](QByteArrayList lines) {
        for (QByteArray &line : lines) {
            QByteArrayList fields = line.split('\t');
            if (fields.size() == 6)
                fields[4] = QFileInfo(QString::fromUtf8(fields[4])).fileName().toUtf8();
            line = fields.join('\t');
        }
        std::stable_sort(lines.begin(), lines.end(), [](const QByteArray &a, const QByteArray &b) {
            return a.split('\t').first().toInt() > b.split('\t').first().toInt() ||
                   (a.split('\t').first() == b.split('\t').first() && a < b);
        });
        return lines;
    };
    auto search = [&](const QString &root, const QString &ok, const QString &bad, bool all) {
        QStringList arguments{QStringLiteral("search"),
                              QStringLiteral("-e"),
                              QStringLiteral("google"),
                              QStringLiteral("-w"),
                              ok,
                              QStringLiteral("-n"),
                              bad,
                              QStringLiteral("--keep-extension"),
                              QStringLiteral("--root-dir"),
                              m_home->filePath(root)};
        if (all)
            arguments << QStringLiteral("--all-words");
        return run(arguments + proxyArguments() << QStringLiteral("cats"));
    };
    const QString folder = m_home->filePath(QStringLiteral("first/1"));
    const QByteArrayList searched =
        search(QStringLiteral("first"), QStringLiteral("cat"), QStringLiteral("spam"), false);
    QCOMPARE(searched.size(), 6);
    const QByteArray manifest = readFile(folder + QStringLiteral("/run.json"));

    // show prints what the search printed, paths and all.
    QCOMPARE(run({QStringLiteral("show"), folder}), searched);
    const int requests = m_server->requestCount();

    // rescore gives what a fresh search with the new words gives, asks
    // nothing, and leaves the manifest alone.
    const QByteArrayList rescored = run({QStringLiteral("rescore"), folder, QStringLiteral("-w"),
                                         QStringLiteral("cat,dog"), QStringLiteral("--all-words")});
    QCOMPARE(m_server->requestCount(), requests);
    QCOMPARE(readFile(folder + QStringLiteral("/run.json")), manifest);
    QCOMPARE(
        withoutSaved(rescored),
        withoutSaved(search(QStringLiteral("second"), QStringLiteral("cat,dog"), QString(), true)));
    QVERIFY(rescored.first().startsWith("1\t"));

    // --update writes the new values, and show prints them from then on.
    QCOMPARE(run({QStringLiteral("rescore"), QStringLiteral("--update"), folder,
                  QStringLiteral("-w"), QStringLiteral("cat,dog"), QStringLiteral("--all-words")}),
             rescored);
    QCOMPARE(run({QStringLiteral("show"), folder}), rescored);

    QProcess *cli = startCli({QStringLiteral("show"), QStringLiteral("--json"), folder});
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
    const QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    QCOMPARE(output.value(QStringLiteral("rows")).toArray().size(), 5);
    QCOMPARE(output.value(QStringLiteral("engines")).toArray().first()[QStringLiteral("engine")],
             QJsonValue(QStringLiteral("Google")));

    // A row and an engine have one shape in the manifest and in --json; the
    // output adds the saved page's full path.
    const QJsonObject stored =
        QJsonDocument::fromJson(readFile(folder + QStringLiteral("/run.json"))).object();
    for (const char *list : {"rows", "engines"}) {
        const QString name = QString::fromLatin1(list);
        for (qsizetype i = 0; i < output.value(name).toArray().size(); ++i) {
            QStringList printed = output.value(name).toArray().at(i).toObject().keys();
            printed.removeOne(QStringLiteral("savedPath"));
            QCOMPARE(printed, stored.value(name).toArray().at(i).toObject().keys());
        }
    }
}

// Pages in the charsets of their servers, their markup, the fallback and a
// compression nobody asked for: each is counted for a word in either case,
// and the rescore of the run folder reads each as the search did.
void TestCli::pagesInTheirCharsets()
{
    const auto encoded = [](const char *charset, const QString &text) {
        QStringEncoder encoder(charset);
        return QByteArray(encoder(text));
    };
    const QString cats = QStringLiteral(u"<p>Кошка, КОШКА и кошка</p>");
    m_server->route("/search",
                    {200,
                     {},
                     googlePage({"http://pages.example/header", "http://pages.example/meta",
                                 "http://pages.example/utf8", "http://pages.example/fallback",
                                 "http://pages.example/gzip", "http://pages.example/sjis"})});
    m_server->route("/header", {200,
                                {{"Content-Type", "text/html; charset=windows-1251"}},
                                encoded("windows-1251", cats)});
    m_server->route("/meta",
                    {200,
                     {{"Content-Type", "text/html"}},
                     encoded("KOI8-R", QStringLiteral("<meta charset=koi8-r>") + cats + cats)});
    m_server->route("/utf8", {200, {}, cats.toUtf8().repeated(3)});
    m_server->route("/fallback", {200, {}, encoded("windows-1251", cats).repeated(4)});
    m_server->route("/gzip", {200,
                              {{"Content-Type", "text/html; charset=windows-1251"},
                               {"Content-Encoding", "gzip"}},
                              gzipStored(encoded("windows-1251", cats).repeated(5))});
    m_server->route("/sjis", {200,
                              {{"Content-Type", "text/html; charset=Shift_JIS"}},
                              encoded("Shift_JIS", QStringLiteral(u"ねこ") + cats.repeated(6))});
    const QMap<QString, int> expected{{QStringLiteral("http://pages.example/header"), 3},
                                      {QStringLiteral("http://pages.example/meta"), 6},
                                      {QStringLiteral("http://pages.example/utf8"), 9},
                                      {QStringLiteral("http://pages.example/fallback"), 12},
                                      {QStringLiteral("http://pages.example/gzip"), 15},
                                      {QStringLiteral("http://pages.example/sjis"), 18}};
    const auto values = [](QProcess *cli) {
        QMap<QString, int> byLink;
        const QJsonArray rows = QJsonDocument::fromJson(cli->readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("rows"))
                                    .toArray();
        for (const QJsonValue &row : rows)
            byLink.insert(row[QStringLiteral("link")].toString(),
                          row[QStringLiteral("value")].toInt());
        return byLink;
    };

    const QString root = m_home->filePath(QStringLiteral("found"));
    QProcess *search = startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                                            QStringLiteral("google"), QStringLiteral("-w"),
                                            QStringLiteral(u"кошка"), QStringLiteral("--json"),
                                            QStringLiteral("-q"), QStringLiteral("--root-dir"),
                                            root, QStringLiteral("--fallback-charset"),
                                            QStringLiteral("cp1251"), QStringLiteral("cats")} +
                                proxyArguments());
    QTRY_COMPARE_WITH_TIMEOUT(search->state(), QProcess::NotRunning, 30000);
    QCOMPARE(search->exitCode(), 0);
    QCOMPARE(values(search), expected);

    // The rescore has no fallback of its own to go by but the one it is given.
    QProcess *rescore =
        finishedCli({QStringLiteral("rescore"), QStringLiteral("-w"), QStringLiteral(u"КОШКА"),
                     QStringLiteral("--json"), QStringLiteral("--fallback-charset"),
                     QStringLiteral("KOI8-R"), root + QStringLiteral("/1")});
    QCOMPARE(rescore->exitCode(), 0);
    QCOMPARE(values(rescore), expected);
}

void TestCli::killedSearchLeavesItsManifest()
{
    m_server->route("/search",
                    {200,
                     {},
                     googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm",
                                 "http://pages.example/hangs"})});
    m_server->route("/a.htm", {200, {}, "cat"});
    m_server->route("/b.htm", {200, {}, "cat cat"});
    Response silent;
    silent.silent = true;
    m_server->route("/hangs", silent);
    const QString root = m_home->filePath(QStringLiteral("found"));
    QProcess *cli =
        startCli(QStringList{QStringLiteral("search"), QStringLiteral("-e"),
                             QStringLiteral("google"), QStringLiteral("-w"), QStringLiteral("cat"),
                             QStringLiteral("-q"), QStringLiteral("--root-dir"), root} +
                     proxyArguments()
                 << QStringLiteral("cats"));
    const QString folder = root + QStringLiteral("/1");
    const auto screened = [&folder] {
        RunManifest manifest;
        if (!readManifest(folder, &manifest).isEmpty())
            return qsizetype(-1);
        return std::count_if(
            manifest.rows.cbegin(), manifest.rows.cend(),
            [](const ResultRow &row) { return row.status != ResultRow::NoStatus; });
    };
    // The run hangs on its third link; its periodic write holds the first two.
    QTRY_COMPARE_WITH_TIMEOUT(screened(), 2, 15000);
    cli->kill();
    QTRY_COMPARE(cli->state(), QProcess::NotRunning);

    // What the killed run left reads whole, still "running".
    RunManifest manifest;
    QCOMPARE(readManifest(folder, &manifest), QString());
    QCOMPARE(manifest.state, RunManifest::State::Running);
    QCOMPARE(screened(), 2);
    QProcess *show = startCli({QStringLiteral("show"), QStringLiteral("-q"), folder});
    QTRY_COMPARE_WITH_TIMEOUT(show->state(), QProcess::NotRunning, 30000);
    QCOMPARE(show->exitCode(), 0);
    const QByteArray shown = show->readAllStandardOutput();
    QVERIFY(shown.startsWith("2\t"));
    QVERIFY(shown.contains("http://pages.example/a.htm"));
}

void TestCli::damagedRunFolder_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QByteArray>("problem");
    QTest::newRow("no manifest") << QByteArray() << QByteArray("no such file");
    QTest::newRow("not JSON") << QByteArray("{\"rows\": [") << QByteArray("not JSON");
    QTest::newRow("escaping name")
        << QByteArray(R"({"format": "korvanel-run", "version": 1,
                          "rows": [{"link": "x", "savedName": "../../secret"}]})")
        << QByteArray("row 1: the saved name \"../../secret\" is not a file of the run folder");
}

void TestCli::damagedRunFolder()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QByteArray, problem);
    const QString folder = m_home->filePath(QStringLiteral("found/1"));
    QVERIFY(QDir().mkpath(folder));
    if (!manifest.isEmpty()) {
        QFile file(folder + QStringLiteral("/run.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(manifest);
    }
    for (const QString &command : {QStringLiteral("show"), QStringLiteral("rescore")}) {
        QStringList arguments{command, folder};
        if (command == QLatin1String("rescore"))
            arguments << QStringLiteral("--update");
        QProcess *cli = startCli(arguments);
        QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 30000);
        QCOMPARE(cli->exitCode(), 3);
        const QByteArray error = cli->readAllStandardError();
        const QByteArray named =
            QFile::encodeName(folder + QStringLiteral("/run.json")) + ": " + problem;
        QVERIFY2(error.contains(named), error.constData());
        QVERIFY(cli->readAllStandardOutput().isEmpty());
    }
    QCOMPARE(readFile(folder + QStringLiteral("/run.json")),
             manifest.isEmpty() ? QByteArray("<unreadable>") : manifest);
}

void TestCli::pipesAreNotRead_data()
{
    QTest::addColumn<QString>("pipe");
    QTest::addColumn<QStringList>("arguments");
    const QString named = QStringLiteral("named.fifo");
    QTest::newRow("try-pattern") << named
                                 << QStringList{QStringLiteral("try-pattern"),
                                                QStringLiteral("a*b#c*d"),
                                                QStringLiteral("<pipe>")};
    QTest::newRow("try-engine") << named
                                << QStringList{QStringLiteral("try-engine"),
                                               QStringLiteral("arXiv"), QStringLiteral("<pipe>")};
    QTest::newRow("engines file") << named
                                  << QStringList{QStringLiteral("engines"),
                                                 QStringLiteral("--engines-file"),
                                                 QStringLiteral("<pipe>")};
    QTest::newRow("default engines file")
        << QStringLiteral("config/korvanel/engines.json") << QStringList{QStringLiteral("engines")};
}

void TestCli::pipesAreNotRead()
{
    QFETCH(QString, pipe);
    QFETCH(QStringList, arguments);
    pipe = m_home->filePath(pipe);
    QVERIFY(QDir().mkpath(QFileInfo(pipe).absolutePath()));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    arguments.replaceInStrings(QStringLiteral("<pipe>"), pipe);
    QProcess *cli = startCli(arguments);
    // Opened as a file, the pipe would wait for a writer for ever.
    const bool ended = cli->waitForFinished(10000);
    if (!ended)
        cli->kill();
    QVERIFY(ended);
    const QByteArray error = cli->readAllStandardError();
    QVERIFY2(error.contains(QFile::encodeName(pipe)) && error.contains("not a file"),
             error.constData());
}

void TestCli::updateKeepsNamesOfUnreadablePages_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("link") << QByteArray("link");
    QTest::newRow("pipe") << QByteArray("pipe");
    QTest::newRow("folder") << QByteArray("folder");
    QTest::newRow("larger than a page") << QByteArray("large");
}

void TestCli::updateKeepsNamesOfUnreadablePages()
{
    QFETCH(QByteArray, kind);
    const QString folder = m_home->filePath(QStringLiteral("found/1"));
    QVERIFY(QDir().mkpath(folder));
    const QString page = folder + QStringLiteral("/1.htm");
    QFile plain(folder + QStringLiteral("/2.htm"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("cat");
    plain.close();
    if (kind == "link") {
        QFile secret(m_home->filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("cat cat cat");
        secret.close();
        QVERIFY(QFile::link(secret.fileName(), page));
    } else if (kind == "pipe") {
        QCOMPARE(mkfifo(QFile::encodeName(page).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(page));
    } else {
        QFile large(page);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(64 * 1024 * 1024 + 1));
    }
    RunManifest written;
    for (const char *name : {"1.htm", "2.htm"}) {
        ResultRow row;
        row.link = QByteArray("http://a.example/") + name;
        row.savedPath = folder + QLatin1Char('/') + QLatin1String(name);
        written.rows.append(row);
    }
    QFile manifest(manifestPath(folder));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(manifestJson(written));
    manifest.close();

    QProcess *cli = startCli({QStringLiteral("rescore"), QStringLiteral("--update"),
                              QStringLiteral("-w"), QStringLiteral("cat"), folder});
    QVERIFY(cli->waitForFinished(30000));
    QCOMPARE(cli->exitCode(), 0);
    // The page that cannot be read scores nothing and is shown without a path.
    const QByteArrayList lines = cli->readAllStandardOutput().split('\n');
    QCOMPARE(lines.at(0).split('\t').value(4),
             QFile::encodeName(folder + QStringLiteral("/2.htm")));
    QCOMPARE(lines.at(0).split('\t').first(), QByteArray("1"));
    QCOMPARE(lines.at(1).split('\t').value(4), QByteArray());
    QCOMPARE(lines.at(1).split('\t').first(), QByteArray("0"));

    RunManifest updated;
    QCOMPARE(readManifest(folder, &updated, SavedPages::AsNamed), QString());
    QCOMPARE(updated.rows.size(), 2);
    QCOMPARE(updated.rows.at(1).link, QByteArray("http://a.example/1.htm"));
    QCOMPARE(updated.rows.at(1).savedPath, page);
    QCOMPARE(updated.options.wordsOk, QByteArray("cat"));
}

// Ctrl-C while a value is typed unseen gives the terminal its echo back.
void TestCli::interruptedSecretPromptEchoesAgain()
{
    const QByteArray program = KORVANEL_CLI_PATH;
    const QByteArray home = "HOME=" + m_home->path().toLocal8Bit();
    const QByteArray config =
        "XDG_CONFIG_HOME=" + m_home->filePath(QStringLiteral("config")).toLocal8Bit();
    char *const arguments[] = {const_cast<char *>("korvanel-cli"), const_cast<char *>("secret"),
                               const_cast<char *>("set"), const_cast<char *>("demo"), nullptr};
    char *const environment[] = {const_cast<char *>(home.constData()),
                                 const_cast<char *>(config.constData()), nullptr};
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    if (child == 0) {
        ::execve(program.constData(), arguments, environment);
        ::_exit(127);
    }
    const auto echoes = [terminal] {
        termios mode{};
        return ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!echoes(), 10000);
    QCOMPARE(::write(terminal, "\x03", 1), ssize_t(1));
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(echoes());
    ::close(terminal);
}

void TestCli::secretSetListRemove()
{
    const QByteArray value = "k3y-Value/0123";
    QProcess *cli =
        runSecret({QStringLiteral("set"), QStringLiteral("API_KEY")}, value + '\n', false);
    QCOMPARE(cli->exitCode(), 0);
    QByteArray output = cli->readAllStandardOutput();
    QVERIFY2(
        output.startsWith(QByteArray("Stored API_KEY in " + QFile::encodeName(secretsFile()))) &&
            output.contains("no credential store answered"),
        output.constData());
    QVERIFY(!output.contains(value));
    QCOMPARE(QFileInfo(secretsFile()).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);

    cli = runSecret({QStringLiteral("set"), QStringLiteral("other.id")}, "second-value");
    QCOMPARE(cli->exitCode(), 0);
    cli = runSecret({QStringLiteral("list")});
    QCOMPARE(cli->exitCode(), 0);
    QCOMPARE(cli->readAllStandardOutput(), QByteArray("API_KEY\nother.id\n"));

    // The value read back as stored, by a search's own lookup.
    FileSecretStore stored(secretsFile());
    const SecretLookup lookup = QCoro::waitFor(readSecrets(stored, {"API_KEY", "other.id"}));
    QCOMPARE(lookup.values,
             (QHash<QByteArray, QByteArray>{{"API_KEY", value}, {"other.id", "second-value"}}));

    cli = runSecret({QStringLiteral("remove"), QStringLiteral("API_KEY")});
    QCOMPARE(cli->exitCode(), 0);
    output = cli->readAllStandardOutput();
    QVERIFY2(output.startsWith("Removed API_KEY from "), output.constData());
    cli = runSecret({QStringLiteral("list")});
    QCOMPARE(cli->readAllStandardOutput(), QByteArray("other.id\n"));
    QVERIFY(!readFile(secretsFile()).contains(value));

    cli = runSecret({QStringLiteral("remove"), QStringLiteral("API_KEY")});
    QCOMPARE(cli->exitCode(), 3);
    QVERIFY(cli->readAllStandardError().contains("no secret named API_KEY"));
}

void TestCli::secretValueFromStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stored"); // empty: refused with exit status 2
    QTest::addColumn<QByteArray>("told");

    QTest::newRow("without a line break")
        << QByteArray("s3cr3t-one") << QByteArray("s3cr3t-one") << QByteArray();
    QTest::newRow("CR LF dropped")
        << QByteArray("s3cr3t-two\r\n") << QByteArray("s3cr3t-two") << QByteArray();
    QTest::newRow("first line only")
        << QByteArray("s3cr3t-three\nmore lines\n") << QByteArray("s3cr3t-three") << QByteArray();
    QTest::newRow("longest") << QByteArray(4096, 'x') + '\n'
                             << QByteArray(4096, 'x') << QByteArray();
    QTest::newRow("empty") << QByteArray("\n") << QByteArray() << QByteArray("empty");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray("empty");
    QTest::newRow("too long, read no further")
        << QByteArray("s3cr3t") + QByteArray(64 * 1024 * 1024, 'x') << QByteArray()
        << QByteArray("longer than 4096 bytes");
    QTest::newRow("a control character")
        << QByteArray("s3cr3t\x1b[2J\n") << QByteArray() << QByteArray("control character");
}

void TestCli::secretValueFromStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, told);
    QProcess *cli = runSecret({QStringLiteral("set"), QStringLiteral("KEY")}, input);
    const QByteArray output = cli->readAllStandardOutput() + cli->readAllStandardError();
    QVERIFY(!output.contains("s3cr3t"));
    if (stored.isEmpty()) {
        QCOMPARE(cli->exitCode(), 2);
        QVERIFY2(output.contains("KEY is not stored: ") && output.contains(told),
                 output.constData());
        QVERIFY(!QFile::exists(secretsFile()));
        return;
    }
    QCOMPARE(cli->exitCode(), 0);
    FileSecretStore file(secretsFile());
    QCOMPARE(QCoro::waitFor(file.read("KEY")).value, stored);
}

void TestCli::secretFileRefused_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("told");
    QTest::newRow("readable by others") << QByteArray("readable") << QByteArray("chmod 600");
    QTest::newRow("a link at its name") << QByteArray("link") << QByteArray("a link");
}

// Neither written nor read, and no value shown, the old one or the new.
void TestCli::secretFileRefused()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, told);
    const QString elsewhere = m_home->filePath(QStringLiteral("elsewhere.json"));
    QCOMPARE(QCoro::waitFor(FileSecretStore(elsewhere).write("KEY", "s3cr3t-old")).status,
             SecretAnswer::Status::Done);
    QVERIFY(QDir().mkpath(QFileInfo(secretsFile()).absolutePath()));
    if (kind == "link") {
        QVERIFY(QFile::link(elsewhere, secretsFile()));
    } else {
        QVERIFY(QFile::copy(elsewhere, secretsFile()));
        QVERIFY(QFile::setPermissions(secretsFile(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ReadOther));
    }
    const QByteArray before = readFile(elsewhere);
    for (const QStringList &arguments : {QStringList{QStringLiteral("set"), QStringLiteral("KEY")},
                                         {QStringLiteral("list")},
                                         {QStringLiteral("remove"), QStringLiteral("KEY")}}) {
        QProcess *cli = runSecret(arguments, "s3cr3t-new\n");
        QCOMPARE(cli->exitCode(), 3);
        QCOMPARE(cli->readAllStandardOutput(), QByteArray());
        const QByteArray error = cli->readAllStandardError();
        QVERIFY2(error.contains(told) && error.contains(QFile::encodeName(secretsFile())),
                 error.constData());
        QVERIFY(!error.contains("s3cr3t"));
    }
    QCOMPARE(readFile(elsewhere), before);
    QCOMPARE(QFileInfo(secretsFile()).isSymLink(), kind == "link");
}

QProcess *TestCli::checkEngines(const QStringList &arguments)
{
    writeEngines(R"({"name": "Answering", "url": "http://one.example/links?q={query}",
                     "linkJson": "results[].url", "totalJson": "total"},
                    {"name": "Busy", "url": "http://busy.example/busy?q={query}",
                     "linkJson": "results[].url"},
                    {"name": "Keyed", "url": "http://key.example/k?q={query}&key={secret:checkkey}",
                     "linkJson": "results[].url"})",
                 {}, 2);
    m_server->route("/links", {200,
                               {},
                               R"({"total": 1230, "results": [{"url": "http://pages.example/a"},
                                   {"url": "http://pages.example/b"}]})"});
    m_server->route("/busy", {429, {}, "slow down"});
    QProcess *cli = startCli(QStringList{QStringLiteral("engines"), QStringLiteral("check")} +
                                 arguments + proxyArguments(),
                             {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent/korvanel-test-bus")},
                              {QStringLiteral("XDG_RUNTIME_DIR"), m_home->path()}});
    // The server answers on this event loop.
    if (!QTest::qWaitFor([cli] { return cli->state() == QProcess::NotRunning; }, 30000)) {
        cli->kill();
        cli->waitForFinished();
    }
    return cli;
}

void TestCli::engineCheck_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("lines"); // each line's start
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("exitCode");

    const QByteArray answered = "Answering: answered, 2 links, total 1230, ";
    QTest::newRow("one answers, one refuses, one lacks its secret")
        << QStringList{QStringLiteral("answering"), QStringLiteral("BUSY,keyed")}
        << QByteArrayList{answered, "Busy: refused: refused by the engine (HTTP 429)",
                          "Keyed: missing-secret: not asked: the secret \"checkkey\" is not set",
                          "3 engines checked: 1 gave links"}
        << 2 << 4;
    QTest::newRow("every engine gives links")
        << QStringList{QStringLiteral("Answering")}
        << QByteArrayList{answered, "1 engine checked: 1 gave links"} << 1 << 0;
}

void TestCli::engineCheck()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, requests);
    QFETCH(int, exitCode);

    QProcess *cli = checkEngines(names);
    QCOMPARE(cli->exitCode(), exitCode);
    const QByteArray out = cli->readAllStandardOutput();
    const QByteArrayList printed = out.chopped(1).split('\n');
    QCOMPARE(printed.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(printed.at(i).startsWith(lines.at(i)), out.constData());
    QVERIFY2(printed.first().endsWith(" s"), out.constData());
    // One request per engine asked, with the probe; none without its secret.
    QCOMPARE(m_server->requests().size(), requests);
    for (const TestHttpServer::Request &request : m_server->requests())
        QVERIFY(request.path().endsWith("?q=%74%65%73%74"));
}

void TestCli::engineCheckJson()
{
    QProcess *cli =
        checkEngines({QStringLiteral("--json"), QStringLiteral("--probe"), QStringLiteral("cats"),
                      QStringLiteral("--user-agent"), QStringLiteral("Checker/1"),
                      QStringLiteral("-e"), QStringLiteral("Answering,Busy,Keyed")});
    QCOMPARE(cli->exitCode(), 4);
    const QJsonObject output = QJsonDocument::fromJson(cli->readAllStandardOutput()).object();
    QCOMPARE(output.value(QStringLiteral("summary")).toString(),
             QStringLiteral("3 engines checked: 1 gave links"));
    const QJsonArray engines = output.value(QStringLiteral("engines")).toArray();
    QCOMPARE(engines.size(), 3);
    QStringList failures;
    for (const QJsonValue &engine : engines)
        failures.append(engine[QStringLiteral("failure")].toString());
    QCOMPARE(failures,
             (QStringList{QString(), QStringLiteral("refused"), QStringLiteral("missing-secret")}));
    const QJsonObject answering = engines.at(0).toObject();
    QCOMPARE(answering.value(QStringLiteral("links")).toInt(), 2);
    QCOMPARE(answering.value(QStringLiteral("totalFigures")).toArray(),
             QJsonArray{QStringLiteral("1230")});
    QCOMPARE(engines.at(2)[QStringLiteral("missingSecret")].toString(), QStringLiteral("checkkey"));
    QCOMPARE(engines.at(2)[QStringLiteral("row")].toInt(), 2);

    // The probe and the header fields of the command line, as a search sends them.
    const QList<TestHttpServer::Request> asked = m_server->requests();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.first().path(), QByteArray("/links?q=%63%61%74%73"));
    QCOMPARE(asked.first().header("User-Agent"), QByteArray("Checker/1"));
}

void TestCli::engineCheckStopsAtOnce()
{
    writeEngines(R"({"name": "Silent", "url": "http://quiet.example/quiet?q={query}",
                     "linkJson": "results[].url"},
                    {"name": "Next", "url": "http://next.example/next?q={query}",
                     "linkJson": "results[].url"})",
                 {}, 2);
    Response silent;
    silent.silent = true;
    m_server->route("/quiet", silent);
    m_server->route("/next", {200, {}, R"({"results": [{"url": "http://pages.example/a"}]})"});
    QProcess *cli = startCli(QStringList{QStringLiteral("engines"), QStringLiteral("check"),
                                         QStringLiteral("Silent,Next")} +
                             proxyArguments());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000);
    ::kill(pid_t(cli->processId()), SIGINT);
    // Well before the silence time-out would end the request.
    QTRY_COMPARE_WITH_TIMEOUT(cli->state(), QProcess::NotRunning, 5000);
    QCOMPARE(cli->exitCode(), 130);
    const QByteArray out = cli->readAllStandardOutput();
    QVERIFY2(out.startsWith("Silent: aborted: ") &&
                 out.endsWith("\n1 engine checked: 0 gave links\n"),
             out.constData());
    QCOMPARE(m_server->requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
