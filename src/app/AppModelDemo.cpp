// Demo mode: the whole signed-in picture from the built-in fixtures.

#include "app/AppModel.h"
#include "app/AppModelCore.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/DemoFixtures.h"
#include "app/DemoSeeding.h"
#include "app/LaunchOptions.h"
#include "app/OrganisationModelHooks.h"
#include "app/RealtimeModelHooks.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "models/HomeStatsResponse.h"
#include "models/KeyboardShortcutPreferences.h"
#include "models/PresenceUser.h"

namespace zelmor {

// The state has to be seeded first: it selects the chat and stores the transcript that
// showDemoChat is then asked to show.
void seedDemoWorkspace(AppModel& model)
{
    model.seedDemoState();
    // The open demo chat's events go through the same road as the service's.
    if (const std::optional<Chat>& chat = model.area<ChatsModelHooks>().selectedChat())
        model.area<ChatHistoryModelHooks>().showDemoChat(chat->id);
}

void AppModel::seedDemoState()
{
    SessionArea& session = m_scope->session;
    OrganisationModelHooks& organisation = orgHooks();
    WorktreesModelHooks& worktrees = m_areaRegistry.get<WorktreesModelHooks>();
    ChatsModelHooks& chats = chatsHooks();

    // From here on the areas are filled directly from the fixtures; this method awaits nothing.
    User user;
    user.id = demoUserId();
    user.name = demoUserName();
    user.email = demoUserEmail();
    user.twoFactorEnabled = true;
    session.user.set(user);

    organisation.setOrgs(demoOrgs());
    organisation.setSelectedOrg(demoOrg());
    session.keyboardShortcutPreferences.set(KeyboardShortcutPreferences::empty());
    organisation.setOrgDetail(OrgDetailResponse { demoOrg(), demoMembers(), {}, OrgRole::owner });

    const QList<Worktree>& demoTasks = demoWorktrees();
    HomeStatsResponse stats;
    // Archived worktrees are left out of the active count but included in tasksLast7Days below:
    // four fixtures with one archived give 3 and 4.
    stats.activeTasks = std::count_if(demoTasks.cbegin(), demoTasks.cend(),
        [](const Worktree& worktree) { return worktree.status != WorktreeStatus::archived; });
    stats.mergedPullRequests = 3;
    stats.tokensLast7Days = 5372;
    stats.tasksLast7Days = demoTasks.size();
    organisation.setHomeStats(stats);

    organisation.setRepos(demoRepos());
    organisation.setWorkers(demoWorkers());
    worktrees.setLoadedWorktrees(demoTasks);

    // Chats keep their fixture order within each worktree. A worktree without chats gets no entry
    // in the map.
    QMap<QString, QList<Chat>> grouped;
    for (const Chat& chat : demoChats())
        grouped[chat.worktreeId].append(chat);
    chatsHooks().setChatsByWorktree(grouped);

    // The fixtures must hold at least one worktree and one chat, because first() may not be called
    // on an empty list. The lists are handed over before anything in them is selected.
    worktrees.setSelectedWorktree(demoTasks.first());
    // Navigation recording is requested after the worktree's selection and again after the chat's,
    // so each step has its own request.
    scheduleNavigationRecordOn(workspaceHooks());
    const Chat& firstChat = demoChats().first();
    chats.setSelectedChat(firstChat);
    scheduleNavigationRecordOn(workspaceHooks());

    // The transcript is held under the same chat id that seedDemoWorkspace later reads from the
    // selection.
    chats.holdChatEvents(firstChat.id, demoBuildTranscript());
    worktrees.setSnapshot(demoSnapshot());
    worktrees.storeSnapshotSummary(demoSnapshot(), demoSnapshot().worktreeId);

    worktrees.markSidebarWorktreesEnriched(demoTasks);
    chats.noteActivity(firstChat.id);

    // The map is copied, changed and set again, so that presence in other chats is kept; an
    // earlier entry for this chat is replaced.
    QMap<QString, QList<PresenceUser>> presence = chatsHooks().presenceByChat();
    presence.insert(firstChat.id, { PresenceUser { demoTeammateId(), demoTeammateName(), false } });
    chatsHooks().setPresenceByChat(presence);
    worktrees.setUnreadChatIds(demoUnreadChatIds());
    m_areaRegistry.get<RealtimeModelHooks>().setConnection(ConnectionState::connected);
    // The phase is set last, once the data above is in place. A phase named by the launch
    // arguments takes precedence over the workspace.
    m_signIn->phase.set(demoLaunchPhase(d->launchArguments).value_or(AppPhase::workspace));
}

} // namespace zelmor
