/*
 * Checks EngineTableModel, a two-column item model over a list of EngineRow values: column 0 shows
 * the name with a tick box and, once set, an icon; column 1 shows the result count. Each test
 * builds its own model from three hand-made rows or from none, and most attach
 * QAbstractItemModelTester, which checks every signalled change against the item-model rules as it
 * happens. Ticks change through setTicked or through setData with CheckStateRole on column 0, and
 * counts through setResultCount. Each such change is expected to emit one dataChanged covering
 * only the touched cell, while an icon change emits one signal for all rows.
 */
#include "engines/EngineTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

EngineRow engineRow(const char *name, bool ticked, const char *count = "10")
{
    EngineRow row;
    row.name = name;
    row.ticked = ticked;
    row.resultCount = count;
    row.queryPrefix = QByteArray("http://example.org/?q=") + name;
    row.countKey = "&n=";
    row.maximumCount = "100";
    return row;
}

// The ticks are true, false, true and the counts "10", "20", "10". Several tests below rely on
// this exact order.
QList<EngineRow> threeEngines()
{
    return {engineRow("Alpha", true), engineRow("Beta", false, "20"), engineRow("Gamma", true)};
}

} // namespace

class TestEngineTableModel : public QObject
{
    Q_OBJECT

private slots:
    void showsNameTickAndCount();
    void headers();
    void flagsAllowTickingOnly();
    void tickToggling_data();
    void tickToggling();
    void resultCountChange();
    void engineIconOnNameColumnOnly();
    void emptyTable();
};

void TestEngineTableModel::showsNameTickAndCount()
{
    EngineTableModel model(threeEngines());
    // In QtTest reporting mode, any breach of the item-model rules fails the current test
    // function.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.rowCount(), 3);
    // With three rows, rowCountAll and rowCount agree; these tests never show them differing.
    QCOMPARE(model.rowCountAll(), 3);
    QCOMPARE(model.columnCount(), 2);

    const QStringList names = {QStringLiteral("Alpha"), QStringLiteral("Beta"),
                               QStringLiteral("Gamma")};
    const QStringList counts = {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("10")};
    const QList<int> ticks = {Qt::Checked, Qt::Unchecked, Qt::Checked};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(model.index(row, 0).data().toString(), names[row]);
        QCOMPARE(model.index(row, 0).data(Qt::CheckStateRole).toInt(), ticks[row]);
        QCOMPARE(model.index(row, 1).data().toString(), counts[row]);
        // The count column has no check state at all, not even Unchecked.
        QVERIFY(!model.index(row, 1).data(Qt::CheckStateRole).isValid());
    }

    // The texts that are not shown stay reachable, in table order.
    QCOMPARE(model.engine(1).queryPrefix, QByteArray("http://example.org/?q=Beta"));
    QCOMPARE(model.engines().at(2).name, QByteArray("Gamma"));
}

void TestEngineTableModel::headers()
{
    EngineTableModel model(threeEngines());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Engines"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Count"));
}

void TestEngineTableModel::flagsAllowTickingOnly()
{
    EngineTableModel model(threeEngines());
    // Only the name cell may be ticked; neither cell is editable.
    const Qt::ItemFlags name = model.flags(model.index(0, 0));
    const Qt::ItemFlags count = model.flags(model.index(0, 1));
    QVERIFY(name.testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!name.testFlag(Qt::ItemIsEditable));
    QVERIFY(!count.testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!count.testFlag(Qt::ItemIsEditable));

    // A view may not rewrite a name or a count in place.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("Other"), Qt::EditRole));
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("99"), Qt::EditRole));
    // A check state is refused on the count column as well, and the model must report each refusal
    // by returning false.
    QVERIFY(!model.setData(model.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.engine(0).name, QByteArray("Alpha"));
    QCOMPARE(model.engine(0).resultCount, QByteArray("10"));
    QVERIFY(model.engine(0).ticked);
}

void TestEngineTableModel::tickToggling_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("viaView");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("changes");

    // changes is the number of dataChanged signals expected. Row 2 is already ticked, so ticking
    // it again must emit none.
    QTest::newRow("untick a ticked row") << 0 << false << false << 1;
    QTest::newRow("tick an unticked row") << 1 << false << true << 1;
    QTest::newRow("tick again changes nothing") << 2 << false << true << 0;
    QTest::newRow("view unticks") << 0 << true << false << 1;
    QTest::newRow("view ticks") << 1 << true << true << 1;
}

void TestEngineTableModel::tickToggling()
{
    QFETCH(int, row);
    QFETCH(bool, viaView);
    QFETCH(bool, ticked);
    QFETCH(int, changes);

    EngineTableModel model(threeEngines());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // These are the ticks threeEngines gives, used to check that the other rows are untouched.
    const QList<bool> before = {true, false, true};

    // The view path goes through setData with Qt::Checked or Qt::Unchecked, as a check box in a
    // view would, and must return true.
    if (viaView)
        QVERIFY(model.setData(model.index(row, 0), ticked ? Qt::Checked : Qt::Unchecked,
                              Qt::CheckStateRole));
    else
        model.setTicked(row, ticked);

    QCOMPARE(model.engine(row).ticked, ticked);
    QCOMPARE(model.index(row, 0).data(Qt::CheckStateRole).toInt(),
             int(ticked ? Qt::Checked : Qt::Unchecked));
    QCOMPARE(changed.size(), changes);
    if (changes) {
        // The signal's arguments are top-left, bottom-right and roles. Both indexes must be the
        // name cell of the changed row, and the roles only CheckStateRole.
        QCOMPARE(changed[0][0].toModelIndex(), model.index(row, 0));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(row, 0));
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{Qt::CheckStateRole});
    }
    // Other rows keep their ticks.
    for (int other = 0; other < 3; ++other) {
        if (other != row)
            QCOMPARE(model.engine(other).ticked, before[other]);
    }
}

void TestEngineTableModel::resultCountChange()
{
    EngineTableModel model(threeEngines());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The count is given as raw bytes; data() then shows it as text in column 1.
    model.setResultCount(1, QByteArrayLiteral("50"));

    QCOMPARE(model.engine(1).resultCount, QByteArray("50"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("50"));
    QCOMPARE(model.engines().at(1).resultCount, QByteArray("50"));
    QCOMPARE(model.engine(0).resultCount, QByteArray("10"));
    QCOMPARE(changed.size(), 1);
    // The single signal covers only the count cell of row 1, not the whole row.
    QCOMPARE(changed[0][0].toModelIndex(), model.index(1, 1));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(1, 1));
}

void TestEngineTableModel::engineIconOnNameColumnOnly()
{
    EngineTableModel model(threeEngines());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // No icon is shown before setEngineIcon is called.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setEngineIcon(QStringLiteral("engine-image"));

    // One dataChanged serves all three rows, and the icon appears only in the name column.
    QCOMPARE(changed.size(), 1);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(model.index(row, 0).data(Qt::DecorationRole).toString(),
                 QStringLiteral("engine-image"));
        QVERIFY(!model.index(row, 1).data(Qt::DecorationRole).isValid());
    }
}

void TestEngineTableModel::emptyTable()
{
    // A default-constructed model has no rows. Setting the icon on it must not trip the tester,
    // since there is no row range to signal.
    EngineTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.rowCountAll(), 0);
    QVERIFY(model.engines().isEmpty());
    model.setEngineIcon(QStringLiteral("engine-image"));
    // Headers come from the section number alone, so they answer even with no rows.
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Count"));
}

QTEST_GUILESS_MAIN(TestEngineTableModel)
#include "tst_enginetablemodel.moc"
