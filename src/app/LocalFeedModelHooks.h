#pragma once

// What the model's core calls of the local worker feed: the directory of
// loopback sessions, the worktrees they watch, following a chat and
// forwarding a run cancel there, and the close of every session when the
// organisation changes or the session ends. The local worker feature's feed
// area implements it and registers on every model.

#include "models/Chat.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

namespace zelmor {

class LocalApiDirectoryPort;

class LocalFeedModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The directory of local worker sessions, made (with the feed's policy installed) on first use.
    virtual LocalApiDirectoryPort& localApi() = 0;
    // Worktrees a local session was asked to watch: their worker reports their changes itself.
    virtual const QSet<QString>& locallyWatchedWorktrees() const = 0;
    // Forgets that a local session watches the worktree; true when one did.
    virtual bool forgetWatchedWorktree(const QString& worktreeId) = 0;
    // Finds the session of a newly selected worktree's worker and watches it there.
    virtual QCoro::Task<> watchWorktreeTask(Worktree worktree, quint64 epoch) = 0;
    // Asks the ready local session of the chat's worktree, if any, to push the chat's provisional events.
    virtual void subscribeChatLocally(const Chat& chat) = 0;
    // Every local session that follows the chat stops following it.
    virtual void unsubscribeChatLocally(const QString& chatId) = 0;
    // Starts the local cancel of the job when a ready local session serves the chat's worktree.
    virtual void cancelRunLocally(const Chat& chat, const QString& jobId) = 0;
    // Local sessions waiting to reconnect try at once (none before the directory exists).
    virtual void reconnectLocalWorkers() = 0;
    // Closes every local session and forgets what they watched and what was prefetched.
    virtual void closeLocalWorkerSessions() = 0;
};

} // namespace zelmor
