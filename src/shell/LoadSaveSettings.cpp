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

// The user's engines file, and the engines the list showed when it last
// read or wrote them: a write carries only what changed since.
struct LoadedEngines
{
    QString path;
    QList<EngineRow> base;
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
    const UserEngines file = loadUserEngines(loaded.path);
    loaded.base = file.engines;
    engines.appendEngines(file.engines);
    if (!file.error.isEmpty())
        MessageBox::information(nullptr, file.error);
}

void SaveUserEngines(const EngineTableModel &engines)
{
    const QList<EngineRow> rows = engines.engines().mid(builtInEngines().size());
    if (rows == loadedEngines().base)
        return;
    const QString error = StoreUserEngines(rows);
    if (!error.isEmpty())
        MessageBox::information(nullptr, error);
}

QString StoreUserEngines(const QList<EngineRow> &rows)
{
    LoadedEngines &loaded = loadedEngines();
    QString error = mergeUserEngines(loaded.path, loaded.base, rows);
    if (error.isEmpty())
        loaded.base = rows;
    return error;
}
