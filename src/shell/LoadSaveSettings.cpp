#include "shell/LoadSaveSettings.h"

#include "platform/SettingsStore.h"
#include "shell/MessageBox.h"
#include "shell/TfrmSettings.h"

namespace {

// The values the last load could not read, and what the dialog showed for
// them instead.
struct Unread
{
    QStringList names;
    Settings shown;
};

Unread &unread()
{
    static Unread values;
    return values;
}

} // namespace

void LoadSettings()
{
    Settings values = frmSettings->values();
    QStringList unreadable;
    const QString error = SettingsStore::load(values, &unreadable);
    frmSettings->setValues(values);
    unread() = {unreadable, values};
    if (!error.isEmpty())
        MessageBox::information(nullptr, error);
}

void SaveSettings()
{
    // A value that could not be read is written only once the user has
    // changed it: its default must not replace what the store holds.
    const Settings values = frmSettings->values();
    QStringList leaveAlone;
    for (const QString &name : std::as_const(unread().names)) {
        if (SettingsStore::storedForm(values, name) ==
            SettingsStore::storedForm(unread().shown, name))
            leaveAlone.append(name);
    }
    const QString error = SettingsStore::save(values, leaveAlone);
    if (!error.isEmpty()) {
        MessageBox::information(nullptr, error);
        return;
    }
    unread().names = leaveAlone;
}
