#pragma once

#include <QObject>
#include <coroutine>

// Limits how many request sequences of a run (an engine page, or a link's HEAD
// and GET) are under way at once; the client limits how many talk to one host.
// Whoever waits is resumed on a later pass of the event loop, never from
// inside the one that made room.
class ConnectionLimiter
{
public:
    explicit ConnectionLimiter(int connections) : m_connections(connections) {}
    ConnectionLimiter(const ConnectionLimiter &) = delete;
    ConnectionLimiter &operator=(const ConnectionLimiter &) = delete;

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

private:
    void post(std::coroutine_handle<> handle);

    // Queued resumptions die with it.
    QObject m_context;
    const int m_connections;
    int m_running = 0;
    std::coroutine_handle<> m_waiter;
};
