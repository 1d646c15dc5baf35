#include "search/SearchRun.h"

#include "engines/EngineQuery.h"
#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "platform/PageCharset.h"
#include "platform/SecretStore.h"
#include "platform/Url.h"
#include "results/ResultsModel.h"
#include "search/ConnectionLimiter.h"
#include "search/ManifestWriter.h"
#include "search/PageScreening.h"
#include "search/PageTally.h"
#include "search/RunCommand.h"
#include "search/WordCounter.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotimer.h>
#include <utility>
#include <vector>

// Where a link's page is saved: in a file numbered as the link started, so
// that links screened at once are numbered in link order whichever ends
// first; or, one link at a time, in the next free number as it is saved. The
// page is written into a temporary file as it arrives and takes its number
// only once whole. Saves nothing when saving is off or no file could be made.
class PageFile
{
public:
    PageFile() = default;
    // A reserved name is taken by the whole page; replacing tells that it
    // holds an earlier page, which a page that does not come whole leaves be.
    PageFile(PageFileNamer &namer, QString folder, QByteArray extension, QString reserved,
             bool replacing = false)
        : m_namer(&namer), m_folder(std::move(folder)), m_extension(std::move(extension)),
          m_reserved(std::move(reserved)), m_replacing(replacing)
    {}
    PageFile(PageFile &&other) noexcept
        : m_namer(std::exchange(other.m_namer, nullptr)), m_folder(std::move(other.m_folder)),
          m_extension(std::move(other.m_extension)),
          m_reserved(std::exchange(other.m_reserved, {})), m_replacing(other.m_replacing),
          m_temporary(std::move(other.m_temporary))
    {}
    PageFile &operator=(PageFile &&) = delete;
    ~PageFile() { discard(); }

    // A page begins: a new temporary takes its bytes. A file that cannot be
    // made or written only leaves the page unsaved.
    void begin()
    {
        dropTemporary();
        if (m_namer)
            m_temporary = PageFileNamer::createTemporary(m_folder);
    }
    void write(QByteArrayView bytes)
    {
        if (m_temporary && m_temporary->write(bytes.data(), bytes.size()) != bytes.size())
            dropTemporary();
    }

    // The whole page onto its number; its path, or empty when nothing was saved.
    QString keep()
    {
        if (!m_temporary || !m_temporary->flush()) {
            discard();
            return {};
        }
        m_temporary->close();
        const QString temporary = m_temporary->fileName();
        m_temporary.reset();
        QString path = std::exchange(m_reserved, {});
        if (path.isEmpty() && m_namer)
            path = m_namer->reserve(m_folder, m_extension);
        if (path.isEmpty() || !PageFileNamer::place(temporary, path)) {
            QFile::remove(temporary);
            if (!path.isEmpty())
                QFile::remove(path);
            return {};
        }
        return path;
    }
    // No page: neither the temporary nor a reserved number is left.
    void discard()
    {
        dropTemporary();
        const QString reserved = std::exchange(m_reserved, {});
        if (!reserved.isEmpty() && !m_replacing)
            QFile::remove(reserved);
    }

private:
    void dropTemporary()
    {
        if (m_temporary) {
            m_temporary->close();
            m_temporary->remove();
            m_temporary.reset();
        }
    }

    PageFileNamer *m_namer = nullptr;
    QString m_folder;
    QByteArray m_extension;
    QString m_reserved;
    bool m_replacing = false;
    std::unique_ptr<QFile> m_temporary;
};

namespace {

// The size text of a header, into sizeText, and why the limits refuse its
// page; empty when they do not.
QByteArray sizeRefusal(const QByteArray &header, const SizeLimits &limits, QByteArray &sizeText)
{
    sizeText = sizeTextFromHeader(header);
    if (shouldDownload(sizeText, limits))
        return {};
    return sizeText == "Unknown" ? "not downloaded: unknown size" : "not downloaded: size limits";
}

// A link's download as it arrives: into its page file and its tally at once.
// What the tally throws is kept, to be thrown again once the transfer is
// out of the client's hands.
class PageSink final : public BodySink
{
public:
    PageSink(PageFile &file, const LinkOptions &options) : m_file(file), m_options(options) {}

