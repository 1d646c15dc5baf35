/*
 * Checks the texts a StatusLine shows while an HttpClient reports its progress. Single client
 * signals are checked against fixed texts, and whole downloads from a local TestHttpServer are
 * checked against the full sequence of texts they produce. Each test builds a client, a RunState
 * and a line bound to both, and the line takes the "of" part of each received text from the
 * state's SizeText. TextTrail listens to the line's textChanged signal and keeps everything that
 * was shown, so the tests can compare whole sequences rather than only the last text.
 */
#include "platform/HttpClient.h"
#include "search/RunState.h"
#include "search/StatusLine.h"
#include "support/TestHttpServer.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// A body of exactly size 'x' bytes; its length is the count the last progress text must report.
QByteArray pageOfSize(int size)
{
    return QByteArray(size, 'x');
}

// Every text the status line showed, in order; consecutive progress texts
// collapse into their last one.
class TextTrail
{
public:
    explicit TextTrail(StatusLine &line)
    {
        QObject::connect(&line, &StatusLine::textChanged, [this](const QString &text) {
            const bool progress = text.startsWith(QLatin1String("Recived "));
            // A progress text replaces the last entry only when that entry is also a progress
            // text. So Connecting, two received counts and Disconnect leave three entries, while
            // progressTexts still holds both counts.
            if (progress && !texts.isEmpty() && texts.last().startsWith(QLatin1String("Recived ")))
                texts.last() = text;
            else
                texts.append(text);
            // progressTexts keeps every received text uncollapsed, so a test can check that the
            // counts rise from one signal to the next.
            if (progress)
                progressTexts.append(text);
        });
    }

    QStringList texts;
    QStringList progressTexts;
};

} // namespace

class TestStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void budgetAcrossHeaderAndDownload();
    void progressDuringDownload_data();
    void progressDuringDownload();
};

// Each row names the event to raise, the byte count it carries and the text the line must then
// show; an empty event leaves the line at its starting text.
void TestStatusLine::texts_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("before any event") << QByteArray() << qint64(0) << QStringLiteral("Status");
    QTest::newRow("host resolved")
        << QByteArray("resolved") << qint64(0) << QStringLiteral("Connecting");
    QTest::newRow("connected") << QByteArray("connected") << qint64(0)
                               << QStringLiteral("Connect www.example.com");
    QTest::newRow("received of unknown")
        << QByteArray("received") << qint64(4096) << QStringLiteral("Recived 4096 of unknown");
    QTest::newRow("nothing received yet")
        << QByteArray("received") << qint64(0) << QStringLiteral("Recived 0 of unknown");
    QTest::newRow("sent") << QByteArray("sent") << qint64(12) << QStringLiteral("Send 12");
    QTest::newRow("disconnected") << QByteArray("disconnected") << qint64(0)
                                  << QStringLiteral("Disconnect");
    QTest::newRow("redirect") << QByteArray("redirect") << qint64(9)
                              << QStringLiteral("Redirect 9");
    // A redirect's count is shown as given, so a budget that has gone below zero shows as a
    // negative number.
    QTest::newRow("redirect past the budget")
        << QByteArray("redirect") << qint64(-1) << QStringLiteral("Redirect -1");
}

void TestStatusLine::texts()
{
    QFETCH(QByteArray, event);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);

    HttpClient client;
    RunState state;
    // SizeText becomes the "of" part of every received text; with "unknown", a packet of 4096
    // bytes reads Recived 4096 of unknown.
    state.SizeText = "unknown";
    StatusLine line(client, state);
    QSignalSpy changed(&line, &StatusLine::textChanged);

    // Sent bytes reach the line by calling its slot directly; every other event goes through one
    // of the client's signals.
    if (event == "resolved")
        emit client.hostResolved();
    else if (event == "connected")
        emit client.connected("www.example.com");
    else if (event == "received")
        emit client.packetReceived(bytes);
    else if (event == "sent")
        line.nmAskerPacketSent(bytes);
    else if (event == "disconnected")
        emit client.disconnected();
    else if (event == "redirect")
        emit client.redirect(int(bytes));

    QCOMPARE(line.text(), expected);
    // With an event, the first textChanged argument must equal the shown text, so the change was
    // signalled and not only stored.
    if (!event.isEmpty())
        QCOMPARE(changed.value(0).value(0).toString(), expected);
}

