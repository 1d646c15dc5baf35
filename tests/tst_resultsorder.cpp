/*
 * Checks that ResultsOrder, the sorted and filtered view over a ResultsModel, shows the rows that
 * a stable sort from scratch would give. sortedFromScratch builds that expected list of links from
 * the model's own order, shownLinks reads what the view shows, and randomRow makes rows with few
 * distinct values, so sorts meet many ties, some differing only in case. Each data row picks a
 * column, a direction and an optional link filter. Then 250 random additions, removals and edits
 * follow, each checked against a fresh sort, while a persistent index must stay on its row. An
 * empty filtered view must still give the model's header captions.
 */
#include "results/ResultsModel.h"
#include "shell/ResultsOrder.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <memory>

using RowId = ResultsModel::RowId;

namespace {

// The order a view must show, worked out from scratch: the rows passing the
// filter in the list's own order, then sorted by the column alone, equal
// rows keeping the list's order.
QByteArrayList sortedFromScratch(const ResultsModel &model, int column, Qt::SortOrder order,
                                 const QByteArray &filter)
{
    QList<ResultRow> rows;
    // Rows come in the model's own list order, which the stable sort below keeps among equal rows.
    // The filter is a case-insensitive substring test on the link, and an empty filter keeps every
    // row.
    for (const ResultRow &row : model.rowsInOrder()) {
        if (row.link.toLower().contains(filter.toLower()))
            rows.append(row);
    }
    const auto compare = [column](const ResultRow &a, const ResultRow &b) {
        // A size that is no number, such as "Download", counts as -1, so going up it sorts before
        // every numeric size: "Download" against "0" gives -1 < 0.
        const auto sizeOf = [](const ResultRow &row) {
            bool ok = false;
            const qint64 size = row.size.toLongLong(&ok);
            return ok ? size : -1;
        };
        switch (column) {
        case ResultsModel::CaptionColumn:
            return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
        case ResultsModel::SizeColumn:
            return sizeOf(a) < sizeOf(b) ? -1 : (sizeOf(a) > sizeOf(b) ? 1 : 0);
        case ResultsModel::TransferColumn:
            // The status decides first. Equal statuses fall back to the reason compared without
            // case, so "Refused" and "refused" tie.
            if (a.httpStatus != b.httpStatus)
                return a.httpStatus < b.httpStatus ? -1 : 1;
            return qstricmp(a.reason.constData(), b.reason.constData());
        case ResultsModel::EngineColumn:
            // qstricmp ignores case, so engine names or links differing only in case compare equal
            // and keep their list order.
            return qstricmp(a.engine.constData(), b.engine.constData());
        case ResultsModel::LinkColumn:
            return qstricmp(a.link.constData(), b.link.constData());
        // Column -1, and any column the switch does not name, ties every row, so the stable sort
        // leaves the filtered list order as it is.
        default:
            return 0;
        }
    };
    // Descending flips only the test, not the stability: equal rows stay in list order both ways,
    // so a descending view is not the ascending one reversed.
    std::stable_sort(rows.begin(), rows.end(), [&](const ResultRow &a, const ResultRow &b) {
        const int order_ = compare(a, b);
        return order == Qt::AscendingOrder ? order_ < 0 : order_ > 0;
    });
    QByteArrayList links;
    for (const ResultRow &row : std::as_const(rows))
        links.append(row.link);
    return links;
}

// Reads the link of each shown row from top to bottom, through column 0 and LinkRole.
QByteArrayList shownLinks(const ResultsOrder &view)
{
    QByteArrayList links;
    for (int row = 0; row < view.rowCount(); ++row)
        links.append(view.index(row, 0).data(ResultsModel::LinkRole).toByteArray());
    return links;
}

// A row with few distinct values in every column, so that sorts meet many
// equal rows.
ResultRow randomRow(QRandomGenerator &random, int number)
{
    // Both lists hold values that differ only in case, plus empty ones, so case-insensitive ties
    // come up often.
    static const QByteArray engines[] = {"Google", "altavista", "AltaVista", "Yandex", ""};
    static const QByteArray reasons[] = {"", "time-out", "Refused", "refused"};
    ResultRow row;
    // Half the links hold "Cat", which the "cAT" filter matches. The number keeps each link
    // distinct.
    row.link = (random.bounded(2) ? "http://Cat.example/" : "http://dog.example/") +
               QByteArray::number(number);
    // bounded(-2, 4) excludes its upper end, so values run from -2 to 3.
    row.value = random.bounded(-2, 4);
    // One draw in four gives a size that is no number; the rest give 0 to 4.
    row.size =
        random.bounded(4) == 0 ? QByteArray("Download") : QByteArray::number(random.bounded(5));
    row.engine = engines[random.bounded(5)];
    // The status is 0, 200 or 400.
    row.httpStatus = random.bounded(3) * 200;
    row.reason = reasons[random.bounded(4)];
    return row;
}

} // namespace

class TestResultsOrder : public QObject
{
    Q_OBJECT

private slots:
    void changesKeepTheOrderOfAFreshSort_data();
    void changesKeepTheOrderOfAFreshSort();
    void emptyViewKeepsTheCaptions();
};

void TestResultsOrder::changesKeepTheOrderOfAFreshSort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QByteArray>("filter");
    const char *names[] = {"value", "size", "link", "status", "engine"};
    // Each column gets four data rows: up and down, each with and without the filter. names holds
    // one label per column.
    for (int column = 0; column < ResultsModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            for (const QByteArray &filter : {QByteArray(), QByteArray("cAT")}) {
                QTest::addRow("%s %s%s", names[column], order == Qt::AscendingOrder ? "up" : "down",
                              filter.isEmpty() ? "" : " filtered")
                    << column << order << filter;
            }
        }
    }
    // Column -1 sorts by nothing, so the view must show the filtered rows in the list's own order.
    QTest::newRow("own order filtered") << -1 << Qt::AscendingOrder << QByteArray("cat");
}

