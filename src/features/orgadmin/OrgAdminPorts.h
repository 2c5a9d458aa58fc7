#pragma once

#include "app/DeepLinkRoute.h"
#include "app/ModelValueTypes.h"
#include "models/Chat.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/MeResponse.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/Repo.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"
#include "models/Worktree.h"
#include "platform/PushNotifications.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class DefaultsStore;

// A set-up result that came back through a link: the integration's outcome
// for an organisation (and, for chat channels, the provider).
struct IntegrationCallback {
    QString provider; // chat channels only
    QString result;
    QString orgId;
    bool operator==(const IntegrationCallback&) const = default;
};

// An organisation link waiting for its organisation.
struct OrganizationRoute {
    QString orgId;
    DeepLinkRoute::OrganizationDestination destination;
    bool operator==(const OrganizationRoute&) const = default;
};

// What links and notifications asked for and what still waits for a
// signed-in workspace. The model keeps these across a refused credential and
// drops them on a sign-out by the user.
struct PendingLinks {
    std::optional<IntegrationCallback> gitHubCallback;
    std::optional<IntegrationCallback> linearCallback;
    std::optional<IntegrationCallback> channelCallback;
    std::optional<QString> channelLinkToken;
    std::optional<OrganizationRoute> organizationRoute;
    std::optional<PushRoute> pushRoute;
    std::optional<QString> inviteToken;
    bool operator==(const PendingLinks&) const = default;
};

// What the organisation administration needs of the rest of the model: the
// session (epoch, client, phase, token), the selected organisation and its
// lists, the pending links, the selection it moves to, and the session end.
// Emits `sessionEnded` when the session's state is replaced and
// `selectedOrgChanged` when the organisation on screen changes.
class OrgAdminPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~OrgAdminPorts() override = default;

    // Session.
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual quint64 sessionEpoch() const = 0;
    virtual bool isDemo() const = 0;
    virtual AppPhase phase() const = 0;
    virtual bool hasBearerToken() const = 0;
    virtual bool hasDeviceProof() const = 0;
    // The service origin's normalised text.
    virtual QString originString() const = 0;
    virtual DefaultsStore& defaults() const = 0;
    // The credential store, on its own thread; a missing item fails with `KeychainError::notFound`.
    virtual QCoro::Task<QString> readSecret(QString account) const = 0;
    virtual QCoro::Task<> saveSecret(QString value, QString account) const = 0;
    virtual qint64 nowMilliseconds() const = 0;

    // The user and organisations.
    virtual std::optional<User> user() const = 0;
    virtual QList<Org> orgs() const = 0;
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual std::optional<OrgDetailResponse> orgDetail() const = 0;
    virtual void setOrgDetail(const std::optional<OrgDetailResponse>& detail) = 0;
    // Puts the organisation into the list and, when it is the selected one, the selection.
    virtual void replaceOrg(const Org& org) = 0;
    // The user, organisations, preferences and shortcuts of a fresh "api/me" answer.
    virtual void applyMe(const MeResponse& me) = 0;
    virtual QCoro::Task<> refreshMe() = 0;
    virtual QCoro::Task<> bootstrap() = 0;
    virtual UserPreferences preferences() const = 0;
    virtual void setPreferences(const UserPreferences& preferences) = 0;
    virtual QList<Repo> repos() const = 0;
    virtual void setRepos(const QList<Repo>& repos) = 0;
    virtual QList<WorkerInfo> workers() const = 0;
    virtual void setWorkers(const QList<WorkerInfo>& workers) = 0;
    virtual QList<Worktree> worktrees() const = 0;
    virtual void appendWorktree(const Worktree& worktree) = 0;
    virtual QList<Chat> chats(const QString& worktreeId) const = 0;
    virtual void appendChat(const Chat& chat) = 0;

    // Navigation.
    virtual QCoro::Task<bool> selectOrg(Org org, std::optional<quint64> epoch) = 0;
    virtual QCoro::Task<> selectWorktree(Worktree worktree) = 0;
    virtual QCoro::Task<> selectChat(Chat chat) = 0;
    // Shows a section; `clearSelection` drops the selected worktree and chat first.
    virtual void showSection(PrimarySection section, bool clearSelection) = 0;

    // Messages for the user.
    virtual void showNotice(const QString& message) = 0;
    virtual void setDeepLinkNotice(const QString& message) = 0;

    // Pending links.
    virtual PendingLinks pendingLinks() const = 0;
    virtual void setPendingLinks(const PendingLinks& links) = 0;

    // Failures and mutations.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    virtual QCoro::Task<> performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation) = 0;
    virtual QString clientRequestID(const QString& seed) = 0;
    virtual void removePendingMutation(const QString& seed) = 0;

    // Push notifications on this computer.
    virtual std::optional<QString> deviceToken() const = 0;
    virtual void setDeviceToken(const std::optional<QString>& token) = 0;
    virtual void setPushRegistration(const PushRegistrationState& state) = 0;
    virtual QCoro::Task<> registerPushDevice() = 0;
    virtual void savePushCleanupTombstone(const QString& token, const QString& orgId) = 0;
    virtual void clearPushCleanupTombstone(const QString& token) = 0;
    // Asks the system for permission; true when granted (the token arrives later).
    virtual QCoro::Task<bool> requestPushAuthorization() = 0;
    virtual void disablePushNotifications() = 0;

Q_SIGNALS:
    void sessionEnded();
    void selectedOrgChanged();
};

} // namespace zelmor
