/*
 * Checks the run manifest: run.json and its append-only run.journal, which a run writes into its
 * save folder and which read back into a RunManifest. Whole runs go through RunFixture with one
 * engine ticked and TestHttpServer standing in as the proxy for the search and every page. Other
 * cases build RunManifest values and call manifestJson, parseManifest, readManifest,
 * writeManifest, ManifestWriter and replaceManifestRow directly. Damaged, oversized or linked
 * files must give a message and leave both the target and the folder untouched, and saved page
 * names are kept only where they name plain files of the run folder. Rescoring through
 * rescoredRows and Rescore reads saved pages again under new words, each page once and within a
 * byte bound.
 */
#include "engines/EngineReport.h"
#include "platform/SafeFile.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/ManifestWriter.h"
#include "search/Rescore.h"
#include "search/RunManifest.h"
#include "search/RunState.h"
#include "support/ErrorOf.h"
#include "support/RunFixture.h"
#include "support/RunPages.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using Response = TestHttpServer::Response;

// Google ticked alone, asked through the server as its proxy.
QList<EngineRow> googleOnly()
{
    // ticked is set on every built-in row, so only the row named "Google" stays ticked, whatever
    // the defaults were.
    QList<EngineRow> rows = builtInEngines();
    for (EngineRow &row : rows)
        row.ticked = row.name == "Google";
    return rows;
}

void useProxy(FakeRunHost &host, const TestHttpServer &server)
{
    // The proxy points at the local server, so the engine's search request and every page fetch
    // reach TestHttpServer, which answers by path from its routes.
    host.settings.UseProxy = true;
    host.settings.Proxy = QStringLiteral("127.0.0.1");
    host.settings.ProxyPort = QString::number(server.port());
}

// Everything a row says, for comparing rows as a whole.
QByteArray describe(const ResultRow &row)
{
    // Every field goes in a fixed order, joined with '|'. Two lists then compare equal only when
    // each row matches in every field and the rows stand in the same order.
    return row.caption + '|' + QByteArray::number(row.value) + '|' +
           QByteArray::number(row.status) + '|' + row.size + '|' + row.link + '|' +
           row.savedPath.toUtf8() + '|' + row.reason + '|' + row.engine + '|' +
           QByteArray::number(row.httpStatus) + '|' + QByteArray::number(row.bytes) + '|' +
           row.charset;
}

QByteArrayList describe(const QList<ResultRow> &rows)
{
    QByteArrayList described;
    for (const ResultRow &row : rows)
        described.append(describe(row));
    return described;
}

// Link to value, since rows of equal value may stand in either order.
QMap<QByteArray, qint32> valuesByLink(const QList<ResultRow> &rows)
{
    // The map is keyed by link, so comparing two maps ignores row order; a duplicated link keeps
    // the last value inserted.
    QMap<QByteArray, qint32> values;
    for (const ResultRow &row : rows)
        values.insert(row.link, row.value);
    return values;
}

// The names and contents of everything under a folder.
QByteArrayList folderContents(const QString &folder)
{
    QByteArrayList contents;
    // Hidden entries and subfolders count too. Entries that do not open as files, folders among
    // them, get empty contents, and the sort makes the list independent of iteration order.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        contents.append(path.toUtf8() + '=' +
                        (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()));
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What the process has read from files and pipes so far, or -1 where the
// system does not tell.
qint64 bytesReadSoFar()
{
    // This reads the Linux file /proc/self/io. Its rchar line counts the bytes the process has
    // read through read calls, and "rchar:" is six characters long, hence mid(6).
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

class TestRunManifest : public QObject
{
    Q_OBJECT

private slots:
    void runThenReopen();
    void savingOffWritesNone();
    void killedRunLeavesRowsWritten();
    void journalOfAKilledRun_data();
    void journalOfAKilledRun();
    void versionOneIsRead();
    void writerFollowsEnginesEndingInAnyOrder();
    void failedRunSaysSo();
    void linkBytesSurvive_data();
    void linkBytesSurvive();
    void engineOutcomesSurvive_data();
    void engineOutcomesSurvive();
    void engineReadingsSurvive();
    void stoppedRunSurvives();
    void damagedManifest_data();
    void damagedManifest();
    void readInBlocksAsWhole_data();
    void readInBlocksAsWhole();
    void rescoreMatchesFreshRun_data();
    void rescoreMatchesFreshRun();
    void rescoreReadsEachPageInItsCharset();
    void rescoreReadsOnlyRegularFiles();
    void rescoreReadsEachPageOnce();
    void rescoreReadsNoMoreThanItsBound_data();
    void rescoreReadsNoMoreThanItsBound();
    void savedNamesThatAreNoPages_data();
    void savedNamesThatAreNoPages();
    void writeReplacesALinkAtTheName_data();
    void writeReplacesALinkAtTheName();
    void namesOfUnreadablePagesAreKeptForAWriteBack();
    void oneRowReplaced_data();
    void oneRowReplaced();
};

void TestRunManifest::runThenReopen()
{
    // The search page lists four links: two pages with words, one with no route and one that is
    // too large.
    TestHttpServer server;
    server.route("/search",
                 {200,
                  {},
                  googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm",
                              "http://pages.example/gone", "http://pages.example/big"})});
    // These are 11 bytes, which the manifest row's bytes field must show.
    server.route("/a.htm", {200, {}, "cat cat dog"});
    server.route("/b.htm", {200, {}, "cat spam"});
    // 5000 bytes is above the 4 KB limit set below (4 * 1024 = 4096), so this page is not
    // downloaded.
    server.route("/big", {200, {}, QByteArray(5000, 'x')});
    RunFixture fixture(googleOnly());
    FakeRunHost &host = fixture.host;
    useProxy(host, server);
    host.options.searchString = "cats";
    host.options.wordsOk = "cat";
    host.options.wordsBad = "spam";
    // The last field of sizes is the limit in KB, read back from the manifest as maxKb.
    host.options.sizes = {true, false, "", true, "4"};

    fixture.start();
    const QList<ResultRow> rows = fixture.rows();
    // Each listed link gets a row, whether it was answered or not.
    QCOMPARE(rows.size(), 4);

    const QString runFolder = fixture.state.SaveDir;
    RunManifest manifest;
    QCOMPARE(readManifest(runFolder, &manifest), QString());
    QCOMPARE(describe(manifest.rows), describe(rows));
    QCOMPARE(manifest.state, RunManifest::State::Done);
    QVERIFY(manifest.started.isValid() && manifest.ended >= manifest.started);
    QCOMPARE(manifest.options.searchString, QByteArray("cats"));
    QCOMPARE(manifest.options.wordsBad, QByteArray("spam"));
    QCOMPARE(manifest.options.sizes.maxKb, QByteArray("4"));
    // Yellow is not set here, so this value is the fixture's own setting.
    QCOMPARE(manifest.yellow, QByteArray("10"));
    QCOMPARE(manifest.engines.size(), 1);
    QCOMPARE(manifest.engines.first().engine, QByteArray("Google"));
    QCOMPARE(manifest.engines.first().found, 4);
    // With 4 links and 4 screened, linksNotScreened is 0.
    QCOMPARE(manifest.progress.links, 4);
    QCOMPARE(manifest.progress.screened, 4);
    QCOMPARE(manifest.progress.linksNotScreened(), 0);
    QVERIFY(!manifest.progress.stopped);

    // What the manifest tells of each link.
    const ResultRow &best = manifest.rows.first();
    // a.htm has two wanted words and no forbidden one, and it must stand first.
    QCOMPARE(best.link, QByteArray("http://pages.example/a.htm"));
    QCOMPARE(best.engine, QByteArray("Google"));
    QCOMPARE(best.httpStatus, 200);
    QCOMPARE(best.bytes, 11);
    // The file itself stores the saved page as the bare name 1.htm, while readManifest gives back
    // the path that the run's rows hold.
    const QJsonObject file =
        QJsonDocument::fromJson([&] {
            QFile json(manifestPath(runFolder));
            return json.open(QIODevice::ReadOnly) ? json.readAll() : QByteArray();
        }())
            .object();
    QCOMPARE(file.value(QStringLiteral("rows")).toArray().first()[QStringLiteral("savedName")],
             QJsonValue(QStringLiteral("1.htm")));
    // Each link looked up below is one that the search page listed.
    auto rowOf = [&](const QByteArray &link) {
        return *std::find_if(manifest.rows.cbegin(), manifest.rows.cend(),
                             [&](const ResultRow &row) { return row.link == link; });
    };
    // /gone has no route, and the row keeps the server's 404.
    QCOMPARE(rowOf("http://pages.example/gone").httpStatus, 404);
    QCOMPARE(rowOf("http://pages.example/big").reason, QByteArray("not downloaded: size limits"));
    QCOMPARE(rowOf("http://pages.example/big").bytes, 0);
}

