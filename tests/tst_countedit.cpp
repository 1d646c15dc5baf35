#include "engines/CountEditor.h"
#include "engines/EngineTable.h"

#include <QTest>

class TestCountEdit : public QObject
{
    Q_OBJECT

private slots:
    void prompt();
    void editedCount_data();
    void editedCount();
};

void TestCountEdit::prompt()
{
    EngineRow google;
    google.name = "Google";
    google.maximumCount = "100";
    QCOMPARE(countEditorPrompt(google), QByteArray("Page count for Google (1-100)"));
    QCOMPARE(countEditorTitle(), QByteArray("Enter maximum link count"));
}

void TestCountEdit::editedCount_data()
{
    QTest::addColumn<QByteArray>("entered");
    QTest::addColumn<QByteArray>("maximum");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("within range") << QByteArray("25") << QByteArray("100") << QByteArray("25");
    QTest::newRow("above maximum") << QByteArray("150") << QByteArray("100") << QByteArray("100");
    QTest::newRow("at maximum") << QByteArray("100") << QByteArray("100") << QByteArray("100");
    QTest::newRow("one above a maximum of 50")
        << QByteArray("51") << QByteArray("50") << QByteArray("50");
    QTest::newRow("at a maximum of 50") << QByteArray("50") << QByteArray("50") << QByteArray("50");
    QTest::newRow("empty is 10") << QByteArray("") << QByteArray("100") << QByteArray("10");
    QTest::newRow("letters are 10") << QByteArray("abc") << QByteArray("100") << QByteArray("10");
    QTest::newRow("trailing blank is 10")
        << QByteArray("7 ") << QByteArray("100") << QByteArray("10");
    QTest::newRow("out of range is 10")
        << QByteArray("2147483648") << QByteArray("100") << QByteArray("10");
    QTest::newRow("leading blank") << QByteArray(" 7") << QByteArray("100") << QByteArray("7");
    QTest::newRow("leading zeros dropped")
        << QByteArray("007") << QByteArray("100") << QByteArray("7");
    QTest::newRow("hexadecimal written in decimal")
        << QByteArray("$1F") << QByteArray("100") << QByteArray("31");
    QTest::newRow("negative becomes 0") << QByteArray("-5") << QByteArray("100") << QByteArray("0");
    QTest::newRow("0 is kept") << QByteArray("0") << QByteArray("100") << QByteArray("0");
    QTest::newRow("default 10 capped too") << QByteArray("x") << QByteArray("5") << QByteArray("5");
    QTest::newRow("maximum's own text kept")
        << QByteArray("150") << QByteArray("0100") << QByteArray("0100");
    QTest::newRow("equal to a padded maximum")
        << QByteArray("100") << QByteArray("0100") << QByteArray("100");
}

void TestCountEdit::editedCount()
{
    QFETCH(QByteArray, entered);
    QFETCH(QByteArray, maximum);
    QFETCH(QByteArray, stored);

    QCOMPARE(editedResultCount(entered, maximum), stored);
}

QTEST_GUILESS_MAIN(TestCountEdit)
#include "tst_countedit.moc"
