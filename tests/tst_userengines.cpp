/*
 * Checks user-defined search engines from end to end. It covers how a row rewrites and resolves
 * the links it finds, how loadUserEngines reads the engines file into rows, unread entries and an
 * error text, and how saveUserEngines and mergeUserEngines write it back. A load reports each
 * broken entry but keeps it among the unread ones, so a later save writes it back as written. A
 * file that cannot be read at all, or is not a plain file, is marked not writable and is never
 * written. SafeFile's before-rename hook is process-wide, so each test that sets it clears it
 * again before checking results.
 */
#include "engines/LinkRewrite.h"
#include "engines/PatternExtractor.h"
#include "engines/UserEngines.h"
#include "platform/SafeFile.h"
#include "support/UnblockingFifo.h"

#include <QDir>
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
    void relativeLinksFollowTheBase_data();
    void relativeLinksFollowTheBase();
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
    void manyEntriesLoad();
    void version2RoundTrip();
    void version1FileSavesUnchanged();
    void version1FileKeptOnce_data();
    void version1FileKeptOnce();
    void dialogCheckOfNewFields_data();
    void dialogCheckOfNewFields();

private:
    // Writes content to engines.json in dir, replacing any file already there. An empty path means
    // the open failed or the write was short, and callers check for that.
    static QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("engines.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }
    // An empty result stands both for an empty file and for one that could not be opened.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds a row that loads without complaint. The prefix is built from the lower-cased name,
    // and only ASCII letters change case, since this is a byte array.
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
    // Names of the rows a fresh load yields, in file order; unread entries are left out.
    static QByteArrayList namesIn(const QString &path)
    {
        QByteArrayList names;
        for (const EngineRow &row : loadUserEngines(path).engines)
            names.append(row.name);
        return names;
    }
};

