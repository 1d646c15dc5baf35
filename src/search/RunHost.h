#pragma once

#include "engines/EngineReport.h"
#include "platform/Settings.h"
#include "search/RunOptions.h"
#include "search/RunProgress.h"

#include <QString>

// The window around the search run and the result count: where they take
// their options from and show their progress. It hands out the options as
// they stand; the run reads what it needs at the moments it reads them. The
// desktop window implements it over its controls and the live settings; the
// command line and the tests over plain values.
class RunHost
{
public:
    enum class CommandKind
    {
        Search,
        Count,
        Rescore,     // scores the listed rows again from their saved pages
        ScreenAgain, // screens one listed row's link again
    };
    enum class Bar
    {
        Engines,
        Scan
    };

    virtual ~RunHost() = default;

    virtual SearchOptions currentOptions() const = 0;
    // The settings as they stand; a change made meanwhile shows in the next
    // read.
    virtual const Settings &currentSettings() const = 0;

    // The window side of a command.
    virtual void lockWindow(CommandKind kind) = 0;
    virtual void unlockWindow() = 0;
    virtual void showSearchPage() = 0;
    virtual void setProgressRange(Bar bar, int maximum) = 0;
    virtual void setProgressPosition(Bar bar, int position) = 0;
    // The command has come further: an engine asked or read, a link ended.
    virtual void progressChanged(const RunProgress &progress) = 0;
    // An engine's page has been asked and read; shown without a message.
    virtual void engineReported(const EngineReportEntry &entry) = 0;
    // The one message of a run: its folder could not be created.
    virtual void showRunFolderError(const QString &folder, const QString &reason) = 0;
};
