#pragma once

#include "platform/HttpClient.h"
#include "search/PageScreening.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

class EngineTableModel;
class ResultsModel;
class RunHost;
struct RunState;

// The two network commands of the main window, "Start search" and "Count
// result", and the Stop command that ends either. They share one client and
// one run state; the window lock keeps a second command from starting. The
// run spends the redirection budget of every request it makes.
//
// A command that throws still ends: the window is unlocked and the run is
// idle again before the exception reaches whoever awaits the command.
class SearchRun
{
public:
    SearchRun(HttpClient &client, RunState &state, EngineTableModel &engines, ResultsModel &results,
              RunHost &host);
    SearchRun(const SearchRun &) = delete;
    SearchRun &operator=(const SearchRun &) = delete;

    // One complete search run; returns when it has ended.
    QCoro::Task<void> start();
    // One complete result count; returns when it has ended.
    QCoro::Task<void> count();
    // Aborts the transfer in flight, then raises StopFlag.
    void stop();

    bool isBusy() const { return m_busy; }

    // What every request of a command starts from; each command fills in the
    // proxy and header fields from the settings.
    HttpOptions &requestOptions() { return m_options; }

private:
    class CommandScope;

    void configureClient();
    // The engine's page; a failed request leaves what had been read.
    QCoro::Task<QByteArray> fetchEnginePage(const QByteArray &url);
    // One request of the run, which spends the run's redirection budget; a
    // maxBodySize of -1 keeps the client's own cap.
    QCoro::Task<HttpResponse> request(HttpMethod method, const QByteArray &url,
                                      qint64 maxBodySize = -1);
    // Screens, saves, scores and lists one link.
    QCoro::Task<void> processLink(const QByteArray &link);

    HttpClient &m_client;
    RunState &m_state;
    EngineTableModel &m_engines;
    ResultsModel &m_results;
    RunHost &m_host;
    HttpOptions m_options;
    PageFileNamer m_namer;
    bool m_busy = false;
};
