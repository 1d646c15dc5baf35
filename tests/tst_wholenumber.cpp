/*
 * Runs readWholeNumber over a table of texts and checks whether each one reads and, if it does,
 * its value. The rows pin down the accepted forms: optional leading blanks, an optional sign on
 * decimal text, and unsigned hex after one of several prefixes, each held to 32 bits.
 */
#include "platform/WholeNumber.h"

#include <QTest>

class TestWholeNumber : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TestWholeNumber::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << QByteArray("42") << true << 42;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
    QTest::newRow("leading blanks") << QByteArray("  7") << true << 7;
    // Blanks are skipped only before the number, so a trailing blank is refused, and so is a
    // leading tab.
    QTest::newRow("trailing blank") << QByteArray("7 ") << false << 0;
    QTest::newRow("leading tab") << QByteArray("\t7") << false << 0;
    QTest::newRow("plus") << QByteArray("+5") << true << 5;
    QTest::newRow("minus") << QByteArray("-5") << true << -5;
    QTest::newRow("lone sign") << QByteArray("-") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("blanks only") << QByteArray("   ") << false << 0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    // Decimal text must fit qint32: both ends read, one past either end does not, and neither does
    // an eleven-digit value.
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    QTest::newRow("above max") << QByteArray("2147483648") << false << 0;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit int, so -2147483648
    // would not have type int.
    QTest::newRow("min") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
    QTest::newRow("below min") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("long decimal") << QByteArray("12300000000") << false << 0;
    // Hex takes a prefix of $, 0x, 0X, x or X, and digits in either case.
    QTest::newRow("dollar hex") << QByteArray("$1F") << true << 31;
    // Hex keeps the 32-bit pattern, so all ones read as -1; the limit is on value, not digit
    // count, since nine digits with leading zeros still read.
    QTest::newRow("dollar all ones") << QByteArray("$FFFFFFFF") << true << -1;
    QTest::newRow("0x hex") << QByteArray("0x10") << true << 16;
    QTest::newRow("0X hex") << QByteArray("0Xff") << true << 255;
    QTest::newRow("x hex") << QByteArray("xA") << true << 10;
    QTest::newRow("X hex") << QByteArray("Xa") << true << 10;
    QTest::newRow("hex leading zeros") << QByteArray("$000000001") << true << 1;
    QTest::newRow("nine hex digits") << QByteArray("$100000000") << false << 0;
    QTest::newRow("empty hex") << QByteArray("$") << false << 0;
    // A sign before a hex prefix is refused.
    QTest::newRow("signed hex") << QByteArray("-$1") << false << 0;
    QTest::newRow("bad hex digit") << QByteArray("$1G") << false << 0;
}

void TestWholeNumber::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    // The value is compared only for valid rows, so the 0 in invalid rows is never checked.
    const std::optional<qint32> result = readWholeNumber(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
}

QTEST_GUILESS_MAIN(TestWholeNumber)
#include "tst_wholenumber.moc"
