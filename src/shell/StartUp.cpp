#include "shell/StartUp.h"

#include "shell/LoadSaveSettings.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmMain.h"
#include "shell/TfrmSettings.h"

#include <QGuiApplication>

void startUp()
{
    // The program's title for the desktop; the message boxes carry it as
    // their caption. No display name, since Qt would append it to every
    // window's caption.
    QGuiApplication::setApplicationName(QStringLiteral("Korvanel"));
    frmMain = new TfrmMain;
    frmAbout = new TfrmAbout;
    frmSettings = new TfrmSettings;
    LoadSettings();
}

void shutDown()
{
    SaveSettings();
    delete frmSettings;
    frmSettings = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    delete frmMain;
    frmMain = nullptr;
}
