#include "engines/EngineAnswer.h"
#include "engines/EngineCatalogue.h"
#include "engines/EngineQuery.h"
#include "engines/LinkRewrite.h"
#include "engines/UserEngines.h"
#include "platform/WholeNumber.h"

#include <QFile>
#include <QTest>

// Each preset against an answer of the shape its documentation gives, with
// what trips a reader up: items without a link, links nested in items that
// are not results, escaped slashes, entities, compact and indented text.
class TestEngineCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryPresetInOrder();
    void presetsFitTheEnginesFile();
    void presetsDescribeWhatTheyNeed();
    void asksItsQuery_data();
    void asksItsQuery();
    void readsItsAnswer_data();
    void readsItsAnswer();
    void freeNameBesideTheUsersEngines_data();
    void freeNameBesideTheUsersEngines();

private:
    static EnginePreset preset(const QByteArray &name)
    {
        for (const EnginePreset &each : enginePresets()) {
            if (each.engine.name == name)
                return each;
        }
        return {};
    }
    static QByteArray answer(const QString &file)
    {
        QFile text(QStringLiteral(KORVANEL_ANSWERS_DIR "/") + file);
        return text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
    }
    // Every secret a preset names, given a value of its own.
    static SecretValues secretsOf(const EngineRow &engine)
    {
        SecretValues secrets;
        for (const QByteArray &name : secretNames(engine))
            secrets.insert(name, QByteArray("s3cret-" + name));
        return secrets;
    }
};

void TestEngineCatalogue::readsEveryPresetInOrder()
{
    QByteArrayList names;
    for (const EnginePreset &each : enginePresets())
        names.append(each.engine.name);
    QCOMPARE(names, (QByteArrayList{"Wikipedia", "Hacker News", "arXiv", "SearXNG", "YaCy",
                                    "GitHub", "OpenAlex", "Crossref", "Stack Overflow",
                                    "Brave Search", "Mojeek", "Mojeek web"}));
}

void TestEngineCatalogue::presetsFitTheEnginesFile()
{
    // Each beside the others, as the engines file would hold them all: the
    // names are unique in any letter case and clash with no built-in engine.
    QList<EngineRow> others;
    for (const EnginePreset &each : enginePresets()) {
        const QString problem = userEngineProblem(each.engine, others);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QString::fromUtf8(each.engine.name) + u": " + problem));
        QVERIFY(!each.engine.ticked);
        const auto count = readWholeNumber(each.engine.resultCount);
        QVERIFY(count && *count > 0);
        QVERIFY(*count <= readWholeNumber(each.engine.maximumCount).value_or(0));
        others.append(each.engine);
    }
}

void TestEngineCatalogue::presetsDescribeWhatTheyNeed()
{
    for (const EnginePreset &each : enginePresets()) {
        const QByteArray name = each.engine.name;
        // A key is a secret of the user's; an instance is one on the user's
        // own machine.
        QVERIFY2((each.needs == u"key") == !secretNames(each.engine).isEmpty(), name.constData());
        QVERIFY2((each.needs == u"instance") ==
                     each.engine.urlTemplate.startsWith("http://localhost:"),
                 name.constData());
        QVERIFY2(each.needs == u"nothing" || each.needs == u"key" || each.needs == u"instance",
                 name.constData());
        QVERIFY2(each.documentation.startsWith(u"https://"), name.constData());
        for (const QString &line :
             {each.description, each.needsText, each.documentation, each.terms}) {
            QVERIFY2(!line.isEmpty() && !line.contains(u'\n'), name.constData());
        }
    }
}

