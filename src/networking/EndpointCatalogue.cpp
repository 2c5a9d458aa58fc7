#include "networking/EndpointCatalogue.h"

namespace zelmor::endpoints {

namespace {

EndpointRequest make(const char* method, const char* pattern, QStringList values = {}, QList<QueryItem> query = {},
    double timeoutSeconds = EndpointRequest::defaultTimeoutSeconds)
{
    EndpointRequest request;
    request.method = method;
    request.pathPattern = QString::fromLatin1(pattern);
    request.pathValues = std::move(values);
    request.queryItems = std::move(query);
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

QueryItem item(const char* name, const QString& value)
{
    return QueryItem { QString::fromLatin1(name), value };
}

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

// Account and device

EndpointRequest fetchDeviceProofSessionBinding()
{
    // Sent by the device proof preparation itself, so it cannot wait for it.
    EndpointRequest request = make("GET", "api/native/device-proof/session");
    request.waitsForPendingDeviceProof = false;
    return request;
}

EndpointRequest enrollDeviceProof()
{
    return make("POST", "api/native/device-proof/enroll");
}
EndpointRequest revokeNativeDevice(const QString& deviceId)
{
    return make("DELETE", "api/native/devices/{}", { deviceId });
}
EndpointRequest deleteDirectTicket(const QString& ticketId)
{
    return make("DELETE", "api/direct/tickets/{}", { ticketId });
}
EndpointRequest fetchPreferences()
{
    return make("GET", "api/me/preferences");
}
EndpointRequest updatePreferences()
{
    return make("PUT", "api/me/preferences");
}
EndpointRequest updateKeyboardShortcuts()
{
    return make("PUT", "api/me/keyboard-shortcuts");
}

EndpointRequest fetchPromptSettings(const QString& orgId, const std::optional<QString>& repoId)
{
    QList<QueryItem> query;
    if (repoId)
        query.append(item("repoId", *repoId));
    return make("GET", "api/orgs/{}/prompts", { orgId }, query);
}

EndpointRequest me()
{
    return make("GET", "api/me");
}
EndpointRequest keyboardShortcutPreferences()
{
    return make("GET", "api/me/keyboard-shortcuts");
}
EndpointRequest nativeDevices()
{
    return make("GET", "api/native/devices");
}
EndpointRequest saveUserPrompt(const QString& kind)
{
    return make("PUT", "api/me/prompts/{}", { kind });
}
EndpointRequest saveOrgPrompt(const QString& orgId, const QString& kind)
{
    return make("PUT", "api/orgs/{}/prompts/{}", { orgId, kind });
}

EndpointRequest saveRepoPrompt(const QString& orgId, const QString& repoId, const QString& kind)
{
    return make("PUT", "api/orgs/{}/repos/{}/prompts/{}", { orgId, repoId, kind });
}

EndpointRequest directTicket()
{
    return make("POST", "api/direct/tickets");
}

// Chats, events and messages

EndpointRequest fetchChatDetail(const QString& chatId)
{
    return make("GET", "api/chats/{}", { chatId });
}
EndpointRequest renameChat(const QString& chatId)
{
    return make("PATCH", "api/chats/{}", { chatId });
}

EndpointRequest fetchEventsAfter(const QString& chatId, qint64 afterSeq, qint64 limit)
{
    return make(
        "GET", "api/chats/{}/events", { chatId }, { item("afterSeq", number(afterSeq)), item("limit", number(limit)) });
}

EndpointRequest fetchEventsTail(const QString& chatId, qint64 tailTurns)
{
    return make("GET", "api/chats/{}/events", { chatId }, { item("tailTurns", number(tailTurns)) });
}

EndpointRequest fetchEventsBefore(const QString& chatId, qint64 beforeSeq, qint64 turns)
{
    return make("GET", "api/chats/{}/events", { chatId },
        { item("beforeSeq", number(beforeSeq)), item("turns", number(turns)) });
}

EndpointRequest cancelChat(const QString& chatId)
{
    return make("POST", "api/chats/{}/cancel", { chatId });
}
EndpointRequest reviseMessage(const QString& chatId, const QString& turnId)
{
    return make("PATCH", "api/chats/{}/turns/{}/message", { chatId, turnId });
}
EndpointRequest withdrawMessage(const QString& chatId, const QString& turnId)
{
    return make("DELETE", "api/chats/{}/turns/{}/message", { chatId, turnId });
}
EndpointRequest sendMessageNow(const QString& chatId, const QString& turnId)
{
    return make("POST", "api/chats/{}/turns/{}/send-now", { chatId, turnId });
}
EndpointRequest sendMessage(const QString& chatId)
{
    return make("POST", "api/chats/{}/messages", { chatId });
}
EndpointRequest createChat(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/chats", { worktreeId });
}
EndpointRequest handoffChat(const QString& chatId)
{
    return make("POST", "api/chats/{}/handoff", { chatId });
}
EndpointRequest createTask(const QString& repoId)
{
    return make("POST", "api/repos/{}/tasks", { repoId });
}
EndpointRequest registerWorker(const QString& orgId)
{
    return make("POST", "api/orgs/{}/workers", { orgId });
}

// Worktrees, snapshots and files

EndpointRequest fetchWorktreeDetail(const QString& worktreeId)
{
    return make("GET", "api/worktrees/{}", { worktreeId });
}
EndpointRequest archiveWorktree(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/archive", { worktreeId });
}
EndpointRequest restoreWorktree(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/restore", { worktreeId });
}
EndpointRequest renameWorktree(const QString& worktreeId)
{
    return make("PATCH", "api/worktrees/{}", { worktreeId });
}

EndpointRequest discardChanges(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/discard", { worktreeId }, {}, longOperationTimeoutSeconds);
}

EndpointRequest fetchSnapshotSummary(const QString& worktreeId)
{
    return make("GET", "api/worktrees/{}/snapshot", { worktreeId }, { item("view", QStringLiteral("summary")) });
}

EndpointRequest fetchSnapshotDiff(const QString& snapshotId, const QString& path, const QString& scope)
{
    return make("GET", "api/snapshots/{}/diff", { snapshotId }, { item("path", path), item("scope", scope) });
}

EndpointRequest fetchSnapshotPaths(const QString& snapshotId)
{
    return make("GET", "api/snapshots/{}/paths", { snapshotId });
}
EndpointRequest requestLocalSessionTicket()
{
    return make("POST", "api/direct/local-session");
}
EndpointRequest fetchFile(const QString& worktreeId, const QString& path)
{
    return make("GET", "api/worktrees/{}/file", { worktreeId }, { item("path", path) });
}
EndpointRequest fetchDirectory(const QString& worktreeId, const QString& path)
{
    return make("GET", "api/worktrees/{}/dir", { worktreeId }, { item("path", path) });
}

// Repositories, workers and task sources

EndpointRequest fetchRepos(const QString& orgId)
{
    return make("GET", "api/orgs/{}/repos", { orgId });
}
EndpointRequest reorderRepos(const QString& orgId)
{
    return make("PUT", "api/orgs/{}/repos/order", { orgId });
}
EndpointRequest updateRepoWorkflowSettings(const QString& orgId, const QString& repoId)
{
    return make("PUT", "api/orgs/{}/repos/{}/settings", { orgId, repoId });
}
EndpointRequest createRepo(const QString& orgId)
{
    return make("POST", "api/orgs/{}/repos", { orgId });
}
EndpointRequest fetchWorktrees(const QString& repoId)
{
    return make("GET", "api/repos/{}/worktrees", { repoId });
}
EndpointRequest fetchBranches(const QString& repoId)
{
    return make("GET", "api/repos/{}/branches", { repoId });
}
EndpointRequest fetchRepoPullRequests(const QString& repoId)
{
    return make("GET", "api/repos/{}/pull-requests", { repoId });
}

EndpointRequest fetchLinearIssues(const QString& orgId, const std::optional<QString>& searchText)
{
    const QString trimmed = searchText.value_or(QString()).trimmed();
    QList<QueryItem> query;
    if (!trimmed.isEmpty())
        query.append(item("query", trimmed));
    return make("GET", "api/orgs/{}/linear/issues", { orgId }, query);
}

EndpointRequest fetchWorkers(const QString& orgId)
{
    return make("GET", "api/orgs/{}/workers", { orgId });
}
EndpointRequest refreshWorkerUsage(const QString& orgId, const QString& workerId)
{
    return make("POST", "api/orgs/{}/workers/{}/usage/refresh", { orgId, workerId });
}
EndpointRequest deleteWorker(const QString& orgId, const QString& workerId)
{
    return make("DELETE", "api/orgs/{}/workers/{}", { orgId, workerId });
}
EndpointRequest fetchGitHubStatus(const QString& orgId)
{
    return make("GET", "api/orgs/{}/github", { orgId }, { item("client", QStringLiteral("native")) });
}
EndpointRequest fetchGitHubRepos(const QString& orgId)
{
    return make("GET", "api/orgs/{}/github/repos", { orgId });
}

// Automations

EndpointRequest fetchAutomations(const QString& orgId)
{
    return make("GET", "api/orgs/{}/automations", { orgId });
}
EndpointRequest fetchAutomationOptions(const QString& orgId)
{
    return make("GET", "api/orgs/{}/automations/options", { orgId });
}
EndpointRequest createAutomation(const QString& orgId)
{
    return make("POST", "api/orgs/{}/automations", { orgId });
}
EndpointRequest updateAutomation(const QString& orgId, const QString& automationId)
{
    return make("PUT", "api/orgs/{}/automations/{}", { orgId, automationId });
}
EndpointRequest setAutomationEnabled(const QString& orgId, const QString& automationId)
{
    return make("PATCH", "api/orgs/{}/automations/{}/enabled", { orgId, automationId });
}
EndpointRequest deleteAutomation(const QString& orgId, const QString& automationId)
{
    return make("DELETE", "api/orgs/{}/automations/{}", { orgId, automationId });
}
EndpointRequest runAutomation(const QString& orgId, const QString& automationId)
{
    return make("POST", "api/orgs/{}/automations/{}/run", { orgId, automationId });
}
EndpointRequest fetchAutomationRuns(const QString& orgId, const QString& automationId)
{
    return make("GET", "api/orgs/{}/automations/{}/runs", { orgId, automationId });
}

// Organisations, invitations, teams and tokens

EndpointRequest fetchOrgDetail(const QString& orgId)
{
    return make("GET", "api/orgs/{}", { orgId });
}
EndpointRequest fetchHomeStats(const QString& orgId)
{
    return make("GET", "api/orgs/{}/home-stats", { orgId });
}
EndpointRequest updateOrgWorkflowSettings(const QString& orgId)
{
    return make("PUT", "api/orgs/{}/settings", { orgId });
}
EndpointRequest createOrg()
{
    return make("POST", "api/orgs");
}
EndpointRequest createInvite(const QString& orgId)
{
    return make("POST", "api/orgs/{}/invites", { orgId });
}
EndpointRequest acceptInvite()
{
    return make("POST", "api/invites/accept");
}
EndpointRequest fetchApiTokens(const QString& orgId)
{
    return make("GET", "api/orgs/{}/tokens", { orgId });
}
EndpointRequest revokeApiToken(const QString& orgId, const QString& tokenId)
{
    return make("DELETE", "api/orgs/{}/tokens/{}", { orgId, tokenId });
}
EndpointRequest loadTeams(const QString& orgId)
{
    return make("GET", "api/orgs/{}/teams", { orgId });
}

EndpointRequest saveTeam(const QString& orgId, const std::optional<QString>& teamId)
{
    if (teamId)
        return make("PUT", "api/orgs/{}/teams/{}", { orgId, *teamId });
    return make("POST", "api/orgs/{}/teams", { orgId });
}

EndpointRequest deleteTeam(const QString& orgId, const QString& teamId)
{
    return make("DELETE", "api/orgs/{}/teams/{}", { orgId, teamId });
}
EndpointRequest createApiToken(const QString& orgId)
{
    return make("POST", "api/orgs/{}/tokens", { orgId });
}

// Pull requests

EndpointRequest fetchPrWorkspace(const QString& worktreeId, bool refresh)
{
    return make("GET", "api/worktrees/{}/pr", { worktreeId },
        { item("refresh", refresh ? QStringLiteral("true") : QStringLiteral("false")) }, longOperationTimeoutSeconds);
}

EndpointRequest savePrDraft(const QString& worktreeId)
{
    return make("PUT", "api/worktrees/{}/pr/draft", { worktreeId });
}
EndpointRequest preparePr(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/pr/prepare", { worktreeId }, {}, longOperationTimeoutSeconds);
}
EndpointRequest runPrAction(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/pr/action", { worktreeId }, {}, longOperationTimeoutSeconds);
}
EndpointRequest updatePrMetadata(const QString& worktreeId)
{
    return make("PATCH", "api/worktrees/{}/pr", { worktreeId }, {}, longOperationTimeoutSeconds);
}
EndpointRequest fetchPullRequestStatus(const QString& worktreeId)
{
    return make("GET", "api/worktrees/{}/pull-request/status", { worktreeId });
}

EndpointRequest mergePullRequest(const QString& worktreeId)
{
    return make("POST", "api/worktrees/{}/pull-request/merge", { worktreeId }, {}, longOperationTimeoutSeconds);
}

// Integrations and chat channels

EndpointRequest fetchIntegration(const QString& orgId, const QString& provider)
{
    return make(
        "GET", "api/orgs/{}/integrations/{}", { orgId, provider }, { item("client", QStringLiteral("native")) });
}

EndpointRequest updateIntegration(const QString& orgId, const QString& provider)
{
    return make("PUT", "api/orgs/{}/integrations/{}", { orgId, provider });
}
EndpointRequest deleteIntegration(const QString& orgId, const QString& provider)
{
    return make("DELETE", "api/orgs/{}/integrations/{}", { orgId, provider });
}
EndpointRequest fetchChannelInstallations(const QString& orgId)
{
    return make("GET", "api/orgs/{}/channels", { orgId });
}
EndpointRequest startChannelInstall(const QString& orgId, const QString& provider)
{
    return make("POST", "api/orgs/{}/channels/{}/install", { orgId, provider });
}
EndpointRequest deleteChannelInstallation(const QString& orgId, const QString& provider)
{
    return make("DELETE", "api/orgs/{}/channels/{}", { orgId, provider });
}
EndpointRequest linkChannelAccount(const QString& code)
{
    return make("POST", "api/channels/link/{}", { code });
}
EndpointRequest channelIdentity(const QString& orgId, const QString& provider)
{
    return make("GET", "api/orgs/{}/channels/{}/identity", { orgId, provider });
}

// Raw transfers

namespace {

EndpointRequest identityImage(const char* method, const std::optional<QString>& orgId, double timeoutSeconds)
{
    if (orgId)
        return make(method, "api/orgs/{}/image", { *orgId }, {}, timeoutSeconds);
    return make(method, "api/me/image", {}, {}, timeoutSeconds);
}

} // namespace

EndpointRequest setIdentityImage(const std::optional<QString>& orgId)
{
    return identityImage("PUT", orgId, rawTransferTimeoutSeconds);
}

EndpointRequest removeIdentityImage(const std::optional<QString>& orgId)
{
    return identityImage("DELETE", orgId, EndpointRequest::defaultTimeoutSeconds);
}

EndpointRequest downloadAttachment(const QString& orgId, const QString& attachmentId)
{
    EndpointRequest request
        = make("GET", "api/orgs/{}/attachments/{}", { orgId, attachmentId }, {}, rawTransferTimeoutSeconds);
    request.maxReplyBytes = attachmentMaxBytes;
    return request;
}

EndpointRequest downloadRepoIcon(const QString& orgId, const QString& repoId)
{
    EndpointRequest request
        = make("GET", "api/orgs/{}/repo-icons/{}", { orgId, repoId }, {}, rawTransferTimeoutSeconds);
    request.maxReplyBytes = repoIconMaxBytes;
    return request;
}

// Assistant and push devices

EndpointRequest registerPushDevice()
{
    return make("POST", "api/push/devices");
}
EndpointRequest unregisterPushDevice(const QString& deviceToken)
{
    return make("DELETE", "api/push/devices/{}", { deviceToken });
}
EndpointRequest fetchAssistantState(const QString& orgId)
{
    return make("GET", "api/orgs/{}/assistant", { orgId });
}

EndpointRequest archiveAssistantConversation(const QString& orgId, const QString& chatId)
{
    return make("DELETE", "api/orgs/{}/assistant/conversations/{}", { orgId, chatId });
}

EndpointRequest resetAssistant(const QString& orgId)
{
    return make("POST", "api/orgs/{}/assistant/reset", { orgId }, {}, assistantTimeoutSeconds);
}

EndpointRequest startAssistantConversation(const QString& orgId)
{
    return make("POST", "api/orgs/{}/assistant/conversations", { orgId }, {}, assistantTimeoutSeconds);
}

} // namespace zelmor::endpoints
