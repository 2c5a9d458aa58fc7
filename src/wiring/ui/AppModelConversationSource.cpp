/*
 * Feeds the conversation view from the app model and passes the view's actions back to it. The
 * constructor folds many area signals into a few coarse ones, and the view then calls the getters,
 * which read the areas afresh. Actions either call an area directly, start a detached coroutine
 * that the view doesn't wait for, or, for queued messages, return a task the caller can await.
 * Once the model is gone, getters give empty answers and actions do nothing.
 */
#include "wiring/ui/AppModelConversationSource.h"

#include "app/AppModel.h"
#include "core/Cancellation.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ReviewPreparation.h"
#include "features/files/FilesArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/sidebar/ui/WorktreeRenameField.h"
#include "features/tasks/TaskArchiving.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"

namespace zelmor {

namespace {

// A link opens without the view waiting for it; failures are the model's to report.
QCoro::Task<> openFileLinkDetached(QCoro::Task<bool> opening)
{
    // The caller drops the task this coroutine returns, so an exception leaving it would have
    // nobody awaiting it.
    try {
        co_await std::move(opening);
    } catch (...) { }
}

} // namespace

// Unlike the methods below, this uses the model without a test: it must be non-null and already
// have the worktrees, chats and organisation areas registered.
AppModelConversationSource::AppModelConversationSource(AppModel* model, QObject* parent)
    : ConversationSource(parent)
    , m_model(model)
{
    connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedChatChanged, this,
        &ConversationSource::selectedChatChanged);
    // The selected chat is also announced when the chat lists change, because its data may have
    // changed while the selection stayed the same.
    connect(
        &model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, this, &ConversationSource::selectedChatChanged);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged, this,
        &ConversationSource::selectedWorktreeChanged);
    connect(&model->area<OrganisationArea>(), &OrganisationArea::orgDetailChanged, this,
        &ConversationSource::membersChanged);
    connect(model, &AppModel::userChanged, this, &ConversationSource::userChanged);
    connect(&model->area<ChatsArea>(), &ChatsArea::historyTrimmedByChatChanged, this,
        &ConversationSource::historyTrimmedChanged);
    // Either a draft worktree or a draft handoff can be what is selected, so both signals lead to
    // one re-read.
    connect(&model->area<WorktreesArea>(), &WorktreesArea::draftWorktreeIdChanged, this,
        &ConversationSource::draftSelectionChanged);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::draftHandoffChanged, this,
        &ConversationSource::draftSelectionChanged);
    // Recorded participants and live presence come from separate tables, but the view hears of
    // both through one signal.
    connect(&model->area<ChatsArea>(), &ChatsArea::participantIdsByWorktreeChanged, this,
        &ConversationSource::participantsChanged);
    connect(
        &model->area<ChatsArea>(), &ChatsArea::presenceByChatChanged, this, &ConversationSource::participantsChanged);
    // From here on the signals concern the header: workers, worktrees, renaming and pull requests.
    // State newly shown in the header needs a connection here as well.
    connect(&model->area<OrganisationArea>(), &OrganisationArea::workersChanged, this,
        &ConversationSource::headerStateChanged);
    connect(
        &model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged, this, &ConversationSource::headerStateChanged);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::renamingWorktreeIDChanged, this,
        &ConversationSource::headerStateChanged);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::pullRequestsByWorktreeChanged, this,
        &ConversationSource::headerStateChanged);
    // These two areas are optional. Without them the header just gets no such updates, and
    // selectedPullRequestStatus answers nullopt.
    if (const PullRequestStatusArea* statuses = model->areaRegistry().find<PullRequestStatusArea>()) {
        connect(statuses, &PullRequestStatusArea::pullRequestStatusByWorktreeChanged, this,
            &ConversationSource::headerStateChanged);
    }
    if (const ChatReviewArea* review = model->areaRegistry().find<ChatReviewArea>())
        connect(review, &ChatReviewArea::isPreparingReviewChanged, this, &ConversationSource::headerStateChanged);
    // The workspace answers the toggle command; the header reads the setting after it.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString& name) {
        // All posted notifications arrive through this one signal, so the others are filtered out
        // by name. The string must match the one setInspectorCollapsed posts.
        if (name == QLatin1String("zelmorapp.command.toggleInspector"))
            Q_EMIT headerStateChanged();
    });
}

