#include "cli/CliHost.h"

SearchOptions searchOptionsOf(const CliOptions &options)
{
    SearchOptions search;
    search.searchString = options.searchString;
    search.wordsOk = options.wordsOk;
    search.wordsBad = options.wordsBad;
    search.allWords = options.allWords;
    // An unset limit is unticked, with the window's value beside it.
    search.sizes.unknownSize = options.unknownSize;
    search.sizes.minChecked = options.minPageSize.has_value();
    search.sizes.minKb = options.minPageSize.value_or(search.sizes.minKb);
    search.sizes.maxChecked = options.maxPageSize.has_value();
    search.sizes.maxKb = options.maxPageSize.value_or(search.sizes.maxKb);
    search.save = options.save;
    search.forceHtml = options.forceHtml;
    search.showGoodOnly = options.onlyGood;
    return search;
}

Settings settingsOf(const CliOptions &options, Settings stored)
{
    const auto text = [](const std::optional<QByteArray> &value, QString &setting) {
        if (value)
            setting = QString::fromUtf8(*value);
    };
    stored.UseProxy = options.useProxy.value_or(stored.UseProxy);
    text(options.proxy, stored.Proxy);
    text(options.proxyPort, stored.ProxyPort);
    text(options.userAgent, stored.UserAgent);
    text(options.localMail, stored.LocalMail);
    text(options.referer, stored.Referer);
    text(options.maxRedirections, stored.MaxRedir);
    text(options.yellow, stored.Yellow);
    stored.RootDir = options.rootDir.value_or(stored.RootDir);
    stored.Connections = options.connections.value_or(stored.Connections);
    stored.ConnectionsPerHost = options.connectionsPerHost.value_or(stored.ConnectionsPerHost);
    stored.FallbackCharset = options.fallbackCharset.value_or(stored.FallbackCharset);
    stored.OneRequest = options.oneRequest.value_or(stored.OneRequest);
    return stored;
}

CliHost::CliHost(const SearchOptions &options, const Settings &settings)
    : m_options(options), m_settings(settings)
{}

void CliHost::lockWindow(CommandKind)
{
    if (onStarted)
        onStarted();
}

void CliHost::setProgressRange(Bar bar, int maximum)
{
    m_maximum[int(bar)] = maximum;
}

void CliHost::setProgressPosition(Bar bar, int position)
{
    if (onProgress)
        onProgress(bar, position, m_maximum[int(bar)]);
}

void CliHost::showRunFolderError(const QString &folder, const QString &reason)
{
    if (onRunFolderError)
        onRunFolderError(folder, reason);
}

void CliHost::engineReported(const EngineReportEntry &entry)
{
    if (onEngineReported)
        onEngineReported(entry);
}