void TestEngineCatalogue::asksItsQuery_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shownUrl");
    QTest::addColumn<QByteArrayList>("headers");

    QTest::newRow("Wikipedia")
        << QByteArray("Wikipedia")
        << QByteArray("https://en.wikipedia.org/w/api.php?action=query&format=json&formatversion=2"
                      "&prop=info&inprop=url&generator=search&gsrsearch=%61%20%62&gsrlimit=10")
        << QByteArrayList{};
    QTest::newRow("Hacker News")
        << QByteArray("Hacker News")
        << QByteArray(
               "https://hn.algolia.com/api/v1/search?tags=story&query=%61%20%62&hitsPerPage=10")
        << QByteArrayList{};
    QTest::newRow("arXiv")
        << QByteArray("arXiv")
        << QByteArray(
               "https://export.arxiv.org/api/query?search_query=all:%61%20%62&max_results=10")
        << QByteArrayList{};
    QTest::newRow("SearXNG") << QByteArray("SearXNG")
                             << QByteArray("http://localhost:8888/search?format=json&q=%61%20%62")
                             << QByteArrayList{};
    QTest::newRow("YaCy") << QByteArray("YaCy")
                          << QByteArray("http://localhost:8090/yacysearch.json?resource=global"
                                        "&query=%61%20%62&maximumRecords=10")
                          << QByteArrayList{};
    QTest::newRow("GitHub")
        << QByteArray("GitHub")
        << QByteArray("https://api.github.com/search/repositories?q=%61%20%62&per_page=10")
        << QByteArrayList{"Accept: application/vnd.github+json",
                          "X-GitHub-Api-Version: 2022-11-28"};
    QTest::newRow("OpenAlex") << QByteArray("OpenAlex")
                              << QByteArray(
                                     "https://api.openalex.org/works?api_key={secret:openalex}"
                                     "&select=doi&search=%61%20%62&per_page=10")
                              << QByteArrayList{};
    QTest::newRow("Crossref") << QByteArray("Crossref")
                              << QByteArray(
                                     "https://api.crossref.org/works?query=%61%20%62&rows=10")
                              << QByteArrayList{};
    QTest::newRow("Stack Overflow")
        << QByteArray("Stack Overflow")
        << QByteArray("https://api.stackexchange.com/2.3/search/advanced?order=desc&sort=relevance"
                      "&site=stackoverflow&q=%61%20%62&pagesize=10")
        << QByteArrayList{};
    QTest::newRow("Brave Search")
        << QByteArray("Brave Search")
        << QByteArray("https://api.search.brave.com/res/v1/web/search?q=%61%20%62&count=10")
        << QByteArrayList{"Accept: application/json", "X-Subscription-Token: s3cret-brave"};
    QTest::newRow("Mojeek") << QByteArray("Mojeek")
                            << QByteArray("https://www.mojeek.com/search?api_key={secret:mojeek}"
                                          "&fmt=xml&q=%61%20%62&t=10")
                            << QByteArrayList{};
    QTest::newRow("Mojeek web") << QByteArray("Mojeek web")
                                << QByteArray("https://www.mojeek.com/search?q=%61%20%62")
                                << QByteArrayList{};
}

void TestEngineCatalogue::asksItsQuery()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shownUrl);
    QFETCH(QByteArrayList, headers);

    const EngineRow engine = preset(name).engine;
    const SecretValues secrets = secretsOf(engine);
    const EngineQuery query = engineQuery(engine, "a b", engine.resultCount, secrets);
    QCOMPARE(query.method, QByteArray("GET"));
    QCOMPARE(query.shownUrl, shownUrl);
    QCOMPARE(query.headers, headers);
    QVERIFY(query.missingSecrets.isEmpty());
    // The url carries each secret's value where the shown one names it.
    QByteArray url = shownUrl;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        url.replace(QByteArray("{secret:" + it.key() + '}'), it.value());
    QCOMPARE(query.url, url);
    // Without its secrets the engine is not asked.
    QCOMPARE(engineQuery(engine, "a b", engine.resultCount).missingSecrets, secretNames(engine));
}

