#pragma once

#include "core/Cancellation.h"
#include "core/Wakeup.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace zelmor {

// Suspends for `duration`; ends early with `OperationCancelled` when the
// token is cancelled (also when it already is).
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

namespace detail {

template <typename T> struct BoundedOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<Wakeup> wakeup;
};

template <typename T> QCoro::Task<> relayOutcome(QCoro::Task<T> task, std::shared_ptr<BoundedOutcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->wakeup)
        outcome->wakeup->wake(Wakeup::Reason::woken);
}

} // namespace detail

// Awaits `task` for at most `limit`. When the limit passes first, fails with
// the error that `timeoutError` makes; when the token is cancelled first,
// with `OperationCancelled`. Either way the task is no longer waited for (it
// runs on, and its result is dropped). Otherwise yields the task's result or
// rethrows its error.
template <typename T>
QCoro::Task<T> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit, CancellationToken token,
    std::function<std::exception_ptr()> timeoutError)
{
    static_assert(!std::is_void_v<T>, "awaitWithin needs a task with a result");
    token.throwIfCancelled();
    auto outcome = std::make_shared<detail::BoundedOutcome<T>>();
    WakeupPtr wakeup(new Wakeup);
    outcome->wakeup = wakeup.get();
    detail::relayOutcome<T>(std::move(task), outcome);

    Wakeup::Reason reason = Wakeup::Reason::woken;
    if (!outcome->done) {
        Wakeup* raw = wakeup.get();
        QTimer::singleShot(limit, raw, [raw] { raw->wake(Wakeup::Reason::timedOut); });
        const CancellationRegistration registration
            = token.onCancel(raw, [raw] { raw->wake(Wakeup::Reason::cancelled); });
        reason = co_await raw->wait();
    }
    if (outcome->done) {
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        co_return std::move(*outcome->value);
    }
    if (reason == Wakeup::Reason::cancelled)
        throw OperationCancelled();
    std::rethrow_exception(timeoutError());
}

} // namespace zelmor
