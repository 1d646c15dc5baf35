#pragma once

#include "cli/CliOptions.h"
#include "search/RunHost.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The settings a run reads: the command line's, else the stored ones.
struct CliSettings
{
    bool useProxy = false;
    QByteArray proxy;
    QByteArray proxyPort;
    QByteArray userAgent;
    QByteArray localMail;
    QByteArray referer;
    QByteArray maxRedirections;
    QByteArray yellow;
    QString rootDir;
};

// The window of the command line: options from the parsed command line,
// progress to a callback, no lock to keep since nothing else can start.
class CliHost : public RunHost
{
public:
    CliHost(const CliOptions &options, const CliSettings &settings);

    std::function<void(Bar bar, int position, int maximum)> onProgress;
    std::function<void()> onStarted;
    std::function<void(const QString &folder, const QString &reason)> onRunFolderError;

    QByteArray searchString() const override { return m_options.searchString; }
    bool useProxy() const override { return m_settings.useProxy; }
    QByteArray proxy() const override { return m_settings.proxy; }
    QByteArray proxyPort() const override { return m_settings.proxyPort; }
    QByteArray userAgent() const override { return m_settings.userAgent; }
    QByteArray localMail() const override { return m_settings.localMail; }
    QByteArray referer() const override { return m_settings.referer; }
    QString rootDir() const override { return m_settings.rootDir; }
    QByteArray maxRedirections() const override { return m_settings.maxRedirections; }
    QByteArray yellow() const override { return m_settings.yellow; }
    bool saveResult() const override { return m_options.save; }
    bool forceHtml() const override { return m_options.forceHtml; }
    bool unknownSize() const override { return m_options.unknownSize; }
    bool minPageSizeChecked() const override { return m_options.minPageSize.has_value(); }
    QByteArray minPageSize() const override { return m_options.minPageSize.value_or("2"); }
    bool maxPageSizeChecked() const override { return m_options.maxPageSize.has_value(); }
    QByteArray maxPageSize() const override { return m_options.maxPageSize.value_or("200"); }
    QByteArray wordsOk() const override { return m_options.wordsOk; }
    QByteArray wordsBad() const override { return m_options.wordsBad; }
    bool andFlag() const override { return m_options.allWords; }
    bool showGood() const override { return m_options.onlyGood; }

    void lockWindow(Command command) override;
    void unlockWindow() override {}
    void showSearchPage() override {}
    void setProgressRange(Bar bar, int maximum) override;
    void setProgressPosition(Bar bar, int position) override;
    void showRunFolderError(const QString &folder, const QString &reason) override;

private:
    CliOptions m_options;
    CliSettings m_settings;
    int m_maximum[2] = {0, 0};
};
