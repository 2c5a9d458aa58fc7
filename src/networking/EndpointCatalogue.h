#pragma once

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
#include "models/MeResponse.h"
#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/OrgTeam.h"
#include "models/PrWorkspace.h"
#include "models/PromptSettingsResponse.h"
#include "models/PullRequestStatus.h"
#include "models/RegisteredDeviceResponse.h"
#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"
#include "models/UserPreferences.h"
#include "models/WorktreeDetailResponse.h"
#include "networking/ChatBodies.h"
#include "networking/DeviceRecords.h"
#include "networking/EndpointRequest.h"
#include "networking/GenericReplies.h"
#include "networking/OrganizationBodies.h"
#include "networking/PickerOptions.h"
#include "networking/SettingsBodies.h"
#include "networking/TaskBodies.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <initializer_list>
#include <optional>
#include <type_traits>

// The service's REST catalogue: one declaration per request the client makes,
// giving its method, path, query, time-out and flags, the body it carries and
// the reply it is read as. The API client's operations send these; the few
// requests that the app model, the pull-request editor and the direct
// terminal transport build themselves take their form from here as well, so
// that every request of the service lives in one table.
//
// An entry is called with its values, path values first, to give the request:
// `endpoints::fetchChatDetail(chatId)`. Values are placed in the path as they
// are given; each stays one path segment.
namespace zelmor {

// The body of a request that sends none.
struct NoBody { };

// A request of the catalogue that remembers the body it carries and the
// reply it is read as; it is sent like any `EndpointRequest`. A `QByteArray`
// reply is one that moves raw bytes.
template <typename Reply, typename Body> struct TypedEndpointRequest : EndpointRequest {
    using ReplyType = Reply;
    using BodyType = Body;

    // A mutation whose body carries an idempotency key: the client sends the
    // same body again while its outcome stays open (see
    // `APIClientEndpoints::performIdempotent`).
    bool retried = false;
};

// A search text sent as a query item: without its outer white space, and not
// at all when nothing is left.
struct SearchText {
    std::optional<QString> text;

