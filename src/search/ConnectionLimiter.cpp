#include "search/ConnectionLimiter.h"

#include <QMetaObject>

void ConnectionLimiter::end()
{
    --m_running;
    if (m_waiter)
        post(std::exchange(m_waiter, {}));
}

ConnectionLimiter::HostSlot &ConnectionLimiter::HostSlot::operator=(HostSlot &&other) noexcept
{
    if (this != &other) {
        release();
        m_limiter = std::exchange(other.m_limiter, nullptr);
        m_host = std::move(other.m_host);
    }
    return *this;
}

void ConnectionLimiter::HostSlot::release()
{
    if (ConnectionLimiter *limiter = std::exchange(m_limiter, nullptr))
        limiter->releaseHost(m_host);
}

void ConnectionLimiter::HostTurn::await_suspend(std::coroutine_handle<> handle)
{
    int &busy = limiter->m_busy[host];
    if (busy < perHost) {
        ++busy;
        limiter->post(handle);
        return;
    }
    // The slot is handed over by releaseHost, still counted as busy.
    limiter->m_waiting[host].push_back(handle);
}

void ConnectionLimiter::releaseHost(const QByteArray &host)
{
    const auto waiting = m_waiting.find(host);
    if (waiting != m_waiting.end() && !waiting->empty()) {
        const std::coroutine_handle<> next = waiting->front();
        waiting->pop_front();
        post(next);
        return;
    }
    if (--m_busy[host] <= 0) {
        m_busy.remove(host);
        m_waiting.remove(host);
    }
}

void ConnectionLimiter::post(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        &m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}