void TestRunManifest::savingOffWritesNone()
{
    TestHttpServer server;
    server.route("/search", {200, {}, googlePage({"http://pages.example/a.htm"})});
    RunFixture fixture(googleOnly());
    useProxy(fixture.host, server);
    // With saving off, the run still lists its row but never creates the root folder.
    fixture.host.options.save = false;
    fixture.start();
    QCOMPARE(fixture.rows().size(), 1);
    QVERIFY(!QFileInfo::exists(fixture.host.settings.RootDir));
}

void TestRunManifest::killedRunLeavesRowsWritten()
{
    TestHttpServer server;
    server.route("/search",
                 {200,
                  {},
                  googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm",
                              "http://pages.example/hangs", "http://pages.example/never"})});
    server.route("/a.htm", {200, {}, "cat"});
    server.route("/b.htm", {200, {}, "cat cat"});
    // A silent response never answers, so the run stays on /hangs.
    Response silent;
    silent.silent = true;
    server.route("/hangs", silent);
    RunFixture fixture(googleOnly());
    // 60000 ms of silence are allowed, well past the 10000 ms wait below, so the run is still busy
    // when it is checked.
    fixture.run.requestOptions().silenceTimeout = 60000;
    useProxy(fixture.host, server);
    fixture.host.options.wordsOk = "cat";

    // The run starts without being awaited, so the test can poll the files while the run hangs.
    QCoro::Task<void> run = fixture.run.start();
    // The run hangs on its third link; a periodic write shows the first two,
    // and the manifest as a whole, since it is only ever replaced and its
    // journal only appended to.
    const QString path = manifestPath(fixture.state.SaveDir);
    RunManifest manifest;
    // Gives -1 while the manifest does not read, and otherwise the number of rows that have a
    // status.
    auto screened = [&] {
        if (!readManifest(fixture.state.SaveDir, &manifest).isEmpty())
            return qsizetype(-1);
        return std::count_if(
            manifest.rows.cbegin(), manifest.rows.cend(),
            [](const ResultRow &row) { return row.status != ResultRow::NoStatus; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(screened(), 2, 10000);
    QVERIFY(fixture.run.isBusy());
    QCOMPARE(manifest.state, RunManifest::State::Running);
    QVERIFY(!manifest.ended.isValid());
    // b.htm holds "cat" twice, so its value is 2.
    QCOMPARE(valuesByLink(manifest.rows).value("http://pages.example/b.htm"), 2);
    // Nothing but the manifest, its journal and the two pages: no temporary
    // file left.
    QCOMPARE(QDir(fixture.state.SaveDir).entryList(QDir::Files),
             QStringList({QStringLiteral("1.htm"), QStringLiteral("2.htm"),
                          QStringLiteral("run.journal"), QStringLiteral("run.json")}));
    QVERIFY(QFileInfo(path).size() > 0);

    // Stopping ends the hung fetch. waitFor lets the run finish its end steps, including its last
    // write.
    fixture.run.stop();
    QCoro::waitFor(run);
    QCOMPARE(readManifest(fixture.state.SaveDir, &manifest), QString());
    QCOMPARE(manifest.state, RunManifest::State::Stopped);
    QCOMPARE(manifest.rows.size(), 3);
    // The end folds the journal in: the manifest alone is left.
    QVERIFY(!QFileInfo::exists(journalPath(fixture.state.SaveDir)));
}

void TestRunManifest::journalOfAKilledRun_data()
{
    // Each case names a change to the copied journal and the text the read's error must contain.
    // An empty problem means the read must succeed and give the rows of the last write.
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("problem");
    QTest::newRow("as written") << QByteArray() << QString();
    // A torn or damaged last line reads without error; only a damaged line with another line after
    // it is refused.
    QTest::newRow("last line torn") << QByteArray("<torn>") << QString();
    QTest::newRow("last line damaged") << QByteArray("<damaged last>") << QString();
    QTest::newRow("damaged line before another")
        << QByteArray("<damaged inside>") << QStringLiteral("journal line");
    QTest::newRow("saved name climbs out")
        << QByteArray("<climbs>") << QStringLiteral("is not a file of the run folder");
    QTest::newRow("over the bound") << QByteArray("<large>") << QStringLiteral("larger than");
    QTest::newRow("a link") << QByteArray("<link>") << QStringLiteral("a link");
    QTest::newRow("left from before the last whole write") << QByteArray("<stale>") << QString();
}

// A run killed between two writes leaves its manifest and journal; they read
// as the list at the last write, whatever the kill cut off.
void TestRunManifest::journalOfAKilledRun()
{
    QFETCH(QByteArray, change);
    QFETCH(QString, problem);
    QTemporaryDir root;
    const QString running = root.filePath(QStringLiteral("running"));
    const QString killed = root.filePath(QStringLiteral("killed"));
    QVERIFY(QDir().mkpath(running) && QDir().mkpath(killed));
    ResultsModel results;
    EngineReport report;
    RunState state;
    QList<ResultRow> atWholeWrite;
    QList<ResultRow> atLastWrite;
    {
        // With 3600000 ms between periodic writes, the writer writes in this test only when
        // write() is called. The run.json copied below holds what it wrote when it was made, and
        // each write() goes into the journal.
        ManifestWriter writer(running, CommandOptions(), results, report, state, 3600000);
        QList<ResultsModel::RowId> ids;
        for (int i = 0; i < 5; ++i) {
            ResultRow row;
            row.link = "http://a.example/" + QByteArray::number(i);
            row.value = i % 2;
            ids.append(results.addRow(row));
        }
        writer.write();
        // Listed, then its page and value set, as a run does; one dropped.
        results.setTransfer(ids[0], 200, 11);
        // The saved page is named in the killed folder, the one read later, so the name stands
        // inside that run folder; no page is created there.
        results.setSavedPath(ids[0], QDir(killed).filePath(QStringLiteral("1.htm")));
        results.setValue(ids[0], 3);
        results.setStatus(ids[0], ResultRow::Green);
        results.setValue(ids[3], 1);
        results.removeRow(ids[2]);
        EngineReportEntry engine;
        engine.engine = "Google";
        engine.found = 5;
        report.append(engine);
        // The second write records the changes and the engine entry. atLastWrite is what the read
        // must give back.
        writer.write();
        atLastWrite = results.rowsInOrder();
        // A run goes on after its last write; the kill loses that.
        results.setValue(ids[1], 7);
        // The files are copied while the writer still exists, as a kill would leave them. The
        // writer's end, at the close of this block, folds the running folder's journal in, as the
        // check below shows.
        for (const QString &name : {QStringLiteral("run.json"), QStringLiteral("run.journal")})
            QVERIFY(QFile::copy(QDir(running).filePath(name), QDir(killed).filePath(name)));
    }
    QVERIFY(!QFileInfo::exists(journalPath(running)));
    const QString journal = journalPath(killed);
    auto appendBytes = [&](const QByteArray &bytes) {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        file.write(bytes);
    };
    // The <torn> case appends the first 20 bytes of a line, with no newline.
    if (change == "<torn>") {
        appendBytes(journalRow({1, 99}, ResultRow()).left(20));
    } else if (change == "<damaged last>") {
        // The <damaged last> case appends a last line of 40 NUL bytes.
        appendBytes(QByteArray(40, '\0') + '\n');
    } else if (change == "<damaged inside>") {
        // The <damaged inside> case appends a broken line with a good line after it, so the damage
        // is not at the end.
        appendBytes("{\"id\": \n" + journalDropped(1));
    } else if (change == "<climbs>") {
        ResultRow row;
        row.savedPath = QStringLiteral("/etc/passwd");
        // The <climbs> case appends a row whose saved name climbs out of the folder, followed by
        // another line so that it is not the last.
        appendBytes(journalRow({1, 99}, row).replace("passwd", "../etc/passwd") +
                    journalDropped(2));
    } else if (change == "<large>") {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The <large> case grows the journal to one byte over maxManifestBytes.
        QVERIFY(file.resize(maxManifestBytes + 1));
    } else if (change == "<link>") {
        const QString outside = root.filePath(QStringLiteral("outside.journal"));
        // The <link> case moves the journal outside and leaves a symbolic link at its name.
        QVERIFY(QFile::rename(journal, outside));
        QVERIFY(QFile::link(outside, journal));
    } else if (change == "<stale>") {
        // A kill between the manifest written whole and its journal begun.
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The <stale> case writes a journal begun under the mark "before", and the test expects
        // none of its lines to be taken.
        file.write(journalStart("before") + journalDropped(1) + journalDropped(2));
    }

    RunManifest manifest;
    // AsNamed keeps saved names as written, without checking the files they name.
    const QString error = readManifest(killed, &manifest, SavedPages::AsNamed);
    if (!problem.isEmpty()) {
        QVERIFY2(error.contains(problem), qPrintable(error));
        return;
    }
    QCOMPARE(error, QString());
    // The state is Running, since the killed run never wrote its end.
    QCOMPARE(manifest.state, RunManifest::State::Running);
    if (change == "<stale>") {
        // The manifest alone, as written whole when the run began.
        QVERIFY(manifest.rows.isEmpty());
        QVERIFY(manifest.engines.isEmpty());
        return;
    }
    QCOMPARE(describe(manifest.rows), describe(atLastWrite));
    QCOMPARE(manifest.engines.size(), 1);
    QCOMPARE(manifest.engines.first().found, 5);
    // Written back, it holds everything and names no journal.
    QCOMPARE(writeManifest(killed, manifest), QString());
    QVERIFY(!QFileInfo::exists(journal));
    RunManifest again;
    QCOMPARE(readManifest(killed, &again, SavedPages::AsNamed), QString());
    QCOMPARE(describe(again.rows), describe(atLastWrite));
}

void TestRunManifest::versionOneIsRead()
{
    QTemporaryDir folder;
    RunManifest written;
    written.state = RunManifest::State::Done;
    for (int i = 0; i < 3; ++i) {
        ResultRow row;
        row.link = "http://a.example/" + QByteArray::number(i);
        row.value = 2 - i;
        written.rows.append(row);
    }
    QByteArray json = manifestJson(written);
    // manifestJson writes version 2. The same text marked as version 1 must read to the same rows
    // and state.
    QVERIFY(json.contains("\"version\": 2"));
    json.replace("\"version\": 2", "\"version\": 1");
    writeFile(manifestPath(folder.path()), json);
    RunManifest manifest;
    QCOMPARE(readManifest(folder.path(), &manifest), QString());
    QCOMPARE(describe(manifest.rows), describe(written.rows));
    QCOMPARE(manifest.state, RunManifest::State::Done);
}

void TestRunManifest::writerFollowsEnginesEndingInAnyOrder()
{
    QTemporaryDir folder;
    ResultsModel results;
    EngineReport report;
    RunState state;
    // Written when asked only.
    ManifestWriter writer(folder.path(), CommandOptions(), results, report, state, 3600000);
    // Both engines are listed before the first write, while the results are still empty.
    EngineReportEntry asked;
    asked.engine = "First";
    report.append(asked);
    asked.engine = "Second";
    report.append(asked);
    writer.write();

    // With several connections the first engine may end last.
    report.entry(1).status = 200;
    report.entry(1).found = 3;
    // Each write records every entry by its position, so entry 1 ending first and entry 0 ending
    // after still leave 5 and 3 in report order.
    writer.write();
    report.entry(0).status = 200;
    report.entry(0).found = 5;
    writer.write();

    RunManifest manifest;
    QCOMPARE(readManifest(folder.path(), &manifest), QString());
    QCOMPARE(manifest.engines.size(), 2);
    QCOMPARE(manifest.engines.at(0).found, 5);
    QCOMPARE(manifest.engines.at(1).found, 3);
}

void TestRunManifest::failedRunSaysSo()
{
    TestHttpServer server;
    server.route("/search", {200, {}, googlePage({"http://pages.example/a.htm"})});
    RunFixture fixture(googleOnly());
    useProxy(fixture.host, server);
    // The host throws inside the run, and errorOf gives the exception's text. The manifest must
    // still be there, with state Failed.
    fixture.host.settingsThrowInside = true;
    QCOMPARE(QCoro::waitFor(errorOf(fixture.run.start())), QStringLiteral("std::bad_alloc"));
    RunManifest manifest;
    QCOMPARE(readManifest(fixture.state.SaveDir, &manifest), QString());
    QCOMPARE(manifest.state, RunManifest::State::Failed);
}

void TestRunManifest::linkBytesSurvive_data()
{
    QTest::addColumn<QByteArray>("link");
    // These links are not valid UTF-8, carry control bytes, imitate JSON quoting, hold a NUL byte
    // or are empty; each must come back byte for byte.
    QTest::newRow("ascii") << QByteArray("http://a.example/p?q=1&r=%20");
    QTest::newRow("utf-8") << QByteArray("http://a.example/\xc3\xa9t\xc3\xa9");
    QTest::newRow("latin-1 byte") << QByteArray("http://a.example/\xe9t\xe9");
    QTest::newRow("cut sequence") << QByteArray("http://a.example/\xe2\x82");
    QTest::newRow("overlong") << QByteArray("http://a.example/\xc0\xaf..");
    QTest::newRow("surrogate") << QByteArray("http://a.example/\xed\xa0\x80");
    QTest::newRow("controls") << QByteArray("http://a.example/\r\n\x1b[2J\x7f\t\b\f\x01");
    QTest::newRow("quotes") << QByteArray("http://a.example/\"},{\\\"\\u0041\\");
    QTest::newRow("nul") << QByteArray("a\0b", 3);
    QTest::newRow("empty") << QByteArray();
}

void TestRunManifest::linkBytesSurvive()
{
    QFETCH(QByteArray, link);
    RunManifest manifest;
    ResultRow row;
    row.link = link;
    // The same bytes go into several text fields and one option, so the encoding of each field is
    // checked.
    row.reason = link;
    row.caption = "5";
    row.value = 5;
    row.engine = link;
    row.size = link;
    row.charset = "windows-1252";
    row.savedPath = QStringLiteral("/runs/1/1.htm");
    manifest.rows.append(row);
    manifest.options.wordsOk = link;
    const QByteArray json = manifestJson(manifest);
    // Whatever the bytes, the written text stays valid JSON.
    QVERIFY(!QJsonDocument::fromJson(json).isNull());

    // Rows are written as text of their own: the object the report's rows are.
    const QJsonObject expected = rowJson(row, JsonTexts::Exact);
    QCOMPARE(QJsonDocument::fromJson(json).object().value(u"rows").toArray().at(0).toObject(),
             expected);
    // A journal entry is a single line ending in a newline, so newlines inside the link must be
    // escaped within it.
    const QByteArray line = journalRow({7, 9}, row);
    QVERIFY(line.endsWith('\n') && line.count('\n') == 1);
    const QJsonObject journalled = QJsonDocument::fromJson(line).object();
    QCOMPARE(journalled.value(u"row").toObject(), expected);
    // {7, 9} is written as id 7 and order 9.
    QCOMPARE(journalled.value(u"id").toInteger(), 7);
    QCOMPARE(journalled.value(u"order").toInteger(), 9);
    RunManifest read;
    // parseManifest resolves the saved name 1.htm against the folder it is given.
    QCOMPARE(parseManifest(json, QStringLiteral("/runs/1"), &read), QString());
    QCOMPARE(read.rows.size(), 1);
    QCOMPARE(read.rows.first().link, link);
    QCOMPARE(read.rows.first().reason, link);
    QCOMPARE(read.options.wordsOk, link);
}

void TestRunManifest::engineOutcomesSurvive_data()
{
    QTest::addColumn<QByteArray>("written"); // the error word as the file holds it
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<QByteArray>("reason");
    // There is one case per error word other than HttpError::None. Read back, the word is the
    // failure kind, and no separate reason is shown.
    for (const HttpErrorWords &line : httpErrorWords) {
        if (line.error != HttpError::None)
            QTest::newRow(line.kind)
                << QByteArray(line.kind) << QByteArray(line.kind) << QByteArray();
    }
    // An empty word means the engine answered and has no failure kind.
    QTest::newRow("answered") << QByteArray() << QByteArray() << QByteArray();
    // A later version's word: failed, never answered, and the word is shown.
    QTest::newRow("unknown kind") << QByteArray("quota-spent") << QByteArray("quota-spent")
                                  << QByteArray("quota-spent");
}

void TestRunManifest::engineOutcomesSurvive()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, failure);
    QFETCH(QByteArray, reason);
    RunManifest manifest;
    EngineReportEntry entry;
    entry.engine = "Google";
    entry.status = 200;
    entry.found = 4;
    entry.silenceTimeout = 15000;
    entry.bodyCap = 1024;
    manifest.engines.append(entry);
    QByteArray json = manifestJson(manifest);
    // An answered entry is written with an empty error, and the case's word is put in its place.
    json.replace("\"error\": \"\"", QByteArray("\"error\": \"" + written + '"'));

    RunManifest read;
    QCOMPARE(parseManifest(json, QStringLiteral("/runs/1"), &read), QString());
    const EngineReportEntry &back = read.engines.first();
    QCOMPARE(back.failureKind(), failure);
    // answered() holds exactly when there is no failure kind.
    QCOMPARE(back.answered(), failure.isEmpty());
    if (!reason.isEmpty())
        QCOMPARE(back.reasonText(), reason);
    // The word is written again as it was read.
    QVERIFY(manifestJson(read).contains(QByteArray("\"error\": \"" + written + '"')));
}

