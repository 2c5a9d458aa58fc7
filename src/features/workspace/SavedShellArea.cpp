// The saved shell of the workspace: restored at launch so the window shows
// the user's last workspace before any request answers, and written back,
// debounced, while the workspace is live.

#include "features/workspace/SavedShellArea.h"

#include "app/AppModel.h"
#include "app/ChatsModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/OrganisationModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "core/CancellableSleep.h"
#include "core/GuiThread.h"
#include "models/cache/EventCaching.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace zelmor {

// The threshold keeps debug output off by default, so the line logged for a failed save shows only
// once this category is enabled.
Q_LOGGING_CATEGORY(lcShellSnapshot, "zelmor.shell", QtWarningMsg)

namespace {

// How many worktrees keep their chat lists in a saved shell.
constexpr qsizetype savedChatListLimit = 60;

// Summaries of local snapshots ("lsnap_" and more) are never saved.
bool isLocalSnapshotId(const QString& id)
{
    static const QString prefix = QStringLiteral("lsnap_");
    // The bare prefix does not count as an id: "lsnap_" has 6 characters, not more than 6, and
    // answers false, while "lsnap_4" has 7 and answers true.
    return id.startsWith(prefix) && id.size() > prefix.size();
}

} // namespace

SavedShellArea::SavedShellArea(std::unique_ptr<SavedShellPorts> ports, QObject* parent)
    : SavedShellModelHooks(parent)
    , m_ports(std::move(ports))
{
    ZELMOR_ASSERT_GUI_THREAD();
}

SavedShellArea::~SavedShellArea()
{
    // A pending save ends now instead of outliving the model.
    m_session.saveCancel.cancel();
}

void SavedShellArea::resetSession()
{
    // The waiting save holds a token of this source, so it is cancelled before the source is
    // replaced; afterwards nothing here could reach it.
    m_session.saveCancel.cancel();
    m_session = SessionState();
}

