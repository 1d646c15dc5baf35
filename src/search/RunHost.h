#pragma once

#include <QByteArray>
#include <QString>

// What the search run and the result count read from, and show in, the window
// around them. Every option is read at the moment the run needs it, so a
// change made during a run affects what follows. The desktop window implements
// it over its controls; tests and the command line over plain values.
class RunHost
{
public:
    enum class Command
    {
        Search,
        Count
    };
    enum class Bar
    {
        Engines,
        Scan
    };

    virtual ~RunHost() = default;

    // Main window, read once per command.
    virtual QByteArray searchString() const = 0;

    // Settings, read once per command when the client is configured.
    virtual bool useProxy() const = 0;
    virtual QByteArray proxy() const = 0;
    virtual QByteArray proxyPort() const = 0;
    virtual QByteArray userAgent() const = 0;
    virtual QByteArray localMail() const = 0;
    virtual QByteArray referer() const = 0;
    virtual QString rootDir() const = 0;

    // Settings, read before each request sequence and each valued row.
    virtual QByteArray maxRedirections() const = 0;
    virtual QByteArray yellow() const = 0;

    // Main window options, read afresh for every link.
    virtual bool saveResult() const = 0;
    virtual bool forceHtml() const = 0;
    virtual bool unknownSize() const = 0;
    virtual bool minPageSizeChecked() const = 0;
    virtual QByteArray minPageSize() const = 0;
    virtual bool maxPageSizeChecked() const = 0;
    virtual QByteArray maxPageSize() const = 0;
    virtual QByteArray wordsOk() const = 0;
    virtual QByteArray wordsBad() const = 0;
    virtual bool andFlag() const = 0;
    virtual bool showGood() const = 0;

    // The window side of a command.
    virtual void lockWindow(Command command) = 0;
    virtual void unlockWindow() = 0;
    virtual void showSearchPage() = 0;
    virtual void setProgressRange(Bar bar, int maximum) = 0;
    virtual void setProgressPosition(Bar bar, int position) = 0;
    // The one message of a run: its folder could not be created.
    virtual void showRunFolderError(const QString &folder, const QString &reason) = 0;
};
