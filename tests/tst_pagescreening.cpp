/*
 * Unit tests for the page-screening helpers and for run-folder creation. They cover reading a size
 * text out of an HTTP header, deciding from that text and the Kb limits whether to download,
 * capping the body size, choosing the extension of a saved page, numbering saved pages, and making
 * numbered run folders. Five of the nine tests are data-driven: the _data slot declares columns
 * and rows, and the matching slot fetches one row per run and compares the helper's result. Every
 * file-system test works inside its own QTemporaryDir, which is deleted when that test returns.
 */
#include "results/RunFolder.h"
#include "search/PageScreening.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPageScreening : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the slot of the same name plus _data and runs it once for every
    // row that slot adds.
    void sizeText_data();
    void sizeText();
    void downloadDecision_data();
    void downloadDecision();
    void bodyLimit_data();
    void bodyLimit();
    void extension_data();
    void extension();
    void pagesNumberedPerExtension();
    void existingFilesPassedOver();
    void vanishedFolderSavesNothing();
    void runFolderNumbering();
    void runFolderWithMissingRoot();
    void runFolderRefused_data();
    void runFolderRefused();
};

void TestPageScreening::sizeText_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("sizeText");

    // The rows show how the header is read: the field name is matched in any case, spaces around
    // the value are trimmed, and the first occurrence wins. A zero or absent length gives
    // "Unknown", and the value is returned as text without being checked as a number.
    QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 35210\r\n\r\n")
                           << QByteArray("35210");
    QTest::newRow("any case") << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH:   12 \r\nX: y\r\n")
                              << QByteArray("12");
    QTest::newRow("missing") << QByteArray("HTTP/1.1 200 OK\r\nServer: x\r\n\r\n")
                             << QByteArray("Unknown");
    QTest::newRow("zero") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                          << QByteArray("Unknown");
    QTest::newRow("first of two") << QByteArray("Content-Length: 5\r\nContent-Length: 7\r\n")
                                  << QByteArray("5");
    QTest::newRow("not a number") << QByteArray("Content-Length: lots\r\n") << QByteArray("lots");
    // A header that ends without CRLF still yields the value, so the last line needs no
    // terminator.
    QTest::newRow("no line feed") << QByteArray("Content-Length: 9") << QByteArray("9");
    QTest::newRow("empty header") << QByteArray() << QByteArray("Unknown");
}

void TestPageScreening::sizeText()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, sizeText);
    QCOMPARE(sizeTextFromHeader(header), sizeText);
}

void TestPageScreening::downloadDecision_data()
{
    QTest::addColumn<QByteArray>("sizeText");
    QTest::addColumn<bool>("unknownSize");
    QTest::addColumn<bool>("minOn");
    QTest::addColumn<QByteArray>("minKb");
    QTest::addColumn<bool>("maxOn");
    QTest::addColumn<QByteArray>("maxKb");
    QTest::addColumn<bool>("download");

    // Limits are in Kb of 1024 bytes, so 2 Kb is 2048 bytes and 200 Kb is 204800 bytes.
    const QByteArray two = "2", twoHundred = "200";
    // For an "Unknown" size only the unknownSize flag decides; in the first row both limits are on
    // and the page is still downloaded.
    QTest::newRow("unknown allowed")
        << QByteArray("Unknown") << true << true << two << true << twoHundred << true;
    QTest::newRow("unknown refused")
        << QByteArray("Unknown") << false << false << two << false << twoHundred << false;
    QTest::newRow("no limits") << QByteArray("999999") << false << false << two << false
                               << twoHundred << true;
    // The minimum is strict: 2048 bytes equals 2 Kb and is refused, while 3072 bytes passes.
    QTest::newRow("min not above")
        << QByteArray("2048") << true << true << two << false << twoHundred << false;
    QTest::newRow("min above") << QByteArray("3072") << true << true << two << false << twoHundred
                               << true;
    // The maximum is strict as well: 204800 bytes equals 200 Kb and is refused, while 204799 bytes
    // passes.
    QTest::newRow("max not below")
        << QByteArray("204800") << true << false << two << true << twoHundred << false;
    QTest::newRow("max below") << QByteArray("204799") << true << false << two << true << twoHundred
                               << true;
    // With both limits at 10 Kb no size can be above one and below the other. Here 5120 bytes is
    // refused.
    QTest::newRow("min not below max") << QByteArray("5120") << true << true << QByteArray("10")
                                       << true << QByteArray("10") << false;
    // Non-numeric size text is not treated as "Unknown": it fails an active minimum but passes
    // when no limit is on.
    QTest::newRow("odd size text under min")
        << QByteArray("lots") << true << true << two << false << twoHundred << false;
    QTest::newRow("odd size text no limits")
        << QByteArray("lots") << false << false << two << false << twoHundred << true;
    // Per the row name, an unreadable minimum reads as -1 Kb, which is -1024 bytes. A size of 1
    // byte lies above that, so the page is downloaded.
    QTest::newRow("odd min reads -1")
        << QByteArray("0001") << true << true << QByteArray("x") << false << twoHundred << true;
}

