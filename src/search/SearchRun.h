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
// one run state; the window lock keeps a second command from starting.
class SearchRun
{
public:
    SearchRun(HttpClient &client, RunState &state, EngineTableModel &engines, ResultsModel &results,
              RunHost &host);

    // One complete search run; returns when it has ended.
    QCoro::Task<void> start();
    // One complete result count; returns when it has ended.
    QCoro::Task<void> count();
    // Aborts the transfer in flight, then raises StopFlag.
    void stop();

    bool isBusy() const { return m_busy; }

    // Milliseconds of network silence after which a request fails.
    void setSilenceTimeout(int milliseconds) { m_options.silenceTimeout = milliseconds; }

private:
    void configureClient();
    // The engine's page; a failed request leaves what had been read.
    QCoro::Task<QByteArray> fetchEnginePage(const QByteArray &url);
    // One request of the run, which spends the run's redirection budget.
    QCoro::Task<HttpResponse> request(HttpMethod method, const QByteArray &url);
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
