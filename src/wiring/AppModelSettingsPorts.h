#pragma once

#include "features/settings/SettingsPorts.h"

#include <QPointer>

#include <memory>

namespace zelmor {

class AppModel;
class DesktopLauncher;
class DesktopWorkerManager;
class DesktopWorkerModelPort;
class SettingsArea;

// The settings screen's ports over the app model. Trusted devices, workers
// and the organisation's integrations are the administration area's; the
// operations of the screen's own go straight to the service. On demo data
// the changes stay local.
class AppModelSettingsPorts final : public SettingsPorts {
    Q_OBJECT
public:
    explicit AppModelSettingsPorts(AppModel* model, QObject* parent = nullptr);
    ~AppModelSettingsPorts() override;

    // The background worker manager the "This Computer" page drives.
    void attachDesktopWorker(DesktopWorkerManager* manager, std::shared_ptr<DesktopWorkerModelPort> port);

    // What finds the installed code editors.
    void setLauncher(DesktopLauncher* launcher) { m_launcher = launcher; }
    // The repository icon store shared with the sidebar.
    void setRepoImages(AttachmentImageStore* images);
    AttachmentImageStore* repoImages() const override;

    bool isDemo() const override;
    QString baseURLString() const override;
    std::optional<User> user() const override;
    std::optional<Org> selectedOrg() const override;
    std::optional<OrgDetailResponse> orgDetail() const override;
    QList<Repo> repos() const override;
    QList<WorkerInfo> workers() const override;
    UserPreferences preferences() const override;
    QList<NativeDeviceInfo> nativeDevices() const override;
    PushRegistrationState pushRegistration() const override;
    std::optional<QString> pendingRegistrationToken() const override;
    void clearPendingRegistrationToken() override;
    bool canAdministerOrg() const override;
    QList<CodeEditor> installedEditors() const override;
    QVariant setting(const QString& key) const override;
    void setSetting(const QString& key, const QVariant& value) override;
    void synchronizeDesktopWorker() override;
    QString desktopWorkerStatus(qint64 nowMilliseconds) const override;
    bool desktopWorkerStalled() const override;
    void closeSettings() override;
    QCoro::Task<> loadNativeDevices() override;
    QCoro::Task<> revokeNativeDevice(QString deviceId) override;
    QCoro::Task<> loadPreferences() override;
    QCoro::Task<bool> updatePreferences(PreferencesEdit edit) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> refreshOrgDetail() override;
    QCoro::Task<> inviteMember(QString email) override;
    QCoro::Task<QList<ApiToken>> listApiTokens() override;
    QCoro::Task<CreateApiTokenResponse> createApiToken(
        QString name, QList<ApiTokenScope> scopes, std::optional<qint64> expiresInDays) override;
    QCoro::Task<> revokeApiToken(QString tokenId) override;
    QCoro::Task<bool> registerWorker(QString name, QString clusterId, QString clusterName) override;
    QCoro::Task<> removeWorker(QString workerId) override;
    QCoro::Task<> setPushNotificationsEnabled(bool enabled) override;
    QCoro::Task<> setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png) override;
    QCoro::Task<QList<OrgTeam>> loadTeams(QString orgId) override;
    QCoro::Task<OrgTeam> saveTeam(QString orgId, std::optional<QString> teamId, SaveTeamBody body) override;
    QCoro::Task<> deleteTeam(QString orgId, QString teamId) override;
    void showNotice(const QString& message) override;
    qint64 nowMilliseconds() const override;
    OrganizationAdminArea* administration() const override;
    void openExternalUrl(const QUrl& url) override;
    QCoro::Task<std::optional<Repo>> addGitHubRepository(GitHubRepoOption option) override;
    bool isLoading() const override;

private:
    QPointer<AppModel> m_model;
    QPointer<DesktopWorkerManager> m_manager;
    DesktopLauncher* m_launcher = nullptr;
    QPointer<QObject> m_repoImages;
    std::shared_ptr<DesktopWorkerModelPort> m_workerPort;
    // Demo mode keeps its changes here.
    QList<ApiToken> m_demoTokens;
    QList<OrgTeam> m_demoTeams;
};

// The settings area over the model, its ports owned by it.
std::unique_ptr<SettingsArea> makeSettingsArea(AppModel& model);

} // namespace zelmor
