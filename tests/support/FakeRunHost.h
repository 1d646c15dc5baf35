#pragma once

#include "search/RunHost.h"

#include <QList>
#include <QStringList>
#include <new>

// A window stand-in over plain values, recording what a command showed.
class FakeRunHost : public RunHost
{
public:
    QByteArray searchText;
    bool proxyOn = false;
    QByteArray proxyHost;
    QByteArray proxyPortText = "8080";
    QByteArray agent = "Maldreth Korvanel1.0";
    QByteArray mail;
    QByteArray refererText;
    QString root;
    QByteArray maxRedirectionsText = "10";
    QByteArray yellowText = "10";
    // Reading the yellow threshold throws, as running out of memory would.
    bool yellowThrows = false;
    bool save = true;
    bool force = true;
    bool unknown = true;
    bool minOn = false;
    QByteArray minText = "2";
    bool maxOn = false;
    QByteArray maxText = "200";
    QByteArray ok;
    QByteArray bad;
    bool all = false;
    bool good = false;

    bool locked = false;
    QList<Command> locks;
    int unlocks = 0;
    bool searchPageShown = false;
    int range[2] = {100, 100};
    int position[2] = {0, 0};
    QStringList errors;

    QByteArray searchString() const override { return searchText; }
    bool useProxy() const override { return proxyOn; }
    QByteArray proxy() const override { return proxyHost; }
    QByteArray proxyPort() const override { return proxyPortText; }
    QByteArray userAgent() const override { return agent; }
    QByteArray localMail() const override { return mail; }
    QByteArray referer() const override { return refererText; }
    QString rootDir() const override { return root; }
    QByteArray maxRedirections() const override { return maxRedirectionsText; }
    QByteArray yellow() const override
    {
        if (yellowThrows)
            throw std::bad_alloc();
        return yellowText;
    }
    bool saveResult() const override { return save; }
    bool forceHtml() const override { return force; }
    bool unknownSize() const override { return unknown; }
    bool minPageSizeChecked() const override { return minOn; }
    QByteArray minPageSize() const override { return minText; }
    bool maxPageSizeChecked() const override { return maxOn; }
    QByteArray maxPageSize() const override { return maxText; }
    QByteArray wordsOk() const override { return ok; }
    QByteArray wordsBad() const override { return bad; }
    bool andFlag() const override { return all; }
    bool showGood() const override { return good; }

    void lockWindow(Command command) override
    {
        locked = true;
        locks.append(command);
    }
    void unlockWindow() override
    {
        locked = false;
        ++unlocks;
    }
    void showSearchPage() override { searchPageShown = true; }
    void setProgressRange(Bar bar, int maximum) override { range[int(bar)] = maximum; }
    void setProgressPosition(Bar bar, int value) override { position[int(bar)] = value; }
    void showRunFolderError(const QString &folder, const QString &reason) override
    {
        errors.append(folder + QLatin1Char(':') + reason);
    }
};
