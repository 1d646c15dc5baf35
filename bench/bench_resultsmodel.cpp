#include "results/ResultsModel.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int rowCount = 10000;

std::vector<qint32> randomValues()
{
    QRandomGenerator random(4711);
    std::vector<qint32> values(rowCount);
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

} // namespace

BENCHMARK_MAIN();
