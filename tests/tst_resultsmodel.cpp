#include "results/ResultsModel.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using RowId = ResultsModel::RowId;

namespace {

ResultRow searchRow(const QByteArray &link, qint32 value = 0)
{
    ResultRow row;
    row.value = value;
    row.link = link;
    return row;
}

// Display order as the links of the rows, blank-separated.
QByteArray linksInOrder(const ResultsModel &model)
{
    QByteArrayList links;
    for (const ResultRow &row : model.rowsInOrder())
        links.append(row.link);
    return links.join(' ');
}

// Every row must be found where it stands, and values must never rise.
void verifyConsistent(const ResultsModel &model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const RowId id = model.idAt(row);
        QCOMPARE(model.displayRowOf(id), row);
        QCOMPARE(model.index(row, 0).data(ResultsModel::RowIdRole).value<RowId>(), id);
        QCOMPARE(model.rowById(id).link, model.rowAt(row).link);
        if (row > 0)
            QVERIFY(model.rowAt(row - 1).value >= model.rowAt(row).value);
    }
}

} // namespace

class TestResultsModel : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void orderMatchesStableReference();
    void unchangedValueDoesNotMove();
    void settersKeepPlace();
    void currentRowFollowsItsRow();
    void removeAndStaleIds();
    void clear();
    void captionSets_data();
    void captionSets();
    void cells();
    void decorationByStatus_data();
    void decorationByStatus();
    void notEditable();
    void transferColumn_data();
    void transferColumn();
    void transferChangesItsCell();
    void rowsDragAsLinks();
};

void TestResultsModel::order_data()
{
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("added with values 5 -3 0 12")
        << QByteArrayList{"add a 5", "add b -3", "add c 0", "add d 12"} << QByteArray("d a c b");
    QTest::newRow("valued after adding: 5 -3 0 12")
        << QByteArrayList{"add a 0", "set a 5", "add b 0", "set b -3",
                          "add c 0", "set c 0", "add d 0", "set d 12"}
        << QByteArray("d a c b");
    QTest::newRow("new row between positives and negatives")
        << QByteArrayList{"add a 3", "add b -1", "add c 7", "add d -5", "add new 0"}
        << QByteArray("c a new b d");
    QTest::newRow("new row after existing zeros")
        << QByteArrayList{"add a 0", "add b 2", "add c 0", "add d -2", "add new 0"}
        << QByteArray("b a c new d");
    QTest::newRow("equal values keep arrival order")
        << QByteArrayList{"add a 4", "add b 4", "add c 9", "add d 4"} << QByteArray("c a b d");
    QTest::newRow("valued rows go after earlier rows of that value")
        << QByteArrayList{"add a 0", "add b 0", "add c 0", "set c 4", "set b 4", "set a 4"}
        << QByteArray("c b a");
    QTest::newRow("value change moves down")
        << QByteArrayList{"add a 9", "add b 5", "add c 1", "set a 2"} << QByteArray("b a c");
    QTest::newRow("value change moves up")
        << QByteArrayList{"add a 9", "add b 5", "add c 1", "set c 7"} << QByteArray("a c b");
    QTest::newRow("value change to the bottom")
        << QByteArrayList{"add a 9", "add b 5", "add c 1", "set a -1"} << QByteArray("b c a");
    QTest::newRow("value change to the top")
        << QByteArrayList{"add a 9", "add b 5", "add c 1", "set c 10"} << QByteArray("c a b");
    QTest::newRow("back to an old value goes last among equals")
        << QByteArrayList{"add a 3", "add b 3", "add c 3", "set a 8", "set a 3"}
        << QByteArray("b c a");
    QTest::newRow("change within equals, first to last")
        << QByteArrayList{"add a 0", "add b 0", "add c 0", "set a 1", "set a 0"}
        << QByteArray("b c a");
    QTest::newRow("extremes") << QByteArrayList{"add a 0", "add b 2147483647", "add c -2147483648",
                                                "add d -1"}
                              << QByteArray("b a d c");
    QTest::newRow("removed row leaves the rest in order")
        << QByteArrayList{"add a 5", "add b 5", "add c 2", "remove a", "add d 5"}
        << QByteArray("b d c");
}

