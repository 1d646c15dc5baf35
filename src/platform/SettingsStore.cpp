#include "platform/SettingsStore.h"

#include "platform/PageCharset.h"
#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <memory>
#include <optional>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <langinfo.h>
#endif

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
// (a number or raw bytes where text belongs) cannot be read.
bool readText(const QSettings &store, const QString &name, QString &value)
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
        return false;
    }
}

struct TextValue
{
    const char *name;
    QString Settings::*field;
};

// The eight texts in table order; UseProxy comes before them.
constexpr TextValue textValues[] = {
    {"Proxy", &Settings::Proxy},         {"ProxyPort", &Settings::ProxyPort},
    {"LocalMail", &Settings::LocalMail}, {"MaxRedir", &Settings::MaxRedir},
    {"Referer", &Settings::Referer},     {"UserAgent", &Settings::UserAgent},
    {"Yellow", &Settings::Yellow},       {"RootDir", &Settings::RootDir},
};

const QString useProxyName = QStringLiteral("UseProxy");
const QString connectionsName = QStringLiteral("Connections");
const QString connectionsPerHostName = QStringLiteral("ConnectionsPerHost");
const QString fallbackCharsetName = QStringLiteral("FallbackCharset");
const QString oneRequestName = QStringLiteral("OneRequest");

// A count: a text holding a whole number in range. A store from before the
// setting has none and reads as its default.
bool readCount(const QSettings &store, const QString &name,
               std::optional<int> (*fromText)(const QString &), int &value)
{
    if (!store.contains(name))
        return true;
    const QVariant stored = store.value(name);
    if (stored.typeId() != QMetaType::QString)
        return false;
    const std::optional<int> number = fromText(stored.toString());
    if (!number)
        return false;
    value = *number;
    return true;
}

