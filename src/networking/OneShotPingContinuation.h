#pragma once

#include <QMutex>

#include <exception>
#include <functional>
#include <optional>

namespace zelmor {

// The completion of one pending transport ping, shared by the pong handler and
// the ping's time-out. Whichever resumes it first completes it; the other
// finds it gone. Safe to resume from any thread; the completion runs outside
// the lock.
class OneShotPingContinuation {
public:
    // Called once, with the error of the ping or null when the pong arrived.
    using Continuation = std::function<void(std::exception_ptr error)>;

    explicit OneShotPingContinuation(Continuation continuation)
        : m_continuation(std::move(continuation))
    { }

    // Takes the continuation and completes it with `error` (null: success).
    // Returns whether it was still there; a second call does nothing.
    bool resume(std::exception_ptr error = nullptr)
    {
        std::optional<Continuation> taken;
        {
            QMutexLocker lock(&m_lock);
            taken.swap(m_continuation);
        }
        if (!taken)
            return false;
        (*taken)(std::move(error));
        return true;
    }

private:
    QMutex m_lock;
    std::optional<Continuation> m_continuation;
};

} // namespace zelmor
