#pragma once

#include "auth/CredentialStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace zelmor {

namespace detail {

// Tells the waiting caller, on the caller's own thread, that its keychain call
// has an answer.
class KeychainAnswerSignal : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void answered();
};

} // namespace detail

// The keychain's own thread: every operation of a credential store runs there,
// one at a time in the order the calls were made, and the caller awaits the
// answer without ever blocking its own thread. A keychain that asks the user
// to unlock it therefore never freezes the window.
//
// Each call waits at most `answerTimeout` for its answer and then fails with a
// `status` error. What the caller was told is what later reads see:
// - a call whose caller stopped waiting before it started never runs;
// - a save whose caller stopped waiting while it ran is undone when it ends
//   (the account gets back what it held before, as far as this thread saw it, or is removed), so its value never turns
//   up after its caller was told the save failed;
// - a removal that ends after its caller stopped waiting stays done: the
//   caller was told it may not have happened and repeats it.
//
// The operations are started at once, when they are called (before the
// returned task is first awaited), and may be called from any thread that
// runs an event loop. Copies share one thread.
class KeychainThread {
public:
    static constexpr std::chrono::milliseconds defaultAnswerTimeout { 20'000 };

    explicit KeychainThread(
        std::shared_ptr<CredentialStore> store, std::chrono::milliseconds answerTimeout = defaultAnswerTimeout);

    const std::shared_ptr<CredentialStore>& store() const;
    std::chrono::milliseconds answerTimeout() const;

    // The store's `read`, `save` and `remove`, run on the keychain's thread.
    QCoro::Task<QString> read(QString account) const;
    QCoro::Task<> save(QString value, QString account) const;
    QCoro::Task<> remove(QString account) const;

    // The error of a call that did not answer in time.
    static KeychainError timedOut();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace zelmor
