#include "search/ManifestWriter.h"

#include "config-korvanel.h"
#include "engines/EngineReport.h"
#include "platform/TextCodec.h"
#include "results/ResultsModel.h"
#include "search/RunState.h"

#include <QSaveFile>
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
    return manifest;
}

void ManifestWriter::write()
{
    const QByteArray json = manifestJson(snapshot());
    if (json == m_written)
        return;
    // A failed write is tried again at the next tick; the run goes on.
    QSaveFile file(manifestPath(m_folder));
    if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit())
        m_written = json;
}
