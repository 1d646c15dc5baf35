#pragma once

#include "engines/EngineReport.h"
#include "platform/HttpClient.h"
#include "results/RunFolder.h"
#include "search/RunHost.h"
#include "search/RunOptions.h"
#include "search/RunState.h"

#include <QByteArray>
#include <memory>
#include <qcoro/qcorotask.h>

class ConnectionLimiter;
class SecretStore;
class EngineTableModel;
class ResultsModel;

// The two network commands of the main window, "Start search" here and
// "Count result" (countResults), and the Stop command that ends either. The
// run owns their working state and gives them one client; the window lock
// keeps a second command from starting. Every engine page and every link has
// a redirection budget of its own, with one connection as with more.
//
// A command that throws still ends: the window is unlocked and the run is
// idle again before the exception reaches whoever awaits the command.
class SearchRun
{
public:
    class Command;

    SearchRun(HttpClient &client, EngineTableModel &engines, ResultsModel &results, RunHost &host);
    ~SearchRun();
    SearchRun(const SearchRun &) = delete;
    SearchRun &operator=(const SearchRun &) = delete;

    // One complete search run; returns when it has ended.
    QCoro::Task<void> start();
    // Aborts the transfer in flight, then raises StopFlag.
    void stop();

    bool isBusy() const { return m_busy; }
    const RunState &state() const { return m_state; }
    RunHost &host() { return m_host; }
    ResultsModel &results() { return m_results; }
    // The engines the last command asked, as far as it has come.
    const EngineReport &report() const { return m_report; }
    // How far the last command came, and whether Stop ended it.
    const RunProgress &progress() const { return m_state.progress; }

    // What every request of a command starts from; each command fills in the
    // proxy and header fields from the settings.
    HttpOptions &requestOptions() { return m_options; }

    // Where engines' secrets are read from; the file store beside the
    // settings until another is set.
    SecretStore &secretStore();
    void setSecretStore(std::shared_ptr<SecretStore> store);

    // The options as a command starting now reads them.
    CommandOptions commandOptions() const;
    // What an engine page of a command starting now is asked with: the
    // proxy, header fields and redirections of the settings.
    HttpOptions enginePageOptions() const;

private:
    struct LinkTurn;
    // When a link's page file takes its number: with one connection as the
    // page is saved; with more as the link starts, so that pages are numbered
    // in link order whichever ends first.
    enum class PageNumbers
    {
        AsSaved,
        AsStarted,
    };
    struct EngineJob;

    // The two drivers: one request after another, or up to `connections`
    // request sequences at once. Both hand each link to screenLink.
    QCoro::Task<void> startSequential(Command &command);
    QCoro::Task<void> startParallel(Command &command, int connections);
    QCoro::Task<void> askEngine(Command &command, ConnectionLimiter &limiter, EngineJob &job);
    // What a link is screened with, taken as the driver starts it. Its
    // engine may send it to private addresses only when the engine is on
    // one itself.
    LinkTurn prepareLink(Command &command, PageNumbers numbers, const QByteArray &engine,
                         bool privateAddresses, const QByteArray &link);
    // The options and the budget of a link's turn, without its page file.
    LinkTurn linkTurn(Command &command, const QByteArray &engine, bool privateAddresses,
                      const QByteArray &link);
    // Whether the engine of this name in the table is on a private address.
    bool onPrivateEngine(const QByteArray &engine) const;
    // Lists one link and screens it; counts it in the run's progress.
    QCoro::Task<void> screenLink(Command &command, LinkTurn turn);
    // The per-link step on a listed row: sizes, downloads, saves and scores
    // the turn's link into the row, and marks it stopped when Stop cut it
    // short.
    QCoro::Task<void> screenRow(Command &command, LinkTurn &turn, quint64 row);
    // screenLink as one of the sequences under way, counted as it ends.
    QCoro::Task<void> screenSharedLink(Command &command, ConnectionLimiter &limiter, LinkTurn turn,
                                       int *finished);

    HttpClient &m_client;
    EngineTableModel &m_engines;
    ResultsModel &m_results;
    RunHost &m_host;
    RunState m_state;
    EngineReport m_report;
    HttpOptions m_options;
    PageFileNamer m_namer;
    std::shared_ptr<SecretStore> m_secrets;
    bool m_busy = false;
};
