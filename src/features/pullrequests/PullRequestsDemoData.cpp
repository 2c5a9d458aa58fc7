// The pull request demo mode shows for a worktree.

#include "features/pullrequests/PullRequestEditorArea.h"

namespace zelmor {

namespace {

// A check still running has no conclusion, so that is passed as nullopt. Leaving out `required`
// keeps it unset, which is distinct from false.
PrCheck demoCheck(const char* id, const char* name, const char* status, std::optional<QString> conclusion,
    const QString& head, std::optional<bool> required = std::nullopt)
{
    PrCheck check;
    check.id = QString::fromLatin1(id);
    check.name = QString::fromLatin1(name);
    check.status = QString::fromLatin1(status);
    check.conclusion = std::move(conclusion);
    // The id also ends the link: "101" gives a URL ending in runs/101.
    check.url = QStringLiteral("https://github.com/quillon-sh/zelmor-v3/actions/runs/%1").arg(check.id);
    check.headSha = head;
    check.required = required;
    return check;
}

} // namespace

// Builds a whole workspace in memory and hands it to the editor in one call, so no client is
// needed. The draft, the Git state and the GitHub part are filled in that order because the later
// ones copy titles and branches from the earlier ones; keep the order when adding fields.
void seedDemoPullRequest(PrEditor& editor, const Worktree& worktree)
{
    // One commit id serves the local head, the remote head, the pull request and its checks.
    // Changing it in one place only would make the demo branch differ from its remote, or its
    // checks belong to another commit.
    const QString head = QStringLiteral("9f3c2a1b7e6d5c4b3a29181706f5e4d3c2b1a090");
    PrWorkspace workspace;
    workspace.repoAuth = QStringLiteral("github-app");
    workspace.canWrite = true;
    workspace.mergeMethod = QStringLiteral("squash");

    PrDraft draft;
    draft.revision = 3;
    draft.title = QStringLiteral("Improve Git workflow");
    draft.body = QStringLiteral("## Summary\n\n- Simplify Git actions\n- Show checks beside the conversation\n\n"
                                "Closes #118.");
    // The worktree's own branches are used when it has them, so the demo agrees with the rest of
    // the window; the fixed names only fill empty ones.
    draft.baseBranch = worktree.baseBranch.isEmpty() ? QStringLiteral("main") : worktree.baseBranch;
    draft.updatedAt = 1'765'000'000'000;
    workspace.draft = draft;

    GitWorkspaceState git;
    git.branch = worktree.branch.isEmpty() ? QStringLiteral("zelmor/improve-git-workflow") : worktree.branch;
    git.baseBranch = draft.baseBranch;
    git.headSha = head;
    git.remoteHeadSha = head;
    git.baseBehind = 2;
    workspace.git = git;

    PrGitHub github;
    github.status.number = 42;
    github.status.url = QStringLiteral("https://github.com/quillon-sh/zelmor-v3/pull/42");
    github.status.title = draft.title;
    github.status.body = draft.body;
    github.status.state = QStringLiteral("open");
    github.status.headSha = head;
    // Blocked fits the rest of the data: a review is still required and check 103 has not
    // finished.
    github.status.mergeState = PullRequestMergeState::blocked;
    github.status.checksAvailable = true;
    github.baseBranch = draft.baseBranch;
    github.headBranch = git.branch;
    github.checks = {
        demoCheck("101", "build (linux)", "completed", QStringLiteral("success"), head),
        demoCheck("102", "unit tests", "completed", QStringLiteral("success"), head),
        demoCheck("103", "integration tests", "in_progress", std::nullopt, head),
        demoCheck("104", "lint", "completed", QStringLiteral("neutral"), head, false),
    };
    github.checksComplete = true;
    github.reviewDecision = QStringLiteral("REVIEW_REQUIRED");
    github.reviewsAvailable = true;
    PrReviewThread thread;
    thread.id = QStringLiteral("t1");
    thread.path = QStringLiteral("src/git/Actions.cpp");
    thread.line = 88;
    thread.body = QStringLiteral("Could this retry reuse the same operation id?");
    thread.author = QStringLiteral("mira");
    thread.url = QStringLiteral("https://github.com/quillon-sh/zelmor-v3/pull/42#discussion_r1");
    github.threads = { thread };
    github.deployments = { PrDeployment {
        QStringLiteral("preview"), QStringLiteral("success"), QStringLiteral("https://preview.example.com/pr-42") } };
    github.metadataRevision = QStringLiteral("m3");
    workspace.github = github;
    // The workspace is moved out here, so it must stay the last use.
    editor.showLocalWorkspace(std::move(workspace));
}

} // namespace zelmor
