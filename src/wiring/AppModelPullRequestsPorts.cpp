/*
 * Connects the pull-request editors to the app model in both directions. The ports answer
 * questions about the session, the selection and the worktrees, and start actions such as sending
 * a message, cancelling a run or archiving. The factory at the end wires model signals to the
 * editor area, so that editors follow changes of selection, workers, chats, snapshots and
 * pull-request data. Coroutines keep a QPointer copy and look at the selection again after a wait
 * before they act on it.
 */
#include "wiring/AppModelPullRequestsPorts.h"

#include "app/AppModel.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/tasks/TaskArchiving.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/User.h"

#include <memory>
#include <utility>

namespace zelmor {

namespace {
const QString inspectorCollapsedKey = QStringLiteral("ZelmorInspectorCollapsed");
}

// Builds the message from the Git state. With branch "feat" and conflicts a.txt and b.txt it names
// "on branch feat" and lists "a.txt, b.txt". With a sync whose operationId is s1 and target is
// main, it names s1 and says "merging main into feat" instead. The branch is appended after either
// clause, which is why both end with an open phrase.
QString conflictResolutionPrompt(const GitWorkspaceState& git)
{
    QString text = QStringLiteral("Resolve only the conflicted files ");
    if (git.sync)
        text += QStringLiteral("for Zelmor sync ") + git.sync->operationId + QStringLiteral(", merging ")
            + git.sync->target + QStringLiteral(" into ");
    else
        text += QStringLiteral("on branch ");
    text += git.branch + QStringLiteral(". ") + QStringLiteral("Conflicted paths: ")
        + git.conflicts.join(QStringLiteral(", "))
        + QStringLiteral(". Verify the branch and active merge match before editing. Preserve unrelated edits. "
                         "Remove every conflict marker (<<<<<<<, =======, >>>>>>>) from them; a staged file that "
                         "still contains markers counts as unresolved. Stage only resolved conflict paths. Do not "
                         "commit, continue or abort the merge, rebase, push, or force-push. Zelmor verifies the "
                         "actual index and file contents before finishing the merge.");
    return text;
}

AppModelPullRequestsPorts::AppModelPullRequestsPorts(AppModel& model)
    : m_model(&model)
{ }

QString AppModelPullRequestsPorts::originString() const
{
    return m_model ? m_model->origin().string : QString();
}

std::optional<QString> AppModelPullRequestsPorts::userId() const
{
    if (!m_model || !m_model->user())
        return std::nullopt;
    return m_model->user()->id;
}

std::optional<QString> AppModelPullRequestsPorts::orgId() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    return m_model->area<OrganisationArea>().selectedOrg()->id;
}

std::shared_ptr<const APIClient> AppModelPullRequestsPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

// A reference cannot stand for a missing model, so this is the one query here that requires it to
// be alive.
DefaultsStore& AppModelPullRequestsPorts::defaults() const
{
    return m_model->defaults();
}

bool AppModelPullRequestsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::optional<Worktree> AppModelPullRequestsPorts::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

bool AppModelPullRequestsPorts::hasSelectedChat() const
{
    return m_model && m_model->area<WorktreesArea>().selectedChat().has_value();
}

std::optional<WorkerInfo> AppModelPullRequestsPorts::workerForWorktree(const QString& worktreeId) const
{
    return m_model ? m_model->area<ChatsArea>().workerForWorktree(worktreeId) : std::nullopt;
}

bool AppModelPullRequestsPorts::canArchive(const Worktree& worktree) const
{
    return canArchiveFromView(m_model, worktree);
}

bool AppModelPullRequestsPorts::worktreeHasActiveRun(const QString& worktreeId) const
{
    return m_model && m_model->area<ChatsArea>().worktreeHasActiveRun(worktreeId);
}

// Sends the conflict prompt to a chat of the given worktree, opening one first if none is
// selected. False means that nothing was sent because the model, the selection or a chat was
// missing, or it is the answer from the send itself.
QCoro::Task<bool> AppModelPullRequestsPorts::askAgentToResolveConflicts(QString worktreeId, GitWorkspaceState git)
{
    QPointer<AppModel> model = m_model;
    // Acts only while the given worktree is the selected one, since the message goes to whichever
    // chat is selected.
    if (!model || !model->area<WorktreesArea>().selectedWorktree()
        || model->area<WorktreesArea>().selectedWorktree()->id != worktreeId)
        co_return false;
    std::optional<Chat> chat = model->area<WorktreesArea>().selectedChat();
    if (!chat) {
        const QList<Chat> chats = model->area<ChatsArea>().chatsByWorktree().value(worktreeId);
        for (const Chat& candidate : chats) {
            // Picks the newest chat: creation times 10, 30 and 20 give the one with 30. On a tie
            // the earlier entry in the list stays.
            if (!chat || candidate.createdAt > chat->createdAt)
                chat = candidate;
        }
        if (!chat)
            co_return false;
        QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(*chat);
        co_await std::move(selecting);
        if (!model)
            co_return false;
    }
    // The selection can change while selectChat is awaited, or the selecting can fail to take
    // effect. Without this check the prompt could land in a chat of another worktree.
    if (!model->area<WorktreesArea>().selectedChat()
        || model->area<WorktreesArea>().selectedChat()->worktreeId != worktreeId)
        co_return false;
    QCoro::Task<bool> sending
        = model->area<ChatsArea>().sendToSelectedChat(conflictResolutionPrompt(git), std::nullopt, {});
    co_return co_await std::move(sending);
}