void TestResultsModel::order()
{
    QFETCH(QByteArrayList, script);
    QFETCH(QByteArray, expected);

    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QHash<QByteArray, RowId> ids;
    for (const QByteArray &step : script) {
        const QByteArrayList words = step.split(' ');
        const QByteArray &label = words.at(1);
        if (words.at(0) == "add")
            ids.insert(label, model.addRow(searchRow(label, words.at(2).toInt())));
        else if (words.at(0) == "set")
            model.setValue(ids.value(label), words.at(2).toInt());
        else
            model.removeRow(ids.value(label));
        verifyConsistent(model);
    }
    QCOMPARE(linksInOrder(model), expected);
}

// Many random changes against a plain list that applies the same placement
// rule by walking: catches slips in the bisection and in the move positions.
void TestResultsModel::orderMatchesStableReference()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<QPair<QByteArray, qint32>> reference;
    QHash<QByteArray, RowId> ids;
    QRandomGenerator random(20240611);

    const auto placeInReference = [&reference](const QByteArray &label, qint32 value) {
        qsizetype at = 0;
        while (at < reference.size() && reference[at].second >= value)
            ++at;
        reference.insert(at, {label, value});
    };
    const auto dropFromReference = [&reference](const QByteArray &label) {
        for (qsizetype at = 0; at < reference.size(); ++at) {
            if (reference[at].first == label) {
                const qint32 value = reference[at].second;
                reference.removeAt(at);
                return value;
            }
        }
        return qint32(0);
    };

    int next = 0;
    for (int step = 0; step < 600; ++step) {
        const int action = reference.isEmpty() ? 0 : random.bounded(10);
        const qint32 value = random.bounded(-3, 4);
        if (action < 4) {
            const QByteArray label = QByteArray::number(next++);
            ids.insert(label, model.addRow(searchRow(label, value)));
            placeInReference(label, value);
        } else {
            const QByteArray label = reference.at(random.bounded(int(reference.size()))).first;
            if (action < 9) {
                model.setValue(ids.value(label), value);
                const qsizetype oldPlace =
                    std::find_if(reference.cbegin(), reference.cend(),
                                 [&label](const auto &entry) { return entry.first == label; }) -
                    reference.cbegin();
                if (reference.at(oldPlace).second != value) {
                    dropFromReference(label);
                    placeInReference(label, value);
                }
            } else {
                model.removeRow(ids.value(label));
                dropFromReference(label);
            }
        }
        QCOMPARE(model.rowCount(), int(reference.size()));
    }

    QByteArrayList expected;
    for (const auto &entry : std::as_const(reference))
        expected.append(entry.first);
    QCOMPARE(linksInOrder(model), expected.join(' '));
    verifyConsistent(model);
}

void TestResultsModel::unchangedValueDoesNotMove()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const RowId a = model.addRow(searchRow("a", 0));
    model.addRow(searchRow("b", 0));
    model.addRow(searchRow("c", 0));
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A screened page that scores 0 keeps its place above later zeros.
    model.setValue(a, 0);
    QCOMPARE(linksInOrder(model), QByteArray("a b c"));
    QVERIFY(moved.isEmpty());
    QVERIFY(layout.isEmpty());

    model.setValue(a, 2);
    // Already on top: only its own row changed.
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.last().at(1).toModelIndex().row(), 0);
    model.setValue(a, -2);
    // Views hear of a move as new contents of the rows it passed.
    QVERIFY(moved.isEmpty());
    QVERIFY(layout.isEmpty());
    QCOMPARE(changed.last().at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.last().at(1).toModelIndex(), model.index(2, ResultsModel::ColumnCount - 1));
    QCOMPARE(linksInOrder(model), QByteArray("b c a"));
    QCOMPARE(model.rowById(a).value, -2);
    QCOMPARE(model.index(2, 0).data(ResultsModel::ValueRole).toInt(), -2);
}

