#pragma once

#include "networking/EndpointRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

// The service's REST catalogue: one function per request the client makes,
// giving its method, path, query and time-out. The API client's operations
// send these; the few requests that the app model, the pull-request editor and
// the direct terminal transport build themselves take their form from here as
// well, so that every request of the service lives in one table.
//
// Values are placed in the path as they are given; each stays one path segment.
namespace zelmor::endpoints {

// Longer time-outs, in seconds.
inline constexpr double longOperationTimeoutSeconds = 150; // discard, pull-request workspace and actions
inline constexpr double assistantTimeoutSeconds = 90; // assistant start and reset

// Account and device
EndpointRequest fetchDeviceProofSessionBinding();
EndpointRequest enrollDeviceProof();
EndpointRequest revokeNativeDevice(const QString& deviceId);
EndpointRequest deleteDirectTicket(const QString& ticketId);
EndpointRequest fetchPreferences();
EndpointRequest updatePreferences();
EndpointRequest updateKeyboardShortcuts();
EndpointRequest fetchPromptSettings(const QString& orgId, const std::optional<QString>& repoId);
// Built by the app model and the direct terminal transport.
EndpointRequest me();
EndpointRequest keyboardShortcutPreferences();
EndpointRequest nativeDevices();
EndpointRequest saveUserPrompt(const QString& kind);
EndpointRequest saveOrgPrompt(const QString& orgId, const QString& kind);
EndpointRequest saveRepoPrompt(const QString& orgId, const QString& repoId, const QString& kind);
EndpointRequest directTicket();

// Chats, events and messages
EndpointRequest fetchChatDetail(const QString& chatId);
EndpointRequest renameChat(const QString& chatId);
EndpointRequest fetchEventsAfter(const QString& chatId, qint64 afterSeq, qint64 limit);
EndpointRequest fetchEventsTail(const QString& chatId, qint64 tailTurns);
EndpointRequest fetchEventsBefore(const QString& chatId, qint64 beforeSeq, qint64 turns);
EndpointRequest cancelChat(const QString& chatId);
EndpointRequest reviseMessage(const QString& chatId, const QString& turnId);
EndpointRequest withdrawMessage(const QString& chatId, const QString& turnId);
EndpointRequest sendMessageNow(const QString& chatId, const QString& turnId);
// Retried mutations built by the app model (sent under a client request id).
EndpointRequest sendMessage(const QString& chatId);
EndpointRequest createChat(const QString& worktreeId);
EndpointRequest handoffChat(const QString& chatId);
EndpointRequest createTask(const QString& repoId);
EndpointRequest registerWorker(const QString& orgId);

// Worktrees, snapshots and files
EndpointRequest fetchWorktreeDetail(const QString& worktreeId);
EndpointRequest archiveWorktree(const QString& worktreeId);
EndpointRequest restoreWorktree(const QString& worktreeId);
EndpointRequest renameWorktree(const QString& worktreeId);
EndpointRequest discardChanges(const QString& worktreeId);
EndpointRequest fetchSnapshotSummary(const QString& worktreeId);
// `scope` is the query text: "changes" or "branch".
EndpointRequest fetchSnapshotDiff(const QString& snapshotId, const QString& path, const QString& scope);
EndpointRequest fetchSnapshotPaths(const QString& snapshotId);
EndpointRequest requestLocalSessionTicket();
EndpointRequest fetchFile(const QString& worktreeId, const QString& path);
EndpointRequest fetchDirectory(const QString& worktreeId, const QString& path);

// Repositories, workers and task sources
EndpointRequest fetchRepos(const QString& orgId);
EndpointRequest reorderRepos(const QString& orgId);
EndpointRequest updateRepoWorkflowSettings(const QString& orgId, const QString& repoId);
EndpointRequest createRepo(const QString& orgId);
EndpointRequest fetchWorktrees(const QString& repoId);
EndpointRequest fetchBranches(const QString& repoId);
EndpointRequest fetchRepoPullRequests(const QString& repoId);
// The search text is trimmed; an empty one sends no query.
EndpointRequest fetchLinearIssues(const QString& orgId, const std::optional<QString>& searchText);
EndpointRequest fetchWorkers(const QString& orgId);
EndpointRequest refreshWorkerUsage(const QString& orgId, const QString& workerId);
EndpointRequest deleteWorker(const QString& orgId, const QString& workerId);
EndpointRequest fetchGitHubStatus(const QString& orgId);
EndpointRequest fetchGitHubRepos(const QString& orgId);

// Automations
EndpointRequest fetchAutomations(const QString& orgId);
EndpointRequest fetchAutomationOptions(const QString& orgId);
EndpointRequest createAutomation(const QString& orgId);
EndpointRequest updateAutomation(const QString& orgId, const QString& automationId);
EndpointRequest setAutomationEnabled(const QString& orgId, const QString& automationId);
EndpointRequest deleteAutomation(const QString& orgId, const QString& automationId);
EndpointRequest runAutomation(const QString& orgId, const QString& automationId);
EndpointRequest fetchAutomationRuns(const QString& orgId, const QString& automationId);

// Organisations, invitations, teams and tokens
EndpointRequest fetchOrgDetail(const QString& orgId);
EndpointRequest fetchHomeStats(const QString& orgId);
EndpointRequest updateOrgWorkflowSettings(const QString& orgId);
EndpointRequest createOrg();
EndpointRequest createInvite(const QString& orgId);
EndpointRequest acceptInvite();
EndpointRequest fetchApiTokens(const QString& orgId);
EndpointRequest revokeApiToken(const QString& orgId, const QString& tokenId);
// Built by the app model.
EndpointRequest loadTeams(const QString& orgId);
// POST to the collection for a new team, PUT to the team for an existing one.
EndpointRequest saveTeam(const QString& orgId, const std::optional<QString>& teamId);
EndpointRequest deleteTeam(const QString& orgId, const QString& teamId);
EndpointRequest createApiToken(const QString& orgId);

// Pull requests
EndpointRequest fetchPrWorkspace(const QString& worktreeId, bool refresh);
EndpointRequest savePrDraft(const QString& worktreeId);
EndpointRequest preparePr(const QString& worktreeId);
EndpointRequest runPrAction(const QString& worktreeId);
EndpointRequest updatePrMetadata(const QString& worktreeId);
EndpointRequest fetchPullRequestStatus(const QString& worktreeId);
// Retried mutation built by the pull-request editor.
EndpointRequest mergePullRequest(const QString& worktreeId);

// Integrations and chat channels
EndpointRequest fetchIntegration(const QString& orgId, const QString& provider);
EndpointRequest updateIntegration(const QString& orgId, const QString& provider);
EndpointRequest deleteIntegration(const QString& orgId, const QString& provider);
EndpointRequest fetchChannelInstallations(const QString& orgId);
// `provider` is a chat-channel provider's raw value ("slack", "teams").
EndpointRequest startChannelInstall(const QString& orgId, const QString& provider);
EndpointRequest deleteChannelInstallation(const QString& orgId, const QString& provider);
EndpointRequest linkChannelAccount(const QString& code);
// Built by the app model.
EndpointRequest channelIdentity(const QString& orgId, const QString& provider);

// Raw transfers: pictures, attachments and repository icons
inline constexpr double rawTransferTimeoutSeconds = 60;
// An attachment is at most 10 MiB when it is uploaded; the cap leaves room.
inline constexpr qint64 attachmentMaxBytes = 32 * 1024 * 1024;
// A repository icon larger than the whole icon cache could never be kept.
inline constexpr qint64 repoIconMaxBytes = 8 * 1024 * 1024;
// The profile picture without an organisation id, else the organisation's.
EndpointRequest setIdentityImage(const std::optional<QString>& orgId);
EndpointRequest removeIdentityImage(const std::optional<QString>& orgId);
EndpointRequest downloadAttachment(const QString& orgId, const QString& attachmentId);
EndpointRequest downloadRepoIcon(const QString& orgId, const QString& repoId);

// Assistant and push devices
EndpointRequest registerPushDevice();
EndpointRequest unregisterPushDevice(const QString& deviceToken);
EndpointRequest fetchAssistantState(const QString& orgId);
EndpointRequest archiveAssistantConversation(const QString& orgId, const QString& chatId);
EndpointRequest resetAssistant(const QString& orgId);
// Retried mutation built by the app model.
EndpointRequest startAssistantConversation(const QString& orgId);

} // namespace zelmor::endpoints
