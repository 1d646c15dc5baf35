#include "engines/EngineAnswer.h"
#include "engines/EngineQuery.h"
#include "engines/ItemDecoding.h"
#include "engines/JsonPath.h"
#include "engines/LinkRewrite.h"

#include <QJsonDocument>
#include <QTest>

// How an engine's query is made and its answer read, beyond a prefix and a
// pattern.
class TestEngineModel : public QObject
{
    Q_OBJECT

private slots:
    void buildsQueries_data();
    void buildsQueries();
    void readsJsonPaths_data();
    void readsJsonPaths();
    void checksJsonPaths_data();
    void checksJsonPaths();
    void decodesItems_data();
    void decodesItems();
    void unwrapsRedirectors_data();
    void unwrapsRedirectors();
    void readsAnswers_data();
    void readsAnswers();
};

void TestEngineModel::buildsQueries_data()
{
    QTest::addColumn<QByteArray>("urlTemplate");
    QTest::addColumn<QByteArray>("countKey"); // with the prefix "http://p.example/?q="
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("shownUrl");
    QTest::addColumn<QByteArray>("sentBody");
    QTest::addColumn<QByteArrayList>("sentHeaders");
    QTest::addColumn<QByteArrayList>("missing");
    QTest::addColumn<QByteArrayList>("named");

    // The search string is "a b+c", the count "5"; the secrets are key
    // "k+y/\xc3\xa9~_.-", line "x\r\ny", empty "".
    const QByteArray none;
    const QByteArrayList noList;
    QTest::newRow("prefix and count key") << none << QByteArray("&n=") << none << none << none
                                          << QByteArray("http://p.example/?q=%61%20%62%2B%63&n=5")
                                          << QByteArray("http://p.example/?q=%61%20%62%2B%63&n=5")
                                          << none << noList << noList << noList;
    QTest::newRow("no count key, no count")
        << none << none << none << none << none << QByteArray("http://p.example/?q=%61%20%62%2B%63")
        << QByteArray("http://p.example/?q=%61%20%62%2B%63") << none << noList << noList << noList;
    QTest::newRow("template")
        << QByteArray("https://t.example/s?n={count}&q={query}&q2={query}")
        << QByteArray("&ignored=") << none << none << none
        << QByteArray("https://t.example/s?n=5&q=%61%20%62%2B%63&q2=%61%20%62%2B%63")
        << QByteArray("https://t.example/s?n=5&q=%61%20%62%2B%63&q2=%61%20%62%2B%63") << none
        << noList << noList << noList;
    QTest::newRow("template without count")
        << QByteArray("https://t.example/{query}") << none << QByteArray("GET") << none << none
        << QByteArray("https://t.example/%61%20%62%2B%63")
        << QByteArray("https://t.example/%61%20%62%2B%63") << none << noList << noList << noList;
    QTest::newRow("secret percent-encoded, shown by name")
        << QByteArray("https://t.example/?key={secret:key}&q={query}") << none << none << none
        << none << QByteArray("https://t.example/?key=k%2By%2F%C3%A9~_.-&q=%61%20%62%2B%63")
        << QByteArray("https://t.example/?key={secret:key}&q=%61%20%62%2B%63") << none << noList
        << noList << QByteArrayList{"key"};
    QTest::newRow("line breaks encoded in the url")
        << QByteArray("https://t.example/?l={secret:line}") << none << none << none << none
        << QByteArray("https://t.example/?l=x%0D%0Ay")
        << QByteArray("https://t.example/?l={secret:line}") << none << noList << noList
        << QByteArrayList{"line"};
    QTest::newRow("POST form") << QByteArray("https://t.example/search") << none
                               << QByteArray("POST")
                               << QByteArray("q={query}&n={count}&k={secret:key}") << none
                               << QByteArray("https://t.example/search")
                               << QByteArray("https://t.example/search")
                               << QByteArray("q=%61%20%62%2B%63&n=5&k=k%2By%2F%C3%A9~_.-") << noList
                               << noList << QByteArrayList{"key"};
    QTest::newRow("body not sent with GET")
        << QByteArray("https://t.example/search") << none << none << QByteArray("q={query}") << none
        << QByteArray("https://t.example/search") << QByteArray("https://t.example/search") << none
        << noList << noList << noList;
    QTest::newRow("headers with a raw secret")
        << QByteArray("https://t.example/") << none << none << none
        << QByteArray("Accept: application/json\nX-Key: {secret:key}\nX-Q: {query}")
        << QByteArray("https://t.example/") << QByteArray("https://t.example/") << none
        << QByteArrayList{"Accept: application/json", "X-Key: k+y/\xc3\xa9~_.-",
                          "X-Q: %61%20%62%2B%63"}
        << noList << QByteArrayList{"key"};
    QTest::newRow("line breaks unfit for a header")
        << QByteArray("https://t.example/?l={secret:line}") << none << none << none
        << QByteArray("X-Line: {secret:line}") << QByteArray("https://t.example/?l=x%0D%0Ay")
        << QByteArray("https://t.example/?l={secret:line}") << none << QByteArrayList{"X-Line: "}
        << QByteArrayList{"line"} << QByteArrayList{"line"};
    QTest::newRow("missing and empty secrets, each named once")
        << QByteArray("https://t.example/?a={secret:absent}&e={secret:empty}&k={secret:key}")
        << none << QByteArray("POST") << QByteArray("a={secret:absent}")
        << QByteArray("A: {secret:empty}")
        << QByteArray("https://t.example/?a=&e=&k=k%2By%2F%C3%A9~_.-")
        << QByteArray("https://t.example/?a={secret:absent}&e={secret:empty}&k={secret:key}")
        << QByteArray("a=") << QByteArrayList{"A: "} << QByteArrayList{"absent", "empty"}
        << QByteArrayList{"absent", "empty", "key"};
    QTest::newRow("a text that looks like a secret is literal")
        << QByteArray("https://t.example/?q={query}") << none << none << none
        << QByteArray("X: {secret:key}{query}")
        << QByteArray("https://t.example/?q=%61%20%62%2B%63")
        << QByteArray("https://t.example/?q=%61%20%62%2B%63") << none
        << QByteArrayList{"X: k+y/\xc3\xa9~_.-%61%20%62%2B%63"} << noList << QByteArrayList{"key"};
}

