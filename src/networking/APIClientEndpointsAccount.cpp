// Account and device operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

// Sends the account and device requests through the inheriting client and shapes each reply for
// the caller: dropped, passed on whole, unwrapped to one field, or checked first. The session
// binding and the enrolment are the checked ones, and both end in `invalidResponse` when the reply
// does not fit. The operations hand back the helper's task instead of awaiting it themselves, so
// their own locals are gone once they return.
QCoro::Task<> APIClientEndpoints::revokeNativeDevice(QString deviceId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::revokeNativeDevice(deviceId), cancel));
}

QCoro::Task<> APIClientEndpoints::deleteDirectTicket(QString ticketId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::deleteDirectTicket(ticketId), cancel));
}

QCoro::Task<UserPreferences> APIClientEndpoints::fetchPreferences(CancellationToken cancel) const
{
    return endpointTasks::map(endpointTasks::send(client(), endpoints::fetchPreferences(), cancel),
        [](const UserPreferencesResponse& reply) { return reply.preferences; });
}

QCoro::Task<PromptSettingsResponse> APIClientEndpoints::fetchPromptSettings(
    QString orgId, std::optional<QString> repoId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchPromptSettings(orgId, repoId), cancel);
}

namespace {

// The session binding is a SHA-256 digest in lower-case hexadecimal.
bool isSessionBinding(const QString& text)
{
    // A SHA-256 digest has 32 bytes at two hexadecimal digits each, hence 64 characters; an empty
    // text fails here too.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        // Upper-case digits are refused as well: "3f" passes, "3F" does not.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString checkedSessionBinding(const NativeSessionBindingResponse& reply)
{
    if (!isSessionBinding(reply.sessionBinding))
        throw APIError::invalidResponse();
    return reply.sessionBinding;
}

// Both parameters are taken by value because the coroutine may resume after `enrollDeviceProof`
// has returned; a reference to the id in its local `body` would dangle by then.
QCoro::Task<> checkEnrolledDevice(QCoro::Task<EnrollDeviceProofResponse> reply, QString deviceId)
{
    const EnrollDeviceProofResponse enrolled = co_await std::move(reply);
    if (enrolled.deviceId != deviceId)
        throw APIError::invalidResponse();
}

QCoro::Task<> missingCredentials()
{
    throw APIError::missingCredentials();
    // Never reached, but its presence makes this function a coroutine, so the exception is kept in
    // the task and surfaces when the caller awaits it, not at the call.
    co_return;
}

} // namespace

QCoro::Task<QString> APIClientEndpoints::fetchDeviceProofSessionBinding(CancellationToken cancel) const
{
    return endpointTasks::map(
        endpointTasks::send(client(), endpoints::fetchDeviceProofSessionBinding(), cancel), checkedSessionBinding);
}

QCoro::Task<> APIClientEndpoints::enrollDeviceProof(CancellationToken cancel) const
{
    // Holding a shared pointer of its own keeps the provider alive while its three values are read
    // below.
    const std::shared_ptr<NativeDeviceProofProviding> provider = client().configuration().deviceProof;
    if (!provider)
        return missingCredentials();
    // The id is read once and kept in the body, so the id compared with the reply is the very one
    // that was sent.
    const EnrollDeviceProofBody body { provider->deviceId(), provider->displayName(), provider->publicKey() };
    return checkEnrolledDevice(
        endpointTasks::send(client(), endpoints::enrollDeviceProof(), body, cancel), body.deviceId);
}

QCoro::Task<UserPreferences> APIClientEndpoints::updatePreferences(
    UpdateUserPreferencesBody preferences, CancellationToken cancel) const
{
    return endpointTasks::map(endpointTasks::send(client(), endpoints::updatePreferences(), preferences, cancel),
        [](const UserPreferencesResponse& reply) { return reply.preferences; });
}

QCoro::Task<KeyboardShortcutPreferences> APIClientEndpoints::updateKeyboardShortcuts(
    QMap<QString, ZelmorShortcutBinding> bindings, CancellationToken cancel) const
{
    const UpdateKeyboardShortcutPreferencesBody body { std::move(bindings) };
    return endpointTasks::map(endpointTasks::send(client(), endpoints::updateKeyboardShortcuts(), body, cancel),
        [](const KeyboardShortcutPreferencesResponse& reply) { return reply.keyboardShortcuts; });
}

} // namespace zelmor