// Checks twice, before and after the read, and only then fills the model. Once the workspace
// shows, the worktree, the chat and its history follow as optional steps: the first that no longer
// fits ends the restore and leaves what is already in place.
QCoro::Task<> SavedShellArea::restoreCachedShell(quint64 epoch)
{
    if (m_ports->phase() != AppPhase::launching)
        co_return;
    const std::shared_ptr<EventCaching> cache = m_ports->eventCaching();
    if (!cache || !m_ports->canUseEventCache())
        co_return;
    const std::optional<QString> userId = m_ports->storedCredentialUser();
    if (!userId || userId->isEmpty())
        co_return;
    // Taken before the read and compared after it, so a snapshot read while the cache was asked to
    // be erased is dropped.
    const quint64 generation = m_ports->cacheGeneration();

    const QPointer<SavedShellArea> self(this);
    std::optional<ShellSnapshot> loaded;
    try {
        QCoro::Task<std::optional<ShellSnapshot>> load = cache->loadShellSnapshot(*userId);
        loaded = co_await std::move(load);
    } catch (...) {
        // A saved shell that cannot be read is as good as none.
        co_return;
    }
    // The area may be gone when the read returns, so `self` is tested before a member is touched.
    if (!self || !loaded)
        co_return;
    const ShellSnapshot& snapshot = *loaded;
    // The model may have moved on during the read. Another epoch, a newer cache generation or a
    // phase past launching each make the snapshot stale, and applying it would overwrite newer
    // state.
    if (m_ports->epoch() != epoch || m_ports->cacheGeneration() != generation
        || m_ports->phase() != AppPhase::launching)
        co_return;
    const std::optional<QString> cacheOrg = m_ports->eventCacheOrg();
    if (!cacheOrg || *cacheOrg != snapshot.selectedOrgId)
        co_return;
    const auto org = std::find_if(snapshot.orgs.cbegin(), snapshot.orgs.cend(),
        [&](const Org& candidate) { return candidate.id == snapshot.selectedOrgId; });
    if (org == snapshot.orgs.cend())
        co_return;

    OrganisationModelHooks& organisation = m_ports->organisation();
    m_ports->setUser(snapshot.user);
    organisation.setOrgs(snapshot.orgs);
    UserPreferences emptyPreferences;
    // Stamped 0 by hand, so preferences the snapshot lacks do not pass for ones with a real time
    // of change.
    emptyPreferences.updatedAt = 0;
    m_ports->setPreferences(snapshot.preferences.value_or(emptyPreferences));
    organisation.setSelectedOrg(*org);
    organisation.setOrgDetail(snapshot.orgDetail);
    organisation.setRepos(snapshot.repos);
    organisation.setWorkers(snapshot.workers);
    m_ports->setWorktrees(snapshot.worktrees);
    m_ports->chats().setChatsByWorktree(snapshot.chatsByWorktree);
    if (!m_ports->worktreesLoaded())
        m_ports->markWorktreesLoaded();
    organisation.setRestoredShellOrgId(snapshot.selectedOrgId);
    // While the freshness reads cached, saveShellSnapshot returns early, so restored data is not
    // written back as if it were live.
    organisation.setWorkspaceFreshness(WorkspaceFreshness::cached);
    m_ports->setConnection(ConnectionState::connecting);
    // Comes after the data is set, so whoever reacts to the phase finds the restored lists in
    // place.
    m_ports->setPhase(AppPhase::workspace);
    m_ports->endLaunchInterval();

    if (!snapshot.selectedWorktreeId)
        co_return;
    // The saved selection is looked up in what the model now lists; a worktree that is missing or
    // archived leaves the workspace without a restored selection.
    const QList<Worktree> listed = m_ports->worktrees();
    const auto worktree = std::find_if(listed.cbegin(), listed.cend(),
        [&](const Worktree& candidate) { return candidate.id == *snapshot.selectedWorktreeId; });
    if (worktree == listed.cend() || worktree->status == WorktreeStatus::archived)
        co_return;
    const Worktree selected = *worktree;
    m_ports->setSelectedSection(PrimarySection::worktrees);
    m_ports->scheduleNavigationRecord();
    m_ports->setSelectedWorktree(selected);
    m_ports->scheduleNavigationRecord();
    if (snapshot.selectedSummary && snapshot.selectedSummary->worktreeId == selected.id)
        m_ports->showSnapshotSummary(*snapshot.selectedSummary, selected.id);
    if (!snapshot.selectedChatId)
        co_return;
    const QList<Chat> worktreeChats = m_ports->chats().chatsByWorktree().value(selected.id);
    const auto chat = std::find_if(worktreeChats.cbegin(), worktreeChats.cend(),
        [&](const Chat& candidate) { return candidate.id == *snapshot.selectedChatId; });
    if (chat == worktreeChats.cend())
        co_return;
    const Chat selectedChat = *chat;
    m_ports->setSelectedChat(selected.id, selectedChat);
    m_ports->scheduleNavigationRecord();

    const QString chatId = selectedChat.id;
    // The predicate turns false once the area is gone or another chat is selected, so a slow load
    // for the restored chat does not carry on after the user has moved away.
    QCoro::Task<> history = m_ports->loadChatEvents(chatId, epoch, [self, chatId] {
        if (!self)
            return false;
        const std::optional<Chat> shown = self->m_ports->selectedChat();
        return shown && shown->id == chatId;
    });
    co_await std::move(history);
}