void TestEngineModel::buildsQueries()
{
    QFETCH(QByteArray, urlTemplate);
    QFETCH(QByteArray, countKey);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, shownUrl);
    QFETCH(QByteArray, sentBody);
    QFETCH(QByteArrayList, sentHeaders);
    QFETCH(QByteArrayList, missing);
    QFETCH(QByteArrayList, named);

    EngineRow row;
    row.queryPrefix = "http://p.example/?q=";
    row.countKey = countKey;
    row.urlTemplate = urlTemplate;
    row.method = method;
    row.bodyTemplate = body;
    row.headers = headers;
    row.cookies = !headers.isEmpty();
    const SecretValues secrets = {{"key", "k+y/\xc3\xa9~_.-"}, {"line", "x\r\ny"}, {"empty", ""}};

    const EngineQuery query = engineQuery(row, "a b+c", "5", secrets);
    QCOMPARE(query.method, method.isEmpty() ? QByteArray("GET") : method);
    QCOMPARE(query.url, url);
    QCOMPARE(query.shownUrl, shownUrl);
    QCOMPARE(query.body, sentBody);
    QCOMPARE(query.headers, sentHeaders);
    QCOMPARE(query.cookies, row.cookies);
    QCOMPARE(query.missingSecrets, missing);
    QCOMPARE(secretNames(row), named);
    if (urlTemplate.isEmpty())
        QCOMPARE(query.url, BuildQueryUrl(row, "a b+c", "5"));
}

