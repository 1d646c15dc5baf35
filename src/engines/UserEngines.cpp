#include "engines/UserEngines.h"

#include "engines/EngineQuery.h"
#include "engines/ItemDecoding.h"
#include "engines/JsonPath.h"
#include "platform/SafeFile.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>

namespace {

// A file is written as version 2 only when an entry needs it, so that a
// program that reads version 1 alone reads what it can.
constexpr int firstVersion = 1;
constexpr int lastVersion = 2;
// The file is the user's, but bounded like any other input.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
constexpr qsizetype maxFieldBytes = 64 * 1024;

struct TextField
{
    const char *key;
    QByteArray EngineRow::*field;
    bool required;
    // A required field is not required when this one is set.
    QByteArray EngineRow::*unless = nullptr;
};

const TextField textFields[] = {
    {"name", &EngineRow::name, true},
    {"queryPrefix", &EngineRow::queryPrefix, true, &EngineRow::urlTemplate},
    {"countKey", &EngineRow::countKey, false},
    {"linkPattern", &EngineRow::linkPattern, true, &EngineRow::linkJson},
    {"totalPattern", &EngineRow::totalPattern, false},
    {"maximumCount", &EngineRow::maximumCount, false},
    {"resultCount", &EngineRow::resultCount, false},
    {"linkParameter", &EngineRow::linkParameter, false},
};

// Version 2's fields, written only when set.
const TextField newTextFields[] = {
    {"url", &EngineRow::urlTemplate, false},
    {"method", &EngineRow::method, false},
    {"body", &EngineRow::bodyTemplate, false},
    {"headers", &EngineRow::headers, false},
    {"linkJson", &EngineRow::linkJson, false},
    {"totalJson", &EngineRow::totalJson, false},
    {"decode", &EngineRow::decode, false},
    {"linkEncoding", &EngineRow::linkEncoding, false},
    {"linkPrefix", &EngineRow::linkPrefix, false},
    {"linkSegment", &EngineRow::linkSegment, false},
};

bool usesVersion2(const EngineRow &row)
{
    return row.cookies ||
           std::any_of(std::begin(newTextFields), std::end(newTextFields),
                       [&](const TextField &text) { return !(row.*text.field).isEmpty(); });
}

// An entry as written, read or not, that only version 2 reads as meant.
bool usesVersion2(const QJsonValue &entry)
{
    const QJsonObject object = entry.toObject();
    return object.contains(QLatin1String("cookies")) ||
           std::any_of(
               std::begin(newTextFields), std::end(newTextFields),
               [&](const TextField &text) { return object.contains(QLatin1String(text.key)); });
}

// Every character of a field, a byte order mark at its start too.
QString fieldText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The form in which two names are the same name: the command line chooses
// engines by name in any letter case.
QString nameKey(const QByteArray &name)
{
    return QString::fromUtf8(name).toCaseFolded();
}

bool isBuiltInName(const QByteArray &name)
{
    static const QSet<QString> builtIns = [] {
        QSet<QString> keys;
        for (const EngineRow &row : builtInEngines())
            keys.insert(nameKey(row.name));
        return keys;
    }();
    return builtIns.contains(nameKey(name));
}

// A character that shows as nothing, or as a blank other than a space.
bool isUnseen(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        // Fillers and selectors that are letters or marks, yet draw nothing.
        return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||
               (c >= 0x180B && c <= 0x180F) || (c >= 0xFE00 && c <= 0xFE0F) ||
               (c >= 0xE0100 && c <= 0xE01EF);
    }
}

// Two engines the list shows alike, or one that the command line cannot
// choose, would have the user search with another engine than meant.
QString nameProblem(const QByteArray &name)
{
    const QString text = fieldText(name);
    if (text.front().isSpace() || text.back().isSpace())
        return QStringLiteral("the name begins or ends with a blank");
    for (const char32_t c : text.toUcs4()) {
        if (isUnseen(c))
            return QStringLiteral("the name holds an unseen character, U+%1")
                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (c == U',')
            return QStringLiteral("the name holds a comma, which separates names on the "
                                  "command line");
        if (c == U'=')
            return QStringLiteral("the name holds \"=\", which ends an engine's name on the "
                                  "command line");
    }
    return {};
}

