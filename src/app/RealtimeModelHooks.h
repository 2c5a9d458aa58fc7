#pragma once

// What the model's core calls of the organisation's realtime area: the start
// and the stop of the realtime client of the selected organisation, the
// reconciliation of its lists, the end of its refresh tasks and of its
// session, and the push clean-up of a sign-out, which needs this computer's
// push token. The area keeps and announces the connection state and the push
// registration; views read them on the area and watch its signals. The
// organisation feature's realtime area implements it and registers on every
// model.

#include "app/ModelValueTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

class RealtimeModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces the realtime client with a started one for `orgId`.
    virtual QCoro::Task<> connectRealtime(QString orgId) = 0;
    // Stops the session's realtime client, when there is one, and drops it
    // unless the session ended meanwhile.
    virtual QCoro::Task<> stopRealtimeClient() = 0;
    // The session's state was replaced with an empty one: the area's goes
    // with it, and the connection is announced offline.
    virtual void resetSession() = 0;
    // The state of the realtime connection, as the session shows it.
    virtual const ConnectionState& connection() const = 0;
    virtual void setConnection(ConnectionState state) = 0;
    // The state of push registration on this computer.
    virtual void setPushRegistration(const PushRegistrationState& state) = 0;
    // Refetches the organisation's lists after updates may have been lost and
    // merges them; a failure shows a notice (led by `reason`) and forces the
    // realtime client to reconnect. Only the newest run applies anything.
    virtual QCoro::Task<> reconcileOrgState(quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh)
        = 0;
    // Cancels the organisation's refresh tasks (detail, pull-request status).
    virtual void cancelOrgRefreshTasks() = 0;

    // The push token of this computer, as the device-token handler keeps it
    // (read from the defaults when the area is made).
    virtual const std::optional<QString>& deviceToken() const = 0;
    virtual void setDeviceToken(std::optional<QString> token) = 0;
    // The record of a push token the service may still hold for `orgId`, kept
    // until the service is told; cleared only for the token it names.
    virtual void savePushCleanupTombstone(const QString& token, const QString& orgId) = 0;
    virtual void clearPushCleanupTombstone(const std::optional<QString>& token) = 0;

Q_SIGNALS:
    void connectionChanged();
    void pushRegistrationChanged();
};

} // namespace zelmor