// Each row runs RewriteLink against a base that has a port, a folder and a query. A parameter row
// takes the named query parameter's value and percent-decodes it. It uses that value only if the
// result is a web link with a host and no space or control byte; otherwise the link comes back
// unchanged.
void TestUserEngines::rewritesLinks_data()
{
    QTest::addColumn<QByteArray>("parameter");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray none;
    // The value ends at the next '&', and its escapes decode to ':', '/', '?' and '=', so the
    // wrapped target comes out plain.
    QTest::newRow("parameter decoded")
        << QByteArray("uddg") << false
        << QByteArray("https://r.example/l/?kh=-1&uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&rut=9")
        << QByteArray("https://a.example/x?y=1");
    QTest::newRow("parameter first of query")
        << QByteArray("q") << false << QByteArray("http://r.example/url?q=http://b.example/&sa=U")
        << QByteArray("http://b.example/");
    // The value also ends at '#', and lower-case escapes decode just like upper-case ones.
    QTest::newRow("parameter before fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=https%3a%2f%2fc.example#top")
        << QByteArray("https://c.example");
    // Only a parameter whose whole name matches counts; xu does not match u.
    QTest::newRow("parameter name must match whole")
        << QByteArray("u") << false << QByteArray("http://r.example/?xu=http://d.example/")
        << QByteArray("http://r.example/?xu=http://d.example/");
    // The decoded values in these rows fail the web-link check, so the link stays as given.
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
    // A broken escape is kept as written in the decoded value, which still passes the check.
    QTest::newRow("broken escape kept")
        << QByteArray("u") << false << QByteArray("http://r.example/?u=http://f.example/%2")
        << QByteArray("http://f.example/%2");
    // A parameter that appears only after the '#' is not in the query and is ignored.
    QTest::newRow("parameter only in the fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/p#x?u=http://evil.example/")
        << QByteArray("http://r.example/p#x?u=http://evil.example/");
    QTest::newRow("parameter after the fragment")
        << QByteArray("u") << false << QByteArray("http://r.example/?a=1#&u=http://evil.example/")
        << QByteArray("http://r.example/?a=1#&u=http://evil.example/");
    // Without a '?' nothing in the link counts as a parameter.
    QTest::newRow("no query") << QByteArray("u") << false << QByteArray("http://g.example/u=x")
                              << QByteArray("http://g.example/u=x");
    // With relativeLinks, a link is resolved against the base: a host reference takes the base's
    // scheme, a root path takes its host and port, and a plain path takes its folder.
    QTest::newRow("protocol relative")
        << none << true << QByteArray("//h.example/p") << QByteArray("https://h.example/p");
    QTest::newRow("root relative")
        << none << true << QByteArray("/path?x=1") << QByteArray("https://s.example:8443/path?x=1");
    QTest::newRow("folder relative")
        << none << true << QByteArray("path?x") << QByteArray("https://s.example:8443/find/path?x");
    QTest::newRow("absolute stays")
        << none << true << QByteArray("http://i.example/") << QByteArray("http://i.example/");
    // With neither option set, the link is returned untouched.
    QTest::newRow("relative off") << none << false << QByteArray("/path") << QByteArray("/path");
    // Resolution comes first, and the parameter is then taken from the resolved link.
    QTest::newRow("relative then parameter")
        << QByteArray("uddg") << true
        << QByteArray("//r.example/l/?uddg=https%3A%2F%2Fj.example%2F")
        << QByteArray("https://j.example/");
    // Resolved links keep their control bytes; only a parameter's decoded value is checked for
    // them.
    QTest::newRow("control bytes in relative link")
        << none << true << QByteArray("/a\x01\x1b[2Jb")
        << QByteArray("https://s.example:8443/a\x01\x1b[2Jb");
    // A 70000-byte value is still taken whole.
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

// Each row puts a different head into a page whose list holds one folder-relative link and one
// root-relative link. The expected links show which base they were resolved against.
void TestUserEngines::relativeLinksFollowTheBase_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArrayList>("links");

    // Without a base tag, the page's own address is the base, so the folder-relative link lands in
    // its find folder.
    QTest::newRow("no base: the query")
        << true << QByteArray("<title>x</title>")
        << QByteArrayList{"https://s.example/find/r/1", "https://s.example/top"};
    // The tag name matches in any case, attributes before href are skipped, and the base's last
    // segment is replaced.
    QTest::newRow("absolute base")
        << true << QByteArray("<BASE target=_self HREF=\"http://b.example/deep/x.htm\">")
        << QByteArrayList{"http://b.example/deep/r/1", "http://b.example/top"};
    // A relative base is first resolved against the page's address.
    QTest::newRow("relative base, resolved against the query")
        << true << QByteArray("<base href='/other/'>")
        << QByteArrayList{"https://s.example/other/r/1", "https://s.example/top"};
    // A base tag without href is passed over, and only the first one that has an href is used.
    QTest::newRow("first base with an href counts")
        << true << QByteArray("<base target=x><base href=http://c.example/a/><base href=/z/>")
        << QByteArrayList{"http://c.example/a/r/1", "http://c.example/top"};
    // The entity in the base is decoded, and the base's query then plays no part in the resolved
    // links.
    QTest::newRow("entity in the base")
        << true << QByteArray("<base href=\"http://d.example/p?a=1&amp;b=2\">")
        << QByteArrayList{"http://d.example/r/1", "http://d.example/top"};
    // A base that is not a web link is dropped, and the page's address is used instead.
    QTest::newRow("javascript base ignored")
        << true << QByteArray("<base href=\"javascript:alert(1)//\">")
        << QByteArrayList{"https://s.example/find/r/1", "https://s.example/top"};
    QTest::newRow("data base ignored")
        << true << QByteArray("<base href=\"data:text/html,x/\">")
        << QByteArrayList{"https://s.example/find/r/1", "https://s.example/top"};
    // basefont is a different tag, not base.
    QTest::newRow("a tag named like base is none")
        << true << QByteArray("<basefont href=\"http://e.example/\">")
        << QByteArrayList{"https://s.example/find/r/1", "https://s.example/top"};
    // Without relativeLinks, neither the base tag nor the page's address is applied.
    QTest::newRow("links kept as written without relativeLinks")
        << false << QByteArray("<base href=\"http://b.example/\">")
        << QByteArrayList{"r/1", "/top"};
}

void TestUserEngines::relativeLinksFollowTheBase()
{
    QFETCH(bool, relative);
    QFETCH(QByteArray, head);
    QFETCH(QByteArrayList, links);

    EngineRow row;
    row.relativeLinks = relative;
    // The pattern spans the ordered list, and the '#' takes each href value, so both links come
    // out in page order.
    row.linkPattern = "<ol*href=\"#\"*</ol>";
    const QByteArray page = "<html><head>" + head +
                            "</head><body><ol><li><a href=\"r/1\">1</a><li><a href=\"/top\">2</a>"
                            "</ol></body></html>";
    QCOMPARE(engineLinks(row, page, "https://s.example/find/search?q=a"), links);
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
    // The sub folder does not exist yet, so the save must create it.
    const QString path = dir.filePath(QStringLiteral("sub/engines.json"));

    UserEngines engines;
    EngineRow first;
    // The first row sets every version 1 field, and its name holds UTF-8 bytes beyond ASCII, so
    // the round trip covers all of them.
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
    // An unread entry may be any JSON value; this one is a string, which a load reports as not an
    // object.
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
    // Only the engines file may remain in the folder, so the save leaves no temporary file behind.
    QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files) ==
            QStringList{QStringLiteral("engines.json")});
}

