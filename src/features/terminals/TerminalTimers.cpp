/*
 * Keeps running one-shot timers in a map by handle; firing or cancelling removes the entry, so a
 * late cancel finds nothing.
 */
#include "features/terminals/TerminalTimers.h"

#include <QTimer>

namespace zelmor {

QtTerminalTimers::~QtTerminalTimers()
{
    for (auto& [handle, timer] : m_timers)
        delete timer;
}

TerminalTimers::Handle QtTerminalTimers::start(std::chrono::milliseconds delay, std::function<void()> fire)
{
    const Handle handle = ++m_next;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, handle, fire = std::move(fire)] {
        const auto found = m_timers.find(handle);
        if (found == m_timers.end())
            return;
        // The timer is still emitting its signal, so its deletion must wait. Erasing the entry
        // before the callback lets that callback start or cancel timers freely.
        found->second->deleteLater();
        m_timers.erase(found);
        fire();
    });
    m_timers.emplace(handle, timer);
    timer->start(delay);
    return handle;
}

void QtTerminalTimers::cancel(Handle handle)
{
    const auto found = m_timers.find(handle);
    if (found == m_timers.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    m_timers.erase(found);
}

} // namespace zelmor
