#include "shell/StartUp.h"

#include "shell/LoadSaveSettings.h"

#include <QGuiApplication>

Program::Program()
{
    // The program's title for the desktop; the message boxes carry it as
    // their caption. No display name, since Qt would append it to every
    // window's caption.
    QGuiApplication::setApplicationName(QStringLiteral("Korvanel"));
    LoadSettings(m_settings);
    LoadUserEngines(m_main.engines());
    // Once the user's engines are in the list, so that their ticks find them.
    m_main.recallInputs();
}

void Program::shutDown()
{
    SaveSettings(m_settings);
    SaveUserEngines(m_main.engines());
    m_main.rememberInputs();
}
