/*
 * Checks the byte-level URL helpers in Url. resolve joins a reference to a base without decoding
 * or escaping any byte. scheme and host pick out the lower-cased parts of a link, and isHttpUrl
 * judges a link at three levels of strictness. request turns a link into the form sent on the
 * wire. Every test is data driven, with one row per case, and compares a helper's output with the
 * expected bytes.
 */
#include "platform/Url.h"

#include <QTest>

class TestUrl : public QObject
{
    Q_OBJECT

private slots:
    void resolvesAsTheRfcExamples_data();
    void resolvesAsTheRfcExamples();
    void resolutionKeepsBytes_data();
    void resolutionKeepsBytes();
    void schemeHostAndChecks_data();
    void schemeHostAndChecks();
    void requestForm_data();
    void requestForm();
};

void TestUrl::resolvesAsTheRfcExamples_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("expected");

    // RFC 3986 section 5.4.1, normal examples.
    const QList<std::pair<const char *, const char *>> normal = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    };
    // Section 5.4.2, abnormal examples; "http:g" as a strict parser reads it.
    const QList<std::pair<const char *, const char *>> abnormal = {
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    // Rows are named after their reference, so the row for the empty reference is named with an
    // empty pair of quotes.
    for (const auto &[reference, expected] : normal)
        QTest::addRow("normal \"%s\"", reference) << QByteArray(reference) << QByteArray(expected);
    for (const auto &[reference, expected] : abnormal)
        QTest::addRow("abnormal \"%s\"", reference)
            << QByteArray(reference) << QByteArray(expected);
}

void TestUrl::resolvesAsTheRfcExamples()
{
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, expected);

    // Every row resolves against the same base, the one the examples use; only the reference
    // changes from row to row.
    QCOMPARE(Url::resolve("http://a/b/c/d;p?q", reference), expected);
}

// These rows show that resolution copies the reference's bytes through unchanged: nothing is
// escaped, unescaped or rejected, and dot segments are removed only from a relative path.
void TestUrl::resolutionKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray base = "https://s.example:8443/find/search?q=%61&n=10";
    // Control bytes are neither dropped nor escaped, and a root-relative path replaces the whole
    // of the base's path.
    QTest::newRow("control bytes") << base << QByteArray("/a\x01\x1b[2Jb\x7f")
                                   << QByteArray("https://s.example:8443/a\x01\x1b[2Jb\x7f");
    // A relative path replaces only the base's last segment, search, so the result stays in the
    // find folder with its space and UTF-8 bytes intact.
    QTest::newRow("spaces and utf-8")
        << base << QByteArray("r\xc3\xa9sum\xc3\xa9 1.html")
        << QByteArray("https://s.example:8443/find/r\xc3\xa9sum\xc3\xa9 1.html");
    // The escaped dots are not read as a dot segment, and the malformed escapes %zz and a trailing
    // %2 pass through as written.
    QTest::newRow("escapes as written")
        << base << QByteArray("a%2Fb/%2e%2E/%zz?x=%41%2")
        << QByteArray("https://s.example:8443/find/a%2Fb/%2e%2E/%zz?x=%41%2");
    // A query-only reference keeps the base's path and replaces the base's whole query.
    QTest::newRow("query keeps the base path")
        << base << QByteArray("?q=%62") << QByteArray("https://s.example:8443/find/search?q=%62");
    // A fragment-only reference keeps the base's path and query. It replaces any fragment the base
    // already has, and a lone # still yields an empty fragment.
    QTest::newRow("fragment keeps the base query")
        << base << QByteArray("#top")
        << QByteArray("https://s.example:8443/find/search?q=%61&n=10#top");
    QTest::newRow("fragment replaces the base's")
        << QByteArray("http://a/b#x") << QByteArray("#y") << QByteArray("http://a/b#y");
    QTest::newRow("empty fragment")
        << QByteArray("http://a/b?c") << QByteArray("#") << QByteArray("http://a/b?c#");
    // An empty reference yields the base itself with its fragment removed.
    QTest::newRow("empty drops the base's fragment")
        << QByteArray("http://a/b?c#x") << QByteArray() << QByteArray("http://a/b?c");
    // When the base has only a scheme and a host, a relative path is joined after a slash.
    QTest::newRow("base without path")
        << QByteArray("http://a") << QByteArray("g") << QByteArray("http://a/g");
    // A reference starting with two slashes takes only the base's scheme, and its own path keeps
    // its dot segments.
    QTest::newRow("host reference keeps its path")
        << base << QByteArray("//h.example/x/../y") << QByteArray("https://h.example/x/../y");
    // An absolute reference comes back exactly as given: the case of its scheme, its dot segment
    // and its space all stay.
    QTest::newRow("absolute kept as written")
        << base << QByteArray("HTTP://I.example/./a b") << QByteArray("HTTP://I.example/./a b");
    // An absolute reference with any scheme passes through; resolution does not limit schemes to
    // web ones.
    QTest::newRow("script kept") << base << QByteArray("javascript:alert(1)")
                                 << QByteArray("javascript:alert(1)");
    // A base without a scheme cannot anchor a reference, so the reference is returned as it is; an
    // empty base does the same.
    QTest::newRow("base no url") << QByteArray("search?q=a") << QByteArray("../g")
                                 << QByteArray("../g");
    QTest::newRow("base empty") << QByteArray() << QByteArray("//h/") << QByteArray("//h/");
}

