/*
 * Builds the records, the client and the scripted answers that a pull-request editor test starts
 * from. The free functions give values that fit each other by default: branch feature, base main
 * and head h1 on every side. PrWorld starts its service, points a client at it, and its serve
 * methods then script the routes below one worktree's path. editor() returns a PrEditor over that
 * same client and defaults store, and saves() and actions() read back the requests the service
 * recorded. The editor holds the address of the world's store, so the world must outlive it.
 */
#pragma once

// The pull-request editor over the fake service: a REST client that talks to
// a scripted service, a defaults store in memory, and builders of the
// service's pull-request records with the scripted routes of one worktree.

#include "FakeService.h"
#include "TestDoubles.h"
#include "features/pullrequests/PrEditor.h"
#include "networking/APIClient.h"
#include "networking/NetworkTransport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor::test {

// The token and the session epoch are constants, so a client made here stays in one session for
// its whole life.
inline std::shared_ptr<const APIClient> makePrClient(const QUrl& base)
{
    APIClient::Configuration configuration;
    configuration.baseURL = base;
    configuration.session = std::make_shared<NetworkTransport>();
    configuration.tokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
    configuration.sessionEpochProvider = [] { return quint64(1); };
    // A new token is dropped here, so tokenProvider goes on answering "token" whatever the client
    // reports.
    configuration.tokenUpdater = [](const QString&, quint64) -> QCoro::Task<> { co_return; };
    return std::make_shared<const APIClient>(std::move(configuration));
}

// The time follows the revision: revision 3 is stamped 1003. Drafts answered by serveSaves() are
// stamped from 5000 upwards, so a test can tell the two sources apart at low revisions.
inline PrDraft prDraft(
    qint64 revision, const QString& title = QStringLiteral("Title"), const QString& body = QStringLiteral("Body"))
{
    PrDraft draft;
    draft.revision = revision;
    draft.title = title;
    draft.body = body;
    draft.baseBranch = QStringLiteral("main");
    draft.updatedAt = 1000 + revision;
    return draft;
}

// The given head is used for the local and the remote side alike, so the branch counts as
// published whichever head is passed.
inline GitWorkspaceState cleanGit(const QString& head = QStringLiteral("h1"))
{
    GitWorkspaceState git;
    git.branch = QStringLiteral("feature");
    git.baseBranch = QStringLiteral("main");
    git.headSha = head;
    git.remoteHeadSha = head;
    return git;
}

// The default head matches cleanGit(). Pass another one to get a pull request whose reviewed
// commit differs from the worktree's.
inline PrGitHub openPullRequest(const QString& head = QStringLiteral("h1"))
{
    PrGitHub github;
    github.status.number = 7;
    github.status.url = QStringLiteral("https://github.com/acme/app/pull/7");
    github.status.title = QStringLiteral("Title");
    github.status.body = QStringLiteral("Body");
    github.status.state = QStringLiteral("open");
    github.status.headSha = head;
    github.status.mergeState = PullRequestMergeState::ready;
    github.status.checksAvailable = true;
    github.baseBranch = QStringLiteral("main");
    github.headBranch = QStringLiteral("feature");
    // No check is listed, yet the checks are marked available and complete, so the empty list
    // stands for a full answer.
    github.checksComplete = true;
    github.reviewsAvailable = true;
    github.metadataRevision = QStringLiteral("m1");
    return github;
}

// The github part is left unset, which means no pull request yet; a test that needs one assigns
// openPullRequest().
inline PrWorkspace prWorkspace()
{
    PrWorkspace workspace;
    workspace.repoAuth = QStringLiteral("github-app");
    workspace.canWrite = true;
    workspace.mergeMethod = QStringLiteral("squash");
    workspace.git = cleanGit();
    return workspace;
}

// The phase is the same for every action and status, so a test that depends on it must set it
// afterwards.
inline PrOperation prOperation(const QString& id, const QString& action, const QString& status)
{
    PrOperation op;
    op.id = id;
    op.action = action;
    op.phase = QStringLiteral("pushing");
    op.status = status;
    return op;
}

// One worktree's pull-request routes on the fake service.
struct PrWorld {
    FakeService service;
    MemoryDefaultsStore defaults;
    std::shared_ptr<const APIClient> api;
    QString worktree = QStringLiteral("w1");
    // Written out in full, not built from the worktree member: a test that changes worktree must
    // change the last part here as well.
    QString scope = QStringLiteral("https://zelmor.test|u1|o1|r1|w1");

