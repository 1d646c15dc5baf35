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
{}

void SearchRun::stop()
{
    m_client.abort();
    m_state.StopFlag = true;
}

void SearchRun::configureClient()
{
    if (m_host.useProxy()) {
        m_options.proxy = m_host.proxy();
        m_options.proxyPort = readWholeNumber(m_host.proxyPort(), defaultProxyPort);
    } else {
        // An unticked box means no proxy, also after a run that used one.
        m_options.proxy.clear();
        m_options.proxyPort = 0;
    }
    m_options.userAgent = m_host.userAgent();
    m_options.localMail = m_host.localMail();
    m_options.referer = m_host.referer();
}

QCoro::Task<HttpResponse> SearchRun::request(HttpMethod method, const QByteArray &url,
                                             qint64 maxBodySize)
{
    HttpOptions options = m_options;
    options.redirectBudget = m_state.RedirectsLeft;
    if (maxBodySize >= 0)
        options.maxBodySize = maxBodySize;
    // Named, not a temporary: GCC 12 destroys a temporary argument of a
    // co_awaited coroutine twice.
    HttpRequest sent{method, url, std::move(options)};
    HttpResponse response = co_await m_client.send(std::move(sent));
    m_state.RedirectsLeft = response.redirectBudget;
    co_return response;
}

QCoro::Task<QByteArray> SearchRun::fetchEnginePage(const QByteArray &url)
{
    m_state.RedirectsLeft = readWholeNumber(m_host.maxRedirections(), defaultRedirections);
    m_state.SizeText = QByteArrayLiteral("unknown");
    const HttpResponse response = co_await request(HttpMethod::Get, url);
    co_return response.body;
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
        const QByteArray page =
            co_await fetchEnginePage(BuildQueryUrl(engine, searchString, engine.resultCount));

        links.clear();
        ExtractByPattern(links, page, engine.linkPattern);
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
    const HttpResponse headResponse = co_await request(HttpMethod::Head, link);
    if (!headResponse.ok()) {
        reason = "HEAD failed: " + failureReason(headResponse.error, m_options.maxBodySize);
    } else {
        m_state.SizeText = sizeTextFromHeader(headResponse.header);
        SizeLimits limits;
        limits.unknownSize = m_host.unknownSize();
        limits.minChecked = m_host.minPageSizeChecked();
        limits.minKb = m_host.minPageSize();
        limits.maxChecked = m_host.maxPageSizeChecked();
        limits.maxKb = m_host.maxPageSize();
        if (shouldDownload(m_state.SizeText, limits)) {
            // The header's size may be a lie; the maximum holds for the body.
            const qint64 maxPage = maxPageBytes(limits);
            const bool overMaximum = maxPage >= 0 && maxPage < m_options.maxBodySize;
            const HttpResponse download =
                co_await request(HttpMethod::Get, link, overMaximum ? maxPage : -1);
            if (download.whole)
                page = download.body;
            if (!download.ok())
                reason = overMaximum && download.error == HttpError::BodyTooLarge
                             ? QByteArray("over the maximum size")
                             : failureReason(download.error, m_options.maxBodySize);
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
        const QByteArray page =
            co_await fetchEnginePage(BuildQueryUrl(engine, searchString, QByteArrayLiteral("5")));

        captures.clear();
        ExtractByPattern(captures, page, engine.totalPattern);
        for (qsizetype k = 0; k < captures.size() && !m_state.StopFlag; ++k) {
            ResultRow newRow;
            newRow.countRow = true;
            newRow.caption = digitsOnly(captures.at(k));
            newRow.value = readWholeNumber(newRow.caption, 0);
            newRow.link = engine.name;
            const ResultsModel::RowId row = m_results.addRow(newRow);
            m_results.setStatus(
                row, statusForValue(newRow.value, readWholeNumber(m_host.yellow(), defaultYellow)));
            m_results.setSize(row, kilobytes(page));
        }
    }
}
