#pragma once

#include "platform/SettingsStore.h"
#include "search/RunHost.h"

#include <QList>
#include <QStringList>
#include <new>

// A window stand-in over plain values, recording what a command showed.
class FakeRunHost : public RunHost
{
public:
    SearchOptions options;
    Settings settings = SettingsStore::defaults();
    // Reading the settings inside a command throws, as running out of memory
    // would.
    bool settingsThrowInside = false;

    bool locked = false;
    QList<CommandKind> locks;
    int unlocks = 0;
    bool searchPageShown = false;
    int range[2] = {100, 100};
    int position[2] = {0, 0};
    QStringList errors;
    QList<EngineReportEntry> reported;
    QList<RunProgress> progress;

    SearchOptions currentOptions() const override { return options; }
    const Settings &currentSettings() const override
    {
        if (settingsThrowInside && locked)
            throw std::bad_alloc();
        return settings;
    }

    void lockWindow(CommandKind kind) override
    {
        locked = true;
        locks.append(kind);
    }
    void unlockWindow() override
    {
        locked = false;
        ++unlocks;
    }
    void showSearchPage() override { searchPageShown = true; }
    void setProgressRange(Bar bar, int maximum) override { range[int(bar)] = maximum; }
    void setProgressPosition(Bar bar, int value) override { position[int(bar)] = value; }
    void progressChanged(const RunProgress &now) override { progress.append(now); }
    void engineReported(const EngineReportEntry &entry) override { reported.append(entry); }
    void showRunFolderError(const QString &folder, const QString &reason) override
    {
        errors.append(folder + QLatin1Char(':') + reason);
    }
};
