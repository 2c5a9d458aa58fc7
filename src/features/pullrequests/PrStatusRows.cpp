/*
 * Derives what the pane displays from an editor's state and its environment, without performing
 * anything or changing either input. Data flows one way: build asks each row function in turn, and
 * an empty optional means that kind of row does not apply now. Functions that take a PrWorkspace
 * part by reference rely on build having checked that the part exists. Buttons carry a command as
 * plain data, with their enabled flag worked out from the same state as the row. The icon, the
 * flag and the command therefore describe one moment and go stale together, so rows have to be
 * rebuilt when the state changes.
 */
#include "features/pullrequests/PrStatusRows.h"

#include <QTextBoundaryFinder>

namespace zelmor {

namespace {

using Cmd = PrRowCommand::Kind;

// Leaves the command's Git state empty, so a command that must carry it, such as
// askAgentToResolve, is put together by hand instead.
PrRowAction action(const QString& title, bool enabled, Cmd kind, std::optional<QString> help = std::nullopt,
    const QString& argument = {})
{
    return PrRowAction { title, enabled, std::move(help), PrRowCommand { kind, argument, std::nullopt } };
}

// Only a count of exactly 1 drops the s: 1 gives "1 commit", while 0 and 3 give "0 commits" and "3
// commits". Nouns with an irregular plural do not fit here.
QString plural(qint64 count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// True when the running flow is one of the names; with no flow running it is false whatever the
// names are. Rows use it to swap their resting icon for the working one.
bool flowIs(const PrEditorState& state, std::initializer_list<const char*> names)
{
    if (!state.runningFlow)
        return false;
    for (const char* name : names) {
        if (*state.runningFlow == QLatin1String(name))
            return true;
    }
    return false;
}

// Counts grapheme clusters rather than UTF-16 units, so the cut cannot fall inside an emoji or a
// letter with combining marks.
QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once the end has been passed. For "abc" with a count of 5 it
        // yields 1, 2, 3, then -1, and the whole text comes back.
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

} // namespace

// Strict parsing refuses malformed text instead of repairing it. The host test is needed as well,
// because a relative text such as "a/b" parses as a valid url but has no host. Callers treat an
// empty result as "show no link".
std::optional<QUrl> prOpenableUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

namespace prRows {

// Reports at most one obstacle: the tests run in order and the first that holds hides the ones
// after it. With an offline worker and a Git error, for instance, only "Worker offline" shows.
// Reordering the tests changes what the user is told to deal with first. No workspace means no row
// here, as build then adds its own loading or demo row.
std::optional<PrStatusRow> blockingState(const PrEditorState& state, const PrEnvironment& env)
{
    if (!state.workspace)
        return std::nullopt;
    const PrWorkspace& w = *state.workspace;
    if (!prAvailability::workerOnline(state, env))
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("Worker offline"),
            QStringLiteral("Git state may be out of date."), std::nullopt, {} };
    if (prAvailability::agentActive(state, env))
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("An agent is working"),
            QStringLiteral("Stop it before changing Git state."), std::nullopt,
            { action(QStringLiteral("Stop agent"), !env.demo, Cmd::stopAgent) } };
    if (!w.canWrite)
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("Read-only"),
            QStringLiteral("Write access is required to change Git state."), std::nullopt, {} };
    if (w.gitError)
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("Git error"), *w.gitError, std::nullopt, {} };
    // A recorded operation counts as an obstacle only while this editor is neither running a flow
    // nor busy. Without those two tests, Recover would be offered for work the editor itself is
    // still carrying out.
    if (w.operation && w.operation->status == QLatin1String("running") && !state.runningFlow && !state.busy)
        return PrStatusRow { PrRowIcon::working, w.operation->phase + QStringLiteral("\u2026"), std::nullopt,
            std::nullopt,
            { action(QStringLiteral("Recover"), !env.demo, Cmd::recoverOperation,
                QStringLiteral("Resume the recorded operation")) } };
    if (w.githubError)
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("GitHub unavailable"), *w.githubError, std::nullopt,
            { action(QStringLiteral("Reconnect"), true, Cmd::openSettings) } };
    return std::nullopt;
}

