#include "shell/StartUp.h"

#include "shell/LoadSaveSettings.h"
#include "shell/TfrmAbout.h"
#include "shell/TfrmMain.h"
#include "shell/TfrmSettings.h"

#include <QGuiApplication>
#include <optional>

namespace {

// The three windows, from start-up to shutdown. The dialogs are children of
// the main window, so they open centred over it; being members after it, they
// are destroyed before it, in the reverse order of creation.
struct Windows
{
    TfrmMain main;
    TfrmAbout about{&main};
    TfrmSettings settings{&main};
};

std::optional<Windows> &windows()
{
    static std::optional<Windows> open;
    return open;
}

} // namespace

void startUp()
{
    // The program's title for the desktop; the message boxes carry it as
    // their caption. No display name, since Qt would append it to every
    // window's caption.
    QGuiApplication::setApplicationName(QStringLiteral("Korvanel"));
    Windows &open = windows().emplace();
    frmMain = &open.main;
    frmAbout = &open.about;
    frmSettings = &open.settings;
    LoadSettings();
    LoadUserEngines(open.main.engines());
}

void shutDown()
{
    SaveSettings();
    SaveUserEngines(frmMain->engines());
    frmSettings = nullptr;
    frmAbout = nullptr;
    frmMain = nullptr;
    windows().reset();
}
