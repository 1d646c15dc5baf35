#include "results/PagePreview.h"
#include "search/Rescore.h"
#include "support/Gzip.h"
#include "support/RunFixture.h"
#include "support/RunPages.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Response = TestHttpServer::Response;

enum class Declared
{
    ByHeader,
    ByMeta,
    NotAtAll,
};

// A page holding the word three times in three letter cases, and a link to
// it, in the charset; the <meta> names the charset when asked to.
QByteArray pageIn(const QByteArray &charset, const QString &sentence, const QString &word,
                  bool meta)
{
    const QString html =
        QStringLiteral("<html><head>") +
        (meta ? QStringLiteral("<meta charset=\"%1\">").arg(QLatin1String(charset)) : QString()) +
        QStringLiteral("<title>t</title></head><body>\n<p>%1</p>\n<a href=\"/%2\">x</a>\n"
                       "</body></html>")
            .arg(sentence, word);
    QStringEncoder encoder(charset.constData(), charset.startsWith("UTF-16")
                                                    ? QStringEncoder::Flag::WriteBom
                                                    : QStringEncoder::Flag::Default);
    if (!encoder.isValid())
        return {};
    QByteArray bytes = encoder(html);
    return encoder.hasError() ? QByteArray() : bytes;
}

} // namespace

class TestPageText : public QObject
{
    Q_OBJECT

private slots:
    void pageInItsCharset_data();
    void pageInItsCharset();
    void compressedPageServedUnasked();
    void badBytesReadAsReplacement();
};

void TestPageText::pageInItsCharset_data()
{
    QTest::addColumn<QByteArray>("charset"); // as the page is written and labelled
    QTest::addColumn<QByteArray>("readAs");  // the charset the row records
    QTest::addColumn<int>("declared");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");

    const QString cat = QStringLiteral(u"Кошка спит. КОШКА ест. Где кошка?");
    const QString kitten = QStringLiteral(u"Kätzchen schläft. KÄTZCHEN isst. Wo ist das kätzchen?");
    struct Charset
    {
        const char *name;
        const char *readAs;
        QString sentence;
        QString lower;
        QString upper;
    };
    const Charset charsets[] = {
        {"windows-1251", "windows-1251", cat, u"кошка"_s, u"КОШКА"_s},
        {"KOI8-R", "KOI8-R", cat, u"кошка"_s, u"КОШКА"_s},
        {"ISO-8859-1", "windows-1252", kitten, u"kätzchen"_s, u"KÄTZCHEN"_s},
        {"windows-1252", "windows-1252", u"“Straße” ‘€’ "_s + kitten, u"kätzchen"_s, u"KÄTZCHEN"_s},
        {"Shift_JIS", "Shift_JIS", u"ねこ、"_s + cat, u"кошка"_s, u"КОШКА"_s},
        {"GB18030", "GB18030", u"猫。"_s + cat, u"кошка"_s, u"КОШКА"_s},
        {"EUC-KR", "windows-949", u"고양이. "_s + cat, u"кошка"_s, u"КОШКА"_s},
        {"UTF-16LE", "UTF-16LE", u"猫 "_s + cat, u"кошка"_s, u"КОШКА"_s},
        {"UTF-8", "UTF-8", u"猫 "_s + cat, u"кошка"_s, u"КОШКА"_s},
    };
    const std::pair<Declared, const char *> ways[] = {
        {Declared::ByHeader, "header"}, {Declared::ByMeta, "meta"}, {Declared::NotAtAll, "none"}};
    for (const Charset &charset : charsets) {
        for (const auto &[way, wayName] : ways) {
            // A page in UTF-16 cannot name its charset in ASCII; its byte
            // order mark does.
            if (way == Declared::ByMeta && QByteArray(charset.name) == "UTF-16LE")
                continue;
            QTest::addRow("%s, %s", charset.name, wayName)
                << QByteArray(charset.name) << QByteArray(charset.readAs) << int(way)
                << charset.sentence << charset.lower << charset.upper;
        }
    }
}

