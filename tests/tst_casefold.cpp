#include "platform/CaseFold.h"

#include <QScopeGuard>
#include <QTest>
#include <random>

namespace {

// Folds one character at a time: a sequence that Qt's decoder takes back to
// the same bytes as one code point is a character, and it folds when its
// upper case has as many bytes; any other byte stays.
QByteArray foldLiterally(QByteArrayView text)
{
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    QByteArray folded;
    for (qsizetype i = 0; i < text.size();) {
        const uchar lead = uchar(text[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const QByteArrayView sequence = text.sliced(i, qMin(length, text.size() - i));
        const QList<uint> codePoints = QString::fromUtf8(sequence).toUcs4();
        if (sequence.size() != length || codePoints.size() != 1 ||
            QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.data()), 1).toUtf8() !=
                sequence) {
            folded += text[i++];
            continue;
        }
        const char32_t upper = QChar::toUpper(char32_t(codePoints.front()));
        const QByteArray upperBytes = QString::fromUcs4(&upper, 1).toUtf8();
        folded += upperBytes.size() == length ? QByteArrayView(upperBytes) : sequence;
        i += length;
    }
    return folded;
}

} // namespace

class TestCaseFold : public QObject
{
    Q_OBJECT

private slots:
    void folds_data();
    void folds();
    void foldsLikeCharacterByCharacter();
    void finds_data();
    void finds();
    void agreesWithPlainSearchOnAscii();
    void foldsInBlocksLikeWhole_data();
    void foldsInBlocksLikeWhole();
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

// Long ASCII runs around every other kind of byte, so that runs of letters
// folded many at a time end on each of them.
void TestCaseFold::foldsLikeCharacterByCharacter()
{
    const QByteArrayList pieces =
        QByteArray(
            "a|z|`|{|@|[|Hello world, az AZ 09 ~~|\xD0\xBA|\xC3\xBF|\xC4\xB1|\xC3\x9F|\xCE\xB1|"
            "\xCF\x82|\xD0|\x9A|\xE9|\xC1\xA1|\xED\xA0\x80|\xE2\xB1\xA5|\xEF\xBD\x81|"
            "\xF0\x90\x90\xA8|\xF4\x90\x80\x80|\xF0\x90\x90|\xFF")
            .split('|');
    std::mt19937 random(19991231);
    const auto below = [&random](qsizetype bound) {
        return std::uniform_int_distribution<qsizetype>(0, bound - 1)(random);
    };
    for (int round = 0; round < 400; ++round) {
        QByteArray text;
        const qsizetype size = below(300);
        while (text.size() < size) {
            if (below(3) == 0)
                text += QByteArray(below(40), 'x') + QByteArray(below(20), 'Q');
            else if (below(4) == 0)
                text += char(below(256));
            else
                text += pieces[below(pieces.size())];
        }
        if (round % 10 == 0 && !text.isEmpty())
            text[below(text.size())] = '\0';
        QCOMPARE(foldCase(text), foldLiterally(text));
    }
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

void TestCaseFold::foldsInBlocksLikeWhole_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("margin");

    QTest::newRow("blocks of one byte") << 1 << 0;
    QTest::newRow("blocks of two bytes, margin for short needles") << 2 << 3;
    QTest::newRow("blocks of five bytes, no margin") << 5 << 0;
    QTest::newRow("blocks of 16 bytes, margin for short needles") << 16 << 4;
    QTest::newRow("blocks of 64 bytes, wide margin") << 64 << 40;
    QTest::newRow("one block for the whole text") << 4096 << 8;
}

// Searches on a text folded a block at a time, forward in steps as the
// extractor and the counter search and back again, find what a search of the
// text folded whole finds, with letters, broken sequences and a NUL across
// every block edge.
void TestCaseFold::foldsInBlocksLikeWhole()
{
    QFETCH(int, blockSize);
    QFETCH(int, margin);

    const QByteArrayList pieces =
        QByteArray(
            "a|B|<|\xD0\xBA|\xD0\x9A|\xC3\xBF|\xC5\xB8|\xC4\xB1|\xD0|\x9A|\xBA|\xE9|\xC1\xA1|"
            "\xEF\xBC\xA1|\xEF\xBD\x81|\xF0\x90\x90\xA8|\xF0\x90\x90")
            .split('|');
    std::mt19937 random(20050101);
    const auto below = [&random](qsizetype bound) {
        return std::uniform_int_distribution<qsizetype>(0, bound - 1)(random);
    };

    const qsizetype previous = FoldedText::defaultBlockSize();
    FoldedText::setDefaultBlockSize(blockSize);
    const auto restore = qScopeGuard([previous] { FoldedText::setDefaultBlockSize(previous); });

    for (int round = 0; round < 30; ++round) {
        QByteArray text;
        while (text.size() < 700)
            text += pieces[below(pieces.size())];
        if (round % 3 == 0)
            text.insert(500 + below(200), '\0');
        const QByteArray folded = foldCase(text);
        FoldedText blocks(text, margin);
        for (int n = 0; n < 40; ++n) {
            // Needles cut anywhere, inside letters too, some longer than a block.
            const qsizetype length = 1 + below(n % 4 == 0 ? 30 : 6);
            const QByteArray needle = folded.mid(below(folded.size()), length);
            const qsizetype to = n % 2 == 0 ? text.size() : below(text.size() + 1);
            for (qsizetype at = -1;;) {
                const qsizetype from = at + 1 + (n % 5 == 0 ? below(40) : 0);
                at = blocks.indexOf(needle, from, to);
                QCOMPARE(at, indexOfFolded(folded, needle, from, to));
                if (at < 0)
                    break;
            }
            // Back again, and straight ahead on a text not folded yet.
            const qsizetype from = below(text.size());
            QCOMPARE(blocks.indexOf(needle, from, to), indexOfFolded(folded, needle, from, to));
            FoldedText fresh(text, margin);
            QCOMPARE(fresh.indexOf(needle, from, to), indexOfFolded(folded, needle, from, to));
        }
    }
}

QTEST_GUILESS_MAIN(TestCaseFold)
#include "tst_casefold.moc"
