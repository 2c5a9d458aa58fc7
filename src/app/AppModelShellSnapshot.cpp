// The saved shell of the workspace: restored at launch so the window shows
// the user's last workspace before any request answers, and written back,
// debounced, while the workspace is live.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelDefaultsKeys.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "core/CancellableSleep.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "models/cache/EventCaching.h"
#include "networking/SessionEpochBox.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zelmor {

// Puts a stored shell on screen during launch and stores the live one later. Restoring runs only
// in the launching phase and marks the workspace as cached; saving refuses to write while that
// mark stands, so a restored shell is not stored again as if it were live. Both directions require
// a usable event cache whose recorded organisation equals the snapshot's. Saves pass through one
// cancellation source that each new request replaces, so a burst of requests ends in a single
// write. Errors from the cache end either path without a notice.
Q_LOGGING_CATEGORY(lcShellSnapshot, "zelmor.shell", QtWarningMsg)

namespace {

// How many worktrees keep their chat lists in a saved shell.
constexpr qsizetype savedChatListLimit = 60;

// Summaries of local snapshots ("lsnap_" and more) are never saved.
bool isLocalSnapshotId(const QString& id)
{
    static const QString prefix = QStringLiteral("lsnap_");
    // The bare prefix does not count: "lsnap_" has the prefix's own size of 6 and gives false,
    // while "lsnap_7" has 7 characters and gives true.
    return id.startsWith(prefix) && id.size() > prefix.size();
}

} // namespace

std::shared_ptr<EventCaching> AppModel::eventCaching() const
{
    // Null when there is no cache and also when the cache does not implement `EventCaching`;
    // restoring and saving both test for it.
    return std::dynamic_pointer_cast<EventCaching>(m_eventCache);
}