    // The page is sized from the header that stands, into sizeText, and one
    // the limits refuse ends the transfer there, its body unread.
    void sizeFromHeader(QByteArray &sizeText) { m_sizeText = &sizeText; }
    // Why the page was refused from its header; empty when it was not.
    const QByteArray &refusal() const { return m_refusal; }
    // A body past maxBytes ends the transfer. Sized from its own header, a
    // page over the maximum is refused there rather than by the client's
    // cap, which would name no size.
    void limitBody(qint64 maxBytes) { m_maxBytes = maxBytes; }
    bool overLimit() const { return m_overLimit; }

    bool begin(int, const QByteArray &header) override
    {
        const SearchOptions &window = m_options.window;
        if (m_sizeText) {
            m_refusal = sizeRefusal(header, window.sizes, *m_sizeText);
            if (!m_refusal.isEmpty())
                return false;
        }
        try {
            m_tally.emplace(contentTypeCharset(header), m_options.fallbackCharset, window.wordsOk,
                            window.wordsBad, window.allWords);
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
        m_file.begin();
        return true;
    }

    bool write(QByteArrayView bytes) override
    {
        m_written += bytes.size();
        if (m_maxBytes >= 0 && m_written > m_maxBytes) {
            m_overLimit = true;
            return false;
        }
        try {
            m_tally->add(bytes);
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
        m_file.write(bytes);
        return true;
    }

    // The tally of the page, or none when no response began.
    std::optional<PageTally::Result> finish()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_tally)
            return std::nullopt;
        return m_tally->finish();
    }

private:
    PageFile &m_file;
    const LinkOptions &m_options;
    QByteArray *m_sizeText = nullptr;
    QByteArray m_refusal;
    qint64 m_maxBytes = -1;
    qint64 m_written = 0;
    bool m_overLimit = false;
    std::optional<PageTally> m_tally;
    std::exception_ptr m_failure;
};

} // namespace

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
    std::optional<PageFile> file;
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

// Saving is decided once per command. A link the client cannot ask brings
// no page, so it takes no file.
bool savesPageOf(const SearchRun::Command &command, const QByteArray &link)
{
    return command.options().save && Url::isHttpUrl(link, Url::Strictness::Request);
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
    LinkTurn turn = linkTurn(command, engine, privateAddresses, link);
    // The run folder is there or not for the whole run.
    if (savesPageOf(command, link)) {
        const QByteArray extension = savedPageExtension(link, turn.options.window.forceHtml);
        const QString reserved = numbers == PageNumbers::AsSaved
                                     ? QString()
                                     : m_namer.reserve(m_state.SaveDir, extension);
        // A link whose number could not be taken as it starts saves nothing.
        if (numbers == PageNumbers::AsSaved || !reserved.isEmpty())
            turn.file.emplace(m_namer, m_state.SaveDir, extension, reserved);
    }
    return turn;
}

SearchRun::LinkTurn SearchRun::linkTurn(Command &command, const QByteArray &engine,
                                        bool privateAddresses, const QByteArray &link)
{
    LinkTurn turn;
    turn.engine = engine;
    turn.link = link;
    turn.privateAddresses = privateAddresses;
    turn.options = command.linkOptions();
    turn.redirectsLeft = turn.options.maxRedirections;
    return turn;
}

bool SearchRun::onPrivateEngine(const QByteArray &engine) const
{
    for (int j = 0; j < m_engines.rowCount(); ++j) {
        const EngineRow row = m_engines.engine(j);
        if (row.name == engine)
            return onPrivateAddress(engineQuery(row, QByteArray(), row.resultCount).url);
    }
    return false;
}