void TestResultsModel::currentRowFollowsItsRow()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<RowId> ids;
    for (const char *link : {"a", "b", "c", "d", "e"})
        ids.append(model.addRow(searchRow(link, 0)));
    // What a view keeps, its current row or selection, names a row, not a place.
    const QPersistentModelIndex current(model.index(2, ResultsModel::LinkColumn));
    const QPersistentModelIndex other(model.index(3, ResultsModel::LinkColumn));
    const RowId c = ids.at(2);

    model.setValue(ids.at(4), 5);
    model.setValue(c, -1);
    model.addRow(searchRow("f", 3));
    model.setValue(ids.at(0), 4);
    model.removeRow(ids.at(1));
    QCOMPARE(linksInOrder(model), QByteArray("e a f d c"));
    QCOMPARE(current.row(), model.displayRowOf(c));
    QCOMPARE(current.data().toString(), QStringLiteral("c"));
    QCOMPARE(other.data().toString(), QStringLiteral("d"));
    model.setValue(c, 9);
    QCOMPARE(current.row(), 0);
    QCOMPARE(other.data().toString(), QStringLiteral("d"));
    verifyConsistent(model);
}

void TestResultsModel::settersKeepPlace()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRow(searchRow("a", 3));
    const RowId b = model.addRow(searchRow("b", 0));
    model.addRow(searchRow("c", -1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    model.setCaption(b, "17");
    model.setStatus(b, ResultRow::Green);
    model.setSize(b, "12");
    model.setSavedPath(b, QStringLiteral("/saved/4/2.htm"));

    QCOMPARE(linksInOrder(model), QByteArray("a b c"));
    QVERIFY(moved.isEmpty());
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        QCOMPARE(signal[0].toModelIndex().row(), 1);
        QCOMPARE(signal[1].toModelIndex().row(), 1);
    }
    const ResultRow &row = model.rowById(b);
    QCOMPARE(row.caption, QByteArray("17"));
    QCOMPARE(row.status, int(ResultRow::Green));
    QCOMPARE(row.size, QByteArray("12"));
    QCOMPARE(row.savedPath, QStringLiteral("/saved/4/2.htm"));
    QCOMPARE(row.value, 0);
}

void TestResultsModel::removeAndStaleIds()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const RowId a = model.addRow(searchRow("a", 1));
    const RowId b = model.addRow(searchRow("b", 0));
    const RowId c = model.addRow(searchRow("c", -1));

    model.removeRow(b);
    QVERIFY(!model.contains(b));
    QVERIFY(model.contains(a));
    QCOMPARE(model.displayRowOf(b), -1);
    QCOMPARE(model.displayRowOf(c), 1);
    QCOMPARE(linksInOrder(model), QByteArray("a c"));

    // A row removed while its page was screened is left alone afterwards.
    model.setValue(b, 50);
    model.setCaption(b, "50");
    model.setStatus(b, ResultRow::Green);
    model.setSize(b, "1");
    model.setSavedPath(b, QStringLiteral("x"));
    model.removeRow(b);
    QCOMPARE(model.rowById(b).link, QByteArray());
    QCOMPARE(linksInOrder(model), QByteArray("a c"));

    // A freed place is reused without confusing the ids.
    const RowId d = model.addRow(searchRow("d", 1));
    QVERIFY(d != b);
    QVERIFY(!model.contains(b));
    QCOMPARE(linksInOrder(model), QByteArray("a d c"));
    verifyConsistent(model);
}

void TestResultsModel::clear()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCaptionSet(ResultsModel::SearchCaptions);
    const RowId a = model.addRow(searchRow("a", 1));
    model.addRow(searchRow("b", 2));

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.rowsInOrder().isEmpty());
    QVERIFY(!model.contains(a));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Links"));

    // An id from before the clear never names a row of the next run.
    const RowId fresh = model.addRow(searchRow("c", 0));
    QVERIFY(fresh != a);
    QVERIFY(!model.contains(a));
    model.setValue(a, 9);
    QCOMPARE(model.rowById(fresh).value, 0);
}

void TestResultsModel::captionSets_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("start-up") << int(ResultsModel::StartUpCaptions)
                              << QStringList{QStringLiteral("Words count"),
                                             QStringLiteral("Size (Kb)"), QStringLiteral("Link")};
    QTest::newRow("search run") << int(ResultsModel::SearchCaptions)
                                << QStringList{QStringLiteral("Word count"),
                                               QStringLiteral("Size (Kb)"),
                                               QStringLiteral("Links")};
    QTest::newRow("result count") << int(ResultsModel::CountCaptions)
                                  << QStringList{QStringLiteral("Count"),
                                                 QStringLiteral("Size (Kb)"),
                                                 QStringLiteral("Search engine")};
}

