#pragma once

#include "core/Cancellation.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zelmor {

// A task that runs once and may be awaited by any number of callers, each of
// which gets its result (or its error). The work starts as soon as the shared
// task is made and runs to its end whether or not anybody waits. Confined to
// the thread that made it.
template <typename T> class SharedTask {
public:
    SharedTask() = default;

    // Starts `work` at once.
    static SharedTask start(QCoro::Task<T> work)
    {
        SharedTask shared;
        shared.m_state = std::make_shared<State>();
        runDetached(run(std::move(work), shared.m_state), "shared task");
        return shared;
    }

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->finished; }
    // Whether two handles name the same run.
    bool operator==(const SharedTask& other) const { return m_state == other.m_state; }

    // Waits for the run's end: its value, or its error rethrown.
    QCoro::Task<T> result() const { return wait(m_state); }

private:
    struct State {
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds the state by plain pointer: the waiting coroutine keeps it alive.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };

    static QCoro::Task<> run(QCoro::Task<T> work, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await std::move(work));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(state->waiters);
        for (const auto waiter : waiters)
            waiter.resume();
    }

    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        if (!state)
            throw OperationCancelled();
        Awaiter awaiter { state.get() };
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        // Through a const reference: QCoro's forwarding return_value would
        // move out of a non-const lvalue, leaving nothing for the next waiter.
        const T& value = *state->value;
        co_return value;
    }

    std::shared_ptr<State> m_state;
};

} // namespace zelmor