// Why the version 2 fields of a row cannot be used as they are.
QString newFieldsProblem(const EngineRow &row)
{
    if (!row.method.isEmpty() && row.method != "GET" && row.method != "POST")
        return QStringLiteral("\"method\" is not GET or POST");
    for (const auto &[key, text] :
         {std::pair{"url", &row.urlTemplate}, std::pair{"body", &row.bodyTemplate}}) {
        if (QString problem = templateProblem(*text); !problem.isEmpty())
            return QStringLiteral("\"%1\": %2").arg(QLatin1String(key), problem);
    }
    if (QString problem = headersProblem(row.headers); !row.headers.isEmpty() && !problem.isEmpty())
        return QStringLiteral("\"headers\": %1").arg(problem);
    for (const auto &[key, path] :
         {std::pair{"linkJson", &row.linkJson}, std::pair{"totalJson", &row.totalJson}}) {
        if (QString problem = jsonPathProblem(*path); !path->isEmpty() && !problem.isEmpty())
            return QStringLiteral("\"%1\" is no JSON path: %2").arg(QLatin1String(key), problem);
    }
    if (!isItemDecoding(row.decode))
        return QStringLiteral("\"decode\" is not none, html or json");
    if (!row.linkEncoding.isEmpty() && row.linkEncoding != "percent" &&
        row.linkEncoding != "base64url")
        return QStringLiteral("\"linkEncoding\" is not percent or base64url");
    return {};
}

// The row an entry of a file of the version describes, or the problem that
// keeps it from being one. Version 1 knows none of the newer fields.
QString readEntry(const QJsonValue &entry, int version, EngineRow &row)
{
    if (!entry.isObject())
        return QStringLiteral("not an object");
    const QJsonObject object = entry.toObject();
    row.resultCount = QByteArrayLiteral("10");
    row.maximumCount = QByteArrayLiteral("100");
    static const QList<TextField> version1(std::begin(textFields), std::end(textFields));
    static const QList<TextField> version2 =
        version1 + QList<TextField>(std::begin(newTextFields), std::end(newTextFields));
    const QList<TextField> &fields = version >= 2 ? version2 : version1;
    for (const TextField &text : fields) {
        const QString key = QLatin1String(text.key);
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return QStringLiteral("\"%1\" is not a text").arg(key);
        QByteArray bytes = value.toString().toUtf8();
        if (bytes.size() > maxFieldBytes)
            return QStringLiteral("\"%1\" is too long").arg(key);
        row.*text.field = std::move(bytes);
    }
    for (const TextField &text : fields) {
        if (!text.required || !(row.*text.field).isEmpty() ||
            (text.unless && !(row.*text.unless).isEmpty()))
            continue;
        const QString key = QLatin1String(text.key);
        return object.contains(key) ? QStringLiteral("\"%1\" is empty").arg(key)
                                    : QStringLiteral("\"%1\" is missing").arg(key);
    }
    QList<const char *> flags = {"ticked", "relativeLinks"};
    if (version >= 2)
        flags.append("cookies");
    for (const char *flag : flags) {
        const QJsonValue value = object.value(QLatin1String(flag));
        if (!value.isUndefined() && !value.isBool())
            return QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(flag));
    }
    row.ticked = object.value(QLatin1String("ticked")).toBool(false);
    row.relativeLinks = object.value(QLatin1String("relativeLinks")).toBool(false);
    row.cookies = version >= 2 && object.value(QLatin1String("cookies")).toBool(false);
    if (QString problem = nameProblem(row.name); !problem.isEmpty())
        return problem;
    if (isBuiltInName(row.name))
        return QStringLiteral("the name clashes with a built-in engine");
    return newFieldsProblem(row);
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
        object.insert(QLatin1String(text.key), fieldText(row.*text.field));
    object.insert(QLatin1String("ticked"), row.ticked);
    object.insert(QLatin1String("relativeLinks"), row.relativeLinks);
    for (const TextField &text : newTextFields) {
        if (!(row.*text.field).isEmpty())
            object.insert(QLatin1String(text.key), fieldText(row.*text.field));
    }
    if (row.cookies)
        object.insert(QLatin1String("cookies"), true);
    return object;
}

