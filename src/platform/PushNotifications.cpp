/*
 * Decides how push notifications are shown and turns taps into routes, with the on/off setting and
 * the device token kept in the defaults store. Results go out through the default notification
 * centre, so other parts of the app observe them by name. Without a store the feature counts as
 * off: nothing is presented and no setting is written, though taps still route.
 */
#include "platform/PushNotifications.h"

#include "core/DefaultsStore.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

namespace zelmor {

std::optional<PushRoute> PushRoute::fromPayload(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    PushRoute route;
    const auto read = [&](const char* key, QString& out) {
        const QVariant field = map.value(QLatin1String(key));
        // The type is checked instead of converted, so a number is refused even though toString
        // could render it. A missing key yields an invalid variant and fails the same way; an
        // empty string passes.
        if (field.typeId() != QMetaType::QString)
            return false;
        out = field.toString();
        return true;
    };
    if (!read("orgId", route.orgId) || !read("worktreeId", route.worktreeId) || !read("chatId", route.chatId))
        return std::nullopt;
    return route;
}

PushNotifications& PushNotifications::shared()
{
    static PushNotifications instance;
    return instance;
}

void PushNotifications::setDefaultsStore(DefaultsStore* store)
{
    m_defaults = store;
}

void PushNotifications::configure()
{
    if (m_defaults && m_defaults->boolValue(enabledKey).value_or(false))
        requestAuthorization();
}

bool PushNotifications::requestAuthorization()
{
    // No provider can register this computer for remote pushes: the request
    // fails, the stored setting is left as it was.
    NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.push-registration-failed"), registrationFailure);
    return false;
}

void PushNotifications::receiveDeviceToken(const QByteArray& token)
{
    // Two lowercase hex digits per byte: 0x0A 0xFF becomes "0aff".
    const QString text = QString::fromLatin1(token.toHex());
    if (m_defaults)
        m_defaults->setValue(deviceTokenKey, text);
    NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.device-token"), text);
}

void PushNotifications::disable()
{
    if (m_defaults) {
        m_defaults->setValue(enabledKey, false);
        m_defaults->remove(deviceTokenKey);
    }
    // Drops a tapped route that is still waiting, even when no store is set.
    pendingRoute.reset();
}

PushPresentation PushNotifications::presentationFor(const QVariant& payload) const
{
    if (!m_defaults || !m_defaults->boolValue(enabledKey).value_or(false))
        return PushPresentation::none;
    const auto route = PushRoute::fromPayload(payload);
    // A payload without a full route cannot be matched to a visible chat, so it is shown.
    if (!route)
        return PushPresentation::bannerAndSound;
    // A chat open in any view silences its own notifications; the scan goes over the values
    // because the hash is keyed by view.
    for (const QString& chatId : visibleChatIDsByView) {
        if (chatId == route->chatId)
            return PushPresentation::none;
    }
    return PushPresentation::bannerAndSound;
}

void PushNotifications::handleTap(const QVariant& payload)
{
    const auto route = PushRoute::fromPayload(payload);
    if (!route)
        return;
    // Kept before posting, so an observer that looks at pendingRoute finds it set, and so does
    // code that starts observing later. A further tap replaces it.
    pendingRoute = route;
    NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.push-route"), QVariant::fromValue(*route));
}

} // namespace zelmor
