// Registration of this computer's push token for the selected organisation.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/ModelErrors.h"
#include "core/DefaultsStore.h"
#include "networking/APIClient.h"
#include "networking/APIError.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// Registers the device token for the selected organisation and publishes each stage as the push
// registration state. registerPushDevice ends early as disabled when push is switched off, or as
// waiting when the device token, the organisation or the session token is missing, so it has to be
// called again once they are there. Each call past the demo check draws a new attempt id, and
// after the request only the latest attempt, in the same epoch and with push still on, may publish
// its outcome.
const QString pushPlatform = QStringLiteral("apns-macos");
const QString pushNotConfigured = QStringLiteral("push_not_configured");

} // namespace

QCoro::Task<> AppModel::registerPushDevice()
{
    SignInArea& signIn = *m_signIn;
    if (m_isDemo) {
        signIn.pushRegistration.set(PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        co_return;
    }
    const quint64 epoch = m_epochBox->read();
    const QUuid attempt = QUuid::createUuid();
    // Set before the switch is read, so a call made after push was turned off also retires a
    // request still out.
    signIn.pushRegistrationID = attempt;
    const auto enabled = [this] { return m_defaults->value(defaults_keys::pushNotificationsEnabled).toBool(); };
    if (!enabled()) {
        signIn.pushRegistration.set(PushRegistrationState::of(PushRegistrationState::Kind::disabled));
        co_return;
    }
    // Token and organisation are copied, as both may change during the request and are compared
    // with the current ones afterwards.
    const std::optional<QString> deviceToken = m_deviceToken;
    const std::optional<Org> org = orgHooks().selectedOrg();
    if (!deviceToken || !org || !m_tokenBox->read()) {
        if (enabled())
            signIn.pushRegistration.set(PushRegistrationState::of(PushRegistrationState::Kind::waitingForToken));
        co_return;
    }
    signIn.pushRegistration.set(PushRegistrationState::of(PushRegistrationState::Kind::registering));

    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> request = m_api->registerPushDevice(*deviceToken, pushPlatform, org->id);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_epochBox->read() != epoch || m_signIn->pushRegistrationID != attempt || !enabled())
        co_return;
    if (!failure) {
        const std::optional<Org>& selected = orgHooks().selectedOrg();
        // A success counts only for the pair it was sent for; if either has changed since, the
        // current pair is not registered by it.
        if (!selected || selected->id != org->id || m_deviceToken != deviceToken)
            co_return;
        m_signIn->pushRegistration.set(PushRegistrationState::of(PushRegistrationState::Kind::registered));
        clearPushCleanupTombstone(deviceToken);
        co_return;
    }
    const std::optional<APIError> apiError = asAPIError(failure);
    // This code means that the server has no push set up, so it is shown as unavailable with the
    // server's message; other errors become a failure.
    if (apiError && apiError->kind() == APIError::Kind::http && apiError->code() == pushNotConfigured)
        m_signIn->pushRegistration.set(PushRegistrationState::unavailable(apiError->message()));
    else
        m_signIn->pushRegistration.set(PushRegistrationState::failed(localizedDescription(failure)));
}

} // namespace zelmor