// Works in stages: the organisation and its lists, then the worktree, then the chat, then the
// chat's events. A stage that finds nothing usable ends the restore and leaves the earlier stages
// in place.
QCoro::Task<> AppModel::restoreCachedShell(quint64 epoch)
{
    if (m_signIn->phase() != AppPhase::launching)
        co_return;
    const std::shared_ptr<EventCaching> cache = eventCaching();
    if (!cache || !canUseEventCache())
        co_return;
    const std::optional<QString> userId = m_defaults->stringValue(defaults_keys::credentialUser(m_origin.string));
    if (!userId || userId->isEmpty())
        co_return;
    // Read before the load so that a cache which changes generation during the wait can be told
    // apart afterwards.
    const quint64 generation = cacheGeneration();

    const QPointer<AppModel> self(this);
    std::optional<ShellSnapshot> loaded;
    try {
        QCoro::Task<std::optional<ShellSnapshot>> load = cache->loadShellSnapshot(*userId);
        loaded = co_await std::move(load);
    } catch (...) {
        // A saved shell that cannot be read is as good as none.
        co_return;
    }
    if (!self || !loaded)
        co_return;
    const ShellSnapshot& snapshot = *loaded;
    // The load suspends, so the session, the cache or the phase may have moved on meanwhile.
    // Without this test an old snapshot could overwrite the state of a newer session.
    if (m_epochBox->read() != epoch || cacheGeneration() != generation || m_signIn->phase() != AppPhase::launching)
        co_return;
    const std::optional<QString> cacheOrg = m_defaults->stringValue(defaults_keys::eventCacheOrg);
    if (!cacheOrg || *cacheOrg != snapshot.selectedOrgId)
        co_return;
    const auto org = std::find_if(snapshot.orgs.cbegin(), snapshot.orgs.cend(),
        [&](const Org& candidate) { return candidate.id == snapshot.selectedOrgId; });
    // The organisation object itself comes from the saved list, so a selected id without an entry
    // there cannot be restored.
    if (org == snapshot.orgs.cend())
        co_return;

    SessionArea& session = m_scope->session;
    OrganisationModelHooks& organisation = orgHooks();
    WorktreesState& worktrees = m_scope->worktrees;
    ChatsState& chats = m_scope->chats;
    session.user.set(snapshot.user);
    organisation.setOrgs(snapshot.orgs);
    UserPreferences emptyPreferences;
    emptyPreferences.updatedAt = 0;
    session.preferences.set(snapshot.preferences.value_or(emptyPreferences));
    organisation.setSelectedOrg(*org);
    organisation.setOrgDetail(snapshot.orgDetail);
    organisation.setRepos(snapshot.repos);
    organisation.setWorkers(snapshot.workers);
    worktrees.worktrees.set(snapshot.worktrees);
    chatsHooks().setChatsByWorktree(snapshot.chatsByWorktree);
    if (!worktrees.worktreesLoaded())
        worktrees.worktreesLoaded.set(true);
    organisation.setRestoredShellOrgId(snapshot.selectedOrgId);
    organisation.setWorkspaceFreshness(WorkspaceFreshness::cached);
    session.connection.set(ConnectionState::connecting);
    // The phase changes after the lists, the organisation and the connection state are filled, so
    // whatever reacts to the workspace phase finds them in place.
    m_signIn->phase.set(AppPhase::workspace);
    m_areas->endPerfInterval(3, QStringLiteral("launch"));

    if (!snapshot.selectedWorktreeId)
        co_return;
    const QList<Worktree>& listed = worktrees.worktrees();
    const auto worktree = std::find_if(listed.cbegin(), listed.cend(),
        [&](const Worktree& candidate) { return candidate.id == *snapshot.selectedWorktreeId; });
    // A worktree that is missing or archived leaves the workspace open without a restored
    // selection.
    if (worktree == listed.cend() || worktree->status == WorktreeStatus::archived)
        co_return;
    // Copied because the iterator points into the area's own list, which code reacting to the
    // changes below could replace.
    const Worktree selected = *worktree;
    if (WorkspaceModelHooks* workspace = workspaceHooks())
        workspace->setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecord();
    worktrees.selectedWorktree.set(selected);
    scheduleNavigationRecord();
    // A summary of another worktree is ignored, so the selected worktree never shows foreign
    // changes.
    if (snapshot.selectedSummary && snapshot.selectedSummary->worktreeId == selected.id) {
        m_areaRegistry.get<WorktreesModelHooks>().storeSnapshotSummary(snapshot.selectedSummary, selected.id);
        worktrees.snapshot.set(snapshot.selectedSummary);
    }
    if (!snapshot.selectedChatId)
        co_return;
    const QList<Chat> worktreeChats = chatsHooks().chatsByWorktree().value(selected.id);
    const auto chat = std::find_if(worktreeChats.cbegin(), worktreeChats.cend(),
        [&](const Chat& candidate) { return candidate.id == *snapshot.selectedChatId; });
    if (chat == worktreeChats.cend())
        co_return;
    const Chat selectedChat = *chat;
    worktrees.lastSelectedChatIDByWorktree.insert(selected.id, selectedChat.id);
    worktrees.previousChatId = selectedChat.id;
    chats.selectedChat.set(selectedChat);
    scheduleNavigationRecord();

    const QString chatId = selectedChat.id;
    // The callback lets the loader ask whether this chat is still the selected one; it tests
    // `self` first because the model may be gone by then.
    QCoro::Task<> history = m_areas->loadChatEvents(this, chatId, epoch, [self, chatId] {
        return self && ModelAccess::chats(*self).selectedChat()
            && ModelAccess::chats(*self).selectedChat()->id == chatId;
    });
    co_await std::move(history);
}

