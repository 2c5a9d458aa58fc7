#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace zelmor {

class DefaultsStore;

// The organisation, worktree and chat a push notification points at.
struct PushRoute {
    QString orgId;
    QString worktreeId;
    QString chatId;

    bool operator==(const PushRoute&) const = default;

    // From the value under "zelmor" of a notification's payload: a map whose
    // "orgId", "worktreeId" and "chatId" are all strings; else none.
    static std::optional<PushRoute> fromPayload(const QVariant& value);
};

// How a notification that arrives while the app is in front is presented.
enum class PushPresentation { none, bannerAndSound };

// Push notifications on this computer. There is no remote push provider
// here: asking for authorisation reports a registration failure through
// "zelmorapp.push-registration-failed" and the rest of the app takes its
// failure path. Tapped local notifications still route into the app.
class PushNotifications : public QObject {
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("ZelmorPushNotificationsEnabled");
    static inline const QString deviceTokenKey = QStringLiteral("ZelmorLastAPNsDeviceToken");
    static inline const QString registrationFailure
        = QStringLiteral("Remote notifications are not available on this computer.");

    static PushNotifications& shared();

    // The store the settings live in; must outlive its use.
    void setDefaultsStore(DefaultsStore* store);

    std::optional<PushRoute> pendingRoute;
    QHash<QUuid, QString> visibleChatIDsByView;

    void configure();
    bool requestAuthorization();
    void receiveDeviceToken(const QByteArray& token);
    void disable();

    PushPresentation presentationFor(const QVariant& payload) const;
    // A tap on a notification: keeps and posts its route when it has one.
    void handleTap(const QVariant& payload);

private:
    DefaultsStore* m_defaults = nullptr;
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::PushRoute)