QCoro::Task<bool> AppModelPullRequestsPorts::sendToSelectedChat(QString text)
{
    QPointer<AppModel> model = m_model;
    if (!model)
        co_return false;
    QCoro::Task<bool> sending = model->area<ChatsArea>().sendToSelectedChat(text, std::nullopt, {});
    co_return co_await std::move(sending);
}

// Handles the first chat in the list that has an active run, and does nothing if there is none or
// if the worktree is not the selected one.
QCoro::Task<> AppModelPullRequestsPorts::cancelActiveRun(QString worktreeId)
{
    QPointer<AppModel> model = m_model;
    if (!model || !model->area<WorktreesArea>().selectedWorktree()
        || model->area<WorktreesArea>().selectedWorktree()->id != worktreeId)
        co_return;
    std::optional<Chat> active;
    for (const Chat& chat : model->area<ChatsArea>().chatsByWorktree().value(worktreeId)) {
        if (chat.hasActiveRun()) {
            active = chat;
            break;
        }
    }
    if (!active)
        co_return;
    // cancelRun takes no chat argument, so it is called only if the chat with the run is already
    // selected. When another chat or none is selected, this call just opens the running chat and
    // returns with the run still going.
    if (!model->area<WorktreesArea>().selectedChat() || model->area<WorktreesArea>().selectedChat()->id != active->id) {
        QCoro::Task<> selecting = model->area<WorktreesArea>().selectChat(*active);
        co_await std::move(selecting);
        co_return;
    }
    QCoro::Task<> cancelling = model->area<ChatsArea>().cancelRun();
    co_await std::move(cancelling);
}

QCoro::Task<bool> AppModelPullRequestsPorts::archiveWorktree(Worktree worktree)
{
    QPointer<AppModel> model = m_model;
    if (!model)
        co_return false;
    QCoro::Task<bool> archiving = archiveWorktreeFromView(model, worktree);
    co_return co_await std::move(archiving);
}

void AppModelPullRequestsPorts::openSettings()
{
    if (m_model)
        m_model->area<WorkspaceArea>().openSettings();
}

void AppModelPullRequestsPorts::showPrInspector()
{
    if (!m_model)
        return;
    m_model->area<WorkspaceArea>().setInspectorTab(InspectorTab::pr);
    // Written only when the inspector is stored as collapsed, so a setting that is absent or
    // already false is left untouched.
    if (m_model->defaults().boolValue(inspectorCollapsedKey) == true)
        m_model->defaults().setValue(inspectorCollapsedKey, false);
}

namespace {

// Whether two snapshots of one worktree show the same branch, changes and commits.
bool sameGitState(const SnapshotSummary& a, const SnapshotSummary& b)
{
    // The comparison covers these six fields only; a snapshot that differs in anything else still
    // counts as the same state. A commit that moves ahead from 1 to 2 makes it false.
    return a.branch == b.branch && a.ahead == b.ahead && a.behind == b.behind && a.changes == b.changes
        && a.branchChanges == b.branchChanges && a.commits == b.commits;
}

} // namespace

// Creates the area and connects it to the model. The area is the context object of every
// connection, so they are all dropped when it is destroyed and the raw pointer in the lambdas is
// not used after that.
std::unique_ptr<PullRequestEditorArea> makePullRequestEditorArea(AppModel& model)
{
    auto area = std::make_unique<PullRequestEditorArea>(std::make_unique<AppModelPullRequestsPorts>(model));
    PullRequestEditorArea* raw = area.get();
    QObject::connect(&model, &AppModel::sessionEnded, raw, [raw] { raw->eraseLocalSession(); });
    QObject::connect(&model.area<OrganisationArea>(), &OrganisationArea::workersChanged, raw,
        &PullRequestEditorArea::contextChanged);
    QObject::connect(
        &model.area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, raw, &PullRequestEditorArea::contextChanged);
    // Both signals have the same member pointer type, which lets one loop connect them to the same
    // slot.
    for (auto signal : { &WorktreesArea::selectedWorktreeChanged, &WorktreesArea::selectedChatChanged })
        QObject::connect(&model.area<WorktreesArea>(), signal, raw, &PullRequestEditorArea::contextChanged);
    // A new snapshot of the selected worktree whose Git state moved (a discard,
    // a commit) refreshes that worktree's editors, so their actions start
    // from what the worktree holds now.
    auto seen = std::make_shared<std::optional<SnapshotSummary>>();
    QObject::connect(&model.area<WorktreesArea>(), &WorktreesArea::snapshotChanged, raw, [raw, &model, seen] {
        const std::optional<SnapshotSummary> now = model.area<WorktreesArea>().snapshot();
        // Stores the new snapshot and returns the old one in one step, before any early exit, so
        // the memory is up to date even when nothing is refreshed.
        const std::optional<SnapshotSummary> before = std::exchange(*seen, now);
        // Both snapshots must exist and belong to one worktree. Going from w1 to w2, or from w1 to
        // none and back to w1, therefore refreshes nothing; only two snapshots in a row for w1
        // with a different Git state do.
        if (now && before && before->worktreeId == now->worktreeId && !sameGitState(*before, *now))
            raw->refreshGitStateOfWorktree(now->worktreeId);
    });
    // A realtime update carrying pull-request data refreshes that worktree's editors.
    QObject::connect(&model.area<WorktreesArea>(), &WorktreesArea::pullRequestsByWorktreeChanged, raw, [raw, &model] {
        // The signal does not say which worktree changed, so the selected one is refreshed, and
        // nothing is done without a selection.
        if (const std::optional<Worktree>& selected = model.area<WorktreesArea>().selectedWorktree())
            raw->refreshEditorsOfWorktree(selected->id);
    });
    return area;
}

} // namespace zelmor