void AppModelConversationSource::openHandoffForSelectedChat()
{
    // Both selections are dereferenced below to build the handoff, so both must be present.
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree()
        || !m_model->area<WorktreesArea>().selectedChat())
        return;
    // The lambda captures nothing and takes its data as parameters. Parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone at the end
    // of this statement. The QPointer is tested again inside the coroutine.
    runDetached(
        [](QPointer<AppModel> model,
            DraftHandoffState handoff) -> QCoro::Task<> {
            if (model) {
                QCoro::Task<> opening = model->area<WorktreesArea>().openHandoff(std::move(handoff));
                co_await std::move(opening);
            }
        }(m_model,
                                           DraftHandoffState { m_model->area<WorktreesArea>().selectedWorktree()->id,
                                               m_model->area<WorktreesArea>().selectedChat()->id }),
        "open handoff");
}

bool AppModelConversationSource::isPreparingReview() const
{
    // The namespace qualifier is needed: the bare name would find this member function and not the
    // free one.
    return zelmor::isPreparingReview(m_model);
}

void AppModelConversationSource::prepareReview()
{
    startReviewPreparation(m_model);
}

// An unset preference counts as not collapsed.
bool AppModelConversationSource::isInspectorCollapsed() const
{
    return m_model && m_model->defaults().boolValue(QStringLiteral("ZelmorInspectorCollapsed")).value_or(false);
}

void AppModelConversationSource::setInspectorCollapsed(bool collapsed)
{
    // The command can only toggle, so asking for the present state must post nothing. If the
    // inspector is collapsed and true is asked for, a post would open it.
    if (!m_model || collapsed == isInspectorCollapsed())
        return;
    NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleInspector"));
}

std::optional<QString> AppModelConversationSource::renamingWorktreeId() const
{
    return m_model ? m_model->area<WorktreesArea>().renamingWorktreeID() : std::nullopt;
}

void AppModelConversationSource::setRenamingWorktreeId(const std::optional<QString>& worktreeId)
{
    if (m_model)
        m_model->area<WorktreesArea>().setRenamingWorktreeID(worktreeId);
}

// Creates a new field on each call, under the given parent. The result is null once the model is
// gone, so callers must test it.
QLineEdit* AppModelConversationSource::createRenameField(const Worktree& worktree, QWidget* parent)
{
    if (!m_model)
        return nullptr;
    return new WorktreeRenameField(m_model, worktree, parent);
}

// False means that the menu was left untouched, so the caller can avoid showing it.
bool AppModelConversationSource::populateTaskMenu(QMenu* menu, const Worktree& worktree)
{
    if (!m_model)
        return false;
    WorktreeContextMenuItems::populate(
        menu, *m_model, worktree, WorktreeContextMenuItems::standardOptions(m_model, m_launcher));
    return true;
}

TranscriptBlockStore* AppModelConversationSource::transcriptBlocks() const
{
    // Points into the chat history area; the caller doesn't own it and must not keep it beyond the
    // model.
    return m_model ? &m_model->area<ChatHistoryArea>().transcriptBlocks() : nullptr;
}

std::optional<Chat> AppModelConversationSource::selectedChat() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedChat() : std::nullopt;
}

std::optional<Worktree> AppModelConversationSource::selectedWorktree() const
{
    return m_model ? m_model->area<WorktreesArea>().selectedWorktree() : std::nullopt;
}

// Nullopt has several causes: no model, no selected worktree, or a selected worktree for which the
// area gives no local URL.
std::optional<QUrl> AppModelConversationSource::localWorktreeURL() const
{
    if (!m_model)
        return std::nullopt;
    const std::optional<Worktree> worktree = m_model->area<WorktreesArea>().selectedWorktree();
    return worktree ? m_model->area<WorktreesArea>().localWorktreeURL(*worktree) : std::nullopt;
}

std::optional<QString> AppModelConversationSource::selectedOrgId() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    return m_model->area<OrganisationArea>().selectedOrg()->id;
}

// Nullopt says the organisation's detail isn't there, which differs from an empty member list.
std::optional<QList<OrgMember>> AppModelConversationSource::orgMembers() const
{
    if (!m_model || !m_model->area<OrganisationArea>().orgDetail())
        return std::nullopt;
    return m_model->area<OrganisationArea>().orgDetail()->members;
}

std::optional<User> AppModelConversationSource::user() const
{
    return m_model ? m_model->user() : std::nullopt;
}

