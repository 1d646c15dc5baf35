#include "results/PrintableText.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

class TestPrintableText : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void encodedTextIsValidUtf8();
};

void TestPrintableText::encoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");    // InvalidUtf8::Keep
    QTest::addColumn<QByteArray>("encoded"); // InvalidUtf8::Encode

    QTest::newRow("plain link unchanged") << QByteArray("http://a.example/p?q=1&r=%20#x")
                                          << QByteArray("http://a.example/p?q=1&r=%20#x")
                                          << QByteArray("http://a.example/p?q=1&r=%20#x");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("forged row")
        << QByteArray("http://a/\n999\t9\tgreen\thttp://forged/\t/home/x/.ssh/id_rsa")
        << QByteArray("http://a/%0A999%099%09green%09http://forged/%09/home/x/.ssh/id_rsa")
        << QByteArray("http://a/%0A999%099%09green%09http://forged/%09/home/x/.ssh/id_rsa");
    QTest::newRow("terminal escape, carriage return, delete and NUL")
        << QByteArray("a\x1b[2J\rb\x7f\0c", 10) << QByteArray("a%1B[2J%0Db%7F%00c")
        << QByteArray("a%1B[2J%0Db%7F%00c");
    QTest::newRow("space and tilde are printable")
        << QByteArray(" ~") << QByteArray(" ~") << QByteArray(" ~");
    QTest::newRow("C1 control in UTF-8")
        << QByteArray("a\xC2\x9B"
                      "31mb\xC2\x85")
        << QByteArray("a%C2%9B31mb%C2%85") << QByteArray("a%C2%9B31mb%C2%85");
    QTest::newRow("UTF-8 letters and symbols stay")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1");
    QTest::newRow("stray Latin-1 byte")
        << QByteArray("caf\xE9") << QByteArray("caf\xE9") << QByteArray("caf%E9");
    QTest::newRow("raw C1 byte") << QByteArray("a\x9B"
                                               "b")
                                 << QByteArray("a\x9B"
                                               "b")
                                 << QByteArray("a%9Bb");
    QTest::newRow("truncated sequence at the end")
        << QByteArray("a\xE2\x82") << QByteArray("a\xE2\x82") << QByteArray("a%E2%82");
    QTest::newRow("truncated sequence before ASCII")
        << QByteArray("\xF0\x9F\x90x") << QByteArray("\xF0\x9F\x90x") << QByteArray("%F0%9F%90x");
    QTest::newRow("overlong slash")
        << QByteArray("\xC0\xAF") << QByteArray("\xC0\xAF") << QByteArray("%C0%AF");
    QTest::newRow("overlong three bytes")
        << QByteArray("\xE0\x80\xAF") << QByteArray("\xE0\x80\xAF") << QByteArray("%E0%80%AF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\xED\xA0\x80")
                               << QByteArray("%ED%A0%80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QByteArray("\xF4\x90\x80\x80")
        << QByteArray("%F4%90%80%80");
    QTest::newRow("last code point")
        << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x8F\xBF\xBF")
        << QByteArray("\xF4\x8F\xBF\xBF");
    QTest::newRow("line feed inside a broken sequence")
        << QByteArray("\xE2\n") << QByteArray("\xE2%0A") << QByteArray("%E2%0A");
}

void TestPrintableText::encoding()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, encoded);

    QCOMPARE(printableText(text), kept);
    QCOMPARE(printableText(text, InvalidUtf8::Keep), kept);
    QCOMPARE(printableText(text, InvalidUtf8::Encode), encoded);
}

// Whatever the bytes, the encoded text decodes without a replacement
// character and holds no control character.
void TestPrintableText::encodedTextIsValidUtf8()
{
    QRandomGenerator random(10);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text(random.bounded(12), Qt::Uninitialized);
        for (char &c : text) {
            // Bytes around the UTF-8 boundaries come up more often than at random.
            static const uchar interesting[] = {0x00, 0x0A, 0x1B, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                                0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                                0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
            c = char(random.bounded(2) ? interesting[random.bounded(int(sizeof interesting))]
                                       : random.bounded(256));
        }
        const QByteArray encoded = printableText(text, InvalidUtf8::Encode);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(encoded);
        QVERIFY2(!decoder.hasError(), text.toHex(' ').constData());
        QCOMPARE(decoded.toUtf8(), encoded);
        for (const QChar c : decoded)
            QVERIFY2(c.unicode() >= 32 && (c.unicode() < 127 || c.unicode() >= 0xA0),
                     text.toHex(' ').constData());
        // The two modes differ exactly on text that is not well-formed UTF-8.
        const bool wellFormed = QString::fromUtf8(text).toUtf8() == text;
        QCOMPARE(printableText(text) == encoded, wellFormed);
    }
}

QTEST_GUILESS_MAIN(TestPrintableText)
#include "tst_printabletext.moc"
