#include "search/SearchRun.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/PageCharset.h"
#include "platform/SecretStore.h"
#include "platform/Url.h"
#include "results/ResultsModel.h"
#include "search/ConnectionLimiter.h"
#include "search/ManifestWriter.h"
#include "search/PageScreening.h"
#include "search/RunCommand.h"
#include "search/WordCounter.h"

#include <QByteArrayList>
#include <QFile>
#include <QScopeGuard>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotimer.h>
#include <vector>

// Where a link's page is saved: in a file numbered as the link started, so
// that links screened at once are numbered in link order whichever ends
// first; or, one link at a time, in the next free number as it is saved.
// Saves nothing when saving is off or no file could be made.
class PageFile
{
public:
    PageFile() = default;
    explicit PageFile(std::unique_ptr<QFile> reserved) : m_reserved(std::move(reserved)) {}
    PageFile(PageFileNamer &namer, QString folder, QByteArray extension)
        : m_namer(&namer), m_folder(std::move(folder)), m_extension(std::move(extension))
    {}

    // The saved page's path; empty when nothing was saved.
    QString fill(const QByteArray &page)
    {
        if (m_namer)
            return m_namer->save(m_folder, m_extension, page);
        return m_reserved ? PageFileNamer::fill(*m_reserved, page) : QString();
    }

private:
    std::unique_ptr<QFile> m_reserved;
    PageFileNamer *m_namer = nullptr;
    QString m_folder;
    QByteArray m_extension;
};

// What the per-link step is handed by its driver, the same with one
// connection as with more.
struct SearchRun::LinkTurn
{
    QByteArray engine;
    QByteArray link;
    // Read as the link starts: a change made during a run applies from the
    // next link on.
    LinkOptions options;
    // The HEAD and the GET of this link spend one budget.
    int redirectsLeft = 0;
    PageFile file;
    // Whether the link may lead to loopback, private or link-local addresses.
    bool privateAddresses = false;
};

struct SearchRun::EngineJob
{
    int row = 0;
    EngineRow engine;
    QByteArray queryUrl;
    QByteArrayList links;
    bool asked = false;
};

namespace {

// An engine the user runs on a private address (a search service of their
// own) may list links on such addresses; a remote engine's page may not
// send the program there.
bool onPrivateAddress(const QByteArray &queryUrl)
{
    return Url::isPrivateHost(Url::request(queryUrl).host);
}

} // namespace

SearchRun::SearchRun(HttpClient &client, EngineTableModel &engines, ResultsModel &results,
                     RunHost &host)
    : m_client(client), m_engines(engines), m_results(results), m_host(host)
{}

SearchRun::~SearchRun() = default;

SecretStore &SearchRun::secretStore()
{
    if (!m_secrets)
        m_secrets = std::make_shared<FileSecretStore>();
    return *m_secrets;
}

void SearchRun::setSecretStore(std::shared_ptr<SecretStore> store)
{
    m_secrets = std::move(store);
}

void SearchRun::stop()
{
    m_client.abort();
    m_state.StopFlag = true;
}

CommandOptions SearchRun::commandOptions() const
{
    return {m_host.currentOptions(), m_host.currentSettings()};
}

HttpOptions SearchRun::enginePageOptions() const
{
    const Settings &settings = m_host.currentSettings();
    HttpOptions options = withSettings(m_options, settings);
    options.redirectBudget = redirectionBudget(settings);
    return options;
}

QCoro::Task<void> SearchRun::start()
{
    const CommandOptions options = commandOptions();
    // A run that cannot have its folder does not start.
    if (options.window.save) {
        const QString &root = options.settings.RootDir;
        QString reason;
        const QString runFolder = createRunFolder(root, &reason);
        if (runFolder.isEmpty()) {
            m_host.showRunFolderError(root, reason);
            co_return;
        }
        m_state.SaveDir = runFolder;
    }

    Command command(*this, RunHost::CommandKind::Search, options,
                    {QByteArrayLiteral("Word count"), QByteArrayLiteral("Size (Kb)"),
                     QByteArrayLiteral("Links")});
    m_namer = PageFileNamer();
    // The run folder's manifest, written as the run goes and at its end.
    std::optional<ManifestWriter> manifest;
    if (options.window.save)
        manifest.emplace(m_state.SaveDir, options, m_results, m_report, m_state);

    const int connections = qBound(minConnections, options.settings.Connections, maxConnections);
    if (connections > 1)
        co_await startParallel(command, connections);
    else
        co_await startSequential(command);
}

