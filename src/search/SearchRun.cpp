#include "search/SearchRun.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/LinkRewrite.h"
#include "engines/PatternExtractor.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/ManifestWriter.h"
#include "search/PageScreening.h"
#include "search/RunHost.h"
#include "search/RunState.h"
#include "search/WordCounter.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <optional>

namespace {

constexpr qint32 defaultRedirections = 10;
constexpr qint32 defaultYellow = 10;
constexpr qint32 defaultProxyPort = 8080;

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

SearchRun::Command::WindowLock::WindowLock(SearchRun &run, RunHost::Command kind) : m_run(run)
{
    m_run.m_state.StopFlag = false;
    m_run.m_host.lockWindow(kind);
    m_run.m_busy = true;
}

SearchRun::Command::WindowLock::~WindowLock()
{
    m_run.m_host.setProgressPosition(RunHost::Bar::Engines, m_engineCount);
    m_run.m_host.unlockWindow();
    m_run.m_busy = false;
}

SearchRun::Command::Command(SearchRun &run, RunHost::Command kind, const CommandOptions &options,
                            const Captions &captions)
    : m_lock(run, kind), m_run(run), m_window(options.window)
{
    run.m_results.clear();
    run.m_report.clear();
    run.m_host.showSearchPage();
    const int engineCount = run.m_engines.rowCount();
    m_lock.setEngineCount(engineCount);
    run.m_host.setProgressRange(RunHost::Bar::Engines, engineCount);
    run.m_results.setCaptions(captions.value, captions.size, captions.link);
    m_client = withSettings(run.m_options, options.settings);
}

LinkOptions SearchRun::Command::linkOptions() const
{
    const Settings settings = m_run.m_host.currentSettings();
    LinkOptions options;
    options.window = m_run.m_host.currentOptions();
    options.maxRedirections =
        readWholeNumber(bytesFromText(settings.MaxRedir), defaultRedirections);
    options.yellow = readWholeNumber(bytesFromText(settings.Yellow), defaultYellow);
    return options;
}

QCoro::Task<HttpResponse> SearchRun::Command::request(HttpMethod method, const QByteArray &url,
                                                      qint64 maxBodySize)
{
    HttpOptions options = m_client;
    options.redirectBudget = m_run.m_state.RedirectsLeft;
    if (maxBodySize >= 0)
        options.maxBodySize = maxBodySize;
    // Named, not a temporary: GCC 12 destroys a temporary argument of a
    // co_awaited coroutine twice.
    HttpRequest sent{method, url, std::move(options)};
    HttpResponse response = co_await m_run.m_client.send(std::move(sent));
    m_run.m_state.RedirectsLeft = response.redirectBudget;
    co_return response;
}

QCoro::Task<QByteArray> SearchRun::Command::enginePage(int row, const QByteArray &url, bool totals)
{
    m_run.m_state.RedirectsLeft = linkOptions().maxRedirections;
    m_run.m_state.SizeText = QByteArrayLiteral("unknown");
    EngineReportEntry entry;
    entry.row = row;
    entry.engine = m_run.m_engines.engine(row).name;
    entry.url = url;
    entry.totals = totals;
    entry.silenceTimeout = m_client.silenceTimeout;
    entry.bodyCap = m_client.maxBodySize;
    m_run.m_report.append(entry);

    QElapsedTimer timer;
    timer.start();
    const HttpResponse response = co_await request(HttpMethod::Get, url);
    EngineReportEntry &asked = m_run.m_report.last();
    asked.milliseconds = timer.elapsed();
    asked.status = response.status;
    asked.bytes = response.body.size();
    asked.error = response.error;
    // A redirect that spent the last of the budget stands as the response.
    asked.redirectBudgetSpent = response.ok() && response.status >= 300 && response.status < 400 &&
                                response.redirectBudget <= 0;
    co_return response.body;
}

void SearchRun::Command::reportFound(qsizetype found)
{
    EngineReportEntry &asked = m_run.m_report.last();
    asked.found = found;
    m_run.m_host.engineReported(asked);
}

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

    Command command(*this, RunHost::Command::Search, options,
                    {QByteArrayLiteral("Word count"), QByteArrayLiteral("Size (Kb)"),
                     QByteArrayLiteral("Links")});
    m_namer = PageFileNamer();
    // The run folder's manifest, written as the run goes and at its end.
    std::optional<ManifestWriter> manifest;
    if (options.window.save)
        manifest.emplace(m_state.SaveDir, options, m_results, m_report, m_state);

    QByteArrayList links;
    for (int j = 0; j < m_engines.rowCount() && !command.stopped(); ++j) {
        m_host.setProgressPosition(RunHost::Bar::Engines, j);
        const EngineRow engine = m_engines.engine(j);
        if (!engine.ticked)
            continue;
        const QByteArray queryUrl =
            BuildQueryUrl(engine, command.options().searchString, engine.resultCount);
        const QByteArray page = co_await command.enginePage(j, queryUrl, false);

        links.clear();
        ExtractByPattern(links, page, engine.linkPattern);
        if (RewritesLinks(engine)) {
            for (QByteArray &link : links)
                link = RewriteLink(engine, link, queryUrl);
        }
        command.reportFound(links.size());
        m_host.setProgressRange(RunHost::Bar::Scan, int(links.size()));
        for (qsizetype k = 0; k < links.size() && !command.stopped(); ++k) {
            m_host.setProgressPosition(RunHost::Bar::Scan, int(k));
            co_await processLink(command, links.at(k));
        }
        m_host.setProgressPosition(RunHost::Bar::Scan, int(links.size()));
    }
}

QCoro::Task<void> SearchRun::processLink(Command &command, const QByteArray &link)
{
    ResultRow newRow;
    newRow.link = link;
    if (!m_report.entries().isEmpty())
        newRow.engine = m_report.entries().constLast().engine;
    const ResultsModel::RowId row = m_results.addRow(newRow);

    const LinkOptions options = command.linkOptions();
    const SearchOptions &window = options.window;
    const qint64 bodyCap = command.clientOptions().maxBodySize;
    m_state.RedirectsLeft = options.maxRedirections;

    // Header request, size text, download decision and download. A failed
    // download leaves no page, or the redirect response that was read in
    // full before the failure; never a page cut short.
    QByteArray page;
    QByteArray reason;
    const HttpResponse headResponse = co_await command.request(HttpMethod::Head, link);
    int httpStatus = headResponse.status;
    if (!headResponse.ok()) {
        reason = "HEAD failed: " + failureReason(headResponse.error, bodyCap);
    } else {
        m_state.SizeText = sizeTextFromHeader(headResponse.header);
        if (shouldDownload(m_state.SizeText, window.sizes)) {
            // The header's size may be a lie; the maximum holds for the body.
            const qint64 maxPage = maxPageBytes(window.sizes);
            const bool overMaximum = maxPage >= 0 && maxPage < bodyCap;
            const HttpResponse download =
                co_await command.request(HttpMethod::Get, link, overMaximum ? maxPage : -1);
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
    if (!reason.isEmpty())
        m_results.setReason(row, reason);
    m_results.setTransfer(row, httpStatus, page.size());

    // Saving is decided once per run: the run folder is there or not.
    if (command.options().save) {
        const QString path =
            m_namer.save(m_state.SaveDir, savedPageExtension(link, window.forceHtml), page);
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
