#pragma once

#include "search/RunManifest.h"
#include "search/RunOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class EngineReport;
class ResultsModel;
struct RunState;

// Keeps the manifest of a run folder up to date while the run goes: every
// interval when anything changed, and once more at the end. Each write
// replaces the file whole, so a run that is killed leaves the manifest of its
// last write. Made when the run starts saving; its end is the run's end,
// however the run ends.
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
    RunManifest snapshot() const;
    // What tells that the engine report changed: each engine's line, as
    // engines asked at once end in any order.
    QByteArray reportMark() const;

    QString m_folder;
    RunManifest m_manifest;
    const ResultsModel &m_results;
    const EngineReport &m_report;
    const RunState &m_state;
    QTimer m_timer;
    bool m_changed = true;
    QByteArray m_reportWritten;
    int m_exceptions = 0;
};
