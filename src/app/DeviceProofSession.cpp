// The device-proof preparation: the identity that signs this computer's
// request proofs, made for the service's session binding and enrolled once.

#include "app/DeviceProofSession.h"

#include "app/AppModel.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "auth/CredentialStore.h"
#include "auth/KeychainThread.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "core/Cancellation.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"
#include "networking/DeviceRecords.h"
#include "networking/EndpointCatalogue.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QCoro/QCoroThread>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace zelmor {

Q_LOGGING_CATEGORY(lcLaunch, "zelmor.launch", QtWarningMsg)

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

QCoro::Task<bool> runDeviceProofPreparation(QPointer<DeviceProofSession> session, QPointer<AppModel> model, QUuid id)
{
    bool ready = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> preparation = requireAlive(model)->deviceProofs().prepareDeviceProof(id);
        ready = co_await std::move(preparation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (session) {
        session->finishDeviceProofPreparation(id);
        session->setDeviceProofRetryOwed(isServiceUnreachable(failure));
    }
    if (failure) {
        qCWarning(lcLaunch) << "The device proof could not be prepared:" << localizedDescription(failure);
        std::rethrow_exception(failure);
    }
    co_return ready;
}

// The device enrolment request: the identity's id, name and public key; the
// reply must name the same device.
QCoro::Task<> enrolDevice(std::shared_ptr<const APIClient> api)
{
    const std::shared_ptr<NativeDeviceProofProviding> identity = api->configuration().deviceProof;
    if (!identity)
        throw APIError::missingCredentials();
    const EnrollDeviceProofBody body { identity->deviceId(), identity->displayName(), identity->publicKey() };
    QCoro::Task<EnrollDeviceProofResponse> call
        = api->send<EnrollDeviceProofResponse>(endpoints::enrollDeviceProof(), body);
    const EnrollDeviceProofResponse reply = co_await std::move(call);
    if (reply.deviceId != identity->deviceId())
        throw APIError::invalidResponse();
}

} // namespace

DeviceProofSession::DeviceProofSession(AppModel& model)
    : m_model(model)
{ }

DeviceProofSession::~DeviceProofSession() = default;

void DeviceProofSession::installDeviceProof(std::shared_ptr<NativeDeviceProofIdentity> identity)
{
    m_identity = std::move(identity);
    m_model.configureClients(m_model.origin().url);
}

void DeviceProofSession::dropDeviceProof()
{
    if (!m_identity)
        return;
    m_identity.reset();
    // Later requests must not carry the deleted key.
    m_model.configureClients(m_model.origin().url);
}

void DeviceProofSession::finishDeviceProofPreparation(const QUuid& preparationId)
{
    if (m_preparation && m_preparation->id == preparationId)
        m_preparation.reset();
}

QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> DeviceProofSession::readyDeviceProof()
{
    // Copies: g++ 12 moves out of a member named in `co_return`.
    if (m_identity) {
        const std::shared_ptr<NativeDeviceProofProviding> identity = m_identity;
        co_return identity;
    }
    // A preparation that failed because the service could not be reached
    // runs again for the next request of a session, rather than leaving every
    // later request without a proof; one the service refused is not asked again.
    // A preparation of an earlier session is never waited for: it ends for
    // that session, with its cancellation.
    const bool preparing = m_preparation && m_preparation->epoch == m_model.epochBox()->read();
    if (!preparing && (m_model.isDemo() || !m_model.tokenBox()->read() || !m_retryOwed))
        co_return std::shared_ptr<NativeDeviceProofProviding>();
    const QPointer<DeviceProofSession> self(this);
    const SharedTask<bool> preparation = preparing ? m_preparation->task : deviceProofPreparationTask();
    co_await preparation.result();
    const std::shared_ptr<NativeDeviceProofProviding> identity = requireAlive(self)->m_identity;
    co_return identity;
}

SharedTask<bool> DeviceProofSession::deviceProofPreparationTask()
{
    const quint64 epoch = m_model.epochBox()->read();
    if (m_preparation && m_preparation->epoch == epoch)
        return m_preparation->task;
    const QUuid id = QUuid::createUuid();
    // The record exists before the preparation starts, so that one which ends
    // at once still clears it.
    m_preparation = Preparation { id, epoch, {} };
    const SharedTask<bool> task = SharedTask<bool>::start(
        runDeviceProofPreparation(QPointer<DeviceProofSession>(this), QPointer<AppModel>(&m_model), id));
    if (m_preparation && m_preparation->id == id)
        m_preparation->task = task;
    return task;
}