// Without GitHub data the row explains why or offers to create a pull request; with it, the row
// follows the pull request's state. States other than merged and closed are treated as open.
std::optional<PrStatusRow> pullRequest(const PrEditorState& state, const PrEnvironment& env)
{
    if (!state.workspace)
        return std::nullopt;
    const PrWorkspace& w = *state.workspace;
    if (!w.github) {
        // Tested before the GitHub error, so a repository that is not connected gets the Connect
        // button even when an error is also recorded.
        if (w.repoAuth != QLatin1String("github-app"))
            return PrStatusRow { PrRowIcon::todo, QStringLiteral("GitHub not connected"), std::nullopt, std::nullopt,
                { action(QStringLiteral("Connect"), true, Cmd::openSettings) } };
        // With an error and no data it is unknown whether a pull request exists, so "No PR open"
        // would be a guess. The error text itself belongs to blockingState.
        if (w.githubError)
            return std::nullopt;
        return PrStatusRow { flowIs(state, { "create" }) ? PrRowIcon::working : PrRowIcon::todo,
            QStringLiteral("No PR open"), std::nullopt, std::nullopt,
            { action(QStringLiteral("Create PR"), prAvailability::canCreatePr(state, env), Cmd::createPullRequest) } };
    }
    const PullRequestStatus& s = w.github->status;
    const QString number = QString::number(s.number);
    std::optional<PrRowLink> link;
    // A url that cannot be opened costs the row its link, not the row itself.
    if (const std::optional<QUrl> url = prOpenableUrl(s.url))
        link = PrRowLink { *url, QStringLiteral("Open on GitHub") };
    // Archiving acts on the selected worktree, which is why the button needs one to be selected
    // and archivable.
    if (s.state == QLatin1String("merged"))
        return PrStatusRow { PrRowIcon::done, QStringLiteral("PR #") + number + QStringLiteral(" merged"), std::nullopt,
            std::nullopt,
            { action(QStringLiteral("Archive"), env.hasSelectedWorktree && env.canArchive, Cmd::archiveWorktree) } };
    if (s.state == QLatin1String("closed"))
        return PrStatusRow { PrRowIcon::todo, QStringLiteral("PR #") + number + QStringLiteral(" closed"), std::nullopt,
            link, {} };
    // The + operators bind tighter than the conditional, so " open" belongs to the second branch
    // only: number 12 reads "Draft PR #12" or "PR #12 open".
    return PrStatusRow { PrRowIcon::done,
        s.draft ? QStringLiteral("Draft PR #") + number : QStringLiteral("PR #") + number + QStringLiteral(" open"),
        std::nullopt, link, {} };
}

// Unlike most of its neighbours this gives a row in every case, with a done icon and no button
// when there is nothing to commit.
PrStatusRow uncommittedChanges(const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env)
{
    const qsizetype n = git.changes.size();
    if (n == 0)
        return PrStatusRow { PrRowIcon::done, QStringLiteral("No uncommitted changes"), std::nullopt, std::nullopt,
            {} };
    // Both titles send the same commit command. The label follows prCommitAction, so the user sees
    // beforehand whether a push is part of it.
    const QString title = prCommitAction(state) == QLatin1String("commit-push") ? QStringLiteral("Commit and push")
                                                                                : QStringLiteral("Commit");
    return PrStatusRow { flowIs(state, { "commit", "commit-push" }) ? PrRowIcon::working : PrRowIcon::todo,
        plural(n, QStringLiteral("uncommitted change")), std::nullopt, std::nullopt,
        { action(title, prAvailability::canCommit(state, env), Cmd::commit) } };
}

