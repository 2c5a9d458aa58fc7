#pragma once

#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <memory>

namespace zelmor {

class APIClient;

// What the organisation area needs of the session core and the areas beside
// it. One adapter over the model implements it (AppModelOrganisationPorts).
class OrganisationPorts {
public:
    virtual ~OrganisationPorts() = default;

    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    // The REST client current now; a request keeps the one it began on.
    virtual std::shared_ptr<const APIClient> api() const = 0;

    // ---- leaving the organisation on screen ----
    virtual void closeWorkspaceBrowsers() = 0;
    // Demo mode: the whole signed-in demo picture.
    virtual void seedDemoState() = 0;
    virtual void resetAssistant() = 0;
    // Stops the realtime client and the direct terminal connections of the
    // organisation being left (nobody waits for them); the connection shows
    // it is connecting again.
    virtual void retireConnections() = 0;
    // Readies the event cache for `orgId`: the chats of another organisation
    // go. True when the cache holds another organisation's history and must
    // be wiped once the new one is selected.
    virtual bool eventCacheNeedsWipe(const QString& orgId) = 0;
    virtual void requestEventCacheWipe() = 0;
    // Remembers the organisation for the next launch.
    virtual void rememberSelectedOrg(const QString& orgId) = 0;
    virtual void clearNavigationHistory() = 0;
    // No worktree and no chat selected (each recorded for navigation), no parked drafts.
    virtual void clearWorkspaceSelection() = 0;
    // The open worktree's snapshot, the worktree list and the chats' lists go.
    virtual void clearOrganisationContent() = 0;
    // The organisation's refresh tasks, local worker sessions and chat state end.
    virtual void closeOrganisationTasks() = 0;

    // ---- the worktree list the shell load fills ----
    virtual const QList<Worktree>& worktrees() const = 0;
    virtual void setWorktrees(const QList<Worktree>& worktrees) = 0;
    // Merges an authoritative worktree into the list and the selection.
    virtual void upsertWorktree(const Worktree& worktree) = 0;
    virtual void markWorktreesLoaded() = 0;
    // After a reload: the open worktree is selected afresh when still listed
    // and not archived, else the selection and its snapshot go.
    virtual void reselectOpenWorktree() = 0;

    // ---- after a shell load ----
    // The lists are complete as of now.
    virtual void markListsFresh() = 0;
    virtual void scheduleShellSave() = 0;
    virtual QCoro::Task<> connectRealtime(QString orgId) = 0;
    virtual QCoro::Task<> registerPushDevice() = 0;

    // ---- failures ----
    // Ends the session when the error is a refused credential (returns true);
    // otherwise returns whether the epoch has moved on since `epoch`.
    virtual QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch) = 0;
    virtual void showNotice(const QString& message) = 0;
    virtual void showOffline() = 0;
};

} // namespace zelmor
