#include "platform/SettingsStore.h"

#include "platform/WholeNumber.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

namespace {

const QString &group()
{
    static const QString name = QStringLiteral("Maldreth Korvanel");
    return name;
}

QString &overridePath()
{
    static QString path;
    return path;
}

std::unique_ptr<QSettings> openStore()
{
    std::unique_ptr<QSettings> store;
    const QString file = SettingsStore::filePath();
    if (file.isEmpty())
        store = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\software"),
                                            QSettings::NativeFormat);
    else
        store = std::make_unique<QSettings>(file, QSettings::IniFormat);
    store->beginGroup(group());
    return store;
}

QString statusText(const QSettings &store, bool writing)
{
    const QString where = store.fileName();
    switch (store.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return writing ? QStringLiteral("Cannot write the settings to %1").arg(where)
                       : QStringLiteral("Cannot read the settings from %1").arg(where);
    case QSettings::FormatError:
        return QStringLiteral("The settings in %1 are damaged").arg(where);
    }
    return {};
}

// A text value: taken as stored, also when empty. A value of another kind
// (a number or raw bytes where text belongs) is an error.
bool readText(const QSettings &store, const QString &name, QString &value, QString &error)
{
    if (!store.contains(name))
        return true;
    const QVariant stored = store.value(name);
    switch (stored.typeId()) {
    case QMetaType::QString:
        value = stored.toString();
        return true;
    case QMetaType::QStringList:
        // An ini line holding commas outside quotes reads back as a list.
        value = stored.toStringList().join(QStringLiteral(", "));
        return true;
    default:
        error = QStringLiteral("The setting %1 in %2 is not a text").arg(name, store.fileName());
        return false;
    }
}

// A switch: a text is read as a whole number (0 when it is none), a number is
// taken as it is, and anything but 0 means on.
bool readSwitch(const QSettings &store, const QString &name, bool &value)
{
    if (!store.contains(name))
        return true;
    const QVariant stored = store.value(name);
    switch (stored.typeId()) {
    case QMetaType::QString:
        value = readWholeNumber(stored.toString().toLocal8Bit(), 0) != 0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        value = stored.toLongLong() != 0;
        return true;
    default:
        value = false;
        return true;
    }
}

} // namespace

StoredSettings SettingsStore::defaults()
{
    StoredSettings values;
    values.ProxyPort = QStringLiteral("8080");
    values.MaxRedir = QStringLiteral("10");
    values.UserAgent = QStringLiteral("Maldreth Korvanel1.0");
    values.Yellow = QStringLiteral("10");
#ifdef Q_OS_WIN
    values.RootDir = QStringLiteral("c:\\found");
#else
    values.RootDir = QDir::homePath() + QStringLiteral("/found");
#endif
    return values;
}

QString SettingsStore::load(StoredSettings &values)
{
    const std::unique_ptr<QSettings> store = openStore();
    QString error = statusText(*store, false);
    if (!error.isEmpty())
        return error;

    const StoredSettings fallback = defaults();
    // Absent values take their defaults; present ones are read in table order
    // and the first that cannot be read ends the load.
    struct Text
    {
        const char *name;
        QString StoredSettings::*field;
    };
    static constexpr Text texts[] = {
        {"Proxy", &StoredSettings::Proxy},         {"ProxyPort", &StoredSettings::ProxyPort},
        {"LocalMail", &StoredSettings::LocalMail}, {"MaxRedir", &StoredSettings::MaxRedir},
        {"Referer", &StoredSettings::Referer},     {"UserAgent", &StoredSettings::UserAgent},
        {"Yellow", &StoredSettings::Yellow},       {"RootDir", &StoredSettings::RootDir},
    };

    bool useProxy = fallback.UseProxy;
    readSwitch(*store, QStringLiteral("UseProxy"), useProxy);
    values.UseProxy = useProxy;
    for (const Text &text : texts) {
        QString value = fallback.*text.field;
        if (!readText(*store, QLatin1String(text.name), value, error))
            return error;
        values.*text.field = value;
    }
    return {};
}

QString SettingsStore::save(const StoredSettings &values)
{
    const std::unique_ptr<QSettings> store = openStore();
    store->setValue(QStringLiteral("UseProxy"),
                    values.UseProxy ? QStringLiteral("1") : QStringLiteral("0"));
    store->setValue(QStringLiteral("Proxy"), values.Proxy);
    store->setValue(QStringLiteral("ProxyPort"), values.ProxyPort);
    store->setValue(QStringLiteral("LocalMail"), values.LocalMail);
    store->setValue(QStringLiteral("MaxRedir"), values.MaxRedir);
    store->setValue(QStringLiteral("Referer"), values.Referer);
    store->setValue(QStringLiteral("UserAgent"), values.UserAgent);
    store->setValue(QStringLiteral("Yellow"), values.Yellow);
    store->setValue(QStringLiteral("RootDir"), values.RootDir);
    store->sync();
    return statusText(*store, true);
}

void SettingsStore::setFilePath(const QString &path)
{
    overridePath() = path;
}

QString SettingsStore::filePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
#ifdef Q_OS_WIN
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/korvanel/korvanel.ini");
#endif
}
