#pragma once

#include "cli/CliOptions.h"
#include "platform/Settings.h"
#include "search/RunHost.h"

#include <QString>
#include <functional>

// The window's options of a search as the command line gives them.
SearchOptions searchOptionsOf(const CliOptions &options);

// The stored settings with those the command line gives in their place.
Settings settingsOf(const CliOptions &options, Settings stored);

// The window of the command line: options fixed for the whole command,
// progress to a callback, no lock to keep since nothing else can start.
class CliHost : public RunHost
{
public:
    CliHost(const SearchOptions &options, const Settings &settings);

    std::function<void(Bar bar, int position, int maximum)> onProgress;
    std::function<void()> onStarted;
    std::function<void(const QString &folder, const QString &reason)> onRunFolderError;
    std::function<void(const EngineReportEntry &entry)> onEngineReported;

    SearchOptions currentOptions() const override { return m_options; }
    const Settings &currentSettings() const override { return m_settings; }

    void lockWindow(CommandKind kind) override;
    void unlockWindow() override {}
    void showSearchPage() override {}
    void setProgressRange(Bar bar, int maximum) override;
    void setProgressPosition(Bar bar, int position) override;
    // The command line's bar tells enough as it goes; the summary says the rest.
    void progressChanged(const RunProgress &) override {}
    void showRunFolderError(const QString &folder, const QString &reason) override;
    void engineReported(const EngineReportEntry &entry) override;

private:
    SearchOptions m_options;
    Settings m_settings;
    int m_maximum[2] = {0, 0};
};
