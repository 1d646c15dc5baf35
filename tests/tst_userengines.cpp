#include "engines/LinkRewrite.h"
#include "engines/PatternExtractor.h"
#include "engines/UserEngines.h"
#include "platform/SafeFile.h"
#include "support/UnblockingFifo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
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
    void namesThatCannotBeToldApart_data();
    void namesThatCannotBeToldApart();
    void onlyAPlainFileIsRead_data();
    void onlyAPlainFileIsRead();
    void linkPutInBeforeTheWrite();
    void changesGoOnTopOfTheFileAsItIsNow();
    void writerBetweenReadAndRename();
    void fileDamagedSinceIsNotOverwritten();
    void manyEntriesLoadQuickly();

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
    static EngineRow engineNamed(const QByteArray &name)
    {
        EngineRow row;
        row.name = name;
        row.queryPrefix = "http://" + name.toLower() + ".example/?q=";
        row.linkPattern = "a*b#c*d";
        row.resultCount = "10";
        row.maximumCount = "100";
        return row;
    }
    static QByteArrayList namesIn(const QString &path)
    {
        QByteArrayList names;
        for (const EngineRow &row : loadUserEngines(path).engines)
            names.append(row.name);
        return names;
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
    QTest::newRow("trailing blank")
        << QByteArray(R"({"name": "Good ", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"Good \"): the name begins or ends with a blank");
    QTest::newRow("zero-width space")
        << QByteArray(R"({"name": "Go\u200bod", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("the name holds an unseen character, U+200B");
    QTest::newRow("NUL") << QByteArray(
                                R"({"name": "Go\u0000", "queryPrefix": "q", "linkPattern": "p"})")
                         << QStringLiteral("the name holds an unseen character, U+0000");
    QTest::newRow("comma") << QByteArray(
                                  R"({"name": "A,B", "queryPrefix": "q", "linkPattern": "p"})")
                           << QStringLiteral("entry 2 (\"A,B\"): the name holds a comma");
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

void TestUserEngines::namesThatCannotBeToldApart_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("problem");

    QTest::newRow("plain") << QByteArray("Mine 2") << QString();
    QTest::newRow("letters beyond ASCII") << QByteArray("\xc3\x89lan \xe6\x97\xa5") << QString();
    QTest::newRow("signs") << QByteArray("C++ (local)") << QString();
    QTest::newRow("leading blank")
        << QByteArray(" Mine") << QStringLiteral("the name begins or ends with a blank");
    QTest::newRow("trailing blank")
        << QByteArray("Mine ") << QStringLiteral("the name begins or ends with a blank");
    QTest::newRow("trailing no-break space")
        << QByteArray("Mine\xc2\xa0") << QStringLiteral("the name begins or ends with a blank");
    QTest::newRow("tab inside") << QByteArray("My\tEngine")
                                << QStringLiteral("the name holds an unseen character, U+0009");
    QTest::newRow("no-break space inside")
        << QByteArray("My\xc2\xa0"
                      "Engine")
        << QStringLiteral("the name holds an unseen character, U+00A0");
    QTest::newRow("zero-width space")
        << QByteArray("Mi\xe2\x80\x8bne")
        << QStringLiteral("the name holds an unseen character, U+200B");
    QTest::newRow("zero-width joiner")
        << QByteArray("Mi\xe2\x80\x8dne")
        << QStringLiteral("the name holds an unseen character, U+200D");
    QTest::newRow("byte order mark")
        << QByteArray("\xef\xbb\xbfMine")
        << QStringLiteral("the name holds an unseen character, U+FEFF");
    QTest::newRow("right-to-left override")
        << QByteArray("Mi\xe2\x80\xaene")
        << QStringLiteral("the name holds an unseen character, U+202E");
    QTest::newRow("variation selector")
        << QByteArray("Mine\xef\xb8\x8f")
        << QStringLiteral("the name holds an unseen character, U+FE0F");
    QTest::newRow("Hangul filler") << QByteArray("Mi\xe3\x85\xa4ne")
                                   << QStringLiteral("the name holds an unseen character, U+3164");
    QTest::newRow("NUL") << QByteArray("Mine\0", 5)
                         << QStringLiteral("the name holds an unseen character, U+0000");
    QTest::newRow("escape") << QByteArray("Mine\x1b[2J")
                            << QStringLiteral("the name holds an unseen character, U+001B");
    QTest::newRow("comma")
        << QByteArray("Mine,Yours")
        << QStringLiteral("the name holds a comma, which separates names on the command line");
    QTest::newRow("equals sign")
        << QByteArray("Mine=2")
        << QStringLiteral("the name holds \"=\", which ends an engine's name on the command line");
    // The command line chooses "-e école" as the first of the two.
    QTest::newRow("another's name in other letters beyond ASCII")
        << QByteArray("\xc3\xa9"
                      "cole")
        << QStringLiteral("the name is used by another engine");
    QTest::newRow("built-in name in other case")
        << QByteArray("rAMBLER") << QStringLiteral("the name clashes with a built-in engine");
}

void TestUserEngines::namesThatCannotBeToldApart()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, problem);

    // The dialog's check and a load refuse the same names.
    QCOMPARE(userEngineProblem(engineNamed(name), {engineNamed("\xc3\x89"
                                                               "cole")}),
             problem);
    // Written by hand, every character beyond ASCII escaped.
    QByteArray escaped;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    for (const QChar c : QString(decoder.decode(name))) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            escaped += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        else
            escaped += char(c.unicode());
    }
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, R"({"version": 1, "engines": [{"name": "\u00c9cole", "queryPrefix": "q",
                 "linkPattern": "p"}, {"name": ")" +
                           escaped + R"(", "queryPrefix": "q", "linkPattern": "p"}]})");
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines.size(), problem.isEmpty() ? 2 : 1);
    QCOMPARE(loaded.unread.size(), problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty() && !problem.contains(QStringLiteral("another engine")))
        QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
}

