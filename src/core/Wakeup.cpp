/*
 * Records the first reason before emitting, so a waiter resumed by the signal, or one arriving
 * later, reads it.
 */
#include "core/Wakeup.h"

namespace zelmor {

void Wakeup::wake(Reason reason)
{
    if (m_reason != Reason::none || reason == Reason::none)
        return;
    m_reason = reason;
    Q_EMIT fired();
}

QCoro::Task<Wakeup::Reason> Wakeup::wait()
{
    if (m_reason == Reason::none)
        co_await qCoro(this, &Wakeup::fired);
    co_return m_reason;
}

} // namespace zelmor