void TestUserEngines::brokenEntries_data()
{
    // The version column sets the file's version, so the same entry can be read under version 1
    // rules or version 2 rules.
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("problem");

    // Each entry sits between Good and Last, so it is entry 2; its name appears in quotes once it
    // can be read.
    QTest::newRow("missing name")
        << 1 << QByteArray(R"({"queryPrefix": "http://a/?q=", "linkPattern": "a*b#c*d"})")
        << QStringLiteral("entry 2: \"name\" is missing");
    QTest::newRow("empty prefix")
        << 1 << QByteArray(R"({"name": "X", "queryPrefix": "", "linkPattern": "a*b#c*d"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is empty");
    QTest::newRow("number for text")
        << 1 << QByteArray(R"({"name": "X", "queryPrefix": "http://a/?q=", "linkPattern": 5})")
        << QStringLiteral("entry 2 (\"X\"): \"linkPattern\" is not a text");
    QTest::newRow("text for tick")
        << 1
        << QByteArray(R"({"name": "X", "queryPrefix": "q", "linkPattern": "p", "ticked": "yes"})")
        << QStringLiteral("entry 2 (\"X\"): \"ticked\" is not true or false");
    QTest::newRow("built-in name")
        << 1 << QByteArray(R"({"name": "google", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"google\"): the name clashes with a built-in engine");
    // GOOD repeats Good in a different case, so names are compared regardless of ASCII case.
    QTest::newRow("same name twice")
        << 1 << QByteArray(R"({"name": "GOOD", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"GOOD\"): the name is used by an earlier entry");
    QTest::newRow("array") << 1 << QByteArray("[1, 2]") << QStringLiteral("entry 2: not an object");
    QTest::newRow("trailing blank")
        << 1 << QByteArray(R"({"name": "Good ", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"Good \"): the name begins or ends with a blank");
    // Some rows give only the end of the message, since the test checks with contains().
    QTest::newRow("zero-width space")
        << 1 << QByteArray(R"({"name": "Go\u200bod", "queryPrefix": "q", "linkPattern": "p"})")
        << QStringLiteral("the name holds an unseen character, U+200B");
    QTest::newRow("NUL") << 1
                         << QByteArray(
                                R"({"name": "Go\u0000", "queryPrefix": "q", "linkPattern": "p"})")
                         << QStringLiteral("the name holds an unseen character, U+0000");
    QTest::newRow("comma") << 1
                           << QByteArray(
                                  R"({"name": "A,B", "queryPrefix": "q", "linkPattern": "p"})")
                           << QStringLiteral("entry 2 (\"A,B\"): the name holds a comma");
    // A field of 70000 bytes is refused as too long.
    QTest::newRow("overlong field")
        << 1
        << QByteArray(R"({"name": "X", "queryPrefix": ")" + QByteArray(70000, 'q') +
                      R"(", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is too long");

    // Version 2's fields, read only from a file of version 2.
    QTest::newRow("url in a version 1 file")
        << 1 << QByteArray(R"({"name": "X", "url": "http://a/?q={query}", "linkPattern": "p"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is missing");
    // Version 2 accepts url in place of queryPrefix and linkJson in place of linkPattern, but an
    // entry still needs one of each pair.
    QTest::newRow("neither prefix nor url")
        << 2 << QByteArray(R"({"name": "X", "linkJson": "hits[].url"})")
        << QStringLiteral("entry 2 (\"X\"): \"queryPrefix\" is missing");
    QTest::newRow("neither pattern nor path")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/?q={query}", "linkPattern": ""})")
        << QStringLiteral("entry 2 (\"X\"): \"linkPattern\" is empty");
    // The method must be exactly GET or POST, and case counts.
    QTest::newRow("unknown method")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "method": "PUT"})")
        << QStringLiteral("entry 2 (\"X\"): \"method\" is not GET or POST");
    QTest::newRow("method in lower case")
        << 2
        << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "method": "post"})")
        << QStringLiteral("\"method\" is not GET or POST");
    // Placeholders in url, body and headers are checked: {search} is unknown, and a secret needs a
    // name that is non-empty and has no blanks.
    QTest::newRow("unknown placeholder in url")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/?q={search}", "linkJson": "a"})")
        << QStringLiteral("entry 2 (\"X\"): \"url\": {search} is no placeholder");
    QTest::newRow("secret without a name")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/?k={secret:}", "linkJson": "a"})")
        << QStringLiteral("\"url\": {secret:} is no placeholder");
    QTest::newRow("secret name with a blank")
        << 2
        << QByteArray(R"({"name": "X", "url": "http://a/?k={secret:my key}", "linkJson": "a"})")
        << QStringLiteral("\"url\": {secret:my key} is no placeholder");
    QTest::newRow("unclosed brace in body")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "method": "POST",
                         "body": "q={query"})")
        << QStringLiteral("entry 2 (\"X\"): \"body\": a \"{\" is not closed");
    // Every header line needs a name and a colon, so a trailing newline leaves an empty line that
    // is refused. A carriage return or NUL in a line is refused outright.
    QTest::newRow("header without colon")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a",
                         "headers": "Accept: text/html\nX-Key {secret:key}"})")
        << QStringLiteral("entry 2 (\"X\"): \"headers\": a line has no name and colon");
    QTest::newRow("empty header line")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a",
                         "headers": "Accept: text/html\n"})")
        << QStringLiteral("\"headers\": a line has no name and colon");
    QTest::newRow("header with CR")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a",
                         "headers": "Accept: a\r\nHost: b"})")
        << QStringLiteral("\"headers\": a line holds a carriage return or NUL");
    QTest::newRow("unknown placeholder in header")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a",
                         "headers": "Key: {secret}"})")
        << QStringLiteral("\"headers\": {secret} is no placeholder");
    // A JSON path accepts [] but not an index, and an empty key between two dots does not parse.
    QTest::newRow("link path does not parse")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "hits[0].url"})")
        << QStringLiteral("entry 2 (\"X\"): \"linkJson\" is no JSON path");
    QTest::newRow("total path does not parse")
        << 2
        << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "totalJson": "a..b"})")
        << QStringLiteral("\"totalJson\" is no JSON path: an empty key");
    // decode, linkEncoding and cookies accept only the listed values, and a new field given as an
    // array is not a text.
    QTest::newRow("unknown decode")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "decode": "xml"})")
        << QStringLiteral("entry 2 (\"X\"): \"decode\" is not none, html or json");
    QTest::newRow("unknown link encoding")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a",
                         "linkEncoding": "base64"})")
        << QStringLiteral("\"linkEncoding\" is not percent or base64url");
    QTest::newRow("cookies not a bool")
        << 2
        << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": "a", "cookies": "yes"})")
        << QStringLiteral("entry 2 (\"X\"): \"cookies\" is not true or false");
    QTest::newRow("new field not a text")
        << 2 << QByteArray(R"({"name": "X", "url": "http://a/", "linkJson": ["a"]})")
        << QStringLiteral("entry 2 (\"X\"): \"linkJson\" is not a text");
}

