/*
 * Checks printableText, which percent-encodes control, format and separator characters in raw
 * bytes while keeping printable UTF-8 as it is, and shownText, which encodes and then cuts the
 * text to a length. The encoding rows pair hand-picked inputs with the expected output under both
 * invalid-UTF-8 modes. A seeded random test then checks properties that must hold for any bytes.
 * The shownText rows check where the cut falls and the ellipsis after it.
 */
#include "results/PrintableText.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>
#include <algorithm>

class TestPrintableText : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void encodedTextIsValidUtf8();
    void shownText_data();
    void shownText();
};

void TestPrintableText::encoding_data()
{
    // Each row gives one input and its expected output under both modes for invalid UTF-8; the
    // one-argument call must match the kept column.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");    // InvalidUtf8::Keep
    QTest::addColumn<QByteArray>("encoded"); // InvalidUtf8::Encode

    // Percent signs already in the input are left alone, so %20 passes through as %20 and not as
    // %2520.
    QTest::newRow("plain link unchanged") << QByteArray("http://a.example/p?q=1&r=%20#x")
                                          << QByteArray("http://a.example/p?q=1&r=%20#x")
                                          << QByteArray("http://a.example/p?q=1&r=%20#x");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    // Line feed and tab become %0A and %09, so the link stays one field on one line instead of
    // adding a row of its own.
    QTest::newRow("forged row")
        << QByteArray("http://a/\n999\t9\tgreen\thttp://forged/\t/home/x/.ssh/id_rsa")
        << QByteArray("http://a/%0A999%099%09green%09http://forged/%09/home/x/.ssh/id_rsa")
        << QByteArray("http://a/%0A999%099%09green%09http://forged/%09/home/x/.ssh/id_rsa");
    // The array is built with an explicit length of 10 so the NUL byte and the final c are kept;
    // bytes below 0x20 and 0x7F are each encoded.
    QTest::newRow("terminal escape, carriage return, delete and NUL")
        << QByteArray("a\x1b[2J\rb\x7f\0c", 10) << QByteArray("a%1B[2J%0Db%7F%00c")
        << QByteArray("a%1B[2J%0Db%7F%00c");
    // Space 0x20 and tilde 0x7E are the two ends of the printable ASCII range.
    QTest::newRow("space and tilde are printable")
        << QByteArray(" ~") << QByteArray(" ~") << QByteArray(" ~");
    // C1 code points are encoded even in well-formed UTF-8, one %XX per byte, so each becomes two
    // escapes.
    QTest::newRow("C1 control in UTF-8")
        << QByteArray("a\xC2\x9B"
                      "31mb\xC2\x85")
        << QByteArray("a%C2%9B31mb%C2%85") << QByteArray("a%C2%9B31mb%C2%85");
    QTest::newRow("UTF-8 letters and symbols stay")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1")
        << QByteArray("caf\xC3\xA9 \xC2\xA0\xE2\x82\xAC\xF0\x9F\x90\xB1");
    // This is where the modes part: Keep leaves a stray byte from 0xA0 up untouched, while Encode
    // percent-encodes it.
    QTest::newRow("stray Latin-1 byte")
        << QByteArray("caf\xE9") << QByteArray("caf\xE9") << QByteArray("caf%E9");
    // Stray bytes from 0x80 to 0x9F are encoded in both modes.
    QTest::newRow("raw C1 byte") << QByteArray("a\x9B"
                                               "31mb\x85\x80")
                                 << QByteArray("a%9B31mb%85%80") << QByteArray("a%9B31mb%85%80");
    QTest::newRow("bidi override and zero width space")
        << QByteArray("http://a.example/\xE2\x80\xAEgpj.exe\xE2\x80\x8B")
        << QByteArray("http://a.example/%E2%80%AEgpj.exe%E2%80%8B")
        << QByteArray("http://a.example/%E2%80%AEgpj.exe%E2%80%8B");
    QTest::newRow("isolates, marks, joiners and byte order mark")
        << QByteArray("\xE2\x81\xA6x\xE2\x80\x8Fy\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBFz")
        << QByteArray("%E2%81%A6x%E2%80%8Fy%E2%80%8D%E2%81%A0%EF%BB%BFz")
        << QByteArray("%E2%81%A6x%E2%80%8Fy%E2%80%8D%E2%81%A0%EF%BB%BFz");
    QTest::newRow("line and paragraph separators")
        << QByteArray("a\xE2\x80\xA8"
                      "b\xE2\x80\xA9")
        << QByteArray("a%E2%80%A8b%E2%80%A9") << QByteArray("a%E2%80%A8b%E2%80%A9");
    QTest::newRow("language tag") << QByteArray("a\xF3\xA0\x80\x81") << QByteArray("a%F3%A0%80%81")
                                  << QByteArray("a%F3%A0%80%81");
    QTest::newRow("punctuation next to the format characters stays")
        << QByteArray("\xE2\x80\x94\xE2\x80\xA6\xE2\x80\xB0")
        << QByteArray("\xE2\x80\x94\xE2\x80\xA6\xE2\x80\xB0")
        << QByteArray("\xE2\x80\x94\xE2\x80\xA6\xE2\x80\xB0");
    // In a broken sequence Keep leaves the lead byte 0xE2, which is from 0xA0 up, and encodes
    // 0x82, which falls in 0x80 to 0x9F; Encode encodes every byte.
    QTest::newRow("truncated sequence at the end")
        << QByteArray("a\xE2\x82") << QByteArray("a\xE2%82") << QByteArray("a%E2%82");
    QTest::newRow("truncated sequence before ASCII")
        << QByteArray("\xF0\x9F\x90x") << QByteArray("\xF0%9F%90x") << QByteArray("%F0%9F%90x");
    // Overlong forms, surrogates and values past U+10FFFF are ill-formed, so Keep handles them
    // byte by byte: in the three-byte overlong only the middle 0x80 is encoded.
    QTest::newRow("overlong slash")
        << QByteArray("\xC0\xAF") << QByteArray("\xC0\xAF") << QByteArray("%C0%AF");
    QTest::newRow("overlong three bytes")
        << QByteArray("\xE0\x80\xAF") << QByteArray("\xE0%80\xAF") << QByteArray("%E0%80%AF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\xED\xA0%80")
                               << QByteArray("%ED%A0%80");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                     << QByteArray("\xF4%90%80%80") << QByteArray("%F4%90%80%80");
    QTest::newRow("last code point")
        << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x8F\xBF\xBF")
        << QByteArray("\xF4\x8F\xBF\xBF");
    // The line feed ends the broken sequence and is then encoded as a control, giving %0A.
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
// character and holds no control, format or separator character; the kept
// text holds no C1 control byte either.
void TestPrintableText::encodedTextIsValidUtf8()
{
    // A fixed seed makes every run draw the same inputs, so a failure repeats.
    QRandomGenerator random(10);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11 bytes.
        QByteArray text(random.bounded(12), Qt::Uninitialized);
        for (char &c : text) {
            // Bytes around the UTF-8 boundaries come up more often than at random.
            static const uchar interesting[] = {0x00, 0x0A, 0x1B, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                                0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                                0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
            // Half the bytes come from the table and the rest from the full byte range.
            c = char(random.bounded(2) ? interesting[random.bounded(int(sizeof interesting))]
                                       : random.bounded(256));
        }
        const QByteArray encoded = printableText(text, InvalidUtf8::Encode);
        // A stateless decoder treats a sequence cut off at the end of the array as an error
        // instead of waiting for more bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(encoded);
        // On failure the input is printed in hex, so the case can be turned into a data row.
        QVERIFY2(!decoder.hasError(), text.toHex(' ').constData());
        // Re-encoding must give back the same bytes, which also rules out bytes the decoder
        // accepted but changed.
        QCOMPARE(decoded.toUtf8(), encoded);
        for (const char32_t c : decoded.toUcs4()) {
            // Below 32, 127, and 0x80 to 0x9F are the C0, DEL and C1 controls.
            QVERIFY2(c >= 32 && (c < 127 || c >= 0xA0), text.toHex(' ').constData());
            const QChar::Category category = QChar::category(c);
            QVERIFY2(category != QChar::Other_Format && category != QChar::Separator_Line &&
                         category != QChar::Separator_Paragraph,
                     text.toHex(' ').constData());
        }
        const QByteArray kept = printableText(text);
        // The encoded text's bytes 0x80 to 0x9F all continue sequences; the
        // kept text differs only in stray bytes from 0xA0 up, so it holds no
        // stray C1 byte either.
        const auto c1Bytes = [](const QByteArray &bytes) {
            return std::count_if(bytes.cbegin(), bytes.cend(),
                                 [](char c) { return uchar(c) >= 0x80 && uchar(c) < 0xA0; });
        };
        QCOMPARE(c1Bytes(kept), c1Bytes(encoded));
        // Well-formed text comes out the same in both modes; otherwise the
        // modes differ exactly when the kept text is not well-formed.
        const bool wellFormed = QString::fromUtf8(text).toUtf8() == text;
        if (wellFormed)
            QCOMPARE(kept, encoded);
        QCOMPARE(kept == encoded, QString::fromUtf8(kept).toUtf8() == kept);
    }
}

void TestPrintableText::shownText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");

    // U+2026 is appended only when the text is cut.
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short") << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00e9");
    // With a limit of 8, exactly 8 characters come out whole, while 9 are cut to 8 plus the
    // ellipsis.
    QTest::newRow("exactly the length") << QByteArray(8, 'a') << QStringLiteral("aaaaaaaa");
    QTest::newRow("one more") << QByteArray(9, 'a') << QStringLiteral("aaaaaaaa") + ellipsis;
    QTest::newRow("a megabyte") << QByteArray(1024 * 1024, 'a')
                                << QStringLiteral("aaaaaaaa") + ellipsis;
    // The limit counts UTF-16 code units: each emoji takes a surrogate pair, so eight units hold
    // four of them.
    QTest::newRow("wide characters of a megabyte")
        << QByteArray("\xF0\x9F\x90\xB1").repeated(256 * 1024)
        << QStringLiteral("\U0001F431\U0001F431\U0001F431\U0001F431") + ellipsis;
    // Seven letters leave one unit, too few for the pair, so the pair is dropped whole rather than
    // cut in half.
    QTest::newRow("a pair is not split")
        << QByteArray("abcdefg\xF0\x9F\x90\xB1") << QStringLiteral("abcdefg") + ellipsis;
    // The length is taken after encoding: the escape byte becomes %1B, three characters, so only
    // a%1B[2Jb fits in eight.
    QTest::newRow("controls encoded first")
        << QByteArray("a\x1b[2Jbcdef") << QStringLiteral("a%1B[2Jb") + ellipsis;
}

void TestPrintableText::shownText()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    // The global function is named with :: because the slot of the same name hides it inside the
    // class.
    QCOMPARE(::shownText(text, 8), shown);
}

QTEST_GUILESS_MAIN(TestPrintableText)
#include "tst_printabletext.moc"