void TestUrl::resolutionKeepsBytes()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, expected);

    QCOMPARE(Url::resolve(base, reference), expected);
}

void TestUrl::schemeHostAndChecks_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("host");
    // isHttpUrl with Strictness Scheme, Request and Link.
    QTest::addColumn<bool>("byScheme");
    QTest::addColumn<bool>("forRequest");
    QTest::addColumn<bool>("asLink");

    // Scheme and host come back lower-cased. The host keeps a port whenever one is written, even
    // the default one, and user info before it is dropped.
    QTest::newRow("plain") << QByteArray("http://a.example/p?q#f") << QByteArray("http")
                           << QByteArray("a.example") << true << true << true;
    QTest::newRow("upper case") << QByteArray("HTTPS://WWW.Example.COM/Path") << QByteArray("https")
                                << QByteArray("www.example.com") << true << true << true;
    QTest::newRow("port") << QByteArray("http://a.example:8080/") << QByteArray("http")
                          << QByteArray("a.example:8080") << true << true << true;
    QTest::newRow("default port named") << QByteArray("http://a.example:80") << QByteArray("http")
                                        << QByteArray("a.example:80") << true << true << true;
    QTest::newRow("userinfo") << QByteArray("http://user:pw@a.example/") << QByteArray("http")
                              << QByteArray("a.example") << true << true << true;
    // The authority ends at the first slash, so an @ later in the path does not change the host.
    QTest::newRow("userinfo with @ in path")
        << QByteArray("http://a.example/x@b.example") << QByteArray("http")
        << QByteArray("a.example") << true << true << true;
    // An IPv6 literal keeps its brackets and its port, and its hex digits are lower-cased.
    QTest::newRow("ipv6 literal") << QByteArray("http://[2001:DB8::1]:81/") << QByteArray("http")
                                  << QByteArray("[2001:db8::1]:81") << true << true << true;
    // Trailing dots are dropped from the host, whether there is one or several and whether written
    // plainly or as %2E; a port after them stays.
    QTest::newRow("trailing dot") << QByteArray("http://A.Example./p") << QByteArray("http")
                                  << QByteArray("a.example") << true << true << true;
    QTest::newRow("trailing dot escaped")
        << QByteArray("http://a.example%2E/p") << QByteArray("http") << QByteArray("a.example")
        << true << true << true;
    QTest::newRow("trailing dots and port")
        << QByteArray("http://a.example..:81/") << QByteArray("http") << QByteArray("a.example:81")
        << true << true << true;
    QTest::newRow("address with trailing dot")
        << QByteArray("http://10.0.0.1./") << QByteArray("http") << QByteArray("10.0.0.1") << true
        << true << true;
    // Without a scheme no host is found either, and each check fails.
    QTest::newRow("no scheme") << QByteArray("a.example/p") << QByteArray() << QByteArray() << false
                               << false << false;
    // Only http and https yield a host. Other schemes give an empty host and fail every level,
    // even when they have an authority.
    QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << QByteArray("javascript")
                                << QByteArray() << false << false << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << QByteArray("file") << QByteArray()
                          << false << false << false;
    QTest::newRow("ftp") << QByteArray("ftp://a.example/") << QByteArray("ftp") << QByteArray()
                         << false << false << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << false << false
                           << false;
    // These links pass the Scheme level, which asks only for an http or https scheme. They fail
    // Request because no host can be taken: it is empty, follows user info alone, lacks the two
    // slashes, holds a control byte, or has port 99999.
    QTest::newRow("no host") << QByteArray("http://") << QByteArray("http") << QByteArray() << true
                             << false << false;
    QTest::newRow("userinfo, no host") << QByteArray("http://user@/") << QByteArray("http")
                                       << QByteArray() << true << false << false;
    QTest::newRow("scheme alone") << QByteArray("http:a.example") << QByteArray("http")
                                  << QByteArray() << true << false << false;
    // Request accepts a host after a single slash, but Link refuses that form, and Link also
    // refuses a space or control byte in the path.
    QTest::newRow("one slash") << QByteArray("http:/a.example/") << QByteArray("http")
                               << QByteArray("a.example") << true << true << false;
    QTest::newRow("space in path") << QByteArray("http://a.example/a b") << QByteArray("http")
                                   << QByteArray("a.example") << true << true << false;
    // The leading space hides the scheme from scheme() and the Scheme level, yet host() and
    // Request read past it; Link refuses the spaces.
    QTest::newRow("around spaces") << QByteArray(" http://a.example/ ") << QByteArray()
                                   << QByteArray("a.example") << false << true << false;
    QTest::newRow("control byte") << QByteArray("http://a.example/\x01") << QByteArray("http")
                                  << QByteArray("a.example") << true << true << false;
    QTest::newRow("control byte in host")
        << QByteArray("http://a\x01.example/") << QByteArray("http") << QByteArray() << true
        << false << false;
    QTest::newRow("bad port") << QByteArray("http://a.example:99999/") << QByteArray("http")
                              << QByteArray() << true << false << false;
    // A broken escape and raw bytes above ASCII still pass Link; among these rows Link refuses
    // only spaces, control bytes and a link with a single slash.
    QTest::newRow("broken escape") << QByteArray("http://f.example/%2") << QByteArray("http")
                                   << QByteArray("f.example") << true << true << true;
    QTest::newRow("utf-8 path") << QByteArray("http://a.example/\xc3\xa9") << QByteArray("http")
                                << QByteArray("a.example") << true << true << true;
    // A scheme may hold digits and '+' after its first letter, but a leading digit means the link
    // has no scheme at all.
    QTest::newRow("scheme with digits") << QByteArray("svn+ssh2://a/") << QByteArray("svn+ssh2")
                                        << QByteArray() << false << false << false;
    QTest::newRow("digit first") << QByteArray("1http://a/") << QByteArray() << QByteArray()
                                 << false << false << false;
}