void TestUserEngines::brokenEntries()
{
    QFETCH(int, version);
    QFETCH(QByteArray, entry);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    // The broken entry is wrapped between two good ones, so the load must carry on past it.
    const QByteArray content =
        R"({"version": )" + QByteArray::number(version) +
        R"(, "engines": [{"name": "Good", "queryPrefix": "http://a/?q=",
           "linkPattern": "a*b#c*d"}, )" +
        entry + R"(, {"name": "Last", "queryPrefix": "http://b/?q=", "linkPattern": "p"}]})";
    const QString path = writeFile(dir, content);
    QVERIFY(!path.isEmpty());

    UserEngines loaded = loadUserEngines(path);
    // Both good rows load in order around the broken one, the message names the file by its native
    // path, and exactly one entry stays unread.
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
    // The rows are written first and the unread entry after them, so it moves from index 1 to
    // index 2 while its JSON stays exactly as it was.
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(2), QJsonDocument::fromJson("[" + entry + "]").array().at(0));
    QCOMPARE(loadUserEngines(path).engines.at(0).ticked, true);
    // Read by the rules of the version it was written for, it is as broken.
    const QString again = loadUserEngines(path).error;
    // The unread entry now follows both rows, so its message says entry 3 where it said entry 2.
    QVERIFY2(again.contains(
                 QString(problem).replace(QStringLiteral("entry 2"), QStringLiteral("entry 3"))),
             qPrintable(again));
}