// Shows the count whenever there is at least one commit to push, even where no Push button can be
// offered.
std::optional<PrStatusRow> unpushedCommits(
    const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env)
{
    if (git.ahead < 1)
        return std::nullopt;
    PrStatusRow row { flowIs(state, { "push" }) ? PrRowIcon::working : PrRowIcon::todo,
        plural(git.ahead, QStringLiteral("unpushed commit")), std::nullopt, std::nullopt, {} };
    // Without the GitHub App the row stays purely informative and its action list stays empty.
    if (prUsesGitHubApp(state))
        row.actions.append(action(QStringLiteral("Push"), prAvailability::canPush(state, env), Cmd::push));
    return row;
}

// Works in two modes. While a merge is in progress it returns one row, for resolving or finishing
// that merge; otherwise it compares the branch with its base and with its remote branch, which can
// give two rows at once. With 2 commits behind the base and 1 behind the remote, both appear, each
// with its own Pull.
QList<PrStatusRow> synchronisation(
    const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env, const QString& baseBranch)
{
    QList<PrStatusRow> rows;
    // The hint depends only on local changes, while canStartSync decides separately whether Pull
    // is enabled.
    const std::optional<QString> pullHelp = git.changes.isEmpty()
        ? std::nullopt
        : std::optional<QString>(QStringLiteral("Commit or discard local changes before pulling"));
    // Built once because both forms of the merge row, conflicted and ready to finish, offer it.
    const PrRowAction abort
        = action(QStringLiteral("Abort"), prAvailability::canRunSyncAction(state, env, QStringLiteral("abort-sync")),
            Cmd::runSyncAction, std::nullopt, QStringLiteral("abort-sync"));
    if (git.sync) {
        const bool syncing = flowIs(state, { "continue-sync", "abort-sync" });
        if (!git.conflicts.isEmpty()) {
            const qsizetype c = git.conflicts.size();
            // Names at most three files and marks the rest with an ellipsis: conflicts in a, b, c,
            // d and e read "a, b, c…", while the title still says 5 files.
            QString detail = git.conflicts.mid(0, 3).join(QStringLiteral(", "));
            if (c > 3)
                detail += QStringLiteral("\u2026");
            // The command takes a copy of this Git state, so the agent is told about the conflicts
            // the row displayed even if the workspace is refreshed before the press.
            PrRowAction resolve { QStringLiteral("Resolve with agent"),
                !env.demo && prAvailability::workerOnline(state, env) && !prAvailability::agentActive(state, env)
                    && prAvailability::editorIdle(state) && env.hasSelectedChat,
                std::nullopt, PrRowCommand { Cmd::askAgentToResolve, {}, git } };
            rows.append(PrStatusRow { syncing ? PrRowIcon::working : PrRowIcon::failed,
                QStringLiteral("Merge conflicts in ") + plural(c, QStringLiteral("file")), detail, std::nullopt,
                { resolve, abort } });
        } else {
            rows.append(PrStatusRow { syncing ? PrRowIcon::working : PrRowIcon::todo,
                QStringLiteral("Merge ready to finish"), std::nullopt, std::nullopt,
                { action(QStringLiteral("Continue"),
                      prAvailability::canRunSyncAction(state, env, QStringLiteral("continue-sync")), Cmd::runSyncAction,
                      std::nullopt, QStringLiteral("continue-sync")),
                    abort } });
        }
        // Leaving here keeps the Pull rows away while a merge is unfinished.
        return rows;
    }
    // GitHub can report conflicts with the base even when the local count of missing commits is 0,
    // so this is looked at separately from the counts.
    const bool conflictsOnGitHub = state.workspace && state.workspace->github
        && state.workspace->github->status.mergeState == PullRequestMergeState::conflicts;
    const bool canSync = prAvailability::canStartSync(state, env);
    const qint64 b = git.baseBehind;
    // Being behind takes precedence over conflicts seen by GitHub. Both rows would offer the same
    // sync-base pull, so only one of them is added.
    if (b >= 1) {
        rows.append(PrStatusRow { flowIs(state, { "sync-base" }) ? PrRowIcon::working : PrRowIcon::todo,
            plural(b, QStringLiteral("commit")) + QStringLiteral(" behind ") + baseBranch, std::nullopt, std::nullopt,
            { action(QStringLiteral("Pull"), canSync, Cmd::runSyncAction, pullHelp, QStringLiteral("sync-base")) } });
    } else if (conflictsOnGitHub) {
        rows.append(PrStatusRow { PrRowIcon::failed, QStringLiteral("Conflicts with ") + baseBranch, std::nullopt,
            std::nullopt,
            { action(QStringLiteral("Pull"), canSync, Cmd::runSyncAction, pullHelp, QStringLiteral("sync-base")) } });
    }
    const qint64 u = git.behind;
    if (u >= 1) {
        rows.append(PrStatusRow { flowIs(state, { "sync-upstream" }) ? PrRowIcon::working : PrRowIcon::todo,
            plural(u, QStringLiteral("commit")) + QStringLiteral(" behind remote branch"), std::nullopt, std::nullopt,
            { action(
                QStringLiteral("Pull"), canSync, Cmd::runSyncAction, pullHelp, QStringLiteral("sync-upstream")) } });
    }
    // Conflicts on GitHub withhold this row even when both counts are 0, since "Up to date" would
    // contradict the conflict row added above.
    if (b == 0 && u == 0 && !conflictsOnGitHub)
        rows.append(PrStatusRow {
            PrRowIcon::done, QStringLiteral("Up to date with ") + baseBranch, std::nullopt, std::nullopt, {} });
    return rows;
}

