#include "search/ManifestWriter.h"

#include "config-korvanel.h"
#include "engines/EngineReport.h"
#include "platform/TextCodec.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/RunState.h"

#include <exception>

ManifestWriter::ManifestWriter(const QString &runFolder, const CommandOptions &options,
                               const ResultsModel &results, const EngineReport &report,
                               const RunState &state, int interval)
    : m_folder(runFolder), m_results(results), m_report(report), m_state(state),
      m_exceptions(std::uncaught_exceptions())
{
    m_manifest.program = QByteArrayLiteral("Korvanel " KORVANEL_VERSION);
    m_manifest.started = QDateTime::currentDateTimeUtc();
    m_manifest.options = options.window;
    m_manifest.yellow = bytesFromText(options.settings.Yellow);
    m_manifest.maxRedirections = bytesFromText(options.settings.MaxRedir);
    // The list tells of every change; the whole manifest is made only after one.
    auto changed = [this] { m_changed = true; };
    connect(&results, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&results, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&results, &QAbstractItemModel::rowsMoved, this, changed);
    connect(&results, &QAbstractItemModel::dataChanged, this, changed);
    connect(&results, &QAbstractItemModel::layoutChanged, this, changed);
    connect(&results, &QAbstractItemModel::modelReset, this, changed);
    connect(&m_timer, &QTimer::timeout, this, &ManifestWriter::write);
    m_timer.start(interval);
    write();
}

ManifestWriter::~ManifestWriter()
{
    m_timer.stop();
    // A run that throws unwinds through here: it ended on an error.
    if (std::uncaught_exceptions() > m_exceptions)
        m_manifest.state = RunManifest::State::Failed;
    else
        m_manifest.state =
            m_state.StopFlag ? RunManifest::State::Stopped : RunManifest::State::Done;
    m_manifest.ended = QDateTime::currentDateTimeUtc();
    m_changed = true;
    try {
        write();
    } catch (...) {
        // Out of memory at the very end: the last periodic write stands.
    }
}

RunManifest ManifestWriter::snapshot() const
{
    RunManifest manifest = m_manifest;
    manifest.engines = m_report.entries();
    manifest.rows = m_results.rowsInOrder();
    manifest.progress = m_state.progress;
    return manifest;
}

QByteArray ManifestWriter::reportMark() const
{
    QByteArray mark;
    for (const EngineReportEntry &entry : m_report.entries())
        mark += entry.line() + '\n';
    return mark;
}

void ManifestWriter::write()
{
    const QByteArray mark = reportMark();
    if (!m_changed && mark == m_reportWritten)
        return;
    // A failed write is tried again at the next tick; the run goes on.
    if (writeManifest(m_folder, snapshot()).isEmpty()) {
        m_changed = false;
        m_reportWritten = mark;
    }
}
