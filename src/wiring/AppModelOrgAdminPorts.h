/*
 * Declares the adapter through which organisation administration code reaches the app model while
 * depending only on the OrgAdminPorts interface. AppModel is merely forward declared, so including
 * this header does not pull in the model. The members fall into plain reads and writes, which need
 * a live model, and tasks, most of which check for one first and may finish after the caller has
 * moved on.
 */
#pragma once

#include "features/orgadmin/OrgAdminPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The organisation administration's view of the app model.
class AppModelOrgAdminPorts final : public OrgAdminPorts {
    Q_OBJECT
public:
    // The model is observed, not owned, and both signal connections end by themselves when either
    // side is destroyed.
    explicit AppModelOrgAdminPorts(AppModel* model);

    std::shared_ptr<const APIClient> api() const override;
    quint64 sessionEpoch() const override;
    bool isDemo() const override;
    AppPhase phase() const override;
    bool hasBearerToken() const override;
    bool hasDeviceProof() const override;
    QString originString() const override;
    DefaultsStore& defaults() const override;
    // The strings are taken by value because a coroutine keeps its own copy of such parameters,
    // while a reference could dangle once the caller's string is gone.
    QCoro::Task<QString> readSecret(QString account) const override;
    QCoro::Task<> saveSecret(QString value, QString account) const override;
    qint64 nowMilliseconds() const override;

    std::optional<User> user() const override;
    QList<Org> orgs() const override;
    std::optional<Org> selectedOrg() const override;
    std::optional<OrgDetailResponse> orgDetail() const override;
    void setOrgDetail(const std::optional<OrgDetailResponse>& detail) override;
    void replaceOrg(const Org& org) override;
    void applyMe(const MeResponse& me) override;
    QCoro::Task<> refreshMe() override;
    QCoro::Task<> bootstrap() override;
    UserPreferences preferences() const override;
    void setPreferences(const UserPreferences& preferences) override;
    QList<Repo> repos() const override;
    void setRepos(const QList<Repo>& repos) override;
    QList<WorkerInfo> workers() const override;
    void setWorkers(const QList<WorkerInfo>& workers) override;
    QList<Worktree> worktrees() const override;
    void appendWorktree(const Worktree& worktree) override;
    QList<Chat> chats(const QString& worktreeId) const override;
    void appendChat(const Chat& chat) override;

    // The epoch is optional and is handed on as given, so an empty one is not replaced by the
    // current epoch here.
    QCoro::Task<bool> selectOrg(Org org, std::optional<quint64> epoch) override;
    QCoro::Task<> selectWorktree(Worktree worktree) override;
    QCoro::Task<> selectChat(Chat chat) override;
    void showSection(PrimarySection section, bool clearSelection) override;

    void showNotice(const QString& message) override;
    void setDeepLinkNotice(const QString& message) override;

    PendingLinks pendingLinks() const override;
    void setPendingLinks(const PendingLinks& links) override;

    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) override;
    QCoro::Task<> performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation) override;
    QString clientRequestID(const QString& seed) override;
    void removePendingMutation(const QString& seed) override;

    std::optional<QString> deviceToken() const override;
    void setDeviceToken(const std::optional<QString>& token) override;
    void setPushRegistration(const PushRegistrationState& state) override;
    QCoro::Task<> registerPushDevice() override;
    void savePushCleanupTombstone(const QString& token, const QString& orgId) override;
    void clearPushCleanupTombstone(const QString& token) override;
    QCoro::Task<bool> requestPushAuthorization() override;
    void disablePushNotifications() override;

private:
    AppModel& model() const;
    // Turns null by itself when the model is destroyed, which is what lets a resumed coroutine
    // notice that.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
