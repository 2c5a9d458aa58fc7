#pragma once

#include "app/CodeEditor.h"
#include "app/ModelValueTypes.h"
#include "models/ApiToken.h"
#include "models/GitHubInstallation.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/OrgTeam.h"
#include "models/Repo.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"
#include "networking/DeviceRecords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

class QUrl;

namespace zelmor {

class AttachmentImageStore;

class OrganizationAdminArea;

// An operation the app cannot carry out in this build; its text is the notice shown.
class SettingsOperationUnavailable : public std::runtime_error {
public:
    explicit SettingsOperationUnavailable(const QString& what)
        : std::runtime_error(what.toStdString())
    { }
};

// What the settings screen needs of the rest of the app: the account and
// organisation it shows, the persisted settings it edits, and the operations
// its panes start. Emits `changed` whenever anything it reads may have
// changed, `sessionEnded` when the session's state is replaced.
class SettingsPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SettingsPorts() override = default;

    // ---- what the panes read ----
    virtual bool isDemo() const = 0;
    virtual QString baseURLString() const = 0;
    virtual std::optional<User> user() const = 0;
    virtual std::optional<Org> selectedOrg() const = 0;
    virtual std::optional<OrgDetailResponse> orgDetail() const = 0;
    virtual QList<Repo> repos() const = 0;
    virtual QList<WorkerInfo> workers() const = 0;
    virtual UserPreferences preferences() const = 0;
    virtual QList<NativeDeviceInfo> nativeDevices() const = 0;
    virtual PushRegistrationState pushRegistration() const = 0;
    virtual std::optional<QString> pendingRegistrationToken() const = 0;
    virtual void clearPendingRegistrationToken() = 0;
    // The user may administer the organisation: owner of one that is not suspended.
    virtual bool canAdministerOrg() const = 0;

    // The code editors found on this computer, in catalogue order.
    virtual QList<CodeEditor> installedEditors() const = 0;

    // ---- the persisted settings (the defaults store) ----
    virtual QVariant setting(const QString& key) const = 0;
    virtual void setSetting(const QString& key, const QVariant& value) = 0;

    // ---- this computer's background worker ----
    // Synchronises the desktop worker when it has been synchronised before.
    virtual void synchronizeDesktopWorker() = 0;
    virtual QString desktopWorkerStatus(qint64 nowMilliseconds) const = 0;
    virtual bool desktopWorkerStalled() const = 0;

    // ---- operations ----
    virtual void closeSettings() = 0;
    virtual QCoro::Task<> loadNativeDevices() = 0;
    virtual QCoro::Task<> revokeNativeDevice(QString deviceId) = 0;
    virtual QCoro::Task<> loadPreferences() = 0;
    // A choice on the preferences: the document it makes of the latest one.
    using PreferencesEdit = std::function<UserPreferences(const UserPreferences& latest)>;
    // Saves the choice through the one queue of preference writes, which
    // makes it on the latest document (choices not yet answered included)
    // and sends that document when its turn comes. Yields whether the
    // service took the change; a failure becomes the notice.
    virtual QCoro::Task<bool> updatePreferences(PreferencesEdit edit) = 0;
    virtual QCoro::Task<> signOut() = 0;
    virtual QCoro::Task<> refreshOrgDetail() = 0;
    // Throws on failure.
    virtual QCoro::Task<> inviteMember(QString email) = 0;
    virtual QCoro::Task<QList<ApiToken>> listApiTokens() = 0;
    virtual QCoro::Task<CreateApiTokenResponse> createApiToken(
        QString name, QList<ApiTokenScope> scopes, std::optional<qint64> expiresInDays)
        = 0;
    virtual QCoro::Task<> revokeApiToken(QString tokenId) = 0;
    // Registers a worker and keeps its one-time token in `pendingRegistrationToken`. False when it
    // failed, the failure then being the model's notice; throws only what it cannot report so.
    virtual QCoro::Task<bool> registerWorker(QString name, QString clusterId, QString clusterName) = 0;
    // Failures become notices.
    virtual QCoro::Task<> removeWorker(QString workerId) = 0;
    virtual QCoro::Task<> setPushNotificationsEnabled(bool enabled) = 0;
    // Absent bytes remove the picture; without `orgId` it is the user's own. Throws on failure.
    virtual QCoro::Task<> setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png) = 0;
    virtual QCoro::Task<QList<OrgTeam>> loadTeams(QString orgId) = 0;
    virtual QCoro::Task<OrgTeam> saveTeam(QString orgId, std::optional<QString> teamId, SaveTeamBody body) = 0;
    virtual QCoro::Task<> deleteTeam(QString orgId, QString teamId) = 0;
    // Shows a notice (a failure description).
    virtual void showNotice(const QString& message) = 0;

    virtual qint64 nowMilliseconds() const = 0;

    // The organisation administration behind the prompt, workflow, integration
    // and usage panes; none where the app has none.
    virtual OrganizationAdminArea* administration() const { return nullptr; }
    // Hands a web address to the user's browser.
    virtual void openExternalUrl(const QUrl& url) = 0;
    // Connects a repository the organisation's GitHub account offers; the
    // added repository, or none after a failure shown as the notice.
    virtual QCoro::Task<std::optional<Repo>> addGitHubRepository(GitHubRepoOption option) = 0;
    // An operation that shows progress is under way.
    virtual bool isLoading() const { return false; }
    // The store of the repositories' stored icons the sidebar draws from;
    // none where the app has none.
    virtual AttachmentImageStore* repoImages() const { return nullptr; }

signals:
    void changed();
    void sessionEnded();
    void selectedOrgChanged();
};

} // namespace zelmor