void TestUserEngines::onlyAPlainFileIsRead_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("link to an engines file")
        << QByteArray("link") << QStringLiteral("is a link, not a file");
    QTest::newRow("link to nothing")
        << QByteArray("dangling") << QStringLiteral("is a link, not a file");
    QTest::newRow("pipe") << QByteArray("pipe") << QStringLiteral("is not a file");
    QTest::newRow("folder") << QByteArray("folder") << QStringLiteral("is not a file");
}

void TestUserEngines::onlyAPlainFileIsRead()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    const QString outside = dir.filePath(QStringLiteral("elsewhere.json"));
    UserEngines theirs;
    theirs.engines = {engineNamed("Theirs")};
    QCOMPARE(saveUserEngines(outside, theirs), QString());
    const QByteArray outsideBefore = readFile(outside);
    std::unique_ptr<UnblockingFifo> fifo;
    if (kind == "link")
        QVERIFY(QFile::link(outside, path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("none.json")), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "pipe")
        QVERIFY((fifo = std::make_unique<UnblockingFifo>(path))->created());

    const UserEngines loaded = loadUserEngines(path);
    QVERIFY(!loaded.writable);
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
    // A change made meanwhile is not written over it, nor through it.
    const QString refused = mergeUserEngines(path, {}, {engineNamed("Mine")});
    QVERIFY2(refused.contains(problem) && refused.contains(QStringLiteral("not overwritten")),
             qPrintable(refused));
    if (fifo)
        QVERIFY(!fifo->wasWaitedOn());
    QCOMPARE(readFile(outside), outsideBefore);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("none.json"))));
}

void TestUserEngines::linkPutInBeforeTheWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    const QString outside = dir.filePath(QStringLiteral("elsewhere.json"));
    UserEngines engines;
    engines.engines = {engineNamed("Mine")};
    QCOMPARE(saveUserEngines(path, engines), QString());
    QCOMPARE(saveUserEngines(outside, engines), QString());
    const QByteArray outsideBefore = readFile(outside);

    // Swapped for a link at the worst moment: after the read, before the
    // rename.
    SafeFile::setBeforeRenameHook([&](const QString &) {
        QFile::remove(path);
        QFile::link(outside, path);
        SafeFile::setBeforeRenameHook({});
    });
    const QString merged = mergeUserEngines(path, engines.engines, {engineNamed("Changed")});
    SafeFile::setBeforeRenameHook({});
    QVERIFY2(merged.contains(QStringLiteral("is a link")), qPrintable(merged));
    QCOMPARE(readFile(outside), outsideBefore);

    // A write of the whole set replaces the link itself.
    SafeFile::setBeforeRenameHook([&](const QString &) {
        QFile::remove(path);
        QFile::link(outside, path);
    });
    engines.engines = {engineNamed("Changed")};
    const QString saved = saveUserEngines(path, engines);
    SafeFile::setBeforeRenameHook({});
    QCOMPARE(saved, QString());
    QCOMPARE(readFile(outside), outsideBefore);
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(namesIn(path), QByteArrayList{"Changed"});
}

