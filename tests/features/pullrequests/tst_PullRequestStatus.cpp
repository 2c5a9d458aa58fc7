/*
 * Checks when an answer about a pull request's status is kept and when it is dropped. Each test
 * builds a model on a fake service, most often with worktree w1 selected and holding a pull
 * request, then calls refreshPullRequestStatus with a generation number and looks at the status
 * map, the requests sent or the change signal. Events that overlap a request are played inside the
 * route handler, so they happen after the request went out and before its answer is delivered. One
 * test adds the editor area to see when a snapshot makes it read again, and one runs in demo mode,
 * where no request is sent.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/PullRequestStatusArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "wiring/AppModelPullRequestsPorts.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

const QString statusRoute = QStringLiteral("/api/worktrees/w1/pull-request/status");

// Only the id varies. Repository and organisation are fixed, so going from w1 to w2 changes the
// worktree and nothing else.
Worktree worktree(const QString& id)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    return value;
}

// A model with worktree w1 selected and holding a pull request.
std::unique_ptr<AppModel> modelWithPullRequest(ModelFixture& fixture, bool demo = false)
{
    fixture.storeToken(QStringLiteral("stored"), QStringLiteral("u1"));
    auto model = fixture.makeModel([demo](AppModel::Inputs& inputs) { inputs.isDemo = demo; });
    model->area<WorktreesArea>().setSelectedWorktree(worktree(QStringLiteral("w1")));
    // A default PullRequestInfo is enough here: a refresh depends on a pull request being present,
    // as the first test shows by setting std::nullopt instead.
    model->area<WorktreesArea>().setPullRequest(QStringLiteral("w1"), PullRequestInfo {});
    // statuses() looks this area up in the model, so it has to be registered before a test calls
    // that helper.
    model->areaRegistry().add(makePullRequestStatusArea(*model));
    return model;
}

PullRequestStatusArea& statuses(const std::unique_ptr<AppModel>& model)
{
    return model->area<PullRequestStatusArea>();
}

// What happens while the status request is under way; the route handler of the data-driven test
// acts it out.
enum class During { nothing, statusArrivedOtherwise, otherWorktreeSelected, failure };

} // namespace

class PullRequestStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWorktreeWithoutPullRequestSendsNothing()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        // Takes back the pull request the helper set, while w1 stays selected, so the missing pull
        // request is the one reason left for sending nothing.
        model->area<WorktreesArea>().setPullRequest(QStringLiteral("w1"), std::nullopt);
        finish(statuses(model).refreshPullRequestStatus(0));
        QVERIFY(fixture.service.requests().isEmpty());
        QVERIFY(statuses(model).pullRequestStatusByWorktree().isEmpty());
    }

    void anAnswerIsKeptOnlyWhileNothingMoved_data()
    {
        // The column types must match the QFETCH types in the test function of the same name,
        // which runs once for each row.
        QTest::addColumn<During>("during");
        QTest::addColumn<bool>("stored");
        QTest::newRow("nothing moved") << During::nothing << true;
        QTest::newRow("a status arrived otherwise") << During::statusArrivedOtherwise << false;
        QTest::newRow("another worktree selected") << During::otherWorktreeSelected << false;
        QTest::newRow("the request failed") << During::failure << false;
    }

    void anAnswerIsKeptOnlyWhileNothingMoved()
    {
        QFETCH(During, during);
        QFETCH(bool, stored);
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        // The handler needs a plain pointer because the unique_ptr stays with the test; the model
        // lives until the test function returns, after the last request.
        AppModel* raw = model.get();
        fixture.service.route("GET", statusRoute, [raw, during](const RecordedRequest&) {
            switch (during) {
            case During::statusArrivedOtherwise:
                // Raises w1's generation from 0 to 1, so the answer to the refresh started with 0
                // comes back outdated.
                raw->area<PullRequestStatusArea>().bumpPullRequestStatusGeneration(QStringLiteral("w1"));
                break;
            case During::otherWorktreeSelected:
                // Nothing about w1 itself changes here. Moving the selection away is enough for
                // its answer to be dropped.
                raw->area<WorktreesArea>().setSelectedWorktree(worktree(QStringLiteral("w2")));
                break;
            case During::failure:
                // Returns early with status 503, so the valid body below is not sent in this case.
                return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("down") } }, 503);
            case During::nothing:
                break;
            }
            return FakeReply::json(openPullRequestStatus(5).toJson());
        });
        finish(statuses(model).refreshPullRequestStatus(0));
        // One request in every row proves that an unwanted answer is dropped on arrival, rather
        // than never asked for.
        QCOMPARE(fixture.service.requests("GET", statusRoute).size(), 1);
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().contains(QStringLiteral("w1")), stored);
        // value() gives a default status for an absent key, so the content is compared only in the
        // row where an entry must exist.
        if (stored)
            QCOMPARE(
                statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")), openPullRequestStatus(5));
        // Holds for the 503 row too: a failed refresh stays silent towards the user.
        QVERIFY(!model->notice());
    }

    void aRefreshOfAnOlderGenerationIsDropped()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        // The generation is now 1. The refresh with 0 must leave the map empty and the one with 1
        // must store its answer, although the service replies the same to both. Whether the first
        // one reaches the service is not checked.
        statuses(model).bumpPullRequestStatusGeneration(QStringLiteral("w1"));
        fixture.service.route("GET", statusRoute, FakeReply::json(openPullRequestStatus(5).toJson()));
        finish(statuses(model).refreshPullRequestStatus(0));
        QVERIFY(statuses(model).pullRequestStatusByWorktree().isEmpty());
        finish(statuses(model).refreshPullRequestStatus(1));
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")), openPullRequestStatus(5));
    }

    void anEqualAnswerPublishesNothing()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        // The answers are served in order: 5 fills the map, the second 5 equals what is held, and
        // 6 differs from it.
        fixture.service.routeSequence("GET", statusRoute,
            { FakeReply::json(openPullRequestStatus(5).toJson()), FakeReply::json(openPullRequestStatus(5).toJson()),
                FakeReply::json(openPullRequestStatus(6).toJson()) });
        finish(statuses(model).refreshPullRequestStatus(0));
        // The spy is attached after the first refresh, so the signal for storing that first status
        // is not counted.
        QSignalSpy spy(&statuses(model), &PullRequestStatusArea::pullRequestStatusByWorktreeChanged);
        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(spy.count(), 0);
        // Only the check time differs: that is a change.
        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")).checkedAt, 6);
    }

    void aSessionThatEndedDropsItsStatusesAndAnAnswerStillOut()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        AppModel* raw = model.get();
        // Counts the requests served and also shapes the answers, so each one can be told apart:
        // the three refreshes get 6, 7 and 8.
        int answered = 0;
        fixture.service.route("GET", statusRoute, [raw, &answered](const RecordedRequest&) {
            // True only for the second request, since the old value is compared before the
            // increment takes effect. The session therefore ends while that answer is still out.
            if (answered++ == 1) {
                raw->eraseLocalSession(false, false);
                // The next session shows the same worktree with its pull request.
                raw->area<WorktreesArea>().setSelectedWorktree(worktree(QStringLiteral("w1")));
                // With the selection and the pull request restored, w1 looks the same as before.
                // The answer can then be dropped only because it belongs to the ended session.
                raw->area<WorktreesArea>().setPullRequest(QStringLiteral("w1"), PullRequestInfo {});
            }
            return FakeReply::json(openPullRequestStatus(5 + answered).toJson());
        });
        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")), openPullRequestStatus(6));

        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(answered, 2);
        // Both statuses are gone: 6 went with the session that held it, and 7 arrived for a
        // session that no longer exists.
        QVERIFY(statuses(model).pullRequestStatusByWorktree().isEmpty());
        // Generation 0 is accepted in the new session, and answer 8 is stored as usual.
        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")), openPullRequestStatus(8));
    }

    void aNewGitStateOfTheSelectedWorktreeRefreshesItsEditor()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture);
        model->areaRegistry().add(makePullRequestEditorArea(*model));
        const QString workspaceRoute = QStringLiteral("/api/worktrees/w1/pr");
        PrWorkspace workspace;
        workspace.repoAuth = QStringLiteral("github-app");
        workspace.canWrite = true;
        workspace.mergeMethod = QStringLiteral("squash");
        fixture.service.route("GET", workspaceRoute, FakeReply::json(workspace.toJson()));
        // The editor is requested before any snapshot is set, so it is there to notice them. The
        // zero count further down shows that creating it sends no request either.
        const PrEditor& editor = model->area<PullRequestEditorArea>().pullRequestEditor(worktree(QStringLiteral("w1")));
        SnapshotFileSummary change;
        change.path = QStringLiteral("a.txt");
        change.status = FileChangeStatus::modified;
        SnapshotSummary snapshot;
        snapshot.id = QStringLiteral("s1");
        snapshot.worktreeId = QStringLiteral("w1");
        snapshot.changes = { change };
        model->area<WorktreesArea>().setSnapshot(snapshot);
        // A new snapshot of the same Git state asks for nothing.
        snapshot.id = QStringLiteral("s2");
        model->area<WorktreesArea>().setSnapshot(snapshot);
        // Runs the event loop for a while, so that a request started late would show up in the
        // count below.
        QTest::qWait(100);
        QCOMPARE(fixture.service.requests("GET", workspaceRoute).size(), 0);
        // The change was discarded: the editor reads the Git state again.
        snapshot.id = QStringLiteral("s3");
        snapshot.changes.clear();
        model->area<WorktreesArea>().setSnapshot(snapshot);
        // Polls instead of comparing once, because the request may go out only after control
        // returns to the event loop.
        QTRY_COMPARE(fixture.service.requests("GET", workspaceRoute).size(), 1);
        QCOMPARE(fixture.service.requests("GET", workspaceRoute).first().query.queryItemValue("refresh"),
            QStringLiteral("false"));
        // The request being recorded does not mean its answer was handled, so the workspace is
        // awaited separately.
        QTRY_VERIFY(editor.state().workspace.has_value());
    }

    void demoStoresAFreshDemoStatus()
    {
        ModelFixture fixture;
        auto model = modelWithPullRequest(fixture, true);
        finish(statuses(model).refreshPullRequestStatus(0));
        const PullRequestStatus first = statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1"));
        QCOMPARE(first.number, 42);
        QCOMPARE(first.mergeState, PullRequestMergeState::ready);
        // The check time comes from the fixture's clock, not the system's, which makes the exact
        // difference of 1000 below possible.
        QCOMPARE(first.checkedAt, fixture.clock.nowMilliseconds());
        fixture.clock.advance(1000);
        finish(statuses(model).refreshPullRequestStatus(0));
        QCOMPARE(statuses(model).pullRequestStatusByWorktree().value(QStringLiteral("w1")).checkedAt,
            first.checkedAt + 1000);
        QVERIFY(fixture.service.requests().isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(PullRequestStatusTest)
#include "tst_PullRequestStatus.moc"
