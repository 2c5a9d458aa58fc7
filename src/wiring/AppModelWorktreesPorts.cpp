/*
 * Gives the worktrees area its access to the session, the organisation, chats, terminals and files
 * by forwarding to the model, its areas and the hooks in its registry. Areas are fetched as
 * references, while registry lookups may give null and are treated as optional. Methods that check
 * the model fall back to an empty, zero or false answer, or do nothing, with one deliberate
 * exception in endSessionIfUnauthorized. Coroutines copy the weak model pointer into their own
 * frame before they call on.
 */
#include "wiring/AppModelWorktreesPorts.h"

#include "app/AppModel.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/FilesModelHooks.h"
#include "app/LocalFeedModelHooks.h"
#include "app/OrgAdminModelHooks.h"
#include "app/OrganisationModelHooks.h"
#include "app/PullRequestStatusModelHooks.h"
#include "app/RealtimeModelHooks.h"
#include "app/SessionScope.h"
#include "app/TerminalModelHooks.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"
#include "platform/Signposts.h"

namespace zelmor {

AppModelWorktreesPorts::AppModelWorktreesPorts(AppModel* model)
    : m_model(model)
{ }

// ---- the session ----

quint64 AppModelWorktreesPorts::epoch() const
{
    // Zero stands in for the epoch when there is no model left to ask.
    return m_model ? m_model->epochBox()->read() : 0;
}

quint64 AppModelWorktreesPorts::nextOptimisticToken()
{
    return m_model ? m_model->nextOptimisticToken() : 0;
}

bool AppModelWorktreesPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

std::shared_ptr<const APIClient> AppModelWorktreesPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

qint64 AppModelWorktreesPorts::nowMilliseconds() const
{
    return m_model->clock().nowMilliseconds();
}

DefaultsStore& AppModelWorktreesPorts::defaults() const
{
    // A reference cannot express absence, so this has to be called while the model is alive.
    return m_model->defaults();
}

void AppModelWorktreesPorts::showNotice(const QString& message)
{
    if (m_model)
        m_model->setNoticeMessage(message);
}

QCoro::Task<> AppModelWorktreesPorts::performWithNotice(bool showsLoading, std::function<QCoro::Task<>()> operation)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // The operation is moved on, not run here; loading state and notices are left to the model's
    // own performWithNotice.
    QCoro::Task<> performing = model->performWithNotice(showsLoading, std::move(operation));
    co_await std::move(performing);
}

QCoro::Task<bool> AppModelWorktreesPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    const QPointer<AppModel> model = m_model;
    // With no model there is no session left to go on with, so the answer is true, as if the
    // session had ended. A caller that stops on true then does not carry on against a destroyed
    // model.
    if (!model)
        co_return true;
    QCoro::Task<bool> ending = model->endSessionIfUnauthorized(std::move(error), epoch);
    co_return co_await std::move(ending);
}

void AppModelWorktreesPorts::scheduleNavigationRecord()
{
    if (m_model)
        scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
}

void AppModelWorktreesPorts::beginPerfInterval(int kind, const QString& id)
{
    // The namespace is needed: inside this member the bare name would find the member itself and
    // not the free function. The cast does not check kind, so it must be the number of a
    // PerfInterval value.
    zelmor::beginPerfInterval(PerfInterval(kind), id);
}

// ---- the organisation ----

std::optional<Org> AppModelWorktreesPorts::selectedOrg() const
{
    return m_model ? m_model->area<OrganisationModelHooks>().selectedOrg() : std::nullopt;
}

QList<WorkerInfo> AppModelWorktreesPorts::workers() const
{
    return m_model ? m_model->area<OrganisationModelHooks>().workers() : QList<WorkerInfo>();
}

QCoro::Task<> AppModelWorktreesPorts::reconcileOrgState(
    quint64 epoch, std::optional<QString> reason, bool deferWorktreeRefresh)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // The epoch is passed along unchanged, so the work is tied to the session the caller started
    // in and not to the one current when it runs.
    QCoro::Task<> reconcile
        = model->area<RealtimeModelHooks>().reconcileOrgState(epoch, std::move(reason), deferWorktreeRefresh);
    co_await std::move(reconcile);
}

QUuid AppModelWorktreesPorts::reconciliationID() const
{
    // A null QUuid when the model is gone.
    return m_model ? m_model->area<RealtimeArea>().realtimeState().reconciliationID : QUuid();
}

QCoro::Task<> AppModelWorktreesPorts::refreshGitHubStatus()
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // Organisation administration is optional; without its hook the coroutine finishes at once and
    // reports no error.
    if (OrgAdminModelHooks* admin = model->areaRegistry().find<OrgAdminModelHooks>()) {
        QCoro::Task<> reload = admin->refreshGitHubStatus(false);
        co_await std::move(reload);
    }
}

