#pragma once

// A signed-in model over the fake service with one organisation selected,
// the doubles of the chat history and terminal hooks, and record builders
// for the worktree tests.

#include "ModelTestDoubles.h"
#include "app/ModelAccess.h"
#include "networking/SessionEpochBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace zelmor::test {

// The model's other areas, recording the selection's calls of the chat history and terminals.
class SelectionHooks final : public ModelAreas {
public:
    void suspendWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("suspend ") + id; }
    void restoreWorktreeTerminals(AppModel*, const QString& id) override { calls << QStringLiteral("restore ") + id; }
    bool holdsTranscript(AppModel*, const QString& chatId) override { return heldTranscripts.contains(chatId); }
    void noteChatActivity(AppModel*, const QString& chatId) override { calls << QStringLiteral("activity ") + chatId; }
    QCoro::Task<> loadChatEvents(AppModel*, QString chatId, quint64, std::function<bool()>) override
    {
        calls << QStringLiteral("events ") + chatId;
        co_return;
    }
    QCoro::Task<> loadChatHistory(AppModel*, Chat chat, quint64, QUuid, CancellationToken) override
    {
        calls << QStringLiteral("history ") + chat.id;
        co_return;
    }
    QCoro::Task<> unsubscribePreviousChat(AppModel*, QString chatId) override
    {
        calls << QStringLiteral("unsubscribe ") + chatId;
        co_return;
    }
    void endPerfInterval(int kind, const QString& id) override { calls << QStringLiteral("end %1 ").arg(kind) + id; }

    QSet<QString> heldTranscripts;
    QStringList calls;
};

inline Worktree makeWorktree(const QString& id, qint64 createdAt = 10, const QString& orgId = QStringLiteral("o1"))
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = orgId;
    value.workerId = QStringLiteral("w1");
    value.name = QStringLiteral("task ") + id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.baseBranch = QStringLiteral("main");
    value.status = WorktreeStatus::ready;
    value.createdBy = QStringLiteral("u1");
    value.createdAt = createdAt;
    return value;
}

inline Chat makeChat(const QString& id, const QString& worktreeId, const QString& title = QStringLiteral("chat"))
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

inline SnapshotFileSummary makeFile(const QString& path, const QString& hash = QStringLiteral("h1"),
    FileChangeStatus status = FileChangeStatus::modified)
{
    SnapshotFileSummary file;
    file.path = path;
    file.status = status;
    file.additions = 1;
    file.diffBytes = 10;
    file.diffHash = hash;
    return file;
}

inline SnapshotSummary makeSummary(
    const QString& id, const QString& worktreeId, const QList<SnapshotFileSummary>& changes = {})
{
    SnapshotSummary summary;
    summary.id = id;
    summary.worktreeId = worktreeId;
    summary.branch = QStringLiteral("zelmor/") + worktreeId;
    summary.changes = changes;
    summary.totals = DiffStat { changes.size(), changes.size(), 0 };
    return summary;
}

inline QJsonObject detailJson(const Worktree& worktree, const QList<Chat>& chats,
    const std::optional<PullRequestInfo>& pullRequest = std::nullopt)
{
    QJsonArray list;
    for (const Chat& chat : chats)
        list.append(chat.toJson());
    QJsonObject object { { QStringLiteral("worktree"), worktree.toJson() }, { QStringLiteral("chats"), list } };
    if (pullRequest)
        object.insert(QStringLiteral("pullRequest"), pullRequest->toJson());
    return object;
}

struct WorktreeWorld {
    WorktreeWorld()
    {
        model = fixture.makeModel([this](AppModel::Inputs& inputs) { inputs.areas = hooks; });
        QCoro::waitFor(model->storeSessionToken(QStringLiteral("token-1")));
        Org org;
        org.id = QStringLiteral("o1");
        org.name = QStringLiteral("Org");
        ModelAccess::organisation(*model).selectedOrg.set(org);
        // Unscripted snapshot routes answer "no snapshot yet".
        fixture.service.setFallback([](const RecordedRequest& request) {
            if (request.path.endsWith(QLatin1String("/snapshot")))
                return FakeReply::json(QJsonValue::Null);
            return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("missing") } }, 404);
        });
    }

    WorktreesArea& area() { return ModelAccess::worktrees(*model); }
    ChatsArea& chats() { return ModelAccess::chats(*model); }
    void routeDetail(const Worktree& worktree, const QList<Chat>& chats,
        const std::optional<PullRequestInfo>& pullRequest = std::nullopt, int delayMs = 0)
    {
        fixture.service.route("GET", QStringLiteral("/api/worktrees/") + worktree.id,
            FakeReply::json(detailJson(worktree, chats, pullRequest)).withDelay(delayMs));
    }
    void routeSummary(const QString& worktreeId, const SnapshotSummary& summary, int delayMs = 0)
    {
        fixture.service.route("GET", QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/snapshot"),
            FakeReply::json(summary.toJson()).withDelay(delayMs));
    }
    qsizetype requestCount(const QByteArray& method, const QString& path) const
    {
        return fixture.service.requests(method, path).size();
    }

    ModelFixture fixture;
    std::shared_ptr<SelectionHooks> hooks = std::make_shared<SelectionHooks>();
    std::unique_ptr<AppModel> model;
};

} // namespace zelmor::test