// Counted, saved, recorded, previewed and rescored: every step reads the
// page in its charset, and the saved page is the bytes that came.
void TestPageText::pageInItsCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, readAs);
    QFETCH(int, declared);
    QFETCH(QString, sentence);
    QFETCH(QString, lower);
    QFETCH(QString, upper);

    const Declared way = Declared(declared);
    const QByteArray page = pageIn(charset, sentence, lower, way == Declared::ByMeta);
    if (page.isEmpty())
        QSKIP("this Qt cannot write the charset");
    TestHttpServer server;
    TestHttpServer::HeaderList headers;
    if (way == Declared::ByHeader)
        headers.append({"Content-Type", "text/html; charset=" + charset.toLower()});
    server.route("/page", {200, headers, page});
    server.route("/one", {200, {}, googlePage({server.url("/page")})});

    // A fallback that would misread the page, but for an undeclared page in
    // a legacy charset, which only the fallback can tell.
    const bool sniffable = readAs == "UTF-8" || readAs == "UTF-16LE";
    const QByteArray wrong = readAs == "windows-1251" ? "KOI8-R" : "windows-1251";
    const QByteArray fallback = way == Declared::NotAtAll && !sniffable ? charset : wrong;

    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.FallbackCharset = QString::fromLatin1(fallback);
    // Both letter cases count four times each (three in the text, one in the
    // link), or the smaller count shows.
    fixture.host.options.wordsOk = (lower + QLatin1Char(',') + upper).toUtf8();
    fixture.host.options.allWords = true;
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    const ResultRow &row = rows.first();
    QCOMPARE(row.value, 4);
    QCOMPARE(row.charset, readAs);
    QCOMPARE(readFile(row.savedPath), page);

    const QStringList text = previewLines(page, false, row.charset, wrong);
    QVERIFY2(text.contains(sentence), qPrintable(text.join(u'|')));
    QCOMPARE(previewLines(page, true, row.charset, wrong), QStringList{u'/' + lower});

    // The rescore reads the page as the run did, whatever the fallback now.
    ScoreWords words{upper.toUtf8(), {}, false, 10, wrong};
    QCOMPARE(rescoredRows(rows, words).first().value, 4);
}

// A server that compresses a page it was not asked to compress: the page is
// read and saved decoded, and the size check reads the size the server
// reports for what it sends.
void TestPageText::compressedPageServedUnasked()
{
    const QByteArray page = "<p>\xCA\xEE\xF8\xEA\xE0 \xEA\xEE\xF8\xEA\xE0</p>";
    TestHttpServer server;
    server.route("/page", {200,
                           {{"Content-Type", "text/html; charset=windows-1251"},
                            {"Content-Encoding", "gzip"}},
                           gzipStored(page)});
    server.route("/one", {200, {}, googlePage({server.url("/page")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.options.wordsOk = "КОШКА";
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value, 2);
    QCOMPARE(readFile(rows.first().savedPath), page);
    QCOMPARE(rows.first().bytes, page.size());
    for (const TestHttpServer::Request &request : server.requests()) {
        if (request.path() == "/page")
            QVERIFY2(request.header("Accept-Encoding").isEmpty(), request.line.constData());
    }
}

// Bytes that stand for no character read as U+FFFD and the run goes on; a
// label that names no charset leaves the page to its bytes and the fallback.
void TestPageText::badBytesReadAsReplacement()
{
    TestHttpServer server;
    server.route("/bad",
                 {200, {{"Content-Type", "text/html; charset=utf-8"}}, "\xFD\xFE cat \xC3 cat"});
    server.route("/bogus", {200,
                            {{"Content-Type", "text/html; charset=x-no-such-thing"}},
                            "\xEA\xEE\xF8\xEA\xE0 cat"});
    server.route("/one", {200, {}, googlePage({server.url("/bad"), server.url("/bogus")})});
    RunFixture fixture({localEngine(server, "One")});
    fixture.host.settings.FallbackCharset = QStringLiteral("windows-1251");
    fixture.host.options.wordsOk = "cat,кошка";
    fixture.start();

    const QList<ResultRow> rows = fixture.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value, 2);
    QCOMPARE(rows.at(0).charset, QByteArray("UTF-8"));
    QCOMPARE(rows.at(1).value, 1);
    QCOMPARE(rows.at(1).charset, QByteArray("windows-1251"));
    QCOMPARE(previewLines(readFile(rows.at(0).savedPath), false, rows.at(0).charset),
             QStringList{QStringLiteral(u"\uFFFD\uFFFD cat \uFFFD cat")});
}

QTEST_GUILESS_MAIN(TestPageText)
#include "tst_pagetext.moc"
