#pragma once

// The operations of the REST client: one typed call per endpoint of the
// service, and the retried mutation routine. `APIClient` inherits them; each
// one builds its request from the endpoint catalogue and sends it through
// `APIClient::request`, which does everything else (URL, headers, token,
// device proof, errors, token rotation, decoding).
//
// Conventions of every operation: authenticated; waits for a device proof
// still being prepared (all but the session binding); adds no error handling
// of its own beyond the checks named on it, so whatever the request routine
// throws reaches the caller unchanged; keeps no state, so any number may run
// at once. A cancelled token ends the call with `OperationCancelled`.
// Operations whose reply carries nothing return nothing and do not look at
// the reply's content ("ok": false is not an error).

#include "core/Cancellation.h"
#include "models/ApiToken.h"
#include "models/AssistantState.h"
#include "models/Automation.h"
#include "models/ChannelInstallation.h"
#include "models/ChatDetailResponse.h"
#include "models/ChatEventsPage.h"
#include "models/DirectoryListingResponse.h"
#include "models/FileContentResponse.h"
#include "models/GitHubInstallation.h"
#include "models/HomeStatsResponse.h"
#include "models/IntegrationConnection.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/LocalSessionTicket.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/PrWorkspace.h"
#include "models/PromptSettingsResponse.h"
#include "models/PullRequestStatus.h"
#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"
#include "models/UserPreferences.h"
#include "models/WorktreeDetailResponse.h"
#include "networking/ChatBodies.h"
#include "networking/DeviceRecords.h"
#include "networking/EndpointRequest.h"
#include "networking/IdempotentRetry.h"
#include "networking/OrganizationBodies.h"
#include "networking/PickerOptions.h"
#include "networking/RequestPath.h"
#include "networking/SettingsBodies.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>
#include <type_traits>

namespace zelmor {

class APIClient;

class APIClientEndpoints {
public:
    // Sends one request of the catalogue, for the requests that callers build
    // themselves (see EndpointCatalogue.h), with the catalogue's method, path,
    // query, time-out, device-proof wait and rule for sending it once more.
    template <typename T, typename Client = APIClient>
    QCoro::Task<T> send(const EndpointRequest& endpoint, CancellationToken cancel = {}) const;
    template <typename T, typename Body, typename Client = APIClient>
    requires(!std::is_same_v<Body, CancellationToken>) QCoro::Task<T> send(
        const EndpointRequest& endpoint, const Body& body, CancellationToken cancel = {})
    const;

    // Sends a mutation whose body carries an idempotency key, and sends the
    // very same body again while the outcome stays open: at most three
    // attempts, pausing 250 ms after the first failure and 500 ms after the
    // second (`sleep`, `sleepFor` when empty). Each attempt is one
    // authenticated request with no query items that waits for a pending
    // device proof, with `timeout` seconds of its own.
    //
    // Repeated: an `APIError` whose outcome is uncertain and every transport
    // failure. Thrown at once: a certain `APIError`, and any other error
    // (body encoding, device proof). A cancellation ends the call with
    // `OperationCancelled` at once, also during a pause, and no attempt
    // starts after it. The error thrown is the last attempt's own, except
    // that an attempt failing before anything is sent (no credentials, no
    // proof) after an earlier attempt left the outcome open throws that open
    // error: the mutation may have been applied, and the issuer must keep
    // its key.
    template <typename T, typename Body, typename Client = APIClient>
    QCoro::Task<T> performIdempotent(QString method, RequestPath path, Body body, double timeout,
        CancellationToken cancel = {}, RetrySleep sleep = {}) const;
    // The same, with method, path and time-out from the catalogue.
    template <typename T, typename Body, typename Client = APIClient>
    QCoro::Task<T> performIdempotent(
        const EndpointRequest& endpoint, Body body, CancellationToken cancel = {}, RetrySleep sleep = {}) const;

    // Account and device

