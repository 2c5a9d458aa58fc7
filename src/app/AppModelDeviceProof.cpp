// The device-proof preparation: the identity that signs this computer's
// request proofs, made for the service's session binding and enrolled once.

#include "app/AppModel.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "auth/CredentialStore.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Cancellation.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"

#include <QCoro/QCoroThread>
#include <QPointer>
#include <QThread>

namespace zelmor {

namespace {

// Keeps `current` when it is made for `binding`; otherwise deletes its key
// and loads or makes the identity of `binding`. Runs off the GUI thread.
std::shared_ptr<NativeDeviceProofIdentity> identityFor(std::shared_ptr<NativeDeviceProofIdentity> current,
    ServerOrigin origin, QString binding, std::shared_ptr<CredentialStore> keychain)
{
    // A matching identity is handed back as the same object, so its key is neither deleted nor
    // made anew.
    if (current && current->sessionBinding() == binding)
        return current;
    // The old key is removed through the identity's own store and account, before the identity for
    // the new binding is built.
    if (current)
        current->credentialStore()->remove(current->credentialAccount());
    return std::make_shared<NativeDeviceProofIdentity>(origin, binding, std::move(keychain));
}

// Runs `work` on a thread of its own and hands back its result or its error.
QCoro::Task<std::shared_ptr<NativeDeviceProofIdentity>> offThread(
    std::function<std::shared_ptr<NativeDeviceProofIdentity>()> work)
{
    // The thread and the coroutine share these two slots. They need no lock because the coroutine
    // reads them only after the thread has finished.
    auto result = std::make_shared<std::shared_ptr<NativeDeviceProofIdentity>>();
    auto failure = std::make_shared<std::exception_ptr>();
    std::unique_ptr<QThread> thread(QThread::create([work = std::move(work), result, failure] {
        try {
            *result = work();
        } catch (...) {
            *failure = std::current_exception();
        }
    }));
    thread->setObjectName(QStringLiteral("device-identity"));
    thread->start();
    // This suspends the coroutine instead of blocking the calling thread. An error caught on the
    // worker is rethrown below, since an exception must not leave a thread's function.
    co_await qCoro(thread.get()).waitForFinished();
    if (*failure)
        std::rethrow_exception(*failure);
    co_return *result;
}

} // namespace

// The result is true when the stored mark already covered this identity, and false when enrolment
// had to run now. Any failure is rethrown to the caller.
QCoro::Task<bool> AppModel::prepareDeviceProof(QUuid preparationId)
{
    const QPointer<AppModel> self(this);
    bool relied = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> ensure = ensureDeviceProofIdentity();
        relied = co_await std::move(ensure);
        if (!relied) {
            // The model may have been destroyed during the wait, so it is checked before another
            // member is called.
            requireAlive(self);
            QCoro::Task<> enrolment = enrollDeviceProof();
            co_await std::move(enrolment);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is held back so that the preparation is finished after success and failure alike;
    // this is skipped only if the model is gone.
    if (self)
        finishDeviceProofPreparation(preparationId);
    if (failure)
        std::rethrow_exception(failure);
    co_return relied;
}

QCoro::Task<bool> AppModel::ensureDeviceProofIdentity()
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<QString> bindingRequest = api->fetchDeviceProofSessionBinding();
    const QString binding = co_await std::move(bindingRequest);
    requireAlive(self);

    if (!m_deviceProof || m_deviceProof->sessionBinding() != binding) {
        // The work captures its own copies of the members it needs, so the other thread does not
        // reach into the model.
        std::function<std::shared_ptr<NativeDeviceProofIdentity>()> work
            = [current = m_deviceProof, origin = m_origin, binding, keychain = m_keychain] {
                  return identityFor(current, origin, binding, keychain);
              };
        QCoro::Task<std::shared_ptr<NativeDeviceProofIdentity>> making = offThread(std::move(work));
        std::shared_ptr<NativeDeviceProofIdentity> identity = co_await std::move(making);
        // Making the identity was another wait, so the model is checked again before the identity
        // is installed in it.
        requireAlive(self);
        installDeviceProof(std::move(identity));
    }

    // The mark joins binding and device id, for example "b1:d7". A missing mark or a change in
    // either part gives false, which makes prepareDeviceProof enrol.
    const std::optional<QString> mark = m_defaults->stringValue(defaults_keys::deviceProofEnrolled(m_origin.string));
    co_return m_deviceProof&& mark == binding + QLatin1Char(':') + m_deviceProof->deviceId();
}

} // namespace zelmor
