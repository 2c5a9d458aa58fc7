#pragma once

// The signed-in world the model's tests share: a model over the fake service
// with a stored token and organisation o1 selected, the neighbours and event
// cache as the test gives them (a real cache in a temporary folder
// when asked), and the record builders and routes the worktree, sync and
// chat tests use.

#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "features/files/FileViewsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "networking/SessionEpochBox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor::test {

// ---- records ------------------------------------------------------------------------------

// A ready worktree of the repository in organisation o1, on worker w1, on
// branch "zelmor/<id>" off main, created by u1 at `createdAt`.
inline Worktree repoWorktree(
    const QString& id, const QString& repoId, qint64 createdAt, const QString& name = QStringLiteral("task"))
{
    Worktree value;
    value.id = id;
    value.repoId = repoId;
    value.orgId = QStringLiteral("o1");
    value.workerId = QStringLiteral("w1");
    value.name = name;
    value.branch = QStringLiteral("zelmor/") + id;
    value.baseBranch = QStringLiteral("main");
    value.status = WorktreeStatus::ready;
    value.createdBy = QStringLiteral("u1");
    value.createdAt = createdAt;
    return value;
}

// Such a worktree of repository r1, named "task <id>", in the organisation.
inline Worktree makeWorktree(const QString& id, qint64 createdAt = 10, const QString& orgId = QStringLiteral("o1"))
{
    Worktree value = repoWorktree(id, QStringLiteral("r1"), createdAt, QStringLiteral("task ") + id);
    value.orgId = orgId;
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

// The service's detail of a worktree: the worktree, its chats and its pull request.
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

inline QJsonObject errorBody(const QString& message)
{
    return QJsonObject { { QStringLiteral("error"), message } };
}

// ---- the world ----------------------------------------------------------------------------

struct ModelWorldOptions {
    // Registers the test's own neighbours before the session's areas, so
    // that the model finds them in place of those areas.
    std::function<void(AppModel&)> neighbours;
    // A real event cache in a temporary folder, with these limits; the
    // fixture's recording cache when none.
    std::optional<EventTailLimits> eventCacheLimits;
    // Puts something in front of the real cache.
    std::function<std::shared_ptr<ModelEventCache>(std::shared_ptr<EventCache>)> wrapCache;
    bool demo = false;
    // Snapshot routes nobody scripted answer "no snapshot yet" and every
    // other unscripted route "missing" (404).
    bool answerUnscripted = true;
};

struct ModelWorld {
    explicit ModelWorld(ModelWorldOptions options = {})
    {
        if (options.eventCacheLimits) {
            Q_ASSERT(folder.isValid());
            cache = std::make_shared<EventCache>(folder.path(), *options.eventCacheLimits);
        }
        model = fixture.makeAppModel(
            [&](AppModel::Inputs& inputs) {
                if (cache)
                    inputs.eventCache = options.wrapCache ? options.wrapCache(cache) : cache;
                if (options.demo)
                    inputs.isDemo = true;
            },
            options.neighbours);
        if (!options.demo)
            finish(model->storeSessionToken(QStringLiteral("token-1")));
        Org org;
        org.id = QStringLiteral("o1");
        org.name = QStringLiteral("Org");
        model->area<OrganisationArea>().setSelectedOrg(org);
        if (options.answerUnscripted) {
            fixture.service.setFallback([](const RecordedRequest& request) {
                if (request.path.endsWith(QLatin1String("/snapshot")))
                    return FakeReply::json(QJsonValue::Null);
                return FakeReply::json(errorBody(QStringLiteral("missing")), 404);
            });
        }
    }
    ModelWorld(const ModelWorld&) = delete;
    ModelWorld& operator=(const ModelWorld&) = delete;
    // The model goes first: its cache may still write into the folder.
    ~ModelWorld() { model.reset(); }

    WorktreesArea& area() { return model->area<WorktreesArea>(); }
    FileViewsArea& fileViews() { return model->area<FileViewsArea>(); }
    const ChatsState& chats() { return model->area<ChatsArea>().chatsState(); }
    quint64 epoch() const { return model->epochBox()->read(); }

    void routeDetail(const Worktree& worktree, const QList<Chat>& worktreeChats,
        const std::optional<PullRequestInfo>& pullRequest = std::nullopt, int delayMs = 0)
    {
        fixture.service.route("GET", QStringLiteral("/api/worktrees/") + worktree.id,
            FakeReply::json(detailJson(worktree, worktreeChats, pullRequest)).withDelay(delayMs));
    }
    // The worktree's latest snapshot summary, or "no snapshot yet".
    void routeSummary(const QString& worktreeId, const std::optional<SnapshotSummary>& summary, int delayMs = 0)
    {
        fixture.service.route("GET", snapshotPath(worktreeId),
            FakeReply::json(summary ? QJsonValue(summary->toJson()) : QJsonValue(QJsonValue::Null)).withDelay(delayMs));
    }
    static QString snapshotPath(const QString& worktreeId)
    {
        return QStringLiteral("/api/worktrees/") + worktreeId + QStringLiteral("/snapshot");
    }
    qsizetype requestCount(const QByteArray& method, const QString& path) const
    {
        return fixture.service.requests(method, path).size();
    }

    QTemporaryDir folder;
    ModelFixture fixture;
    std::shared_ptr<EventCache> cache;
    std::unique_ptr<AppModel> model;
};

} // namespace zelmor::test