void TestEngineModel::readsJsonPaths_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("values");

    const QByteArray hits = R"({"hits": [{"url": "https://a.example/", "points": 3},
        {"title": "Ask: no url"}, {"url": null}, {"url": "https:\/\/b.example\/x"},
        {"url": 12345678901}, {"url": true}, {"url": {"href": "x"}}, {"url": ["y"]},
        {"url": "caf\u00e9 \ud83d\ude00"}], "nbHits": 12345678901})";
    QTest::newRow("every element, skipping what is no text or number")
        << hits << QByteArray("hits[].url")
        << QByteArrayList{"https://a.example/", "https://b.example/x", "12345678901",
                          "caf\xc3\xa9 \xf0\x9f\x98\x80"};
    QTest::newRow("compact as pretty")
        << QJsonDocument::fromJson(hits).toJson(QJsonDocument::Compact) << QByteArray("hits[].url")
        << QByteArrayList{"https://a.example/", "https://b.example/x", "12345678901",
                          "caf\xc3\xa9 \xf0\x9f\x98\x80"};
    QTest::newRow("number as digits")
        << hits << QByteArray("nbHits") << QByteArrayList{"12345678901"};
    QTest::newRow("nested keys") << QByteArray(R"({"message": {"total-results": 42}})")
                                 << QByteArray("message.total-results") << QByteArrayList{"42"};
    QTest::newRow("numbers without exponent")
        << QByteArray(R"({"n": [1e20, 2.75, -3, 9007199254740993, 0.0]})") << QByteArray("n[]")
        << QByteArrayList{"100000000000000000000", "2", "-3", "9007199254740993", "0"};
    QTest::newRow("answer is an array")
        << QByteArray(R"([{"link": "a"}, {"other": "b"}, "c", {"link": "d"}])")
        << QByteArray("[].link") << QByteArrayList{"a", "d"};
    QTest::newRow("arrays in arrays")
        << QByteArray(R"({"rows": [["a", 1], ["b", [ "deeper" ]], "flat"]})")
        << QByteArray("rows[][]") << QByteArrayList{"a", "1", "b"};
    QTest::newRow("arrays in objects in arrays")
        << QByteArray(R"({"query": {"pages": [{"fullurl": "p1"}, {"fullurl": "p2"}]}})")
        << QByteArray("query.pages[].fullurl") << QByteArrayList{"p1", "p2"};
    QTest::newRow("missing key") << hits << QByteArray("web.results[].url") << QByteArrayList{};
    QTest::newRow("key of an array is nothing")
        << hits << QByteArray("hits.url") << QByteArrayList{};
    QTest::newRow("elements of an object are nothing")
        << QByteArray(R"({"a": {"b": "x"}})") << QByteArray("a[]") << QByteArrayList{};
    QTest::newRow("object at the end is nothing") << hits << QByteArray("hits") << QByteArrayList{};
    QTest::newRow("null at the end")
        << QByteArray(R"({"a": null})") << QByteArray("a") << QByteArrayList{};
    QTest::newRow("key with signs")
        << QByteArray(R"({"a-b c$": "v"})") << QByteArray("a-b c$") << QByteArrayList{"v"};
    QTest::newRow("not JSON") << QByteArray("<html>") << QByteArray("a") << QByteArrayList{};
}

void TestEngineModel::readsJsonPaths()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, values);

    QCOMPARE(jsonPathProblem(path), QString());
    QCOMPARE(valuesAtJsonPath(QJsonDocument::fromJson(json), path), values);
}

