#include "search/SearchRun.h"

#include "engines/EngineTable.h"
#include "engines/EngineTableModel.h"
#include "engines/PatternExtractor.h"
#include "platform/HttpClient.h"
#include "platform/WholeNumber.h"
#include "results/ResultsModel.h"
#include "search/PageScreening.h"
#include "search/RunHost.h"
#include "search/RunState.h"
#include "search/WordCounter.h"

#include <QByteArrayList>
#include <limits>

namespace {

constexpr qint32 defaultRedirections = 10;
constexpr qint32 defaultYellow = 10;
constexpr qint32 defaultProxyPort = 8080;

// Keeps only the digits of a captured figure.
QByteArray digitsOnly(const QByteArray &capture)
{
    QByteArray figure;
    for (char c : capture) {
        if (c >= '0' && c <= '9')
            figure.append(c);
    }
    return figure;
}

QByteArray kilobytes(const QByteArray &page)
{
    return QByteArray::number(page.size() / 1024);
}

} // namespace

// Holds the window for one command and gives it back however the command's
// coroutine is left, by its end or by an exception: the engine bar at its
// end, the window unlocked, the run idle.
class SearchRun::CommandScope
{
public:
    CommandScope(SearchRun &run, RunHost::Command command) : m_run(run)
    {
        m_run.m_host.lockWindow(command);
        m_run.m_busy = true;
    }
    ~CommandScope()
    {
        m_run.m_host.setProgressPosition(RunHost::Bar::Engines, m_engineCount);
        m_run.m_host.unlockWindow();
        m_run.m_busy = false;
    }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

    void setEngineCount(int count) { m_engineCount = count; }

private:
    SearchRun &m_run;
    int m_engineCount = 0;
};

SearchRun::SearchRun(HttpClient &client, RunState &state, EngineTableModel &engines,
                     ResultsModel &results, RunHost &host)
    : m_client(client), m_state(state), m_engines(engines), m_results(results), m_host(host)
{
    m_client.redirectPolicy = [this] { return spendRedirect(); };
}

SearchRun::~SearchRun()
{
    m_client.redirectPolicy = nullptr;
}

bool SearchRun::spendRedirect()
{
    // A budget read from a hostile setting may start at the bottom of the range.
    if (m_state.RedirectsLeft > std::numeric_limits<int>::min())
        m_state.RedirectsLeft -= 1;
    return m_state.RedirectsLeft > 0;
}

void SearchRun::stop()
{
    m_client.abort();
    m_state.StopFlag = true;
}

void SearchRun::configureClient()
{
    if (m_host.useProxy()) {
        m_client.Proxy = m_host.proxy();
        m_client.ProxyPort = readWholeNumber(m_host.proxyPort(), defaultProxyPort);
    } else {
        // An unticked box means no proxy, also after a run that used one.
        m_client.Proxy.clear();
        m_client.ProxyPort = 0;
    }
    m_client.userAgent = m_host.userAgent();
    m_client.localMail = m_host.localMail();
    m_client.referer = m_host.referer();
}

QCoro::Task<void> SearchRun::fetchEnginePage(const QByteArray &url)
{
    m_state.RedirectsLeft = readWholeNumber(m_host.maxRedirections(), defaultRedirections);
    m_state.SizeText = QByteArrayLiteral("unknown");
    m_client.Body.clear();
    // A failed request leaves whatever page text the client holds.
    co_await m_client.get(url);
}

QCoro::Task<void> SearchRun::start()
{
    // A run that cannot have its folder does not start.
    QString runFolder;
    if (m_host.saveResult()) {
        const QString root = m_host.rootDir();
        QString reason;
        runFolder = createRunFolder(root, &reason);
        if (runFolder.isEmpty()) {
            m_host.showRunFolderError(root, reason);
            co_return;
        }
        m_state.SaveDir = runFolder;
    }

    QByteArrayList links;
    const QByteArray searchString = m_host.searchString();
    m_state.StopFlag = false;
    CommandScope scope(*this, RunHost::Command::Search);

    m_results.clear();
    m_host.showSearchPage();
    const int engineCount = m_engines.rowCount();
    scope.setEngineCount(engineCount);
    m_host.setProgressRange(RunHost::Bar::Engines, engineCount);
    m_results.setCaptions(QByteArrayLiteral("Word count"), QByteArrayLiteral("Size (Kb)"),
                          QByteArrayLiteral("Links"));

    m_namer = PageFileNamer();
    configureClient();

    for (int j = 0; j < m_engines.rowCount() && !m_state.StopFlag; ++j) {
        m_host.setProgressPosition(RunHost::Bar::Engines, j);
        const EngineRow engine = m_engines.engine(j);
        if (!engine.ticked)
            continue;
        co_await fetchEnginePage(BuildQueryUrl(engine, searchString, engine.resultCount));

        links.clear();
        ExtractByPattern(links, m_client.Body, engine.linkPattern);
        m_host.setProgressRange(RunHost::Bar::Scan, int(links.size()));
        for (qsizetype k = 0; k < links.size() && !m_state.StopFlag; ++k) {
            m_host.setProgressPosition(RunHost::Bar::Scan, int(k));
            co_await processLink(links.at(k));
        }
        m_host.setProgressPosition(RunHost::Bar::Scan, int(links.size()));
    }
}

