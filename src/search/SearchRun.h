#pragma once

#include "engines/EngineReport.h"
#include "platform/HttpClient.h"
#include "results/RunFolder.h"
#include "search/PageScreening.h"
#include "search/RunHost.h"
#include "search/RunOptions.h"
#include "search/RunState.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

class EngineTableModel;
class ResultsModel;

// The two network commands of the main window, "Start search" here and
// "Count result" (countResults), and the Stop command that ends either. The
// run owns their working state and gives them one client; the window lock
// keeps a second command from starting. Asking one request at a time, every
// request of a command spends the run's redirection budget; with more
// connections, each engine page and each link has a budget of its own.
//
// A command that throws still ends: the window is unlocked and the run is
// idle again before the exception reaches whoever awaits the command.
class SearchRun
{
public:
    class Command;

    SearchRun(HttpClient &client, EngineTableModel &engines, ResultsModel &results, RunHost &host);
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

    // What every request of a command starts from; each command fills in the
    // proxy and header fields from the settings.
    HttpOptions &requestOptions() { return m_options; }

    // The options as a command starting now reads them.
    CommandOptions commandOptions() const;
    // What an engine page of a command starting now is asked with: the
    // proxy, header fields and redirections of the settings.
    HttpOptions enginePageOptions() const;

private:
    class Turns;
    struct LinkTurn;
    struct EngineJob;

    // Screens, saves, scores and lists one link of the named engine. Without
    // a turn it is the only request sequence in flight; with one, it shares
    // the network.
    QCoro::Task<void> processLink(Command &command, const QByteArray &engine,
                                  const QByteArray &link, LinkTurn *turn = nullptr);
    // The engines and their links with up to `connections` transfers at once.
    QCoro::Task<void> startParallel(Command &command, int connections);
    QCoro::Task<void> askEngine(Command &command, Turns &turns, EngineJob &job);
    QCoro::Task<void> screenLink(Command &command, Turns &turns, QByteArray engine, QByteArray link,
                                 int *finished);

    HttpClient &m_client;
    EngineTableModel &m_engines;
    ResultsModel &m_results;
    RunHost &m_host;
    RunState m_state;
    EngineReport m_report;
    HttpOptions m_options;
    PageFileNamer m_namer;
    bool m_busy = false;
};

// One command on the run, held on the command's coroutine frame from its
// start to its end. Its making is the start both commands share: StopFlag
// down, the window locked, the results cleared under the command's captions,
// the search page shown, the engine bar set, the client options taken from
// the settings. However the coroutine is left, by its end or by an
// exception, it gives back the window: the engine bar at its end, the window
// unlocked, the run idle.
class SearchRun::Command
{
public:
    struct Captions
    {
        QByteArray value;
        QByteArray size;
        QByteArray link;
    };

    Command(SearchRun &run, RunHost::CommandKind kind, const CommandOptions &options,
            const Captions &captions);
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // The window's options as the command read them at its start.
    const SearchOptions &options() const { return m_window; }
    // Read afresh at every call.
    LinkOptions linkOptions() const;
    bool stopped() const { return m_run.m_state.StopFlag; }

    EngineTableModel &engines() { return m_run.m_engines; }
    ResultsModel &results() { return m_run.m_results; }
    RunHost &host() { return m_run.m_host; }
    const HttpOptions &clientOptions() const { return m_clientOptions; }

    // The page of the engine in this row, with a fresh redirection budget; a
    // failed request leaves what had been read. Starts the engine's entry in
    // the run's report, which reportFound ends; `entry` receives its place
    // there. With ownBudget the run's budget is left alone.
    QCoro::Task<QByteArray> enginePage(int row, const QByteArray &url, bool totals,
                                       qsizetype *entry = nullptr, bool ownBudget = false);
    // What the pattern read from the page last asked, or from the page of
    // that entry; tells the window.
    void reportFound(qsizetype found, qsizetype entry = -1);
    // One request, which spends the run's redirection budget, or this one;
    // a maxBodySize of -1 keeps the client's own cap.
    QCoro::Task<HttpResponse> request(HttpMethod method, const QByteArray &url,
                                      qint64 maxBodySize = -1, int *budget = nullptr);

    // Also held alone, by a command that leaves the lists as they are until
    // it ends, such as a rescore.
    class WindowLock
    {
    public:
        WindowLock(SearchRun &run, RunHost::CommandKind kind);
        ~WindowLock();
        WindowLock(const WindowLock &) = delete;
        WindowLock &operator=(const WindowLock &) = delete;

        void setEngineCount(int count) { m_engineCount = count; }

    private:
        SearchRun &m_run;
        int m_engineCount = -1;
    };

private:
    // The first member: once it is made, it is undone also when the rest of
    // the start throws.
    WindowLock m_lock;
    SearchRun &m_run;
    const SearchOptions m_window;
    HttpOptions m_clientOptions;
};