// Each request cancels the wait before it and starts the full delay again: with 1000 ms, requests
// at 0, 300 and 700 ms lead to one save at about 1700 ms.
void SavedShellArea::scheduleShellSave()
{
    if (m_ports->isDemo() || !m_ports->hasEventCache())
        return;
    m_session.saveCancel.cancel();
    m_session.saveCancel = CancellationSource();
    const CancellationToken token = m_session.saveCancel.token();
    const QPointer<SavedShellArea> self(this);
    // The coroutine takes its values as parameters because those are copied into its frame.
    // Captures would live in the temporary lambda, which is destroyed while the coroutine still
    // sleeps.
    runDetached(
        [](QPointer<SavedShellArea> area, CancellationToken cancel, std::chrono::milliseconds delay) -> QCoro::Task<> {
            // Whatever the wait throws is swallowed; the check after it alone decides whether to
            // save.
            try {
                co_await sleepFor(delay, cancel);
            } catch (...) { }
            if (!area || cancel.isCancelled())
                co_return;
            QCoro::Task<> save = area->saveShellSnapshot();
            co_await std::move(save);
        }(self, token, m_saveDelay),
        "shell save");
}

void SavedShellArea::cancelShellSave()
{
    // Ends only the wait. The cancelled source stays until the next scheduleShellSave puts a fresh
    // one in its place.
    m_session.saveCancel.cancel();
}

QCoro::Task<> SavedShellArea::saveShellSnapshot()
{
    const std::shared_ptr<EventCaching> cache = m_ports->eventCaching();
    if (m_ports->isDemo() || !cache || !m_ports->canUseEventCache())
        co_return;
    const OrganisationModelHooks& organisation = m_ports->organisation();
    const std::optional<User> user = m_ports->user();
    // A cached shell is not yet confirmed, and before the worktrees are loaded their list could be
    // written as empty over a good snapshot.
    if (organisation.workspaceFreshness() == WorkspaceFreshness::cached || !user || !organisation.selectedOrg()
        || !m_ports->worktreesLoaded())
        co_return;

    // Nothing suspends between here and the write, so the fields all describe the same moment.
    ShellSnapshot snapshot;
    snapshot.userId = user->id;
    snapshot.user = *user;
    snapshot.orgs = organisation.orgs();
    snapshot.preferences = m_ports->preferences();
    snapshot.selectedOrgId = organisation.selectedOrg()->id;
    snapshot.orgDetail = organisation.orgDetail();
    snapshot.repos = organisation.repos();
    snapshot.workers = organisation.workers();
    const QMap<QString, QList<Chat>>& chatLists = m_ports->chats().chatsByWorktree();
    for (const Worktree& worktree : m_ports->worktrees()) {
        if (worktree.status == WorktreeStatus::archived)
            continue;
        // Counts the worktrees already appended, archived ones left out: the first 60 keep their
        // chat lists, and the 61st and later are saved without them.
        if (snapshot.worktrees.size() < savedChatListLimit) {
            const auto chatList = chatLists.constFind(worktree.id);
            if (chatList != chatLists.cend())
                snapshot.chatsByWorktree.insert(worktree.id, *chatList);
        }
        snapshot.worktrees.append(worktree);
    }
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (selected && !m_ports->isPendingTask(selected->id))
        snapshot.selectedWorktreeId = selected->id;
    // May be saved without a worktree id, as when the selected one is still being created; the
    // restore then stops before it looks at the chat.
    if (const std::optional<Chat> chat = m_ports->selectedChat())
        snapshot.selectedChatId = chat->id;
    const std::optional<SnapshotSummary> summary = m_ports->snapshot();
    if (summary && selected && summary->worktreeId == selected->id && !isLocalSnapshotId(summary->id))
        snapshot.selectedSummary = summary;
    snapshot.savedAt = m_ports->nowMilliseconds();

    // A cache without an organisation compares unequal too, so nothing is written then.
    if (m_ports->eventCacheOrg() != snapshot.selectedOrgId)
        co_return; // the cache belongs to another organisation
    try {
        // The only suspension of this method. Nothing after it touches a member, so the area may
        // go away while the write runs.
        QCoro::Task<> save = cache->saveShellSnapshot(std::move(snapshot));
        co_await std::move(save);
    } catch (...) {
        // The previous snapshot stays; the next save tries again.
        qCDebug(lcShellSnapshot) << "the shell snapshot was not saved";
    }
}

} // namespace zelmor
