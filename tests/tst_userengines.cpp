#include "engines/LinkRewrite.h"
#include "engines/PatternExtractor.h"
#include "engines/UserEngines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestUserEngines : public QObject
{
    Q_OBJECT

private slots:
    void rewritesLinks_data();
    void rewritesLinks();
    void builtInRowsKeepTheirLinks();
    void roundTrip();
    void brokenEntries_data();
    void brokenEntries();
    void unreadableFileIsNeverOverwritten_data();
    void unreadableFileIsNeverOverwritten();
    void missingFileGivesNoEngines();
    void manyBrokenEntriesMakeOneShortMessage();
    void searxngJsonPage();

private:
    static QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("engines.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void TestUserEngines::rewritesLinks_data()
{
    QTest::addColumn<QByteArray>("parameter");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray none;
    QTest::newRow("parameter decoded")
        << QByteArray("uddg") << false
        << QByteArray("https://r.example/l/?kh=-1&uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&rut=9")
        << QByteArray("https://a.example/x?y=1");
    QTest::newRow("parameter first of query")
        << QByteArray("q") << false << QByteArray("http://r.example/url?q=http://b.example/&sa=U")
        << QByteArray("http://b.example/");
    QTest::newRow("parameter before fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=https%3a%2f%2fc.example#top")
        << QByteArray("https://c.example");
    QTest::newRow("parameter name must match whole")
        << QByteArray("u") << false << QByteArray("http://r.example/?xu=http://d.example/")
        << QByteArray("http://r.example/?xu=http://d.example/");
    QTest::newRow("value not a web url")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=javascript%3Aalert(1)")
        << QByteArray("http://r.example/?u=javascript%3Aalert(1)");
    QTest::newRow("value a file url")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=file%3A%2F%2F%2Fetc")
        << QByteArray("http://r.example/?u=file%3A%2F%2F%2Fetc");
    QTest::newRow("value without host")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=http%3A%2F%2F")
        << QByteArray("http://r.example/?u=http%3A%2F%2F");
    QTest::newRow("control byte after decoding")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=http%3A%2F%2Fe.example%0A")
        << QByteArray("http://r.example/?u=http%3A%2F%2Fe.example%0A");
    QTest::newRow("space after decoding")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=http://e.example/%20x")
        << QByteArray("http://r.example/?u=http://e.example/%20x");
    QTest::newRow("broken escape kept")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=http://f.example/%2")
        << QByteArray("http://f.example/%2");
    QTest::newRow("parameter only in the fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/p#x?u=http://evil.example/")
        << QByteArray("http://r.example/p#x?u=http://evil.example/");
    QTest::newRow("parameter after the fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/?a=1#&u=http://evil.example/")
        << QByteArray("http://r.example/?a=1#&u=http://evil.example/");
    QTest::newRow("no query") << QByteArray("u") << false << QByteArray("http://g.example/u=x")
                              << QByteArray("http://g.example/u=x");
    QTest::newRow("protocol relative")
        << none << true << QByteArray("//h.example/p") << QByteArray("https://h.example/p");
    QTest::newRow("root relative")
        << none << true << QByteArray("/path?x=1") << QByteArray("https://s.example:8443/path?x=1");
    QTest::newRow("folder relative")
        << none << true << QByteArray("path?x") << QByteArray("https://s.example:8443/find/path?x");
    QTest::newRow("absolute stays")
        << none << true << QByteArray("http://i.example/") << QByteArray("http://i.example/");
    QTest::newRow("relative off") << none << false << QByteArray("/path") << QByteArray("/path");
    QTest::newRow("relative then parameter")
        << QByteArray("uddg") << true
        << QByteArray("//r.example/l/?uddg=https%3A%2F%2Fj.example%2F")
        << QByteArray("https://j.example/");
    QTest::newRow("control bytes in relative link")
        << none << true << QByteArray("/a\x01\x1b[2Jb")
        << QByteArray("https://s.example:8443/a\x01\x1b[2Jb");
    const QByteArray longValue(70000, 'a');
    QTest::newRow("overlong value")
        << QByteArray("u") << false << "http://r.example/?u=http%3A%2F%2Fk.example%2F" + longValue
        << "http://k.example/" + longValue;
}

void TestUserEngines::rewritesLinks()
{
    QFETCH(QByteArray, parameter);
    QFETCH(bool, relative);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, expected);

    EngineRow row;
    row.linkParameter = parameter;
    row.relativeLinks = relative;
    QCOMPARE(RewriteLink(row, link, "https://s.example:8443/find/search?q=%61&n=10"), expected);
}

void TestUserEngines::builtInRowsKeepTheirLinks()
{
    for (const EngineRow &row : builtInEngines())
        QVERIFY(!RewritesLinks(row));
}

void TestUserEngines::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sub/engines.json"));

    UserEngines engines;
    EngineRow first;
    first.name = "Searx \xc3\xa9";
    first.ticked = true;
    first.resultCount = "20";
    first.queryPrefix = "http://localhost:8888/search?format=json&q=";
    first.countKey = "&n=";
    first.linkPattern = "\"results\": [*\"url\": \"#\"*\"answers\"";
    first.totalPattern = "*\"number_of_results\": #,*}";
    first.maximumCount = "60";
    first.linkParameter = "uddg";
    first.relativeLinks = true;
    EngineRow second = first;
    second.name = "Other";
    second.ticked = false;
    second.linkParameter.clear();
    second.relativeLinks = false;
    engines.engines = {first, second};
    engines.unread = {QJsonValue(QStringLiteral("kept as written"))};

    QCOMPARE(saveUserEngines(path, engines), QString());
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines, engines.engines);
    QCOMPARE(loaded.unread, engines.unread);
    QVERIFY(loaded.writable);
    // The unread entry is reported again, and written back again.
    QVERIFY(loaded.error.contains(QStringLiteral("entry 3: not an object")));
    QCOMPARE(saveUserEngines(path, loaded), QString());
    QCOMPARE(loadUserEngines(path).unread, engines.unread);
    QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files) ==
            QStringList{QStringLiteral("engines.json")});
}

