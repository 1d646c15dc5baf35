#include "shell/LoadSaveSettings.h"

#include "engines/EngineTableModel.h"
#include "engines/UserEngines.h"
#include "platform/LiveSettings.h"
#include "platform/SettingsStore.h"
#include "shell/MessageBox.h"

namespace {

// The values the last load could not read, and what they read as instead.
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

// The user's engines file as it was read, and from where.
struct LoadedEngines
{
    QString path;
    UserEngines file;
};

LoadedEngines &loadedEngines()
{
    static LoadedEngines loaded;
    return loaded;
}

} // namespace

void LoadSettings(LiveSettings &settings)
{
    Settings values = settings.values();
    QStringList unreadable;
    const QString error = SettingsStore::load(values, &unreadable);
    settings.set(values);
    unread() = {unreadable, values};
    if (!error.isEmpty())
        MessageBox::information(nullptr, error);
}

void SaveSettings(const LiveSettings &settings)
{
    // A value that could not be read is written only once the user has
    // changed it: its default must not replace what the store holds.
    const Settings &values = settings.values();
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

void LoadUserEngines(EngineTableModel &engines)
{
    LoadedEngines &loaded = loadedEngines();
    loaded.path = defaultEnginesFilePath();
    loaded.file = loadUserEngines(loaded.path);
    engines.appendEngines(loaded.file.engines);
    if (!loaded.file.error.isEmpty())
        MessageBox::information(nullptr, loaded.file.error);
}

void SaveUserEngines(const EngineTableModel &engines)
{
    LoadedEngines &loaded = loadedEngines();
    UserEngines file = loaded.file;
    file.engines = engines.engines().mid(builtInEngines().size());
    if (file.engines == loaded.file.engines)
        return;
    const QString error = saveUserEngines(loaded.path, file);
    if (!error.isEmpty()) {
        MessageBox::information(nullptr, error);
        return;
    }
    loaded.file = file;
}

QString StoreUserEngines(const QList<EngineRow> &rows)
{
    LoadedEngines &loaded = loadedEngines();
    UserEngines file = loaded.file;
    file.engines = rows;
    QString error = saveUserEngines(loaded.path, file);
    if (error.isEmpty())
        loaded.file = file;
    return error;
}