// A stopped run's cut rows and the links it never screened survive a round
// trip; a manifest written before either was kept reads as it did.
void TestRunManifest::stoppedRunSurvives()
{
    RunManifest manifest;
    manifest.state = RunManifest::State::Stopped;
    manifest.progress.engines = 3;
    manifest.progress.enginesAsked = 1;
    manifest.progress.links = 50;
    manifest.progress.screened = 16;
    manifest.progress.bytes = 3250000;
    ResultRow cut;
    cut.link = "http://pages.example/cut";
    cut.status = ResultRow::Stopped;
    cut.reason = "stopped";
    manifest.rows.append(cut);
    const QByteArray json = manifestJson(manifest);
    // linksNotScreened is written as links minus screened: 50 - 16 = 34.
    QVERIFY(json.contains("\"linksNotScreened\": 34"));
    // Rows are written compact, with no space after the colon, unlike the top level.
    QVERIFY(json.contains("\"status\":\"stopped\""));

    RunManifest read;
    QCOMPARE(parseManifest(json, QStringLiteral("/runs/1"), &read), QString());
    QCOMPARE(read.rows.first().status, int(ResultRow::Stopped));
    QVERIFY(read.progress.stopped);
    QCOMPARE(read.progress.engines, 3);
    QCOMPARE(read.progress.enginesAsked, 1);
    QCOMPARE(read.progress.links, 50);
    QCOMPARE(read.progress.linksNotScreened(), 34);
    QCOMPARE(read.progress.bytes, 3250000);

    // With no progress member and a status of "red" in place of "stopped", the text reads as a
    // manifest that kept neither.
    QJsonObject old = QJsonDocument::fromJson(json).object();
    old.remove(QStringLiteral("progress"));
    QJsonArray rows = old.value(QStringLiteral("rows")).toArray();
    QJsonObject row = rows.first().toObject();
    row.insert(QStringLiteral("status"), QStringLiteral("red"));
    rows.replace(0, row);
    old.insert(QStringLiteral("rows"), rows);
    RunManifest before;
    QCOMPARE(parseManifest(QJsonDocument(old).toJson(), QStringLiteral("/runs/1"), &before),
             QString());
    QCOMPARE(before.rows.first().status, int(ResultRow::Red));
    // With no progress member, links and linksNotScreened both read as 0.
    QCOMPARE(before.progress.links, 0);
    QCOMPARE(before.progress.linksNotScreened(), 0);
}

