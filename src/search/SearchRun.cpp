#include "search/SearchRun.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/LinkRewrite.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "platform/Url.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/ManifestWriter.h"
#include "search/PageScreening.h"
#include "search/RunHost.h"
#include "search/RunState.h"
#include "search/WordCounter.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <coroutine>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Requests to one host at once, so that no site is hammered.
constexpr int connectionsPerHost = 2;

// The proxy and header fields of every request of a command.
HttpOptions withSettings(HttpOptions options, const Settings &settings)
{
    if (settings.UseProxy) {
        options.proxy = bytesFromText(settings.Proxy);
        options.proxyPort = readWholeNumber(bytesFromText(settings.ProxyPort), defaultProxyPort);
    } else {
        // An unticked box means no proxy, also after a run that used one.
        options.proxy.clear();
        options.proxyPort = 0;
    }
    options.userAgent = bytesFromText(settings.UserAgent);
    options.localMail = bytesFromText(settings.LocalMail);
    options.referer = bytesFromText(settings.Referer);
    return options;
}

} // namespace

SearchRun::Command::WindowLock::WindowLock(SearchRun &run, RunHost::CommandKind kind) : m_run(run)
{
    m_run.m_state.StopFlag = false;
    m_run.m_host.lockWindow(kind);
    m_run.m_busy = true;
}

SearchRun::Command::WindowLock::~WindowLock()
{
    if (m_engineCount >= 0)
        m_run.m_host.setProgressPosition(RunHost::Bar::Engines, m_engineCount);
    m_run.m_host.unlockWindow();
    m_run.m_busy = false;
}

SearchRun::Command::Command(SearchRun &run, RunHost::CommandKind kind,
                            const CommandOptions &options, const Captions &captions)
    : m_lock(run, kind), m_run(run), m_window(options.window)
{
    run.m_results.clear();
    run.m_report.clear();
    run.m_host.showSearchPage();
    const int engineCount = run.m_engines.rowCount();
    m_lock.setEngineCount(engineCount);
    run.m_host.setProgressRange(RunHost::Bar::Engines, engineCount);
    run.m_results.setCaptions(captions.value, captions.size, captions.link);
    m_clientOptions = withSettings(run.m_options, options.settings);
}

LinkOptions SearchRun::Command::linkOptions() const
{
    const Settings &settings = m_run.m_host.currentSettings();
    LinkOptions options;
    options.window = m_run.m_host.currentOptions();
    options.maxRedirections = redirectionBudget(settings);
    options.yellow = yellowThreshold(settings);
    return options;
}

QCoro::Task<HttpResponse> SearchRun::Command::request(HttpMethod method, const QByteArray &url,
                                                      qint64 maxBodySize, int *budget)
{
    int &left = budget ? *budget : m_run.m_state.RedirectsLeft;
    HttpOptions options = m_clientOptions;
    options.redirectBudget = left;
    if (maxBodySize >= 0)
        options.maxBodySize = maxBodySize;
    // Named, not a temporary: GCC 12 destroys a temporary argument of a
    // co_awaited coroutine twice.
    HttpRequest sent{method, url, std::move(options)};
    HttpResponse response = co_await m_run.m_client.send(std::move(sent));
    left = response.redirectBudget;
    co_return response;
}

QCoro::Task<QByteArray> SearchRun::Command::enginePage(int row, const QByteArray &url, bool totals,
                                                       qsizetype *entryIndex, bool ownBudget)
{
    int budget = linkOptions().maxRedirections;
    if (!ownBudget)
        m_run.m_state.RedirectsLeft = budget;
    m_run.m_state.SizeText = QByteArrayLiteral("unknown");
    EngineReportEntry entry;
    entry.row = row;
    entry.engine = m_run.m_engines.engine(row).name;
    entry.url = url;
    entry.totals = totals;
    entry.silenceTimeout = m_clientOptions.silenceTimeout;
    entry.bodyCap = m_clientOptions.maxBodySize;
    const qsizetype index = m_run.m_report.size();
    m_run.m_report.append(entry);
    if (entryIndex)
        *entryIndex = index;

    QElapsedTimer timer;
    timer.start();
    const HttpResponse response =
        co_await request(HttpMethod::Get, url, -1, ownBudget ? &budget : nullptr);
    m_run.m_report.entry(index).setAnswer(response, timer.elapsed());
    co_return response.body;
}

void SearchRun::Command::reportFound(qsizetype found, qsizetype entry)
{
    EngineReportEntry &asked = entry < 0 ? m_run.m_report.last() : m_run.m_report.entry(entry);
    asked.found = found;
    m_run.m_host.engineReported(asked);
}

// The turns of the transfers of a run with several connections: how many
// request sequences are under way, and how many ask each host. Whoever waits
// is resumed on a later pass of the event loop, never from inside the one
// that made room.
class SearchRun::Turns
{
public:
    explicit Turns(int connections) : m_connections(connections) {}

