#include "auth/KeychainThread.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <optional>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "zelmor.keychain")

// One operation on its way to the keychain's thread and back.
struct KeychainThreadCall {
    enum class Kind { read, save, remove };
    enum State : int { queued, running, answered, abandoned };

    Kind kind = Kind::read;
    QString account;
    QString value;

    // Moves queued → running → answered on the keychain's thread, or to
    // abandoned on the caller's thread once it stops waiting. The result is
    // written before the call is marked answered and read only after.
    std::atomic<int> state { queued };
    QString result;
    std::exception_ptr error;

    // The caller's signal object while it waits; guarded by `mutex`.
    QMutex mutex;
    detail::KeychainAnswerSignal* waiter = nullptr;
};

// What each account holds as far as this thread has seen it: the value its
// last call on this thread left (a save or a read), or none after a removal or
// a read that found nothing. Accounts no call has touched yet are absent.
// Touched only on the keychain's thread.
using KnownValues = QHash<QString, std::optional<QString>>;

void execute(CredentialStore& store, KeychainThreadCall& call, KnownValues& known)
{
    int expected = KeychainThreadCall::queued;
    if (!call.state.compare_exchange_strong(expected, KeychainThreadCall::running))
        return; // the caller gave up before the call started: it never runs
    bool saved = false;
    try {
        switch (call.kind) {
        case KeychainThreadCall::Kind::read:
            try {
                call.result = store.read(call.account);
                known.insert(call.account, call.result);
            } catch (const KeychainError& error) {
                if (error.kind() == KeychainError::Kind::notFound)
                    known.insert(call.account, std::nullopt);
                else
                    known.remove(call.account);
                throw;
            }
            break;
        case KeychainThreadCall::Kind::save:
            store.save(call.value, call.account);
            saved = true;
            break;
        case KeychainThreadCall::Kind::remove:
            store.remove(call.account);
            known.insert(call.account, std::nullopt);
            break;
        }
    } catch (...) {
        call.error = std::current_exception();
    }

    expected = KeychainThreadCall::running;
    if (call.state.compare_exchange_strong(expected, KeychainThreadCall::answered)) {
        if (saved)
            known.insert(call.account, call.value);
        QMutexLocker lock(&call.mutex);
        if (detail::KeychainAnswerSignal* waiter = call.waiter)
            QMetaObject::invokeMethod(
                waiter, [waiter] { Q_EMIT waiter->answered(); }, Qt::QueuedConnection);
        return;
    }
    // The caller was told that this save failed: its value must not stay. What
    // the account held before comes back when this thread knows it (an earlier
    // save reported as done must still be read afterwards); else it is removed.
    if (saved) {
        const std::optional<QString> previous = known.value(call.account);
        try {
            if (previous)
                store.save(*previous, call.account);
            else
                store.remove(call.account);
            if (!known.contains(call.account))
                known.insert(call.account, std::nullopt);
        } catch (...) {
            known.remove(call.account);
            qCWarning(lcKeychain) << "A keychain save that was reported as failed could not be undone.";
        }
    }
}

// Clears the caller's signal object from the call before it goes, so that the
// keychain's thread never posts to a deleted object (also when the waiting
// task is destroyed while suspended).
class WaiterRegistration {
public:
    explicit WaiterRegistration(std::shared_ptr<KeychainThreadCall> call)
        : m_call(std::move(call))
    { }
    WaiterRegistration(const WaiterRegistration&) = delete;
    WaiterRegistration& operator=(const WaiterRegistration&) = delete;
    ~WaiterRegistration()
    {
        QMutexLocker lock(&m_call->mutex);
        m_call->waiter = nullptr;
    }

    // Registers the signal object; false when the answer is already there.
    bool registerWaiter(detail::KeychainAnswerSignal* waiter)
    {
        QMutexLocker lock(&m_call->mutex);
        if (m_call->state.load() == KeychainThreadCall::answered)
            return false;
        m_call->waiter = waiter;
        return true;
    }

private:
    std::shared_ptr<KeychainThreadCall> m_call;
};

} // namespace

struct KeychainThread::Core {
    std::shared_ptr<CredentialStore> store;
    std::chrono::milliseconds answerTimeout;
    QThread thread;
    QObject* worker = nullptr;
    std::shared_ptr<KnownValues> known = std::make_shared<KnownValues>();

    ~Core()
    {
        thread.quit();
        thread.wait();
        delete worker;
    }

    std::shared_ptr<KeychainThreadCall> post(KeychainThreadCall::Kind kind, QString account, QString value)
    {
        auto call = std::make_shared<KeychainThreadCall>();
        call->kind = kind;
        call->account = std::move(account);
        call->value = std::move(value);
        QMetaObject::invokeMethod(
            worker, [store = store, call, known = known] { execute(*store, *call, *known); }, Qt::QueuedConnection);
        return call;
    }
};

namespace {

// Waits on the caller's thread for the call's answer, at most `timeout`.
QCoro::Task<QString> answerOf(std::shared_ptr<KeychainThread::Core> core, std::shared_ptr<KeychainThreadCall> call,
    std::chrono::milliseconds timeout)
{
    {
        detail::KeychainAnswerSignal waiter;
        WaiterRegistration registration(call);
        if (registration.registerWaiter(&waiter))
            co_await qCoro(&waiter, &detail::KeychainAnswerSignal::answered, timeout);
    }
    int state = call->state.load();
    while (state == KeychainThreadCall::queued || state == KeychainThreadCall::running) {
        if (call->state.compare_exchange_weak(state, KeychainThreadCall::abandoned))
            throw KeychainThread::timedOut();
    }
    if (call->error)
        std::rethrow_exception(call->error);
    QString result = call->result;
    co_return result;
}

QCoro::Task<> discardValue(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

} // namespace

KeychainThread::KeychainThread(std::shared_ptr<CredentialStore> store, std::chrono::milliseconds answerTimeout)
    : m_core(std::make_shared<Core>())
{
    m_core->store = std::move(store);
    m_core->answerTimeout = answerTimeout;
    m_core->thread.setObjectName(QStringLiteral("keychain"));
    m_core->worker = new QObject;
    m_core->worker->moveToThread(&m_core->thread);
    m_core->thread.start();
}

const std::shared_ptr<CredentialStore>& KeychainThread::store() const
{
    return m_core->store;
}

std::chrono::milliseconds KeychainThread::answerTimeout() const
{
    return m_core->answerTimeout;
}

QCoro::Task<QString> KeychainThread::read(QString account) const
{
    auto call = m_core->post(KeychainThreadCall::Kind::read, std::move(account), {});
    return answerOf(m_core, std::move(call), m_core->answerTimeout);
}

QCoro::Task<> KeychainThread::save(QString value, QString account) const
{
    auto call = m_core->post(KeychainThreadCall::Kind::save, std::move(account), std::move(value));
    return discardValue(answerOf(m_core, std::move(call), m_core->answerTimeout));
}

QCoro::Task<> KeychainThread::remove(QString account) const
{
    auto call = m_core->post(KeychainThreadCall::Kind::remove, std::move(account), {});
    return discardValue(answerOf(m_core, std::move(call), m_core->answerTimeout));
}

KeychainError KeychainThread::timedOut()
{
    return KeychainError::fromStatus(QKeychain::OtherError, QStringLiteral("The keychain did not answer in time"));
}

} // namespace zelmor