// Why an engine's answer was not read survives a manifest's round trip.
void TestRunManifest::engineReadingsSurvive()
{
    RunManifest manifest;
    EngineReportEntry missing;
    missing.engine = "Brave";
    missing.reading = EngineReportEntry::Reading::MissingSecret;
    missing.missingSecret = "brave";
    EngineReportEntry notJson;
    notJson.engine = "Crossref";
    notJson.status = 200;
    notJson.reading = EngineReportEntry::Reading::NotJson;
    manifest.engines = {missing, notJson};

    RunManifest read;
    QCOMPARE(parseManifest(manifestJson(manifest), QStringLiteral("/runs/1"), &read), QString());
    QCOMPARE(read.engines.size(), 2);
    // line() gives the whole text the entry shows, so the missing secret must survive along with
    // the reading.
    QCOMPARE(read.engines.at(0).line(), missing.line());
    QCOMPARE(read.engines.at(1).failureKind(), QByteArray("not-json"));
}

void TestRunManifest::damagedManifest_data()
{
    // A valid manifest of one row, with one field changed.
    auto with = [](const char *from, const char *to) {
        RunManifest manifest;
        ResultRow row;
        row.link = "http://a.example/";
        row.savedPath = QStringLiteral("/runs/1/1.htm");
        manifest.rows.append(row);
        QByteArray json = manifestJson(manifest);
        const qsizetype at = json.indexOf(from);
        // When from is not found, a marker text is returned, so the case reads that marker instead
        // of an unchanged valid manifest.
        return at < 0 ? QByteArray("<" + QByteArray(from) + " not found>")
                      : json.replace(at, qstrlen(from), to);
    };
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");
    // An empty json means no file is written at all.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("no such file");
    QTest::newRow("not JSON") << QByteArray("{\"format\": \"korvanel-run\", ")
                              << QStringLiteral("not JSON");
    // The manifest is left unchanged, then cut to its first 200 bytes.
    QTest::newRow("cut short") << with("\"rows\"", "\"rows\"").left(200)
                               << QStringLiteral("not JSON");
    QTest::newRow("other JSON") << QByteArray("[1, 2]") << QStringLiteral("not a run manifest");
    QTest::newRow("later version")
        << with("\"version\": 2", "\"version\": 3") << QStringLiteral("version 3 is not known");
    QTest::newRow("version 0") << with("\"version\": 2", "\"version\": 0")
                               << QStringLiteral("version 0 is not known");
    QTest::newRow("no version") << with("\"version\": 2", "\"versio\": 2")
                                << QStringLiteral("version (none) is not known");
    // A saved name must be a bare file name in the run folder: parent steps, an absolute path, a
    // subfolder and a backslash are each refused.
    QTest::newRow("climbs out") << with("\"1.htm\"", "\"../../etc/passwd\"")
                                << QStringLiteral("row 1: the saved name \"../../etc/passwd\"");
    QTest::newRow("parent") << with("\"1.htm\"", "\"..\"")
                            << QStringLiteral("row 1: the saved name \"..\"");
    QTest::newRow("absolute") << with("\"1.htm\"", "\"/etc/passwd\"")
                              << QStringLiteral("is not a file of the run folder");
    QTest::newRow("sub-folder") << with("\"1.htm\"", "\"sub/1.htm\"")
                                << QStringLiteral("is not a file of the run folder");
    QTest::newRow("backslash") << with("\"1.htm\"", "\"..\\\\1.htm\"")
                               << QStringLiteral("is not a file of the run folder");
    // 3000000000 is above the largest qint32, 2147483647.
    QTest::newRow("value too large") << with("\"value\":0", "\"value\":3000000000")
                                     << QStringLiteral("row 1: \"value\" is not a whole number");
    // bytes must not be negative.
    QTest::newRow("negative bytes") << with("\"bytes\":0", "\"bytes\":-1")
                                    << QStringLiteral("row 1: \"bytes\" is not a whole number");
    QTest::newRow("fraction") << with("\"httpStatus\":0", "\"httpStatus\":200.5")
                              << QStringLiteral("row 1: \"httpStatus\" is not a whole number");
    QTest::newRow("unknown status") << with("\"value\":0", "\"value\":0, \"status\": \"blue\"")
                                    << QStringLiteral("row 1: \"status\" is not one of");
    QTest::newRow("row not an object")
        << with("\"rows\": [", "\"rows\": [1, ") << QStringLiteral("row 1: not an object");
    // A link may be written as an object with a base64 member, and "!!" is not valid base64.
    QTest::newRow("bad base64") << with("\"http://a.example/\"", "{\"base64\": \"!!\"}")
                                << QStringLiteral("row 1: \"link\" is not base64");
    // The <large> and <link> cases are built by the test function rather than written as text.
    QTest::newRow("too large") << QByteArray("<large>") << QStringLiteral("larger than");
    QTest::newRow("link to a manifest outside")
        << QByteArray("<link>") << QStringLiteral("a link, not a file of the run folder");
}