    bool full() const { return m_running >= m_connections; }
    bool idle() const { return m_running == 0; }
    void begin() { ++m_running; }
    void end()
    {
        --m_running;
        if (m_waiter)
            post(std::exchange(m_waiter, {}));
    }

    // Suspends the one who starts the sequences until one of them ends.
    struct Change
    {
        Turns *turns;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { turns->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Change change() { return {this}; }

    // Suspends until the host has a free connection, and takes it.
    struct HostTurn
    {
        Turns *turns;
        QByteArray host;
        bool await_ready()
        {
            int &busy = turns->m_busy[host];
            if (busy >= connectionsPerHost)
                return false;
            ++busy;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle)
        {
            turns->m_waiting[host].push_back(handle);
        }
        void await_resume() const noexcept {}
    };
    HostTurn hostTurn(const QByteArray &host) { return {this, host}; }

    // A host's connection, held from its turn until it is given back.
    class Hold
    {
    public:
        Hold() = default;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold() { release(); }

        void take(Turns *turns, const QByteArray &host)
        {
            m_turns = turns;
            m_host = host;
        }
        void release()
        {
            if (Turns *turns = std::exchange(m_turns, nullptr))
                turns->releaseHost(m_host);
        }

    private:
        Turns *m_turns = nullptr;
        QByteArray m_host;
    };

    // Hands the host's connection to the next who waits for it.
    void releaseHost(const QByteArray &host)
    {
        const auto waiting = m_waiting.find(host);
        if (waiting != m_waiting.end() && !waiting->empty()) {
            const std::coroutine_handle<> next = waiting->front();
            waiting->pop_front();
            post(next);
            return;
        }
        if (--m_busy[host] <= 0) {
            m_busy.remove(host);
            m_waiting.remove(host);
        }
    }

private:
    void post(std::coroutine_handle<> handle)
    {
        QMetaObject::invokeMethod(
            &m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    // Queued resumptions die with it.
    QObject m_context;
    const int m_connections;
    int m_running = 0;
    std::coroutine_handle<> m_waiter;
    QHash<QByteArray, int> m_busy;
    QHash<QByteArray, std::deque<std::coroutine_handle<>>> m_waiting;
};

// What a link shares the network with, and what it takes as it starts.
struct SearchRun::LinkTurn
{
    Turns *turns = nullptr;
    int budget = 0;
    std::unique_ptr<QFile> file;
};

struct SearchRun::EngineJob
{
    int row = 0;
    EngineRow engine;
    QByteArray queryUrl;
    QByteArrayList links;
    bool asked = false;
};

SearchRun::SearchRun(HttpClient &client, EngineTableModel &engines, ResultsModel &results,
                     RunHost &host)
    : m_client(client), m_engines(engines), m_results(results), m_host(host)
{}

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
    if (connections > 1) {
        co_await startParallel(command, connections);
        co_return;
    }

    QByteArrayList links;
    for (int j = 0; j < m_engines.rowCount() && !command.stopped(); ++j) {
        m_host.setProgressPosition(RunHost::Bar::Engines, j);
        const EngineRow engine = m_engines.engine(j);
        if (!engine.ticked)
            continue;
        const QByteArray queryUrl =
            BuildQueryUrl(engine, command.options().searchString, engine.resultCount);
        const QByteArray page = co_await command.enginePage(j, queryUrl, false);

        links = engineLinks(engine, page, queryUrl);
        command.reportFound(links.size());
        m_host.setProgressRange(RunHost::Bar::Scan, int(links.size()));
        for (qsizetype k = 0; k < links.size() && !command.stopped(); ++k) {
            m_host.setProgressPosition(RunHost::Bar::Scan, int(k));
            co_await processLink(command, engine.name, links.at(k));
        }
        m_host.setProgressPosition(RunHost::Bar::Scan, int(links.size()));
    }
}

QCoro::Task<void> SearchRun::startParallel(Command &command, int connections)
{
    Turns turns(connections);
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
        while (!turns.idle())
            co_await turns.change();
        co_await collect();
    };
    const auto nextTurn = [&]() -> QCoro::Task<bool> {
        while (turns.full())
            co_await turns.change();
        co_await collect();
        co_return !command.stopped() && !failure;
    };

    // The ticked engines' pages at once.
    for (EngineJob &job : jobs) {
        if (!co_await nextTurn())
            break;
        m_host.setProgressPosition(RunHost::Bar::Engines, job.row);
        turns.begin();
        tasks.push_back(askEngine(command, turns, job));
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
        for (const QByteArray &link : job.links) {
            if (!co_await nextTurn())
                break;
            turns.begin();
            tasks.push_back(screenLink(command, turns, job.engine.name, link, &finished));
        }
        co_await drain();
        m_host.setProgressPosition(RunHost::Bar::Scan, total);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SearchRun::askEngine(Command &command, Turns &turns, EngineJob &job)
{
    const auto ended = qScopeGuard([&turns] { turns.end(); });
    job.queryUrl =
        BuildQueryUrl(job.engine, command.options().searchString, job.engine.resultCount);
    Turns::Hold hold;
    const QByteArray host = Url::host(job.queryUrl);
    co_await turns.hostTurn(host);
    hold.take(&turns, host);
    // Stop may have come while it waited for its host.
    if (command.stopped())
        co_return;
    qsizetype entry = -1;
    const QByteArray page = co_await command.enginePage(job.row, job.queryUrl, false, &entry, true);
    hold.release();

    job.links = engineLinks(job.engine, page, job.queryUrl);
    job.asked = true;
    command.reportFound(job.links.size(), entry);
}

QCoro::Task<void> SearchRun::screenLink(Command &command, Turns &turns, QByteArray engine,
                                        QByteArray link, int *finished)
{
    const auto ended = qScopeGuard([&turns] { turns.end(); });
    LinkTurn turn;
    turn.turns = &turns;
    co_await processLink(command, engine, link, &turn);
    m_host.setProgressPosition(RunHost::Bar::Scan, ++*finished);
}

QCoro::Task<void> SearchRun::processLink(Command &command, const QByteArray &engine,
                                         const QByteArray &link, LinkTurn *turn)
{
    ResultRow newRow;
    newRow.engine = engine;
    newRow.link = link;
    const ResultsModel::RowId row = m_results.addRow(newRow);

    const LinkOptions options = command.linkOptions();
    const SearchOptions &window = options.window;
    const qint64 bodyCap = command.clientOptions().maxBodySize;
    int *budget = nullptr;
    Turns::Hold hold;
    if (turn) {
        turn->budget = options.maxRedirections;
        budget = &turn->budget;
        if (command.options().save)
            turn->file =
                m_namer.reserve(m_state.SaveDir, savedPageExtension(link, window.forceHtml));
        const QByteArray host = Url::host(link);
        co_await turn->turns->hostTurn(host);
        hold.take(turn->turns, host);
    } else {
        m_state.RedirectsLeft = options.maxRedirections;
    }
    // Sharing the network, no request starts once Stop is pressed.
    const auto stoppedHere = [&] { return turn && command.stopped(); };

    // Header request, size text, download decision and download. A failed
    // download leaves no page, or the redirect response that was read in
    // full before the failure; never a page cut short.
    QByteArray page;
    QByteArray reason;
    HttpResponse headResponse;
    headResponse.error = HttpError::Aborted;
    if (!stoppedHere())
        headResponse = co_await command.request(HttpMethod::Head, link, -1, budget);
    int httpStatus = headResponse.status;
    if (!headResponse.ok()) {
        reason = "HEAD failed: " + failureReason(headResponse.error, bodyCap);
    } else {
        m_state.SizeText = sizeTextFromHeader(headResponse.header);
        if (shouldDownload(m_state.SizeText, window.sizes)) {
            // The header's size may be a lie; the maximum holds for the body.
            const qint64 maxPage = maxPageBytes(window.sizes);
            const bool overMaximum = maxPage >= 0 && maxPage < bodyCap;
            HttpResponse download;
            download.error = HttpError::Aborted;
            if (!stoppedHere())
                download = co_await command.request(HttpMethod::Get, link,
                                                    overMaximum ? maxPage : -1, budget);
            httpStatus = download.status;
            if (download.whole)
                page = download.body;
            if (!download.ok())
                reason = overMaximum && download.error == HttpError::BodyTooLarge
                             ? QByteArray("over the maximum size")
                             : failureReason(download.error, bodyCap);
        } else {
            reason = m_state.SizeText == "Unknown" ? "not downloaded: unknown size"
                                                   : "not downloaded: size limits";
        }
    }
    hold.release();
    if (!reason.isEmpty())
        m_results.setReason(row, reason);
    m_results.setTransfer(row, httpStatus, page.size());

    // Saving is decided once per run: the run folder is there or not.
    if (command.options().save) {
        QString path;
        if (!turn)
            path = m_namer.save(m_state.SaveDir, savedPageExtension(link, window.forceHtml), page);
        else if (turn->file)
            path = PageFileNamer::fill(*turn->file, page);
        if (!path.isEmpty()) {
            m_results.setSavedPath(row, path);
            m_results.setSize(row, kilobyteText(page));
        }
    }

    const qint32 value = pageValue(page, window.wordsOk, window.wordsBad, window.allWords);
    m_results.setValue(row, value);
    m_results.setCaption(row, QByteArray::number(value));

    m_results.setStatus(row, statusForValue(value, options.yellow));
    if (value <= 0 && window.showGoodOnly)
        m_results.removeRow(row);
}