    // The binding of this session for the device proof: 64 characters, each a
    // digit or a lower-case letter a to f; anything else fails with
    // `invalidResponse`. Sent at once, without waiting for a pending device
    // proof, for the proof's preparation itself asks for it.
    QCoro::Task<QString> fetchDeviceProofSessionBinding(CancellationToken cancel = {}) const;
    // Enrols the client's device proof key. Fails with `missingCredentials`,
    // sending nothing, when the client has no device proof, and with
    // `invalidResponse` when the reply names another device.
    QCoro::Task<> enrollDeviceProof(CancellationToken cancel = {}) const;
    QCoro::Task<> revokeNativeDevice(QString deviceId, CancellationToken cancel = {}) const;
    QCoro::Task<> deleteDirectTicket(QString ticketId, CancellationToken cancel = {}) const;
    QCoro::Task<UserPreferences> fetchPreferences(CancellationToken cancel = {}) const;
    QCoro::Task<UserPreferences> updatePreferences(
        UpdateUserPreferencesBody preferences, CancellationToken cancel = {}) const;
    // `bindings` by command identifier, sent unchanged.
    QCoro::Task<KeyboardShortcutPreferences> updateKeyboardShortcuts(
        QMap<QString, ZelmorShortcutBinding> bindings, CancellationToken cancel = {}) const;
    // With a repository id, the layers of that repository too.
    QCoro::Task<PromptSettingsResponse> fetchPromptSettings(
        QString orgId, std::optional<QString> repoId = std::nullopt, CancellationToken cancel = {}) const;

    // Chats, events and messages

    QCoro::Task<ChatDetailResponse> fetchChatDetail(QString chatId, CancellationToken cancel = {}) const;
    // Events after `afterSeq`, at most `limit` of them.
    QCoro::Task<ChatEventsPage> fetchEventsAfter(
        QString chatId, qint64 afterSeq, qint64 limit, CancellationToken cancel = {}) const;
    // The latest `tailTurns` turns.
    QCoro::Task<ChatEventsPage> fetchEventsTail(QString chatId, qint64 tailTurns, CancellationToken cancel = {}) const;
    // `turns` turns before `beforeSeq`.
    QCoro::Task<ChatEventsPage> fetchEventsBefore(
        QString chatId, qint64 beforeSeq, qint64 turns, CancellationToken cancel = {}) const;
    // The chat as the service sends it back.
    QCoro::Task<Chat> renameChat(QString chatId, QString title, CancellationToken cancel = {}) const;
    QCoro::Task<> cancelChat(QString chatId, QString jobId, CancellationToken cancel = {}) const;
    QCoro::Task<> reviseMessage(QString chatId, QString turnId, QString text, CancellationToken cancel = {}) const;
    QCoro::Task<> withdrawMessage(QString chatId, QString turnId, CancellationToken cancel = {}) const;
    QCoro::Task<> sendMessageNow(QString chatId, QString turnId, CancellationToken cancel = {}) const;

    // Worktrees, snapshots and files

    QCoro::Task<WorktreeDetailResponse> fetchWorktreeDetail(QString worktreeId, CancellationToken cancel = {}) const;
    QCoro::Task<WorktreeMutationResponse> archiveWorktree(QString worktreeId, CancellationToken cancel = {}) const;
    QCoro::Task<WorktreeMutationResponse> restoreWorktree(QString worktreeId, CancellationToken cancel = {}) const;
    QCoro::Task<WorktreeMutationResponse> renameWorktree(
        QString worktreeId, QString name, CancellationToken cancel = {}) const;
    // A retried mutation under `clientRequestId`; each attempt may take 150 s.
    QCoro::Task<DiscardChangesResponse> discardChanges(QString worktreeId, QList<QString> paths,
        QString clientRequestId, CancellationToken cancel = {}, RetrySleep sleep = {}) const;
    // None when the service answers null: the worktree has no snapshot yet.
    QCoro::Task<std::optional<SnapshotSummary>> fetchSnapshotSummary(
        QString worktreeId, CancellationToken cancel = {}) const;
    QCoro::Task<SnapshotDiffResponse> fetchSnapshotDiff(
        QString snapshotId, QString path, SnapshotDiffScope scope, CancellationToken cancel = {}) const;
    QCoro::Task<SnapshotPathsResponse> fetchSnapshotPaths(QString snapshotId, CancellationToken cancel = {}) const;
    // A ticket for the local API of a worker on this machine; the audience is
    // sent as its absolute, fully encoded text.
    QCoro::Task<LocalSessionTicketResponse> requestLocalSessionTicket(
        QString workerId, QUrl audience, CancellationToken cancel = {}) const;
    // A reply that reports an `error` of its own is returned, not thrown.
    QCoro::Task<FileContentResponse> fetchFile(QString worktreeId, QString path, CancellationToken cancel = {}) const;
    QCoro::Task<DirectoryListingResponse> fetchDirectory(
        QString worktreeId, QString path, CancellationToken cancel = {}) const;

    // Repositories, workers and task sources