QCoro::Task<> DeviceProofSession::enrollDeviceProof()
{
    const QPointer<DeviceProofSession> self(this);
    QCoro::Task<> enrolment = enrolDevice(m_model.api());
    co_await std::move(enrolment);
    if (!self)
        co_return;
    if (m_identity)
        m_model.defaults().setValue(defaults_keys::deviceProofEnrolled(m_model.origin().string),
            m_identity->sessionBinding() + QLatin1Char(':') + m_identity->deviceId());
}

QCoro::Task<bool> DeviceProofSession::prepareDeviceProof(QUuid preparationId)
{
    const QPointer<DeviceProofSession> self(this);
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

QCoro::Task<bool> DeviceProofSession::ensureDeviceProofIdentity()
{
    const QPointer<DeviceProofSession> self(this);
    const quint64 epoch = m_model.epochBox()->read();
    const std::shared_ptr<const APIClient> api = m_model.api();
    QCoro::Task<QString> bindingRequest = api->fetchDeviceProofSessionBinding();
    const QString binding = co_await std::move(bindingRequest);
    requireAlive(self);
    if (m_model.epochBox()->read() != epoch)
        throw OperationCancelled(); // the session ended meanwhile: no key is made for it

    if (!m_identity || m_identity->sessionBinding() != binding) {
        // Noted before the key exists, so that no way out leaves a key nobody knows of.
        noteDeviceProofKey(binding);
        const std::optional<QString> replaced
            = m_identity ? std::optional<QString>(m_identity->sessionBinding()) : std::nullopt;
        std::function<std::shared_ptr<NativeDeviceProofIdentity>()> work
            = [current = m_identity, origin = m_model.origin(), binding, keychain = m_model.keychain()] {
                  return identityFor(current, origin, binding, keychain);
              };
        QCoro::Task<std::shared_ptr<NativeDeviceProofIdentity>> making = offThread(std::move(work));
        std::shared_ptr<NativeDeviceProofIdentity> identity = co_await std::move(making);
        requireAlive(self);
        if (replaced)
            forgetDeviceProofKey(*replaced);
        if (m_model.epochBox()->read() != epoch) {
            // The session ended while the key was being made: it must not outlive it.
            const bool inUse = m_identity && m_identity->credentialAccount() == identity->credentialAccount();
            if (!inUse) {
                QCoro::Task<> removal = m_model.keychainThread()->remove(identity->credentialAccount());
                co_await std::move(removal);
                if (self)
                    forgetDeviceProofKey(binding);
            }
            throw OperationCancelled();
        }
        installDeviceProof(std::move(identity));
    }

    const std::optional<QString> mark
        = m_model.defaults().stringValue(defaults_keys::deviceProofEnrolled(m_model.origin().string));
    co_return m_identity&& mark == binding + QLatin1Char(':') + m_identity->deviceId();
}

void DeviceProofSession::noteDeviceProofKey(const QString& binding)
{
    const QString key = defaults_keys::deviceProofKeys(m_model.origin().string);
    QStringList bindings = m_model.defaults().value(key).toStringList();
    if (bindings.contains(binding))
        return;
    bindings.append(binding);
    m_model.defaults().setValue(key, bindings);
    m_model.defaults().sync();
}

void DeviceProofSession::forgetDeviceProofKey(const QString& binding)
{
    const QString key = defaults_keys::deviceProofKeys(m_model.origin().string);
    QStringList bindings = m_model.defaults().value(key).toStringList();
    if (bindings.removeAll(binding) == 0)
        return;
    if (bindings.isEmpty())
        m_model.defaults().remove(key);
    else
        m_model.defaults().setValue(key, bindings);
}

QCoro::Task<QStringList> DeviceProofSession::deleteDeviceProofKeys()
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
    if (m_identity)
        add(m_identity->credentialAccount(), m_identity->sessionBinding());
    for (const QString& binding :
        m_model.defaults().value(defaults_keys::deviceProofKeys(m_model.origin().string)).toStringList())
        add(NativeDeviceProofIdentity::credentialAccountFor(m_model.origin(), binding), binding);
    if (const auto enrolled
        = m_model.defaults().stringValue(defaults_keys::deviceProofEnrolled(m_model.origin().string))) {
        const QString binding = enrolled->section(QLatin1Char(':'), 0, 0);
        if (!binding.isEmpty())
            add(NativeDeviceProofIdentity::credentialAccountFor(m_model.origin(), binding), binding);
    }

    const QPointer<DeviceProofSession> self(this);
    const std::shared_ptr<KeychainThread> keychain = m_model.keychainThread();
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
