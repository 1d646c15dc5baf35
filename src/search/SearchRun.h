#pragma once

#include "search/PageScreening.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class EngineTableModel;
class HttpClient;
class ResultsModel;
class RunHost;
struct RunState;

// The two network commands of the main window, "Start search" and "Count
// result", and the Stop command that ends either. They share one client and
// one run state; the window lock keeps a second command from starting. The
// run spends the redirection budget of every request the client makes.
//
// A command that throws still ends: the window is unlocked and the run is
// idle again before the exception reaches whoever awaits the command.
class SearchRun
{
public:
    SearchRun(HttpClient &client, RunState &state, EngineTableModel &engines, ResultsModel &results,
              RunHost &host);
    ~SearchRun();
    SearchRun(const SearchRun &) = delete;
    SearchRun &operator=(const SearchRun &) = delete;

    // One complete search run; returns when it has ended.
    QCoro::Task<void> start();
    // One complete result count; returns when it has ended.
    QCoro::Task<void> count();
    // Aborts the transfer in flight, then raises StopFlag.
    void stop();

    bool isBusy() const { return m_busy; }

private:
    class CommandScope;

    // One redirection of the request in flight: it costs one from the
    // budget, and is followed while some is left.
    bool spendRedirect();
    void configureClient();
    QCoro::Task<void> fetchEnginePage(const QByteArray &url);
    // Screens, saves, scores and lists one link.
    QCoro::Task<void> processLink(const QByteArray &link);

    HttpClient &m_client;
    RunState &m_state;
    EngineTableModel &m_engines;
    ResultsModel &m_results;
    RunHost &m_host;
    PageFileNamer m_namer;
    bool m_busy = false;
};