    SearchText(std::optional<QString> value)
        : text(std::move(value))
    { }
    SearchText(std::nullopt_t) { }
};

// What an entry of the catalogue says about its request besides the method
// and the path; each member has the value most requests share.
struct EndpointOptions {
    // The names of the query items that the values after the path values
    // fill, in the order they are sent. A value of none sends no item.
    std::array<const char*, 2> query {};
    // A query item, name and value, that every request of the entry sends
    // after those.
    std::array<const char*, 2> fixedQuery {};
    double timeoutSeconds = EndpointRequest::defaultTimeoutSeconds;
    qint64 maxReplyBytes = HttpRequest::defaultMaxReplyBytes;
    bool waitsForPendingDeviceProof = true;
    bool repeatIsHarmless = false;
    bool retried = false;
};

namespace endpointForm {

// The text of a value in a path or a query; none leaves the query item out.
inline std::optional<QString> text(const QString& value)
{
    return value;
}
inline std::optional<QString> text(qint64 value)
{
    return QString::number(value);
}
inline std::optional<QString> text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline std::optional<QString> text(const std::optional<QString>& value)
{
    return value;
}
std::optional<QString> text(const SearchText& value);

// The request of an entry with the texts of its values, in order.
EndpointRequest request(const char* method, const char* pathPattern, const EndpointOptions& options,
    std::initializer_list<std::optional<QString>> values);

constexpr int placeholderCount(const char* pattern)
{
    int count = 0;
    for (const char* c = pattern; *c; ++c) {
        if (c[0] == '{' && c[1] == '}')
            ++count;
    }
    return count;
}

} // namespace endpointForm

template <typename Signature, typename Body = NoBody> class Endpoint;

// One entry of the catalogue: `Reply(Params...)` names the reply and the
// values the request takes, path values first (each a `QString`) and then one
// per query name. The form is checked when the program is compiled.
template <typename Reply, typename... Params, typename Body> class Endpoint<Reply(Params...), Body> {
public:
    consteval Endpoint(const char* method, const char* pathPattern, EndpointOptions options = {})
        : m_method(method)
        , m_pathPattern(pathPattern)
        , m_options(options)
    {
        constexpr std::array<bool, sizeof...(Params)> isText { std::is_same_v<Params, QString>... };
        const int pathValues = endpointForm::placeholderCount(pathPattern);
        int queryValues = 0;
        for (const char* name : options.query)
            queryValues += name ? 1 : 0;
        if (pathValues + queryValues != int(sizeof...(Params)))
            throw "an entry takes one value per path placeholder and query name";
        for (int i = 0; i < pathValues; ++i) {
            if (!isText[std::size_t(i)])
                throw "a path value is text";
        }
    }

    TypedEndpointRequest<Reply, Body> operator()(const Params&... values) const
    {
        TypedEndpointRequest<Reply, Body> request;
        static_cast<EndpointRequest&>(request)
            = endpointForm::request(m_method, m_pathPattern, m_options, { endpointForm::text(values)... });
        request.retried = m_options.retried;
        return request;
    }

private:
    const char* m_method;
    const char* m_pathPattern;
    EndpointOptions m_options;
};

namespace endpoints {

// Longer time-outs, in seconds.
inline constexpr double longOperationTimeoutSeconds = 150; // discard, pull-request workspace and actions
inline constexpr double assistantTimeoutSeconds = 90; // assistant start and reset
inline constexpr double rawTransferTimeoutSeconds = 60; // pictures, attachments and repository icons
// An attachment is at most 10 MiB when it is uploaded; the cap leaves room.
inline constexpr qint64 attachmentMaxBytes = 32 * 1024 * 1024;
// A repository icon larger than the whole icon cache could never be kept.
inline constexpr qint64 repoIconMaxBytes = 8 * 1024 * 1024;

// Account and device

// Sent by the device proof preparation itself, so it cannot wait for it.
inline constexpr Endpoint<NativeSessionBindingResponse()> fetchDeviceProofSessionBinding { "GET",
    "api/native/device-proof/session", { .waitsForPendingDeviceProof = false } };
inline constexpr Endpoint<EnrollDeviceProofResponse(), EnrollDeviceProofBody> enrollDeviceProof { "POST",
    "api/native/device-proof/enroll" };
inline constexpr Endpoint<EmptyResponse(QString deviceId)> revokeNativeDevice { "DELETE", "api/native/devices/{}" };
inline constexpr Endpoint<EmptyResponse(QString ticketId)> deleteDirectTicket { "DELETE", "api/direct/tickets/{}" };
inline constexpr Endpoint<UserPreferencesResponse()> fetchPreferences { "GET", "api/me/preferences" };
inline constexpr Endpoint<UserPreferencesResponse(), UpdateUserPreferencesBody> updatePreferences { "PUT",
    "api/me/preferences" };
inline constexpr Endpoint<KeyboardShortcutPreferencesResponse(), UpdateKeyboardShortcutPreferencesBody>
    updateKeyboardShortcuts { "PUT", "api/me/keyboard-shortcuts" };
inline constexpr Endpoint<PromptSettingsResponse(QString orgId, std::optional<QString> repoId)> fetchPromptSettings {
    "GET", "api/orgs/{}/prompts", { .query = { "repoId" } }
};
// Built by the app model and the direct terminal transport.
inline constexpr Endpoint<MeResponse()> me { "GET", "api/me" };
inline constexpr Endpoint<KeyboardShortcutPreferencesResponse()> keyboardShortcutPreferences { "GET",
    "api/me/keyboard-shortcuts" };
inline constexpr Endpoint<NativeDevicesResponse()> nativeDevices { "GET", "api/native/devices" };
inline constexpr Endpoint<OKResponse(QString kind), UpdatePromptBody> saveUserPrompt { "PUT", "api/me/prompts/{}" };
inline constexpr Endpoint<OKResponse(QString orgId, QString kind), UpdatePromptBody> saveOrgPrompt { "PUT",
    "api/orgs/{}/prompts/{}" };
inline constexpr Endpoint<OKResponse(QString orgId, QString repoId, QString kind), UpdatePromptBody> saveRepoPrompt {
    "PUT", "api/orgs/{}/repos/{}/prompts/{}"
};
inline constexpr Endpoint<DirectTerminalTicket(), DirectTicketRequestBody> directTicket { "POST",
    "api/direct/tickets" };

// Chats, events and messages

inline constexpr Endpoint<ChatDetailResponse(QString chatId)> fetchChatDetail { "GET", "api/chats/{}" };
inline constexpr Endpoint<UpdateChatResponse(QString chatId), UpdateChatBody> renameChat { "PATCH", "api/chats/{}" };
inline constexpr Endpoint<ChatEventsPage(QString chatId, qint64 afterSeq, qint64 limit)> fetchEventsAfter { "GET",
    "api/chats/{}/events", { .query = { "afterSeq", "limit" } } };
inline constexpr Endpoint<ChatEventsPage(QString chatId, qint64 tailTurns)> fetchEventsTail { "GET",
    "api/chats/{}/events", { .query = { "tailTurns" } } };
inline constexpr Endpoint<ChatEventsPage(QString chatId, qint64 beforeSeq, qint64 turns)> fetchEventsBefore { "GET",
    "api/chats/{}/events", { .query = { "beforeSeq", "turns" } } };
inline constexpr Endpoint<OKResponse(QString chatId), CancelChatBody> cancelChat { "POST", "api/chats/{}/cancel" };
inline constexpr Endpoint<OKResponse(QString chatId, QString turnId), ReviseMessageBody> reviseMessage { "PATCH",
    "api/chats/{}/turns/{}/message" };
inline constexpr Endpoint<OKResponse(QString chatId, QString turnId)> withdrawMessage { "DELETE",
    "api/chats/{}/turns/{}/message" };
inline constexpr Endpoint<OKResponse(QString chatId, QString turnId)> sendMessageNow { "POST",
    "api/chats/{}/turns/{}/send-now" };
// Retried mutations built by the app model (sent under a client request id).
inline constexpr Endpoint<SendMessageResponse(QString chatId), SendMessageBody> sendMessage { "POST",
    "api/chats/{}/messages", { .retried = true } };
inline constexpr Endpoint<ChatResponse(QString worktreeId), CreateChatBody> createChat { "POST",
    "api/worktrees/{}/chats", { .retried = true } };
inline constexpr Endpoint<HandoffChatResponse(QString chatId), HandoffChatBody> handoffChat { "POST",
    "api/chats/{}/handoff", { .retried = true } };
inline constexpr Endpoint<CreateTaskResponse(QString repoId), CreateTaskBody> createTask { "POST", "api/repos/{}/tasks",
    { .retried = true } };
inline constexpr Endpoint<WorkerRegistrationResponse(QString orgId), RegisterWorkerBody> registerWorker { "POST",
    "api/orgs/{}/workers", { .retried = true } };

// Worktrees, snapshots and files

inline constexpr Endpoint<WorktreeDetailResponse(QString worktreeId)> fetchWorktreeDetail { "GET", "api/worktrees/{}" };
inline constexpr Endpoint<WorktreeMutationResponse(QString worktreeId)> archiveWorktree { "POST",
    "api/worktrees/{}/archive" };
inline constexpr Endpoint<WorktreeMutationResponse(QString worktreeId)> restoreWorktree { "POST",
    "api/worktrees/{}/restore" };
inline constexpr Endpoint<WorktreeMutationResponse(QString worktreeId), UpdateWorktreeBody> renameWorktree { "PATCH",
    "api/worktrees/{}" };
inline constexpr Endpoint<DiscardChangesResponse(QString worktreeId), DiscardChangesBody> discardChanges { "POST",
    "api/worktrees/{}/discard", { .timeoutSeconds = longOperationTimeoutSeconds, .retried = true } };
// None when the service answers null: the worktree has no snapshot yet.
inline constexpr Endpoint<std::optional<SnapshotSummary>(QString worktreeId)> fetchSnapshotSummary { "GET",
    "api/worktrees/{}/snapshot", { .fixedQuery = { "view", "summary" } } };
// `scope` is the query text: "changes" or "branch".
inline constexpr Endpoint<SnapshotDiffResponse(QString snapshotId, QString path, QString scope)> fetchSnapshotDiff {
    "GET", "api/snapshots/{}/diff", { .query = { "path", "scope" } }
};
inline constexpr Endpoint<SnapshotPathsResponse(QString snapshotId)> fetchSnapshotPaths { "GET",
    "api/snapshots/{}/paths" };
// A ticket is minted afresh each time and soon expires by itself: a second
// one harms nothing.
inline constexpr Endpoint<LocalSessionTicketResponse(), LocalSessionTicketRequest> requestLocalSessionTicket { "POST",
    "api/direct/local-session", { .repeatIsHarmless = true } };
inline constexpr Endpoint<FileContentResponse(QString worktreeId, QString path)> fetchFile { "GET",
    "api/worktrees/{}/file", { .query = { "path" } } };
inline constexpr Endpoint<DirectoryListingResponse(QString worktreeId, QString path)> fetchDirectory { "GET",
    "api/worktrees/{}/dir", { .query = { "path" } } };

// Repositories, workers and task sources

inline constexpr Endpoint<ReposResponse(QString orgId)> fetchRepos { "GET", "api/orgs/{}/repos" };
inline constexpr Endpoint<ReposResponse(QString orgId), ReorderReposBody> reorderRepos { "PUT",
    "api/orgs/{}/repos/order" };
inline constexpr Endpoint<RepoResponse(QString orgId, QString repoId), RepositoryWorkflowSettingsBody>
    updateRepoWorkflowSettings { "PUT", "api/orgs/{}/repos/{}/settings" };
inline constexpr Endpoint<RepoResponse(QString orgId), CreateRepoBody> createRepo { "POST", "api/orgs/{}/repos",
    { .retried = true } };
inline constexpr Endpoint<WorktreesResponse(QString repoId)> fetchWorktrees { "GET", "api/repos/{}/worktrees" };
inline constexpr Endpoint<RepoBranchesResponse(QString repoId)> fetchBranches { "GET", "api/repos/{}/branches" };
inline constexpr Endpoint<RepoPullRequestsResponse(QString repoId)> fetchRepoPullRequests { "GET",
    "api/repos/{}/pull-requests" };
inline constexpr Endpoint<LinearIssuesResponse(QString orgId, SearchText searchText)> fetchLinearIssues { "GET",
    "api/orgs/{}/linear/issues", { .query = { "query" } } };
inline constexpr Endpoint<WorkersResponse(QString orgId)> fetchWorkers { "GET", "api/orgs/{}/workers" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString workerId)> refreshWorkerUsage { "POST",
    "api/orgs/{}/workers/{}/usage/refresh" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString workerId)> deleteWorker { "DELETE",
    "api/orgs/{}/workers/{}" };
inline constexpr Endpoint<GitHubStatusResponse(QString orgId)> fetchGitHubStatus { "GET", "api/orgs/{}/github",
    { .fixedQuery = { "client", "native" } } };
inline constexpr Endpoint<GitHubReposResponse(QString orgId)> fetchGitHubRepos { "GET", "api/orgs/{}/github/repos" };

// Automations

inline constexpr Endpoint<AutomationsResponse(QString orgId)> fetchAutomations { "GET", "api/orgs/{}/automations" };
inline constexpr Endpoint<AutomationOptionsResponse(QString orgId)> fetchAutomationOptions { "GET",
    "api/orgs/{}/automations/options" };
inline constexpr Endpoint<AutomationResponse(QString orgId), SaveAutomationRequest> createAutomation { "POST",
    "api/orgs/{}/automations" };
inline constexpr Endpoint<AutomationResponse(QString orgId, QString automationId), SaveAutomationRequest>
    updateAutomation { "PUT", "api/orgs/{}/automations/{}" };
inline constexpr Endpoint<AutomationResponse(QString orgId, QString automationId), SetAutomationEnabledRequest>
    setAutomationEnabled { "PATCH", "api/orgs/{}/automations/{}/enabled" };
inline constexpr Endpoint<OKResponse(QString orgId, QString automationId)> deleteAutomation { "DELETE",
    "api/orgs/{}/automations/{}" };
inline constexpr Endpoint<AutomationRunsResponse(QString orgId, QString automationId)> runAutomation { "POST",
    "api/orgs/{}/automations/{}/run" };
inline constexpr Endpoint<AutomationRunsResponse(QString orgId, QString automationId)> fetchAutomationRuns { "GET",
    "api/orgs/{}/automations/{}/runs" };

// Organisations, invitations, teams and tokens

inline constexpr Endpoint<OrgDetailResponse(QString orgId)> fetchOrgDetail { "GET", "api/orgs/{}" };
inline constexpr Endpoint<HomeStatsResponse(QString orgId)> fetchHomeStats { "GET", "api/orgs/{}/home-stats" };
inline constexpr Endpoint<OrgResponse(QString orgId), OrganizationWorkflowSettingsBody> updateOrgWorkflowSettings {
    "PUT", "api/orgs/{}/settings"
};
inline constexpr Endpoint<OrgResponse(), CreateOrgBody> createOrg { "POST", "api/orgs" };
// The invitation has no body record of its own: one "email" member.
inline constexpr Endpoint<InviteResponse(QString orgId), QMap<QString, QString>> createInvite { "POST",
    "api/orgs/{}/invites" };
inline constexpr Endpoint<OrgResponse(), AcceptInviteBody> acceptInvite { "POST", "api/invites/accept" };
inline constexpr Endpoint<ApiTokensResponse(QString orgId)> fetchApiTokens { "GET", "api/orgs/{}/tokens" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString tokenId)> revokeApiToken { "DELETE",
    "api/orgs/{}/tokens/{}" };
// Built by the app model.
inline constexpr Endpoint<TeamsResponse(QString orgId)> loadTeams { "GET", "api/orgs/{}/teams" };
inline constexpr Endpoint<TeamResponse(QString orgId), SaveTeamBody> createTeam { "POST", "api/orgs/{}/teams" };
inline constexpr Endpoint<TeamResponse(QString orgId, QString teamId), SaveTeamBody> updateTeam { "PUT",
    "api/orgs/{}/teams/{}" };
// POST to the collection for a new team, PUT to the team for an existing one.
TypedEndpointRequest<TeamResponse, SaveTeamBody> saveTeam(const QString& orgId, const std::optional<QString>& teamId);
inline constexpr Endpoint<EmptyResponse(QString orgId, QString teamId)> deleteTeam { "DELETE", "api/orgs/{}/teams/{}" };
inline constexpr Endpoint<CreateApiTokenResponse(QString orgId), CreateApiTokenBody> createApiToken { "POST",
    "api/orgs/{}/tokens" };

// Pull requests

// Always sends "refresh" ("true" or "false").
inline constexpr Endpoint<PrWorkspace(QString worktreeId, bool refresh)> fetchPrWorkspace { "GET",
    "api/worktrees/{}/pr", { .query = { "refresh" }, .timeoutSeconds = longOperationTimeoutSeconds } };
inline constexpr Endpoint<PrDraft(QString worktreeId), SavePrDraftRequest> savePrDraft { "PUT",
    "api/worktrees/{}/pr/draft" };
inline constexpr Endpoint<PreparePrResponse(QString worktreeId), PreparePrRequest> preparePr { "POST",
    "api/worktrees/{}/pr/prepare", { .timeoutSeconds = longOperationTimeoutSeconds } };
inline constexpr Endpoint<PrOperation(QString worktreeId), RunPrActionRequest> runPrAction { "POST",
    "api/worktrees/{}/pr/action", { .timeoutSeconds = longOperationTimeoutSeconds, .retried = true } };
inline constexpr Endpoint<PrGitHub(QString worktreeId), UpdatePrMetadataRequest> updatePrMetadata { "PATCH",
    "api/worktrees/{}/pr", { .timeoutSeconds = longOperationTimeoutSeconds, .retried = true } };
inline constexpr Endpoint<PullRequestStatus(QString worktreeId)> fetchPullRequestStatus { "GET",
    "api/worktrees/{}/pull-request/status" };
// Retried mutation built by the pull-request editor.
inline constexpr Endpoint<MergePullRequestResponse(QString worktreeId), MergePullRequestBody> mergePullRequest { "POST",
    "api/worktrees/{}/pull-request/merge", { .timeoutSeconds = longOperationTimeoutSeconds, .retried = true } };

// Integrations and chat channels

inline constexpr Endpoint<IntegrationStatusResponse(QString orgId, QString provider)> fetchIntegration { "GET",
    "api/orgs/{}/integrations/{}", { .fixedQuery = { "client", "native" } } };
inline constexpr Endpoint<IntegrationStatusResponse(QString orgId, QString provider), UpdateIntegrationBody>
    updateIntegration { "PUT", "api/orgs/{}/integrations/{}" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString provider)> deleteIntegration { "DELETE",
    "api/orgs/{}/integrations/{}" };
inline constexpr Endpoint<ChannelInstallationsResponse(QString orgId)> fetchChannelInstallations { "GET",
    "api/orgs/{}/channels" };
// `provider` is a chat-channel provider's raw value ("slack", "teams").
inline constexpr Endpoint<StartChannelInstallResponse(QString orgId, QString provider), StartChannelInstallRequest>
    startChannelInstall { "POST", "api/orgs/{}/channels/{}/install" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString provider)> deleteChannelInstallation { "DELETE",
    "api/orgs/{}/channels/{}" };
inline constexpr Endpoint<ChannelAccountLinkResponse(QString code)> linkChannelAccount { "POST",
    "api/channels/link/{}" };
// Built by the app model.
inline constexpr Endpoint<ChannelIdentityLinkResponse(QString orgId, QString provider)> channelIdentity { "GET",
    "api/orgs/{}/channels/{}/identity" };

// Raw transfers: pictures, attachments and repository icons

inline constexpr Endpoint<QByteArray(), QByteArray> setOwnImage { "PUT", "api/me/image",
    { .timeoutSeconds = rawTransferTimeoutSeconds } };
inline constexpr Endpoint<QByteArray(QString orgId), QByteArray> setOrgImage { "PUT", "api/orgs/{}/image",
    { .timeoutSeconds = rawTransferTimeoutSeconds } };
inline constexpr Endpoint<IdentityImageResponse()> removeOwnImage { "DELETE", "api/me/image" };
inline constexpr Endpoint<IdentityImageResponse(QString orgId)> removeOrgImage { "DELETE", "api/orgs/{}/image" };
// The profile picture without an organisation id, else the organisation's.
TypedEndpointRequest<QByteArray, QByteArray> setIdentityImage(const std::optional<QString>& orgId);
TypedEndpointRequest<IdentityImageResponse, NoBody> removeIdentityImage(const std::optional<QString>& orgId);
inline constexpr Endpoint<QByteArray(QString orgId, QString attachmentId)> downloadAttachment { "GET",
    "api/orgs/{}/attachments/{}",
    { .timeoutSeconds = rawTransferTimeoutSeconds, .maxReplyBytes = attachmentMaxBytes } };
inline constexpr Endpoint<QByteArray(QString orgId, QString repoId)> downloadRepoIcon { "GET",
    "api/orgs/{}/repo-icons/{}", { .timeoutSeconds = rawTransferTimeoutSeconds, .maxReplyBytes = repoIconMaxBytes } };

// Assistant and push devices

// The registration's reply is read ("registered" must be there) and dropped.
inline constexpr Endpoint<RegisteredDeviceResponse(), RegisterDeviceBody> registerPushDevice { "POST",
    "api/push/devices" };
inline constexpr Endpoint<EmptyResponse(QString deviceToken)> unregisterPushDevice { "DELETE", "api/push/devices/{}" };
inline constexpr Endpoint<AssistantStateResponse(QString orgId)> fetchAssistantState { "GET", "api/orgs/{}/assistant" };
inline constexpr Endpoint<EmptyResponse(QString orgId, QString chatId)> archiveAssistantConversation { "DELETE",
    "api/orgs/{}/assistant/conversations/{}" };
inline constexpr Endpoint<AssistantStateResponse(QString orgId)> resetAssistant { "POST", "api/orgs/{}/assistant/reset",
    { .timeoutSeconds = assistantTimeoutSeconds } };
// Retried mutation built by the app model.
inline constexpr Endpoint<StartAssistantConversationResponse(QString orgId), StartAssistantConversationBody>
    startAssistantConversation { "POST", "api/orgs/{}/assistant/conversations",
        { .timeoutSeconds = assistantTimeoutSeconds, .retried = true } };

} // namespace endpoints

} // namespace zelmor
