#pragma once

#include "app/ModelValueTypes.h"
#include "app/OrgAdminModelHooks.h"
#include "features/orgadmin/OrgAdminPorts.h"
#include "models/ApiToken.h"
#include "models/ChannelInstallation.h"
#include "models/GitHubInstallation.h"
#include "models/IntegrationConnection.h"
#include "models/PromptKind.h"
#include "models/PromptSettingsResponse.h"
#include "models/ZelmorShortcutBinding.h"
#include "networking/DeviceRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// The display name of a chat-channel provider: "Slack", "Microsoft Teams",
// otherwise the raw value with each word capitalised.
QString channelProviderDisplayName(const ChannelProvider& provider);

// A SHA-256 digest as 32 two-digit lower-case hexadecimal texts, one per byte.
QStringList hexByteStrings(const QByteArray& digest);

// The organisation's chat-channel installations, the providers the service
// offers and the user's own account link per provider.
struct ChannelSettingsState {
    QList<ChannelInstallation> installations;
    QList<ChannelProvider> configured;
    QMap<QString, ChannelIdentityLink> identities; // by provider raw value
    bool loaded = false;

    // The installation of a provider, if any.
    std::optional<ChannelInstallation> installation(const ChannelProvider& provider) const;
    bool operator==(const ChannelSettingsState&) const = default;
};

// Administration of the selected organisation and its integrations: the
// links and notifications that lead into it, GitHub, Linear, Slack and
// Teams, workers, API tokens, invitations, pictures, trusted devices, and the
// saved preferences, shortcuts, prompts and workflow settings. Views read
// the fields below, watch their signals and call the operations; nothing
// here is a view. Lives on the GUI thread.
class OrganizationAdminArea final : public OrgAdminModelHooks {
    Q_OBJECT
public:
    explicit OrganizationAdminArea(std::unique_ptr<OrgAdminPorts> ports, QObject* parent = nullptr);
    ~OrganizationAdminArea() override;

    OrgAdminPorts& ports() const { return *m_ports; }

    // ---- published fields ----
    const std::optional<GitHubStatusResponse>& githubStatus() const { return m_state.githubStatus; }
    const QList<GitHubRepoOption>& githubRepoOptions() const { return m_state.githubRepoOptions; }
    bool githubRepoOptionsLoaded() const { return m_state.githubRepoOptionsLoaded; }
    const std::optional<IntegrationStatusResponse>& linearIntegrationStatus() const
    {
        return m_state.linearIntegrationStatus;
    }
    const ChannelSettingsState& channelSettings() const { return m_state.channelSettings; }
    const std::optional<QString>& pendingRegistrationToken() const { return m_state.pendingRegistrationToken; }
    void clearPendingRegistrationToken();
    const QList<NativeDeviceInfo>& nativeDevices() const { return m_state.nativeDevices; }
    const std::optional<PromptSettingsResponse>& promptSettings() const { return m_state.promptSettings; }
    // The route stack that links and notifications fill; emptied with the organisation and the session.
    const QList<MobileRoute>& mobileNavigationPath() const { return m_state.mobileNavigationPath; }

    // ---- links and callbacks ----
    QCoro::Task<> handleDeepLink(QUrl url);
    QCoro::Task<> consumeIntegrationCallbacks() override;
    QCoro::Task<> openPendingOrganizationRoute();
    QCoro::Task<> acceptInvitation();
    void dismissInvitation();

    // ---- push notifications ----
    QCoro::Task<> handleDeviceToken(QString token);
    QCoro::Task<> setPushNotificationsEnabled(bool enabled);
    QCoro::Task<bool> openPushRoute(PushRoute route);
    QCoro::Task<bool> openPendingPushRoute() override;
    QCoro::Task<> flushPushCleanupTombstone(quint64 sessionEpoch) override;

    // ---- GitHub and Linear ----
    QCoro::Task<> refreshGitHubStatus(bool reportsErrors) override;
    QCoro::Task<> refreshLinearStatus(bool reportsErrors);
    QCoro::Task<bool> updateLinearIntegration(IntegrationTaskDefaults defaults);
    QCoro::Task<bool> disconnectLinear();

    // ---- chat channels ----
    QCoro::Task<> refreshChannels(bool reportsErrors);
    QCoro::Task<std::optional<QUrl>> installChannel(ChannelProvider provider);
    QCoro::Task<bool> uninstallChannel(ChannelProvider provider);
    QCoro::Task<bool> linkChannelAccount(QString code);