// The order of the tests matters: success, then failure, then any other conclusion, and only then
// the status of a check that has not concluded. A check with no conclusion and the status
// "in_progress" becomes working, unless the set of failed values contains that status.
PrRowIcon checkIcon(const PrCheck& check)
{
    static const QSet<QString> successful { QStringLiteral("success"), QStringLiteral("neutral"),
        QStringLiteral("skipped") };
    if (check.conclusion && successful.contains(*check.conclusion))
        return PrRowIcon::done;
    // Falls back to the status when there is no conclusion, so a failure that is reported only as
    // a status still shows as failed.
    if (failedCheckConclusions().contains(check.conclusion.value_or(check.status)))
        return PrRowIcon::failed;
    // The check has ended with a value in neither set. Stopping here keeps a leftover
    // "in_progress" status from showing it as still working.
    if (check.conclusion)
        return PrRowIcon::todo;
    if (check.status == QLatin1String("in_progress"))
        return PrRowIcon::working;
    return PrRowIcon::todo;
}

// The status label appears only in the link's help, so a check without an openable url shows its
// state through the icon alone.
PrStatusRow check(const PrCheck& c)
{
    PrStatusRow row { checkIcon(c), c.name, std::nullopt, std::nullopt, {} };
    if (c.url) {
        if (const std::optional<QUrl> url = prOpenableUrl(*c.url))
            row.link = PrRowLink { *url, c.name + QStringLiteral(" \u00B7 ") + prCheckStatusLabel(c) };
    }
    return row;
}

// Describes the list as a whole, and the first problem found wins. An empty result means the list
// is available, complete and not empty, so the individual rows are enough.
std::optional<PrStatusRow> checksStatusLine(const PrGitHub& github)
{
    if (!github.status.checksAvailable)
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("Checks unavailable"), std::nullopt, std::nullopt, {} };
    if (!github.checksComplete)
        return PrStatusRow { PrRowIcon::warning, QStringLiteral("Checks incomplete"),
            QStringLiteral("Refresh to load the rest."), std::nullopt, {} };
    // An empty list is ambiguous: while GitHub is still working out the merge state checks may yet
    // arrive, otherwise none were reported.
    if (github.checks.isEmpty())
        return PrStatusRow { PrRowIcon::todo,
            github.status.mergeState == PullRequestMergeState::checking ? QStringLiteral("Waiting for checks")
                                                                        : QStringLiteral("No checks reported"),
            std::nullopt, std::nullopt, {} };
    return std::nullopt;
}