void TestUserEngines::unreadableFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    // Each content makes the whole file unreadable: JSON cut short, engines not a list, a version
    // above 2 or not a whole number, or a file of 5 MiB.
    QTest::newRow("damaged") << QByteArray(R"({"version": 1, "engines": [)")
                             << QStringLiteral("is damaged");
    QTest::newRow("no list") << QByteArray(R"({"version": 1, "engines": {}})")
                             << QStringLiteral("holds no list of engines");
    QTest::newRow("later version")
        << QByteArray(R"({"version": 3, "engines": []})") << QStringLiteral("version");
    QTest::newRow("version between")
        << QByteArray(R"({"version": 1.5, "engines": []})") << QStringLiteral("version");
    // Spaces alone would not parse either, so getting too large shows that the size is checked
    // before parsing.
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
    // Such a file is marked not writable and yields no rows.
    QVERIFY(!loaded.writable);
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
    QVERIFY(loaded.error.contains(QDir::toNativeSeparators(path)));

    EngineRow row;
    row.name = "New";
    loaded.engines.append(row);
    // A save fails with a message even when given a new row, and the file keeps its bytes.
    QVERIFY(!saveUserEngines(path, loaded).isEmpty());
    QCOMPARE(readFile(path), content);
}

void TestUserEngines::missingFileGivesNoEngines()
{
    QTemporaryDir dir;
    // A missing file is not an error and stays writable, so a first save can create it.
    const UserEngines loaded = loadUserEngines(dir.filePath(QStringLiteral("none.json")));
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY(loaded.error.isEmpty());
    QVERIFY(loaded.writable);
}

void TestUserEngines::manyBrokenEntriesMakeOneShortMessage()
{
    QTemporaryDir dir;
    QByteArray entries;
    // There are 5000 entries, each holding a 200-character name and nothing else, so each is
    // broken; the last entry, Ok, is the one good entry.
    for (int i = 0; i < 5000; ++i)
        entries += R"({"name": ")" + QByteArray(200, 'n') + R"("},)";
    const QString path =
        writeFile(dir, R"({"version": 1, "engines": [)" + entries + R"({"name": "Ok",
                   "queryPrefix": "q", "linkPattern": "p"}]})");
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines.size(), 1);
    QCOMPARE(loaded.unread.size(), 5000);
    // The message stays short however many entries fail: ten are named one by one, and the other
    // 5000 - 10 = 4990 are only counted.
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
    // The second title holds "url": only after an escaped quote and with no quote after the colon,
    // so it does not match.
    row.linkPattern = "\"results\": [*\"url\": \"#\"*\"answers\"";
    QByteArrayList links;
    // Only the page and the pattern matter here; queryPrefix plays no part in extraction.
    ExtractByPattern(links, page, row.linkPattern);
    QCOMPARE(links, (QByteArrayList{"https://one.example/a?b=1&c=2", "http://two.example/"}));
}

void TestUserEngines::namesThatCannotBeToldApart_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("problem");

    // An empty problem means the name is accepted.
    QTest::newRow("plain") << QByteArray("Mine 2") << QString();
    QTest::newRow("letters beyond ASCII") << QByteArray("\xc3\x89lan \xe6\x97\xa5") << QString();
    QTest::newRow("signs") << QByteArray("C++ (local)") << QString();
    QTest::newRow("leading blank")
        << QByteArray(" Mine") << QStringLiteral("the name begins or ends with a blank");
    QTest::newRow("trailing blank")
        << QByteArray("Mine ") << QStringLiteral("the name begins or ends with a blank");
    // A no-break space at either end counts as a blank, while inside a name it is an unseen
    // character, as a tab is.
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
    // A byte order mark at the start is reported as an unseen character, not as a blank.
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
    // Built-in names are compared in any case.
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
    // ConvertInitialBom keeps a leading byte order mark as a character instead of dropping it, so
    // the BOM row still reaches the file.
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
    // An accepted name loads as the second engine, while a refused one is left unread.
    QCOMPARE(loaded.engines.size(), problem.isEmpty() ? 2 : 1);
    QCOMPARE(loaded.unread.size(), problem.isEmpty() ? 0 : 1);
    // A load words a clash as a name used by an earlier entry, so only the other messages are
    // compared with it.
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
    // The path becomes a link to a valid engines file, a link to nothing, a folder, or a named
    // pipe.
    if (kind == "link")
        QVERIFY(QFile::link(outside, path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("none.json")), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "pipe")
        QVERIFY((fifo = std::make_unique<UnblockingFifo>(path))->created());

    const UserEngines loaded = loadUserEngines(path);
    // Every kind is refused, with no rows and not writable.
    QVERIFY(!loaded.writable);
    QVERIFY(loaded.engines.isEmpty());
    QVERIFY2(loaded.error.contains(problem), qPrintable(loaded.error));
    // A change made meanwhile is not written over it, nor through it.
    const QString refused = mergeUserEngines(path, {}, {engineNamed("Mine")});
    // The merge is refused for the same reason and says the file was not overwritten.
    QVERIFY2(refused.contains(problem) && refused.contains(QStringLiteral("not overwritten")),
             qPrintable(refused));
    // The pipe must report that it was never waited on.
    if (fifo)
        QVERIFY(!fifo->wasWaitedOn());
    // The link's target keeps its bytes, and a dangling link's target is not created.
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
    // Both files hold the same engine, so any write through the link would show in the outside
    // file.
    QCOMPARE(saveUserEngines(path, engines), QString());
    QCOMPARE(saveUserEngines(outside, engines), QString());
    const QByteArray outsideBefore = readFile(outside);

    // Swapped for a link at the worst moment: after the read, before the
    // rename.
    SafeFile::setBeforeRenameHook([&](const QString &) {
        QFile::remove(path);
        QFile::link(outside, path);
        // The hook clears itself, so only the first rename meets the swap.
        SafeFile::setBeforeRenameHook({});
    });
    // The merge finds the link the hook put in and refuses, leaving the link's target untouched.
    const QString merged = mergeUserEngines(path, engines.engines, {engineNamed("Changed")});
    // Cleared again in case the hook never ran, so no later test meets it.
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
    // After the save, the path is a plain file holding the new row, and the old target is
    // unchanged.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(namesIn(path), QByteArrayList{"Changed"});
}