// One budget covers a link's header request and its download.
void TestStatusLine::budgetAcrossHeaderAndDownload()
{
    // Hops r0 to r3 each answer 302, pointing at the next path with the body hop i, and r4 ends
    // the chain with 200.
    TestHttpServer server;
    for (int i = 0; i < 4; ++i) {
        server.route("/r" + QByteArray::number(i),
                     TestHttpServer::redirect("/r" + QByteArray::number(i + 1), 302,
                                              "hop " + QByteArray::number(i)));
    }
    server.route("/r4", {200, {}, "arrived"});

    HttpClient client;
    RunState state;
    StatusLine line(client, state);

    TextTrail headTrail(line);
    HttpOptions options;
    options.redirectBudget = 3;
    // With a budget of 3 the head request goes to r0, r1 and r2. Each 302 uses up one step and the
    // line shows what is left: 2, then 1, then 0. The 302 from r2 is returned without being
    // followed, so its Location names r3.
    const HttpResponse head = QCoro::waitFor(client.head(server.url("/r0"), options));
    QVERIFY2(head.ok(), qPrintable(head.errorText));
    QCOMPARE(head.status, 302);
    QVERIFY(head.header.contains("Location: /r3\r\n"));
    QCOMPARE(server.requests().size(), 3);
    const QString connect = QStringLiteral("Connect 127.0.0.1");
    const QStringList hop = {QStringLiteral("Connecting"), connect, QStringLiteral("Disconnect")};
    QCOMPARE(headTrail.texts, hop + QStringList{QStringLiteral("Redirect 2")} + hop +
                                  QStringList{QStringLiteral("Redirect 1")} + hop +
                                  QStringList{QStringLiteral("Redirect 0")});

    server.clearRequests();
    TextTrail getTrail(line);
    // The budget left by the head request carries over, so the get stops at its first 302: one
    // request, the body of hop 0, and the line ends at Redirect -1.
    options.redirectBudget = head.redirectBudget;
    const HttpResponse download = QCoro::waitFor(client.get(server.url("/r0"), options));
    QVERIFY2(download.ok(), qPrintable(download.errorText));
    QCOMPARE(download.body, QByteArray("hop 0"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(getTrail.texts.last(), QStringLiteral("Redirect -1"));
    QCOMPARE(line.text(), QStringLiteral("Redirect -1"));
}

void TestStatusLine::progressDuringDownload_data()
{
    QTest::addColumn<QByteArray>("sizeText");

    QTest::newRow("known size") << QByteArray("35210");
    QTest::newRow("engine page") << QByteArray("unknown");
    QTest::newRow("link without length") << QByteArray("Unknown");
}

void TestStatusLine::progressDuringDownload()
{
    QFETCH(QByteArray, sizeText);

    TestHttpServer server;
    server.route("/page", {200, {}, pageOfSize(35210)});
    HttpClient client;
    RunState state;
    state.SizeText = sizeText;
    StatusLine line(client, state);
    TextTrail trail(line);

    const HttpResponse result = QCoro::waitFor(client.get(server.url("/page")));
    QVERIFY2(result.ok(), qPrintable(result.errorText));

    // For the known-size row this is " of 35210"; the size text is appended exactly as stored, in
    // whatever case it has.
    const QString of = QLatin1String(" of ") + QString::fromLatin1(sizeText);
    // The collapsed trail holds a single received text whose count is the full 35210-byte body, so
    // the last progress signal reports the total.
    QCOMPARE(trail.texts,
             (QStringList{QStringLiteral("Connecting"), QStringLiteral("Connect 127.0.0.1"),
                          QStringLiteral("Recived 35210") + of, QStringLiteral("Disconnect")}));
    qint64 previous = 0;
    for (const QString &text : trail.progressTexts) {
        QVERIFY2(text.startsWith(QLatin1String("Recived ")) && text.endsWith(of), qPrintable(text));
        // Offset 8 is the length of "Recived "; in "Recived 35210 of unknown" the count spans 24 -
        // 8 - 11 = 5 characters.
        const qint64 bytes = text.mid(8, text.size() - 8 - of.size()).toLongLong();
        // Counts must rise strictly, so each progress text gives the running total received so far
        // and no count is shown twice.
        QVERIFY(bytes > previous);
        previous = bytes;
    }
    QCOMPARE(line.text(), QStringLiteral("Disconnect"));
}

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