void TestResultsModel::captionSets()
{
    QFETCH(int, set);
    QFETCH(QStringList, captions);

    ResultsModel model;
    // The count's captions first, so that no set is merely the starting state.
    model.setCaptionSet(ResultsModel::CountCaptions);
    model.setCaptionSet(ResultsModel::SearchCaptions);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.setCaptionSet(ResultsModel::CaptionSet(set));

    QCOMPARE(header.size(), 1);
    for (int column = 0; column < 3; ++column)
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), captions[column]);

    model.setCaptions("One", "Two", "Three");
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Three"));
    QCOMPARE(model.caption(0), QByteArray("One"));
}

void TestResultsModel::cells()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ResultRow search = searchRow("http://example.org/caf\xc3\xa9", -3);
    search.caption = "-3";
    search.size = "7";
    search.status = ResultRow::Red;
    search.savedPath = QStringLiteral("/saved/1/1.htm");
    ResultRow count;
    count.caption = "1230000";
    count.value = 1230000;
    count.size = "4";
    count.link = "Google";
    count.countRow = true;
    const RowId searchId = model.addRow(search);
    const RowId countId = model.addRow(count);

    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Engine"));
    QCOMPARE(model.displayRowOf(countId), 0);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1230000"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("4"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Google"));
    QCOMPARE(model.index(0, 1).data(ResultsModel::CountRowRole).toBool(), true);
    QCOMPARE(model.index(0, 0).data(ResultsModel::SavedPathRole).toString(), QString());

    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("-3"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("7"));
    const QString link = QStringLiteral("http://example.org/caf") + QChar(0xe9);
    QCOMPARE(model.index(1, 2).data().toString(), link);
    QCOMPARE(model.index(1, 2).data(Qt::ToolTipRole).toString(), link);
    QVERIFY(!model.index(1, 0).data(Qt::ToolTipRole).isValid());
    QCOMPARE(model.index(1, 2).data(ResultsModel::LinkRole).toByteArray(),
             QByteArray("http://example.org/caf\xc3\xa9"));
    QCOMPARE(model.index(1, 1).data(ResultsModel::ValueRole).toInt(), -3);
    QCOMPARE(model.index(1, 2).data(ResultsModel::StatusRole).toInt(), int(ResultRow::Red));
    QCOMPARE(model.index(1, 0).data(ResultsModel::SavedPathRole).toString(),
             QStringLiteral("/saved/1/1.htm"));
    QCOMPARE(model.index(1, 0).data(ResultsModel::CountRowRole).toBool(), false);
    QCOMPARE(model.index(1, 0).data(ResultsModel::RowIdRole).value<RowId>(), searchId);

    // A row without its page tells why on every cell, under the link on the link's.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setReason(searchId, "time-out");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("time-out"));
    QCOMPARE(model.index(1, 2).data(Qt::ToolTipRole).toString(),
             link + QStringLiteral("\ntime-out"));

    // A row that has just been added, before its page is screened.
    const RowId pending = model.addRow(searchRow("http://example.org/new"));
    const int place = model.displayRowOf(pending);
    QCOMPARE(place, 1);
    QCOMPARE(model.index(place, 0).data().toString(), QString());
    QCOMPARE(model.index(place, 1).data().toString(), QStringLiteral("Download"));
    QCOMPARE(model.index(place, 0).data(ResultsModel::StatusRole).toInt(),
             int(ResultRow::NoStatus));
}

void TestResultsModel::decorationByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("icon");

    QTest::newRow("none") << int(ResultRow::NoStatus) << QString();
    QTest::newRow("red") << int(ResultRow::Red) << QStringLiteral("red");
    QTest::newRow("yellow") << int(ResultRow::Yellow) << QStringLiteral("yellow");
    QTest::newRow("green") << int(ResultRow::Green) << QStringLiteral("green");
    QTest::newRow("beyond the images") << 3 << QString();
}

void TestResultsModel::decorationByStatus()
{
    QFETCH(int, status);
    QFETCH(QString, icon);

    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const RowId id = model.addRow(searchRow("a", 0));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setStatusIcons(
        {QStringLiteral("red"), QStringLiteral("yellow"), QStringLiteral("green")});
    QCOMPARE(changed.size(), 1);
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());

    model.setStatus(id, status);
    QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).isValid(), !icon.isNull());
    if (!icon.isNull())
        QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).toString(), icon);
    QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
    QVERIFY(!model.index(0, 2).data(Qt::DecorationRole).isValid());
}

