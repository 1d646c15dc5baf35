#include "platform/CaseFold.h"

#include <QTest>

class TestCaseFold : public QObject
{
    Q_OBJECT

private slots:
    void folds_data();
    void folds();
    void finds_data();
    void finds();
    void agreesWithPlainSearchOnAscii();
};

void TestCaseFold::folds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("folded");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("ascii short") << QByteArray("a`z{") << QByteArray("A`Z{");
    QTest::newRow("ascii long, bytes around the letters")
        << QByteArray("Hello, World! @AZ[ `az{ 09~") << QByteArray("HELLO, WORLD! @AZ[ `AZ{ 09~");
    QTest::newRow("latin accents") << QByteArray("café crème") << QByteArray("CAFÉ CRÈME");
    QTest::newRow("y diaeresis changes its lead byte")
        << QByteArray("\xC3\xBF") << QByteArray("\xC5\xB8");
    QTest::newRow("cyrillic") << QByteArray("кошка ёж") << QByteArray("КОШКА ЁЖ");
    QTest::newRow("greek with final sigma") << QByteArray("αβγς") << QByteArray("ΑΒΓΣ");
    QTest::newRow("non-ascii amid ascii runs")
        << QByteArray("abcdefgкошкаhijklmnopq") << QByteArray("ABCDEFGКОШКАHIJKLMNOPQ");
    QTest::newRow("dotless i would shrink") << QByteArray("ı") << QByteArray("ı");
    QTest::newRow("sharp s has no single upper case") << QByteArray("ß") << QByteArray("ß");
    QTest::newRow("fullwidth letters") << QByteArray("ａｂ") << QByteArray("ＡＢ");
    QTest::newRow("three bytes whose upper case has two") << QByteArray("ⱥ") << QByteArray("ⱥ");
    QTest::newRow("four bytes") << QByteArray("\xF0\x90\x90\xA8") << QByteArray("\xF0\x90\x90\x80");
    QTest::newRow("latin-1 byte stays") << QByteArray("caf\xE9 x") << QByteArray("CAF\xE9 X");
    QTest::newRow("lone continuation") << QByteArray("\xA9z") << QByteArray("\xA9Z");
    QTest::newRow("truncated at the end") << QByteArray("a\xD0") << QByteArray("A\xD0");
    QTest::newRow("truncated before ascii") << QByteArray("\xD0z") << QByteArray("\xD0Z");
    QTest::newRow("overlong ascii letter") << QByteArray("\xC1\xA1") << QByteArray("\xC1\xA1");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\xED\xA0\x80");
    QTest::newRow("nul ends the text") << QByteArrayLiteral("ab\0cd") << QByteArray("AB");
    QTest::newRow("nul splits a sequence")
        << QByteArrayLiteral("x\xD0\0\xBA") << QByteArray("X\xD0");
}

void TestCaseFold::folds()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, folded);

    QCOMPARE(foldCase(text), folded);
}

void TestCaseFold::finds_data()
{
    QTest::addColumn<QByteArray>("haystack");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // -1: the whole haystack
    QTest::addColumn<int>("found");

    QTest::newRow("found") << QByteArray("HELLO WORLD") << QByteArray("WORLD") << 0 << -1 << 6;
    QTest::newRow("single byte") << QByteArray("HELLO") << QByteArray("L") << 0 << -1 << 2;
    QTest::newRow("from skips earlier")
        << QByteArray("ABCABC") << QByteArray("ABC") << 1 << -1 << 3;
    QTest::newRow("from at the match") << QByteArray("ABCABC") << QByteArray("ABC") << 3 << -1 << 3;
    QTest::newRow("not found") << QByteArray("ABCABC") << QByteArray("ABD") << 0 << -1 << -1;
    QTest::newRow("empty needle") << QByteArray("ABC") << QByteArray() << 0 << -1 << -1;
    QTest::newRow("needle longer") << QByteArray("AB") << QByteArray("ABC") << 0 << -1 << -1;
    QTest::newRow("from past the end") << QByteArray("ABC") << QByteArray("C") << 4 << -1 << -1;
    QTest::newRow("match must end by to")
        << QByteArray("ABCDEF") << QByteArray("DEF") << 0 << 5 << -1;
    QTest::newRow("match ending at to") << QByteArray("ABCDEF") << QByteArray("DEF") << 0 << 6 << 3;
    QTest::newRow("lead byte starts a match")
        << QByteArray("КОШКА") << QByteArray("\xD0") << 0 << -1 << 0;
    QTest::newRow("not inside a two-byte letter")
        << QByteArray("КОШКА") << QByteArray("\x9A") << 0 << -1 << -1;
    QTest::newRow("not inside a three-byte letter")
        << QByteArray("\xEF\xBC\xA1") << QByteArray("\xBC\xA1") << 0 << -1 << -1;
    QTest::newRow("last byte of a three-byte letter")
        << QByteArray("\xEF\xBC\xA1") << QByteArray("\xA1") << 0 << -1 << -1;
    QTest::newRow("lone continuation starts a match") << QByteArray("A\x9A"
                                                                    "B")
                                                      << QByteArray("\x9A"
                                                                    "B")
                                                      << 0 << -1 << 1;
    QTest::newRow("continuation after an invalid lead")
        << QByteArray("\xE9\x9A") << QByteArray("\x9A") << 0 << -1 << 1;
    QTest::newRow("continuation after a whole letter")
        << QByteArray("\xD0\x9A\x9A") << QByteArray("\x9A") << 0 << -1 << 2;
    QTest::newRow("letter running past to still counts")
        << QByteArray("\xEF\xBC\xA1") << QByteArray("\xBC") << 0 << 2 << -1;
}

void TestCaseFold::finds()
{
    QFETCH(QByteArray, haystack);
    QFETCH(QByteArray, needle);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, found);

    if (to < 0) {
        QCOMPARE(indexOfFolded(haystack, needle, from), qsizetype(found));
        to = int(haystack.size());
    }
    QCOMPARE(indexOfFolded(haystack, needle, from, to), qsizetype(found));
}

// Every start offset, needle length and limit around the block-wise scan,
// over a two-letter alphabet full of near misses.
void TestCaseFold::agreesWithPlainSearchOnAscii()
{
    QByteArray haystack;
    quint32 state = 12345;
    for (int i = 0; i < 90; ++i) {
        state = state * 1103515245u + 12345u;
        haystack.append((state >> 16) & 1 ? 'A' : 'B');
    }
    for (qsizetype length = 1; length <= 24; ++length) {
        for (qsizetype at = 0; at + length <= haystack.size(); at += 5) {
            const QByteArray needle = haystack.mid(at, length);
            for (qsizetype from = 0; from <= haystack.size(); from += 3) {
                for (const qsizetype to : {haystack.size(), haystack.size() - 7, at + length}) {
                    qsizetype expected = QByteArrayView(haystack).first(to).indexOf(needle, from);
                    QCOMPARE(indexOfFolded(haystack, needle, from, to), expected);
                }
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestCaseFold)
#include "tst_casefold.moc"