bool AppModelConversationSource::isHistoryTrimmed(const QString& chatId) const
{
    // What counts is whether the chat has an entry.
    return m_model && m_model->area<ChatsArea>().historyTrimmedByChat().contains(chatId);
}

bool AppModelConversationSource::isDraftChatSelected() const
{
    return m_model && m_model->area<WorktreesArea>().isDraftChatSelected();
}

bool AppModelConversationSource::isDraftHandoffSelected() const
{
    return m_model && m_model->area<WorktreesArea>().isDraftHandoffSelected();
}

bool AppModelConversationSource::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::optional<TokenUsage> AppModelConversationSource::latestTokenUsage(const QString& chatId) const
{
    return m_model ? m_model->area<ChatHistoryArea>().latestUsage(chatId) : std::nullopt;
}

// Searches the repositories in order and returns the first match. An unknown id gives an empty
// string, so callers can't tell it from a repository with an empty name.
QString AppModelConversationSource::repositoryName(const QString& repoId) const
{
    if (!m_model)
        return {};
    for (const Repo& repo : m_model->area<OrganisationArea>().repos()) {
        if (repo.id == repoId)
            return repo.name;
    }
    return {};
}

QList<Chat> AppModelConversationSource::worktreeChats(const QString& worktreeId) const
{
    // value() gives an empty list for a worktree without an entry and adds nothing to the table.
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree().value(worktreeId) : QList<Chat> {};
}

QStringList AppModelConversationSource::recordedParticipantIds(const QString& worktreeId) const
{
    return m_model ? m_model->area<ChatsArea>().participantIdsByWorktree().value(worktreeId) : QStringList {};
}

// Builds a separate copy, so the caller can keep it while the area's table changes. It doesn't
// follow later changes; participantsChanged is the cue to call again.
QHash<QString, QList<PresenceUser>> AppModelConversationSource::presenceByChat() const
{
    QHash<QString, QList<PresenceUser>> presence;
    if (!m_model)
        return presence;
    const auto& byChat = m_model->area<ChatsArea>().presenceByChat();
    for (auto it = byChat.cbegin(); it != byChat.cend(); ++it)
        presence.insert(it.key(), it.value());
    return presence;
}

// The selection is tested before it is dereferenced for the check, so no selection means it can't
// be archived.
bool AppModelConversationSource::canArchiveSelectedWorktree() const
{
    return m_model && m_model->area<WorktreesArea>().selectedWorktree()
        && canArchiveFromView(m_model, *m_model->area<WorktreesArea>().selectedWorktree());
}

void AppModelConversationSource::continueOnAnotherWorker()
{
    if (!m_model)
        return;
    // The model goes in as a QPointer parameter and is tested inside. The bool result is awaited
    // but dropped, so the view doesn't learn from here whether the move went ahead.
    runDetached(
        [](QPointer<AppModel> model) -> QCoro::Task<> {
            if (model) {
                QCoro::Task<bool> continuing = model->area<ChatsArea>().continueOnAnotherWorker();
                co_await std::move(continuing);
            }
        }(m_model),
        "continue on another worker");
}

void AppModelConversationSource::archiveWorktree(const Worktree& worktree)
{
    if (!m_model)
        return;
    // The worktree arrives by reference but is copied into the coroutine's parameter, so the
    // caller's object may go away while the archiving runs.
    runDetached(
        [](QPointer<AppModel> model, Worktree target) -> QCoro::Task<> {
            if (model) {
                QCoro::Task<bool> archiving = archiveWorktreeFromView(model, std::move(target));
                co_await std::move(archiving);
            }
        }(m_model, worktree),
        "archive task");
}

// No known worker counts as not offline: true needs a worker whose status says offline.
bool AppModelConversationSource::isSelectedWorkerOffline() const
{
    if (!m_model)
        return false;
    const std::optional<WorkerInfo> worker = m_model->area<WorktreesArea>().selectedWorker();
    return worker && worker->status == WorkerStatus::offline;
}

void AppModelConversationSource::loadOlderHistory(const QString& chatId)
{
    if (m_model)
        runDetached(m_model->area<ChatHistoryArea>().loadOlderHistory(chatId), "older history");
}

void AppModelConversationSource::retryPendingSend(const QString& chatId, const QString& clientRequestId)
{
    if (m_model)
        m_model->area<ChatsArea>().retryPendingSend(chatId, clientRequestId);
}

void AppModelConversationSource::discardPendingSend(const QString& chatId, const QString& clientRequestId)
{
    if (m_model)
        m_model->area<ChatsArea>().discardPendingSend(chatId, clientRequestId);
}