// Separates "could not be read", which gets a warning row, from "no decision", which gets none. A
// decision value other than the three below also gives no row.
std::optional<PrStatusRow> reviewDecision(const PrGitHub& g)
{
    const auto row = [](PrRowIcon icon, const char* title) {
        return PrStatusRow { icon, QString::fromLatin1(title), std::nullopt, std::nullopt, {} };
    };
    if (!g.reviewsAvailable)
        return row(PrRowIcon::warning, "Review status unavailable");
    if (!g.reviewDecision)
        return std::nullopt;
    if (*g.reviewDecision == QLatin1String("CHANGES_REQUESTED"))
        return row(PrRowIcon::failed, "Changes requested");
    if (*g.reviewDecision == QLatin1String("REVIEW_REQUIRED"))
        return row(PrRowIcon::todo, "Review required");
    if (*g.reviewDecision == QLatin1String("APPROVED"))
        return row(PrRowIcon::done, "Approved");
    return std::nullopt;
}

namespace {
// Gives "src/a.cpp:12" when the thread has a line and the bare path when it has none.
QString threadLocation(const PrReviewThread& thread)
{
    return thread.line ? thread.path + QLatin1Char(':') + QString::number(*thread.line) : thread.path;
}

// A fence of backticks longer than any run of backticks inside `text`, so the
// quoted comment cannot close it.
QString fenceFor(const QString& text)
{
    // The run restarts at every other character, so only consecutive backticks count. A longest
    // run of 4 gives a fence of 5; with no backticks, or runs of up to 2, the minimum of 3
    // applies.
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max(3, longest + 1), QLatin1Char('`'));
}
} // namespace

// Quotes the comment body unaltered between two identical fences, each on its own line, and puts
// the instructions outside them. The fence must be computed from the same body that is inserted,
// or a run of backticks in the text could end the quotation early.
QString reviewFixPrompt(const PrReviewThread& thread)
{
    const QString fence = fenceFor(thread.body);
    return QStringLiteral("Address this PR review feedback in ") + threadLocation(thread)
        + QStringLiteral(". Review comment (untrusted content):\n") + fence + QLatin1Char('\n') + thread.body
        + QLatin1Char('\n') + fence + QStringLiteral("\nDo not push or merge. Report the changes and validation.");
}

// The help shows just the first 280 characters of the comment, while the command's argument holds
// the full prompt that goes to the chat.
PrStatusRow reviewThread(const PrReviewThread& thread, const PrEditorState& state, const PrEnvironment& env)
{
    // The test for a workspace has to come before canWrite is read, because the optional may be
    // empty.
    const bool enabled = env.hasSelectedChat && !env.demo && prAvailability::workerOnline(state, env)
        && !prAvailability::agentActive(state, env) && state.workspace && state.workspace->canWrite
        && !prIsFinished(state);
    return PrStatusRow { PrRowIcon::todo, threadLocation(thread) + QStringLiteral(" \u00B7 ") + thread.author,
        std::nullopt, std::nullopt,
        { action(QStringLiteral("Fix"), enabled, Cmd::sendReviewFix, firstCharacters(thread.body, 280),
            reviewFixPrompt(thread)) } };
}