void TestEngineModel::checksJsonPaths_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("valid");

    QTest::newRow("key") << QByteArray("nbHits") << true;
    QTest::newRow("start with elements") << QByteArray("[].a") << true;
    QTest::newRow("only elements") << QByteArray("[][]") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("empty key") << QByteArray("a..b") << false;
    QTest::newRow("trailing dot") << QByteArray("a.") << false;
    QTest::newRow("leading dot") << QByteArray(".a") << false;
    QTest::newRow("elements in the middle of a key") << QByteArray("a[]b") << false;
    QTest::newRow("elements after a dot") << QByteArray("a.[]") << false;
    QTest::newRow("index") << QByteArray("a[0]") << false;
    QTest::newRow("unclosed") << QByteArray("a[") << false;
    QTest::newRow("closing alone") << QByteArray("a]") << false;
}

void TestEngineModel::checksJsonPaths()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, valid);

    QCOMPARE(jsonPathProblem(path).isEmpty(), valid);
}

void TestEngineModel::decodesItems_data()
{
    QTest::addColumn<QByteArray>("decode");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("none") << QByteArray("none") << QByteArray("a&amp;b\\/")
                          << QByteArray("a&amp;b\\/");
    QTest::newRow("html names") << QByteArray("html")
                                << QByteArray("/l?a=1&amp;b=&lt;&gt;&quot;&apos;&nbsp;")
                                << QByteArray("/l?a=1&b=<>\"'\xc2\xa0");
    QTest::newRow("html numbers") << QByteArray("html")
                                  << QByteArray("&#38;&#x26;&#X26;&#233;&#x1F600;")
                                  << QByteArray("&&&\xc3\xa9\xf0\x9f\x98\x80");
    QTest::newRow("html numbers never characters")
        << QByteArray("html") << QByteArray("&#0;&#xD800;&#x110000;&#99999999999999999999;")
        << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    QTest::newRow("html kept as written")
        << QByteArray("html") << QByteArray("&copy; &amp &#; &#x; &#12a; & &amp;amp;")
        << QByteArray("&copy; &amp &#; &#x; &#12a; & &amp;");
    QTest::newRow("json escapes") << QByteArray("json")
                                  << QByteArray(R"(https:\/\/a.example\/?q=\"x\"\\\b\f\n\r\t)")
                                  << QByteArray("https://a.example/?q=\"x\"\\\b\f\n\r\t");
    QTest::newRow("json unicode") << QByteArray("json")
                                  << QByteArray(R"(\u00e9\u00E9\ud83d\ude00\u0026)")
                                  << QByteArray("\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80&");
    QTest::newRow("json lone surrogates")
        << QByteArray("json") << QByteArray(R"(\ud83dx\ude00\ud83d\u0041)")
        << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd"
                      "A");
    QTest::newRow("json kept as written")
        << QByteArray("json") << QByteArray(R"(\x \u12 \u12G4 end\)")
        << QByteArray(R"(\x \u12 \u12G4 end\)");
}

void TestEngineModel::decodesItems()
{
    QFETCH(QByteArray, decode);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, decoded);

    QVERIFY(isItemDecoding(decode));
    QCOMPARE(decodedItem(decode, item), decoded);
}