QCoro::Task<void> SearchRun::startSequential(Command &command)
{
    for (int j = 0; j < m_engines.rowCount() && !command.stopped(); ++j) {
        m_host.setProgressPosition(RunHost::Bar::Engines, j);
        const EngineRow engine = m_engines.engine(j);
        if (!engine.ticked)
            continue;
        const Command::EnginePage page =
            co_await command.enginePage(j, engine.resultCount, Command::Asked::Links);

        const QByteArrayList &links = page.reading.links;
        command.reportFound(page.entry, links.size());
        m_host.setProgressRange(RunHost::Bar::Scan, int(links.size()));
        const bool privateLinks = onPrivateAddress(page.queryUrl);
        for (qsizetype k = 0; k < links.size() && !command.stopped(); ++k) {
            m_host.setProgressPosition(RunHost::Bar::Scan, int(k));
            co_await screenLink(command, prepareLink(command, PageNumbers::AsSaved, engine.name,
                                                     privateLinks, links.at(k)));
        }
        if (!command.stopped())
            m_host.setProgressPosition(RunHost::Bar::Scan, int(links.size()));
    }
}

QCoro::Task<void> SearchRun::startParallel(Command &command, int connections)
{
    ConnectionLimiter limiter(connections);
    std::vector<EngineJob> jobs;
    for (int j = 0; j < m_engines.rowCount(); ++j) {
        EngineJob job;
        job.row = j;
        job.engine = m_engines.engine(j);
        if (job.engine.ticked)
            jobs.push_back(std::move(job));
    }

    // The sequences under way. Those that have ended are let go as new ones
    // start, so a page of a million links holds no more than a few; the first
    // error one of them threw starts no more, and ends the run once all have
    // ended.
    std::vector<QCoro::Task<void>> tasks;
    std::exception_ptr failure;
    const auto collect = [&]() -> QCoro::Task<void> {
        for (auto task = tasks.begin(); task != tasks.end();) {
            if (!task->isReady()) {
                ++task;
                continue;
            }
            try {
                co_await *task;
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
            task = tasks.erase(task);
        }
    };
    const auto drain = [&]() -> QCoro::Task<void> {
        while (!limiter.idle())
            co_await limiter.change();
        co_await collect();
    };
    const auto nextTurn = [&]() -> QCoro::Task<bool> {
        while (limiter.full())
            co_await limiter.change();
        co_await collect();
        co_return !command.stopped() && !failure;
    };

    // The ticked engines' pages at once.
    for (EngineJob &job : jobs) {
        if (!co_await nextTurn())
            break;
        m_host.setProgressPosition(RunHost::Bar::Engines, job.row);
        limiter.begin();
        tasks.push_back(askEngine(command, limiter, job));
    }
    co_await drain();

    // Their links in engine and link order, each starting as a turn frees.
    for (const EngineJob &job : jobs) {
        if (command.stopped() || failure || !job.asked)
            break;
        m_host.setProgressPosition(RunHost::Bar::Engines, job.row);
        const int total = int(job.links.size());
        m_host.setProgressRange(RunHost::Bar::Scan, total);
        int finished = 0;
        m_host.setProgressPosition(RunHost::Bar::Scan, finished);
        const bool privateLinks = onPrivateAddress(job.queryUrl);
        for (const QByteArray &link : job.links) {
            if (!co_await nextTurn())
                break;
            limiter.begin();
            tasks.push_back(screenSharedLink(
                command, limiter,
                prepareLink(command, PageNumbers::AsStarted, job.engine.name, privateLinks, link),
                &finished));
        }
        co_await drain();
        if (!command.stopped())
            m_host.setProgressPosition(RunHost::Bar::Scan, total);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SearchRun::askEngine(Command &command, ConnectionLimiter &limiter, EngineJob &job)
{
    const auto ended = qScopeGuard([&limiter] { limiter.end(); });
    // Stop may have come while it waited for its turn.
    if (command.stopped())
        co_return;
    Command::EnginePage page =
        co_await command.enginePage(job.row, job.engine.resultCount, Command::Asked::Links);

    job.queryUrl = page.queryUrl;
    job.links = std::move(page.reading.links);
    job.asked = true;
    command.reportFound(page.entry, job.links.size());
}

QCoro::Task<void> SearchRun::screenSharedLink(Command &command, ConnectionLimiter &limiter,
                                              LinkTurn turn, int *finished)
{
    const auto ended = qScopeGuard([&limiter] { limiter.end(); });
    co_await screenLink(command, std::move(turn));
    // A link Stop cut short moves the bar no further.
    if (!command.stopped())
        m_host.setProgressPosition(RunHost::Bar::Scan, ++*finished);
}

SearchRun::LinkTurn SearchRun::prepareLink(Command &command, PageNumbers numbers,
                                           const QByteArray &engine, bool privateAddresses,
                                           const QByteArray &link)
{
    LinkTurn turn;
    turn.engine = engine;
    turn.link = link;
    turn.privateAddresses = privateAddresses;
    turn.options = command.linkOptions();
    turn.redirectsLeft = turn.options.maxRedirections;
    // Saving is decided once per run: the run folder is there or not. A link
    // the client cannot ask brings no page, so it takes no file.
    if (command.options().save && Url::isHttpUrl(link, Url::Strictness::Request)) {
        const QByteArray extension = savedPageExtension(link, turn.options.window.forceHtml);
        turn.file = numbers == PageNumbers::AsSaved
                        ? PageFile(m_namer, m_state.SaveDir, extension)
                        : PageFile(m_namer.reserve(m_state.SaveDir, extension));
    }
    return turn;
}

QCoro::Task<void> SearchRun::screenLink(Command &command, LinkTurn turn)
{
    const SearchOptions &window = turn.options.window;
    const qint64 bodyCap = command.clientOptions().maxBodySize;

    // 1. The row, listed as the link starts.
    ResultRow newRow;
    newRow.engine = turn.engine;
    newRow.link = turn.link;
    const ResultsModel::RowId row = m_results.addRow(newRow);

    // 2. A pass of the event loop, whatever becomes of the link, so that
    // Stop, Ctrl-C and the manifest's timer are heard also on a page of links
    // that fail before any request; no request starts once Stop is pressed.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    HttpResponse head;
    head.error = HttpError::Aborted;
    if (!command.stopped())
        head = co_await command.request(HttpMethod::Head, turn.link, turn.redirectsLeft,
                                        std::nullopt, turn.privateAddresses);

    // 3. The size text and the download decision; the download. A failed
    // download leaves no page, or the redirect response that was read in full
    // before the failure; never a page cut short.
    QByteArray page;
    QByteArray declaredCharset;
    QByteArray reason;
    int httpStatus = head.status;
    if (!head.ok()) {
        // A refused address is no failure of the HEAD but of the link.
        reason = head.error == HttpError::PrivateAddress
                     ? failureReason(head.error, bodyCap)
                     : "HEAD failed: " + failureReason(head.error, bodyCap);
    } else {
        m_state.SizeText = sizeTextFromHeader(head.header);
        if (shouldDownload(m_state.SizeText, window.sizes)) {
            // The header's size may be a lie; the maximum holds for the body.
            const qint64 maxPage = maxPageBytes(window.sizes);
            const bool overMaximum = maxPage >= 0 && maxPage < bodyCap;
            HttpResponse download;
            download.error = HttpError::Aborted;
            if (!command.stopped())
                download = co_await command.request(HttpMethod::Get, turn.link, turn.redirectsLeft,
                                                    overMaximum ? std::optional<qint64>(maxPage)
                                                                : std::nullopt,
                                                    turn.privateAddresses);
            httpStatus = download.status;
            if (download.whole) {
                page = std::move(download.body);
                declaredCharset = contentTypeCharset(download.header);
            }
            if (!download.ok())
                reason = overMaximum && download.error == HttpError::BodyTooLarge
                             ? QByteArray("over the maximum size")
                             : failureReason(download.error, bodyCap);
        } else {
            reason = m_state.SizeText == "Unknown" ? "not downloaded: unknown size"
                                                   : "not downloaded: size limits";
        }
    }
    if (!reason.isEmpty())
        m_results.setReason(row, reason);
    m_results.setTransfer(row, httpStatus, page.size());

    // 4. The page into its reserved file.
    if (const QString path = turn.file.fill(page); !path.isEmpty()) {
        m_results.setSavedPath(row, path);
        m_results.setSize(row, kilobyteText(page.size()));
    }

    // 5. Its value and mark, on the page read in its charset. The bytes go
    // into the reading, so the page is held at most twice meanwhile.
    QByteArray text;
    if (!page.isEmpty()) {
        DecodedText decoded =
            decodeText(std::move(page), declaredCharset, turn.options.fallbackCharset);
        m_results.setCharset(row, decoded.charset);
        text = std::move(decoded.text);
    }
    const qint32 value = pageValue(text, window.wordsOk, window.wordsBad, window.allWords);
    m_results.setValue(row, value);
    m_results.setCaption(row, QByteArray::number(value));
    m_results.setStatus(row, statusForValue(value, turn.options.yellow));

    // 6. A step that Stop cut short read no value: its row says so, apart from
    // the poor pages. Only a step that ended before Stop was screened.
    if (command.stopped()) {
        m_results.setReason(row, stoppedReason);
        m_results.setCaption(row, QByteArray());
        m_results.setStatus(row, ResultRow::Stopped);
    } else {
        ++m_state.progress.screened;
    }
    m_state.progress.bytes += m_results.rowById(row).bytes;
    m_host.progressChanged(m_state.progress);
    if (value <= 0 && window.showGoodOnly)
        m_results.removeRow(row);
}