PullRequestStatusModelHooks* AppModelWorktreesPorts::pullRequestStatuses() const
{
    // May be null even while the model is alive, so callers must test it.
    return m_model ? m_model->areaRegistry().find<PullRequestStatusModelHooks>() : nullptr;
}

// ---- the chats ----

const std::optional<Chat>& AppModelWorktreesPorts::selectedChat() const
{
    // Returns a reference into the chats area, so the model must be alive; copy the value if it is
    // needed after the selection may have changed.
    return m_model->area<ChatsArea>().selectedChat();
}

void AppModelWorktreesPorts::publishSelectedChat(std::optional<Chat> chat)
{
    // Passing nullopt clears the selected chat.
    if (m_model)
        m_model->area<ChatsArea>().setSelectedChat(std::move(chat));
}

QList<Chat> AppModelWorktreesPorts::chatsOfWorktree(const QString& worktreeId) const
{
    return m_model ? m_model->area<ChatsArea>().chatsByWorktree().value(worktreeId) : QList<Chat>();
}

QList<Chat> AppModelWorktreesPorts::applyWorktreeChats(const QList<Chat>& chats, const QString& worktreeId)
{
    // The caller gets the list that the chats hook returns, which need not be the one passed in.
    return m_model ? m_model->area<ChatsModelHooks>().applyWorktreeChats(chats, worktreeId) : QList<Chat>();
}

bool AppModelWorktreesPorts::holdsTranscript(const QString& chatId)
{
    return m_model && m_model->area<ChatHistoryModelHooks>().holdsTranscript(chatId);
}

void AppModelWorktreesPorts::noteChatActivity(const QString& chatId)
{
    if (!m_model)
        return;
    // In demo mode the chat is shown from demo content instead, and the early return keeps its
    // activity from being noted as well.
    if (m_model->isDemo()) {
        m_model->area<ChatHistoryModelHooks>().showDemoChat(chatId);
        return;
    }
    m_model->area<ChatHistoryModelHooks>().noteChatActivity(chatId);
}

QCoro::Task<> AppModelWorktreesPorts::loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // The isCurrent callback goes along with the epoch, which gives the loader a second test
    // besides the session: whether the caller still wants this chat.
    QCoro::Task<> loading
        = model->area<ChatHistoryModelHooks>().loadChatEvents(std::move(chatId), epoch, std::move(isCurrent));
    co_await std::move(loading);
}

QCoro::Task<> AppModelWorktreesPorts::loadChatHistory(
    Chat chat, quint64 epoch, QUuid requestId, CancellationToken cancel)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    // Only the id is passed on. The chat is a by-value parameter in this frame, so its id stays
    // valid until the await ends.
    QCoro::Task<> call = model->area<ChatHistoryModelHooks>().loadChatHistory(chat.id, epoch, requestId, cancel);
    co_await std::move(call);
}

QCoro::Task<> AppModelWorktreesPorts::unsubscribePreviousChat(QString chatId)
{
    const QPointer<AppModel> model = m_model;
    if (!model)
        co_return;
    QCoro::Task<> call = model->area<ChatHistoryModelHooks>().unsubscribePreviousChat(std::move(chatId));
    co_await std::move(call);
}

// ---- terminals, the workspace frame, file views and the local worker ----

void AppModelWorktreesPorts::suspendWorktreeTerminals(const QString& worktreeId)
{
    if (!m_model)
        return;
    // Suspending and restoring take the same worktree id; both do nothing when no terminal hook is
    // registered.
    if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
        terminals->suspendWorktreeTerminals(worktreeId);
}

void AppModelWorktreesPorts::restoreWorktreeTerminals(const QString& worktreeId)
{
    if (!m_model)
        return;
    if (TerminalModelHooks* terminals = m_model->areaRegistry().find<TerminalModelHooks>())
        terminals->restoreWorktreeTerminals(worktreeId);
}

void AppModelWorktreesPorts::showWorktreesSection()
{
    if (!m_model)
        return;
    if (WorkspaceModelHooks* workspace = m_model->areaRegistry().find<WorkspaceModelHooks>())
        workspace->setSelectedSection(PrimarySection::worktrees);
}

FilesModelHooks* AppModelWorktreesPorts::files() const
{
    // Null when the model is gone or no files hook is registered; the caller handles both in the
    // same way.
    return m_model ? m_model->areaRegistry().find<FilesModelHooks>() : nullptr;
}

LocalFeedModelHooks& AppModelWorktreesPorts::localFeed() const
{
    // Fetched as a required area and not as an optional hook, so the model must be alive and the
    // result needs no null test.
    return m_model->area<LocalFeedModelHooks>();
}

std::unique_ptr<WorktreesArea> makeWorktreesArea(AppModel& model)
{
    // The area receives the model itself in addition to the ports, so not all of its access goes
    // through this class.
    return std::make_unique<WorktreesArea>(std::make_unique<AppModelWorktreesPorts>(&model), model);
}

} // namespace zelmor
