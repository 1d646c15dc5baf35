#include "engines/UserEngines.h"

#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr int fileVersion = 1;
// The file is the user's, but bounded like any other input.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
constexpr qsizetype maxFieldBytes = 64 * 1024;

struct TextField
{
    const char *key;
    QByteArray EngineRow::*field;
    bool required;
};

const TextField textFields[] = {
    {"name", &EngineRow::name, true},
    {"queryPrefix", &EngineRow::queryPrefix, true},
    {"countKey", &EngineRow::countKey, false},
    {"linkPattern", &EngineRow::linkPattern, true},
    {"totalPattern", &EngineRow::totalPattern, false},
    {"maximumCount", &EngineRow::maximumCount, false},
    {"resultCount", &EngineRow::resultCount, false},
    {"linkParameter", &EngineRow::linkParameter, false},
};

bool isBuiltInName(const QByteArray &name)
{
    for (const EngineRow &row : builtInEngines()) {
        if (row.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The row an entry describes, or the problem that keeps it from being one.
QString readEntry(const QJsonValue &entry, EngineRow &row)
{
    if (!entry.isObject())
        return QStringLiteral("not an object");
    const QJsonObject object = entry.toObject();
    row.resultCount = QByteArrayLiteral("10");
    row.maximumCount = QByteArrayLiteral("100");
    for (const TextField &text : textFields) {
        const QString key = QLatin1String(text.key);
        const QJsonValue value = object.value(key);
        if (value.isUndefined()) {
            if (text.required)
                return QStringLiteral("\"%1\" is missing").arg(key);
            continue;
        }
        if (!value.isString())
            return QStringLiteral("\"%1\" is not a text").arg(key);
        QByteArray bytes = value.toString().toUtf8();
        if (bytes.size() > maxFieldBytes)
            return QStringLiteral("\"%1\" is too long").arg(key);
        if (text.required && bytes.isEmpty())
            return QStringLiteral("\"%1\" is empty").arg(key);
        row.*text.field = std::move(bytes);
    }
    for (const char *flag : {"ticked", "relativeLinks"}) {
        const QJsonValue value = object.value(QLatin1String(flag));
        if (!value.isUndefined() && !value.isBool())
            return QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(flag));
    }
    row.ticked = object.value(QLatin1String("ticked")).toBool(false);
    row.relativeLinks = object.value(QLatin1String("relativeLinks")).toBool(false);
    if (isBuiltInName(row.name))
        return QStringLiteral("the name clashes with a built-in engine");
    return {};
}

QString entryLabel(int index, const QJsonValue &entry)
{
    const QString name = entry.toObject().value(QLatin1String("name")).toString();
    if (name.isEmpty())
        return QStringLiteral("entry %1").arg(index + 1);
    return QStringLiteral("entry %1 (\"%2\")").arg(index + 1).arg(name.left(80));
}

QJsonObject entryOf(const EngineRow &row)
{
    QJsonObject object;
    for (const TextField &text : textFields)
        object.insert(QLatin1String(text.key), QString::fromUtf8(row.*text.field));
    object.insert(QLatin1String("ticked"), row.ticked);
    object.insert(QLatin1String("relativeLinks"), row.relativeLinks);
    return object;
}

} // namespace

QString defaultEnginesFilePath()
{
    const QString settings = SettingsStore::filePath();
    if (!settings.isEmpty())
        return QFileInfo(settings).absolutePath() + QStringLiteral("/engines.json");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Korvanel/engines.json");
}

UserEngines loadUserEngines(const QString &path)
{
    UserEngines loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    auto failWhole = [&](const QString &problem) {
        loaded.writable = false;
        loaded.error = QStringLiteral("The engines file %1 %2; it is left as it is.")
                           .arg(QDir::toNativeSeparators(path), problem);
        return loaded;
    };
    if (!file.open(QIODevice::ReadOnly))
        return failWhole(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    if (file.size() > maxFileBytes)
        return failWhole(QStringLiteral("is too large"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxFileBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWhole(QStringLiteral("is damaged at byte %1: %2")
                             .arg(parseError.offset)
                             .arg(parseError.errorString()));
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QLatin1String("engines")).isArray())
        return failWhole(QStringLiteral("holds no list of engines"));
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != fileVersion)
        return failWhole(QStringLiteral("is of a version this program does not know"));

    QStringList problems;
    const QJsonArray entries = root.value(QLatin1String("engines")).toArray();
    for (int i = 0; i < entries.size(); ++i) {
        EngineRow row;
        QString problem = readEntry(entries.at(i), row);
        if (problem.isEmpty()) {
            for (const EngineRow &earlier : std::as_const(loaded.engines)) {
                if (earlier.name.compare(row.name, Qt::CaseInsensitive) == 0)
                    problem = QStringLiteral("the name is used by an earlier entry");
            }
        }
        if (problem.isEmpty()) {
            loaded.engines.append(row);
        } else {
            loaded.unread.append(entries.at(i));
            problems.append(entryLabel(i, entries.at(i)) + QStringLiteral(": ") + problem);
        }
    }
    // One message, of a size a message box can show, whatever the file holds.
    constexpr qsizetype shownProblems = 10;
    if (problems.size() > shownProblems) {
        const qsizetype more = problems.size() - shownProblems;
        problems.resize(shownProblems);
        problems.append(QStringLiteral("and %1 more").arg(more));
    }
    if (!problems.isEmpty())
        loaded.error =
            QStringLiteral("The engines file %1 has entries that were not loaded: %2.")
                .arg(QDir::toNativeSeparators(path), problems.join(QStringLiteral("; ")));
    return loaded;
}

QString saveUserEngines(const QString &path, const UserEngines &engines)
{
    if (!engines.writable)
        return QStringLiteral("The engines file %1 was not read, so it is not overwritten.")
            .arg(QDir::toNativeSeparators(path));
    QJsonArray entries;
    for (const EngineRow &row : engines.engines)
        entries.append(entryOf(row));
    for (const QJsonValue &raw : engines.unread)
        entries.append(raw);
    QJsonObject root;
    root.insert(QLatin1String("version"), fileVersion);
    root.insert(QLatin1String("engines"), entries);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write the engines file %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return QStringLiteral("Cannot write the engines file %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString userEngineProblem(const EngineRow &row, const QList<EngineRow> &others)
{
    // Through the entry it would be written as, so that what passes here
    // always loads back.
    EngineRow read;
    QString problem = readEntry(entryOf(row), read);
    if (!problem.isEmpty())
        return problem;
    for (const EngineRow &other : others) {
        if (other.name.compare(row.name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("the name is used by another engine");
    }
    return {};
}

QList<std::pair<QString, QByteArray>> engineFields(const EngineRow &row)
{
    QList<std::pair<QString, QByteArray>> fields;
    for (const TextField &text : textFields)
        fields.append({QLatin1String(text.key), row.*text.field});
    fields.append({QStringLiteral("ticked"), row.ticked ? "true" : "false"});
    fields.append({QStringLiteral("relativeLinks"), row.relativeLinks ? "true" : "false"});
    return fields;
}
