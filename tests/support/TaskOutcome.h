#pragma once

// Waiting for a task in a test. QCoro::waitFor never returns when the task
// throws; `settle` waits in a nested event loop and hands back the value or
// the error, so a test can assert on either.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace zelmor::test {

template <typename T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    // The error as `E`, or null when there is none or it is of another type.
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& typed) {
            return typed;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <> struct TaskOutcome<void> {
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& typed) {
            return typed;
        } catch (...) {
            return std::nullopt;
        }
    }
};

namespace detail {

template <typename T> QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace detail

// Runs the event loop until `task` ends; never throws the task's error.
template <typename T> TaskOutcome<T> settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(detail::captureOutcome<T>(std::move(task)));
}

} // namespace zelmor::test