    QCoro::Task<ReposResponse> fetchRepos(QString orgId, CancellationToken cancel = {}) const;
    // The ids in the new order, sent as given (duplicates included).
    QCoro::Task<ReposResponse> reorderRepos(QString orgId, QList<QString> repoIds, CancellationToken cancel = {}) const;
    // No merge method is sent as null.
    QCoro::Task<RepoResponse> updateRepoWorkflowSettings(QString orgId, QString repoId,
        std::optional<PullRequestMergeMethod> mergeMethod, CancellationToken cancel = {}) const;
    // Connects a GitHub repository under the repository's short name (the
    // last part of its full name); a retried mutation under `clientRequestId`.
    QCoro::Task<RepoResponse> createRepo(QString orgId, GitHubRepoOption repository, QString clientRequestId,
        CancellationToken cancel = {}, RetrySleep sleep = {}) const;
    QCoro::Task<WorktreesResponse> fetchWorktrees(QString repoId, CancellationToken cancel = {}) const;
    QCoro::Task<RepoBranchesResponse> fetchBranches(QString repoId, CancellationToken cancel = {}) const;
    QCoro::Task<RepoPullRequestsResponse> fetchRepoPullRequests(QString repoId, CancellationToken cancel = {}) const;
    // The search text loses its outer white space; an empty one is not sent.
    QCoro::Task<LinearIssuesResponse> fetchLinearIssues(
        QString orgId, std::optional<QString> searchText = std::nullopt, CancellationToken cancel = {}) const;
    QCoro::Task<WorkersResponse> fetchWorkers(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<> refreshWorkerUsage(QString orgId, QString workerId, CancellationToken cancel = {}) const;
    QCoro::Task<> deleteWorker(QString orgId, QString workerId, CancellationToken cancel = {}) const;
    QCoro::Task<GitHubStatusResponse> fetchGitHubStatus(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<GitHubReposResponse> fetchGitHubRepos(QString orgId, CancellationToken cancel = {}) const;

    // Automations

    QCoro::Task<AutomationsResponse> fetchAutomations(QString orgId, CancellationToken cancel = {}) const;
    // The teams the automation editor offers.
    QCoro::Task<AutomationOptionsResponse> fetchAutomationOptions(QString orgId, CancellationToken cancel = {}) const;
    // The request is sent as given (an absent team or cluster as null).
    QCoro::Task<AutomationResponse> createAutomation(
        QString orgId, SaveAutomationRequest automation, CancellationToken cancel = {}) const;
    QCoro::Task<AutomationResponse> updateAutomation(
        QString orgId, QString automationId, SaveAutomationRequest automation, CancellationToken cancel = {}) const;
    // Only the switch travels; the reply holds the whole automation.
    QCoro::Task<AutomationResponse> setAutomationEnabled(
        QString orgId, QString automationId, bool enabled, CancellationToken cancel = {}) const;
    // Starts a run now.
    QCoro::Task<AutomationRunsResponse> runAutomation(
        QString orgId, QString automationId, CancellationToken cancel = {}) const;
    QCoro::Task<AutomationRunsResponse> fetchAutomationRuns(
        QString orgId, QString automationId, CancellationToken cancel = {}) const;
    QCoro::Task<> deleteAutomation(QString orgId, QString automationId, CancellationToken cancel = {}) const;

    // Organisations, invitations, teams and tokens

    QCoro::Task<OrgDetailResponse> fetchOrgDetail(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<HomeStatsResponse> fetchHomeStats(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<OrgResponse> updateOrgWorkflowSettings(QString orgId, PullRequestMergeMethod mergeMethod,
        bool autoArchiveMergedPullRequests, CancellationToken cancel = {}) const;
    QCoro::Task<OrgResponse> createOrg(QString name, CancellationToken cancel = {}) const;
    // The address is sent exactly as given.
    QCoro::Task<InviteResponse> createInvite(QString orgId, QString email, CancellationToken cancel = {}) const;
    // The invitation token names the organisation; the path does not.
    QCoro::Task<OrgResponse> acceptInvite(QString token, CancellationToken cancel = {}) const;
    QCoro::Task<ApiTokensResponse> fetchApiTokens(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<> revokeApiToken(QString orgId, QString tokenId, CancellationToken cancel = {}) const;

    // Pull requests

    // Always sends "refresh" ("true" or "false"); may take 150 s.
    QCoro::Task<PrWorkspace> fetchPrWorkspace(QString worktreeId, bool refresh, CancellationToken cancel = {}) const;
    // Sent once, the body exactly as given; the draft as the service now holds it.
    QCoro::Task<PrDraft> savePrDraft(QString worktreeId, SavePrDraftRequest draft, CancellationToken cancel = {}) const;
    // Sent once, the body exactly as given; may take 150 s.
    QCoro::Task<PreparePrResponse> preparePr(
        QString worktreeId, PreparePrRequest preparation, CancellationToken cancel = {}) const;
    // Retried mutations under the caller's `operationId`, the body sent
    // unchanged on every attempt; each attempt may take 150 s.
    QCoro::Task<PrOperation> runPrAction(
        QString worktreeId, RunPrActionRequest action, CancellationToken cancel = {}, RetrySleep sleep = {}) const;
    QCoro::Task<PrGitHub> updatePrMetadata(
        QString worktreeId, UpdatePrMetadataRequest update, CancellationToken cancel = {}, RetrySleep sleep = {}) const;
    QCoro::Task<PullRequestStatus> fetchPullRequestStatus(QString worktreeId, CancellationToken cancel = {}) const;

    // Integrations and chat channels

    // `provider` is the integration's name as the service knows it ("linear").
    QCoro::Task<IntegrationStatusResponse> fetchIntegration(
        QString orgId, QString provider, CancellationToken cancel = {}) const;
    QCoro::Task<IntegrationStatusResponse> updateIntegration(
        QString orgId, QString provider, IntegrationTaskDefaults defaults, CancellationToken cancel = {}) const;
    QCoro::Task<> deleteIntegration(QString orgId, QString provider, CancellationToken cancel = {}) const;
    QCoro::Task<ChannelInstallationsResponse> fetchChannelInstallations(
        QString orgId, CancellationToken cancel = {}) const;
    // Always sends {"client": "native"}; the reply's `url` is the install link.
    QCoro::Task<StartChannelInstallResponse> startChannelInstall(
        QString orgId, ChannelProvider provider, CancellationToken cancel = {}) const;
    // Removes the installation of that provider (the path names the provider,
    // not an installation).
    QCoro::Task<> deleteChannelInstallation(
        QString orgId, ChannelProvider provider, CancellationToken cancel = {}) const;
    // Not under an organisation; a POST without a body.
    QCoro::Task<ChannelAccountLinkResponse> linkChannelAccount(QString code, CancellationToken cancel = {}) const;

    // Assistant and push devices

    // The registration's reply is read ("registered" must be there) and dropped.
    QCoro::Task<> registerPushDevice(
        QString deviceToken, QString platform, QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<> unregisterPushDevice(QString deviceToken, CancellationToken cancel = {}) const;
    QCoro::Task<AssistantStateResponse> fetchAssistantState(QString orgId, CancellationToken cancel = {}) const;
    QCoro::Task<> archiveAssistantConversation(QString orgId, QString chatId, CancellationToken cancel = {}) const;
    // Sends no body; may take 90 s. The new state after the reset.
    QCoro::Task<AssistantStateResponse> resetAssistant(QString orgId, CancellationToken cancel = {}) const;

protected:
    APIClientEndpoints() = default;

private:
    const APIClient& client() const;
};

template <typename T, typename Client>
QCoro::Task<T> APIClientEndpoints::send(const EndpointRequest& endpoint, CancellationToken cancel) const
{
    const Client& api = static_cast<const Client&>(*this);
    return api.template request<T>(endpoint, std::nullopt, cancel);
}

template <typename T, typename Body, typename Client>
requires(!std::is_same_v<Body, CancellationToken>) QCoro::Task<T> APIClientEndpoints::send(
    const EndpointRequest& endpoint, const Body& body, CancellationToken cancel)
const
{
    const Client& api = static_cast<const Client&>(*this);
    return api.template request<T>(endpoint, body, cancel);
}

template <typename T, typename Body, typename Client>
QCoro::Task<T> APIClientEndpoints::performIdempotent(
    QString method, RequestPath path, Body body, double timeout, CancellationToken cancel, RetrySleep sleep) const
{
    // The attempts hold a copy of the client (it shares its fixed
    // configuration), so the call finishes even when the caller drops its client.
    const Client api = static_cast<const Client&>(*this);
    std::function<QCoro::Task<T>()> attempt = [api, method, path, body, timeout, cancel] {
        return api.template request<T>(method, path, {}, body, timeout, true, true, cancel);
    };
    return idempotentRetry::run<T>(
        std::move(attempt), cancel, sleep ? std::move(sleep) : idempotentRetry::defaultSleep());
}

template <typename T, typename Body, typename Client>
QCoro::Task<T> APIClientEndpoints::performIdempotent(
    const EndpointRequest& endpoint, Body body, CancellationToken cancel, RetrySleep sleep) const
{
    return performIdempotent<T, Body, Client>(QString::fromLatin1(endpoint.method), endpoint.path(), std::move(body),
        endpoint.timeoutSeconds, cancel, std::move(sleep));
}

} // namespace zelmor