void TestUserEngines::changesGoOnTopOfTheFileAsItIsNow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    UserEngines start;
    // Five rows, each named for what happens to it below.
    start.engines = {engineNamed("Kept"), engineNamed("Edited"), engineNamed("Removed"),
                     engineNamed("TheirEdit"), engineNamed("Renamed")};
    QCOMPARE(saveUserEngines(path, start), QString());
    // base is what this writer read; the save below stands for another writer acting after that
    // read.
    const UserEngines base = loadUserEngines(path);

    // Another writer, after this one read the file.
    UserEngines theirs = base;
    // Theirs raises TheirEdit's count, adds TheirNew at the end and puts in one unread entry.
    theirs.engines[3].resultCount = "50";
    theirs.engines.append(engineNamed("TheirNew"));
    theirs.unread = {QJsonValue(QStringLiteral("theirs, unread"))};
    QCOMPARE(saveUserEngines(path, theirs), QString());

    QList<EngineRow> mine = base.engines;
    mine[1].ticked = true;
    // Once Removed is gone from index 2, index 3 holds Renamed, which gets the new name; MyNew
    // goes at the end.
    mine.removeAt(2);
    mine[3].name = "RENAMED again";
    mine.append(engineNamed("MyNew"));
    // mergeUserEngines is given the rows as read and the rows as wanted, and applies their
    // difference to the file as it is now.
    QCOMPARE(mergeUserEngines(path, base.engines, mine), QString());

    const UserEngines now = loadUserEngines(path);
    QCOMPARE(now.engines.size(), 6);
    // Five rows minus Removed, plus TheirNew and MyNew, gives 6; the renamed row comes after
    // TheirNew, and MyNew comes last.
    QCOMPARE(namesIn(path),
             (QByteArrayList{"Kept", "Edited", "TheirEdit", "TheirNew", "RENAMED again", "MyNew"}));
    // Each side's own changes survive: this writer's tick on Edited, their count on TheirEdit, and
    // their unread entry.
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
        // Only the first call does anything.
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
    // The merge keeps the other writer's row, so the file holds all three rows with Theirs before
    // Mine, and no error is reported.
    QCOMPARE(error, QString());
    QCOMPARE(namesIn(path), (QByteArrayList{"First", "Theirs", "Mine"}));
    // Even counting hidden files, only the engines file remains, so no temporary file from either
    // writer is left behind.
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
    // Cutting three bytes from the end leaves JSON that does not parse.
    const QByteArray damaged = readFile(path).chopped(3);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    // The merge reads the file again, finds it damaged and leaves it alone; the message names the
    // file and says it was not overwritten.
    const QString error = mergeUserEngines(path, base.engines, {engineNamed("Mine")});
    QVERIFY2(error.contains(QStringLiteral("is damaged")) &&
                 error.contains(QStringLiteral("not overwritten")) &&
                 error.contains(QDir::toNativeSeparators(path)),
             qPrintable(error));
    QCOMPARE(readFile(path), damaged);
}

