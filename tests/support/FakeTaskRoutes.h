/*
 * Answers a fake service's HTTP calls for making tasks and listing branches. The creation handler
 * turns a posted prompt into a worktree, stores it under its client request id, and builds the
 * reply's chat and job from the stored worktree. The script, the stored worktrees and the count of
 * lost replies sit in one shared state block, which the handler holds together with the object
 * that installed it. A test can therefore change the script or read the results after installing
 * the route.
 */
#pragma once

// A scripted task service for the fake service: creating tasks (each client
// request id creates one task however often it is sent; a reply can be
// delayed, lost once, or refused), and the branches, pull requests and
// Linear issues a task can start from.

#include "FakeService.h"
#include "models/Chat.h"
#include "models/Job.h"
#include "models/Worktree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace zelmor::test {

class FakeTaskRoutes {
public:
    struct Script {
        int delayMs = 0;
        // The first creation is made but its reply never arrives (the connection closes).
        bool loseFirstReply = false;
        // Answered instead of a creation while non-zero.
        int failStatus = 0;
        // Sent as `error` in the body of a refusal, with failStatus as the HTTP status.
        QString failCode = QStringLiteral("refused");
    };

    explicit FakeTaskRoutes(QString repoId = QStringLiteral("r1"))
        : m_repoId(std::move(repoId))
    { }

    // The handler reads these settings on each request, so a change takes effect from the next one
    // without another install().
    Script& script() { return m_state->script; }
    // The tasks made, by client request id.
    const QMap<QString, Worktree>& created() const { return m_state->created; }
    int lostReplies() const { return m_state->lost; }

    void install(FakeService& service) const
    {
        // The handler captures the shared state, not `this`, so it stays valid if this object is
        // destroyed before the service.
        const std::shared_ptr<State> state = m_state;
        const QString repoId = m_repoId;
        service.route("POST", QStringLiteral("/api/repos/") + repoId + QStringLiteral("/tasks"),
            [state, repoId](const RecordedRequest& request) {
                const QJsonObject body = request.json().toObject();
                const QString requestId = body.value(QStringLiteral("clientRequestId")).toString();
                // Checked before anything is stored: a refused request leaves no task, and the
                // same request id can still create one once failStatus is back to 0.
                if (state->script.failStatus != 0)
                    return FakeReply::json(
                        QJsonObject { { QStringLiteral("error"), state->script.failCode } }, state->script.failStatus)
                        .withDelay(state->script.delayMs);
                // The request id alone decides: a repeat with another prompt still gets the first
                // worktree back.
                if (!state->created.contains(requestId)) {
                    Worktree worktree;
                    // Numbered by the tasks stored so far: the first is wt-1 with createdAt 1000,
                    // the second wt-2 with 1001.
                    worktree.id = QStringLiteral("wt-") + QString::number(state->created.size() + 1);
                    worktree.repoId = repoId;
                    worktree.orgId = QStringLiteral("o1");
                    worktree.workerId = QStringLiteral("w1");
                    // The first line of the prompt becomes the worktree's name, and below also the
                    // chat's title.
                    worktree.name = body.value(QStringLiteral("prompt")).toString().section(QLatin1Char('\n'), 0, 0);
                    worktree.branch = QStringLiteral("zelmor/") + worktree.id;
                    worktree.baseBranch = QStringLiteral("main");
                    worktree.status = WorktreeStatus::provisioning;
                    worktree.createdBy = QStringLiteral("u1");
                    worktree.createdAt = 1000 + state->created.size();
                    state->created.insert(requestId, worktree);
                    // The worktree is already stored here, so a retry with the same id skips this
                    // block and gets the normal reply. The count limits the loss to one reply.
                    if (state->script.loseFirstReply && state->lost == 0) {
                        ++state->lost;
                        return FakeReply::dropped();
                    }
                }
                // New and repeated requests meet here. The ids derive from the worktree's, so a
                // retry sees the same chat-wt-1 and job-wt-1.
                const Worktree worktree = state->created.value(requestId);
                Chat chat;
                chat.id = QStringLiteral("chat-") + worktree.id;
                chat.worktreeId = worktree.id;
                chat.orgId = worktree.orgId;
                chat.title = worktree.name;
                chat.status = ChatStatus::queued;
                chat.createdBy = QStringLiteral("u1");
                chat.createdAt = worktree.createdAt;
                Job job;
                job.id = QStringLiteral("job-") + worktree.id;
                job.chatId = chat.id;
                job.workerId = worktree.workerId;
                job.orgId = worktree.orgId;
                return FakeReply::json(
                    QJsonObject { { QStringLiteral("worktree"), worktree.toJson() },
                        { QStringLiteral("chat"), chat.toJson() }, { QStringLiteral("job"), job.toJson() } })
                    .withDelay(state->script.delayMs);
            });
    }

    static void routeBranches(FakeService& service, const QString& repoId, const QStringList& branches)
    {
        service.route("GET", QStringLiteral("/api/repos/") + repoId + QStringLiteral("/branches"),
            FakeReply::json(QJsonObject { { QStringLiteral("branches"), QJsonArray::fromStringList(branches) },
                { QStringLiteral("defaultBranch"), QStringLiteral("main") } }));
    }

private:
    // Held through a shared pointer, so copies of FakeTaskRoutes share one script and one set of
    // tasks.
    struct State {
        Script script;
        QMap<QString, Worktree> created;
        int lost = 0;
    };
    QString m_repoId;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace zelmor::test
