#include "shell/LoadSaveSettings.h"

#include "platform/SettingsStore.h"
#include "shell/MessageBox.h"
#include "shell/TfrmSettings.h"

void LoadSettings()
{
    // Values the store cannot give keep what the controls held.
    StoredSettings values = frmSettings->values();
    const QString error = SettingsStore::load(values);
    frmSettings->setValues(values);
    if (!error.isEmpty())
        MessageBox::information(nullptr, error);
}

void SaveSettings()
{
    const QString error = SettingsStore::save(frmSettings->values());
    if (!error.isEmpty())
        MessageBox::information(nullptr, error);
}