void TestUserEngines::brokenEntries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing name")
        << QByteArray(R"({"queryPrefix": "http://a/?q=", "linkPattern": "a*b#c*d"})")
        << QStringLiteral("entry 2: \"name\" is missing");
    QTest::newRow("empty prefix")
        << QByteArray(R"({"name": "X", "queryPrefix": "", "linkPattern": "a*b#c*d"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is empty");
    QTest::newRow("number for text")
        << QByteArray(R"({"name": "X", "queryPrefix": "http://a/?q=", "linkPattern": 5})")
        << QStringLiteral("entry 2 (\"X\"): \"linkPattern\" is not a text");
    QTest::newRow("text for tick")
        << QByteArray(R"({"name": "X", "queryPrefix": "q", "linkPattern": "p", "ticked": "yes"})")
        << QStringLiteral("entry 2 (\"X\"): \"ticked\" is not true or false");
    QTest::newRow("built-in name")
        << QByteArray(R"({"name": "google", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"google\"): the name clashes with a built-in engine");
    QTest::newRow("same name twice")
        << QByteArray(R"({"name": "GOOD", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"GOOD\"): the name is used by an earlier entry");
    QTest::newRow("array") << QByteArray("[1, 2]") << QStringLiteral("entry 2: not an object");
    QTest::newRow("overlong field")
        << QByteArray(R"({"name": "X", "queryPrefix": ")" + QByteArray(70000, 'q') +
                      R"(", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is too long");
}

void TestUserEngines::brokenEntries()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QByteArray content =
        R"({"version": 1, "engines": [{"name": "Good", "queryPrefix": "http://a/?q=",
           "linkPattern": "a*b#c*d"}, )" +
        entry + R"(, {"name": "Last", "queryPrefix": "http://b/?q=", "linkPattern": "p"}]})";
    const QString path = writeFile(dir, content);
    QVERIFY(!path.isEmpty());

    UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines.size(), 2);
    QCOMPARE(loaded.engines.at(0).name, QByteArray("Good"));
    QCOMPARE(loaded.engines.at(1).name, QByteArray("Last"));
    QVERIFY2(loaded.error.contains(QDir::toNativeSeparators(path)), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
    QCOMPARE(loaded.unread.size(), 1);

    // Saved after a change, the file still holds the broken entry as written.
    loaded.engines[0].ticked = true;
    QCOMPARE(saveUserEngines(path, loaded), QString());
    const QJsonArray saved =
        QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("engines")).toArray();
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(2), QJsonDocument::fromJson("[" + entry + "]").array().at(0));
    QCOMPARE(loadUserEngines(path).engines.at(0).ticked, true);
}

