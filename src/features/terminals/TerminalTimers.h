#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <map>

class QTimer;

namespace zelmor {

// One-shot timers of the terminal model (acknowledgement trailing sends, the
// legacy open time-out, the persistence debounce, the legacy output flush),
// injectable so that tests move time by hand.
class TerminalTimers {
public:
    using Handle = quint64;
    virtual ~TerminalTimers() = default;
    // Runs `fire` once after `delay` on the GUI thread; never 0.
    virtual Handle start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // A cancelled or fired handle, or 0, is ignored.
    virtual void cancel(Handle handle) = 0;
};

// Timers of the running application, on QTimer.
class QtTerminalTimers final : public QObject, public TerminalTimers {
public:
    using QObject::QObject;
    ~QtTerminalTimers() override;
    Handle start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(Handle handle) override;

private:
    Handle m_next = 0;
    std::map<Handle, QTimer*> m_timers;
};

} // namespace zelmor