// Looks just among the chats of the selected worktree. An id from another worktree, or one no
// longer listed, leaves the selection as it is.
void AppModelConversationSource::selectChat(const QString& chatId)
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return;
    for (const Chat& chat :
        m_model->area<ChatsArea>().chatsByWorktree().value(m_model->area<WorktreesArea>().selectedWorktree()->id)) {
        if (chat.id == chatId) {
            runDetached(m_model->area<WorktreesArea>().selectChat(chat), "chat selection");
            // Stops at the first match, so one call starts at most one selection.
            return;
        }
    }
}

void AppModelConversationSource::openFileLink(const FileLinkTarget& target, bool newTab)
{
    if (!m_model)
        return;
    // The files area handles the whole target and newTab. Without it the link opens as a plain
    // file preview made from the path alone, so the rest of the target and newTab have no effect.
    if (FilesArea* files = m_model->areaRegistry().find<FilesArea>()) {
        openFileLinkDetached(files->openFileLink(target, newTab));
        return;
    }
    workspaceTabs(*m_model).selectDocumentPreview(WorkspaceDocumentPreview::file(target.path));
}

void AppModelConversationSource::openDocumentPreview(const WorkspaceDocumentPreview& preview)
{
    if (m_model)
        workspaceTabs(*m_model).selectDocumentPreview(preview);
}

std::optional<PullRequestInfo> AppModelConversationSource::selectedPullRequest() const
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return std::nullopt;
    const auto& byWorktree = m_model->area<WorktreesArea>().pullRequestsByWorktree();
    // One lookup with constFind tells a missing entry from a present one; value() would return a
    // default pull request that looks real. The result is a copy, so it stays valid when the table
    // changes.
    const auto found = byWorktree.constFind(m_model->area<WorktreesArea>().selectedWorktree()->id);
    return found == byWorktree.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<PullRequestStatus> AppModelConversationSource::selectedPullRequestStatus() const
{
    if (!m_model || !m_model->area<WorktreesArea>().selectedWorktree())
        return std::nullopt;
    // The area is fetched on each call and may be absent, so nullopt means no selection, no area
    // or no status recorded for this worktree.
    const PullRequestStatusArea* statuses = m_model->areaRegistry().find<PullRequestStatusArea>();
    if (!statuses)
        return std::nullopt;
    const auto& byWorktree = statuses->pullRequestStatusByWorktree();
    const auto found = byWorktree.constFind(m_model->area<WorktreesArea>().selectedWorktree()->id);
    return found == byWorktree.constEnd() ? std::nullopt : std::optional(*found);
}

const DefaultsStore* AppModelConversationSource::preferences() const
{
    // The view borrows the model's store. The pointer is null without a model and must not outlive
    // it.
    return m_model ? &m_model->defaults() : nullptr;
}

void AppModelConversationSource::openDraft(const QString& worktreeId)
{
    if (m_model)
        runDetached(m_model->area<WorktreesArea>().openDraft(worktreeId), "draft chat");
}

// Returns the task and doesn't detach it, so a failure in the chats area reaches the caller that
// awaits it. If the model is gone the task finishes normally, and that isn't proof that the
// message was revised.
QCoro::Task<> AppModelConversationSource::reviseQueuedMessage(QString chatId, QString turnId, QString text)
{
    if (m_model) {
        QCoro::Task<> revising
            = m_model->area<ChatsArea>().reviseQueuedMessage(std::move(chatId), std::move(turnId), std::move(text));
        co_await std::move(revising);
    }
}

// The ids are taken by value and moved on, so the caller's strings need not last until the
// withdrawal is done.
QCoro::Task<> AppModelConversationSource::withdrawQueuedMessage(QString chatId, QString turnId)
{
    if (m_model) {
        QCoro::Task<> withdrawing
            = m_model->area<ChatsArea>().withdrawQueuedMessage(std::move(chatId), std::move(turnId));
        co_await std::move(withdrawing);
    }
}

QCoro::Task<> AppModelConversationSource::sendQueuedMessageNow(QString chatId, QString turnId)
{
    // The model is tested once, before the wait, and isn't used after it.
    if (m_model) {
        QCoro::Task<> sending = m_model->area<ChatsArea>().sendQueuedMessageNow(std::move(chatId), std::move(turnId));
        co_await std::move(sending);
    }
}

} // namespace zelmor