void TestUrl::schemeHostAndChecks()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, host);
    QFETCH(bool, byScheme);
    QFETCH(bool, forRequest);
    QFETCH(bool, asLink);

    QCOMPARE(Url::scheme(link), scheme);
    QCOMPARE(Url::host(link), host);
    QCOMPARE(Url::isHttpUrl(link, Url::Strictness::Scheme), byScheme);
    QCOMPARE(Url::isHttpUrl(link, Url::Strictness::Request), forRequest);
    QCOMPARE(Url::isHttpUrl(link, Url::Strictness::Link), asLink);
}

void TestUrl::requestForm_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("host");

    // The request form trims surrounding white space including a newline, drops the fragment,
    // keeps existing escapes in their own case and escapes a space as %20. Unlike Url::host, the
    // host keeps its written case here.
    QTest::newRow("escapes kept, fragment dropped")
        << QByteArray("  http://A.example/%7e%2F?q=%61 b#frag\n")
        << QByteArray("http://A.example/%7e%2F?q=%61%20b") << QByteArray("http")
        << QByteArray("A.example");
    // Bytes above ASCII and control bytes are escaped with upper-case hex digits, and the scheme
    // is lower-cased.
    QTest::newRow("bytes escaped")
        << QByteArray("HTTPS://a.example/\xc3\xa9\x01") << QByteArray("https://a.example/%C3%A9%01")
        << QByteArray("https") << QByteArray("a.example");
    // A link that is not a web link gives empty url, scheme and host.
    QTest::newRow("refused") << QByteArray("mailto:a@b.example") << QByteArray() << QByteArray()
                             << QByteArray();
}

void TestUrl::requestForm()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, host);

    const Url::Request request = Url::request(link);
    QCOMPARE(request.url, url);
    QCOMPARE(request.scheme, scheme);
    QCOMPARE(request.host, host);
    // A refused link must carry a problem text and an accepted one none, so an empty url never
    // comes without a reason.
    QCOMPARE(request.problem.isEmpty(), !url.isEmpty());
}

QTEST_GUILESS_MAIN(TestUrl)
#include "tst_url.moc"
