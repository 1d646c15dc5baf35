#include "search/ManifestWriter.h"

#include "config-korvanel.h"
#include "engines/EngineReport.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"
#include "results/ResultsModel.h"
#include "search/ManifestFile.h"
#include "search/RunState.h"

#include <algorithm>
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
    // The list tells of every row it changes; what changes it as a whole is
    // written whole.
    auto edited = [this](ResultsModel::RowId id) { m_edited.insert(id); };
    connect(&results, &ResultsModel::rowEdited, this, edited);
    connect(&results, &ResultsModel::rowDropped, this, edited);
    auto whole = [this] { m_whole = true; };
    connect(&results, &QAbstractItemModel::layoutChanged, this, whole);
    connect(&results, &QAbstractItemModel::modelReset, this, whole);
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
    m_journal.close();
    try {
        // Everything in the manifest; the journal goes after it.
        writeManifest(m_folder, snapshot(false));
    } catch (...) {
        // Out of memory at the very end: the last periodic write stands.
    }
}

RunManifest ManifestWriter::snapshot(bool keyed) const
{
    RunManifest manifest = m_manifest;
    manifest.engines = m_report.entries();
    manifest.progress = m_state.progress;
    if (!keyed) {
        manifest.rows = m_results.rowsInOrder();
        return manifest;
    }
    const int count = m_results.rowCount();
    manifest.rows.reserve(count);
    manifest.keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ResultsModel::RowId id = m_results.idAt(i);
        manifest.rows.append(m_results.rowAt(i));
        manifest.keys.append({id, m_results.orderOf(id)});
    }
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
    // Replaced whole once the journal outgrows it, so that the writes of a
    // run cost in all a few times what it listed, and no journal nears the
    // bound of what is read.
    constexpr qint64 smallJournal = 4 * 1024 * 1024;
    if (m_journal.size() > std::max(smallJournal, 2 * m_wholeBytes) ||
        m_journal.size() > maxManifestBytes / 2)
        m_whole = true;
    if (!m_whole && m_edited.isEmpty() && mark == m_reportWritten)
        return;
    // A failed write is tried again at the next tick, whole; the run goes on.
    if (m_whole ? writeWhole() : appendChanges(mark)) {
        m_whole = false;
        m_edited.clear();
        m_reportWritten = mark;
    } else {
        m_whole = true;
    }
}

bool ManifestWriter::writeWhole()
{
    m_journal.close();
    RunManifest manifest = snapshot(true);
    // A new mark each time: a journal left from before this write is not read.
    manifest.journal = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '-' +
                       QByteArray::number(++m_marks);
    // The manifest first: a kill before the journal is begun anew leaves the
    // old journal, whose mark the new manifest does not name.
    const QByteArray json = manifestJson(manifest);
    QString error;
    if (SafeFile::replace(manifestPath(m_folder), json, &error) != SafeFile::Outcome::Replaced)
        return false;
    m_wholeBytes = json.size();
    return m_journal.start(m_folder, manifest.journal).isEmpty();
}

bool ManifestWriter::appendChanges(const QByteArray &mark)
{
    QByteArray lines;
    for (const quint64 id : std::as_const(m_edited)) {
        if (m_results.contains(id))
            lines += journalRow({id, m_results.orderOf(id)}, m_results.rowById(id));
        else
            lines += journalDropped(id);
    }
    if (mark != m_reportWritten)
        lines += journalEngines(m_report.entries());
    return m_journal.append(lines).isEmpty();
}