void TestUserEngines::unreadableFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    QTest::newRow("damaged") << QByteArray(R"({"version": 1, "engines": [)")
                             << QStringLiteral("is damaged");
    QTest::newRow("no list") << QByteArray(R"({"version": 1, "engines": {}})")
                             << QStringLiteral("holds no list of engines");
    QTest::newRow("later version")
        << QByteArray(R"({"version": 2, "engines": []})") << QStringLiteral("version");
    QTest::newRow("too large") << QByteArray(5 * 1024 * 1024, ' ') << QStringLiteral("too large");
}

void TestUserEngines::unreadableFileIsNeverOverwritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = writeFile(dir, content);
    QVERIFY(!path.isEmpty());
    UserEngines loaded = loadUserEngines(path);
    QVERIFY(!loaded.writable);
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
    QVERIFY(loaded.error.contains(QDir::toNativeSeparators(path)));

    EngineRow row;
    row.name = "New";
    loaded.engines.append(row);
    QVERIFY(!saveUserEngines(path, loaded).isEmpty());
    QCOMPARE(readFile(path), content);
}

void TestUserEngines::missingFileGivesNoEngines()
{
    QTemporaryDir dir;
    const UserEngines loaded = loadUserEngines(dir.filePath(QStringLiteral("none.json")));
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY(loaded.error.isEmpty());
    QVERIFY(loaded.writable);
}

void TestUserEngines::manyBrokenEntriesMakeOneShortMessage()
{
    QTemporaryDir dir;
    QByteArray entries;
    for (int i = 0; i < 5000; ++i)
        entries += R"({"name": ")" + QByteArray(200, 'n') + R"("},)";
    const QString path =
        writeFile(dir, R"({"version": 1, "engines": [)" + entries + R"({"name": "Ok",
                   "queryPrefix": "q", "linkPattern": "p"}]})");
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines.size(), 1);
    QCOMPARE(loaded.unread.size(), 5000);
    QVERIFY2(loaded.error.size() < 2000, qPrintable(loaded.error.left(200)));
    QVERIFY(loaded.error.contains(QStringLiteral("and 4990 more")));
}

// A page as a SearXNG instance's JSON API answers it; infoboxes carry "url"
// fields too, after the end anchor.
void TestUserEngines::searxngJsonPage()
{
    const QByteArray page = R"({"query": "korvanel", "number_of_results": 0, "results": [
{"url": "https://one.example/a?b=1&c=2", "title": "One", "content": "x", "engine": "e",
 "parsed_url": ["https", "one.example", "/a", "", "b=1&c=2", ""], "engines": ["e"]},
{"url": "http://two.example/", "title": "Two \"url\": tricky", "content": "", "engine": "f"}],
"answers": [], "corrections": [], "infoboxes": [{"urls": [{"title": "t", "url": "https://box.example/"}]}],
"suggestions": [], "unresponsive_engines": []})";
    EngineRow row;
    row.queryPrefix = "http://localhost:8888/search?format=json&q=";
    row.linkPattern = "\"results\": [*\"url\": \"#\"*\"answers\"";
    QByteArrayList links;
    ExtractByPattern(links, page, row.linkPattern);
    QCOMPARE(links, (QByteArrayList{"https://one.example/a?b=1&c=2", "http://two.example/"}));
}

QTEST_GUILESS_MAIN(TestUserEngines)
#include "tst_userengines.moc"
