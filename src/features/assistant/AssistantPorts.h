#pragma once

// What the assistant needs of the rest of the app: the session's epoch and
// organisation, the REST client, the chats' history and realtime
// subscriptions, retried mutations' client request ids, the session's end on
// an unauthorised answer, and the worktree a task chip opens.

#include "models/ChatEvent.h"
#include "models/ChatEventsPage.h"
#include "models/OrgMember.h"
#include "models/User.h"
#include "models/Worktree.h"
#include "networking/IdempotentRetry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class TranscriptBlockStore;

class AssistantPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AssistantPorts() override = default;

    virtual bool isDemo() const = 0;
    virtual quint64 epoch() const = 0;
    virtual std::optional<QString> selectedOrgId() const = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual RetrySleep retrySleep() const = 0;

    // The chat's loaded events; empty when none are held.
    virtual QList<ChatEvent> events(const QString& chatId) const = 0;
    // Reads the chat's history (cache or service) while `isCurrent` holds.
    virtual QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) = 0;
    virtual QCoro::Task<> applyEventsPage(ChatEventsPage page, QString chatId) = 0;
    // The chats the assistant follows on the realtime connection (a set the model keeps).
    virtual QSet<QString> followedChatIds() const = 0;
    virtual void setFollowed(const QString& chatId, bool followed) = 0;
    // Begins the chat's replay and subscribes it after its contiguous sequence.
    virtual void subscribeChatUpdates(const QString& chatId) = 0;
    // Unsubscribes the chat unless the workspace shows it or showed it last.
    virtual QCoro::Task<> unsubscribeChat(QString chatId) = 0;
    // The newest active job of the chat (events first, then its detail); throws the fetch's error.
    virtual QCoro::Task<std::optional<QString>> resolveActiveJobId(QString chatId) = 0;
    virtual void cancelRunLocally(const Chat& chat, const QString& jobId) = 0;

    // The client request id of a mutation, kept until it is used up.
    virtual QString clientRequestID(const QString& label, const QMap<QString, QString>& fields) = 0;
    virtual void removePendingMutationID(const QString& clientRequestId) = 0;
    // True when the error ended the session (or the epoch moved on).
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;

    // What the views read.
    virtual const QList<Worktree>& worktrees() const = 0;
    virtual std::optional<User> user() const = 0;
    virtual QList<OrgMember> members() const = 0;
    virtual TranscriptBlockStore* transcriptBlocks() const = 0;
    // The user's submit-key preference ("enter", "modEnter" or none).
    virtual std::optional<QString> submitShortcut() const = 0;
    // Leaves settings, shows the worktrees section and selects the worktree.
    virtual void openWorktree(const Worktree& worktree) = 0;
    // Queued messages of a chat (the model shows failures as its notice).
    virtual void reviseQueuedMessage(const QString& chatId, const QString& turnId, const QString& text) = 0;
    virtual void withdrawQueuedMessage(const QString& chatId, const QString& turnId) = 0;
    virtual void sendQueuedMessageNow(const QString& chatId, const QString& turnId) = 0;

signals:
    // The organisation changed (the panel refreshes for the new one).
    void selectedOrgChanged();
    // The worktree list, organisation members or user changed.
    void viewInputsChanged();
};

} // namespace zelmor
