#include "WindowBench.h"
#include "results/ResultsModel.h"
#include "shell/ResultsOrder.h"

#include <QApplication>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int rowCount = 10000;

std::vector<qint32> randomValues(int count = rowCount)
{
    QRandomGenerator random(4711);
    std::vector<qint32> values(count);
    for (qint32 &value : values)
        value = random.bounded(-50, 500);
    return values;
}

ResultRow pendingRow(int number)
{
    ResultRow row;
    row.link = "http://example.org/page/" + QByteArray::number(number);
    return row;
}

// A search run: each link gets its row, then its value, caption and status.
void BM_AddThenValueEach(benchmark::State &state)
{
    const std::vector<qint32> values = randomValues();
    for (auto _ : state) {
        ResultsModel model;
        for (int i = 0; i < rowCount; ++i) {
            const ResultsModel::RowId id = model.addRow(pendingRow(i));
            model.setValue(id, values[i]);
            model.setCaption(id, QByteArray::number(values[i]));
            model.setStatus(id, statusForValue(values[i], 10));
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_AddThenValueEach)->Unit(benchmark::kMillisecond);

// All rows pending at once, then valued: every value moves a row through a
// full list.
void BM_AddAllThenValueAll(benchmark::State &state)
{
    const std::vector<qint32> values = randomValues();
    for (auto _ : state) {
        ResultsModel model;
        std::vector<ResultsModel::RowId> ids;
        ids.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i)
            ids.push_back(model.addRow(pendingRow(i)));
        for (int i = 0; i < rowCount; ++i)
            model.setValue(ids[i], values[i]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_AddAllThenValueAll)->Unit(benchmark::kMillisecond);

// A search run with the results table on screen, set up as the window sets
// it up: each link gets its row, value, caption and status. The second
// argument gives the event loop a pass every so many links (0: once, at the
// end); each pass lets the table lay out its rows anew, which Qt's header
// does in time proportional to the row count.
void BM_TableAttached(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int passEvery = int(state.range(1));
    const std::vector<qint32> values = randomValues(count);
    for (auto _ : state) {
        ResultsModel model;
        QTableView view;
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.verticalHeader()->hide();
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        QApplication::processEvents();
        view.selectRow(0);
        for (int i = 0; i < count; ++i) {
            const ResultsModel::RowId id = model.addRow(pendingRow(i));
            model.setValue(id, values[i]);
            model.setCaption(id, QByteArray::number(values[i]));
            model.setStatus(id, statusForValue(values[i], 10));
            if (passEvery > 0 && i % passEvery == passEvery - 1)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.verticalHeader()->count());
    }
}
BENCHMARK(BM_TableAttached)
    ->Args({100000, 0})
    ->Args({10000, 16})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A long run watched sorted and filtered: links listed, then a tenth of
// them scored. The first argument is 0 for the list alone, the floor, and 1
// for the list with the sorted and filtered view on it; the second is the
// column sorted by: 0 the value (each score moves its row in the view), 2
// the link (no score moves it); the third how many links are listed.
void BM_SortedFilteredView(benchmark::State &state)
{
    const bool viewed = state.range(0) != 0;
    const int column = int(state.range(1));
    const int listed = int(state.range(2));
    const int scored = listed / 10;
    const std::vector<qint32> values = randomValues(scored);
    QRandomGenerator random(815);
    std::vector<int> which(scored);
    for (int &row : which)
        row = int(random.bounded(listed));
    for (auto _ : state) {
        ResultsModel model;
        ResultsOrder order;
        if (viewed) {
            order.setSourceModel(&model);
            order.setLinkFilter(QStringLiteral("/A."));
            order.sort(column, Qt::AscendingOrder);
        }
        std::vector<ResultsModel::RowId> ids;
        ids.reserve(listed);
        for (int i = 0; i < listed; ++i) {
            ResultRow row;
            // Half the hosts pass the filter.
            row.link = (i % 2 ? "http://a.example/" : "http://b.example/") +
                       QByteArray::number((i * 7919) % listed);
            ids.push_back(model.addRow(row));
        }
        for (int i = 0; i < scored; ++i) {
            const ResultsModel::RowId id = ids[which[i]];
            model.setValue(id, values[i]);
            model.setCaption(id, QByteArray::number(values[i]));
            model.setStatus(id, statusForValue(values[i], 10));
            model.setSize(id, QByteArray::number(values[i] & 63));
        }
        benchmark::DoNotOptimize(viewed ? order.rowCount() : model.rowCount());
    }
}
BENCHMARK(BM_SortedFilteredView)
    ->Args({0, 0, 10000})
    ->Args({1, 0, 10000})
    ->Args({1, 2, 10000})
    ->Args({0, 0, 100000})
    ->Args({1, 0, 100000})
    ->Args({1, 2, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
