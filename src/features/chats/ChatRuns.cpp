// Stopping a chat's run, with its idle status shown at once and rolled back
// when the service refuses, and the operations on queued messages.

#include "app/ModelErrors.h"
#include "app/ModelHelpers.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "networking/APIClient.h"

#include <QPointer>

namespace zelmor {

// Shows a cancelled run as idle before the service has answered, and puts the old status back if
// the request fails. cancelRun records the previous status under a token, finds the job to stop,
// from held events or by asking the service, and then sends the cancel. The status is written to
// the worktree's chat list first and then to the selected chat's own copy, which changes only if
// the list entry did. The queued-message methods hold no local state and simply pass their
// requests on to the client.
void ChatsArea::setChatStatus(ChatStatus status, const QString& chatId, const QString& worktreeId)
{
    ChatsState& chats = state();
    QMap<QString, QList<Chat>> all = chatsByWorktree();
    auto list = all.find(worktreeId);
    if (list == all.end())
        return;
    for (Chat& chat : *list) {
        if (chat.id != chatId)
            continue;
        if (chat.status == status)
            return;
        chat.status = status;
        // Copied before the map is moved away, because `chat` refers into that map; the loop must
        // also end here for the same reason.
        const Chat updated = chat;
        setChatsByWorktree(std::move(all));
        if (chats.selectedChat() && chats.selectedChat()->id == chatId) {
            chats.selectedChat.set(updated);
            m_ports->scheduleNavigationRecord();
        }
        return;
    }
}

quint64 ChatsArea::setOptimisticChatStatus(ChatStatus status, const Chat& chat)
{
    const quint64 token = m_ports->nextOptimisticToken();
    // Insertion replaces an earlier entry for the chat, so only the latest token can still roll
    // back.
    state().optimisticChatStatuses.insert(chat.id, OptimisticChatStatus { token, chat.status });
    setChatStatus(status, chat.id, chat.worktreeId);
    return token;
}

void ChatsArea::rollbackOptimisticChatStatus(quint64 token, const QString& chatId, const QString& worktreeId)
{
    ChatsState& chats = state();
    const auto entry = chats.optimisticChatStatuses.constFind(chatId);
    // A missing entry means a newer record has settled the status (upsertChat removes it), and
    // another token means a later change owns it; either way the current status stays.
    if (entry == chats.optimisticChatStatuses.cend() || entry->token != token)
        return;
    const ChatStatus previous = entry->previous;
    chats.optimisticChatStatuses.remove(chatId);
    setChatStatus(previous, chatId, worktreeId);
}

// Returns the known id without a request; otherwise it picks the latest unfinished job. With a job
// queued at 100, one running at 200 and one finished at 300, the job from 200 is chosen. On equal
// times the first listed stays.
QCoro::Task<std::optional<QString>> ChatsArea::resolveActiveJobId(QString chatId, std::optional<QString> knownJobId)
{
    if (knownJobId)
        co_return knownJobId;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<ChatDetailResponse> fetch = api->fetchChatDetail(chatId);
    const ChatDetailResponse detail = co_await std::move(fetch);
    std::optional<Job> newest;
    for (const Job& job : detail.jobs) {
        const bool active
            = job.status == JobStatus::queued || job.status == JobStatus::assigned || job.status == JobStatus::running;
        if (active && (!newest || job.createdAt > newest->createdAt))
            newest = job;
    }
    if (!newest)
        co_return std::nullopt;
    co_return newest->id;
}

QCoro::Task<> ChatsArea::cancelRun()
{
    const std::optional<Chat> chat = selectedChat();
    if (!chat)
        co_return;
    // Read before the status changes; a job id found in the held events saves the detail request.
    const std::optional<QString> known = activeJobId(eventsByChat().value(chat->id));
    const quint64 token = setOptimisticChatStatus(ChatStatus::idle, *chat);
    if (m_ports->isDemo())
        co_return;

    const QPointer<ChatsArea> self(this);
    const quint64 epoch = m_ports->epoch();
    const std::shared_ptr<const APIClient> api = m_ports->api();
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> resolving = resolveActiveJobId(chat->id, known);
        const std::optional<QString> jobId = co_await std::move(resolving);
        // No unfinished job means there is nothing to cancel, and the chat stays idle.
        if (!jobId)
            co_return;
        // A worker on this machine is asked to stop the job as well; the
        // service's cancel below does not wait for it.
        m_ports->cancelRunLocally(*chat, *jobId);
        QCoro::Task<> cancelling = api->cancelChat(chat->id, *jobId);
        co_await std::move(cancelling);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // After an epoch change the chats on show belong to another session, so neither the rollback
    // nor the notice applies.
    if (!self || m_ports->epoch() != epoch)
        co_return;
    rollbackOptimisticChatStatus(token, chat->id, chat->worktreeId);
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(failure, epoch);
    if (co_await std::move(ending))
        co_return;
    if (self && m_ports->epoch() == epoch)
        m_ports->showNotice(localizedDescription(failure));
}

QCoro::Task<> ChatsArea::reviseQueuedMessage(QString chatId, QString turnId, QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_ports->isDemo())
        co_return;
    const std::shared_ptr<const APIClient> api = m_ports->api();
    // The lambda holds the client and the strings by value, so it does not depend on this frame's
    // locals.
    QCoro::Task<> run = m_ports->performWithNotice(
        [api, chatId, turnId, trimmed]() -> QCoro::Task<> { return api->reviseMessage(chatId, turnId, trimmed); });
    co_await std::move(run);
}

// Errors are not caught here: they reach whoever awaits the task, unlike in reviseQueuedMessage,
// which goes through performWithNotice.
QCoro::Task<> ChatsArea::withdrawQueuedMessage(QString chatId, QString turnId)
{
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> request = api->withdrawMessage(std::move(chatId), std::move(turnId));
    co_await std::move(request);
}

QCoro::Task<> ChatsArea::sendQueuedMessageNow(QString chatId, QString turnId)
{
    const std::shared_ptr<const APIClient> api = m_ports->api();
    QCoro::Task<> request = api->sendMessageNow(std::move(chatId), std::move(turnId));
    co_await std::move(request);
}

} // namespace zelmor
