#pragma once

#include "engines/EngineReport.h"
#include "results/ResultRow.h"
#include "search/RunOptions.h"
#include "search/RunProgress.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

class QIODevice;

// What a run folder tells about its run: the run's words and options, what
// the engines gave, and the results list as the run left it. Kept in the
// folder as "run.json", so a run can be reopened and its pages scored again
// with other words.
struct RunManifest
{
    enum class State
    {
        Running, // the run was still going at the last write, or was killed
        Done,
        Stopped,
        Failed, // ended on an error
    };

    QByteArray program; // name and version of the program that wrote it
    QDateTime started;
    QDateTime ended; // invalid while running
    State state = State::Running;
    SearchOptions options;
    // The two settings as text, as the run read them at its start.
    QByteArray yellow;
    QByteArray maxRedirections;
    QList<EngineReportEntry> engines;
    // Best first. Saved paths are full paths in memory and names relative
    // to the run folder in the file.
    QList<ResultRow> rows;

    // While the run goes, the rows that change are kept in a journal beside
    // the manifest; the manifest names the journal's mark, and each of its
    // rows carries its id and order (as ResultsModel gives them), so that a
    // journal line for the same id replaces it. Empty when there is none.
    struct RowKey
    {
        quint64 id = 0;
        quint64 order = 0;
    };
    QByteArray journal;
    QList<RowKey> keys; // parallel to rows while there is a journal
    // How far the run came: its links, those screened and those never
    // screened. A manifest without it reads as all zero.
    RunProgress progress;
};

// 2: a manifest may name a journal. Version 1 is read too.
inline constexpr int runManifestVersion = 2;
// A manifest or a journal beyond this size is not read.
inline constexpr qint64 maxManifestBytes = 64 * 1024 * 1024;

QByteArray manifestJson(const RunManifest &manifest);

// How texts go into JSON: every byte exactly (a text that is not UTF-8 as
// {"base64": …}), or printable for a terminal, control characters and bytes
// that are not UTF-8 percent-encoded.
enum class JsonTexts
{
    Exact,
    Printable,
};
// One engine of the report and one result row, in the shape that run.json and
// korvanel-cli's --json output share.
QJsonObject engineJson(const EngineReportEntry &entry, JsonTexts texts);
QJsonObject rowJson(const ResultRow &row, JsonTexts texts);
// How far a command came, with the links it never screened.
QJsonObject progressJson(const RunProgress &progress);
// Everything in the text is untrusted: a saved name must be a plain file name
// inside the run folder, and every number and text is bounded. Returns the
// problem, or an empty string when the manifest was read.
QString parseManifest(const QByteArray &json, const QString &runFolder, RunManifest *manifest);
// The same read from a device in blocks, at most limit bytes of it, so that
// little more than the rows is in memory at once. Read when it read the
// manifest; Other when the text is damaged or of a shape the writer never
// gives, for parseManifest on the whole text to read or tell what is wrong;
// Failed when the device failed.
enum class ManifestStream
{
    Read,
    Other,
    Failed,
};
ManifestStream readManifestStream(QIODevice &device, qint64 limit, const QString &runFolder,
                                  RunManifest *manifest);

// The journal of a running run, one JSON object a line. Its first line gives
// its mark: a journal of another mark than the manifest's was left from
// before the manifest's last write, which holds everything in it. Each line
// after it lists a row, tells that a row was dropped, or gives the engine
// report; a later line for a row replaces the earlier one.
QByteArray journalStart(const QByteArray &mark);
QByteArray journalRow(const RunManifest::RowKey &key, const ResultRow &row);
QByteArray journalDropped(quint64 id);
QByteArray journalEngines(const QList<EngineReportEntry> &engines);

// Brings a manifest read with parseManifest up to date with its journal, fed
// whole lines in order. Every line is untrusted like the manifest itself.
class JournalReader
{
public:
    JournalReader(RunManifest &manifest, const QString &runFolder);
    ~JournalReader();
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;

    // One whole line, without its end; the problem, or empty. A line with a
    // problem changes nothing. After a first line of another mark, the rest
    // is not looked at.
    QString add(QByteArrayView line);
    // After the last line: the rows in their order.
    QString finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
