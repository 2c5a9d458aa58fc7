// The device-proof preparation: the identity that signs this computer's
// request proofs, made for the service's session binding and enrolled once.

#include "app/AppModel.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "auth/CredentialStore.h"
#include "auth/KeychainThread.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Cancellation.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"
#include "networking/SessionEpochBox.h"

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
    if (current && current->sessionBinding() == binding)
        return current;
    if (current)
        current->credentialStore()->remove(current->credentialAccount());
    return std::make_shared<NativeDeviceProofIdentity>(origin, binding, std::move(keychain));
}

// Runs `work` on a thread of its own and hands back its result or its error.
QCoro::Task<std::shared_ptr<NativeDeviceProofIdentity>> offThread(
    std::function<std::shared_ptr<NativeDeviceProofIdentity>()> work)
{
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
    co_await qCoro(thread.get()).waitForFinished();
    if (*failure)
        std::rethrow_exception(*failure);
    co_return *result;
}

} // namespace

QCoro::Task<bool> AppModel::prepareDeviceProof(QUuid preparationId)
{
    const QPointer<AppModel> self(this);
    bool relied = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> ensure = ensureDeviceProofIdentity();
        relied = co_await std::move(ensure);
        if (!relied) {
            requireAlive(self);
            QCoro::Task<> enrolment = enrollDeviceProof();
            co_await std::move(enrolment);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        finishDeviceProofPreparation(preparationId);
    if (failure)
        std::rethrow_exception(failure);
    co_return relied;
}

QCoro::Task<bool> AppModel::ensureDeviceProofIdentity()
{
    const QPointer<AppModel> self(this);
    const quint64 epoch = m_epochBox->read();
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<QString> bindingRequest = api->fetchDeviceProofSessionBinding();
    const QString binding = co_await std::move(bindingRequest);
    requireAlive(self);
    if (m_epochBox->read() != epoch)
        throw OperationCancelled(); // the session ended meanwhile: no key is made for it

    if (!m_deviceProof || m_deviceProof->sessionBinding() != binding) {
        // Noted before the key exists, so that no way out leaves a key nobody knows of.
        noteDeviceProofKey(binding);
        const std::optional<QString> replaced
            = m_deviceProof ? std::optional<QString>(m_deviceProof->sessionBinding()) : std::nullopt;
        std::function<std::shared_ptr<NativeDeviceProofIdentity>()> work
            = [current = m_deviceProof, origin = m_origin, binding, keychain = m_keychain] {
                  return identityFor(current, origin, binding, keychain);
              };
        QCoro::Task<std::shared_ptr<NativeDeviceProofIdentity>> making = offThread(std::move(work));
        std::shared_ptr<NativeDeviceProofIdentity> identity = co_await std::move(making);
        requireAlive(self);
        if (replaced)
            forgetDeviceProofKey(*replaced);
        if (m_epochBox->read() != epoch) {
            // The session ended while the key was being made: it must not outlive it.
            const bool inUse = m_deviceProof && m_deviceProof->credentialAccount() == identity->credentialAccount();
            if (!inUse) {
                QCoro::Task<> removal = m_keychainThread->remove(identity->credentialAccount());
                co_await std::move(removal);
                if (self)
                    forgetDeviceProofKey(binding);
            }
            throw OperationCancelled();
        }
        installDeviceProof(std::move(identity));
    }

    const std::optional<QString> mark = m_defaults->stringValue(defaults_keys::deviceProofEnrolled(m_origin.string));
    co_return m_deviceProof&& mark == binding + QLatin1Char(':') + m_deviceProof->deviceId();
}

void AppModel::noteDeviceProofKey(const QString& binding)
{
    const QString key = defaults_keys::deviceProofKeys(m_origin.string);
    QStringList bindings = m_defaults->value(key).toStringList();
    if (bindings.contains(binding))
        return;
    bindings.append(binding);
    m_defaults->setValue(key, bindings);
    m_defaults->sync();
}

void AppModel::forgetDeviceProofKey(const QString& binding)
{
    const QString key = defaults_keys::deviceProofKeys(m_origin.string);
    QStringList bindings = m_defaults->value(key).toStringList();
    if (bindings.removeAll(binding) == 0)
        return;
    if (bindings.isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->setValue(key, bindings);
}

QCoro::Task<QStringList> AppModel::deleteDeviceProofKeys()
{
    // Every key this computer may hold for the origin: the loaded one, the
    // noted ones and the enrolled one, whether or not it was ever loaded.
    QStringList accounts;
    QHash<QString, QString> bindingOfAccount;
    const auto add = [&](const QString& account, const QString& binding) {
        if (!accounts.contains(account))
            accounts.append(account);
        if (!binding.isEmpty())
            bindingOfAccount.insert(account, binding);
    };
    if (m_deviceProof)
        add(m_deviceProof->credentialAccount(), m_deviceProof->sessionBinding());
    for (const QString& binding : m_defaults->value(defaults_keys::deviceProofKeys(m_origin.string)).toStringList())
        add(NativeDeviceProofIdentity::credentialAccountFor(m_origin, binding), binding);
    if (const auto enrolled = m_defaults->stringValue(defaults_keys::deviceProofEnrolled(m_origin.string))) {
        const QString binding = enrolled->section(QLatin1Char(':'), 0, 0);
        if (!binding.isEmpty())
            add(NativeDeviceProofIdentity::credentialAccountFor(m_origin, binding), binding);
    }

    const QPointer<AppModel> self(this);
    const std::shared_ptr<KeychainThread> keychain = m_keychainThread;
    QStringList failures;
    for (const QString& account : std::as_const(accounts)) {
        bool removed = true;
        try {
            QCoro::Task<> removal = keychain->remove(account);
            co_await std::move(removal);
        } catch (...) {
            removed = false;
            failures << localizedDescription(std::current_exception());
        }
        if (!self)
            co_return failures;
        if (removed && bindingOfAccount.contains(account))
            forgetDeviceProofKey(bindingOfAccount.value(account));
    }
    co_return failures;
}

} // namespace zelmor
