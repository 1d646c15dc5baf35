#include "shell/StartUp.h"

#include "shell/LoadSaveSettings.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmMain.h"
#include "shell/TfrmSettings.h"

#include <QGuiApplication>

void startUp()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvanel"));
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
