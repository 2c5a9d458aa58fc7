#pragma once

// A signed-in model over the fake service with organisation o1 selected,
// whose other areas record the calls the worktree switch and the refreshes
// make of terminals, chat subscriptions and the GitHub status.

#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "app/ModelAccess.h"
#include "networking/SessionEpochBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

namespace zelmor::test {

class SyncHooks final : public ModelAreas {
public:
    void suspendWorktreeTerminals(AppModel* model, const QString& id) override
    {
        const std::optional<Worktree>& shown = model->selectedWorktree();
        calls << QStringLiteral("suspend %1 while %2 shown").arg(id, shown ? shown->id : QStringLiteral("nothing"));
    }
    void restoreWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("restore ") + id; }
    bool holdsTranscript(AppModel*, const QString&) override { return true; }
    void noteChatActivity(AppModel*, const QString&) override { }
    QCoro::Task<> loadChatEvents(AppModel*, QString, quint64, std::function<bool()>) override { co_return; }
    QCoro::Task<> loadChatHistory(AppModel*, Chat, quint64, QUuid, CancellationToken) override { co_return; }
    QCoro::Task<> unsubscribePreviousChat(AppModel*, QString chatId) override
    {
        calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    QCoro::Task<> refreshGitHubStatus(AppModel*, bool showNotice) override
    {
        calls << QStringLiteral("github notice=%1").arg(showNotice);
        co_return;
    }

    int count(const QString& call) const { return int(calls.count(call)); }

    QStringList calls;
};

inline Worktree syncWorktree(const QString& id, const QString& name = QStringLiteral("task"))
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.workerId = QStringLiteral("w1");
    value.name = name;
    value.branch = QStringLiteral("zelmor/") + id;
    value.baseBranch = QStringLiteral("main");
    value.status = WorktreeStatus::ready;
    value.createdBy = QStringLiteral("u1");
    value.createdAt = 10;
    return value;
}

inline Chat syncChat(const QString& id, const QString& worktreeId, const QString& title = QStringLiteral("chat"))
{
    Chat value;
    value.id = id;
    value.worktreeId = worktreeId;
    value.orgId = QStringLiteral("o1");
    value.title = title;
    value.createdBy = QStringLiteral("u1");
    value.createdAt = 100;
    return value;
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

inline QJsonObject errorBody(const QString& message)
{
    return QJsonObject { { QStringLiteral("error"), message } };
}

struct SyncWorld {
    SyncWorld()
    {
        model = fixture.makeModel([this](AppModel::Inputs& inputs) { inputs.areas = hooks; });
        finish(model->storeSessionToken(QStringLiteral("token-1")));
        Org org;
        org.id = QStringLiteral("o1");
        org.name = QStringLiteral("Org");
        ModelAccess::organisation(*model).selectedOrg.set(org);
        // Unscripted snapshot routes answer "no snapshot yet"; everything else is missing.
        fixture.service.setFallback([](const RecordedRequest& request) {
            if (request.path.endsWith(QLatin1String("/snapshot")))
                return FakeReply::json(QJsonValue::Null);
            return FakeReply::json(errorBody(QStringLiteral("missing")), 404);
        });
    }

    WorktreesArea& area() { return ModelAccess::worktrees(*model); }
    ChatsArea& chats() { return ModelAccess::chats(*model); }
    quint64 epoch() const { return model->epochBox()->read(); }

    // The worktree on screen, listed, with its chats.
    void show(const Worktree& worktree, const QList<Chat>& worktreeChats = {})
    {
        area().worktrees.set({ worktree });
        area().selectedWorktree.set(worktree);
        if (!worktreeChats.isEmpty())
            chats().chatsByWorktree.set({ { worktree.id, worktreeChats } });
    }

    void routeDetail(const QString& worktreeId, const QList<Chat>& worktreeChats,
        const std::optional<PullRequestInfo>& pullRequest = std::nullopt, int delayMs = 0)
    {
        QJsonArray list;
        for (const Chat& chat : worktreeChats)
            list.append(chat.toJson());
        QJsonObject body { { QStringLiteral("worktree"), syncWorktree(worktreeId).toJson() },
            { QStringLiteral("chats"), list } };
        if (pullRequest)
            body.insert(QStringLiteral("pullRequest"), pullRequest->toJson());
        fixture.service.route(
            "GET", QStringLiteral("/api/worktrees/") + worktreeId, FakeReply::json(body).withDelay(delayMs));
    }
    void routeSummary(const QString& worktreeId, const std::optional<SnapshotSummary>& summary, int delayMs = 0)
    {
        fixture.service.route("GET", snapshotPath(worktreeId),
            FakeReply::json(summary ? QJsonValue(summary->toJson()) : QJsonValue(QJsonValue::Null)).withDelay(delayMs));
    }
    static QString snapshotPath(const QString& worktreeId)
    {
        return QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/snapshot");
    }
    qsizetype requestCount(const QString& path) const { return fixture.service.requests("GET", path).size(); }

    ModelFixture fixture;
    std::shared_ptr<SyncHooks> hooks = std::make_shared<SyncHooks>();
    std::unique_ptr<AppModel> model;
};

} // namespace zelmor::test