// Rows added, changed in every field and dropped while the view is sorted
// and filtered stand where a sort from scratch puts them, and the row a view
// keeps (its current row) follows the row it names.
void TestResultsOrder::changesKeepTheOrderOfAFreshSort()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QByteArray, filter);
    // The seed comes from the data row, so each case replays the same edits. For column 2,
    // descending (1) and filter "cAT" it is 2*7 + 1*3 + 3 = 20.
    QRandomGenerator random(column * 7 + int(order) * 3 + int(filter.size()));
    ResultsModel model;
    QList<RowId> ids;
    int number = 0;
    for (; number < 60; ++number)
        ids.append(model.addRow(randomRow(random, number)));
    // Blocks of a few rows, so that rows move between many of them.
    ResultsOrder view(nullptr, 4);
    // The tester checks the view's signals against its rows at each change,
    // which costs more than the changes; the filtered cases meet them all.
    std::unique_ptr<QAbstractItemModelTester> tester;
    if (!filter.isEmpty())
        tester = std::make_unique<QAbstractItemModelTester>(
            &view, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Source first, then filter, then sort; the first comparison checks the view as built up in
    // that order.
    view.setSourceModel(&model);
    view.setLinkFilter(QString::fromLatin1(filter));
    view.sort(column, order);
    QCOMPARE(shownLinks(view), sortedFromScratch(model, column, order, filter));

    // A persistent index on column 1 near the middle, together with the id of its row, so the test
    // can check that the index moves with that row.
    QPersistentModelIndex kept = view.index(view.rowCount() / 2, 1);
    RowId keptId = view.idAt(kept.row());
    for (int step = 0; step < 250; ++step) {
        const RowId id = ids.at(random.bounded(int(ids.size())));
        // The id and the fresh row are drawn on every step, so the random sequence advances the
        // same way whichever branch follows.
        const ResultRow fresh = randomRow(random, number);
        switch (random.bounded(9)) {
        case 0:
            // number++ keeps each added link distinct from every link before it.
            ids.append(model.addRow(randomRow(random, number++)));
            break;
        case 1:
            model.removeRow(id);
            // The id is also dropped from ids, so later steps do not pick a removed row.
            ids.removeOne(id);
            break;
        case 2:
        case 3:
            model.setValue(id, fresh.value);
            break;
        case 4:
            model.setSize(id, fresh.size);
            break;
        case 5:
            model.setTransfer(id, fresh.httpStatus, 0);
            model.setReason(id, fresh.reason);
            break;
        case 6: {
            // A changed engine, or a link that comes into or goes out of
            // the filter.
            ResultRow row = model.rowById(id);
            // The engine and the link are changed by removing the row and adding it again.
            // ++number keeps the next fresh link distinct from this one.
            model.removeRow(id);
            ids.removeOne(id);
            row.engine = fresh.engine;
            row.link = fresh.link;
            ++number;
            ids.append(model.addRow(row));
            break;
        }
        case 7:
            // Caption and status are not sort keys, so these changes must move no row.
            model.setCaption(id, "caption");
            model.setStatus(id, ResultRow::Green);
            break;
        default:
            // Setting a value to itself must leave the order as it was.
            model.setValue(id, model.rowById(id).value);
            break;
        }
        QCOMPARE(shownLinks(view), sortedFromScratch(model, column, order, filter));
        // A removed or filtered-out row invalidates the persistent index, and a new shown row is
        // then picked to follow.
        if (!kept.isValid() && view.rowCount() > 0) {
            kept = view.index(random.bounded(view.rowCount()), 1);
            keptId = view.idAt(kept.row());
        }
        if (kept.isValid()) {
            QCOMPARE(view.idAt(kept.row()), keptId);
            QCOMPARE(kept.column(), 1);
        }
        // On every seventh row, the row's id maps back to that row, and mapping to the source and
        // back gives the same index.
        for (int row = 0; row < view.rowCount(); row += 7) {
            QCOMPARE(view.rowOf(view.idAt(row)), row);
            const QModelIndex source = view.mapToSource(view.index(row, 2));
            QCOMPARE(view.mapFromSource(source), view.index(row, 2));
        }
    }

    // A list read whole, then emptied.
    QList<ResultRow> rows;
    for (int i = 0; i < 30; ++i)
        rows.append(randomRow(random, number++));
    // setRows replaces the whole list at once, and the view must match a fresh sort of it.
    model.setRows(rows);
    QCOMPARE(shownLinks(view), sortedFromScratch(model, column, order, filter));
    model.clear();
    QCOMPARE(view.rowCount(), 0);
}

void TestResultsOrder::emptyViewKeepsTheCaptions()
{
    ResultsModel model;
    ResultsOrder view;
    view.setSourceModel(&model);
    // No link from randomRow contains "nothing", so the view shows no row.
    view.setLinkFilter(QStringLiteral("nothing"));
    QRandomGenerator random(1);
    model.addRow(randomRow(random, 1));
    QCOMPARE(view.rowCount(), 0);
    for (int column = 0; column < ResultsModel::ColumnCount; ++column)
        QCOMPARE(view.headerData(column, Qt::Horizontal), model.headerData(column, Qt::Horizontal));
}

QTEST_GUILESS_MAIN(TestResultsOrder)
#include "tst_resultsorder.moc"