void TestUserEngines::manyEntriesLoad()
{
    // Near the file's bound: every name is checked against all the others.
    QTemporaryDir dir;
    QByteArray entries;
    // 40000 distinct names follow, and then one that repeats engine 7 in a different case.
    for (int i = 0; i < 40000; ++i)
        entries += R"({"name": "engine )" + QByteArray::number(i) +
                   R"(", "queryPrefix": "q", "linkPattern": "p"},)";
    entries += R"({"name": "ENGINE 7", "queryPrefix": "q", "linkPattern": "p"})";
    const QString path = writeFile(dir, R"({"version": 1, "engines": [)" + entries + "]}");
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.engines.size(), 40000);
    // The repeat comes after 40000 entries, so it is entry 40001; it is refused while all 40000
    // others load.
    QVERIFY(loaded.error.contains(QStringLiteral("entry 40001 (\"ENGINE 7\"): the name is used")));
}

namespace {

// A row that sets every field version 2 adds, using each kind of placeholder in its templates, so
// saving it needs version 2.
EngineRow everyNewField()
{
    EngineRow row;
    row.name = "Api";
    row.resultCount = "10";
    row.maximumCount = "100";
    row.urlTemplate = "https://api.example/search?q={query}&n={count}&key={secret:api.key}";
    row.method = "POST";
    row.bodyTemplate = "q={query}&token={secret:token}";
    row.headers = "Accept: application/json\nX-Key: {secret:api.key}";
    row.cookies = true;
    row.linkJson = "web.results[].url";
    row.totalJson = "meta.count";
    row.decode = "html";
    row.linkEncoding = "base64url";
    row.linkPrefix = "a1";
    row.linkSegment = "RU";
    return row;
}

// The index-th engine object from raw file bytes; the result is an empty object when the file, the
// list or the entry is missing.
QJsonObject entryIn(const QByteArray &file, int index)
{
    return QJsonDocument::fromJson(file)
        .object()
        .value(QStringLiteral("engines"))
        .toArray()
        .at(index)
        .toObject();
}

} // namespace

void TestUserEngines::version2RoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    UserEngines engines;
    engines.engines = {everyNewField(), engineNamed("Plain")};
    QCOMPARE(saveUserEngines(path, engines), QString());

    const QByteArray written = readFile(path);
    // A single row that uses the new fields makes the whole file version 2.
    QCOMPARE(QJsonDocument::fromJson(written).object().value(QStringLiteral("version")), 2);
    const UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.engines, engines.engines);
    // An entry that uses none of the new fields is written as version 1 has it.
    const QStringList plainKeys = entryIn(written, 1).keys();
    // keys() is sorted, so the list comes out alphabetical; the plain row carries no version 2
    // key.
    QCOMPARE(plainKeys.join(QLatin1Char(' ')),
             QStringLiteral("countKey linkParameter linkPattern maximumCount name queryPrefix "
                            "relativeLinks resultCount ticked totalPattern"));
    // cookies is written as a JSON boolean, not as a text.
    QCOMPARE(entryIn(written, 0).value(QStringLiteral("cookies")), true);

    // A listing shows the new fields only where they are set.
    QStringList listed;
    for (const auto &[field, value] : engineFields(everyNewField()))
        listed.append(field);
    QVERIFY(listed.contains(QStringLiteral("url")) && listed.contains(QStringLiteral("cookies")));
    QStringList plainListed;
    for (const auto &[field, value] : engineFields(engineNamed("Plain")))
        plainListed.append(field);
    // engineFields lists the plain row's fields in this fixed order, with none of the new ones.
    QCOMPARE(plainListed.join(QLatin1Char(' ')),
             QStringLiteral("name queryPrefix countKey linkPattern totalPattern maximumCount "
                            "resultCount linkParameter ticked relativeLinks"));
}

// A file of version 1 holding engines of version 1 reads and writes back as
// it was, byte for byte, whether saved whole or merged.
void TestUserEngines::version1FileSavesUnchanged()
{
    // Keys are sorted, indents are four spaces and the file ends with a newline; this is the
    // layout the writer must produce for the bytes to match.
    const QByteArray file = R"({
    "engines": [
        {
            "countKey": "&n=",
            "linkParameter": "uddg",
            "linkPattern": "a*b#c*d",
            "maximumCount": "60",
            "name": "Mine",
            "queryPrefix": "http://mine.example/?q=",
            "relativeLinks": true,
            "resultCount": "20",
            "ticked": true,
            "totalPattern": ""
        }
    ],
    "version": 1
}
)";
    QTemporaryDir dir;
    const QString path = writeFile(dir, file);
    UserEngines loaded = loadUserEngines(path);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(saveUserEngines(path, loaded), QString());
    // A save with no change gives back the same bytes.
    QCOMPARE(readFile(path), file);

    EngineRow edited = loaded.engines.at(0);
    edited.ticked = false;
    QCOMPARE(mergeUserEngines(path, loaded.engines, {edited}), QString());
    // A merge that unticks the row changes only that one value.
    QCOMPARE(readFile(path), QByteArray(file).replace("\"ticked\": true", "\"ticked\": false"));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".v1")));
}