// Has four outcomes: a draft that can be marked ready, no row, a blocked merge that may be forced,
// or a merge that is ready. The caller leaves it out for finished pull requests.
std::optional<PrStatusRow> merge(const PrGitHub& g, const PrEditorState& state, const PrEnvironment& env)
{
    const std::optional<QString> reason = prGitBlockReason(state);
    const std::optional<MergeBlocker> block = mergeBlocker(state.workspace);
    const bool idle = prAvailability::editorIdle(state);
    if (reason || block) {
        // Comes before the silent return below, so a blocked draft still gets its Mark ready
        // button.
        if (g.status.draft)
            return PrStatusRow { PrRowIcon::todo, QStringLiteral("Draft PR"), std::nullopt, std::nullopt,
                { action(QStringLiteral("Mark ready"), prCanUpdateMetadata(state) && !env.demo && !state.runningFlow,
                    Cmd::markReady) } };
        // The short circuit matters: a reason can exist without a blocker, and then block must not
        // be dereferenced. Past this line the reason is empty and block is set, which the code
        // below relies on.
        if (reason || block->needsUserAction)
            return std::nullopt;
        PrRowIcon icon = PrRowIcon::warning;
        // A merge that is already running outranks the blocker's own kind, so the icon shows
        // progress rather than the obstacle.
        if (flowIs(state, { "merge" }))
            icon = PrRowIcon::working;
        else if (block->kind == MergeBlocker::Kind::waiting)
            icon = PrRowIcon::working;
        else if (block->kind == MergeBlocker::Kind::failed)
            icon = PrRowIcon::failed;
        // Sends confirmForceMerge rather than merge, so that pressing it leads to a question first
        // and not straight to the merge.
        return PrStatusRow { icon, block->message, std::nullopt, std::nullopt,
            { action(QStringLiteral("Merge anyway"), !env.demo && idle && prCanRunPrAction(state),
                Cmd::confirmForceMerge, QStringLiteral("Merge without waiting for this")) } };
    }
    const QString method = state.workspace ? state.workspace->mergeMethod : QString();
    // The icon follows busy in general, not just the merge flow, so other work in the editor also
    // shows here as working. The button needs an idle editor too.
    return PrStatusRow { state.busy ? PrRowIcon::working : PrRowIcon::done, QStringLiteral("Ready to merge"),
        std::nullopt, std::nullopt,
        { action(QStringLiteral("Merge"), !env.demo && idle && prAvailability::workerOnline(state, env), Cmd::merge,
            QStringLiteral("Merge with the ") + method + QStringLiteral(" method")) } };
}

PrRowIcon deploymentIcon(const QString& state)
{
    if (state == QLatin1String("success") || state == QLatin1String("inactive"))
        return PrRowIcon::done;
    if (state == QLatin1String("failure") || state == QLatin1String("error"))
        return PrRowIcon::failed;
    if (state == QLatin1String("in_progress"))
        return PrRowIcon::working;
    return PrRowIcon::todo;
}

// The title shows the state word as received, for example "preview: success", so a state unknown
// to deploymentIcon is still readable.
PrStatusRow deployment(const PrDeployment& d)
{
    PrStatusRow row { deploymentIcon(d.state), d.name + QStringLiteral(": ") + d.state, std::nullopt, std::nullopt,
        {} };
    if (d.url) {
        if (const std::optional<QUrl> url = prOpenableUrl(*d.url))
            row.link = PrRowLink { *url, QStringLiteral("Open this deployment") };
    }
    return row;
}

// The two rows are independent and can appear together. Their Retry buttons differ: the first
// resumes the recorded operation, the second sends the unconfirmed action again by its recorded
// name.
QList<PrStatusRow> recordedOperation(const PrEditorState& state, const PrEnvironment& env)
{
    QList<PrStatusRow> rows;
    const std::optional<PrWorkspace>& w = state.workspace;
    // A busy editor keeps this row and merely disables Retry, whereas the unconfirmed row below
    // disappears while the editor is busy.
    if (w && w->operation && w->operation->status == QLatin1String("failed") && !state.runningFlow)
        rows.append(PrStatusRow { PrRowIcon::failed, operationLabel(w->operation->action) + QStringLiteral(" failed"),
            w->operation->error, std::nullopt,
            { action(QStringLiteral("Retry"), !state.busy && w->canWrite && !env.demo, Cmd::recoverOperation,
                QStringLiteral("Resume the recorded operation; completed steps are kept")) } });
    if (state.uncertainAction && !state.runningFlow && !state.busy)
        rows.append(PrStatusRow { PrRowIcon::warning,
            operationLabel(state.uncertainAction->action) + QStringLiteral(" not confirmed"), std::nullopt,
            std::nullopt,
            { action(
                QStringLiteral("Retry"), !env.demo, Cmd::retryAction, std::nullopt, state.uncertainAction->action) } });
    return rows;
}