void TestRunManifest::damagedManifest()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("1"));
    QVERIFY(QDir().mkpath(folder));
    // Files stand on both sides of the run folder, so the checks do not depend on a named file
    // being missing.
    writeFile(root.filePath(QStringLiteral("passwd")), "outside");
    writeFile(QDir(folder).filePath(QStringLiteral("1.htm")), "cat");
    // <large> writes a manifest one byte past maxManifestBytes. <link> writes a valid manifest
    // outside, reached through a symbolic link at the manifest's name.
    if (json == "<large>") {
        QFile file(manifestPath(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(maxManifestBytes + 1));
    } else if (json == "<link>") {
        const QString outside = root.filePath(QStringLiteral("outside.json"));
        writeFile(outside, manifestJson(RunManifest()));
        QVERIFY(QFile::link(outside, manifestPath(folder)));
    } else if (!json.isEmpty()) {
        writeFile(manifestPath(folder), json);
    }
    // A snapshot of every file under root, which the end of the test uses to show the failed read
    // changed nothing on disk.
    const QByteArrayList before = folderContents(root.path());

    RunManifest manifest;
    // A value the read would overwrite, so the test can check that a failed read leaves the target
    // as it was.
    manifest.program = "untouched";
    const QString error = readManifest(folder, &manifest);
    QVERIFY2(error.contains(problem), qPrintable(error));
    QCOMPARE(manifest.program, QByteArray("untouched"));
    QCOMPARE(folderContents(root.path()), before);
}

void TestRunManifest::readInBlocksAsWhole_data()
{
    RunManifest manifest;
    manifest.program = "Korvanel";
    manifest.state = RunManifest::State::Stopped;
    manifest.started = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
    manifest.options.searchString = "pet food";
    EngineReportEntry engine;
    engine.engine = "Google";
    engine.found = 3;
    manifest.engines.append(engine);
    // One link is full of JSON punctuation and escape-like text, and the other is not UTF-8.
    const QByteArray oddLink = "http://a.example/\\\"}]{[,\\u0041\xc3\xa9";
    const QByteArray notUtf8 = "http://b.example/\xff\xfe";
    for (const QByteArray &link : {QByteArray("http://c.example/"), oddLink, notUtf8}) {
        ResultRow row;
        row.link = link;
        row.engine = "Google";
        row.caption = "3";
        row.value = 3;
        row.status = ResultRow::Yellow;
        row.reason = "not downloaded: size limits";
        row.charset = "utf-8";
        row.savedPath = QStringLiteral("/runs/1/%1.htm").arg(manifest.rows.size() + 1);
        manifest.rows.append(row);
    }
    const QByteArray written = manifestJson(manifest);
    auto with = [&written](const char *from, const char *to) {
        QByteArray json = written;
        const qsizetype at = json.indexOf(from);
        return at < 0 ? QByteArray("<" + QByteArray(from) + " not found>")
                      : json.replace(at, qstrlen(from), to);
    };
    // The rows member, the last, taken out with the comma before it, and put
    // back first.
    const qsizetype rowsAt = written.indexOf("\"rows\": [");
    // "\n    ]" is six bytes long, so rowsEnd points just past the closing bracket of rows, before
    // the final "\n}". rowsCut is the comma that ends the member before rows. Removing [rowsCut,
    // rowsEnd) drops that comma and the whole member, and inserting at 1, right after the opening
    // brace, puts the member back first with a comma of its own.
    const qsizetype rowsEnd = written.indexOf("\n    ]\n}", rowsAt) + 6;
    const qsizetype rowsCut = written.lastIndexOf(',', rowsAt);
    QByteArray rowsFirst = written;
    rowsFirst.remove(rowsCut, rowsEnd - rowsCut);
    rowsFirst.insert(1, written.mid(rowsAt, rowsEnd - rowsAt) + ',');

    RunManifest many = manifest;
    many.rows.clear();
    // 3000 rows, each link given its index so that all stay distinct.
    for (int i = 0; i < 3000; ++i) {
        ResultRow row = manifest.rows.at(i % 3);
        row.link += QByteArray::number(i);
        many.rows.append(row);
    }
    RunManifest longLink = manifest;
    // A single link of 300 KiB.
    longLink.rows[1].link = QByteArray(300 * 1024, 'x');
    RunManifest keyed = manifest;
    // A journal mark and keys, so the rows carry ids for a journal.
    keyed.journal = "mark";
    keyed.keys = {{1, 4}, {2, 5}, {3, 6}};

    QTest::addColumn<QByteArray>("json");
    // Whether the reader in blocks reads it, or leaves it to the whole-text
    // parser.
    QTest::addColumn<bool>("inBlocks");
    // A case marked false may still parse whole. The flag says only which reader settles it.
    QTest::newRow("as written") << written << true;
    QTest::newRow("compact") << QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact)
                             << true;
    QTest::newRow("rows first") << rowsFirst << true;
    QTest::newRow("blanks of all kinds")
        << QByteArray(written).replace("\n", "\r\n\t ").replace("[", "[ \n") << true;
    QTest::newRow("no rows") << QByteArray(written).remove(rowsCut, rowsEnd - rowsCut) << true;
    QTest::newRow("no rows in the list") << with("\"rows\": [", "\"rows\": [ ], \"x\": [") << true;
    QTest::newRow("many rows over many blocks") << manifestJson(many) << true;
    QTest::newRow("a row longer than a block") << manifestJson(longLink) << true;
    QTest::newRow("rows with keys for a journal") << manifestJson(keyed) << true;
    // Keys that the block reader cannot take hand the text over to the whole-text parser.
    QTest::newRow("keys that are no numbers without a journal")
        << with("\"value\":3", "\"value\":3, \"id\": \"x\"") << false;
    QTest::newRow("keys that are no numbers with a journal")
        << manifestJson(keyed).replace("\"id\":2", "\"id\":-2") << false;
    // An escaped member name and a duplicated rows member are also left to the whole-text parser.
    QTest::newRow("rows named with an escape") << with("\"rows\"", "\"r\\u006fws\"") << false;
    QTest::newRow("rows twice") << with("\"rows\": [", "\"rows\": [], \"rows\": [") << false;
    QTest::newRow("a row not an object") << with("\"rows\": [", "\"rows\": [1, ") << false;
    QTest::newRow("a damaged row") << with("\"2.htm\"", "\"../2.htm\"") << false;
    QTest::newRow("a row of bad JSON") << with("\"value\":3", "\"value\":3,") << false;
    QTest::newRow("rows not a list")
        << QByteArray(written).replace(rowsAt, rowsEnd - rowsAt, "\"rows\": {}") << false;
    QTest::newRow("a comma after the last entry") << with("\n    ]\n}", ",\n    ]\n}") << false;
    QTest::newRow("a comma after the last member") << with("\n}", ",\n}") << false;
    QTest::newRow("a damaged member") << with("\"stopped\"", "\"sleeping\"") << false;
    QTest::newRow("a later version") << with("\"version\": 2", "\"version\": 3") << false;
    // The text is cut inside a row, or just after the rows member, so the object never closes.
    QTest::newRow("cut in a row") << written.left(rowsAt + 300) << false;
    QTest::newRow("cut after a member") << written.left(rowsEnd) << false;
    QTest::newRow("more after the end") << written + "{}" << false;
    // A leading byte order mark is left to the whole-text parser too.
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + written << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a list") << QByteArray("[1, 2]") << false;
    QTest::newRow("an empty object") << QByteArray("{ }") << false;
    QTest::newRow("a lone bracket in a member")
        << with("\"options\": {", "\"options\": {]") << false;
}

