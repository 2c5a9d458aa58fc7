#pragma once

// A signed-in model over the fake service with organisation o1 selected,
// whose terminals, chat history and organisation administration record what
// the worktree switch and the refreshes ask of them: terminal suspends and
// restores, chat unsubscriptions and GitHub status reloads. The chat history
// claims every transcript, so a selection loads nothing.

#include "ModelTestWorld.h"
#include "NeighbourDoubles.h"
#include "features/chats/ChatsArea.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QStringList>

namespace zelmor::test {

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

// The shared world with the recording neighbours.
struct SyncWorld : ModelWorld {
    SyncWorld()
        : SyncWorld(std::make_shared<NeighbourLog>())
    { }

    // The worktree on screen, listed, with its chats.
    void show(const Worktree& worktree, const QList<Chat>& worktreeChats = {})
    {
        area().replaceWorktrees({ worktree });
        area().setSelectedWorktree(worktree);
        if (!worktreeChats.isEmpty())
            model->area<ChatsArea>().setChatsByWorktree({ { worktree.id, worktreeChats } });
    }

    using ModelWorld::routeDetail;
    void routeDetail(const QString& worktreeId, const QList<Chat>& worktreeChats,
        const std::optional<PullRequestInfo>& pullRequest = std::nullopt, int delayMs = 0)
    {
        routeDetail(syncWorktree(worktreeId), worktreeChats, pullRequest, delayMs);
    }
    using ModelWorld::requestCount;
    qsizetype requestCount(const QString& path) const { return requestCount("GET", path); }

    // What the terminals, the chat history and the GitHub status were asked, in order.
    std::shared_ptr<NeighbourLog> neighbours;
    // The pull-request status, as the window registers it.
    PullRequestStatusArea& statuses() const { return model->area<PullRequestStatusArea>(); }

private:
    explicit SyncWorld(std::shared_ptr<NeighbourLog> log)
        : ModelWorld(options(log))
        , neighbours(std::move(log))
    {
        model->areaRegistry().add(makePullRequestStatusArea(*model));
        model->areaRegistry().add(
            std::unique_ptr<OrgAdminModelHooks>(std::make_unique<RecordingGitHubStatus>(neighbours)));
    }

    static ModelWorldOptions options(const std::shared_ptr<NeighbourLog>& log)
    {
        log->holdsEveryTranscript = true;
        ModelWorldOptions value;
        value.neighbours = [log](AppModel& model) {
            // Terminals are suspended while the worktree being left is still on screen.
            model.areaRegistry().add(std::unique_ptr<TerminalModelHooks>(
                std::make_unique<RecordingTerminals>(log, [&model](const QString& id) {
                    const std::optional<Worktree>& shown = model.area<WorktreesArea>().selectedWorktree();
                    return QStringLiteral("suspend %1 while %2 shown")
                        .arg(id, shown ? shown->id : QStringLiteral("nothing"));
                })));
            model.areaRegistry().add(std::unique_ptr<ChatHistoryModelHooks>(
                std::make_unique<SelectionChatHistory>(model, log, /*recordsLoads=*/false)));
        };
        return value;
    }
};

} // namespace zelmor::test
