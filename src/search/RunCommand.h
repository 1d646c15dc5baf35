#pragma once

#include "engines/EngineAnswer.h"
#include "engines/EngineQuery.h"
#include "search/SearchRun.h"

#include <optional>

// The proxy and header fields of every request of a command, from the
// settings.
HttpOptions withSettings(HttpOptions options, const Settings &settings);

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

    // What the pattern reads from an engine page: links for a search, totals
    // for a count.
    enum class Asked
    {
        Links,
        Totals,
    };

    struct EnginePage
    {
        QByteArray queryUrl;   // where the engine was asked, secrets and all
        EngineReading reading; // the links as the run follows them, the totals
        qint64 bytes = 0;      // the answer's size as it arrived
        qsizetype entry = 0;   // its place in the run's engine report
    };

    Command(SearchRun &run, RunHost::CommandKind kind, const CommandOptions &options,
            const Captions &captions);
    // A command on the rows listed: they, the engine report, the bars and
    // the run's progress stay as they are.
    Command(SearchRun &run, RunHost::CommandKind kind, const CommandOptions &options);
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

    // The engine in this row asked for countText results, with a redirection
    // budget of its own, and its answer read in its own character set; a
    // failed request leaves what had been read. An engine whose secrets are
    // not all set is not asked. Starts the engine's entry in the run's
    // report, which reportFound ends; the entry shows the engine's address
    // with its secrets' names in place of their values.
    QCoro::Task<EnginePage> enginePage(int row, const QByteArray &countText, Asked asked);
    // enginePage in its two steps, for a driver that asks several engines at
    // once and still wants their report entries in the order it started
    // them: the first reads the secrets and starts the entry, the second
    // sends the request, if the first found it should be sent.
    struct EngineTurn
    {
        EngineRow engine;
        EngineQuery query;
        EnginePage page;
        int redirectsLeft = 0;
        bool send = false;
    };
    QCoro::Task<EngineTurn> engineTurn(int row, const QByteArray &countText, Asked asked);
    QCoro::Task<EnginePage> askEngine(EngineTurn turn);
    // The per-link step once more on a listed row, with the options as they
    // stand: its link sized, downloaded, saved and scored into the row, which
    // keeps its place until its new value moves it. With saving on, the page
    // goes into runFolder, under the row's own name when it has one there
    // that no other row shares, else the next free number; the row's old
    // page is replaced by what this step saves, which may be nothing (a page
    // refused, failed or stopped, or saving off), so that the row and the
    // folder tell the page as it is now. Neither a driver's progress nor the
    // "Show only good result" filter applies: the row stays.
    QCoro::Task<void> screenListedRow(quint64 row, const QString &runFolder);
    // What the pattern read from the page of that entry; tells the window.
    void reportFound(qsizetype entry, qsizetype found);
    // One request, which spends redirectsLeft. Without a body limit of its
    // own, the client's cap holds. A link of a remote engine's page is asked
    // without privateAddresses. With a sink, the body goes there.
    QCoro::Task<HttpResponse> request(HttpMethod method, const QByteArray &url, int &redirectsLeft,
                                      std::optional<qint64> maxBodySize = std::nullopt,
                                      bool privateAddresses = true, BodySink *sink = nullptr);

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
