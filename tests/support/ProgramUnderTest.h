#pragma once

#include "platform/LiveSettings.h"
#include "shell/StartUp.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmMain.h"
#include "shell/TfrmSettings.h"

#include <QLatin1String>
#include <optional>

// The desktop program as main() runs it, started and shut down by a test.
// Controls are found by their object names, in the main window or in its
// two dialogs.
class ProgramUnderTest
{
public:
    void startUp() { m_program.emplace(); }
    void shutDown()
    {
        m_program->shutDown();
        m_program.reset();
    }
    bool isUp() const { return m_program.has_value(); }

    TfrmMain &mainWindow() { return m_program->mainWindow(); }
    LiveSettings &settings() { return m_program->settings(); }
    TfrmSettings &settingsDialog() { return *mainWindow().findChild<TfrmSettings *>(); }
    TfrmAbout &aboutBox() { return *mainWindow().findChild<TfrmAbout *>(); }

    // Changes the live settings as the dialog's Ok would.
    template <typename Change> void changeSettings(Change change)
    {
        Settings values = settings().values();
        change(values);
        settings().set(values);
    }

    template <typename T> T *control(const char *name)
    {
        return isUp() ? mainWindow().findChild<T *>(QLatin1String(name)) : nullptr;
    }

private:
    std::optional<Program> m_program;
};
