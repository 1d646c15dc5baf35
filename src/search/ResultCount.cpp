#include "search/ResultCount.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/RunCommand.h"

#include <QByteArrayList>

namespace {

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

} // namespace

QCoro::Task<void> countResults(SearchRun &run)
{
    SearchRun::Command command(run, RunHost::CommandKind::Count, run.commandOptions(),
                               {QByteArrayLiteral("Count"), QByteArrayLiteral("Size (Kb)"),
                                QByteArrayLiteral("Search engine")});
    EngineTableModel &engines = command.engines();
    ResultsModel &results = command.results();

    for (int i = 0; i < engines.rowCount() && !command.stopped(); ++i) {
        command.host().setProgressPosition(RunHost::Bar::Engines, i);
        const EngineRow engine = engines.engine(i);
        if (!engine.ticked)
            continue;
        const SearchRun::Command::EnginePage asked = co_await command.enginePage(
            i, QByteArrayLiteral("5"), SearchRun::Command::Asked::Totals);
        const QByteArrayList &captures = asked.reading.totals;
        command.reportFound(asked.entry, captures.size());
        // The rows of one page are made at once, so one reading serves them all.
        const qint32 yellow = command.linkOptions().yellow;
        for (qsizetype k = 0; k < captures.size() && !command.stopped(); ++k) {
            ResultRow newRow;
            newRow.countRow = true;
            newRow.caption = digitsOnly(captures.at(k));
            newRow.value = readWholeNumber(newRow.caption, 0);
            newRow.link = engine.name;
            const ResultsModel::RowId row = results.addRow(newRow);
            results.setStatus(row, statusForValue(newRow.value, yellow));
            results.setSize(row, kilobyteText(asked.bytes));
        }
    }
}
