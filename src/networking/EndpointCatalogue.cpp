#include "networking/EndpointCatalogue.h"

namespace zelmor::endpoints {

namespace {

EndpointRequest make(const char* method, QStringList segments, EndpointQuery query = {},
                     double timeoutSeconds = EndpointRequest::defaultTimeoutSeconds)
{
    EndpointRequest request;
    request.method = method;
    request.pathSegments = std::move(segments);
    request.queryItems = std::move(query);
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

// "api" "orgs" {orgId} followed by the given segments.
QStringList org(const QString& orgId, const QStringList& rest = {})
{
    return QStringList{QStringLiteral("api"), QStringLiteral("orgs"), orgId} + rest;
}

QStringList chat(const QString& chatId, const QStringList& rest = {})
{
    return QStringList{QStringLiteral("api"), QStringLiteral("chats"), chatId} + rest;
}

QStringList worktree(const QString& worktreeId, const QStringList& rest = {})
{
    return QStringList{QStringLiteral("api"), QStringLiteral("worktrees"), worktreeId} + rest;
}

QStringList repo(const QString& repoId, const QStringList& rest = {})
{
    return QStringList{QStringLiteral("api"), QStringLiteral("repos"), repoId} + rest;
}

QStringList snapshot(const QString& snapshotId, const QStringList& rest = {})
{
    return QStringList{QStringLiteral("api"), QStringLiteral("snapshots"), snapshotId} + rest;
}

QStringList automation(const QString& orgId, const QString& automationId, const QStringList& rest = {})
{
    return org(orgId, QStringList{QStringLiteral("automations"), automationId} + rest);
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
    EndpointRequest request = make("GET", {"api", "native", "device-proof", "session"});
    request.waitsForPendingDeviceProof = false;
    return request;
}

EndpointRequest enrollDeviceProof() { return make("POST", {"api", "native", "device-proof", "enroll"}); }
EndpointRequest revokeNativeDevice(const QString& deviceId) { return make("DELETE", {"api", "native", "devices", deviceId}); }
EndpointRequest deleteDirectTicket(const QString& ticketId) { return make("DELETE", {"api", "direct", "tickets", ticketId}); }
EndpointRequest fetchPreferences() { return make("GET", {"api", "me", "preferences"}); }
EndpointRequest updatePreferences() { return make("PUT", {"api", "me", "preferences"}); }
EndpointRequest updateKeyboardShortcuts() { return make("PUT", {"api", "me", "keyboard-shortcuts"}); }

EndpointRequest fetchPromptSettings(const QString& orgId, const std::optional<QString>& repoId)
{
    EndpointQuery query;
    if (repoId)
        query.append({QStringLiteral("repoId"), *repoId});
    return make("GET", org(orgId, {"prompts"}), query);
}

EndpointRequest me() { return make("GET", {"api", "me"}); }
EndpointRequest keyboardShortcutPreferences() { return make("GET", {"api", "me", "keyboard-shortcuts"}); }
EndpointRequest nativeDevices() { return make("GET", {"api", "native", "devices"}); }
EndpointRequest saveUserPrompt(const QString& kind) { return make("PUT", {"api", "me", "prompts", kind}); }
EndpointRequest saveOrgPrompt(const QString& orgId, const QString& kind) { return make("PUT", org(orgId, {"prompts", kind})); }

EndpointRequest saveRepoPrompt(const QString& orgId, const QString& repoId, const QString& kind)
{
    return make("PUT", org(orgId, {"repos", repoId, "prompts", kind}));
}

EndpointRequest directTicket() { return make("POST", {"api", "direct", "tickets"}); }

// Chats, events and messages

EndpointRequest fetchChatDetail(const QString& chatId) { return make("GET", chat(chatId)); }
EndpointRequest renameChat(const QString& chatId) { return make("PATCH", chat(chatId)); }

EndpointRequest fetchEventsAfter(const QString& chatId, qint64 afterSeq, qint64 limit)
{
    return make("GET", chat(chatId, {"events"}), {{"afterSeq", number(afterSeq)}, {"limit", number(limit)}});
}

EndpointRequest fetchEventsTail(const QString& chatId, qint64 tailTurns)
{
    return make("GET", chat(chatId, {"events"}), {{"tailTurns", number(tailTurns)}});
}

EndpointRequest fetchEventsBefore(const QString& chatId, qint64 beforeSeq, qint64 turns)
{
    return make("GET", chat(chatId, {"events"}), {{"beforeSeq", number(beforeSeq)}, {"turns", number(turns)}});
}

EndpointRequest cancelChat(const QString& chatId) { return make("POST", chat(chatId, {"cancel"})); }
EndpointRequest reviseMessage(const QString& chatId, const QString& turnId) { return make("PATCH", chat(chatId, {"turns", turnId, "message"})); }
EndpointRequest withdrawMessage(const QString& chatId, const QString& turnId) { return make("DELETE", chat(chatId, {"turns", turnId, "message"})); }
EndpointRequest sendMessageNow(const QString& chatId, const QString& turnId) { return make("POST", chat(chatId, {"turns", turnId, "send-now"})); }
EndpointRequest sendMessage(const QString& chatId) { return make("POST", chat(chatId, {"messages"})); }
EndpointRequest createChat(const QString& worktreeId) { return make("POST", worktree(worktreeId, {"chats"})); }
EndpointRequest handoffChat(const QString& chatId) { return make("POST", chat(chatId, {"handoff"})); }
EndpointRequest createTask(const QString& repoId) { return make("POST", repo(repoId, {"tasks"})); }
EndpointRequest registerWorker(const QString& orgId) { return make("POST", org(orgId, {"workers"})); }

// Worktrees, snapshots and files

EndpointRequest fetchWorktreeDetail(const QString& worktreeId) { return make("GET", worktree(worktreeId)); }
EndpointRequest archiveWorktree(const QString& worktreeId) { return make("POST", worktree(worktreeId, {"archive"})); }
EndpointRequest restoreWorktree(const QString& worktreeId) { return make("POST", worktree(worktreeId, {"restore"})); }
EndpointRequest renameWorktree(const QString& worktreeId) { return make("PATCH", worktree(worktreeId)); }

EndpointRequest discardChanges(const QString& worktreeId)
{
    return make("POST", worktree(worktreeId, {"discard"}), {}, longOperationTimeoutSeconds);
}

EndpointRequest fetchSnapshotSummary(const QString& worktreeId)
{
    return make("GET", worktree(worktreeId, {"snapshot"}), {{"view", "summary"}});
}

EndpointRequest fetchSnapshotDiff(const QString& snapshotId, const QString& path, const QString& scope)
{
    return make("GET", snapshot(snapshotId, {"diff"}), {{"path", path}, {"scope", scope}});
}

EndpointRequest fetchSnapshotPaths(const QString& snapshotId) { return make("GET", snapshot(snapshotId, {"paths"})); }
EndpointRequest requestLocalSessionTicket() { return make("POST", {"api", "direct", "local-session"}); }
EndpointRequest fetchFile(const QString& worktreeId, const QString& path) { return make("GET", worktree(worktreeId, {"file"}), {{"path", path}}); }
EndpointRequest fetchDirectory(const QString& worktreeId, const QString& path) { return make("GET", worktree(worktreeId, {"dir"}), {{"path", path}}); }

// Repositories, workers and task sources

EndpointRequest fetchRepos(const QString& orgId) { return make("GET", org(orgId, {"repos"})); }
EndpointRequest reorderRepos(const QString& orgId) { return make("PUT", org(orgId, {"repos", "order"})); }
EndpointRequest updateRepoWorkflowSettings(const QString& orgId, const QString& repoId) { return make("PUT", org(orgId, {"repos", repoId, "settings"})); }
EndpointRequest createRepo(const QString& orgId) { return make("POST", org(orgId, {"repos"})); }
EndpointRequest fetchWorktrees(const QString& repoId) { return make("GET", repo(repoId, {"worktrees"})); }
EndpointRequest fetchBranches(const QString& repoId) { return make("GET", repo(repoId, {"branches"})); }
EndpointRequest fetchRepoPullRequests(const QString& repoId) { return make("GET", repo(repoId, {"pull-requests"})); }

EndpointRequest fetchLinearIssues(const QString& orgId, const std::optional<QString>& searchText)
{
    const QString trimmed = searchText.value_or(QString()).trimmed();
    EndpointQuery query;
    if (!trimmed.isEmpty())
        query.append({QStringLiteral("query"), trimmed});
    return make("GET", org(orgId, {"linear", "issues"}), query);
}

EndpointRequest fetchWorkers(const QString& orgId) { return make("GET", org(orgId, {"workers"})); }
EndpointRequest refreshWorkerUsage(const QString& orgId, const QString& workerId) { return make("POST", org(orgId, {"workers", workerId, "usage", "refresh"})); }
EndpointRequest deleteWorker(const QString& orgId, const QString& workerId) { return make("DELETE", org(orgId, {"workers", workerId})); }
EndpointRequest fetchGitHubStatus(const QString& orgId) { return make("GET", org(orgId, {"github"}), {{"client", "native"}}); }
EndpointRequest fetchGitHubRepos(const QString& orgId) { return make("GET", org(orgId, {"github", "repos"})); }

// Automations

EndpointRequest fetchAutomations(const QString& orgId) { return make("GET", org(orgId, {"automations"})); }
EndpointRequest fetchAutomationOptions(const QString& orgId) { return make("GET", org(orgId, {"automations", "options"})); }
EndpointRequest createAutomation(const QString& orgId) { return make("POST", org(orgId, {"automations"})); }
EndpointRequest updateAutomation(const QString& orgId, const QString& automationId) { return make("PUT", automation(orgId, automationId)); }
EndpointRequest setAutomationEnabled(const QString& orgId, const QString& automationId) { return make("PATCH", automation(orgId, automationId, {"enabled"})); }
EndpointRequest deleteAutomation(const QString& orgId, const QString& automationId) { return make("DELETE", automation(orgId, automationId)); }
EndpointRequest runAutomation(const QString& orgId, const QString& automationId) { return make("POST", automation(orgId, automationId, {"run"})); }
EndpointRequest fetchAutomationRuns(const QString& orgId, const QString& automationId) { return make("GET", automation(orgId, automationId, {"runs"})); }

// Organisations, invitations, teams and tokens

EndpointRequest fetchOrgDetail(const QString& orgId) { return make("GET", org(orgId)); }
EndpointRequest fetchHomeStats(const QString& orgId) { return make("GET", org(orgId, {"home-stats"})); }
EndpointRequest updateOrgWorkflowSettings(const QString& orgId) { return make("PUT", org(orgId, {"settings"})); }
EndpointRequest createOrg() { return make("POST", {"api", "orgs"}); }
EndpointRequest createInvite(const QString& orgId) { return make("POST", org(orgId, {"invites"})); }
EndpointRequest acceptInvite() { return make("POST", {"api", "invites", "accept"}); }
EndpointRequest fetchApiTokens(const QString& orgId) { return make("GET", org(orgId, {"tokens"})); }
EndpointRequest revokeApiToken(const QString& orgId, const QString& tokenId) { return make("DELETE", org(orgId, {"tokens", tokenId})); }
EndpointRequest loadTeams(const QString& orgId) { return make("GET", org(orgId, {"teams"})); }

EndpointRequest saveTeam(const QString& orgId, const std::optional<QString>& teamId)
{
    if (teamId)
        return make("PUT", org(orgId, {"teams", *teamId}));
    return make("POST", org(orgId, {"teams"}));
}

EndpointRequest deleteTeam(const QString& orgId, const QString& teamId) { return make("DELETE", org(orgId, {"teams", teamId})); }
EndpointRequest createApiToken(const QString& orgId) { return make("POST", org(orgId, {"tokens"})); }

// Pull requests

EndpointRequest fetchPrWorkspace(const QString& worktreeId, bool refresh)
{
    return make("GET", worktree(worktreeId, {"pr"}), {{"refresh", refresh ? "true" : "false"}}, longOperationTimeoutSeconds);
}

EndpointRequest savePrDraft(const QString& worktreeId) { return make("PUT", worktree(worktreeId, {"pr", "draft"})); }
EndpointRequest preparePr(const QString& worktreeId) { return make("POST", worktree(worktreeId, {"pr", "prepare"}), {}, longOperationTimeoutSeconds); }
EndpointRequest runPrAction(const QString& worktreeId) { return make("POST", worktree(worktreeId, {"pr", "action"}), {}, longOperationTimeoutSeconds); }
EndpointRequest updatePrMetadata(const QString& worktreeId) { return make("PATCH", worktree(worktreeId, {"pr"}), {}, longOperationTimeoutSeconds); }
EndpointRequest fetchPullRequestStatus(const QString& worktreeId) { return make("GET", worktree(worktreeId, {"pull-request", "status"})); }

EndpointRequest mergePullRequest(const QString& worktreeId)
{
    return make("POST", worktree(worktreeId, {"pull-request", "merge"}), {}, longOperationTimeoutSeconds);
}

// Integrations and chat channels

EndpointRequest fetchIntegration(const QString& orgId, const QString& provider)
{
    return make("GET", org(orgId, {"integrations", provider}), {{"client", "native"}});
}

EndpointRequest updateIntegration(const QString& orgId, const QString& provider) { return make("PUT", org(orgId, {"integrations", provider})); }
EndpointRequest deleteIntegration(const QString& orgId, const QString& provider) { return make("DELETE", org(orgId, {"integrations", provider})); }
EndpointRequest fetchChannelInstallations(const QString& orgId) { return make("GET", org(orgId, {"channels"})); }
EndpointRequest startChannelInstall(const QString& orgId, const QString& provider) { return make("POST", org(orgId, {"channels", provider, "install"})); }
EndpointRequest deleteChannelInstallation(const QString& orgId, const QString& provider) { return make("DELETE", org(orgId, {"channels", provider})); }
EndpointRequest linkChannelAccount(const QString& code) { return make("POST", {"api", "channels", "link", code}); }
EndpointRequest channelIdentity(const QString& orgId, const QString& provider) { return make("GET", org(orgId, {"channels", provider, "identity"})); }

// Assistant and push devices

EndpointRequest registerPushDevice() { return make("POST", {"api", "push", "devices"}); }
EndpointRequest unregisterPushDevice(const QString& deviceToken) { return make("DELETE", {"api", "push", "devices", deviceToken}); }
EndpointRequest fetchAssistantState(const QString& orgId) { return make("GET", org(orgId, {"assistant"})); }

EndpointRequest archiveAssistantConversation(const QString& orgId, const QString& chatId)
{
    return make("DELETE", org(orgId, {"assistant", "conversations", chatId}));
}

EndpointRequest resetAssistant(const QString& orgId) { return make("POST", org(orgId, {"assistant", "reset"}), {}, assistantTimeoutSeconds); }

EndpointRequest startAssistantConversation(const QString& orgId)
{
    return make("POST", org(orgId, {"assistant", "conversations"}), {}, assistantTimeoutSeconds);
}

} // namespace zelmor::endpoints
