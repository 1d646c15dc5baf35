#include "shell/ColumnWidths.h"

#include <QTest>

class TestColumnWidths : public QObject
{
    Q_OBJECT

private slots:
    void shareWidth_data();
    void shareWidth();
};

using Rooms = QList<ColumnRoom>;
using Widths = QList<int>;

void TestColumnWidths::shareWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<Rooms>("rooms");
    QTest::addColumn<Widths>("expected");
    // The middle column stretches, down to 100 and then to 50.
    const Rooms three{{80, 60}, {0, 100}, {120, 40}};
    QTest::newRow("room to spare") << 400 << three << Widths{80, 200, 120};
    QTest::newRow("just room") << 300 << three << Widths{80, 100, 120};
    QTest::newRow("others give way by what they can spare") << 250 << three << Widths{70, 100, 80};
    QTest::newRow("a pixel short, given by the first") << 299 << three << Widths{79, 100, 120};
    QTest::newRow("others at least") << 200 << three << Widths{60, 100, 40};
    QTest::newRow("then the stretching one") << 170 << three << Widths{60, 70, 40};
    QTest::newRow("scrolls below the floor") << 100 << three << Widths{60, 50, 40};
    QTest::newRow("nothing to spare") << 150 << Rooms{{60, 60}, {0, 100}} << Widths{60, 90};
    QTest::newRow("stretching one alone") << 30 << Rooms{{0, 100}} << Widths{50};
    QTest::newRow("least above wanted") << 400 << Rooms{{20, 70}, {0, 100}} << Widths{70, 330};
}

void TestColumnWidths::shareWidth()
{
    QFETCH(int, width);
    QFETCH(Rooms, rooms);
    QFETCH(Widths, expected);
    int stretch = 0;
    while (rooms[stretch].wanted != 0)
        ++stretch;
    QCOMPARE(::shareWidth(width, rooms, stretch, 50), expected);
}

QTEST_GUILESS_MAIN(TestColumnWidths)
#include "tst_columnwidths.moc"