void TestPageScreening::downloadDecision()
{
    QFETCH(QByteArray, sizeText);
    SizeLimits limits;
    QFETCH(bool, unknownSize);
    limits.unknownSize = unknownSize;
    QFETCH(bool, minOn);
    limits.minChecked = minOn;
    QFETCH(QByteArray, minKb);
    limits.minKb = minKb;
    QFETCH(bool, maxOn);
    limits.maxChecked = maxOn;
    QFETCH(QByteArray, maxKb);
    limits.maxKb = maxKb;
    QFETCH(bool, download);
    QCOMPARE(shouldDownload(sizeText, limits), download);
}

// The largest body a download may bring: below the maximum, which is strict.
void TestPageScreening::bodyLimit_data()
{
    QTest::addColumn<bool>("maxOn");
    QTest::addColumn<QByteArray>("maxKb");
    QTest::addColumn<qint64>("bytes");

    // Without a maximum, -1 means the body has no cap.
    QTest::newRow("no maximum") << false << QByteArray("200") << qint64(-1);
    // The limit is one byte under the strict maximum: 200 * 1024 - 1 = 204799.
    QTest::newRow("200 Kb") << true << QByteArray("200") << qint64(204799);
    QTest::newRow("1 Kb") << true << QByteArray("1") << qint64(1023);
    // 0 * 1024 - 1 would give -1, which means no cap, so the result must stop at 0 and let no byte
    // through.
    QTest::newRow("0 Kb lets no byte in") << true << QByteArray("0") << qint64(0);
    // An unreadable maximum reads -1 Kb, and -1024 - 1 is likewise held at 0.
    QTest::newRow("odd maximum reads -1") << true << QByteArray("x") << qint64(0);
    // The expected value is computed in qint64 because 2147483647 * 1024 exceeds the int range.
    // The row expects the full product minus one.
    QTest::newRow("largest maximum")
        << true << QByteArray("2147483647") << qint64(2147483647) * 1024 - 1;
}

void TestPageScreening::bodyLimit()
{
    QFETCH(bool, maxOn);
    QFETCH(QByteArray, maxKb);
    QFETCH(qint64, bytes);
    SizeLimits limits;
    limits.maxChecked = maxOn;
    limits.maxKb = maxKb;
    QCOMPARE(maxPageBytes(limits), bytes);
}

void TestPageScreening::extension_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QByteArray>("extension");

    // A short extension after the last dot is kept as it stands. Forcing, a query, a trailing
    // slash or a path after the dot all give ".htm".
    QTest::newRow("pdf") << QByteArray("http://a.org/report.pdf") << false << QByteArray(".pdf");
    QTest::newRow("forced") << QByteArray("http://a.org/page.asp?id=1") << true
                            << QByteArray(".htm");
    QTest::newRow("query") << QByteArray("http://a.org/page.asp?id=1") << false
                           << QByteArray(".htm");
    QTest::newRow("dotted host and slash")
        << QByteArray("http://a.org/") << false << QByteArray(".htm");
    QTest::newRow("traversal") << QByteArray("http://a.org/x./../../etc/passwd") << false
                               << QByteArray(".htm");
    // Here the text after the last dot holds a colon, and the result is empty, not ".htm". The
    // backslash row behaves the same way.
    QTest::newRow("colon after dot")
        << QByteArray("http://127.0.0.1:80/page") << false << QByteArray();
    QTest::newRow("backslash after dot") << QByteArray("x.a\\b") << false << QByteArray();
    QTest::newRow("no dot") << QByteArray("page") << false << QByteArray();
    // Eleven letters after the dot fall back to ".htm", while ten are kept, so ten is the largest
    // length accepted.
    QTest::newRow("too long") << QByteArray("a.abcdefghijk") << false << QByteArray(".htm");
    QTest::newRow("ten letters") << QByteArray("a.abcdefghij") << false
                                 << QByteArray(".abcdefghij");
    // Program, script, installer and launcher extensions are replaced by ".htm" in any letter
    // case.
    QTest::newRow("windows program")
        << QByteArray("http://a.org/setup.exe") << false << QByteArray(".htm");
    QTest::newRow("upper-case script")
        << QByteArray("http://a.org/RUN.BAT") << false << QByteArray(".htm");
    QTest::newRow("mixed-case installer")
        << QByteArray("http://a.org/x.Msi") << false << QByteArray(".htm");
    QTest::newRow("powershell") << QByteArray("http://a.org/x.ps1") << false << QByteArray(".htm");
    QTest::newRow("java archive") << QByteArray("http://a.org/x.jar") << false
                                  << QByteArray(".htm");
    QTest::newRow("linux launcher")
        << QByteArray("http://a.org/x.desktop") << false << QByteArray(".htm");
    QTest::newRow("shell script") << QByteArray("http://a.org/x.sh") << false << QByteArray(".htm");
    QTest::newRow("windows shortcut")
        << QByteArray("http://a.org/x.lnk") << false << QByteArray(".htm");
    QTest::newRow("mac application")
        << QByteArray("http://a.org/x.app") << false << QByteArray(".htm");
    // Only the last extension is judged, so a harmless ".pdf" before ".js" does not save the page.
    QTest::newRow("script after a harmless one")
        << QByteArray("http://a.org/x.pdf.js") << false << QByteArray(".htm");
    // The match is on the whole extension: "exe" in the file name or the "sh" start of ".shtml"
    // does not trigger it.
    QTest::newRow("harmless neighbour of a program")
        << QByteArray("http://a.org/exe.html") << false << QByteArray(".html");
    QTest::newRow("extension that only starts like a script")
        << QByteArray("http://a.org/x.shtml") << false << QByteArray(".shtml");
}

