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
    // How far the run came: its links, those screened and those never
    // screened. A manifest without it reads as all zero.
    RunProgress progress;
};

inline constexpr int runManifestVersion = 1;
// A manifest beyond this size is not read.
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
