/*
 * Turns one snapshot of the editor state into what the views show: whether a merge may go ahead,
 * which actions are possible, the reason when one is not, and the header button. Nothing here
 * changes the state or calls the service. Two ladders of early returns hold most of the logic,
 * mergeBlocker and makeHeaderAction; the first test that matches picks the text, so their order is
 * part of the behaviour. prHeaderAction passes the result of prActionBlockReason into the second
 * ladder, which consults the first only near its end. The prAvailability tests combine
 * prGitBlockReason or prCanRunLocalGitAction with idleness and the environment.
 */
#include "features/pullrequests/PrGating.h"

#include <QStringList>

namespace zelmor {

namespace {

const QString githubApp = QStringLiteral("github-app");
// Shared by prGitBlockReason and prActionBlockReason, so both explain the same obstacle in the
// same words.
const QString writeAccess = QStringLiteral("Write access is required.");
const QString agentWorking = QStringLiteral("An agent is working. Stop it before changing Git state.");
const QString gitUnavailable = QStringLiteral("Git state is unavailable. Refresh when the worker is online.");
const QString operationRunning = QStringLiteral("A Git operation is running.");

// Conclusions that do not hold up a merge. A neutral or skipped check counts as passed, otherwise
// a job that had nothing to do would block for good.
const QSet<QString>& successfulConclusions()
{
    static const QSet<QString> values { QStringLiteral("success"), QStringLiteral("neutral"),
        QStringLiteral("skipped") };
    return values;
}

// An operation may be present with another status, so its presence alone does not count as
// running.
bool isOperationRunning(const PrWorkspace& workspace)
{
    return workspace.operation && workspace.operation->status == QLatin1String("running");
}

// Only white space starts a new word and the other letters are lowered: "STARTUP failure" becomes
// "Startup Failure", while "re-run" becomes "Re-run".
QString capitaliseWords(const QString& text)
{
    QString result = text;
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

// Explains a merge state other than ready for mergeBlocker. It counts the checks listed in the
// status itself, not PrGitHub::checks, and returns none for states it has no words for, leaving
// the fallback text to the caller.
std::optional<QString> reviewReason(const PullRequestStatus& status)
{
    const qsizetype total = status.checks.size();
    qsizetype pending = 0;
    qsizetype failed = 0;
    for (const PullRequestCheck& check : status.checks) {
        // A completed check without a conclusion counts as pending, not failed. With
        // completed/success, in_progress/none and completed/failure the counts are total 3,
        // pending 1 and failed 1; a checking state then asks to wait, a blocked one to fix the
        // failing checks.
        if (check.status != QLatin1String("completed") || !check.conclusion)
            ++pending;
        else if (!successfulConclusions().contains(*check.conclusion))
            ++failed;
    }
    switch (status.mergeState) {
    case PullRequestMergeState::checking:
        if (total > 0 && pending > 0)
            return QStringLiteral("Wait for the checks to finish before merging");
        return QStringLiteral("GitHub is still working out whether this branch can merge");
    case PullRequestMergeState::blocked:
        if (failed > 0)
            return QStringLiteral("Fix the failing checks before merging");
        return QStringLiteral("Branch protection is blocking this merge");
    case PullRequestMergeState::conflicts:
        return QStringLiteral("Start a chat on this task to resolve the conflicts");
    case PullRequestMergeState::draft:
        return QStringLiteral("Mark the pull request ready for review to merge it");
    case PullRequestMergeState::closed:
        return QStringLiteral("This pull request is closed");
    case PullRequestMergeState::merged:
    case PullRequestMergeState::ready:
        return std::nullopt;
    }
    return std::nullopt;
}

// Derives needsUserAction from the kind, so the two cannot disagree in a blocker built here.
MergeBlocker blocker(const QString& message, MergeBlocker::Kind kind)
{
    return MergeBlocker { message, kind, kind == MergeBlocker::Kind::actionRequired };
}

} // namespace

// The conclusion wins over the status, so a completed check reads "Passed" or "Failed"; without a
// conclusion the status is shown, and "completed" alone reads "Completed".
QString prCheckStatusLabel(const PrCheck& check)
{
    const QString value = check.conclusion.value_or(check.status);
    if (value == QLatin1String("success"))
        return QStringLiteral("Passed");
    if (value == QLatin1String("failure") || value == QLatin1String("error"))
        return QStringLiteral("Failed");
    if (value == QLatin1String("pending") || value == QLatin1String("queued") || value == QLatin1String("requested")
        || value == QLatin1String("waiting"))
        return QStringLiteral("Queued");
    if (value == QLatin1String("in_progress"))
        return QStringLiteral("Running");
    if (value == QLatin1String("timed_out"))
        return QStringLiteral("Timed out");
    if (value == QLatin1String("action_required"))
        return QStringLiteral("Action required");
    // Values without a wording of their own are made readable: "startup_failure" becomes "Startup
    // Failure".
    QString spaced = value;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitaliseWords(spaced);
}

// Not the complement of successfulConclusions: a conclusion such as "stale" is in neither set, so
// mergeBlocker still holds the merge but reports it as waiting, not failed.
const QSet<QString>& failedCheckConclusions()
{
    static const QSet<QString> values { QStringLiteral("failure"), QStringLiteral("error"), QStringLiteral("timed_out"),
        QStringLiteral("action_required"), QStringLiteral("cancelled"), QStringLiteral("startup_failure") };
    return values;
}

// Tests go from the most basic fact to the most specific: is the data there, is local work
// published, do the heads agree, then checks, deployments, reviews and last GitHub's own verdict.
// Each step relies on the ones before it, and only the first obstacle is reported.
std::optional<MergeBlocker> mergeBlocker(const std::optional<PrWorkspace>& workspace)
{
    using Kind = MergeBlocker::Kind;
    const QString refresh = QStringLiteral("Refresh PR status before merging.");
    if (!workspace)
        return blocker(refresh, Kind::blocked);
    // Tested before the presence of the GitHub data, so a failed fetch is named as such even when
    // a report is there.
    if (workspace->githubError)
        return blocker(QStringLiteral("GitHub status is unavailable. Refresh before merging."), Kind::blocked);
    if (!workspace->git || !workspace->github)
        return blocker(refresh, Kind::blocked);
    const GitWorkspaceState& git = *workspace->git;
    const PrGitHub& github = *workspace->github;
    // A sync in progress blocks even when it has no conflicts left, and so does being behind with
    // nothing local to publish.
    if (!git.changes.isEmpty() || git.ahead > 0 || git.behind > 0 || git.sync || !git.conflicts.isEmpty())
        return blocker(
            QStringLiteral("Commit, publish and finish synchronization before merging."), Kind::actionRequired);
    const QString& head = github.status.headSha;
    // Three hashes must be equal: the local head, the published head and the head GitHub reports
    // for the pull request. A missing published head fails too. If local and published are both a1
    // but the pull request still reports 9f, the checks and reviews belong to other code.
    if (git.headSha != head || !git.remoteHeadSha || *git.remoteHeadSha != head)
        return blocker(
            QStringLiteral("Local, published and reviewed heads must match. Refresh after publishing."), Kind::blocked);
    // Must come before the loops below: an incomplete or empty list would otherwise pass them as
    // if nothing were failing.
    if (!github.checksComplete || !github.status.checksAvailable)
        return blocker(QStringLiteral("Checks are unavailable or incomplete."), Kind::blocked);
    for (const PrCheck& check : github.checks) {
        // Applies to checks that are not required as well, since this loop runs before those are
        // skipped.
        if (check.headSha != head)
            return blocker(QStringLiteral("Checks refer to an older commit."), Kind::blocked);
    }
    bool anyBlocking = false;
    bool anyFailed = false;
    for (const PrCheck& check : github.checks) {
        if (check.required == false)
            continue;
        const QString conclusion = check.conclusion.value_or(QString());
        // Both parts are needed: a completed check with no conclusion is not settled and goes on
        // blocking as waiting.
        const bool settled = check.status == QLatin1String("completed") && successfulConclusions().contains(conclusion);
        if (settled)
            continue;
        anyBlocking = true;
        if (check.conclusion && failedCheckConclusions().contains(*check.conclusion))
            anyFailed = true;
    }
    // Failure outranks waiting. One required check failed and another still running gives "Checks
    // have failed", as waiting longer would not help.
    if (anyBlocking)
        return anyFailed ? blocker(QStringLiteral("Checks have failed"), Kind::failed)
                         : blocker(QStringLiteral("Waiting for checks"), Kind::waiting);
    bool anyOpen = false;
    bool anyDeploymentFailed = false;
    for (const PrDeployment& deployment : github.deployments) {
        // An inactive deployment holds nothing up. Any other state keeps the merge waiting, and a
        // single failure or error among them turns the answer into failed.
        if (deployment.state == QLatin1String("success") || deployment.state == QLatin1String("inactive"))
            continue;
        anyOpen = true;
        if (deployment.state == QLatin1String("failure") || deployment.state == QLatin1String("error"))
            anyDeploymentFailed = true;
    }
    if (anyOpen)
        return anyDeploymentFailed ? blocker(QStringLiteral("A deployment has failed"), Kind::failed)
                                   : blocker(QStringLiteral("Waiting for deployments"), Kind::waiting);
    // Tested before the threads, because an empty thread list from an unavailable review report
    // would look like every thread being resolved.
    if (!github.reviewsAvailable)
        return blocker(QStringLiteral("Review status is unavailable."), Kind::blocked);
    for (const PrReviewThread& thread : github.threads) {
        if (!thread.resolved)
            return blocker(QStringLiteral("Resolve the remaining review threads."), Kind::actionRequired);
    }
    // No decision, or one with another value, lets the merge pass this step.
    if (github.reviewDecision
        && (*github.reviewDecision == QLatin1String("CHANGES_REQUESTED")
            || *github.reviewDecision == QLatin1String("REVIEW_REQUIRED")))
        return blocker(QStringLiteral("Required review is pending."), Kind::actionRequired);
    // Passing every test above is not enough; GitHub must also report ready. Otherwise
    // reviewReason supplies the text, with a fallback where it has none, and only the checking
    // state counts as waiting.
    if (github.status.mergeState == PullRequestMergeState::ready)
        return std::nullopt;
    const std::optional<QString> reason = reviewReason(github.status);
    return blocker(reason.value_or(QStringLiteral("GitHub is still checking merge readiness.")),
        github.status.mergeState == PullRequestMergeState::checking ? Kind::waiting : Kind::blocked);
}

// Tells kinds that stand for a step the user can take from those that only inform. It is
// independent of `enabled`: a push button blocked by an offline worker is still of an actionable
// kind.
bool PrHeaderAction::isActionable(Kind kind)
{
    switch (kind) {
    case Kind::resolve:
    case Kind::create:
    case Kind::push:
    case Kind::ready:
    case Kind::merge:
        return true;
    default:
        return false;
    }
}

namespace {
// One table serves both directions, so rawValue and fromRawValue stay inverses. A new Kind needs a
// row here, or its raw value comes out empty.
constexpr std::pair<PrHeaderAction::Kind, const char*> headerKindNames[] = {
    { PrHeaderAction::Kind::working, "working" },
    { PrHeaderAction::Kind::merged, "merged" },
    { PrHeaderAction::Kind::closed, "closed" },
    { PrHeaderAction::Kind::resolve, "resolve" },
    { PrHeaderAction::Kind::create, "create" },
    { PrHeaderAction::Kind::push, "push" },
    { PrHeaderAction::Kind::checksFailed, "checks-failed" },
    { PrHeaderAction::Kind::checksRunning, "checks-running" },
    { PrHeaderAction::Kind::ready, "ready" },
    { PrHeaderAction::Kind::merge, "merge" },
    { PrHeaderAction::Kind::blocked, "blocked" },
};
} // namespace

QString PrHeaderAction::rawValue(Kind kind)
{
    for (const auto& [k, name] : headerKindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

// Matches the exact spelling of the table: "checks-failed" is accepted, "checksFailed" gives none.
std::optional<PrHeaderAction::Kind> PrHeaderAction::fromRawValue(const QString& raw)
{
    for (const auto& [k, name] : headerKindNames) {
        if (raw == QLatin1String(name))
            return k;
    }
    return std::nullopt;
}

// Without a reported pull request the answer is false, which keeps the git actions open before one
// has been created.
bool prIsFinished(const PrEditorState& state)
{
    if (!state.workspace || !state.workspace->github)
        return false;
    const QString& value = state.workspace->github->status.state;
    return value == QLatin1String("merged") || value == QLatin1String("closed");
}

// A pending conflict, in the metadata or in the draft, must be settled first, so publishing cannot
// run ahead of that choice.
bool prCanUpdateMetadata(const PrEditorState& state)
{
    return state.workspace && state.workspace->canWrite && !prIsFinished(state) && state.workspace->github
        && !state.metadataConflict && !state.remoteDraft && !state.busy;
}

// No answer guarantees that the workspace and its git report are present; canRunGitFlow and the
// tests built on it dereference them on that ground. Busy state and the worker are not looked at
// here.
std::optional<QString> prGitBlockReason(const PrEditorState& state)
{
    if (!state.workspace || !state.workspace->canWrite)
        return writeAccess;
    if (prIsFinished(state))
        return QStringLiteral("This PR is closed. Archive this workspace when finished.");
    if (state.workspace->agentRunning)
        return agentWorking;
    if (state.workspace->gitError)
        return *state.workspace->gitError;
    if (!state.workspace->git)
        return gitUnavailable;
    if (isOperationRunning(*state.workspace))
        return operationRunning;
    return std::nullopt;
}

// Accepts just the three actions named below, so "push" is refused whatever the state. Unlike
// prGitBlockReason it does not consult gitError; a git report being present is enough.
bool prCanRunLocalGitAction(const PrEditorState& state, const QString& action, bool workerOnline, bool agentActive)
{
    if (action != QLatin1String("commit") && action != QLatin1String("continue-sync")
        && action != QLatin1String("abort-sync"))
        return false;
    if (!state.active || !workerOnline || state.busy || agentActive)
        return false;
    if (!state.workspace || !state.workspace->canWrite || prIsFinished(state) || state.workspace->agentRunning)
        return false;
    if (isOperationRunning(*state.workspace))
        return false;
    // A request still held as uncertain, or a remote draft awaiting a decision, keeps a further
    // action from starting on top of it.
    if (state.uncertainAction || state.uncertainMetadata || state.remoteDraft)
        return false;
    if (!state.workspace->git)
        return false;
    // With a sync open and two conflicts only "abort-sync" is possible; once the conflicts are
    // gone "continue-sync" is too. "commit" needs neither a sync nor conflicts.
    const GitWorkspaceState& git = *state.workspace->git;
    if (action == QLatin1String("commit"))
        return !git.sync && git.conflicts.isEmpty();
    if (action == QLatin1String("abort-sync"))
        return git.sync.has_value();
    return git.sync && git.conflicts.isEmpty();
}

// Ignores the git report, the worker and a working agent; it asks only for a writable, unfinished
// pull request and no other action under way.
bool prCanRunPrAction(const PrEditorState& state)
{
    return state.workspace && state.workspace->canWrite && !prIsFinished(state) && state.workspace->github
        && !state.busy && !state.runningFlow && !state.uncertainAction && !isOperationRunning(*state.workspace);
}

// Does not test for a finished pull request or a running flow, because makeHeaderAction deals with
// both before it uses this reason.
std::optional<QString> prActionBlockReason(const PrEditorState& state, bool workerOnline, bool agentActive, bool demo)
{
    if (demo)
        return QStringLiteral("Unavailable with demo data.");
    if (!state.workspace)
        return QStringLiteral("Loading PR status\u2026");
    const PrWorkspace& w = *state.workspace;
    if (w.repoAuth != githubApp)
        return QStringLiteral("Connect this repository to GitHub first.");
    if (!workerOnline)
        return QStringLiteral("The worker is offline.");
    // Either source is enough: the caller's view of the chats or the flag in the fetched
    // workspace.
    if (agentActive || w.agentRunning)
        return agentWorking;
    if (!w.canWrite)
        return writeAccess;
    if (w.gitError)
        return *w.gitError;
    if (!w.git)
        return gitUnavailable;
    if (isOperationRunning(w) || state.uncertainAction || state.busy)
        return operationRunning;
    return std::nullopt;
}

// Several flows share one label, and an unknown flow name gets the general text at the end.
QString prProgressLabel(const QString& flow)
{
    static const QList<std::pair<QStringList, QString>> labels {
        { { QStringLiteral("create") }, QStringLiteral("Creating PR\u2026") },
        { { QStringLiteral("commit") }, QStringLiteral("Committing\u2026") },
        { { QStringLiteral("commit-push"), QStringLiteral("push") }, QStringLiteral("Pushing\u2026") },
        { { QStringLiteral("resolve"), QStringLiteral("continue-sync") }, QStringLiteral("Resolving\u2026") },
        { { QStringLiteral("merge") }, QStringLiteral("Merging\u2026") },
        { { QStringLiteral("ready") }, QStringLiteral("Marking ready\u2026") },
        { { QStringLiteral("draft") }, QStringLiteral("Converting to draft\u2026") },
        { { QStringLiteral("generate") }, QStringLiteral("Generating\u2026") },
        { { QStringLiteral("sync-base"), QStringLiteral("sync-upstream") }, QStringLiteral("Pulling\u2026") },
        { { QStringLiteral("abort-sync") }, QStringLiteral("Aborting merge\u2026") },
    };
    for (const auto& [flows, label] : labels) {
        if (flows.contains(flow))
            return label;
    }
    return QStringLiteral("Working\u2026");
}

// A block reason does not change which button is chosen; it disables the button and replaces its
// help. Passive rows such as merged or checks running ignore it.
PrHeaderAction makeHeaderAction(const std::optional<PrWorkspace>& workspace, const std::optional<QString>& flow,
    bool waiting, const std::optional<QString>& blockReason)
{
    using Kind = PrHeaderAction::Kind;
    const QString showChecks = QStringLiteral("Show PR checks");
    // With the reason "The worker is offline." a push row keeps its label but is disabled and
    // shows that sentence as help; without a reason it is enabled and shows its own help.
    const auto unlessBlocked = [&](Kind kind, const QString& label, const QString& help) {
        return PrHeaderAction { kind, label, false, !blockReason.has_value(), blockReason.value_or(help) };
    };
    // Also disabled on a GitHub error, since a failed fetch cannot show that no pull request
    // exists yet. Before the workspace has loaded, prActionBlockReason always gives a reason, so
    // the row starts disabled.
    const auto createRow = [&] {
        PrHeaderAction action { Kind::create, QStringLiteral("Create PR"), false, false, std::nullopt };
        if (blockReason) {
            action.help = blockReason;
        } else if (workspace && workspace->githubError) {
            action.help = QStringLiteral("GitHub status is unavailable. Refresh and try again.");
        } else {
            action.enabled = true;
            action.help = QStringLiteral("Commit, push and open a pull request");
        }
        return action;
    };
    const QString resolveHelp = QStringLiteral("Merge the base branch and have the agent resolve conflicts");

    // Comes before the flow test: the "resolve" flow has the same label there but would carry no
    // help text.
    if (waiting)
        return PrHeaderAction { Kind::working, QStringLiteral("Resolving\u2026"), true, false,
            QStringLiteral("Waiting for the agent to resolve the merge conflicts") };
    if (flow)
        return PrHeaderAction { Kind::working, prProgressLabel(*flow), true, false, std::nullopt };
    if (!workspace)
        return createRow();
    const PrWorkspace& w = *workspace;
    // Either field is enough, and this precedes the closed test, so a pull request reported as
    // closed with merge state merged shows "Merged".
    if (w.github
        && (w.github->status.state == QLatin1String("merged")
            || w.github->status.mergeState == PullRequestMergeState::merged))
        return PrHeaderAction { Kind::merged, QStringLiteral("Merged"), false, false, showChecks };
    if (w.github && w.github->status.state == QLatin1String("closed"))
        return PrHeaderAction { Kind::closed, QStringLiteral("Closed"), false, false, showChecks };
    // Tested before the missing pull request, so a local sync or conflict can be resolved even
    // when none has been opened.
    if (w.git && (w.git->sync || !w.git->conflicts.isEmpty()))
        return unlessBlocked(Kind::resolve, QStringLiteral("Resolve"), resolveHelp);
    if (!w.github)
        return createRow();
    const PrGitHub& g = *w.github;
    if (g.status.mergeState == PullRequestMergeState::conflicts)
        return unlessBlocked(Kind::resolve, QStringLiteral("Resolve"), resolveHelp);
    // Local changes come before unpushed commits. With three changed files and two commits ahead,
    // the help speaks of committing and pushing, because pushing alone would leave the files
    // behind.
    if (w.git && !w.git->changes.isEmpty())
        return unlessBlocked(
            Kind::push, QStringLiteral("Push changes"), QStringLiteral("Commit and push local changes to the PR"));
    if (w.git && w.git->ahead > 0)
        return unlessBlocked(
            Kind::push, QStringLiteral("Push changes"), QStringLiteral("Push local commits to the PR"));
    bool anyFailed = false;
    bool anyRunning = false;
    for (const PrCheck& check : g.checks) {
        if (check.required == false)
            continue;
        // A failed required check outranks running ones, as in mergeBlocker. A completed check
        // with an unlisted conclusion sets neither flag and is left to mergeBlocker below.
        if (failedCheckConclusions().contains(check.conclusion.value_or(QString())))
            anyFailed = true;
        if (check.status != QLatin1String("completed"))
            anyRunning = true;
    }
    if (anyFailed)
        return PrHeaderAction { Kind::checksFailed, QStringLiteral("Checks failed"), false, false, showChecks };
    if (anyRunning || g.status.mergeState == PullRequestMergeState::checking)
        return PrHeaderAction { Kind::checksRunning, QStringLiteral("Checks running"), true, false, showChecks };
    // Placed after the checks, so a draft whose checks are running or have failed shows those
    // first.
    if (g.status.draft)
        return unlessBlocked(
            Kind::ready, QStringLiteral("Mark ready"), QStringLiteral("Mark this PR ready for review"));
    // Catches what the steps above do not test, such as being behind: with nothing to push and one
    // commit behind, the row is blocked and its help is the blocker's message.
    const std::optional<MergeBlocker> block = mergeBlocker(workspace);
    if (!block)
        return unlessBlocked(Kind::merge, QStringLiteral("Merge"),
            QStringLiteral("Merge with the ") + w.mergeMethod + QStringLiteral(" method"));
    // The short label and the help may name different things: an open review thread gives the
    // help, while the label can still read "Changes requested". Without such a decision, number 42
    // gives "PR #42".
    QString label;
    if (g.reviewDecision == QStringLiteral("CHANGES_REQUESTED"))
        label = QStringLiteral("Changes requested");
    else if (g.reviewDecision == QStringLiteral("REVIEW_REQUIRED"))
        label = QStringLiteral("Review required");
    else
        label = QStringLiteral("PR #") + QString::number(g.status.number);
    return PrHeaderAction { Kind::blocked, label, false, false, block->message };
}

PrHeaderAction prHeaderAction(const PrEditorState& state, bool workerOnline, bool agentActive, bool demo)
{
    return makeHeaderAction(state.workspace, state.runningFlow, state.waitingForAgent,
        prActionBlockReason(state, workerOnline, agentActive, demo));
}

bool prUsesGitHubApp(const PrEditorState& state)
{
    return state.workspace && state.workspace->repoAuth == githubApp;
}

// prUsesGitHubApp comes first because it proves that the workspace exists. After a git or GitHub
// error the action falls back to a local commit.
QString prCommitAction(const PrEditorState& state)
{
    if (prUsesGitHubApp(state) && !state.workspace->gitError && !state.workspace->githubError)
        return QStringLiteral("commit-push");
    return QStringLiteral("commit");
}

bool prHasLocalChanges(const PrEditorState& state)
{
    return state.workspace && state.workspace->git && !state.workspace->git->changes.isEmpty();
}

namespace prAvailability {

bool workerOnline(const PrEditorState&, const PrEnvironment& env)
{
    return env.workerOnline;
}

bool agentActive(const PrEditorState& state, const PrEnvironment& env)
{
    if (state.workspace && state.workspace->agentRunning)
        return true;
    return env.worktreeHasActiveRun;
}

// An action held as uncertain keeps the editor from being idle even when nothing is running.
bool editorIdle(const PrEditorState& state)
{
    return !state.busy && !state.runningFlow && !state.uncertainAction;
}

// Uncommitted changes and unpushed commits do not count against it; only an open sync, conflicts
// or a missing git report do.
bool gitClean(const PrEditorState& state)
{
    return state.workspace && state.workspace->git && !state.workspace->git->sync
        && state.workspace->git->conflicts.isEmpty();
}

bool canRunGitFlow(const PrEditorState& state, const PrEnvironment& env)
{
    return !env.demo && !prGitBlockReason(state) && workerOnline(state, env) && !agentActive(state, env)
        && editorIdle(state);
}

// The GitHub error test keeps a failed fetch from being read as there being no pull request, which
// could lead to a second one.
bool canCreatePr(const PrEditorState& state, const PrEnvironment& env)
{
    return canRunGitFlow(state, env) && prUsesGitHubApp(state) && !state.workspace->github
        && !state.workspace->githubError && gitClean(state);
}

// Goes through the local test instead of canRunGitFlow, so a git error does not rule out a commit
// while a git report is present.
bool canCommit(const PrEditorState& state, const PrEnvironment& env)
{
    return !env.demo && editorIdle(state)
        && prCanRunLocalGitAction(state, QStringLiteral("commit"), workerOnline(state, env), agentActive(state, env))
        && prHasLocalChanges(state);
}

// The order matters: canRunGitFlow has to succeed before the git report may be dereferenced at the
// end.
bool canPush(const PrEditorState& state, const PrEnvironment& env)
{
    return canRunGitFlow(state, env) && prUsesGitHubApp(state) && gitClean(state) && state.workspace->git->ahead > 0;
}

// Any uncommitted change rules out starting, as does a sync already open.
bool canStartSync(const PrEditorState& state, const PrEnvironment& env)
{
    return canRunGitFlow(state, env) && state.workspace && state.workspace->git && !state.workspace->git->sync
        && state.workspace->git->changes.isEmpty();
}

bool canRunSyncAction(const PrEditorState& state, const PrEnvironment& env, const QString& action)
{
    if (env.demo || !editorIdle(state))
        return false;
    // Either path will do. The local test lets the user finish or abort a sync despite a git
    // error, which makes canRunGitFlow false.
    if (!canRunGitFlow(state, env)
        && !prCanRunLocalGitAction(state, action, workerOnline(state, env), agentActive(state, env)))
        return false;
    if (!state.workspace || !state.workspace->git || !state.workspace->git->sync)
        return false;
    // Aborting is possible with conflicts left; any other action must wait until they are gone.
    return action == QLatin1String("abort-sync") || state.workspace->git->conflicts.isEmpty();
}

} // namespace prAvailability

QString forceMergeMessage(const std::optional<PrWorkspace>& workspace)
{
    const std::optional<MergeBlocker> block = mergeBlocker(workspace);
    if (!block)
        return QStringLiteral("GitHub's own branch protection still applies.");
    // One trailing full stop is dropped because the joined text brings its own: "Checks have
    // failed" and "Checks are unavailable or incomplete." both end up with exactly one before the
    // next sentence.
    QString message = block->message;
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message + QStringLiteral(". Merging now overrides it; GitHub's own branch protection still applies.");
}

} // namespace zelmor