QCoro::Task<void> SearchRun::processLink(const QByteArray &link)
{
    ResultRow newRow;
    newRow.link = link;
    const ResultsModel::RowId row = m_results.addRow(newRow);

    m_state.RedirectsLeft = readWholeNumber(m_host.maxRedirections(), defaultRedirections);

    // Header request, size text, download decision and download. A failed
    // download leaves no page, or the redirect response that was read in
    // full before the failure; never a page cut short.
    QByteArray page;
    QByteArray reason;
    m_client.Body.clear();
    const HttpResult headResult = co_await m_client.head(link);
    if (!headResult.ok) {
        reason = "HEAD failed: " + failureReason(headResult.failure, m_client.maxBodySize);
    } else {
        m_state.SizeText = sizeTextFromHeader(m_client.Header);
        m_client.Body.clear();
        SizeLimits limits;
        limits.unknownSize = m_host.unknownSize();
        limits.minChecked = m_host.minPageSizeChecked();
        limits.minKb = m_host.minPageSize();
        limits.maxChecked = m_host.maxPageSizeChecked();
        limits.maxKb = m_host.maxPageSize();
        if (shouldDownload(m_state.SizeText, limits)) {
            // The header's size may be a lie; the maximum holds for the body.
            HttpRequestOptions options;
            options.bodyLimit = maxPageBytes(limits);
            const HttpResult download = co_await m_client.get(link, options);
            if (download.ok || !download.bodyCut)
                page = m_client.Body;
            if (!download.ok)
                reason = failureReason(download.failure, m_client.maxBodySize);
        } else {
            reason = m_state.SizeText == "Unknown" ? "not downloaded: unknown size"
                                                   : "not downloaded: size limits";
        }
    }
    if (!reason.isEmpty())
        m_results.setReason(row, reason);

    if (m_host.saveResult()) {
        const QString path =
            m_namer.save(m_state.SaveDir, savedPageExtension(link, m_host.forceHtml()), page);
        if (!path.isEmpty()) {
            m_results.setSavedPath(row, path);
            m_results.setSize(row, kilobytes(page));
        }
    }

    qint32 value = -CountWords(page, m_host.wordsBad(), false);
    if (value == 0)
        value = CountWords(page, m_host.wordsOk(), m_host.andFlag());
    m_results.setValue(row, value);
    m_results.setCaption(row, QByteArray::number(value));

    m_results.setStatus(row,
                        statusForValue(value, readWholeNumber(m_host.yellow(), defaultYellow)));
    if (value <= 0 && m_host.showGood())
        m_results.removeRow(row);
}

QCoro::Task<void> SearchRun::count()
{
    QByteArrayList captures;
    const QByteArray searchString = m_host.searchString();
    m_state.StopFlag = false;
    CommandScope scope(*this, RunHost::Command::Count);
    m_results.clear();
    const int engineCount = m_engines.rowCount();
    scope.setEngineCount(engineCount);
    m_host.setProgressRange(RunHost::Bar::Engines, engineCount);
    m_host.showSearchPage();
    m_results.setCaptions(QByteArrayLiteral("Count"), QByteArrayLiteral("Size (Kb)"),
                          QByteArrayLiteral("Search engine"));
    configureClient();

    for (int i = 0; i < m_engines.rowCount() && !m_state.StopFlag; ++i) {
        m_host.setProgressPosition(RunHost::Bar::Engines, i);
        const EngineRow engine = m_engines.engine(i);
        if (!engine.ticked)
            continue;
        co_await fetchEnginePage(BuildQueryUrl(engine, searchString, QByteArrayLiteral("5")));

        captures.clear();
        ExtractByPattern(captures, m_client.Body, engine.totalPattern);
        for (qsizetype k = 0; k < captures.size() && !m_state.StopFlag; ++k) {
            ResultRow newRow;
            newRow.countRow = true;
            newRow.caption = digitsOnly(captures.at(k));
            newRow.value = readWholeNumber(newRow.caption, 0);
            newRow.link = engine.name;
            const ResultsModel::RowId row = m_results.addRow(newRow);
            m_results.setStatus(
                row, statusForValue(newRow.value, readWholeNumber(m_host.yellow(), defaultYellow)));
            m_results.setSize(row, kilobytes(m_client.Body));
        }
    }
}