void TestRunManifest::readInBlocksAsWhole()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, inBlocks);
    const QString folder = QStringLiteral("/runs/1");
    RunManifest whole;
    // The whole-text parser's answer, which both the block reader and readManifest must agree
    // with.
    const QString problem = parseManifest(json, folder, &whole);

    QBuffer buffer(&json);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    RunManifest blocks;
    const ManifestStream streamed = readManifestStream(buffer, json.size() + 1, folder, &blocks);
    // The block reader reports Read only for the cases it settles itself.
    QCOMPARE(streamed == ManifestStream::Read, inBlocks);
    if (inBlocks) {
        QCOMPARE(problem, QString());
        // Written out again, both readings must give the same text.
        QCOMPARE(manifestJson(blocks), manifestJson(whole));
        QCOMPARE(describe(blocks.rows), describe(whole.rows));
        QCOMPARE(blocks.keys.size(), whole.keys.size());
    }

    // From the folder: the same manifest, or the same problem.
    QTemporaryDir root;
    writeFile(manifestPath(root.path()), json);
    RunManifest read;
    // readManifest gives the same problem as the whole-text parse. Saved names are compared by
    // file name only, since the folders differ.
    QCOMPARE(readManifest(root.path(), &read, SavedPages::AsNamed), problem);
    if (problem.isEmpty()) {
        QCOMPARE(read.rows.size(), whole.rows.size());
        for (qsizetype i = 0; i < read.rows.size(); ++i) {
            QCOMPARE(read.rows.at(i).link, whole.rows.at(i).link);
            QCOMPARE(QFileInfo(read.rows.at(i).savedPath).fileName(),
                     QFileInfo(whole.rows.at(i).savedPath).fileName());
        }
        QCOMPARE(read.options.searchString, whole.options.searchString);
    }
}

void TestRunManifest::rescoreMatchesFreshRun_data()
{
    QTest::addColumn<QByteArray>("wordsOk");
    QTest::addColumn<QByteArray>("wordsBad");
    QTest::addColumn<bool>("allWords");
    QTest::newRow("the run's own words") << QByteArray("cat") << QByteArray("spam") << false;
    QTest::newRow("other words") << QByteArray("dog,cat") << QByteArray() << false;
    QTest::newRow("all words") << QByteArray("dog,cat") << QByteArray() << true;
    QTest::newRow("forbidden now") << QByteArray("cat") << QByteArray("dog") << false;
    QTest::newRow("no words") << QByteArray() << QByteArray() << false;
}

void TestRunManifest::rescoreMatchesFreshRun()
{
    QFETCH(QByteArray, wordsOk);
    QFETCH(QByteArray, wordsBad);
    QFETCH(bool, allWords);
    TestHttpServer server;
    server.route("/search", {200,
                             {},
                             googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm",
                                         "http://pages.example/c.htm", "http://pages.example/d.htm",
                                         "http://pages.example/none"})});
    // These pages test counting: c has a NUL byte inside, d has mixed case after 12 KiB of filler,
    // and /none has no route.
    server.route("/a.htm", {200, {}, "cat cat dog"});
    server.route("/b.htm", {200, {}, "cat spam dog dog dog"});
    server.route("/c.htm", {200, {}, QByteArray("dog\0cat cat", 11)});
    server.route("/d.htm", {200, {}, QByteArray(12 * 1024, 'c') + " Cat CAT"});
    auto runWith = [&](const QByteArray &ok, const QByteArray &bad, bool all) {
        auto fixture = std::make_unique<RunFixture>(googleOnly());
        useProxy(fixture->host, server);
        fixture->host.options.wordsOk = ok;
        fixture->host.options.wordsBad = bad;
        fixture->host.options.allWords = all;
        // Yellow is 2 in both runs, matching the bound of 2 handed to rescoredRows below.
        fixture->host.settings.Yellow = QStringLiteral("2");
        fixture->start();
        return fixture;
    };
    // The first run always uses its own words; the second runs fresh with the case's words.
    const auto first = runWith("cat", "spam", false);
    RunManifest manifest;
    QCOMPARE(readManifest(first->state.SaveDir, &manifest), QString());
    const QByteArray manifestBefore = manifestJson(manifest);

    // Rescored from the saved pages alone, the values must equal those of the fresh run, caption
    // and status must follow the value, and the rows must stand by value, highest first.
    const QList<ResultRow> rescored = rescoredRows(manifest.rows, {wordsOk, wordsBad, allWords, 2});
    const QList<ResultRow> fresh = runWith(wordsOk, wordsBad, allWords)->rows();
    QCOMPARE(valuesByLink(rescored), valuesByLink(fresh));
    for (const ResultRow &row : rescored) {
        QCOMPARE(row.caption, QByteArray::number(row.value));
        QCOMPARE(row.status, statusForValue(row.value, 2));
    }
    for (qsizetype i = 1; i < rescored.size(); ++i)
        QVERIFY(rescored.at(i - 1).value >= rescored.at(i).value);
    // Rescoring asks nothing and leaves the manifest as it was.
    RunManifest after;
    QCOMPARE(readManifest(first->state.SaveDir, &after), QString());
    // The manifest written out again is byte for byte what it was.
    QCOMPARE(manifestJson(after), manifestBefore);
}

// The charset a page was read in goes into the manifest with its row, so that
// a rescore reads the page as the run did; a manifest written without it
// reads as one whose pages tell their charset by their bytes alone.
void TestRunManifest::rescoreReadsEachPageInItsCharset()
{
    TestHttpServer server;
    server.route(
        "/search",
        {200, {}, googlePage({"http://pages.example/a.htm", "http://pages.example/b.htm"})});
    // a.htm names its charset in the header. b.htm names none, so its charset is told from its
    // bytes.
    server.route("/a.htm", {200,
                            {{"Content-Type", "text/html; charset=windows-1251"}},
                            "\xCA\xEE\xF8\xEA\xE0 \xEA\xEE\xF8\xEA\xE0"});
    server.route("/b.htm", {200, {}, "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0"});
    RunFixture fixture(googleOnly());
    useProxy(fixture.host, server);
    fixture.host.options.wordsOk = "кошка";
    fixture.start();
    const QString runFolder = fixture.state.SaveDir;

    RunManifest manifest;
    QCOMPARE(readManifest(runFolder, &manifest), QString());
    QCOMPARE(describe(manifest.rows), describe(fixture.rows()));
    const auto charsets = [](const QList<ResultRow> &rows) {
        QMap<QByteArray, QByteArray> byLink;
        for (const ResultRow &row : rows)
            byLink.insert(row.link, row.charset);
        return byLink;
    };
    // These are the charsets recorded with the rows.
    const QMap<QByteArray, QByteArray> recorded{{"http://pages.example/a.htm", "windows-1251"},
                                                {"http://pages.example/b.htm", "UTF-8"}};
    QCOMPARE(charsets(manifest.rows), recorded);
    const QMap<QByteArray, qint32> values{{"http://pages.example/a.htm", 2},
                                          {"http://pages.example/b.htm", 1}};
    // The word is given in capitals. The fifth field, a fallback charset, does not matter for rows
    // that carry their own.
    QCOMPARE(valuesByLink(rescoredRows(manifest.rows, {"КОШКА", "", false, 10, "KOI8-R"})), values);

    // The same manifest as written before rows told their charset.
    QFile file(manifestPath(runFolder));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    // The charset is stripped from each row, making a manifest as written before rows carried one.
    for (QJsonValueRef row : rows) {
        QJsonObject object = row.toObject();
        QVERIFY(object.contains(QStringLiteral("charset")));
        object.remove(QStringLiteral("charset"));
        row = object;
    }
    root.insert(QStringLiteral("rows"), rows);
    writeFile(manifestPath(runFolder), QJsonDocument(root).toJson());
    RunManifest old;
    QCOMPARE(readManifest(runFolder, &old), QString());
    QCOMPARE(charsets(old.rows),
             (QMap<QByteArray, QByteArray>{{"http://pages.example/a.htm", ""},
                                           {"http://pages.example/b.htm", ""}}));
    // Without recorded charsets, the fallback decides for a.htm. windows-1251 gives the values
    // above, while windows-1252 gives a.htm 0; b.htm scores 1 either way.
    QCOMPARE(valuesByLink(rescoredRows(old.rows, {"КОШКА", "", false, 10, "windows-1251"})),
             values);
    const QMap<QByteArray, qint32> misread{{"http://pages.example/a.htm", 0},
                                           {"http://pages.example/b.htm", 1}};
    QCOMPARE(valuesByLink(rescoredRows(old.rows, {"КОШКА", "", false, 10, "windows-1252"})),
             misread);
}

