#include "search/ResultCount.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/ConnectionLimiter.h"
#include "search/RunCommand.h"

#include <QByteArrayList>
#include <QScopeGuard>
#include <deque>
#include <exception>

namespace {

using Command = SearchRun::Command;

// Keeps only the digits of a captured figure.
QByteArray digitsOnly(const QByteArray &capture)
{
    QByteArray figure;
    for (char c : capture) {
        if (c >= '0' && c <= '9')
            figure.append(c);
    }
    return figure;
}

// Ends the engine's report entry and lists its totals; a page that came in
// after Stop lists none.
void showTotals(Command &command, const QByteArray &engine, const Command::EnginePage &asked,
                bool cameAfterStop)
{
    const QByteArrayList &captures = asked.reading.totals;
    command.reportFound(asked.entry, captures.size());
    if (cameAfterStop)
        return;
    // The rows of one page are made at once, so one reading serves them all.
    const qint32 yellow = command.linkOptions().yellow;
    ResultsModel &results = command.results();
    for (const QByteArray &capture : captures) {
        ResultRow newRow;
        newRow.countRow = true;
        newRow.caption = digitsOnly(capture);
        newRow.value = readWholeNumber(newRow.caption, 0);
        newRow.link = engine;
        const ResultsModel::RowId row = results.addRow(newRow);
        results.setStatus(row, statusForValue(newRow.value, yellow));
        results.setSize(row, kilobyteText(asked.bytes));
    }
}

QCoro::Task<void> countInTurn(Command &command)
{
    EngineTableModel &engines = command.engines();
    for (int i = 0; i < engines.rowCount() && !command.stopped(); ++i) {
        command.host().setProgressPosition(RunHost::Bar::Engines, i);
        const EngineRow engine = engines.engine(i);
        if (!engine.ticked)
            continue;
        const Command::EnginePage asked =
            co_await command.enginePage(i, QByteArrayLiteral("5"), Command::Asked::Totals);
        showTotals(command, engine.name, asked, command.stopped());
    }
}

// One engine's page among those asked at once, with whether Stop had come
// when it arrived.
struct SharedPage
{
    Command::EnginePage page;
    bool cameAfterStop = false;
};

QCoro::Task<SharedPage> askShared(Command &command, ConnectionLimiter &limiter,
                                  Command::EngineTurn turn)
{
    const auto ended = qScopeGuard([&limiter] { limiter.end(); });
    SharedPage shared;
    shared.page = co_await command.askEngine(std::move(turn));
    shared.cameAfterStop = command.stopped();
    co_return shared;
}

// Up to `connections` engines asked at once; their entries start, and their
// totals are shown, in engine order all the same.
QCoro::Task<void> countAtOnce(Command &command, int connections)
{
    EngineTableModel &engines = command.engines();
    ConnectionLimiter limiter(connections);
    struct Asking
    {
        int row;
        QByteArray engine;
        QCoro::Task<SharedPage> page;
    };
    std::deque<Asking> asking;
    // The first error shown starts no more, and ends the count once all
    // under way have ended.
    std::exception_ptr failure;
    const auto showArrived = [&]() -> QCoro::Task<void> {
        while (!asking.empty() && asking.front().page.isReady()) {
            Asking front = std::move(asking.front());
            asking.pop_front();
            try {
                const SharedPage shared = co_await front.page;
                if (!failure) {
                    command.host().setProgressPosition(RunHost::Bar::Engines, front.row);
                    showTotals(command, front.engine, shared.page, shared.cameAfterStop);
                }
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };

    for (int i = 0; i < engines.rowCount(); ++i) {
        const EngineRow engine = engines.engine(i);
        if (!engine.ticked)
            continue;
        while (limiter.full()) {
            co_await limiter.change();
            co_await showArrived();
        }
        if (command.stopped() || failure)
            break;
        limiter.begin();
        Command::EngineTurn turn;
        try {
            turn = co_await command.engineTurn(i, QByteArrayLiteral("5"), Command::Asked::Totals);
        } catch (...) {
            limiter.end();
            failure = std::current_exception();
            break;
        }
        asking.push_back({i, engine.name, askShared(command, limiter, std::move(turn))});
    }
    while (!limiter.idle()) {
        co_await limiter.change();
        co_await showArrived();
    }
    co_await showArrived();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<void> countResults(SearchRun &run)
{
    const CommandOptions options = run.commandOptions();
    Command command(run, RunHost::CommandKind::Count, options,
                    {QByteArrayLiteral("Count"), QByteArrayLiteral("Size (Kb)"),
                     QByteArrayLiteral("Search engine")});
    const int connections = qBound(minConnections, options.settings.Connections, maxConnections);
    if (connections > 1)
        co_await countAtOnce(command, connections);
    else
        co_await countInTurn(command);
}