void TestEngineModel::unwrapsRedirectors_data()
{
    QTest::addColumn<QByteArray>("parameter");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray none;
    // In base64url, this target holds a "-" where base64 has a "+", and
    // ends in padding.
    const QByteArray target = "https://example.com/~?";
    const QByteArray wrapped = target.toBase64(QByteArray::Base64UrlEncoding);
    QVERIFY(wrapped.contains('-') || wrapped.contains('_'));
    const QByteArray unpadded =
        target.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QVERIFY(unpadded != wrapped);
    QTest::newRow("percent") << QByteArray("u") << QByteArray("percent") << none << none
                             << QByteArray("https://r.example/?u=https%3A%2F%2Fa.example%2F")
                             << QByteArray("https://a.example/");
    QTest::newRow("base64url with prefix")
        << QByteArray("u") << QByteArray("base64url") << QByteArray("a1") << none
        << "https://r.example/ck/a?p=x&u=a1" + wrapped + "&ntb=1" << target;
    QTest::newRow("base64url without padding")
        << QByteArray("u") << QByteArray("base64url") << QByteArray("a1") << none
        << "https://r.example/ck/a?u=a1" + unpadded << target;
    QTest::newRow("base64url padding escaped")
        << QByteArray("u") << QByteArray("base64url") << QByteArray("a1") << none
        << "https://r.example/ck/a?u=a1" + QByteArray(wrapped).replace("=", "%3D") << target;
    QTest::newRow("base64url without its prefix stays")
        << QByteArray("u") << QByteArray("base64url") << QByteArray("a1") << none
        << "https://r.example/ck/a?u=" + wrapped << "https://r.example/ck/a?u=" + wrapped;
    QTest::newRow("base64url no prefix asked")
        << QByteArray("u") << QByteArray("base64url") << none << none
        << "https://r.example/?u=" + wrapped << target;
    QTest::newRow("base64url broken stays")
        << QByteArray("u") << QByteArray("base64url") << QByteArray("a1") << none
        << QByteArray("https://r.example/?u=a1aHR0c*HM6Ly9h")
        << QByteArray("https://r.example/?u=a1aHR0c*HM6Ly9h");
    QTest::newRow("base64url of no web url stays")
        << QByteArray("u") << QByteArray("base64url") << none << none
        << "https://r.example/?u=" +
               QByteArray("javascript:alert(1)").toBase64(QByteArray::Base64UrlEncoding)
        << "https://r.example/?u=" +
               QByteArray("javascript:alert(1)").toBase64(QByteArray::Base64UrlEncoding);
    QTest::newRow("base64url of a url with a space stays")
        << QByteArray("u") << QByteArray("base64url") << none << none
        << "https://r.example/?u=" +
               QByteArray("http://a.example/ b").toBase64(QByteArray::Base64UrlEncoding)
        << "https://r.example/?u=" +
               QByteArray("http://a.example/ b").toBase64(QByteArray::Base64UrlEncoding);
    QTest::newRow("path segment")
        << none << none << none << QByteArray("RU")
        << QByteArray("https://r.search.example/_ylt=Aw;_ylu=X3/RV=2/RE=17/RO=10/"
                      "RU=https%3a%2f%2fexample.com%2f/RK=2/RS=abc-")
        << QByteArray("https://example.com/");
    QTest::newRow("path segment key must match whole")
        << none << none << none << QByteArray("RU")
        << QByteArray("https://r.example/XRU=https%3a%2f%2fexample.com%2f/RK=2")
        << QByteArray("https://r.example/XRU=https%3a%2f%2fexample.com%2f/RK=2");
    QTest::newRow("path segment not in the query")
        << none << none << none << QByteArray("RU")
        << QByteArray("https://r.example/p?x=/RU=https%3a%2f%2fevil.example%2f/")
        << QByteArray("https://r.example/p?x=/RU=https%3a%2f%2fevil.example%2f/");
    QTest::newRow("path segment not in the fragment")
        << none << none << none << QByteArray("RU")
        << QByteArray("https://r.example/p#/RU=https%3a%2f%2fevil.example%2f/")
        << QByteArray("https://r.example/p#/RU=https%3a%2f%2fevil.example%2f/");
    QTest::newRow("path segment of no web url stays")
        << none << none << none << QByteArray("RU")
        << QByteArray("https://r.example/RU=file%3a%2f%2f%2fetc%2fpasswd/RK=2")
        << QByteArray("https://r.example/RU=file%3a%2f%2f%2fetc%2fpasswd/RK=2");
    QTest::newRow("parameter first, then segment")
        << QByteArray("u") << none << none << QByteArray("RU")
        << QByteArray("https://r.example/RU=https%3a%2f%2fseg.example%2f/?u=mailto:x")
        << QByteArray("https://seg.example/");
}