void TestResultsModel::notEditable()
{
    ResultsModel model;
    model.addRow(searchRow("a", 0));
    for (int column = 0; column < 3; ++column) {
        const Qt::ItemFlags flags = model.flags(model.index(0, column));
        QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
        QVERIFY(!flags.testFlag(Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, column), QStringLiteral("x")));
    }
}

void TestResultsModel::transferColumn_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("shown");

    QTest::newRow("not screened") << 0 << QByteArray() << QString();
    QTest::newRow("page") << 200 << QByteArray() << QStringLiteral("200");
    QTest::newRow("not found") << 404 << QByteArray() << QStringLiteral("404 \u00b7 not found");
    QTest::newRow("status without words") << 418 << QByteArray() << QStringLiteral("418");
    QTest::newRow("no answer") << 0 << QByteArray("HEAD failed: time-out")
                               << QStringLiteral("HEAD failed: time-out");
    QTest::newRow("reason over status words") << 503 << QByteArray("over the maximum size")
                                              << QStringLiteral("503 \u00b7 over the maximum size");
    QTest::newRow("stopped") << 0 << QByteArray("stopped") << QStringLiteral("stopped");
    QTest::newRow("reason in UTF-8, control bytes shown")
        << 200 << QByteArray("caf\xc3\xa9\n") << QStringLiteral("200 \u00b7 caf\u00e9%0A");
}

void TestResultsModel::transferColumn()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, reason);
    QFETCH(QString, shown);

    ResultsModel model;
    ResultRow row = searchRow("http://example.org/");
    row.httpStatus = httpStatus;
    row.reason = reason;
    row.engine = "Engine <b>1</b>";
    model.addRow(row);
    QCOMPARE(model.index(0, ResultsModel::TransferColumn).data().toString(), shown);
    QCOMPARE(model.index(0, ResultsModel::EngineColumn).data().toString(),
             QStringLiteral("Engine <b>1</b>"));
}

void TestResultsModel::transferChangesItsCell()
{
    ResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRow(searchRow("a", 1));
    const RowId b = model.addRow(searchRow("b", 0));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setTransfer(b, 404, 10);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, ResultsModel::TransferColumn));
    QCOMPARE(model.index(1, ResultsModel::TransferColumn).data().toString(),
             QStringLiteral("404 \u00b7 not found"));
    model.setReason(b, "HEAD failed: refused");
    QVERIFY(changed.last().at(2).value<QList<int>>().contains(Qt::DisplayRole));
    QCOMPARE(model.index(1, ResultsModel::TransferColumn).data().toString(),
             QStringLiteral("404 \u00b7 HEAD failed: refused"));
    // Values still order the rows alone.
    QCOMPARE(linksInOrder(model), QByteArray("a b"));
}

void TestResultsModel::rowsDragAsLinks()
{
    ResultsModel model;
    model.addRow(searchRow("http://example.org/a?x=1", 3));
    model.addRow(searchRow("not a web address at all", 2));
    ResultRow count = searchRow("Google", 1);
    count.countRow = true;
    model.addRow(count);
    model.addRow(searchRow("https://example.org/b", 0));
    QVERIFY(model.mimeTypes().contains(QStringLiteral("text/uri-list")));
    QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));

    // Each row once, whichever cells are dragged; what is no link stays.
    QModelIndexList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.index(row, column));
    }
    const std::unique_ptr<QMimeData> mime(model.mimeData(cells));
    QVERIFY(mime);
    QCOMPARE(mime->urls(), (QList<QUrl>{QUrl(QStringLiteral("http://example.org/a?x=1")),
                                        QUrl(QStringLiteral("https://example.org/b"))}));
    QCOMPARE(mime->text(), QStringLiteral("http://example.org/a?x=1\nhttps://example.org/b"));
    // Nothing to drag from a count row.
    QVERIFY(!std::unique_ptr<QMimeData>(model.mimeData({model.index(2, 0)})));
}

QTEST_GUILESS_MAIN(TestResultsModel)
#include "tst_resultsmodel.moc"