void TestPageScreening::extension()
{
    QFETCH(QByteArray, link);
    QFETCH(bool, force);
    QFETCH(QByteArray, extension);
    QCOMPARE(savedPageExtension(link, force), extension);
}

void TestPageScreening::pagesNumberedPerExtension()
{
    QTemporaryDir dir;
    PageFileNamer namer;
    // Each extension keeps its own counter, so the second ".html" page becomes 2.html even though
    // 1.pdf was written between them.
    const QString html1 = namer.save(dir.path(), ".html", "one");
    const QString pdf1 = namer.save(dir.path(), ".pdf", "two");
    const QString html2 = namer.save(dir.path(), ".html", QByteArray());
    QCOMPARE(html1, dir.filePath(QStringLiteral("1.html")));
    QCOMPARE(pdf1, dir.filePath(QStringLiteral("1.pdf")));
    QCOMPARE(html2, dir.filePath(QStringLiteral("2.html")));

    QFile file(pdf1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("two"));
    // Empty content still creates the file, with size zero.
    QCOMPARE(QFileInfo(html2).size(), 0);
}

void TestPageScreening::existingFilesPassedOver()
{
    QTemporaryDir dir;
    // These files exist before the namer starts, so it must step past numbers 1 and 2 rather than
    // overwrite them.
    for (const char *name : {"1.htm", "2.htm"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    PageFileNamer namer;
    QCOMPARE(namer.save(dir.path(), ".htm", "new"), dir.filePath(QStringLiteral("3.htm")));
    QFile kept(dir.filePath(QStringLiteral("1.htm")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The older 1.htm still holds its own content after the save.
    QCOMPARE(kept.readAll(), QByteArray("keep"));
}

void TestPageScreening::vanishedFolderSavesNothing()
{
    QTemporaryDir dir;
    // The folder "7" is never created, so save makes no directory and returns an empty path.
    const QString gone = dir.filePath(QStringLiteral("7"));
    PageFileNamer namer;
    QCOMPARE(namer.save(gone, ".htm", "page"), QString());
}

void TestPageScreening::runFolderNumbering()
{
    QTemporaryDir dir;
    // Run folders 1 to 3 already exist, so the next run folder is numbered 4.
    for (const char *name : {"1", "2", "3"})
        QVERIFY(QDir(dir.path()).mkdir(QLatin1String(name)));
    QString error;
    QCOMPARE(createRunFolder(dir.path(), &error), dir.filePath(QStringLiteral("4")));
    // A trailing slash on the root is accepted, and the returned path has no doubled separator.
    QCOMPARE(createRunFolder(dir.path() + QLatin1Char('/'), &error),
             dir.filePath(QStringLiteral("5")));
    // The folder really exists on disk, so the returned path is not just a computed name.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("5"))).isDir());
}

void TestPageScreening::runFolderWithMissingRoot()
{
    QTemporaryDir dir;
    // Neither "found" nor "deeper" exists yet, so the missing parents are created before run
    // folder 1.
    const QString root = dir.filePath(QStringLiteral("found/deeper"));
    QString error;
    QCOMPARE(createRunFolder(root, &error), root + QStringLiteral("/1"));
    QVERIFY(QFileInfo(root + QStringLiteral("/1")).isDir());
}

void TestPageScreening::runFolderRefused_data()
{
    QTest::addColumn<QString>("rootName");
    // A file standing at the root, a root below a file, and an empty root are all refused: the
    // result is empty and an error text is set.
    QTest::newRow("file in the way") << QStringLiteral("file");
    QTest::newRow("below a file") << QStringLiteral("file/sub");
    QTest::newRow("empty root") << QString();
}

void TestPageScreening::runFolderRefused()
{
    QFETCH(QString, rootName);
    QTemporaryDir dir;
    // The file is created for every row so that the first two rows have something to collide with.
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // An empty name stays an empty root, because dir.filePath of an empty name would point at the
    // temporary folder itself.
    const QString root = rootName.isEmpty() ? QString() : dir.filePath(rootName);
    QString error;
    QCOMPARE(createRunFolder(root, &error), QString());
    QVERIFY(!error.isEmpty());
}

// The tests need no GUI application. The moc include is required because Q_OBJECT is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestPageScreening)
#include "tst_pagescreening.moc"