void TestRunManifest::rescoreReadsOnlyRegularFiles()
{
    QTemporaryDir root;
    writeFile(root.filePath(QStringLiteral("secret")), "cat cat cat");
    // 1.htm is a symbolic link to a file holding three wanted words.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret")),
                        root.filePath(QStringLiteral("1.htm"))));
    writeFile(root.filePath(QStringLiteral("2.htm")), "cat");
    ResultRow linked;
    linked.savedPath = root.filePath(QStringLiteral("1.htm"));
    ResultRow plain;
    plain.savedPath = root.filePath(QStringLiteral("2.htm"));
    ResultRow folder;
    folder.savedPath = root.path();
    // Rescored, the rows sort by value: the plain page (value 1) comes first, then the link and
    // the folder, each with value 0 and in their list order.
    const QList<ResultRow> rows = rescoredRows({linked, plain, folder}, {"cat", "", false, 10});
    QCOMPARE(rows.at(0).savedPath, plain.savedPath);
    QCOMPARE(rows.at(0).value, 1);
    QCOMPARE(rows.at(1).value, 0);
    QCOMPARE(rows.at(2).value, 0);
}

// Rows of a manifest may all name one page of the largest size, by one path
// or by several: it is read once.
void TestRunManifest::rescoreReadsEachPageOnce()
{
    // The test is skipped where the system gives no read count.
    if (bytesReadSoFar() < 0)
        QSKIP("the system does not tell what the process has read");
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("sub")));
    const QString path = root.filePath(QStringLiteral("1.htm"));
    {
        // Sparse: it takes no room on the disk.
        QFile page(path);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("cat cat ");
        // The file is grown to maxSavedPageBytes: the first 8 bytes hold the words, and the rest
        // reads as zero bytes.
        QVERIFY(page.resize(maxSavedPageBytes));
    }
    QCOMPARE(QFileInfo(path).size(), maxSavedPageBytes);
    QList<ResultRow> rows;
    for (int i = 0; i < 40; ++i) {
        ResultRow row;
        row.link = "http://a.example/" + QByteArray::number(i);
        // Odd rows name the page directly and even rows go through sub/.., so the same page
        // appears under two paths.
        row.savedPath = i % 2 ? path : root.filePath(QStringLiteral("sub/../1.htm"));
        rows.append(row);
    }

    const qint64 before = bytesReadSoFar();
    const QList<ResultRow> rescored = rescoredRows(rows, {"cat", "", false, 10});
    const qint64 read = bytesReadSoFar() - before;
    // Forty reads of the page would be far above this limit, which allows one read plus 1 MiB of
    // slack for other reading.
    QVERIFY2(read < maxSavedPageBytes + 1024 * 1024, QByteArray::number(read).constData());
    QCOMPARE(rescored.size(), rows.size());
    for (qsizetype i = 0; i < rescored.size(); ++i) {
        QCOMPARE(rescored.at(i).link, rows.at(i).link);
        // Every row gets the page's value, 2, and no reason.
        QCOMPARE(rescored.at(i).value, 2);
        QCOMPARE(rescored.at(i).reason, QByteArray());
    }
}

void TestRunManifest::rescoreReadsNoMoreThanItsBound_data()
{
    // Pages a (7 bytes, value 2), b (3 bytes, value 1) and c (11 bytes,
    // value 3); each row as "<page> <value>", and "unread" when the bound
    // left its page unread.
    QTest::addColumn<QByteArrayList>("pages");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QByteArrayList>("rescored");
    // All three pages total 7 + 3 + 11 = 21 bytes, exactly the bound.
    QTest::newRow("all within") << QByteArrayList{"a", "b", "c"} << qint64(21)
                                << QByteArrayList{"c 3", "a 2", "b 1"};
    // a is read once for three rows: 7 + 3 = 10.
    QTest::newRow("a page counts once") << QByteArrayList{"a", "a", "b", "a"} << qint64(10)
                                        << QByteArrayList{"a 2", "a 2", "a 2", "b 1"};
    // After a (7), c (11) would make 18 > 10, so it is skipped, yet b (3) still fits and reaches
    // 10. Unread rows keep value 0 and fall below in list order.
    QTest::newRow("a page past the bound is not read, a smaller one is")
        << QByteArrayList{"a", "c", "b", "c"} << qint64(10)
        << QByteArrayList{"a 2", "b 1", "c 0 unread", "c 0 unread"};
    // A bound of 0 reads no page.
    QTest::newRow("no room at all")
        << QByteArrayList{"b", "a"} << qint64(0) << QByteArrayList{"b 0 unread", "a 0 unread"};
    // A row with no page reads nothing and keeps value 0 without the unread mark; b's 3 bytes fill
    // the bound.
    QTest::newRow("a row without a page reads nothing")
        << QByteArrayList{"", "b"} << qint64(3) << QByteArrayList{"b 1", " 0"};
}

void TestRunManifest::rescoreReadsNoMoreThanItsBound()
{
    QFETCH(QByteArrayList, pages);
    QFETCH(qint64, bound);
    QFETCH(QByteArrayList, rescored);
    QTemporaryDir root;
    writeFile(root.filePath(QStringLiteral("a")), "cat cat");
    writeFile(root.filePath(QStringLiteral("b")), "cat");
    writeFile(root.filePath(QStringLiteral("c")), "cat cat cat");
    QList<ResultRow> rows;
    for (const QByteArray &page : pages) {
        ResultRow row;
        row.link = page;
        if (!page.isEmpty())
            row.savedPath = root.filePath(QString::fromUtf8(page));
        rows.append(row);
    }
    // The wanted word is "cat", nothing is forbidden, allWords is off, and yellow is at 2.
    const ScoreWords words{"cat", "", false, 2};
    const auto described = [](const QList<ResultRow> &scored) {
        QByteArrayList texts;
        for (const ResultRow &row : scored) {
            QByteArray text = row.link + ' ' + QByteArray::number(row.value);
            // A row is marked unread when its reason is rescoreBoundReason. Any other reason is
            // spelled out, and a caption or status out of step with the value is flagged.
            if (row.reason == rescoreBoundReason)
                text += " unread";
            else if (!row.reason.isEmpty())
                text += " because " + row.reason;
            if (row.caption != QByteArray::number(row.value) ||
                row.status != statusForValue(row.value, 2))
                text += " marked otherwise";
            texts.append(text);
        }
        return texts;
    };

    // Rescore is stepped by hand until atEnd, then its rows are taken; bytesRead must never pass
    // the bound.
    Rescore rescore(rows, words, bound);
    while (!rescore.atEnd())
        rescore.step();
    QVERIFY(rescore.bytesRead() <= bound);
    const QList<ResultRow> bounded = rescore.takeRows();
    QCOMPARE(described(bounded), rescored);
    // rescoredRows with the same bound must give the same rows.
    QCOMPARE(described(rescoredRows(rows, words, bound)), rescored);
    // With room enough, a row left unread before is read and loses its reason.
    for (const QByteArray &row : described(rescoredRows(bounded, words)))
        QVERIFY2(!row.endsWith("unread"), row.constData());
}

void TestRunManifest::savedNamesThatAreNoPages_data()
{
    // Each case puts a kind of entry at the saved name and says whether a plain readManifest keeps
    // that name.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain file") << QByteArray("file") << true;
    // Deleted since: the preview and the desktop say so themselves.
    QTest::newRow("missing") << QByteArray("missing") << true;
    QTest::newRow("link to a file outside") << QByteArray("link") << false;
    QTest::newRow("link to nothing") << QByteArray("dangling") << false;
    QTest::newRow("folder") << QByteArray("folder") << false;
    QTest::newRow("larger than a page") << QByteArray("large") << false;
#ifdef Q_OS_UNIX
    QTest::newRow("pipe") << QByteArray("pipe") << false;
#endif
}

void TestRunManifest::savedNamesThatAreNoPages()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, kept);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("1"));
    QVERIFY(QDir().mkpath(folder));
    const QString outside = root.filePath(QStringLiteral("secret"));
    writeFile(outside, "cat");
    const QString page = QDir(folder).filePath(QStringLiteral("1.htm"));
    if (kind == "file") {
        writeFile(page, "cat");
    } else if (kind == "link") {
        QVERIFY(QFile::link(outside, page));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(root.filePath(QStringLiteral("none")), page));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(page));
    } else if (kind == "large") {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(maxSavedPageBytes + 1));
#ifdef Q_OS_UNIX
    } else if (kind == "pipe") {
        // A FIFO, created on Unix only, with mode 0600.
        QCOMPARE(mkfifo(QFile::encodeName(page).constData(), 0600), 0);
#endif
    }
    RunManifest written;
    ResultRow row;
    row.link = "http://a.example/";
    row.savedPath = page;
    written.rows.append(row);
    // writeManifest accepts every kind; the check is made on reading.
    QCOMPARE(writeManifest(folder, written), QString());

    RunManifest manifest;
    QCOMPARE(readManifest(folder, &manifest), QString());
    QCOMPARE(manifest.rows.size(), 1);
    // A kept name comes back as the full path. A refused name comes back empty, while the row
    // itself stays.
    QCOMPARE(manifest.rows.first().savedPath, kept ? page : QString());
}