    // ---- workers ----
    bool canAdministerOrg() const;
    QCoro::Task<bool> registerWorker(
        QString name, std::optional<QString> clusterId, std::optional<QString> clusterName);
    QCoro::Task<> refreshProviderUsage(QString workerId);
    QCoro::Task<> removeWorker(QString workerId);
    QCoro::Task<> deleteWorker(Org org, QString workerId, quint64 sessionEpoch);
    QCoro::Task<std::optional<DesktopWorkerLaunchConfiguration>> prepareDesktopWorker(QString name);

    // ---- tokens, invitations, organisation detail, pictures ----
    QCoro::Task<QList<ApiToken>> listApiTokens();
    QCoro::Task<CreateApiTokenResponse> createApiToken(
        QString name, QList<ApiTokenScope> scopes, std::optional<qint64> expiresInDays);
    QCoro::Task<> revokeApiToken(QString id);
    QCoro::Task<> inviteMember(QString email);
    QCoro::Task<> refreshOrgDetail();
    QCoro::Task<> setIdentityImage(std::optional<QString> orgId, std::optional<QByteArray> png);

    // ---- trusted devices ----
    QCoro::Task<> loadNativeDevices();
    QCoro::Task<> revokeNativeDevice(QString id);

    // ---- preferences, shortcuts, prompts, workflow ----
    QCoro::Task<> loadPreferences();
    QCoro::Task<bool> updatePreferences(UserPreferences preferences);
    // Keyboard shortcuts load and save through the shortcuts area.
    QCoro::Task<bool> loadPromptSettings(std::optional<QString> repoId);
    QCoro::Task<bool> savePrompt(
        PromptEditScope scope, std::optional<QString> repoId, PromptKind kind, std::optional<QString> prompt);
    QCoro::Task<> refreshOrgSettings();
    QCoro::Task<bool> updateOrgWorkflowSettings(PullRequestMergeMethod mergeMethod, bool autoArchiveMergedPullRequests);
    QCoro::Task<bool> updateRepoWorkflowSettings(QString repoId, std::optional<PullRequestMergeMethod> mergeMethod);

Q_SIGNALS:
    void githubStatusChanged();
    void githubRepoOptionsChanged();
    void linearIntegrationStatusChanged();
    void channelSettingsChanged();
    void pendingRegistrationTokenChanged();
    void nativeDevicesChanged();
    void promptSettingsChanged();
    void mobileNavigationPathChanged();
    // A save of one whole document ended; the next one in line may start.
    void documentTurnEnded();

private:
    // What belongs to one organisation of one session; replaced as a whole.
    struct State {
        std::optional<GitHubStatusResponse> githubStatus;
        QList<GitHubRepoOption> githubRepoOptions;
        bool githubRepoOptionsLoaded = false;
        std::optional<IntegrationStatusResponse> linearIntegrationStatus;
        ChannelSettingsState channelSettings;
        std::optional<QString> pendingRegistrationToken;
        QList<NativeDeviceInfo> nativeDevices;
        std::optional<PromptSettingsResponse> promptSettings;
        QList<MobileRoute> mobileNavigationPath;
        QUuid githubRequestID;
        QUuid linearRequestID;
        QUuid channelRequestID;
        QUuid promptRequestID;
    };
    void replaceState(State state, bool keepSessionFields);
    void setGitHub(std::optional<GitHubStatusResponse> status, QList<GitHubRepoOption> options, bool loaded);
    void setLinear(std::optional<IntegrationStatusResponse> status);
    void setChannels(ChannelSettingsState state);
    void setMobileNavigationPath(QList<MobileRoute> path);

    // Whether an answer begun under `epoch` for organisation `orgId` may still be applied.
    bool isCurrent(quint64 epoch, const QString& orgId) const;
    // A step of a whole-document save: each waits for the one before it.
    QCoro::Task<> awaitTurn(QString document);
    void endTurn(const QString& document);

    QCoro::Task<bool> consumeCallback(int kind);
    QCoro::Task<bool> openPendingPushRouteSteps(PushRoute route);

    std::unique_ptr<OrgAdminPorts> m_ports;
    State m_state;
    QString m_stateOrgId;
    // Saves of one whole document run one after another.
    QHash<QString, int> m_documentTurns;
    QHash<QString, quint64> m_documentServing;
};

// The area over the app model, for the composition root.
std::unique_ptr<OrganizationAdminArea> makeOrganizationAdminArea(AppModel& model);

} // namespace zelmor