QCoro::Task<void> SearchRun::screenLink(Command &command, LinkTurn turn)
{
    // The row, listed as the link starts.
    ResultRow newRow;
    newRow.engine = turn.engine;
    newRow.link = turn.link;
    const ResultsModel::RowId row = m_results.addRow(newRow);

    co_await screenRow(command, turn, row);

    // Only a step that ended before Stop was screened.
    if (!command.stopped())
        ++m_state.progress.screened;
    m_state.progress.bytes += m_results.rowById(row).bytes;
    m_host.progressChanged(m_state.progress);
    if (m_results.rowById(row).value <= 0 && turn.options.window.showGoodOnly)
        m_results.removeRow(row);
}

QCoro::Task<void> SearchRun::screenRow(Command &command, LinkTurn &turn, quint64 row)
{
    const SearchOptions &window = turn.options.window;
    const qint64 bodyCap = command.clientOptions().maxBodySize;

    // 1. A pass of the event loop, whatever becomes of the link, so that
    // Stop, Ctrl-C and the manifest's timer are heard also on a page of links
    // that fail before any request; no request starts once Stop is pressed.
    // With one request per link there is no HEAD: the download's own
    // header tells the size.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const bool oneRequest = turn.options.oneRequest;
    HttpResponse head;
    head.error = HttpError::Aborted;
    if (!oneRequest && !command.stopped())
        head = co_await command.request(HttpMethod::Head, turn.link, turn.redirectsLeft,
                                        std::nullopt, turn.privateAddresses);

    // 2. The size text and the download decision; the download, into its
    // file and its tally as it arrives. A failed download leaves no page, or
    // the redirect response that was read in full before the failure; never
    // a page cut short.
    PageFile noFile;
    PageFile &file = turn.file ? *turn.file : noFile;
    std::optional<PageTally::Result> page;
    QByteArray reason;
    int httpStatus = head.status;
    if (oneRequest) {
        // Decided from the download's header below.
    } else if (!head.ok()) {
        // A refused address is no failure of the HEAD but of the link.
        reason = head.error == HttpError::PrivateAddress
                     ? failureReason(head.error, bodyCap)
                     : "HEAD failed: " + failureReason(head.error, bodyCap);
    } else {
        reason = sizeRefusal(head.header, window.sizes, m_state.SizeText);
    }
    if (oneRequest || (head.ok() && reason.isEmpty())) {
        // The header's size may be a lie; the maximum holds for the body.
        const qint64 maxPage = maxPageBytes(window.sizes);
        const bool overMaximum = maxPage >= 0 && maxPage < bodyCap;
        PageSink sink(file, turn.options);
        std::optional<qint64> cap;
        if (oneRequest) {
            sink.sizeFromHeader(m_state.SizeText);
            if (overMaximum)
                sink.limitBody(maxPage);
        } else if (overMaximum) {
            cap = maxPage;
        }
        HttpResponse download;
        download.error = HttpError::Aborted;
        if (!command.stopped())
            download = co_await command.request(HttpMethod::Get, turn.link, turn.redirectsLeft, cap,
                                                turn.privateAddresses, &sink);
        httpStatus = download.status;
        std::optional<PageTally::Result> tally = sink.finish();
        if (download.whole)
            page = std::move(tally);
        if (!sink.refusal().isEmpty())
            reason = sink.refusal();
        else if (sink.overLimit())
            reason = QByteArrayLiteral("over the maximum size");
        else if (!download.ok())
            reason = overMaximum && download.error == HttpError::BodyTooLarge
                         ? QByteArray("over the maximum size")
                         : failureReason(download.error, bodyCap);
    }
    const qint64 pageBytes = page ? page->bytes : 0;
    if (!reason.isEmpty())
        m_results.setReason(row, reason);
    m_results.setTransfer(row, httpStatus, pageBytes);

    // 3. The page onto its number; no file is left for a row without one,
    // whose size reads as an empty page's.
    if (!page)
        file.discard();
    else if (const QString path = file.keep(); !path.isEmpty())
        m_results.setSavedPath(row, path);
    if (turn.file)
        m_results.setSize(row, kilobyteText(pageBytes));

    // 4. Its value and mark, on the page read in its charset.
    if (page && pageBytes > 0)
        m_results.setCharset(row, page->charset);
    const qint32 value =
        page ? page->value
             : pageValue(QByteArray(), window.wordsOk, window.wordsBad, window.allWords);
    m_results.setValue(row, value);
    m_results.setCaption(row, QByteArray::number(value));
    m_results.setStatus(row, statusForValue(value, turn.options.yellow));

    // 5. A step that Stop cut short read no value: its row says so, apart from
    // the poor pages.
    if (command.stopped()) {
        m_results.setReason(row, stoppedReason);
        m_results.setCaption(row, QByteArray());
        m_results.setStatus(row, ResultRow::Stopped);
    }
}

