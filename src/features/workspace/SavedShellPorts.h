#pragma once

// What the saved shell needs of the session core and the areas beside it:
// the event cache and whether it may be used, the launch it restores into,
// the organisation, worktrees, chats and selection it reads and writes back,
// and the chat history loader of the restored chat. One adapter over the
// model implements it (AppModelSavedShellPorts).

#include "app/ModelValueTypes.h"
#include "models/Chat.h"
#include "models/SnapshotSummary.h"
#include "models/User.h"
#include "models/UserPreferences.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ChatsModelHooks;
class EventCaching;
class OrganisationModelHooks;

class SavedShellPorts {
public:
    virtual ~SavedShellPorts() = default;

    // ---- the model and its cache ----
    virtual bool isDemo() const = 0;
    virtual quint64 epoch() const = 0;
    // Milliseconds since 1970 on the model's clock.
    virtual qint64 nowMilliseconds() const = 0;
    // Whether the model was given an event cache at all.
    virtual bool hasEventCache() const = 0;
    // The cache's chat and shell operations, when the cache offers them.
    virtual std::shared_ptr<EventCaching> eventCaching() const = 0;
    // Whether the shell may be read from and written to the cache now.
    virtual bool canUseEventCache() const = 0;
    // Raised whenever the cache is asked to be erased; a read begun before drops its result.
    virtual quint64 cacheGeneration() const = 0;
    // The user whose credential this origin stored, and the organisation the cache belongs to.
    virtual std::optional<QString> storedCredentialUser() const = 0;
    virtual std::optional<QString> eventCacheOrg() const = 0;
    virtual AppPhase phase() const = 0;

    // ---- the neighbours ----
    virtual OrganisationModelHooks& organisation() const = 0;
    virtual ChatsModelHooks& chats() const = 0;

    // ---- the session and its worktrees, as they show ----
    virtual std::optional<User> user() const = 0;
    virtual UserPreferences preferences() const = 0;
    virtual QList<Worktree> worktrees() const = 0;
    virtual bool worktreesLoaded() const = 0;
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    // Whether the worktree is a task still being created.
    virtual bool isPendingTask(const QString& worktreeId) const = 0;
    virtual std::optional<Chat> selectedChat() const = 0;
    virtual std::optional<SnapshotSummary> snapshot() const = 0;

    // ---- what a restore puts in place, in the order it does ----
    virtual void setUser(const User& user) = 0;
    virtual void setPreferences(const UserPreferences& preferences) = 0;
    virtual void setWorktrees(const QList<Worktree>& worktrees) = 0;
    virtual void markWorktreesLoaded() = 0;
    virtual void setConnection(ConnectionState state) = 0;
    virtual void setPhase(AppPhase phase) = 0;
    // The launch's performance interval ends.
    virtual void endLaunchInterval() = 0;
    // Brings a section to the front, when the workspace frame is part of this model.
    virtual void setSelectedSection(PrimarySection section) = 0;
    virtual void scheduleNavigationRecord() = 0;
    virtual void setSelectedWorktree(const Worktree& worktree) = 0;
    // Stores the summary as the worktree's and shows it.
    virtual void showSnapshotSummary(const SnapshotSummary& summary, const QString& worktreeId) = 0;
    // Selects the chat as the one last open in its worktree.
    virtual void setSelectedChat(const QString& worktreeId, const Chat& chat) = 0;
    // Reads the chat's events (cache or service) and folds them; stops once `isCurrent` answers false.
    virtual QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) = 0;
};

} // namespace zelmor
