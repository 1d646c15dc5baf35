#include "results/ResultExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

ResultRow row(const QByteArray &caption, const QByteArray &link)
{
    ResultRow r;
    r.caption = caption;
    r.link = link;
    return r;
}

const QByteArray header =
    "<html><head><meta charset=\"utf-8\"><title>Korvanel result for 'cats'</title></head><body>";

} // namespace

class TestResultExport : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void html_data();
    void html();
    void writesAndReplacesFile();
    void unwritablePathFails();
};

void TestResultExport::text_data()
{
    QTest::addColumn<QList<ResultRow>>("rows");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty list, empty file") << QList<ResultRow>() << QByteArray();
    QTest::newRow("links in the given order")
        << QList<ResultRow>{row("12", "http://b.example/"), row("-3", "http://a.example/x y")}
        << QByteArray("http://b.example/\r\nhttp://a.example/x y\r\n");
    QTest::newRow("count rows list engine names")
        << QList<ResultRow>{row("1200", "Google"), row("0", "Yandex")}
        << QByteArray("Google\r\nYandex\r\n");
    QTest::newRow("UTF-8 unchanged, stray bytes percent-encoded")
        << QList<ResultRow>{row("1", "http://h/\xE9<&>\xC3\xA9")}
        << QByteArray("http://h/%E9<&>\xC3\xA9\r\n");
    QTest::newRow("control bytes percent-encoded, one line per row")
        << QList<ResultRow>{row("1", "http://a/\n999\t9\tgreen\thttp://forged/\r\x1b[31m"),
                            row("2", "http://b/")}
        << QByteArray("http://a/%0A999%099%09green%09http://forged/%0D%1B[31m\r\nhttp://b/\r\n");
}

void TestResultExport::text()
{
    QFETCH(QList<ResultRow>, rows);
    QFETCH(QByteArray, expected);

    QCOMPARE(textExport(rows), expected);
}

void TestResultExport::html_data()
{
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QList<ResultRow>>("rows");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty list, header alone") << QByteArray("cats") << QList<ResultRow>() << header;
    QTest::newRow("plain links")
        << QByteArray("cats")
        << QList<ResultRow>{row("12", "http://a.example/p?q=1"), row("-3", "http://b.example/")}
        << QByteArray(header +
                      "12 <a href=\"http://a.example/p?q=1\">http://a.example/p?q=1</a><br>\r\n"
                      "-3 <a href=\"http://b.example/\">http://b.example/</a><br>\r\n");
    QTest::newRow("count row names the engine as text")
        << QByteArray("cats") << QList<ResultRow>{row("1200", "Google")}
        << QByteArray(header + "1200 Google<br>\r\n");
    QTest::newRow("script and data links stay text")
        << QByteArray("cats")
        << QList<ResultRow>{row("1", "javascript:alert(document.cookie)"),
                            row("2", "JavaScript:alert(1)"),
                            row("3", "data:text/html,<script>alert(1)</script>"),
                            row("4", " http://lead.example/"), row("5", "file:///etc/passwd")}
        << QByteArray(header + "1 javascript:alert(document.cookie)<br>\r\n"
                               "2 JavaScript:alert(1)<br>\r\n"
                               "3 data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;<br>\r\n"
                               "4  http://lead.example/<br>\r\n"
                               "5 file:///etc/passwd<br>\r\n");
    QTest::newRow("web schemes in any case are links")
        << QByteArray("cats") << QList<ResultRow>{row("1", "HTTPS://a/"), row("2", "Http://b/")}
        << QByteArray(header + "1 <a href=\"HTTPS://a/\">HTTPS://a/</a><br>\r\n"
                               "2 <a href=\"Http://b/\">Http://b/</a><br>\r\n");
    QTest::newRow("row still in progress has an empty caption")
        << QByteArray("cats") << QList<ResultRow>{row("", "http://c/")}
        << QByteArray(header + " <a href=\"http://c/\">http://c/</a><br>\r\n");
    QTest::newRow("search string escaped in the title")
        << QByteArray("it's <b>&\"") << QList<ResultRow>()
        << QByteArray("<html><head><meta charset=\"utf-8\"><title>Korvanel result for "
                      "'it&#39;s &lt;b&gt;&amp;&quot;'</title></head><body>");
    QTest::newRow("link with a space and a quote stays inside the attribute")
        << QByteArray("cats") << QList<ResultRow>{row("1", "http://h/a b\"c")}
        << QByteArray(header + "1 <a href=\"http://h/a b&quot;c\">http://h/a b&quot;c</a><br>\r\n");
    QTest::newRow("link with markup and ampersand")
        << QByteArray("cats") << QList<ResultRow>{row("1", "http://h/?a=1&b=<i>")}
        << QByteArray(
               header +
               "1 <a href=\"http://h/?a=1&amp;b=&lt;i&gt;\">http://h/?a=1&amp;b=&lt;i&gt;</a>"
               "<br>\r\n");
    QTest::newRow("caption escaped")
        << QByteArray("cats") << QList<ResultRow>{row("<5>", "http://x/")}
        << QByteArray(header + "&lt;5&gt; <a href=\"http://x/\">http://x/</a><br>\r\n");
    QTest::newRow("UTF-8 unchanged, stray bytes as U+FFFD in texts, percent-encoded in links")
        << QByteArray("caf\xE9 \xD0\xBA") << QList<ResultRow>{row("1", "http://h/\xC3\xA9\xE9")}
        << QByteArray("<html><head><meta charset=\"utf-8\"><title>Korvanel result for "
                      "'caf\xEF\xBF\xBD \xD0\xBA'</title></head><body>"
                      "1 <a href=\"http://h/\xC3\xA9%E9\">http://h/\xC3\xA9%E9</a><br>\r\n");
}

void TestResultExport::html()
{
    QFETCH(QByteArray, search);
    QFETCH(QList<ResultRow>, rows);
    QFETCH(QByteArray, expected);

    QCOMPARE(htmlExport(search, rows), expected);
}

void TestResultExport::writesAndReplacesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("links.txt"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer content\r\n");
    }

    const QByteArray bytes = textExport({row("1", "http://a/"), row("2", "http://b/")});
    QVERIFY(writeExportFile(path, bytes));

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("http://a/\r\nhttp://b/\r\n"));
}

void TestResultExport::unwritablePathFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("missing/links.txt"));
    QVERIFY(!writeExportFile(path, "x"));
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestResultExport)
#include "tst_resultexport.moc"