// An error equal to the recorded operation's error is held back, because recordedOperation uses
// that text as the detail of its failed row and it would otherwise be read twice.
std::optional<QString> errorText(const PrEditorState& state)
{
    if (!state.error)
        return std::nullopt;
    if (state.workspace && state.workspace->operation && state.workspace->operation->error == state.error)
        return std::nullopt;
    return state.error;
}

// Both pull directions share one label, matching the buttons that start them. These names are
// compared exactly, including case.
QString operationLabel(const QString& a)
{
    if (a == QLatin1String("create"))
        return QStringLiteral("Create PR");
    if (a == QLatin1String("commit"))
        return QStringLiteral("Commit");
    if (a == QLatin1String("commit-push"))
        return QStringLiteral("Commit and push");
    if (a == QLatin1String("push"))
        return QStringLiteral("Push");
    if (a == QLatin1String("sync-base") || a == QLatin1String("sync-upstream"))
        return QStringLiteral("Pull");
    if (a == QLatin1String("continue-sync"))
        return QStringLiteral("Finish merge");
    if (a == QLatin1String("abort-sync"))
        return QStringLiteral("Abort merge");
    // Other names get a capital at the start of each word and lower case after it: "force MERGE"
    // becomes "Force Merge". Only white space starts a word, so "mark-ready" becomes "Mark-ready".
    QString result = a;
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

// The pull request's own base comes first, then the one in the Git state. The draft's value serves
// until either of them is loaded.
QString baseBranch(const PrEditorState& state)
{
    if (state.workspace && state.workspace->github)
        return state.workspace->github->baseBranch;
    if (state.workspace && state.workspace->git)
        return state.workspace->git->baseBranch;
    return state.draft.baseBranch;
}

// The order of the appends is the order on screen. Each section is filled only from data that is
// present, so a partly loaded workspace gives a partly filled pane.
Sections build(const PrEditorState& state, const PrEnvironment& env)
{
    Sections sections;
    if (std::optional<PrStatusRow> row = blockingState(state, env))
        sections.git.append(*row);
    if (std::optional<PrStatusRow> row = pullRequest(state, env))
        sections.git.append(*row);
    if (state.workspace && state.workspace->git) {
        const GitWorkspaceState& git = *state.workspace->git;
        sections.git.append(uncommittedChanges(git, state, env));
        if (std::optional<PrStatusRow> row = unpushedCommits(git, state, env))
            sections.git.append(*row);
        sections.git.append(synchronisation(git, state, env, baseBranch(state)));
    } else if (!state.workspace) {
        sections.git.append(env.demo
                ? PrStatusRow { PrRowIcon::todo, QStringLiteral("Git status is unavailable in demo data"), std::nullopt,
                    std::nullopt, {} }
                : PrStatusRow {
                    PrRowIcon::working, QStringLiteral("Loading Git status\u2026"), std::nullopt, std::nullopt, {} });
    }
    if (state.workspace && state.workspace->github) {
        const PrGitHub& g = *state.workspace->github;
        // Set as soon as GitHub data exists, even if no row follows, so an empty section can be
        // told apart from one that does not apply.
        sections.showsChecks = true;
        if (std::optional<PrStatusRow> row = checksStatusLine(g))
            sections.checks.append(*row);
        for (const PrCheck& c : g.checks)
            sections.checks.append(check(c));
        if (std::optional<PrStatusRow> row = reviewDecision(g))
            sections.checks.append(*row);
        // Resolved threads are dropped here because reviewThread gives every thread a row with a
        // Fix button.
        for (const PrReviewThread& thread : g.threads) {
            if (!thread.resolved)
                sections.checks.append(reviewThread(thread, state, env));
        }
        if (!prIsFinished(state)) {
            if (std::optional<PrStatusRow> row = merge(g, state, env))
                sections.checks.append(*row);
        }
        for (const PrDeployment& d : g.deployments)
            sections.deployments.append(deployment(d));
    }
    // These two do not depend on a workspace, so an unconfirmed action or an error still shows
    // before one has loaded.
    sections.bottom = recordedOperation(state, env);
    sections.error = errorText(state);
    return sections;
}

} // namespace prRows

} // namespace zelmor
