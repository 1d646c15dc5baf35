#include "search/RunCommand.h"

#include "engines/EngineTableModel.h"
#include "platform/TextCodec.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/EngineAsking.h"

#include <QElapsedTimer>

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

namespace {

// What every request of a command starts from.
HttpOptions commandClientOptions(const HttpOptions &base, const Settings &settings)
{
    HttpOptions options = withSettings(base, settings);
    options.connectionsPerHost =
        qBound(minConnectionsPerHost, settings.ConnectionsPerHost, maxConnectionsPerHost);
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
    // A stopped command leaves its bars where Stop found them.
    if (m_engineCount >= 0) {
        m_run.m_state.progress.stopped = m_run.m_state.StopFlag;
        if (!m_run.m_state.StopFlag)
            m_run.m_host.setProgressPosition(RunHost::Bar::Engines, m_engineCount);
    }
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
    RunProgress &progress = run.m_state.progress;
    progress = RunProgress();
    progress.totals = kind == RunHost::CommandKind::Count;
    for (int row = 0; row < engineCount; ++row)
        progress.engines += run.m_engines.engine(row).ticked ? 1 : 0;
    run.m_host.progressChanged(progress);
    m_clientOptions = commandClientOptions(run.m_options, options.settings);
}

SearchRun::Command::Command(SearchRun &run, RunHost::CommandKind kind,
                            const CommandOptions &options)
    : m_lock(run, kind), m_run(run), m_window(options.window),
      m_clientOptions(commandClientOptions(run.m_options, options.settings))
{}

LinkOptions SearchRun::Command::linkOptions() const
{
    const Settings &settings = m_run.m_host.currentSettings();
    LinkOptions options;
    options.window = m_run.m_host.currentOptions();
    options.maxRedirections = redirectionBudget(settings);
    options.yellow = yellowThreshold(settings);
    options.fallbackCharset = fallbackCharset(settings);
    options.oneRequest = settings.OneRequest;
    return options;
}

QCoro::Task<HttpResponse> SearchRun::Command::request(HttpMethod method, const QByteArray &url,
                                                      int &redirectsLeft,
                                                      std::optional<qint64> maxBodySize,
                                                      bool privateAddresses, BodySink *sink)
{
    HttpOptions options = m_clientOptions;
    options.redirectBudget = redirectsLeft;
    options.privateAddresses = privateAddresses;
    if (maxBodySize)
        options.maxBodySize = *maxBodySize;
    // Pages are asked for as they are, so that the size a server reports
    // for one is its size; a page compressed all the same is saved decoded.
    if (method == HttpMethod::Get)
        options.compression = HttpOptions::Compression::Unasked;
    // Named, not a temporary: GCC 12 destroys a temporary argument of a
    // co_awaited coroutine twice.
    HttpRequest sent{method, url, std::move(options)};
    sent.sink = sink;
    HttpResponse response = co_await m_run.m_client.send(std::move(sent));
    redirectsLeft = response.redirectBudget;
    // The run's field tells the budget of the request that ended last.
    m_run.m_state.RedirectsLeft = redirectsLeft;
    co_return response;
}

QCoro::Task<SearchRun::Command::EnginePage>
SearchRun::Command::enginePage(int row, const QByteArray &countText, Asked asked)
{
    EngineTurn turn = co_await engineTurn(row, countText, asked);
    co_return co_await askEngine(std::move(turn));
}

QCoro::Task<SearchRun::Command::EngineTurn>
SearchRun::Command::engineTurn(int row, const QByteArray &countText, Asked asked)
{
    EngineTurn turn;
    turn.engine = m_run.m_engines.engine(row);
    turn.query = co_await engineQueryWithSecrets(m_run.secretStore(), turn.engine,
                                                 m_window.searchString, countText);
    turn.redirectsLeft = linkOptions().maxRedirections;
    m_run.m_state.RedirectsLeft = turn.redirectsLeft;
    m_run.m_state.SizeText = QByteArrayLiteral("unknown");
    EngineReportEntry entry;
    entry.row = row;
    entry.engine = turn.engine.name;
    entry.url = turn.query.shownUrl;
    entry.totals = asked == Asked::Totals;
    entry.silenceTimeout = m_clientOptions.silenceTimeout;
    entry.bodyCap = m_clientOptions.maxBodySize;
    entry.proxy = proxyAddress(m_clientOptions);
    turn.page.queryUrl = turn.query.url;
    turn.page.entry = m_run.m_report.size();
    ++m_run.m_state.progress.enginesAsked;
    m_run.m_host.progressChanged(m_run.m_state.progress);
    // Stop may have come while the secrets were read, with nothing in
    // flight for it to abort.
    if (stopped())
        entry.error = HttpError::Aborted;
    const bool notAsked = stopped() || markMissingSecret(entry, turn.query);
    m_run.m_report.append(entry);
    turn.send = !notAsked;
    co_return turn;
}

QCoro::Task<SearchRun::Command::EnginePage> SearchRun::Command::askEngine(EngineTurn turn)
{
    if (!turn.send)
        co_return std::move(turn.page);
    // Stop may have come after the turn was taken.
    if (stopped()) {
        m_run.m_report.entry(turn.page.entry).error = HttpError::Aborted;
        co_return std::move(turn.page);
    }
    HttpOptions options = m_clientOptions;
    options.redirectBudget = turn.redirectsLeft;
    QElapsedTimer timer;
    timer.start();
    HttpResponse response = co_await m_run.m_client.send(engineRequest(turn.query, options));
    m_run.m_state.RedirectsLeft = response.redirectBudget;
    EnginePage page = std::move(turn.page);
    page.bytes = response.body.size();
    page.reading = readEngineResponse(turn.engine, std::move(response), turn.query.url,
                                      timer.elapsed(), m_run.m_report.entry(page.entry),
                                      fallbackCharset(m_run.m_host.currentSettings()));
    co_return page;
}

void SearchRun::Command::reportFound(qsizetype entry, qsizetype found)
{
    EngineReportEntry &asked = m_run.m_report.entry(entry);
    asked.found = found;
    m_run.m_state.progress.links += found;
    m_run.m_state.progress.bytes += asked.bytes;
    m_run.m_host.engineReported(asked);
    m_run.m_host.progressChanged(m_run.m_state.progress);
}
