// korvanel-cli: one search run or one result count from the command line.

#include "cli/CliCommands.h"
#include "cli/CliHost.h"
#include "cli/CliOptions.h"
#include "config-korvanel.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/HeapReuse.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    reuseFreedHeap();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvanel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));

    const CliParseResult parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case CliParseResult::Outcome::Help:
        std::fputs(qPrintable(cliUsage()), stdout);
        return exitDone;
    case CliParseResult::Outcome::Version:
        std::puts("korvanel-cli " KORVANEL_VERSION);
        return exitDone;
    case CliParseResult::Outcome::Error:
        printError(parsed.error);
        return exitUsage;
    case CliParseResult::Outcome::Run:
        break;
    }
    const CliOptions &options = parsed.options;
    if (options.subcommand == CliOptions::Subcommand::TryPattern)
        return tryPattern(options);
    if (options.subcommand == CliOptions::Subcommand::Secret)
        return secretCommand(options);
    if (options.subcommand == CliOptions::Subcommand::EngineCatalogue)
        return listCatalogue(options.json);
    if (options.subcommand == CliOptions::Subcommand::EngineAdd)
        return addEngine(options);

    Settings stored = SettingsStore::defaults();
    const QString storeError = SettingsStore::load(stored);
    if (!storeError.isEmpty())
        printError(storeError);
    if (options.subcommand == CliOptions::Subcommand::Rescore ||
        options.subcommand == CliOptions::Subcommand::Show)
        return runFolderCommand(options, settingsOf(options, stored));

    EngineTableModel engines(builtInEngines());
    const int builtIns = engines.rowCountAll();
    appendUserEngines(options, engines);
    if (options.subcommand == CliOptions::Subcommand::Engines)
        return listEngines(engines, builtIns);
    if (options.subcommand == CliOptions::Subcommand::TryEngine)
        return tryEngine(options, settingsOf(options, stored), engines);
    if (options.subcommand == CliOptions::Subcommand::EngineCheck)
        return checkEngineCommand(options, settingsOf(options, stored), engines);
    return networkCommand(options, settingsOf(options, stored), engines);
}
