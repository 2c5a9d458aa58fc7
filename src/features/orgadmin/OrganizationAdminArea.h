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

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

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

// This computer's worker was not registered, and the service not asked: the
// user's role in the organisation does not allow adding workers.
class DesktopWorkerNotAllowed : public std::runtime_error {
public:
    DesktopWorkerNotAllowed()
        : std::runtime_error("Only an owner of the organization can add this computer as a worker.")
    { }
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
    // Whether a save of the document (such as "preferences") has yet to end,
    // including the choices waiting for their turn.
    bool isDocumentBusy(const QString& document) const
    {
        return m_documentServing.value(document, 0) < quint64(m_documentTurns.value(document, 0));
    }

    // ---- links and callbacks ----
    QCoro::Task<> handleDeepLink(QUrl url) override;
    QCoro::Task<> consumeIntegrationCallbacks() override;
    QCoro::Task<> openPendingOrganizationRoute();
    QCoro::Task<> acceptInvitation();
    void dismissInvitation();
    // Asks the user whether the chat account of a link may be linked to them
    // (true: go ahead). A link never links an account by itself: without a
    // question set, a pending link code is dropped unused.
    using ChatAccountLinkQuestion = std::function<QCoro::Task<bool>()>;
    void setChatAccountLinkQuestion(ChatAccountLinkQuestion question) { m_askChatAccountLink = std::move(question); }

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
    // This computer's worker in the selected organisation: the one kept here,
    // else a new registration, asked only of an owner (anyone else gets
    // `DesktopWorkerNotAllowed`). None outside the workspace and in demo mode.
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
    // A choice made on the preferences: the whole document it makes of the
    // latest one. A composer choice it leaves absent keeps the latest value
    // and is left out of the save.
    using PreferencesEdit = std::function<UserPreferences(const UserPreferences& latest)>;
    // Every write of the preferences goes through one queue: the choice is
    // made on the latest document (the one waiting or in flight, else the
    // saved one), and one save is in flight at a time, each sending the
    // latest document when its turn comes, so a later choice never goes out
    // ahead of an earlier one nor carries what the earlier one replaced.
    // Choices made while a save is in flight go out together in the next
    // one. Yields whether the save that carried the choice was taken; a
    // failure becomes the notice.
    QCoro::Task<bool> updatePreferences(PreferencesEdit edit);
    // The three agent defaults replaced by the given ones (absent clears),
    // the composer choices set where given.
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
    ChatAccountLinkQuestion m_askChatAccountLink;
    State m_state;
    QString m_stateOrgId;
    // Saves of one whole document run one after another.
    QHash<QString, int> m_documentTurns;
    QHash<QString, quint64> m_documentServing;
    // Steps waiting for a turn to end, resumed from the event loop when one does.
    QList<std::coroutine_handle<>> m_turnWaiters;
    // The preferences' queue: the newest choice's document until a save that
    // carried it is answered, in the session it was made in; the choices made
    // and those a sent save carried; the outcome of the last save answered;
    // which composer choices were made since the last save was sent.
    struct PreferencesQueue {
        std::optional<UserPreferences> latest;
        bool submitShortcutChosen = false;
        bool whileWorkingChosen = false;
        quint64 epoch = 0;
        quint64 chosen = 0;
        quint64 carried = 0;
        bool lastSaved = false;
    };
    PreferencesQueue m_preferencesQueue;
};

// The area over the app model, for the composition root.
std::unique_ptr<OrganizationAdminArea> makeOrganizationAdminArea(AppModel& model);

} // namespace zelmor
