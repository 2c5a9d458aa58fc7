#pragma once

// Cancellation for asynchronous work.
//
// QCoro tasks cannot be cancelled from outside, so work that may be abandoned
// takes a `CancellationToken` and watches it: a source hands out tokens and
// cancels them all at once; a token tells whether cancellation was asked for
// and runs callbacks when it is. Cancellation surfaces as `OperationCancelled`,
// which the top of every detached task swallows: a cancelled task ends
// quietly, with no notice and no change of state.
//
// Typical use:
//
//     CancellationSource source;
//     auto task = load(source.token());   // load() passes the token on
//     …
//     source.cancel();                    // load() ends with OperationCancelled
//
// and, inside a coroutine of a QObject that may die while it is suspended:
//
//     QPointer<Pane> self(this);
//     auto page = co_await api->request<Page>(…, token);
//     requireAlive(self)->apply(page);      // ends quietly once the pane is gone

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace zelmor {

// Thrown by cancellable operations once their token is cancelled.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

namespace detail {
struct CancellationState;
}

// Keeps a cancellation callback registered while it lives.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::shared_ptr<detail::CancellationState> state, quint64 id)
        : m_state(std::move(state))
        , m_id(id)
    { }
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { reset(); }

    // Removes the callback; it will not run after this returns.
    void reset();

private:
    std::shared_ptr<detail::CancellationState> m_state;
    quint64 m_id = 0;
};

// A view of one cancellation source; cheap to copy and safe to use from any
// thread. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    // Throws `OperationCancelled` when cancellation was asked for.
    void throwIfCancelled() const;

    // Runs `callback` in the thread of `context` once the token is cancelled,
    // always from the event loop (never inside the call to `cancel`), and only
    // while both `context` and the returned registration are alive. Cancelling
    // an already cancelled token runs nothing again; registering on one queues
    // the callback at once.
    [[nodiscard]] CancellationRegistration onCancel(QObject* context, std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : m_state(std::move(state))
    { }
    std::shared_ptr<detail::CancellationState> m_state;
};

// Hands out tokens and cancels them. Copies share the same state.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(m_state); }
    bool isCancelled() const;
    // Cancels every token of this source; later calls do nothing.
    void cancel();

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

// The guard after a `co_await` in a coroutine of a QObject: the object, or
// `OperationCancelled` when it was destroyed meanwhile, so the task ends quietly.
template <typename T> T* requireAlive(const QPointer<T>& object)
{
    if (!object)
        throw OperationCancelled();
    return object.data();
}

// Runs a task that nobody awaits. It ends quietly when cancelled; any other
// error that escapes it is logged under `name` with its user-facing text and
// dropped. Tasks should catch their own errors; this is the last net.
void runDetached(QCoro::Task<> task, const char* name);

} // namespace zelmor
