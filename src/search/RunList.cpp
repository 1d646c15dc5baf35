#include "search/RunList.h"

#include "platform/SafeFile.h"
#include "search/ManifestFile.h"
#include "search/RunManifest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// A manifest this small is read whole; a larger one is searched for the
// members of its top level, so that a run of many rows lists as fast.
constexpr qint64 wholeHeadingBytes = 1024 * 1024;

// The member `name` of the manifest's top level as the program writes it,
// indented by four blanks, and its value up to the next member; an empty
// object when it is not there or does not read.
QJsonObject topLevelMember(const QByteArray &json, const char *name)
{
    const QByteArray start = "\n    \"" + QByteArray(name) + "\": ";
    const qsizetype at = json.indexOf(start);
    if (at < 0)
        return {};
    const qsizetype from = at + 1;
    qsizetype to = json.indexOf("\n    \"", from);
    const qsizetype close = json.indexOf("\n}", from);
    if (to < 0 || (close >= 0 && close < to))
        to = close;
    if (to < 0)
        return {};
    QByteArray member = json.mid(from, to - from).trimmed();
    if (member.endsWith(','))
        member.chop(1);
    return QJsonDocument::fromJson("{" + member + "}").object();
}

QJsonObject headingMembers(const QByteArray &json)
{
    QJsonObject members;
    for (const char *name : {"format", "version", "started", "searchString"}) {
        const QJsonObject member = topLevelMember(json, name);
        for (auto it = member.begin(); it != member.end(); ++it)
            members.insert(it.key(), it.value());
    }
    return members;
}

} // namespace

QString readRunHeading(const QString &runFolder, RunHeading *heading)
{
    const SafeFile::Read file = SafeFile::read(manifestPath(runFolder), maxManifestBytes);
    if (file.problem == SafeFile::Problem::Link)
        return QStringLiteral("a link, not a file of the run folder");
    if (file.problem != SafeFile::Problem::None)
        return file.error;
    QJsonObject members = headingMembers(file.bytes);
    if (members.isEmpty() && file.bytes.size() <= wholeHeadingBytes)
        members = QJsonDocument::fromJson(file.bytes).object();
    if (members.value(QStringLiteral("format")).toString() != QLatin1String("korvanel-run") ||
        members.value(QStringLiteral("version")).toInt(-1) != runManifestVersion)
        return QStringLiteral("not a run manifest");
    // The two members read as the manifest's own reader reads them.
    members.remove(QStringLiteral("rows"));
    members.remove(QStringLiteral("engines"));
    RunManifest read;
    QString problem =
        parseManifest(QJsonDocument(members).toJson(QJsonDocument::Compact), runFolder, &read);
    if (!problem.isEmpty())
        return problem;
    heading->readable = true;
    heading->started = read.started;
    heading->searchString = read.options.searchString;
    return {};
}

QList<RunHeading> listRuns(const QString &root, int most)
{
    QList<RunHeading> runs;
    if (root.isEmpty())
        return runs;
    const QDir folder(root);
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int number = name.toInt(&isNumber);
        if (!isNumber || number <= 0 || QString::number(number) != name)
            continue;
        RunHeading run;
        run.folder = folder.filePath(name);
        run.number = number;
        runs.append(run);
    }
    std::sort(runs.begin(), runs.end(),
              [](const RunHeading &a, const RunHeading &b) { return a.number > b.number; });
    if (runs.size() > most)
        runs.resize(most);
    for (RunHeading &run : runs)
        readRunHeading(run.folder, &run);
    std::stable_sort(runs.begin(), runs.end(), [](const RunHeading &a, const RunHeading &b) {
        if (a.started.isValid() != b.started.isValid())
            return a.started.isValid();
        return a.started > b.started;
    });
    return runs;
}
