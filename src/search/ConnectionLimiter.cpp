#include "search/ConnectionLimiter.h"

#include <QMetaObject>

void ConnectionLimiter::end()
{
    --m_running;
    if (m_waiter)
        post(std::exchange(m_waiter, {}));
}

void ConnectionLimiter::post(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        &m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}