void TestRunManifest::writeReplacesALinkAtTheName_data()
{
    // periodic writes through ManifestWriter, and otherwise through writeManifest. atTheRename
    // puts the link in only at the last moment.
    QTest::addColumn<bool>("periodic");
    QTest::addColumn<bool>("atTheRename");
    QTest::newRow("link before the write") << false << false;
    QTest::newRow("link put in at the rename") << false << true;
    QTest::newRow("periodic write, link before") << true << false;
    QTest::newRow("periodic write, link put in at the rename") << true << true;
}

void TestRunManifest::writeReplacesALinkAtTheName()
{
    QFETCH(bool, periodic);
    QFETCH(bool, atTheRename);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("1"));
    QVERIFY(QDir().mkpath(folder));
    const QString outside = root.filePath(QStringLiteral("notes.txt"));
    const QByteArray users = "the user's own file";
    writeFile(outside, users);
    const QString manifest = manifestPath(folder);
    // putLink removes whatever stands at the manifest's name and puts a symbolic link to the
    // user's file there.
    auto putLink = [&] {
        QFile::remove(manifest);
        return QFile::link(outside, manifest);
    };
    if (atTheRename) {
        writeFile(manifest, manifestJson(RunManifest()));
        // The worst moment: everything checked and written, the rename next.
        SafeFile::setBeforeRenameHook([&](const QString &path) {
            // Only the manifest's path triggers the swap, so other files written along the way are
            // left alone.
            if (path == manifest)
                QVERIFY(putLink());
        });
    } else {
        QVERIFY(putLink());
    }

    RunManifest written;
    written.program = "Korvanel test";
    if (periodic) {
        ResultsModel results;
        EngineReport report;
        RunState state;
        // The writer is made and destroyed within this block. Making it writes the manifest, which
        // the read below finds.
        ManifestWriter writer(folder, CommandOptions(), results, report, state, 3600000);
    } else {
        QCOMPARE(writeManifest(folder, written), QString());
    }
    // The hook is cleared so that it reaches no later test.
    SafeFile::setBeforeRenameHook({});

    QFile target(outside);
    QVERIFY(target.open(QIODevice::ReadOnly));
    // The user's file keeps its bytes, and a regular file now stands at the manifest's name.
    QCOMPARE(target.readAll(), users);
    QVERIFY(!QFileInfo(manifest).isSymLink());
    RunManifest read;
    QCOMPARE(readManifest(folder, &read), QString());
    // The periodic writer writes its own program field, so only the one from writeManifest is
    // compared.
    if (!periodic)
        QCOMPARE(read.program, written.program);
    // No temporary is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("run.json")});
}

void TestRunManifest::namesOfUnreadablePagesAreKeptForAWriteBack()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("1"));
    QVERIFY(QDir().mkpath(folder));
    writeFile(root.filePath(QStringLiteral("secret")), "cat cat cat");
    const QString linked = QDir(folder).filePath(QStringLiteral("1.htm"));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret")), linked));
    const QString plain = QDir(folder).filePath(QStringLiteral("2.htm"));
    writeFile(plain, "cat");
    RunManifest written;
    for (const QString &page : {linked, plain}) {
        ResultRow row;
        row.link = "http://a.example/" + QFileInfo(page).fileName().toUtf8();
        row.savedPath = page;
        written.rows.append(row);
    }
    QCOMPARE(writeManifest(folder, written), QString());

    RunManifest manifest;
    // AsNamed keeps the linked name even though the link points outside the folder.
    QCOMPARE(readManifest(folder, &manifest, SavedPages::AsNamed), QString());
    QCOMPARE(manifest.rows.at(0).savedPath, linked);
    // Rescored, the link reads as no page; written back, it keeps its name.
    manifest.rows = rescoredRows(manifest.rows, {"cat", "", false, 10});
    // The link reads as no page and gets value 0, so the plain page moves ahead of it.
    QCOMPARE(manifest.rows.at(0).savedPath, plain);
    QCOMPARE(manifest.rows.at(0).value, 1);
    QCOMPARE(manifest.rows.at(1).value, 0);
    QCOMPARE(writeManifest(folder, manifest), QString());
    QCOMPARE(readManifest(folder, &manifest, SavedPages::AsNamed), QString());
    // Written back and read AsNamed, the link's name is still there; a default read drops it.
    QCOMPARE(manifest.rows.at(1).savedPath, linked);
    QCOMPARE(readManifest(folder, &manifest), QString());
    QCOMPARE(manifest.rows.at(1).savedPath, QString());
}

void TestRunManifest::oneRowReplaced_data()
{
    // The row as listed before it was screened again, and what it became;
    // the manifest's rows after, as "link value name".
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<qint32>("valueBefore");
    QTest::addColumn<QString>("nameBefore");
    QTest::addColumn<qint32>("valueAfter");
    QTest::addColumn<QByteArrayList>("rows");

    // The manifest holds x twice (5 as 1.htm, 3 as 3.htm), y 3 as 2.htm and
    // z 0 without a page.
    QTest::newRow("found by its saved name, the value kept")
        << QByteArray("x") << 3 << QStringLiteral("3.htm") << 3
        << QByteArrayList{"x 5 1.htm", "y 3 2.htm", "x 3 new.htm", "z 0 "};
    // x 5 new.htm goes after x 5 1.htm, the existing row of equal value.
    QTest::newRow("a new value goes below the rows of that value")
        << QByteArray("x") << 3 << QStringLiteral("3.htm") << 5
        << QByteArrayList{"x 5 1.htm", "x 5 new.htm", "y 3 2.htm", "z 0 "};
    // With no saved name before, the row is matched by link and value (x 3). Its new value, -1,
    // puts it last.
    QTest::newRow("a name the list dropped: found by its value")
        << QByteArray("x") << 3 << QString() << -1
        << QByteArrayList{"x 5 1.htm", "y 3 2.htm", "z 0 ", "x -1 new.htm"};
    // w was never listed, so it goes in by its value of 4, between the 5 and the 3 rows, and
    // nothing is removed.
    QTest::newRow("not in the manifest: added in its place")
        << QByteArray("w") << 0 << QString() << 4
        << QByteArrayList{"x 5 1.htm", "w 4 new.htm", "y 3 2.htm", "x 3 3.htm", "z 0 "};
}

void TestRunManifest::oneRowReplaced()
{
    QFETCH(QByteArray, link);
    QFETCH(qint32, valueBefore);
    QFETCH(QString, nameBefore);
    QFETCH(qint32, valueAfter);
    QFETCH(QByteArrayList, rows);

    QTemporaryDir root;
    const QString folder = root.path();
    // Caption and status follow the value, with yellow at 10, so each row agrees with its value.
    const auto row = [&folder](const QByteArray &rowLink, qint32 value, const QString &name) {
        ResultRow made;
        made.link = rowLink;
        made.engine = "Google";
        made.value = value;
        made.caption = QByteArray::number(value);
        made.status = statusForValue(value, 10);
        made.httpStatus = 200;
        if (!name.isEmpty())
            made.savedPath = QDir(folder).filePath(name);
        return made;
    };
    RunManifest written;
    written.rows = {row("x", 5, QStringLiteral("1.htm")), row("y", 3, QStringLiteral("2.htm")),
                    row("x", 3, QStringLiteral("3.htm")), row("z", 0, QString())};
    QCOMPARE(writeManifest(folder, written), QString());

    // The first row says what to find, and the second says what to put in its place.
    QCOMPARE(replaceManifestRow(folder, row(link, valueBefore, nameBefore),
                                row(link, valueAfter, QStringLiteral("new.htm"))),
             QString());
    RunManifest manifest;
    QCOMPARE(readManifest(folder, &manifest, SavedPages::AsNamed), QString());
    QByteArrayList after;
    // Each row is read back as "link value name", with the saved path cut to its file name.
    for (const ResultRow &read : std::as_const(manifest.rows))
        after.append(read.link + ' ' + QByteArray::number(read.value) + ' ' +
                     QFileInfo(read.savedPath).fileName().toUtf8());
    QCOMPARE(after, rows);
}

QTEST_GUILESS_MAIN(TestRunManifest)
#include "tst_runmanifest.moc"
