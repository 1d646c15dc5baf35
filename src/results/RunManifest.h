#pragma once

#include "engines/EngineReport.h"
#include "results/ResultRow.h"
#include "search/RunOptions.h"

#include <QByteArray>
#include <QDateTime>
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
};

inline constexpr int runManifestVersion = 1;
// A manifest beyond this size is not read.
inline constexpr qint64 maxManifestBytes = 64 * 1024 * 1024;
// A saved page beyond this size is scored on its first bytes only, as the
// client caps a body.
inline constexpr qint64 maxSavedPageBytes = 64 * 1024 * 1024;

// "<runFolder>/run.json".
QString manifestPath(const QString &runFolder);

QByteArray manifestJson(const RunManifest &manifest);
// Everything in the text is untrusted: a saved name must be a plain file name
// inside the run folder, and every number and text is bounded. Returns the
// problem, or an empty string when the manifest was read.
QString parseManifest(const QByteArray &json, const QString &runFolder, RunManifest *manifest);

// Reads the manifest of a run folder; the problem, or empty. A row whose
// saved file is a link, not a plain file or larger than maxSavedPageBytes
// keeps no saved path.
QString readManifest(const QString &runFolder, RunManifest *manifest);
// Replaces the manifest at once: a reader sees the old one or the new one.
QString writeManifest(const QString &runFolder, const RunManifest &manifest);

// The words a page is scored with, and the yellow threshold of the marks.
struct ScoreWords
{
    QByteArray wordsOk;
    QByteArray wordsBad;
    bool allWords = false;
    qint32 yellow = 10;
};

// The saved page of a row, at most maxSavedPageBytes of it; empty when the
// row has none or it cannot be read. A link in the run folder is not
// followed.
QByteArray readSavedPage(const QString &path);

// The rows with their values, captions and marks computed again from their
// saved pages, best first; rows of equal value keep their order.
QList<ResultRow> rescoredRows(const QList<ResultRow> &rows, const ScoreWords &words);
