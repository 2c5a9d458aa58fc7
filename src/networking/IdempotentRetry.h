#pragma once

// The retry rule of mutations that carry an idempotency key.
//
// A mutation whose reply is lost may or may not have been applied by the
// service. Such a mutation carries a client request id (or operation id) in
// its body, and the body is sent again, unchanged, while the outcome stays
// open: at most three attempts, 250 ms after the first failure and 500 ms
// after the second. The service recognises the repeated key and applies the
// mutation once.

#include "core/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

namespace zelmor {

// The pause between attempts. It must end with `OperationCancelled` as soon
// as the token is cancelled, also when it already is on entry.
using RetrySleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CancellationToken)>;

namespace idempotentRetry {

inline constexpr int maximumAttempts = 3;

// The pause after a failed attempt, numbered from 0: 250 ms, then 500 ms.
constexpr std::chrono::milliseconds pauseAfter(int attemptNumber)
{
    return std::chrono::milliseconds(250) * (attemptNumber + 1);
}

enum class Verdict {
    cancelled, // the caller gave up: end at once, send nothing more
    repeat, // the outcome is open: pause and send the same body again
    final, // the outcome is certain: pass the error on
};

// How the retry treats an attempt's error: a cancellation ends the call; an
// `APIError` whose outcome is uncertain and every transport failure are
// repeated; anything else (a certain `APIError`, a body that cannot be
// encoded, a device proof that cannot be made) is final.
Verdict classify(const std::exception_ptr& error);

// Whether the error shows that the attempt ended before anything was sent:
// no credentials, or a failure to encode the body or to make the device
// proof. Such an attempt says nothing about whether the service applied an
// earlier one.
bool failedBeforeSending(const std::exception_ptr& error);

// The pause used outside tests: `sleepFor`.
RetrySleep defaultSleep();

// Runs `attempt` until it succeeds, or the retry rule ends the call.
//
// Once an attempt has ended with an open outcome, a later attempt that fails
// before sending cannot make the outcome certain: the call then ends with the
// latest open error, so that the issuer keeps the key and a repeat of the
// action does not apply the mutation twice.
template <typename T>
QCoro::Task<T> run(std::function<QCoro::Task<T>()> attempt, CancellationToken token, RetrySleep sleep)
{
    std::exception_ptr openError;
    for (int attemptNumber = 0;; ++attemptNumber) {
        token.throwIfCancelled();
        std::exception_ptr error;
        try {
            co_return co_await attempt();
        } catch (...) {
            error = std::current_exception();
        }

        const Verdict verdict = classify(error);
        if (verdict == Verdict::cancelled)
            throw OperationCancelled();
        if (openError && failedBeforeSending(error))
            std::rethrow_exception(openError);
        if (verdict == Verdict::final || attemptNumber + 1 >= maximumAttempts)
            std::rethrow_exception(error);

        openError = error;
        co_await sleep(pauseAfter(attemptNumber), token);
    }
}

} // namespace idempotentRetry

} // namespace zelmor
