/*
 * Screens one listed row again under a ScreenAgain command, then replaces that row's manifest
 * entry, matching the old entry by a copy taken before screening.
 */
#include "search/ScreenAgain.h"

#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/RunCommand.h"

QCoro::Task<QString> screenAgain(SearchRun &run, quint64 row, QString runFolder)
{
    ResultsModel &results = run.results();
    if (!results.contains(row))
        co_return QString();
    // Copied before screening, which rewrites the row's fields, so the manifest's old entry can
    // still be found.
    const ResultRow before = results.rowById(row);
    SearchRun::Command command(run, RunHost::CommandKind::ScreenAgain, run.commandOptions());
    co_await command.screenListedRow(row, runFolder);
    // Also after Stop: the row and its page file have changed.
    if (runFolder.isEmpty() || !results.contains(row))
        co_return QString();
    co_return replaceManifestRow(runFolder, before, results.rowById(row));
}
