/*
 * Checks the decisions drawn from a pull-request workspace and the editor's state: what blocks a
 * merge, what the header button, the rows and the menu show, which actions are allowed, how long
 * the button pauses and what an agent is told. Most tests start from mergeable(), in which nothing
 * stands in the way, spoil one thing and wrap the result with stateWith(). The tables hold that
 * spoiling step as a Change, so the expected text can be traced to it. Where a case spoils two
 * things at once, the expected result shows which of them is considered first.
 */
#include "TestRegistry.h"
#include "features/pullrequests/PrActionMenu.h"
#include "features/pullrequests/PrStatusRows.h"
#include "wiring/AppModelPullRequestsPorts.h"

#include <QTest>

using namespace zelmor;

namespace {

// Leaving required unset is not the same as passing false: in the tables below a failed check
// blocks the merge when it is unset and is ignored when it is false.
PrCheck check(const QString& status, std::optional<QString> conclusion, std::optional<bool> required = std::nullopt,
    const QString& head = QStringLiteral("h1"))
{
    PrCheck c;
    // The conclusion has to be read before it is moved from below. Checks with equal status and
    // conclusion get equal ids, such as "completedsuccess".
    c.id = status + conclusion.value_or(QString());
    c.name = QStringLiteral("ci");
    c.status = status;
    c.conclusion = std::move(conclusion);
    c.headSha = head;
    c.required = required;
    return c;
}

// A workspace whose pull request may be merged: clean, in step, checks passed, approved.
PrWorkspace mergeable()
{
    // Most cases change a single field of this value, so a new rule that blocks merging has to be
    // satisfied here, or unrelated cases will fail with its message.
    PrWorkspace w;
    w.repoAuth = QStringLiteral("github-app");
    w.canWrite = true;
    w.mergeMethod = QStringLiteral("squash");
    GitWorkspaceState git;
    git.branch = QStringLiteral("feature");
    git.baseBranch = QStringLiteral("main");
    git.headSha = QStringLiteral("h1");
    git.remoteHeadSha = QStringLiteral("h1");
    w.git = git;
    PrGitHub g;
    g.status.number = 42;
    g.status.url = QStringLiteral("https://github.com/acme/app/pull/42");
    g.status.state = QStringLiteral("open");
    // The local, remote and reviewed heads and the head of the check below must all be h1; a
    // difference in any one of them is a blocker of its own.
    g.status.headSha = QStringLiteral("h1");
    g.status.mergeState = PullRequestMergeState::ready;
    g.status.checksAvailable = true;
    g.baseBranch = QStringLiteral("main");
    g.checksComplete = true;
    g.reviewsAvailable = true;
    g.reviewDecision = QStringLiteral("APPROVED");
    // This check has required unset, so cases that replace it with a failed or running one see the
    // merge blocked.
    g.checks = { check(QStringLiteral("completed"), QStringLiteral("success")) };
    w.github = g;
    return w;
}

using Change = std::function<void(PrWorkspace&)>;

// Everything but the workspace keeps its default: no flow running, no wait for an agent, no
// unconfirmed action. Passing nullopt stands for a status that is still loading.
PrEditorState stateWith(const std::optional<PrWorkspace>& workspace)
{
    PrEditorState state;
    state.workspace = workspace;
    return state;
}

} // namespace

// Test columns carry their values by meta type. The declarations belong at global scope and must
// come before the tables that use these types.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(std::optional<QString>)

class PrDecisionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("conclusion");
        QTest::addColumn<QString>("label");
        // The status still says in_progress, but a conclusion is present and decides the label.
        QTest::newRow("conclusion wins over status") << "in_progress" << std::optional<QString>("success") << "Passed";
        QTest::newRow("running") << "in_progress" << std::optional<QString>() << "Running";
        // A status of "waiting" is shown with the same word as a queued check.
        QTest::newRow("queued") << "waiting" << std::optional<QString>() << "Queued";
        QTest::newRow("error fails") << "completed" << std::optional<QString>("error") << "Failed";
        // Known conclusions have fixed labels with one capital letter. An unknown one, as in the
        // startup_failure case, has its underscores turned into spaces and each word capitalised.
        QTest::newRow("timed out keeps lower case")
            << "completed" << std::optional<QString>("timed_out") << "Timed out";
        QTest::newRow("action required") << "completed" << std::optional<QString>("action_required")
                                         << "Action required";
        QTest::newRow("other value capitalised")
            << "completed" << std::optional<QString>("startup_failure") << "Startup Failure";
        // With no conclusion to show, the finished status itself becomes the label.
        QTest::newRow("completed without conclusion") << "completed" << std::optional<QString>() << "Completed";
    }
    void checkLabels()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, conclusion);
        QFETCH(QString, label);
        QCOMPARE(prCheckStatusLabel(check(status, conclusion)), label);
    }

    // Each case gives the one blocker expected after its change. The kind travels as an int so
    // that -1 can mean that nothing blocks; the message is then left empty and is not compared.
    void mergeBlockers_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        using K = MergeBlocker::Kind;
        QTest::newRow("nothing blocks") << Change([](PrWorkspace&) {}) << QString() << -1;
        // Both halves are missing, and the answer is the same as for no workspace at all.
        QTest::newRow("no git or github") << Change([](PrWorkspace& w) { w.git.reset(), w.github.reset(); })
                                          << "Refresh PR status before merging." << int(K::blocked);
        // Both faults are present, and the GitHub error is reported: without a current status,
        // committing would not yet settle whether the merge is possible.
        QTest::newRow("github error before uncommitted changes") << Change([](PrWorkspace& w) {
            w.githubError = QStringLiteral("down");
            w.git->changes.append(FileChange {});
        }) << "GitHub status is unavailable. Refresh before merging."
                                                                 << int(K::blocked);
        // A local commit that is not on the remote is something the user can push, hence
        // actionRequired and not blocked.
        QTest::newRow("ahead") << Change([](PrWorkspace& w) { w.git->ahead = 1; })
                               << "Commit, publish and finish synchronization before merging."
                               << int(K::actionRequired);
        // Lagging behind the base branch does not stop a merge, even by four commits; the row for
        // it is offered elsewhere.
        QTest::newRow("behind base only passes")
            << Change([](PrWorkspace& w) { w.git->baseBehind = 4; }) << QString() << -1;
        // Without a remote head the three heads cannot be equal, so an unpublished branch gets the
        // same message as a differing one.
        QTest::newRow("unpublished") << Change([](PrWorkspace& w) { w.git->remoteHeadSha.reset(); })
                                     << "Local, published and reviewed heads must match. Refresh after publishing."
                                     << int(K::blocked);
        QTest::newRow("local head differs") << Change([](PrWorkspace& w) { w.git->headSha = QStringLiteral("h2"); })
                                            << "Local, published and reviewed heads must match. Refresh after "
                                               "publishing."
                                            << int(K::blocked);
        // The check list still holds a passed check, but it does not count while the checks are
        // marked unavailable.
        QTest::newRow("checks not available")
            << Change([](PrWorkspace& w) { w.github->status.checksAvailable = false; })
            << "Checks are unavailable or incomplete." << int(K::blocked);
        // This check is optional and passed, yet its head h0 differs from h1. The age of a check
        // is therefore judged before optional checks are set aside.
        QTest::newRow("optional check on older commit") << Change([](PrWorkspace& w) {
            w.github->checks.append(
                check(QStringLiteral("completed"), QStringLiteral("success"), false, QStringLiteral("h0")));
        }) << "Checks refer to an older commit." << int(K::blocked);
        // On the current head an optional failure is ignored; compare the case above, where the
        // commit is what matters.
        QTest::newRow("optional failed check passes") << Change([](PrWorkspace& w) {
            w.github->checks.append(check(QStringLiteral("completed"), QStringLiteral("failure"), false));
        }) << QString() << -1;
        QTest::newRow("skipped counts as passed") << Change([](PrWorkspace& w) {
            w.github->checks = { check(QStringLiteral("completed"), QStringLiteral("skipped")) };
        }) << QString() << -1;
        // Finished but without a result is neither passed nor failed, so the merge waits and is
        // not refused.
        QTest::newRow("completed without conclusion waits")
            << Change([](PrWorkspace& w) { w.github->checks = { check(QStringLiteral("completed"), std::nullopt) }; })
            << "Waiting for checks" << int(K::waiting);
        // One check still runs while another has timed out. The failure wins, since waiting for
        // the first could not undo it.
        QTest::newRow("failed beside running") << Change([](PrWorkspace& w) {
            w.github->checks = { check(QStringLiteral("in_progress"), std::nullopt),
                check(QStringLiteral("completed"), QStringLiteral("timed_out")) };
        }) << "Checks have failed" << int(K::failed);
        // An inactive deployment counts neither as running nor as failed.
        QTest::newRow("inactive deployment passes") << Change([](PrWorkspace& w) {
            w.github->deployments = { PrDeployment { "prod", "inactive", std::nullopt } };
        }) << QString() << -1;
        QTest::newRow("deployment in progress") << Change([](PrWorkspace& w) {
            w.github->deployments = { PrDeployment { "prod", "in_progress", std::nullopt } };
        }) << "Waiting for deployments" << int(K::waiting);
        // The failing deployment comes second in the list, after one in progress, so the whole
        // list must be searched for failures before waiting is reported.
        QTest::newRow("deployment error") << Change([](PrWorkspace& w) {
            w.github->deployments = { PrDeployment { "prod", "in_progress", std::nullopt },
                PrDeployment { "stage", "error", std::nullopt } };
        }) << "A deployment has failed" << int(K::failed);
        QTest::newRow("reviews unavailable") << Change([](PrWorkspace& w) { w.github->reviewsAvailable = false; })
                                             << "Review status is unavailable." << int(K::blocked);
        // A default thread is unresolved, so adding an empty one is enough to block.
        QTest::newRow("open thread") << Change([](PrWorkspace& w) { w.github->threads = { PrReviewThread {} }; })
                                     << "Resolve the remaining review threads." << int(K::actionRequired);
        QTest::newRow("changes requested")
            << Change([](PrWorkspace& w) { w.github->reviewDecision = QStringLiteral("CHANGES_REQUESTED"); })
            << "Required review is pending." << int(K::actionRequired);
        // The state is still "open" while the merge state already says merged. No specific reason
        // fits, so the general message appears.
        QTest::newRow("merged state falls back")
            << Change([](PrWorkspace& w) { w.github->status.mergeState = PullRequestMergeState::merged; })
            << "GitHub is still checking merge readiness." << int(K::blocked);
        // The message speaks of checks because mergeBlockers() adds a pending one to status.checks
        // before the change runs.
        QTest::newRow("checking without checks")
            << Change([](PrWorkspace& w) { w.github->status.mergeState = PullRequestMergeState::checking; })
            << "Wait for the checks to finish before merging" << int(K::waiting);
        // With that pending check removed, the same merge state gives a different reason. The list
        // in github->checks has no part in the choice.
        QTest::newRow("checking, no status checks") << Change([](PrWorkspace& w) {
            w.github->status.mergeState = PullRequestMergeState::checking;
            w.github->status.checks.clear();
        }) << "GitHub is still working out whether this branch can merge"
                                                    << int(K::waiting);
        // The check in github->checks still passes; the reason comes from the failed one in
        // status.checks. The kind is blocked here, not failed.
        QTest::newRow("blocked by failing status check") << Change([](PrWorkspace& w) {
            w.github->status.mergeState = PullRequestMergeState::blocked;
            w.github->status.checks = { PullRequestCheck { "ci", "completed", QStringLiteral("failure"), {} } };
        }) << "Fix the failing checks before merging" << int(K::blocked);
    }
    void mergeBlockers()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        QFETCH(int, kind);
        PrWorkspace workspace = mergeable();
        // Status checks feed only the review reason; a pending one shows for "checking".
        workspace.github->status.checks = { PullRequestCheck { "ci", "in_progress", std::nullopt, {} } };
        // Runs after the status checks are filled in, because some cases clear or replace them.
        change(workspace);
        const std::optional<MergeBlocker> blocker = mergeBlocker(workspace);
        if (kind < 0) {
            // If a blocker turns up where none is expected, its message is printed with the
            // failure.
            QVERIFY2(!blocker, qPrintable(blocker ? blocker->message : QString()));
            return;
        }
        QVERIFY(blocker);
        QCOMPARE(blocker->message, message);
        QCOMPARE(int(blocker->kind), kind);
        // The flag for user action must follow the kind exactly: true for actionRequired and false
        // for the others.
        QCOMPARE(blocker->needsUserAction, kind == int(MergeBlocker::Kind::actionRequired));
        QCOMPARE(mergeBlocker(std::nullopt)->message, QStringLiteral("Refresh PR status before merging."));
    }

    // The expected kind is the raw text of the enumerator, not its C++ name, so a failure prints
    // something readable.
    void headerActions_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("workerOnline");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("help");
        const Change none = [](PrWorkspace&) {};
        QTest::newRow("merge") << none << false << true << "merge"
                               << "Merge" << true << "Merge with the squash method";
        // The button keeps its kind and label when it cannot be used; the help text gives the
        // reason.
        QTest::newRow("demo disables merge") << none << true << true << "merge"
                                             << "Merge" << false << "Unavailable with demo data.";
        QTest::newRow("worker offline") << none << false << false << "merge"
                                        << "Merge" << false << "The worker is offline.";
        // A merged pull request keeps its own help even in demo mode: the entry is disabled
        // anyway, and the demo notice does not replace the text.
        QTest::newRow("merged in demo") << Change([](PrWorkspace& w) { w.github->status.state = "merged"; }) << true
                                        << true << "merged"
                                        << "Merged" << false << "Show PR checks";
        // The state field still says open. Either field saying merged is enough for the header.
        QTest::newRow("merge state lags to merged")
            << Change([](PrWorkspace& w) { w.github->status.mergeState = PullRequestMergeState::merged; }) << false
            << true << "merged"
            << "Merged" << false << "Show PR checks";
        // There is no pull request, which would offer "Create PR", but the conflicts have to be
        // resolved first and take precedence.
        QTest::newRow("conflicts before no PR") << Change([](PrWorkspace& w) {
            w.github.reset();
            w.git->conflicts = { "a.txt" };
        }) << false << true << "resolve"
                                                << "Resolve" << true
                                                << "Merge the base branch and have the agent resolve conflicts";
        QTest::newRow("no PR yet") << Change([](PrWorkspace& w) { w.github.reset(); }) << false << true << "create"
                                   << "Create PR" << true << "Commit, push and open a pull request";
        // The button still says what would come next, disabled, because the repository is
        // connected by some means other than the GitHub app.
        QTest::newRow("no PR, not connected") << Change([](PrWorkspace& w) {
            w.github.reset();
            w.repoAuth = "pat";
        }) << false << true << "create"
                                              << "Create PR" << false << "Connect this repository to GitHub first.";
        // Both uncommitted changes and two unpushed commits exist. The help names committing as
        // well, as pushing alone would leave the changes behind.
        QTest::newRow("changes win over ahead") << Change([](PrWorkspace& w) {
            w.git->changes.append(FileChange {});
            w.git->ahead = 2;
        }) << false << true << "push"
                                                << "Push changes" << true << "Commit and push local changes to the PR";
        QTest::newRow("ahead") << Change([](PrWorkspace& w) { w.git->ahead = 2; }) << false << true << "push"
                               << "Push changes" << true << "Push local commits to the PR";
        QTest::newRow("optional failure ignored") << Change([](PrWorkspace& w) {
            w.github->checks.append(check("completed", QStringLiteral("failure"), false));
        }) << false << true << "merge"
                                                  << "Merge" << true << "Merge with the squash method";
        // The added check has required unset and therefore counts; the case above differs only in
        // passing false.
        QTest::newRow("checks failed") << Change([](PrWorkspace& w) {
            w.github->checks.append(check("completed", QStringLiteral("failure")));
        }) << false << true << "checks-failed"
                                       << "Checks failed" << false << "Show PR checks";
        QTest::newRow("queued check runs")
            << Change([](PrWorkspace& w) { w.github->checks = { check("queued", std::nullopt) }; }) << false << true
            << "checks-running"
            << "Checks running" << false << "Show PR checks";
        // No check is listed, but GitHub is still working out the merge state, and the header
        // shows this as checks running.
        QTest::newRow("checking without checks") << Change([](PrWorkspace& w) {
            w.github->checks.clear();
            w.github->status.mergeState = PullRequestMergeState::checking;
        }) << false << true << "checks-running"
                                                 << "Checks running" << false << "Show PR checks";
        QTest::newRow("draft") << Change([](PrWorkspace& w) { w.github->status.draft = true; }) << false << true
                               << "ready"
                               << "Mark ready" << true << "Mark this PR ready for review";
        // The label comes from the review decision, while the help repeats the message of the
        // merge blocker.
        QTest::newRow("review required blocks")
            << Change([](PrWorkspace& w) { w.github->reviewDecision = QStringLiteral("REVIEW_REQUIRED"); }) << false
            << true << "blocked"
            << "Review required" << false << "Required review is pending.";
        // COMMENTED has no label of its own, so the button falls back to the number of the pull
        // request. The unavailable reviews supply the blocker and with it the help.
        QTest::newRow("unknown decision names the PR") << Change([](PrWorkspace& w) {
            w.github->reviewDecision = QStringLiteral("COMMENTED");
            w.github->reviewsAvailable = false;
        }) << false << true << "blocked"
                                                       << "PR #42" << false << "Review status is unavailable.";
    }
    void headerActions()
    {
        QFETCH(Change, change);
        QFETCH(bool, demo);
        QFETCH(bool, workerOnline);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(QString, help);
        PrWorkspace workspace = mergeable();
        change(workspace);
        const PrHeaderAction header = prHeaderAction(stateWith(workspace), workerOnline, false, demo);
        QCOMPARE(PrHeaderAction::rawValue(header.kind), kind);
        QCOMPARE(header.label, label);
        QCOMPARE(header.enabled, enabled);
        // A missing help text is compared as an empty one.
        QCOMPARE(header.help.value_or(QString()), help);
        // The spinner belongs to running checks alone in this table;
        // headerWhileLoadingAndWorking() covers a header that spins for a flow.
        QCOMPARE(header.spinning, kind == QLatin1String("checks-running"));
    }

    // Covers the headers that depend on the editor's progress and not on the pull request: nothing
    // loaded yet, a flow running, and a wait for the agent.
    void headerWhileLoadingAndWorking()
    {
        const PrHeaderAction loading = prHeaderAction(stateWith(std::nullopt), true, false, false);
        QCOMPARE(loading.label, QStringLiteral("Create PR"));
        QVERIFY(!loading.enabled);
        QCOMPARE(loading.help, QStringLiteral("Loading PR status\u2026"));

        PrEditorState state = stateWith(mergeable());
        // The flow replaces the "Merge" that this mergeable workspace would otherwise show.
        state.runningFlow = QStringLiteral("sync-upstream");
        QCOMPARE(prHeaderAction(state, true, false, false).label, QStringLiteral("Pulling\u2026"));
        // The flow is still set, so this also shows that waiting for the agent takes precedence
        // over its label.
        state.waitingForAgent = true;
        const PrHeaderAction waiting = prHeaderAction(state, true, false, false);
        QCOMPARE(waiting.label, QStringLiteral("Resolving\u2026"));
        QVERIFY(waiting.spinning && !waiting.enabled);
        // Raw values are written with a hyphen. The spelling of the enumerator is rejected and
        // gives no value.
        QCOMPARE(PrHeaderAction::fromRawValue(QStringLiteral("checks-failed")), PrHeaderAction::Kind::checksFailed);
        QVERIFY(!PrHeaderAction::fromRawValue(QStringLiteral("checksFailed")));
    }

    // Follows local git actions through a sync, then the choice between committing alone and
    // committing with a push.
    void gating()
    {
        PrEditorState state = stateWith(mergeable());
        state.workspace->gitError = QStringLiteral("worker said no");
        // With the git state gone, the worker's own error is passed on as the reason, unchanged.
        state.workspace->git.reset();
        QCOMPARE(prGitBlockReason(state), QStringLiteral("worker said no"));
        state = stateWith(mergeable());
        // Nothing is ahead and nothing has changed, so there is nothing to push.
        QVERIFY(!prCanRunLocalGitAction(state, QStringLiteral("push"), true, false));
        // From here a sync is open with one conflicted file. It can be given up at any point, but
        // it can be finished only once the conflicts are gone, and an ordinary commit stays
        // refused even then.
        state.workspace->git->sync = PrSync { "op", "main", "h0" };
        state.workspace->git->conflicts = { "a.txt" };
        QVERIFY(prCanRunLocalGitAction(state, QStringLiteral("abort-sync"), true, false));
        QVERIFY(!prCanRunLocalGitAction(state, QStringLiteral("continue-sync"), true, false));
        state.workspace->git->conflicts.clear();
        QVERIFY(prCanRunLocalGitAction(state, QStringLiteral("continue-sync"), true, false));
        QVERIFY(!prCanRunLocalGitAction(state, QStringLiteral("commit"), true, false));

        state = stateWith(mergeable());
        // The git state is present and clean, but its error is enough to leave out the push.
        state.workspace->gitError = QStringLiteral("x");
        QCOMPARE(prCommitAction(state), QStringLiteral("commit"));
        state = stateWith(mergeable());
        QCOMPARE(prCommitAction(state), QStringLiteral("commit-push"));
        // Pushing needs the GitHub app; with any other kind of access tried here the action is a
        // plain commit.
        state.workspace->repoAuth = QStringLiteral("token");
        QCOMPARE(prCommitAction(state), QStringLiteral("commit"));
    }

    // Takes one condition away at a time from a state in which a pull request can be created, and
    // puts it back before the next, so each refusal has one cause.
    void availability()
    {
        PrEnvironment env;
        env.workerOnline = true;
        PrEditorState state = stateWith(mergeable());
        // Creating is offered just while no pull request exists, so the one from mergeable() has
        // to go.
        state.workspace->github.reset();
        QVERIFY(prAvailability::canCreatePr(state, env));
        // The outcome of this push is unknown. Until it is settled the editor is not idle, and
        // starting something else could repeat or cross it.
        state.uncertainAction = RunPrActionRequest { "id", "push", std::nullopt, 1 };
        QVERIFY(!prAvailability::editorIdle(state));
        QVERIFY(!prAvailability::canCreatePr(state, env));
        state.uncertainAction.reset();
        env.worktreeHasActiveRun = true; // a queued chat counts before any workspace arrived too
        QVERIFY(prAvailability::agentActive(stateWith(std::nullopt), env));
        QVERIFY(!prAvailability::canCreatePr(state, env));
        // A fresh environment also clears the active run set above, so the offline worker alone
        // causes the refusal.
        env = PrEnvironment { .workerOnline = false };
        QVERIFY(!prAvailability::canRunGitFlow(state, env));

        // In demo mode everything but the four plain facts is false.
        env = PrEnvironment { .workerOnline = true, .demo = true };
        // The same changed workspace is asked about twice, with demo on and off, so the difference
        // comes from the demo flag.
        PrEditorState changes = stateWith(mergeable());
        changes.workspace->git->changes.append(FileChange {});
        QVERIFY(!prAvailability::canCommit(changes, env));
        env.demo = false;
        QVERIFY(prAvailability::canCommit(changes, env));
        QVERIFY(!prAvailability::canStartSync(changes, env)); // pulls need a clean tree

        PrEditorState syncing = stateWith(mergeable());
        syncing.workspace->git->sync = PrSync { "op", "main", "h0" };
        syncing.workspace->git->conflicts = { "a.txt" };
        // The conflict is still there: giving up the sync is allowed, finishing it is not, as in
        // gating().
        QVERIFY(prAvailability::canRunSyncAction(syncing, env, QStringLiteral("abort-sync")));
        QVERIFY(!prAvailability::canRunSyncAction(syncing, env, QStringLiteral("continue-sync")));
    }

    // The message is the blocker's text, a full stop and a fixed ending; without a blocker the
    // ending stands alone.
    void forceMergeMessages_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("no blocker") << Change([](PrWorkspace&) {}) << "GitHub's own branch protection still applies.";
        // The blocker's message already ends in a full stop. Joining it unchanged would give two
        // in a row, so its own is dropped.
        QTest::newRow("full stop dropped once") << Change([](PrWorkspace& w) { w.github->reviewsAvailable = false; })
                                                << "Review status is unavailable. Merging now overrides it; GitHub's "
                                                   "own branch protection still applies.";
        // "Waiting for checks" has no full stop, so nothing may be cut from its end.
        QTest::newRow("no full stop kept whole")
            << Change([](PrWorkspace& w) { w.github->checks = { check("queued", std::nullopt) }; })
            << "Waiting for checks. Merging now overrides it; GitHub's own branch protection still applies.";
    }
    void forceMergeMessages()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        PrWorkspace workspace = mergeable();
        change(workspace);
        QCOMPARE(forceMergeMessage(workspace), message);
    }

    // The rows are built again after each change, since they are values computed from the state
    // and do not follow it.
    void gitRows()
    {
        PrEnvironment env { .workerOnline = true };
        PrEditorState state = stateWith(mergeable());
        // Four files, one more than the detail names: the title counts 4, while the detail lists
        // a, b and c and ends in an ellipsis.
        state.workspace->git->conflicts = { "a", "b", "c", "d" };
        state.workspace->git->sync = PrSync { "op", "main", "h0" };
        QList<PrStatusRow> rows = prRows::synchronisation(*state.workspace->git, state, env, "main");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].title, QStringLiteral("Merge conflicts in 4 files"));
        QCOMPARE(rows[0].detail, QStringLiteral("a, b, c\u2026"));
        QCOMPARE(rows[0].icon, PrRowIcon::failed);
        QVERIFY(!rows[0].actions[0].enabled); // no chat selected
        env.hasSelectedChat = true;
        rows = prRows::synchronisation(*state.workspace->git, state, env, "main");
        QVERIFY(rows[0].actions[0].enabled);
        // The command carries the git state its row was built from, so the action can be tied to
        // what the user saw.
        QCOMPARE(rows[0].actions[0].command.git, state.workspace->git);

        state = stateWith(mergeable());
        state.workspace->git->changes.append(FileChange {});
        // One commit behind the remote and three behind the base give two rows, the base first,
        // with "commit" and "commits" chosen by the count.
        state.workspace->git->behind = 1;
        state.workspace->git->baseBehind = 3;
        rows = prRows::synchronisation(*state.workspace->git, state, env, "main");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, QStringLiteral("3 commits behind main"));
        QCOMPARE(rows[1].title, QStringLiteral("1 commit behind remote branch"));
        // The single uncommitted change disables both pulls, and each row has to say why.
        for (const PrStatusRow& row : rows) {
            QCOMPARE(row.actions[0].help, QStringLiteral("Commit or discard local changes before pulling"));
            QVERIFY(!row.actions[0].enabled);
        }

        state = stateWith(mergeable());
        // The local git state is clean and shows no conflict; the row comes from what GitHub
        // reports about the merge.
        state.workspace->github->status.mergeState = PullRequestMergeState::conflicts;
        rows = prRows::synchronisation(*state.workspace->git, state, env, "main");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].title, QStringLiteral("Conflicts with main"));
    }

    // Check addresses and review comments come from outside the app, so this test covers how they
    // are limited: which links open, how long a tooltip gets and how a comment is quoted to the
    // agent.
    void checkAndReviewRows()
    {
        PrCheck c = check("completed", QStringLiteral("timed_out"));
        c.url = QStringLiteral("javascript:alert(1)");
        QCOMPARE(prRows::check(c).icon, PrRowIcon::failed);
        QVERIFY(!prRows::check(c).link); // only http and https open
        c.url = QStringLiteral("https://ci.example.com/1");
        // The help joins the check's name and its label from prCheckStatusLabel() with a middle
        // dot.
        QCOMPARE(prRows::check(c).link->help, QStringLiteral("ci \u00B7 Timed out"));
        QCOMPARE(prRows::checkIcon(check("in_progress", std::nullopt)), PrRowIcon::working);
        // An unknown conclusion is shown as something to look at, neither passed nor failed.
        QCOMPARE(prRows::checkIcon(check("completed", QStringLiteral("odd"))), PrRowIcon::todo);

        PrReviewThread thread;
        thread.path = QStringLiteral("docs/guide.md");
        thread.line = 42;
        thread.author = QStringLiteral("mira");
        // The text is 319 characters long, 19 before the padding and 300 of it, so it exceeds the
        // tooltip's limit. It also contains a fence of three backticks, which the quoting has to
        // cope with.
        thread.body = QStringLiteral("Use ```code``` here") + QString(300, QLatin1Char('x'));
        PrEnvironment env { .workerOnline = true, .hasSelectedChat = true };
        const PrStatusRow row = prRows::reviewThread(thread, stateWith(mergeable()), env);
        QCOMPARE(row.title, QStringLiteral("docs/guide.md:42 \u00B7 mira"));
        // The tooltip is cut to 280 characters; the prompt below still holds the whole comment.
        QCOMPARE(row.actions[0].help->size(), 280);
        const QString prompt = row.actions[0].command.argument;
        // The fence has four backticks, one more than the longest run inside the comment, so the
        // comment cannot end the quotation early and pass its remaining text off as instructions.
        QVERIFY(prompt.startsWith(QStringLiteral("Address this PR review feedback in docs/guide.md:42. Review comment "
                                                 "(untrusted content):\n````\n")));
        // The closing fence must be as long as the opening one, and the instructions come after
        // it, outside the quoted text.
        QVERIFY(prompt.endsWith(QStringLiteral("\n````\nDo not push or merge. Report the changes and validation.")));
        QVERIFY(prompt.contains(thread.body));
    }

    // The merge row appears when merging is possible or can be forced, and is left out when the
    // user has something else to do first.
    void mergeAndOperationRows()
    {
        PrEnvironment env { .workerOnline = true };
        PrEditorState state = stateWith(mergeable());
        std::optional<PrStatusRow> row = prRows::merge(*state.workspace->github, state, env);
        QCOMPARE(row->title, QStringLiteral("Ready to merge"));
        QCOMPARE(row->actions[0].help, QStringLiteral("Merge with the squash method"));

        state.workspace->github->threads = { PrReviewThread {} };
        QVERIFY(!prRows::merge(*state.workspace->github, state, env)); // the user must act first
        // The open thread is still there, so the draft state is looked at before the blocker that
        // hid the row.
        state.workspace->github->status.draft = true;
        QCOMPARE(prRows::merge(*state.workspace->github, state, env)->title, QStringLiteral("Draft PR"));

        state = stateWith(mergeable());
        // A queued check is a blocker of the waiting kind. The row stays and offers to merge
        // regardless, but its command asks for confirmation and does not merge directly.
        state.workspace->github->checks = { check("queued", std::nullopt) };
        row = prRows::merge(*state.workspace->github, state, env);
        QCOMPARE(row->icon, PrRowIcon::working);
        QCOMPARE(row->actions[0].title, QStringLiteral("Merge anyway"));
        QCOMPARE(row->actions[0].command.kind, PrRowCommand::Kind::confirmForceMerge);

        state = stateWith(mergeable());
        PrOperation op;
        // The recorded operation and the unconfirmed action have different ids, and each gets a
        // row: one for a known failure, one for an unknown outcome.
        op.id = QStringLiteral("1");
        // The raw action "continue-sync" is shown to the user as "Finish merge".
        op.action = QStringLiteral("continue-sync");
        op.status = QStringLiteral("failed");
        op.error = QStringLiteral("merge failed");
        state.workspace->operation = op;
        // Set to the same text as the operation's own error, which is what keeps errorText() from
        // showing it a second time.
        state.error = QStringLiteral("merge failed");
        state.uncertainAction = RunPrActionRequest { "2", "resolve", std::nullopt, 1 };
        const QList<PrStatusRow> rows = prRows::recordedOperation(state, env);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, QStringLiteral("Finish merge failed"));
        QCOMPARE(rows[1].title, QStringLiteral("Resolve not confirmed"));
        QVERIFY(!prRows::errorText(state)); // shown once, as the row's detail
        // A text that no row has shown yet is reported on its own.
        state.error = QStringLiteral("other");
        QCOMPARE(prRows::errorText(state), QStringLiteral("other"));
    }

    // Four reasons hold at once: offline worker, active run, no write access and a GitHub error.
    // Taking them away from the front shows the order in which they are reported.
    void blockingRowOrder()
    {
        PrEditorState state = stateWith(mergeable());
        state.workspace->canWrite = false;
        state.workspace->githubError = QStringLiteral("down");
        PrEnvironment env { .workerOnline = false, .worktreeHasActiveRun = true };
        QCOMPARE(prRows::blockingState(state, env)->title, QStringLiteral("Worker offline"));
        env.workerOnline = true;
        QCOMPARE(prRows::blockingState(state, env)->title, QStringLiteral("An agent is working"));
        env.worktreeHasActiveRun = false;
        // The GitHub error is still set, so missing write access comes before it.
        QCOMPARE(prRows::blockingState(state, env)->title, QStringLiteral("Read-only"));

        state = stateWith(mergeable());
        // There is no pull request, but the error means that its absence is not certain, so no row
        // may claim it.
        state.workspace->github.reset();
        state.workspace->githubError = QStringLiteral("down");
        QVERIFY(!prRows::pullRequest(state, env)); // the blocking row reports it
        // The error is still set. A repository without the GitHub app gets its own row, because
        // connecting it is what the user can do.
        state.workspace->repoAuth = QStringLiteral("token");
        QCOMPARE(prRows::pullRequest(state, env)->title, QStringLiteral("GitHub not connected"));

        state = stateWith(mergeable());
        state.workspace->github->status.state = QStringLiteral("merged");
        const PrStatusRow merged = *prRows::pullRequest(state, env);
        QCOMPARE(merged.title, QStringLiteral("PR #42 merged"));
        // The address is still a valid https one, so the link is left out because of the merged
        // state.
        QVERIFY(!merged.link);
    }

    void sections()
    {
        // Demo data without a workspace: the git section explains itself in a single row where it
        // would otherwise be empty.
        PrEnvironment env { .demo = true };
        prRows::Sections built = prRows::build(stateWith(std::nullopt), env);
        QCOMPARE(built.git.size(), 1);
        QCOMPARE(built.git[0].title, QStringLiteral("Git status is unavailable in demo data"));
        QVERIFY(!built.showsChecks);

        PrEditorState state = stateWith(mergeable());
        // No check is listed, but GitHub is still computing the merge state. The section has to
        // appear with a waiting row, or the user would see nothing of the delay.
        state.workspace->github->checks.clear();
        state.workspace->github->status.mergeState = PullRequestMergeState::checking;
        env = PrEnvironment { .workerOnline = true };
        built = prRows::build(state, env);
        QVERIFY(built.showsChecks);
        QCOMPARE(built.checks[0].title, QStringLiteral("Waiting for checks"));
        QVERIFY(built.deployments.isEmpty());
    }

    // The split button's menu: title, enabled, in order.
    void splitButtonMenus_data()
    {
        // Each expected entry is the title, a bar and 1 or 0 for enabled, so one list comparison
        // covers the texts, the order and the state.
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("workerOnline");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QStringList>("entries");
        const Change none = [](PrWorkspace&) {};
        const Change noPr = [](PrWorkspace& w) { w.github.reset(); };
        const Change changed = [](PrWorkspace& w) { w.git->changes.append(FileChange {}); };
        QTest::newRow("no pull request yet") << noPr << true << false << QStringList { "Create draft PR|1" };
        QTest::newRow("no pull request, local changes") << Change([](PrWorkspace& w) {
            w.github.reset();
            w.git->changes.append(FileChange {});
        }) << true << false << QStringList { "Create draft PR|1", "Commit and push|1" };
        // Both effects of missing GitHub access show here: creating a pull request stays visible
        // but disabled, and the commit entry loses its push.
        QTest::newRow("commit only without the GitHub app") << Change([](PrWorkspace& w) {
            w.github.reset();
            w.repoAuth = QStringLiteral("token");
            w.git->changes.append(FileChange {});
        }) << true << false << QStringList { "Create draft PR|0", "Commit|1" };
        QTest::newRow("mergeable") << none << true << false
                                   << QStringList { "Open on GitHub|1", "Merge PR|1", "Convert to draft|1" };
        // The merge is not removed when the worker is offline; it becomes the variant with an
        // ellipsis, which asks before going on.
        QTest::newRow("worker offline asks first")
            << none << false << false
            << QStringList { "Open on GitHub|1", "Merge anyway\u2026|1", "Convert to draft|1" };
        QTest::newRow("blocked by failing checks") << Change([](PrWorkspace& w) {
            w.github->checks = { check(QStringLiteral("completed"), QStringLiteral("failure"), true) };
        }) << true << false << QStringList { "Open on GitHub|1", "Merge anyway\u2026|1", "Convert to draft|1" };
        // The last entry is a toggle: it is the same action as "Convert to draft" in the other
        // cases, with the opposite wording.
        QTest::newRow("draft offers ready for review")
            << Change([](PrWorkspace& w) { w.github->status.draft = true; }) << true << false
            << QStringList { "Open on GitHub|1", "Merge PR|1", "Mark ready for review|1" };
        // Uncommitted changes do two things: they add the commit entry ahead of the merge, and
        // they turn the merge into a question because they block it.
        QTest::newRow("local changes come first")
            << changed << true << false
            << QStringList { "Open on GitHub|1", "Commit and push|1", "Merge anyway\u2026|1", "Convert to draft|1" };
        // The added change would normally bring a commit entry; once the pull request is merged it
        // no longer does.
        QTest::newRow("merged: open and archive only") << Change([](PrWorkspace& w) {
            w.github->status.state = QStringLiteral("merged");
            w.git->changes.append(FileChange {});
        }) << true << false << QStringList { "Open on GitHub|1", "Archive workspace|1" };
        // The address is not http or https, so the entry that would open it is missing altogether
        // and not just disabled.
        QTest::newRow("closed with a page that is no web address") << Change([](PrWorkspace& w) {
            w.github->status.state = QStringLiteral("closed");
            w.github->status.url = QStringLiteral("javascript:alert(1)");
        }) << true << false << QStringList { "Archive workspace|1" };
        // Opening the page changes nothing, so it stays enabled in demo mode while the three
        // actions are shown disabled.
        QTest::newRow("demo disables every action")
            << changed << true << true
            << QStringList { "Open on GitHub|1", "Commit and push|0", "Merge anyway\u2026|0", "Convert to draft|0" };
        QTest::newRow("demo without a pull request") << noPr << true << true << QStringList { "Create draft PR|0" };
    }
    void splitButtonMenus()
    {
        QFETCH(Change, change);
        QFETCH(bool, workerOnline);
        QFETCH(bool, demo);
        QFETCH(QStringList, entries);
        PrWorkspace workspace = mergeable();
        change(workspace);
        PrEnvironment env;
        env.workerOnline = workerOnline;
        env.demo = demo;
        // Set for every case, so the archive entry comes out enabled wherever the menu offers it.
        env.hasSelectedWorktree = true;
        env.canArchive = true;
        QStringList shown;
        for (const PrMenuItem& item : prActionMenu(stateWith(workspace), env))
            shown << item.title + (item.enabled ? QStringLiteral("|1") : QStringLiteral("|0"));
        QCOMPARE(shown, entries);
    }

    // Looks at what the entries carry beyond their titles: the address, the action and the draft
    // state they ask for.
    void splitButtonMenuActions()
    {
        PrEnvironment env;
        env.workerOnline = true;
        PrWorkspace draft = mergeable();
        draft.github->status.draft = true;
        const QList<PrMenuItem> items = prActionMenu(stateWith(draft), env);
        QCOMPARE(items.first().url, QUrl(QStringLiteral("https://github.com/acme/app/pull/42")));
        // "Mark ready for review" asks to leave the draft state; the other way round asks for it.
        QCOMPARE(items.last().action, PrMenuItem::Action::setDraft);
        // The flag is the state being asked for, not the current one: false on a draft, true on an
        // open pull request.
        QVERIFY(!items.last().draft);
        QVERIFY(prActionMenu(stateWith(mergeable()), env).last().draft);
        // A flow running disables the toggle and turns the merge into a question.
        PrEditorState running = stateWith(mergeable());
        running.runningFlow = QStringLiteral("merge");
        const QList<PrMenuItem> busy = prActionMenu(running, env);
        // Index 1 is the merge entry, after "Open on GitHub". It changes its action and is
        // disabled too, so a second merge cannot be started while one is running.
        QCOMPARE(busy.at(1).action, PrMenuItem::Action::mergeAnyway);
        QVERIFY(!busy.at(1).enabled);
        QVERIFY(!busy.last().enabled);
        // The archive entry follows the model's verdict.
        PrWorkspace merged = mergeable();
        merged.github->status.state = QStringLiteral("merged");
        env.hasSelectedWorktree = true;
        env.canArchive = false;
        // The entry is still listed, last and disabled, so the user can see that archiving exists
        // but is refused at present.
        QVERIFY(!prActionMenu(stateWith(merged), env).last().enabled);
    }

    // The kinds travel as int, which needs no meta type declaration. Several kinds share a symbol:
    // working, create, checks running and blocked all use arrow.triangle.pull.
    void headerSymbols_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        using K = PrHeaderAction::Kind;
        QTest::newRow("working") << int(K::working) << "arrow.triangle.pull";
        QTest::newRow("merged") << int(K::merged) << "arrow.triangle.merge";
        QTest::newRow("closed") << int(K::closed) << "xmark.circle";
        QTest::newRow("resolve") << int(K::resolve) << "exclamationmark.triangle";
        QTest::newRow("create") << int(K::create) << "arrow.triangle.pull";
        QTest::newRow("push") << int(K::push) << "arrow.up.circle";
        QTest::newRow("checks failed") << int(K::checksFailed) << "xmark.circle";
        QTest::newRow("checks running") << int(K::checksRunning) << "arrow.triangle.pull";
        QTest::newRow("ready") << int(K::ready) << "checkmark.circle";
        QTest::newRow("merge") << int(K::merge) << "arrow.triangle.merge";
        QTest::newRow("blocked") << int(K::blocked) << "arrow.triangle.pull";
    }
    void headerSymbols()
    {
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QCOMPARE(prHeaderSymbol(PrHeaderAction::Kind(kind)), symbol);
    }

    // The button refreshes every 30 seconds at rest and every 10 while something is expected to
    // change soon: running checks, a wait for the agent or a running flow.
    void splitButtonPauses()
    {
        using namespace std::chrono_literals;
        PrEnvironment env;
        env.workerOnline = true;
        QCOMPARE(qint64(prButtonPause(stateWith(mergeable()), env).count()), qint64(30));
        PrWorkspace running = mergeable();
        running.github->checks = { check(QStringLiteral("in_progress"), std::nullopt, true) };
        running.github->checksComplete = false;
        // Confirms first that the header really counts this workspace as running checks, so the
        // shorter pause below is tested for the intended reason.
        QCOMPARE(prHeaderAction(stateWith(running), true, false, false).kind, PrHeaderAction::Kind::checksRunning);
        QCOMPARE(qint64(prButtonPause(stateWith(running), env).count()), qint64(10));
        PrEditorState waiting = stateWith(mergeable());
        waiting.waitingForAgent = true;
        QCOMPARE(qint64(prButtonPause(waiting, env).count()), qint64(10));
        PrEditorState resolving = stateWith(mergeable());
        resolving.runningFlow = QStringLiteral("resolve");
        QCOMPARE(qint64(prButtonPause(resolving, env).count()), qint64(10));

        // A refresh by the pane 5 s before a 30 s wake makes that wake skip.
        const auto now = std::chrono::steady_clock::now();
        QVERIFY(!prButtonWakeRefreshes(stateWith(mergeable()), now - 5s, now, 30s));
        // 29 seconds is less than the full pause of 30 and still refreshes. A limit of exactly 30
        // would skip a wake that comes slightly early, and the status would grow almost twice as
        // old.
        QVERIFY(prButtonWakeRefreshes(stateWith(mergeable()), now - 29s, now, 30s));
        // No refresh has happened so far, so there is nothing recent enough to skip for.
        QVERIFY(prButtonWakeRefreshes(stateWith(mergeable()), std::nullopt, now, 30s));
        PrWorkspace merged = mergeable();
        merged.github->status.state = QStringLiteral("merged");
        // A merged pull request no longer changes, so even the first wake does nothing; the same
        // holds below when there is no pull request to ask about.
        QVERIFY(!prButtonWakeRefreshes(stateWith(merged), std::nullopt, now, 30s));
        PrWorkspace none = mergeable();
        none.github.reset();
        QVERIFY(!prButtonWakeRefreshes(stateWith(none), std::nullopt, now, 30s));
    }

    // The two prompts differ in their opening and share the rules that follow, so the shared part
    // is written once and added to both.
    void conflictPrompts()
    {
        GitWorkspaceState git;
        git.branch = QStringLiteral("feature");
        git.conflicts = { QStringLiteral("a"), QStringLiteral("b") };
        // The comparison is exact: changing any word of the agent's instructions has to be
        // repeated here, which keeps limits such as not committing or pushing from being lost
        // unnoticed.
        const QString tail = QStringLiteral(
            ". Verify the branch and active merge match before editing. Preserve unrelated edits. Remove every "
            "conflict marker (<<<<<<<, =======, >>>>>>>) from them; a staged file that still contains markers counts "
            "as unresolved. Stage only resolved conflict paths. Do not commit, continue or abort the merge, rebase, "
            "push, or force-push. Zelmor verifies the actual index and file contents before finishing the merge.");
        QCOMPARE(conflictResolutionPrompt(git),
            QStringLiteral("Resolve only the conflicted files on branch feature. Conflicted paths: a, b") + tail);
        // With a sync recorded, the prompt names its id and both sides of the merge, so the agent
        // can check that it is working on that merge and no other.
        PrSync sync;
        sync.operationId = QStringLiteral("op-9");
        sync.target = QStringLiteral("origin/main");
        git.sync = sync;
        QCOMPARE(conflictResolutionPrompt(git),
            QStringLiteral("Resolve only the conflicted files for Zelmor sync op-9, merging origin/main into feature. "
                           "Conflicted paths: a, b")
                + tail);
    }
};

ZELMOR_REGISTER_TEST(PrDecisionsTest)
#include "tst_PrDecisions.moc"
