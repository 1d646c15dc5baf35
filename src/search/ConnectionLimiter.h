#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <coroutine>
#include <deque>

// Limits the network a run takes: how many request sequences (an engine page,
// or a link's HEAD and GET) are under way at once, and how many of them ask
// one host, so that no site is hammered. Every turn is given on a later pass
// of the event loop, never from inside the one that made room, and never at
// once: a page of links that all fail before any request still lets Stop,
// Ctrl-C and the manifest's timer be heard between them.
class ConnectionLimiter
{
public:
    // Requests to one host at once.
    static constexpr int perHost = 2;

    explicit ConnectionLimiter(int connections) : m_connections(connections) {}
    ConnectionLimiter(const ConnectionLimiter &) = delete;
    ConnectionLimiter &operator=(const ConnectionLimiter &) = delete;

    // One sequence at a time: no host is ever shared.
    bool alone() const { return m_connections <= 1; }
    bool full() const { return m_running >= m_connections; }
    bool idle() const { return m_running == 0; }
    void begin() { ++m_running; }
    void end();

    // Suspends the one who starts the sequences until one of them ends.
    struct Change
    {
        ConnectionLimiter *limiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { limiter->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Change change() { return {this}; }

    // A host's connection, held from its turn until it is released or dropped.
    class HostSlot
    {
    public:
        HostSlot() = default;
        HostSlot(ConnectionLimiter *limiter, QByteArray host)
            : m_limiter(limiter), m_host(std::move(host))
        {}
        HostSlot(HostSlot &&other) noexcept
            : m_limiter(std::exchange(other.m_limiter, nullptr)), m_host(std::move(other.m_host))
        {}
        HostSlot &operator=(HostSlot &&other) noexcept;
        HostSlot(const HostSlot &) = delete;
        HostSlot &operator=(const HostSlot &) = delete;
        ~HostSlot() { release(); }

        void release();

    private:
        ConnectionLimiter *m_limiter = nullptr;
        QByteArray m_host;
    };

    // Suspends until the host has a free connection, and takes it.
    struct HostTurn
    {
        ConnectionLimiter *limiter;
        QByteArray host;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        HostSlot await_resume() { return {limiter, host}; }
    };
    HostTurn hostTurn(const QByteArray &host) { return {this, host}; }

private:
    // Hands the host's connection to the next who waits for it.
    void releaseHost(const QByteArray &host);
    void post(std::coroutine_handle<> handle);

    // Queued resumptions die with it.
    QObject m_context;
    const int m_connections;
    int m_running = 0;
    std::coroutine_handle<> m_waiter;
    QHash<QByteArray, int> m_busy;
    QHash<QByteArray, std::deque<std::coroutine_handle<>>> m_waiting;
};