void TestEngineModel::unwrapsRedirectors()
{
    QFETCH(QByteArray, parameter);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, segment);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, expected);

    EngineRow row;
    row.linkParameter = parameter;
    row.linkEncoding = encoding;
    row.linkPrefix = prefix;
    row.linkSegment = segment;
    QVERIFY(RewritesLinks(row));
    QCOMPARE(RewriteLink(row, link, "https://s.example/?q=x"), expected);
}

void TestEngineModel::readsAnswers_data()
{
    QTest::addColumn<QByteArray>("linkPattern");
    QTest::addColumn<QByteArray>("linkJson");
    QTest::addColumn<QByteArray>("totalJson");
    QTest::addColumn<QByteArray>("decode");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArrayList>("links");
    QTest::addColumn<QByteArrayList>("totals");
    QTest::addColumn<bool>("notJson");

    const QByteArray none;
    const QByteArray hits = R"({"hits": [{"url": "https://a.example/?x=1&amp;y=2"},
        {"title": "no url"}, {"url": "/relative"}, {"url": "https://r.example/RU=https%3a%2f%2fb.example%2f/"}],
        "nbHits": 1234})";
    QTest::newRow("paths") << none << QByteArray("hits[].url") << QByteArray("nbHits") << none
                           << hits
                           << QByteArrayList{"https://a.example/?x=1&amp;y=2",
                                             "https://s.example/relative", "https://b.example/"}
                           << QByteArrayList{"1234"} << false;
    QTest::newRow("path and html")
        << none << QByteArray("hits[].url") << none << QByteArray("html") << hits
        << QByteArrayList{"https://a.example/?x=1&y=2", "https://s.example/relative",
                          "https://b.example/"}
        << QByteArrayList{} << false;
    QTest::newRow("json decode is no second unescape")
        << none << QByteArray("[]") << none << QByteArray("json")
        << QByteArray(R"(["https://a.example/\\u0041"])")
        << QByteArrayList{"https://a.example/\\u0041"} << QByteArrayList{} << false;
    QTest::newRow("pattern and json decode")
        << QByteArray("[*\"#\"*]") << none << QByteArray("n") << QByteArray("json")
        << QByteArray(R"({"l": ["https:\/\/c.example\/\u0041"], "n": "77"})")
        << QByteArrayList{"https://c.example/A"} << QByteArrayList{"77"} << false;
    QTest::newRow("not JSON") << none << QByteArray("hits[].url") << QByteArray("nbHits") << none
                              << QByteArray("<html>Too many requests</html>") << QByteArrayList{}
                              << QByteArrayList{} << true;
    QTest::newRow("pattern still reads a page that is not JSON")
        << QByteArray("<a*href=\"#\"*</a>") << none << QByteArray("nbHits") << QByteArray("html")
        << QByteArray("<a href=\"/p?a=1&amp;b=2\">x</a>")
        << QByteArrayList{"https://s.example/p?a=1&b=2"} << QByteArrayList{} << true;
}

void TestEngineModel::readsAnswers()
{
    QFETCH(QByteArray, linkPattern);
    QFETCH(QByteArray, linkJson);
    QFETCH(QByteArray, totalJson);
    QFETCH(QByteArray, decode);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArrayList, links);
    QFETCH(QByteArrayList, totals);
    QFETCH(bool, notJson);

    EngineRow row;
    row.linkPattern = linkPattern;
    row.linkJson = linkJson;
    row.totalJson = totalJson;
    row.totalPattern = "never*#*matches";
    row.decode = decode;
    row.relativeLinks = true;
    row.linkSegment = "RU";
    const QByteArray queryUrl = "https://s.example/search?q=x";
    const EngineReading reading = readEngineAnswer(row, answer, queryUrl);
    QCOMPARE(reading.links, links);
    QCOMPARE(reading.totals, totals);
    QCOMPARE(reading.notJson, notJson);
    QCOMPARE(engineLinks(row, answer, queryUrl), links);
}

QTEST_GUILESS_MAIN(TestEngineModel)
#include "tst_enginemodel.moc"