void TestUserEngines::version1FileKeptOnce_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("saved whole") << false;
    QTest::newRow("merged") << true;
}

void TestUserEngines::version1FileKeptOnce()
{
    QFETCH(bool, merge);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engines.json"));
    const QString kept = path + QStringLiteral(".v1");
    // write loads the file as it is now, then either merges toward rows or saves rows whole,
    // depending on the merge column.
    const auto write = [&](const QList<EngineRow> &rows) {
        UserEngines now = loadUserEngines(path);
        if (merge)
            return mergeUserEngines(path, now.engines, rows);
        now.engines = rows;
        return saveUserEngines(path, now);
    };
    QCOMPARE(write({engineNamed("First")}), QString());
    const QByteArray first = readFile(path);
    QCOMPARE(write({engineNamed("First"), engineNamed("Second")}), QString());
    // While the file stays at version 1, nothing is kept under .v1.
    QVERIFY(!QFileInfo::exists(kept));

    const QByteArray lastOfVersion1 = readFile(path);
    QCOMPARE(write({engineNamed("First"), everyNewField()}), QString());
    // The first write of version 2 keeps the last version 1 bytes under .v1.
    QCOMPARE(readFile(kept), lastOfVersion1);
    QCOMPARE(namesIn(path), (QByteArrayList{"First", "Api"}));

    // Back to version 1 and up again: the file kept first stays.
    QCOMPARE(write({engineNamed("First")}), QString());
    // Writing the same rows again gives the same bytes as the first time.
    QCOMPARE(readFile(path), first);
    QCOMPARE(write({everyNewField()}), QString());
    QCOMPARE(readFile(kept), lastOfVersion1);

    // A link at the name is kept too, and not written through.
    const QString outside = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QFile::remove(kept));
    // The kept copy is replaced by a link to a name that does not exist.
    QVERIFY(QFile::link(outside, kept));
    QCOMPARE(write({engineNamed("First")}), QString());
    QCOMPARE(write({everyNewField()}), QString());
    // The link counts as a kept copy: it stays a link, and its target is never created.
    QVERIFY(QFileInfo(kept).isSymLink());
    QVERIFY(!QFileInfo::exists(outside));
}

void TestUserEngines::dialogCheckOfNewFields_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("linkJson");
    QTest::addColumn<QString>("problem");

    QTest::newRow("fine") << QByteArray("GET") << QByteArray("http://a/?q={query}")
                          << QByteArray("A: b") << QByteArray("a[].b") << QString();
    // An empty method is accepted, and url together with linkJson stand in for the cleared prefix
    // and pattern; "[]" alone is a valid path.
    QTest::newRow("prefix and pattern not needed")
        << QByteArray() << QByteArray("http://a/") << QByteArray() << QByteArray("[]") << QString();
    QTest::newRow("method") << QByteArray("HEAD") << QByteArray("http://a/") << QByteArray()
                            << QByteArray("a") << QStringLiteral("\"method\" is not GET or POST");
    QTest::newRow("url") << QByteArray() << QByteArray("http://a/{query") << QByteArray()
                         << QByteArray("a") << QStringLiteral("\"url\": a \"{\" is not closed");
    QTest::newRow("headers") << QByteArray() << QByteArray("http://a/") << QByteArray("A")
                             << QByteArray("a")
                             << QStringLiteral("\"headers\": a line has no name and colon");
    QTest::newRow("path") << QByteArray() << QByteArray("http://a/") << QByteArray()
                          << QByteArray("a]") << QStringLiteral("\"linkJson\" is no JSON path");
}

// The dialog's check applies a load's rules to the new fields.
void TestUserEngines::dialogCheckOfNewFields()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, linkJson);
    QFETCH(QString, problem);

    // Prefix and pattern are cleared, so only the new fields can satisfy the check.
    EngineRow row = engineNamed("Mine");
    row.queryPrefix.clear();
    row.linkPattern.clear();
    row.method = method;
    row.urlTemplate = url;
    row.headers = headers;
    row.linkJson = linkJson;
    // The row is checked against no other engines, so no name clash can arise.
    const QString found = userEngineProblem(row, {});
    // The dialog's message begins with the problem, with no entry number in front, and a fine row
    // gives an empty message.
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem), qPrintable(found));
}

QTEST_GUILESS_MAIN(TestUserEngines)
#include "tst_userengines.moc"
