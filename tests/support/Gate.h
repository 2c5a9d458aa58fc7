#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <utility>
#include <vector>

namespace zelmor::test {

// A gate a test opens by hand: tasks that wait on it stay suspended until
// `open`, which resumes every waiter before it returns, so the test decides
// the order of events instead of a timer. Outlives every task that waits on it.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool isOpen() const { return m_open; }

    // Ends once the gate is open (at once when it already is).
    QCoro::Task<> wait() { co_await Waiter { this }; }

    void open()
    {
        m_open = true;
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

private:
    struct Waiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept { }
    };

    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace zelmor::test