QString unreadableText(const QStringList &names, const QString &where)
{
    if (names.size() == 1)
        return QStringLiteral("The setting %1 in %2 cannot be read: it shows its default, and the "
                              "stored value stays until it is changed.")
            .arg(names.constFirst(), where);
    return QStringLiteral("The settings %1 in %2 cannot be read: they show their defaults, and "
                          "the stored values stay until they are changed.")
        .arg(names.join(QStringLiteral(", ")), where);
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
        value = readWholeNumber(bytesFromText(stored.toString()), 0) != 0;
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

QByteArray systemFallbackCharset()
{
    static const QByteArray charset = [] {
#ifdef Q_OS_WIN
        const QByteArray system = "windows-" + QByteArray::number(uint(GetACP()));
#else
        // The locale's charset; a UTF-8 locale tells no legacy code page.
        const QByteArray system = nl_langinfo(CODESET);
#endif
        QByteArray named = charsetForLabel(system);
        if (named.isEmpty() || named == "UTF-8")
            named = QByteArrayLiteral("windows-1252");
        return named;
    }();
    return charset;
}

QByteArray fallbackCharset(const Settings &settings)
{
    const QByteArray named = charsetForLabel(settings.FallbackCharset.toLatin1());
    return named.isEmpty() ? systemFallbackCharset() : named;
}

Settings SettingsStore::defaults()
{
    Settings values;
    values.ProxyPort = QString::number(defaultProxyPort);
    values.MaxRedir = QString::number(defaultRedirections);
    values.UserAgent = QStringLiteral("Maldreth Korvanel1.0");
    values.Yellow = QString::number(defaultYellow);
    values.FallbackCharset = QString::fromLatin1(systemFallbackCharset());
#ifdef Q_OS_WIN
    values.RootDir = QStringLiteral("c:\\found");
#else
    values.RootDir = QDir::homePath() + QStringLiteral("/found");
#endif
    return values;
}

const QStringList &SettingsStore::valueNames()
{
    static const QStringList names = [] {
        QStringList list{useProxyName};
        for (const TextValue &text : textValues)
            list.append(QLatin1String(text.name));
        list.append(connectionsName);
        list.append(connectionsPerHostName);
        list.append(fallbackCharsetName);
        list.append(oneRequestName);
        return list;
    }();
    return names;
}

QString SettingsStore::storedForm(const Settings &values, const QString &name)
{
    if (name == useProxyName)
        return values.UseProxy ? QStringLiteral("1") : QStringLiteral("0");
    if (name == connectionsName)
        return QString::number(values.Connections);
    if (name == connectionsPerHostName)
        return QString::number(values.ConnectionsPerHost);
    if (name == fallbackCharsetName)
        return values.FallbackCharset;
    if (name == oneRequestName)
        return values.OneRequest ? QStringLiteral("1") : QStringLiteral("0");
    for (const TextValue &text : textValues) {
        if (name == QLatin1String(text.name))
            return values.*text.field;
    }
    return {};
}

QString SettingsStore::load(Settings &values, QStringList *unreadable)
{
    const std::unique_ptr<QSettings> store = openStore();
    const Settings fallback = defaults();
    QString error = statusText(*store, false);
    if (!error.isEmpty()) {
        values = fallback;
        if (unreadable)
            *unreadable = valueNames();
        return error;
    }

    bool useProxy = fallback.UseProxy;
    readSwitch(*store, useProxyName, useProxy);
    values.UseProxy = useProxy;
    // One value that cannot be read does not cost the ones after it.
    QStringList failed;
    for (const TextValue &text : textValues) {
        const QString name = QLatin1String(text.name);
        QString value = fallback.*text.field;
        if (!readText(*store, name, value)) {
            failed.append(name);
            value = fallback.*text.field;
        }
        values.*text.field = value;
    }
    int connections = fallback.Connections;
    if (!readCount(*store, connectionsName, connectionsFromText, connections)) {
        failed.append(connectionsName);
        connections = fallback.Connections;
    }
    values.Connections = connections;
    int perHost = fallback.ConnectionsPerHost;
    if (!readCount(*store, connectionsPerHostName, connectionsPerHostFromText, perHost)) {
        failed.append(connectionsPerHostName);
        perHost = fallback.ConnectionsPerHost;
    }
    values.ConnectionsPerHost = perHost;
    // A label that names no charset is kept as typed; pages read in the
    // system's fallback meanwhile.
    QString fallbackLabel = fallback.FallbackCharset;
    if (!readText(*store, fallbackCharsetName, fallbackLabel)) {
        failed.append(fallbackCharsetName);
        fallbackLabel = fallback.FallbackCharset;
    }
    values.FallbackCharset = fallbackLabel;
    bool oneRequest = fallback.OneRequest;
    readSwitch(*store, oneRequestName, oneRequest);
    values.OneRequest = oneRequest;
    if (unreadable)
        *unreadable = failed;
    return failed.isEmpty() ? QString() : unreadableText(failed, store->fileName());
}

QString SettingsStore::save(const Settings &values, const QStringList &leaveAlone)
{
    if (leaveAlone.size() == valueNames().size())
        return {};
    const std::unique_ptr<QSettings> store = openStore();
    for (const QString &name : valueNames()) {
        if (!leaveAlone.contains(name))
            store->setValue(name, storedForm(values, name));
    }
    store->sync();
    return statusText(*store, true);
}

bool SettingsStore::windowSwitch(const QString &name, bool fallback)
{
    const std::unique_ptr<QSettings> store = openStore();
    if (!statusText(*store, false).isEmpty() || !store->contains(name))
        return fallback;
    const std::optional<qint32> number =
        readWholeNumber(bytesFromText(store->value(name).toString()));
    return number ? *number != 0 : fallback;
}

QString SettingsStore::setWindowSwitch(const QString &name, bool on)
{
    const std::unique_ptr<QSettings> store = openStore();
    store->setValue(name, on ? QStringLiteral("1") : QStringLiteral("0"));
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

namespace {

const QString windowGroup = QStringLiteral("Window");
const QString textsGroup = QStringLiteral("Texts");
const QString switchesGroup = QStringLiteral("Switches");
const QString enginesArray = QStringLiteral("Engines");
const QString geometryName = QStringLiteral("Geometry");
const QString splitterName = QStringLiteral("Splitter");

std::optional<QString> boundedText(const QSettings &store, const QString &name, qsizetype most)
{
    QString value;
    if (!store.contains(name) || !readText(store, name, value) || value.size() > most)
        return std::nullopt;
    return value;
}

// Only "1" and "0", as they are written: anything else was not.
std::optional<bool> rememberedSwitch(const QSettings &store, const QString &name)
{
    const std::optional<QString> text = boundedText(store, name, 1);
    if (text == QStringLiteral("1"))
        return true;
    if (text == QStringLiteral("0"))
        return false;
    return std::nullopt;
}

// A saved state as base64 text, so that the store holds texts alone.
void readState(const QSettings &store, const QString &name, QByteArray &state)
{
    const std::optional<QString> text = boundedText(store, name, maxRememberedState * 4 / 3 + 4);
    if (!text)
        return;
    const auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        state = *decoded;
}

QList<WindowMemory::Engine> rememberedEngines(QSettings &store)
{
    QList<WindowMemory::Engine> engines;
    // The count is read as stored text, so a huge one costs nothing.
    const int size = qBound(0, store.beginReadArray(enginesArray), maxRememberedEngines);
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        const std::optional<QString> name =
            boundedText(store, QStringLiteral("name"), maxRememberedEngineName);
        const std::optional<bool> ticked = rememberedSwitch(store, QStringLiteral("ticked"));
        const std::optional<QString> count =
            boundedText(store, QStringLiteral("count"), maxRememberedCount);
        if (name && !name->isEmpty() && ticked && count)
            engines.append({*name, *ticked, *count});
    }
    store.endArray();
    return engines;
}

} // namespace

void SettingsStore::loadWindowMemory(WindowMemory &memory)
{
    const std::unique_ptr<QSettings> store = openStore();
    if (!statusText(*store, false).isEmpty())
        return;
    store->beginGroup(windowGroup);
    store->beginGroup(textsGroup);
    for (auto text = memory.texts.begin(); text != memory.texts.end(); ++text) {
        if (const std::optional<QString> value = boundedText(*store, text.key(), maxRememberedText))
            text.value() = *value;
    }
    store->endGroup();
    store->beginGroup(switchesGroup);
    for (auto on = memory.switches.begin(); on != memory.switches.end(); ++on) {
        if (const std::optional<bool> value = rememberedSwitch(*store, on.key()))
            on.value() = *value;
    }
    store->endGroup();
    if (store->contains(enginesArray + QStringLiteral("/size")))
        memory.engines = rememberedEngines(*store);
    readState(*store, geometryName, memory.geometry);
    readState(*store, splitterName, memory.splitter);
}

QString SettingsStore::saveWindowMemory(const WindowMemory &memory)
{
    const std::unique_ptr<QSettings> store = openStore();
    store->remove(windowGroup);
    store->beginGroup(windowGroup);
    store->beginGroup(textsGroup);
    for (auto text = memory.texts.cbegin(); text != memory.texts.cend(); ++text)
        store->setValue(text.key(), text.value());
    store->endGroup();
    store->beginGroup(switchesGroup);
    for (auto on = memory.switches.cbegin(); on != memory.switches.cend(); ++on)
        store->setValue(on.key(), on.value() ? QStringLiteral("1") : QStringLiteral("0"));
    store->endGroup();
    store->beginWriteArray(enginesArray, int(memory.engines.size()));
    for (int i = 0; i < memory.engines.size(); ++i) {
        store->setArrayIndex(i);
        const WindowMemory::Engine &engine = memory.engines.at(i);
        store->setValue(QStringLiteral("name"), engine.name);
        store->setValue(QStringLiteral("ticked"),
                        engine.ticked ? QStringLiteral("1") : QStringLiteral("0"));
        store->setValue(QStringLiteral("count"), engine.count);
    }
    store->endArray();
    store->setValue(geometryName, QString::fromLatin1(memory.geometry.toBase64()));
    store->setValue(splitterName, QString::fromLatin1(memory.splitter.toBase64()));
    store->endGroup();
    store->sync();
    return statusText(*store, true);
}