    // The client takes the service's address when it is made, so the service has to be started
    // first.
    PrWorld()
    {
        // The call stands outside Q_ASSERT because a build with QT_NO_DEBUG does not evaluate the
        // asserted expression, and the service must start there too.
        [[maybe_unused]] const bool started = service.start();
        Q_ASSERT(started);
        api = makePrClient(service.baseUrl());
    }

    // The tail is appended as it is and must bring its own slash: "/pr" gives
    // /api/worktrees/w1/pr.
    QString path(const QString& tail = {}) const { return QStringLiteral("/api/worktrees/") + worktree + tail; }

    void serveWorkspace(const PrWorkspace& workspace, int delayMs = 0)
    {
        // The JSON is made at this moment, so later changes to the caller's workspace do not reach
        // the reply.
        service.route("GET", path("/pr"), FakeReply::json(workspace.toJson()).withDelay(delayMs));
    }
    // Saves answer with the stored draft at the next revision.
    void serveSaves(qint64 firstRevision = 1, int delayMs = 0)
    {
        // The counter lives on the heap because the handler outlives this call and its captures
        // are const; copies of the handler also share one count.
        auto revision = std::make_shared<qint64>(firstRevision);
        service.route("PUT", path("/pr/draft"), [revision, delayMs](const RecordedRequest& request) {
            // isDraft, commitMessage and generated keep these fixed values in the answer, even
            // when the request sends others.
            PrDraft stored = PrDraft::fromJson(
                QJsonObject { { "revision", 0 }, { "title", "" }, { "body", "" }, { "baseBranch", "" },
                    { "isDraft", false }, { "commitMessage", "" }, { "generated", false }, { "updatedAt", 0 } });
            const QJsonObject body = request.json().toObject();
            stored.title = body.value("title").toString();
            stored.body = body.value("body").toString();
            stored.baseBranch = body.value("baseBranch").toString();
            // The value is taken before it is raised: with firstRevision 4 the first save answers
            // revision 4, stamped 5004, and the second answers 5.
            stored.revision = (*revision)++;
            stored.updatedAt = 5000 + stored.revision;
            return FakeReply::json(stored.toJson()).withDelay(delayMs);
        });
    }
    // The prepared head is h1, the default of cleanGit(). The answer is marked as generated even
    // when all three texts are empty.
    void servePreparation(const QString& title = {}, const QString& body = {}, const QString& commit = {})
    {
        PreparePrResponse answer;
        answer.preparation.id = QStringLiteral("prep1");
        answer.preparation.headSha = QStringLiteral("h1");
        answer.title = title;
        answer.body = body;
        answer.commitMessage = commit;
        answer.generated = true;
        answer.providerId = QStringLiteral("claude");
        service.route("POST", path("/pr/prepare"), FakeReply::json(answer.toJson()));
    }
    // Every action answers with its own operation id and `status`.
    void serveActions(const QString& status, std::optional<QString> sha = std::nullopt)
    {
        service.route("POST", path("/pr/action"), [status, sha](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            // The id and action are echoed from the request, so the answer belongs to the
            // operation the editor just sent.
            PrOperation op = prOperation(body.value("operationId").toString(), body.value("action").toString(), status);
            op.sha = sha;
            // A request without a draft revision is answered with 0, the default of toInteger().
            op.draftRevision = body.value("draftRevision").toInteger();
            return FakeReply::json(op.toJson());
        });
    }

    // The waits are cut to milliseconds so that tests run quickly, but keep their order: the grace
    // of 120 ms for an agent to start spans six agent polls of 20 ms.
    std::unique_ptr<PrEditor> editor(const QString& base = QStringLiteral("main"))
    {
        auto made = std::make_unique<PrEditor>(worktree, base, scope, api, &defaults);
        made->autosaveDelay = std::chrono::milliseconds(60);
        made->pollStep = std::chrono::milliseconds(5);
        made->agentPollInterval = std::chrono::milliseconds(20);
        made->agentStartGrace = std::chrono::milliseconds(120);
        // Returns at once, so retries follow each other without a pause.
        made->retrySleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> { co_return; };
        return made;
    }

    QList<RecordedRequest> saves() const { return service.requests("PUT", path("/pr/draft")); }
    QList<RecordedRequest> actions() const { return service.requests("POST", path("/pr/action")); }
};

} // namespace zelmor::test
