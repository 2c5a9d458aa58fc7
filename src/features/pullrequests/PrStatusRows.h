#pragma once

// The status rows of the pull-request pane as values: for each kind of row,
// whether it shows, and with which icon, title, detail, link and inline
// actions. An action names what it does (`PrRowCommand`); the pane performs it.

#include "features/pullrequests/PrGating.h"

#include <QUrl>

namespace zelmor {

enum class PrRowIcon { todo, done, failed, warning, working };

struct PrRowLink {
    QUrl url;
    QString help;
    bool operator==(const PrRowLink&) const = default;
};

// What a row action does when pressed.
struct PrRowCommand {
    enum class Kind {
        stopAgent, // cancel the worktree's active run
        recoverOperation,
        openSettings,
        createPullRequest,
        archiveWorktree,
        commit,
        push,
        askAgentToResolve, // `git` holds the state the row was built from
        runSyncAction, // `argument` is the action
        sendReviewFix, // `argument` is the prompt
        markReady,
        confirmForceMerge,
        merge,
        retryAction, // `argument` is the recorded action name
    };
    Kind kind = Kind::recoverOperation;
    QString argument;
    std::optional<GitWorkspaceState> git;
    bool operator==(const PrRowCommand&) const = default;
};

struct PrRowAction {
    QString title;
    bool enabled = false;
    std::optional<QString> help;
    PrRowCommand command;
    bool operator==(const PrRowAction&) const = default;
};

struct PrStatusRow {
    PrRowIcon icon = PrRowIcon::todo;
    QString title;
    std::optional<QString> detail;
    std::optional<PrRowLink> link;
    QList<PrRowAction> actions;
    bool operator==(const PrStatusRow&) const = default;
};

// A url from the service or GitHub that may be opened: http or https only.
std::optional<QUrl> prOpenableUrl(const QString& text);

namespace prRows {
std::optional<PrStatusRow> blockingState(const PrEditorState& state, const PrEnvironment& env);
std::optional<PrStatusRow> pullRequest(const PrEditorState& state, const PrEnvironment& env);
PrStatusRow uncommittedChanges(const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env);
std::optional<PrStatusRow> unpushedCommits(
    const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env);
QList<PrStatusRow> synchronisation(
    const GitWorkspaceState& git, const PrEditorState& state, const PrEnvironment& env, const QString& baseBranch);
PrRowIcon checkIcon(const PrCheck& check);
PrStatusRow check(const PrCheck& check);
std::optional<PrStatusRow> checksStatusLine(const PrGitHub& github);
std::optional<PrStatusRow> reviewDecision(const PrGitHub& github);
PrStatusRow reviewThread(const PrReviewThread& thread, const PrEditorState& state, const PrEnvironment& env);
QString reviewFixPrompt(const PrReviewThread& thread);
std::optional<PrStatusRow> merge(const PrGitHub& github, const PrEditorState& state, const PrEnvironment& env);
PrRowIcon deploymentIcon(const QString& state);
PrStatusRow deployment(const PrDeployment& deployment);
// The failed-operation row and the unconfirmed-action row, each when it applies.
QList<PrStatusRow> recordedOperation(const PrEditorState& state, const PrEnvironment& env);
// The error text under the rows, when one shows.
std::optional<QString> errorText(const PrEditorState& state);
QString operationLabel(const QString& action);
// The base branch shown to the user.
QString baseBranch(const PrEditorState& state);

// Every row of the pane in order, by section ("Git status", "Checks", "Deployments", then the bottom).
struct Sections {
    QList<PrStatusRow> git;
    bool showsChecks = false;
    QList<PrStatusRow> checks;
    QList<PrStatusRow> deployments;
    QList<PrStatusRow> bottom;
    std::optional<QString> error;
    bool operator==(const Sections&) const = default;
};
Sections build(const PrEditorState& state, const PrEnvironment& env);
} // namespace prRows

} // namespace zelmor