namespace {

bool sameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) ==
           QDir::cleanPath(QDir::fromNativeSeparators(b));
}

// The row's saved page when a new page may take its name: a plain file
// right in the run folder, which no other listed row names.
QString ownPageName(const ResultsModel &results, ResultsModel::RowId row, const QString &runFolder)
{
    QString saved = results.rowById(row).savedPath;
    if (saved.isEmpty() || runFolder.isEmpty())
        return {};
    const QFileInfo info(saved);
    if (!isPlainFileName(info.fileName()) ||
        !sameFile(info.absolutePath(), QDir(runFolder).absolutePath()))
        return {};
    for (int i = 0; i < results.rowCount(); ++i) {
        if (results.idAt(i) != row && sameFile(results.rowAt(i).savedPath, saved))
            return {};
    }
    return saved;
}

} // namespace

QCoro::Task<void> SearchRun::Command::screenListedRow(quint64 row, const QString &runFolder)
{
    ResultsModel &results = m_run.m_results;
    if (!results.contains(row))
        co_return;
    const ResultRow listed = results.rowById(row);
    const QString ownName = ownPageName(results, row, runFolder);
    LinkTurn turn =
        m_run.linkTurn(*this, listed.engine, m_run.onPrivateEngine(listed.engine), listed.link);
    // Numbers are taken as pages are saved; the run's own count of them is
    // left to the run.
    PageFileNamer namer;
    if (!runFolder.isEmpty() && savesPageOf(*this, listed.link))
        turn.file.emplace(namer, runFolder,
                          savedPageExtension(listed.link, turn.options.window.forceHtml), ownName,
                          true);

    // What the row told of its last page goes; its place stays until the new
    // value moves it.
    results.setCaption(row, QByteArray());
    results.setStatus(row, ResultRow::NoStatus);
    results.setSize(row, ResultRow().size);
    results.setSavedPath(row, QString());
    results.setReason(row, QByteArray());
    results.setTransfer(row, 0, 0);
    results.setCharset(row, QByteArray());

    co_await m_run.screenRow(*this, turn, row);
    // Stopped: the row and its page stay as they were, since nothing new
    // came whole.
    if (stopped() && results.contains(row)) {
        const QString saved = results.rowById(row).savedPath;
        if (saved.isEmpty() || saved == listed.savedPath) {
            results.setSize(row, listed.size);
            results.setSavedPath(row, listed.savedPath);
            results.setReason(row, listed.reason);
            results.setTransfer(row, listed.httpStatus, listed.bytes);
            results.setCharset(row, listed.charset);
            results.setValue(row, listed.value);
            results.setCaption(row, listed.caption);
            results.setStatus(row, listed.status);
            co_return;
        }
    }
    // A step that saves nothing leaves nothing of the old page either.
    if (!ownName.isEmpty() && results.contains(row) && results.rowById(row).savedPath.isEmpty())
        QFile::remove(ownName);
}
