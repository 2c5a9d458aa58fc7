/*
 * Lets the sync tests read back, as text, what the model asked of its neighbours. SyncWorld
 * creates one SyncHooks, hands it to the base world as the model's areas and keeps it in `hooks`,
 * so the calls made during a test end up in the list the test inspects. `show` puts a worktree on
 * screen, the route helpers script the service's answers, and the record builders supply both.
 */
#pragma once

// A signed-in model over the fake service with organisation o1 selected,
// whose other areas record the calls the worktree switch and the refreshes
// make of terminals, chat subscriptions and the GitHub status.

#include "ModelTestWorld.h"
#include "features/chats/ChatsArea.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QStringList>

namespace zelmor::test {

class SyncHooks final : public ModelAreas {
public:
    void suspendWorktreeTerminals(AppModel* model, const QString& id) override
    {
        // The selection is read at the moment of the call, so the entry tells whether the suspend
        // came before the switch: leaving wA in time records "suspend wA while wA shown".
        const std::optional<Worktree>& shown = model->area<WorktreesArea>().selectedWorktree();
        calls << QStringLiteral("suspend %1 while %2 shown").arg(id, shown ? shown->id : QStringLiteral("nothing"));
    }
    void restoreWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("restore ") + id; }
    bool holdsTranscript(AppModel*, const QString&) override { return true; }
    void noteChatActivity(AppModel*, const QString&) override { }
    // Ends at once and records nothing: the hooks log suspends, restores, unsubscribes and GitHub
    // refreshes, so chat loads leave `calls` unchanged.
    QCoro::Task<> loadChatEvents(AppModel*, QString, quint64, std::function<bool()>) override { co_return; }
    QCoro::Task<> loadChatHistory(AppModel*, Chat, quint64, QUuid, CancellationToken) override { co_return; }
    QCoro::Task<> unsubscribePreviousChat(AppModel*, QString chatId) override
    {
        calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    QCoro::Task<> refreshGitHubStatus(AppModel*, bool showNotice) override
    {
        // The flag is formatted as a number, so a refresh with a notice reads "github notice=1".
        calls << QStringLiteral("github notice=%1").arg(showNotice);
        co_return;
    }

    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
};

inline const QString wA = QStringLiteral("wA");
inline const QString wB = QStringLiteral("wB");

inline Worktree syncWorktree(const QString& id, const QString& name = QStringLiteral("task"))
{
    Worktree value = makeWorktree(id);
    value.name = name;
    return value;
}

inline Chat syncChat(const QString& id, const QString& worktreeId, const QString& title = QStringLiteral("chat"))
{
    return makeChat(id, worktreeId, title);
}

inline SnapshotSummary syncSummary(const QString& id, const QString& worktreeId, const QString& branch)
{
    SnapshotSummary summary;
    summary.id = id;
    summary.worktreeId = worktreeId;
    // Given by the caller instead of derived from the worktree's id, so a summary can report
    // another branch than "zelmor/<id>".
    summary.branch = branch;
    return summary;
}

inline PullRequestInfo syncPullRequest(qint64 number)
{
    PullRequestInfo info;
    info.number = number;
    info.url = QStringLiteral("https://example.invalid/pull/%1").arg(number);
    info.state = QStringLiteral("open");
    info.createdBy = QStringLiteral("u1");
    info.createdAt = 5;
    return info;
}

// The shared world with the recording hooks as the model's other areas.
struct SyncWorld : ModelWorld {
    SyncWorld()
        : SyncWorld(std::make_shared<SyncHooks>())
    { }

    // The worktree on screen, listed, with its chats.
    void show(const Worktree& worktree, const QList<Chat>& worktreeChats = {})
    {
        area().worktrees.set({ worktree });
        area().selectedWorktree.set(worktree);
        // Without chats the map stays as it was; no empty entry is made for the worktree.
        if (!worktreeChats.isEmpty())
            model->area<ChatsArea>().setChatsByWorktree({ { worktree.id, worktreeChats } });
    }

    using ModelWorld::routeDetail;
    // The using-declaration above keeps the base overload visible, which this one calls with a
    // worktree named "task".
    void routeDetail(const QString& worktreeId, const QList<Chat>& worktreeChats,
        const std::optional<PullRequestInfo>& pullRequest = std::nullopt, int delayMs = 0)
    {
        routeDetail(syncWorktree(worktreeId), worktreeChats, pullRequest, delayMs);
    }
    using ModelWorld::requestCount;
    qsizetype requestCount(const QString& path) const { return requestCount("GET", path); }

    std::shared_ptr<SyncHooks> hooks;
    // The pull-request status, as the window registers it.
    PullRequestStatusArea& statuses() const { return model->area<PullRequestStatusArea>(); }

private:
    // The base is built before `hooks`, so it must get its copy of the pointer first; only then
    // may the member take `made` by move.
    explicit SyncWorld(std::shared_ptr<SyncHooks> made)
        : ModelWorld(ModelWorldOptions::withAreas(made))
        , hooks(std::move(made))
    {
        model->areaRegistry().add(makePullRequestStatusArea(*model));
    }
};

} // namespace zelmor::test