// The file as it was read: its bytes, what they hold, and why the whole of
// it could not be read (empty when it could).
struct FileState
{
    SafeFile::Read read;
    UserEngines engines;
    QString wholeProblem;
    int version = 0; // when the file could be read
};

FileState readFile(const QString &path)
{
    FileState state;
    state.read = SafeFile::read(path, maxFileBytes);
    UserEngines &loaded = state.engines;
    auto failWhole = [&](const QString &problem) {
        loaded.writable = false;
        loaded.error = QStringLiteral("The engines file %1 %2; it is left as it is.")
                           .arg(QDir::toNativeSeparators(path), problem);
        state.wholeProblem = problem;
        return state;
    };
    switch (state.read.problem) {
    case SafeFile::Problem::None:
        break;
    case SafeFile::Problem::Missing:
        return state;
    case SafeFile::Problem::Link:
        // Written through, it would replace whatever the link names.
        return failWhole(QStringLiteral("is a link, not a file"));
    case SafeFile::Problem::NotAFile:
        return failWhole(QStringLiteral("is not a file"));
    case SafeFile::Problem::TooLarge:
        return failWhole(QStringLiteral("is too large"));
    case SafeFile::Problem::Failed:
        return failWhole(QStringLiteral("cannot be read: %1").arg(state.read.error));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(state.read.bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWhole(QStringLiteral("is damaged at byte %1: %2")
                             .arg(parseError.offset)
                             .arg(parseError.errorString()));
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QLatin1String("engines")).isArray())
        return failWhole(QStringLiteral("holds no list of engines"));
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() < firstVersion ||
        version.toDouble() > lastVersion || version.toDouble() != version.toInt())
        return failWhole(QStringLiteral("is of a version this program does not know"));
    state.version = version.toInt();
    loaded.unreadVersion = state.version;

    QStringList problems;
    QSet<QString> names;
    const QJsonArray entries = root.value(QLatin1String("engines")).toArray();
    for (int i = 0; i < entries.size(); ++i) {
        EngineRow row;
        QString problem = readEntry(entries.at(i), state.version, row);
        if (problem.isEmpty() && names.contains(nameKey(row.name)))
            problem = QStringLiteral("the name is used by an earlier entry");
        if (problem.isEmpty()) {
            names.insert(nameKey(row.name));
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
    return state;
}

int versionFor(const UserEngines &engines)
{
    const bool unreadNeed2 =
        engines.unreadVersion >= 2 &&
        std::any_of(engines.unread.cbegin(), engines.unread.cend(),
                    [](const QJsonValue &entry) { return usesVersion2(entry); });
    const bool rowsNeed2 = std::any_of(engines.engines.cbegin(), engines.engines.cend(),
                                       [](const EngineRow &row) { return usesVersion2(row); });
    return unreadNeed2 || rowsNeed2 ? 2 : 1;
}

QByteArray fileBytes(const UserEngines &engines)
{
    QJsonArray entries;
    for (const EngineRow &row : engines.engines)
        entries.append(entryOf(row));
    for (const QJsonValue &raw : engines.unread)
        entries.append(raw);
    QJsonObject root;
    root.insert(QLatin1String("version"), versionFor(engines));
    root.insert(QLatin1String("engines"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString cannotWrite(const QString &path, const QString &error)
{
    return QStringLiteral("Cannot write the engines file %1: %2")
        .arg(QDir::toNativeSeparators(path), error);
}

// Before a version 2 write first replaces a version 1 file, the file is kept
// beside it for a program that reads version 1 alone. A file kept once is
// never replaced. Returns the error's text, or an empty text.
QString keepVersion1(const QString &path, const FileState &onDisk)
{
    const QString kept = path + QStringLiteral(".v1");
    const auto isFree = [&] {
        const QFileInfo info(kept);
        return !info.exists() && !info.isSymLink();
    };
    if (onDisk.version != 1 || !isFree())
        return {};
    QString error;
    if (SafeFile::replace(kept, onDisk.read.bytes, &error, isFree) == SafeFile::Outcome::Failed)
        return QStringLiteral("Cannot keep the engines file of version 1 as %1: %2")
            .arg(QDir::toNativeSeparators(kept), error);
    return {};
}

// The file's engines with the changes from base to mine on top: an engine
// mine added or edited replaces the file's of the same name, or comes
// last; one that mine removed goes; every other stays as the file has it.
QList<EngineRow> mergedEngines(const QList<EngineRow> &base, const QList<EngineRow> &mine,
                               const QList<EngineRow> &file)
{
    QHash<QString, EngineRow> before;
    for (const EngineRow &row : base)
        before.insert(nameKey(row.name), row);
    QSet<QString> kept;
    QHash<QString, EngineRow> changed;
    for (const EngineRow &row : mine) {
        const QString key = nameKey(row.name);
        kept.insert(key);
        const auto old = before.constFind(key);
        if (old == before.cend() || *old != row)
            changed.insert(key, row);
    }
    QList<EngineRow> merged;
    QSet<QString> placed;
    for (const EngineRow &row : file) {
        const QString key = nameKey(row.name);
        if (before.contains(key) && !kept.contains(key))
            continue;
        const auto change = changed.constFind(key);
        merged.append(change == changed.cend() ? row : *change);
        placed.insert(key);
    }
    for (const EngineRow &row : mine) {
        const QString key = nameKey(row.name);
        if (changed.contains(key) && !placed.contains(key))
            merged.append(row);
    }
    return merged;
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
    return readFile(path).engines;
}

QString saveUserEngines(const QString &path, const UserEngines &engines)
{
    if (!engines.writable)
        return QStringLiteral("The engines file %1 was not read, so it is not overwritten.")
            .arg(QDir::toNativeSeparators(path));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray bytes = fileBytes(engines);
    if (versionFor(engines) == 2) {
        if (QString error = keepVersion1(path, readFile(path)); !error.isEmpty())
            return error;
    }
    QString error;
    if (SafeFile::replace(path, bytes, &error) != SafeFile::Outcome::Replaced)
        return cannotWrite(path, error);
    return {};
}

QString mergeUserEngines(const QString &path, const QList<EngineRow> &base,
                         const QList<EngineRow> &engines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Another writer between the read and the rename makes the merge start
    // over from what it wrote.
    constexpr int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const FileState now = readFile(path);
        if (!now.wholeProblem.isEmpty())
            return QStringLiteral("The engines file %1 %2, so it is not overwritten.")
                .arg(QDir::toNativeSeparators(path), now.wholeProblem);
        UserEngines merged = now.engines;
        merged.engines = mergedEngines(base, engines, now.engines.engines);
        const QByteArray bytes = fileBytes(merged);
        if (now.read.problem == SafeFile::Problem::None && bytes == now.read.bytes)
            return {};
        if (versionFor(merged) == 2) {
            if (QString error = keepVersion1(path, now); !error.isEmpty())
                return error;
        }
        const auto unchanged = [&] {
            const SafeFile::Read again = SafeFile::read(path, maxFileBytes);
            return again.problem == now.read.problem && again.bytes == now.read.bytes;
        };
        QString error;
        switch (SafeFile::replace(path, bytes, &error, unchanged)) {
        case SafeFile::Outcome::Replaced:
            return {};
        case SafeFile::Outcome::Abandoned:
            continue;
        case SafeFile::Outcome::Failed:
            return cannotWrite(path, error);
        }
    }
    return cannotWrite(path, QStringLiteral("it kept changing while being written"));
}

QJsonObject engineEntry(const EngineRow &row)
{
    return entryOf(row);
}

QString readEngineEntry(const QJsonValue &entry, EngineRow &row)
{
    return readEntry(entry, lastVersion, row);
}

QString userEngineProblem(const EngineRow &row, const QList<EngineRow> &others)
{
    // Through the entry it would be written as, so that what passes here
    // always loads back.
    EngineRow read;
    QString problem = readEntry(entryOf(row), lastVersion, read);
    if (!problem.isEmpty())
        return problem;
    const QString key = nameKey(row.name);
    for (const EngineRow &other : others) {
        if (nameKey(other.name) == key)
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
    for (const TextField &text : newTextFields) {
        if (!(row.*text.field).isEmpty())
            fields.append({QLatin1String(text.key), row.*text.field});
    }
    if (row.cookies)
        fields.append({QStringLiteral("cookies"), "true"});
    return fields;
}