void AppModel::scheduleShellSave()
{
    if (m_isDemo || !m_eventCache)
        return;
    m_shellSaveCancel.cancel();
    // A cancelled source stays cancelled, so the new delay needs a source of its own. The earlier
    // delay still holds the old token and stops there.
    m_shellSaveCancel = CancellationSource();
    const CancellationToken token = m_shellSaveCancel.token();
    const QPointer<AppModel> self(this);
    // The lambda captures nothing and receives its values as parameters, because parameters are
    // copied into the coroutine's frame while captures would end with the temporary closure.
    runDetached(
        [](QPointer<AppModel> model, CancellationToken cancel, std::chrono::milliseconds delay) -> QCoro::Task<> {
            try {
                co_await sleepFor(delay, cancel);
            } catch (...) { }
            // Decides alone whether to save, since an exception from the sleep is swallowed above.
            if (!model || cancel.isCancelled())
                co_return;
            QCoro::Task<> save = model->saveShellSnapshot();
            co_await std::move(save);
        }(self, token, m_shellSaveDelay),
        "shell save");
}

void AppModel::cancelShellSave()
{
    m_shellSaveCancel.cancel();
}

QCoro::Task<> AppModel::saveShellSnapshot()
{
    const std::shared_ptr<EventCaching> cache = eventCaching();
    if (m_isDemo || !cache || !canUseEventCache())
        co_return;
    const OrganisationModelHooks& organisation = orgHooks();
    const WorktreesState& worktrees = m_scope->worktrees;
    const std::optional<User>& user = m_scope->session.user();
    // Besides a cached workspace, a missing user, organisation or worktree list stops the save, so
    // a half-loaded state does not replace a full snapshot.
    if (organisation.workspaceFreshness() == WorkspaceFreshness::cached || !user || !organisation.selectedOrg()
        || !worktrees.worktreesLoaded())
        co_return;

    ShellSnapshot snapshot;
    snapshot.userId = user->id;
    snapshot.user = *user;
    snapshot.orgs = organisation.orgs();
    snapshot.preferences = m_scope->session.preferences();
    snapshot.selectedOrgId = organisation.selectedOrg()->id;
    snapshot.orgDetail = organisation.orgDetail();
    snapshot.repos = organisation.repos();
    snapshot.workers = organisation.workers();
    const QMap<QString, QList<Chat>>& chatLists = chatsHooks().chatsByWorktree();
    for (const Worktree& worktree : worktrees.worktrees()) {
        if (worktree.status == WorktreeStatus::archived)
            continue;
        // The count is that of worktrees already added: the first 60 that are not archived keep
        // their chat lists, and the 61st is still saved but without one.
        if (snapshot.worktrees.size() < savedChatListLimit) {
            const auto chatList = chatLists.constFind(worktree.id);
            if (chatList != chatLists.cend())
                snapshot.chatsByWorktree.insert(worktree.id, *chatList);
        }
        snapshot.worktrees.append(worktree);
    }
    const std::optional<Worktree>& selected = worktrees.selectedWorktree();
    // A worktree whose task is still pending is not saved as the selection.
    if (selected && !worktrees.pendingTaskWorktreeIDs().contains(selected->id))
        snapshot.selectedWorktreeId = selected->id;
    // Saved without comparing worktrees; the restore looks the chat up among the selected
    // worktree's chats and drops it when absent.
    if (const std::optional<Chat>& chat = m_scope->chats.selectedChat())
        snapshot.selectedChatId = chat->id;
    const std::optional<SnapshotSummary>& summary = worktrees.snapshot();
    if (summary && selected && summary->worktreeId == selected->id && !isLocalSnapshotId(summary->id))
        snapshot.selectedSummary = summary;
    snapshot.savedAt = m_clock->nowMilliseconds();

    if (m_defaults->stringValue(defaults_keys::eventCacheOrg) != snapshot.selectedOrgId)
        co_return; // the cache belongs to another organisation
    try {
        QCoro::Task<> save = cache->saveShellSnapshot(std::move(snapshot));
        co_await std::move(save);
    } catch (...) {
        // The previous snapshot stays; the next save tries again.
        qCDebug(lcShellSnapshot) << "the shell snapshot was not saved";
    }
}

} // namespace zelmor
