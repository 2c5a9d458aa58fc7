#pragma once

#include <QMutex>
#include <QtGlobal>

namespace zelmor {

// The session epoch behind its own lock: a counter that starts at 0 and only
// grows, by one at a time. Work notes it when it starts and, after each wait,
// changes nothing once it has moved on. Safe to use from any thread.
class SessionEpochBox {
public:
    SessionEpochBox() = default;
    SessionEpochBox(const SessionEpochBox&) = delete;
    SessionEpochBox& operator=(const SessionEpochBox&) = delete;

    quint64 read() const
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    // Moves the epoch on by one and returns the new value.
    quint64 advance()
    {
        QMutexLocker lock(&m_mutex);
        return ++m_value;
    }

    // Runs `action` while holding the lock, so the epoch cannot move on
    // meanwhile, but only when `epoch` is still the current one. Returns
    // whether it ran; an error of `action` passes through (the lock is freed).
    template <typename Action> bool runIfCurrent(quint64 epoch, Action&& action)
    {
        QMutexLocker lock(&m_mutex);
        if (epoch != m_value)
            return false;
        action();
        return true;
    }

private:
    mutable QMutex m_mutex;
    quint64 m_value = 0;
};

} // namespace zelmor
