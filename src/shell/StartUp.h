#pragma once

#include "platform/LiveSettings.h"
#include "shell/TfrmMain.h"

// The program's life around the message loop. Constructing it names the
// program, creates the live settings and the main window (which creates the
// about box and the settings dialog, hidden, as its children) and loads the
// settings and the user's engines; it does not show the main window.
// shutDown saves them. Destruction takes the windows down in reverse order
// of creation, the settings after them.
class Program
{
public:
    Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    void shutDown();

    TfrmMain &mainWindow() { return m_main; }
    LiveSettings &settings() { return m_settings; }

private:
    LiveSettings m_settings;
    TfrmMain m_main{m_settings};
};
