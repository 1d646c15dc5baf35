#pragma once

#include "search/ManifestFile.h"
#include "search/RunManifest.h"
#include "search/RunOptions.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class EngineReport;
class ResultsModel;
struct RunState;

// Keeps the manifest of a run folder up to date while the run goes: every
// interval when anything changed, and once more at the end. A periodic write
// appends the rows changed since the one before to the journal beside the
// manifest, so it costs what changed; now and then, and at the end, the
// manifest is replaced whole with everything in it and the journal begun anew
// (removed at the end). A run that is killed leaves the manifest and journal
// of its last write, which read as that write's list. Made when the run
// starts saving; its end is the run's end, however the run ends.
class ManifestWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultInterval = 2000;

    ManifestWriter(const QString &runFolder, const CommandOptions &options,
                   const ResultsModel &results, const EngineReport &report, const RunState &state,
                   int interval = defaultInterval);
    ~ManifestWriter() override;

    // Writes now, when anything changed since the last write.
    void write();

private:
    RunManifest snapshot(bool keyed) const;
    // What tells that the engine report changed: each engine's line, as
    // engines asked at once end in any order.
    QByteArray reportMark() const;
    // The manifest with every row, naming a new journal; false on failure.
    bool writeWhole();
    bool appendChanges(const QByteArray &mark);

    QString m_folder;
    RunManifest m_manifest;
    const ResultsModel &m_results;
    const EngineReport &m_report;
    const RunState &m_state;
    QTimer m_timer;
    // The rows listed, changed or dropped since the last write.
    QSet<quint64> m_edited;
    // The next write replaces the manifest whole.
    bool m_whole = true;
    JournalFile m_journal;
    qint64 m_wholeBytes = 0;
    quint64 m_marks = 0;
    QByteArray m_reportWritten;
    int m_exceptions = 0;
};