void TestUserEngines::changesGoOnTopOfTheFileAsItIsNow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    UserEngines start;
    start.engines = {engineNamed("Kept"), engineNamed("Edited"), engineNamed("Removed"),
                     engineNamed("TheirEdit"), engineNamed("Renamed")};
    QCOMPARE(saveUserEngines(path, start), QString());
    const UserEngines base = loadUserEngines(path);

    // Another writer, after this one read the file.
    UserEngines theirs = base;
    theirs.engines[3].resultCount = "50";
    theirs.engines.append(engineNamed("TheirNew"));
    theirs.unread = {QJsonValue(QStringLiteral("theirs, unread"))};
    QCOMPARE(saveUserEngines(path, theirs), QString());

    QList<EngineRow> mine = base.engines;
    mine[1].ticked = true;
    mine.removeAt(2);
    mine[3].name = "RENAMED again";
    mine.append(engineNamed("MyNew"));
    QCOMPARE(mergeUserEngines(path, base.engines, mine), QString());

    const UserEngines now = loadUserEngines(path);
    QCOMPARE(now.engines.size(), 6);
    QCOMPARE(namesIn(path),
             (QByteArrayList{"Kept", "Edited", "TheirEdit", "TheirNew", "RENAMED again", "MyNew"}));
    QVERIFY(now.engines.at(1).ticked);
    QCOMPARE(now.engines.at(2).resultCount, QByteArray("50"));
    QCOMPARE(now.unread, theirs.unread);

    // Nothing changed since: nothing is written, whatever the file holds.
    const QByteArray written = readFile(path);
    QCOMPARE(mergeUserEngines(path, mine, mine), QString());
    QCOMPARE(readFile(path), written);
}

void TestUserEngines::writerBetweenReadAndRename()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    UserEngines start;
    start.engines = {engineNamed("First")};
    QCOMPARE(saveUserEngines(path, start), QString());

    int renames = 0;
    SafeFile::setBeforeRenameHook([&](const QString &) {
        if (++renames > 1)
            return;
        // The other writer's own write, which this hook does not disturb.
        UserEngines theirs = loadUserEngines(path);
        theirs.engines.append(engineNamed("Theirs"));
        SafeFile::setBeforeRenameHook({});
        QCOMPARE(saveUserEngines(path, theirs), QString());
    });
    const QString error =
        mergeUserEngines(path, start.engines, {start.engines.first(), engineNamed("Mine")});
    SafeFile::setBeforeRenameHook({});
    QCOMPARE(error, QString());
    QCOMPARE(namesIn(path), (QByteArrayList{"First", "Theirs", "Mine"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("engines.json")});
}

void TestUserEngines::fileDamagedSinceIsNotOverwritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    UserEngines start;
    start.engines = {engineNamed("First")};
    QCOMPARE(saveUserEngines(path, start), QString());
    const UserEngines base = loadUserEngines(path);
    const QByteArray damaged = readFile(path).chopped(3);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    const QString error = mergeUserEngines(path, base.engines, {engineNamed("Mine")});
    QVERIFY2(error.contains(QStringLiteral("is damaged")) &&
                 error.contains(QStringLiteral("not overwritten")) &&
                 error.contains(QDir::toNativeSeparators(path)),
             qPrintable(error));
    QCOMPARE(readFile(path), damaged);
}

void TestUserEngines::manyEntriesLoadQuickly()
{
    // Near the file's bound: every name is checked against all the others.
    QTemporaryDir dir;
    QByteArray entries;
    for (int i = 0; i < 40000; ++i)
        entries += R"({"name": "engine )" + QByteArray::number(i) +
                   R"(", "queryPrefix": "q", "linkPattern": "p"},)";
    entries += R"({"name": "ENGINE 7", "queryPrefix": "q", "linkPattern": "p"})";
    const QString path = writeFile(dir, R"({"version": 1, "engines": [)" + entries + "]}");
    QElapsedTimer timer;
    timer.start();
    const UserEngines loaded = loadUserEngines(path);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(loaded.engines.size(), 40000);
    QVERIFY(loaded.error.contains(QStringLiteral("entry 40001 (\"ENGINE 7\"): the name is used")));
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(TestUserEngines)
#include "tst_userengines.moc"