void TestEngineCatalogue::readsItsAnswer_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArrayList>("links");
    QTest::addColumn<QByteArrayList>("totals");

    // Pages in page-id order; edit and canonical addresses beside each.
    QTest::newRow("Wikipedia") << QByteArray("Wikipedia") << QStringLiteral("wikipedia.json")
                               << QByteArrayList{"https://en.wikipedia.org/wiki/Caf%C3%A9_b",
                                                 "https://en.wikipedia.org/wiki/A_%26_B",
                                                 "https://en.wikipedia.org/wiki/B_(letter)"}
                               << QByteArrayList{};
    // An Ask HN without a url, one whose url is null, highlighted urls.
    QTest::newRow("Hacker News") << QByteArray("Hacker News") << QStringLiteral("hackernews.json")
                                 << QByteArrayList{"https://blog.example.com/ab-testing?utm=hn&x=1",
                                                   "https://github.com/example/a-to-b"}
                                 << QByteArrayList{"18342"};
    // The feed's own id before the first entry; old-style and new-style ids.
    QTest::newRow("arXiv") << QByteArray("arXiv") << QStringLiteral("arxiv.xml")
                           << QByteArrayList{"http://arxiv.org/abs/2412.01234v2",
                                             "http://arxiv.org/abs/hep-th/9901001v1"}
                           << QByteArrayList{"271841"};
    // The older feed: its own id after its link, the total's tag with an
    // attribute.
    QTest::newRow("arXiv, older feed")
        << QByteArray("arXiv") << QStringLiteral("arxiv-older.xml")
        << QByteArrayList{"http://arxiv.org/abs/2402.00001v1"} << QByteArrayList{"1"};
    // An infobox's urls are not results.
    QTest::newRow("SearXNG") << QByteArray("SearXNG") << QStringLiteral("searxng.json")
                             << QByteArrayList{"https://a.example/b",
                                               "https://c.example/?q=a+b&lang=en"}
                             << QByteArrayList{"1230000"};
    // Links written with &amp;, the channel's own link, navigation urls; the
    // total written twice, with a thousands separator.
    QTest::newRow("YaCy") << QByteArray("YaCy") << QStringLiteral("yacy.json")
                          << QByteArrayList{"https://a.example/page?x=1&y=2", "http://b.example/"}
                          << QByteArrayList{"1,234"};
    // Owners' pages, API urls and homepages beside each repository.
    QTest::newRow("GitHub") << QByteArray("GitHub") << QStringLiteral("github.json")
                            << QByteArrayList{"https://github.com/octocat/a-b",
                                              "https://github.com/someone/b"}
                            << QByteArrayList{"2345"};
    // A work without a DOI; a DOI with brackets of its own.
    QTest::newRow("OpenAlex")
        << QByteArray("OpenAlex") << QStringLiteral("openalex.json")
        << QByteArrayList{"https://doi.org/10.1103/physrevlett.116.061102",
                          "https://doi.org/10.1002/(sici)1097-0258(19980715)17:13<1495::aid-"
                          "sim863>3.0.co;2-i"}
        << QByteArrayList{"56789"};
    // Escaped slashes; full-text links and the publisher's page beside each.
    QTest::newRow("Crossref") << QByteArray("Crossref") << QStringLiteral("crossref.json")
                              << QByteArrayList{"https://doi.org/10.5555/ab.123",
                                                "http://dx.doi.org/10.1000/b-456"}
                              << QByteArrayList{"4567890"};
    // The asker's profile link inside each item; no total.
    QTest::newRow("Stack Overflow")
        << QByteArray("Stack Overflow") << QStringLiteral("stackoverflow.json")
        << QByteArrayList{"https://stackoverflow.com/questions/300/how-to-join-a-and-b",
                          "https://stackoverflow.com/questions/310/a-b-in-c"}
        << QByteArrayList{};
    // Videos before the web results; profiles and deep results inside them.
    QTest::newRow("Brave Search") << QByteArray("Brave Search") << QStringLiteral("brave.json")
                                  << QByteArrayList{"https://a.example/",
                                                    "https://b.example/docs/b?lang=en&v=2"}
                                  << QByteArrayList{};
    // Urls in CDATA keep their & as it is.
    QTest::newRow("Mojeek") << QByteArray("Mojeek") << QStringLiteral("mojeek.xml")
                            << QByteArrayList{"https://a.example/a?x=1&y=2", "http://b.example/"}
                            << QByteArrayList{"98765"};
    // Links of the same class before and after the results; &amp; in each.
    QTest::newRow("Mojeek web") << QByteArray("Mojeek web") << QStringLiteral("mojeek-web.html")
                                << QByteArrayList{"https://a.example/a?x=1&y=2",
                                                  "http://b.example/"}
                                << QByteArrayList{};
}

void TestEngineCatalogue::readsItsAnswer()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    QFETCH(QByteArrayList, links);
    QFETCH(QByteArrayList, totals);

    const EngineRow engine = preset(name).engine;
    QVERIFY(!engine.name.isEmpty());
    const QByteArray text = answer(file);
    QVERIFY(!text.isEmpty());
    const QByteArray queryUrl =
        engineQuery(engine, "a b", engine.resultCount, secretsOf(engine)).url;
    const EngineReading reading = readEngineAnswer(engine, text, queryUrl);
    QCOMPARE(reading.links, links);
    QCOMPARE(reading.totals, totals);
    QVERIFY(!reading.notJson);
    // As the run takes them.
    QCOMPARE(engineLinks(engine, text, queryUrl), links);
}

void TestEngineCatalogue::freeNameBesideTheUsersEngines_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("taken");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("free") << QByteArray("Brave Search") << QByteArrayList{"Wikipedia"}
                          << QByteArray("Brave Search");
    // Names are the same in other letters, and a number already taken is
    // passed over, wherever it stands in the list.
    QTest::newRow("taken in other letters")
        << QByteArray("Brave Search") << QByteArrayList{"brave SEARCH"}
        << QByteArray("Brave Search 2");
    QTest::newRow("numbers taken out of order")
        << QByteArray("Brave Search")
        << QByteArrayList{"Brave Search 3", "Brave Search", "Brave Search 2"}
        << QByteArray("Brave Search 4");
    QTest::newRow("a built-in engine's name") << builtInEngines().first().name << QByteArrayList{}
                                              << builtInEngines().first().name + " 2";
}

void TestEngineCatalogue::freeNameBesideTheUsersEngines()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, taken);
    QFETCH(QByteArray, expected);

    EngineRow engine = preset("Brave Search").engine;
    QVERIFY(!engine.queryPrefix.isEmpty() || !engine.urlTemplate.isEmpty());
    engine.name = name;
    QList<EngineRow> others;
    for (const QByteArray &other : taken) {
        EngineRow row = engine;
        row.name = other;
        others.append(row);
    }
    QCOMPARE(freeEngineName(engine, others), expected);
}

QTEST_GUILESS_MAIN(TestEngineCatalogue)
#include "tst_enginecatalogue.moc"
