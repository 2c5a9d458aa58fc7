#pragma once

// Which git and pull-request actions are possible now, why the others are
// not, whether the pull request may be merged, and its single next step (the
// header action). Pure functions of the editor's state and of three facts
// the caller supplies.

#include "features/pullrequests/PrEditorState.h"

#include <QSet>

namespace zelmor {

// The label shown for a check's state.
QString prCheckStatusLabel(const PrCheck& check);

struct MergeBlocker {
    enum class Kind { waiting, failed, actionRequired, blocked };
    QString message;
    Kind kind = Kind::blocked;
    bool needsUserAction = false;
    bool operator==(const MergeBlocker&) const = default;
};

// Whether the pull request of `workspace` may be merged now; none when it may.
std::optional<MergeBlocker> mergeBlocker(const std::optional<PrWorkspace>& workspace);

const QSet<QString>& failedCheckConclusions();

struct PrHeaderAction {
    enum class Kind {
        working,
        merged,
        closed,
        resolve,
        create,
        push,
        checksFailed,
        checksRunning,
        ready,
        merge,
        blocked
    };
    Kind kind = Kind::create;
    QString label;
    bool spinning = false;
    bool enabled = false;
    std::optional<QString> help;
    bool operator==(const PrHeaderAction&) const = default;

    static bool isActionable(Kind kind);
    static QString rawValue(Kind kind);
    static std::optional<Kind> fromRawValue(const QString& raw);
};

bool prIsFinished(const PrEditorState& state);
bool prCanUpdateMetadata(const PrEditorState& state);
std::optional<QString> prGitBlockReason(const PrEditorState& state);
bool prCanRunLocalGitAction(const PrEditorState& state, const QString& action, bool workerOnline, bool agentActive);
bool prCanRunPrAction(const PrEditorState& state);
std::optional<QString> prActionBlockReason(const PrEditorState& state, bool workerOnline, bool agentActive, bool demo);
PrHeaderAction makeHeaderAction(const std::optional<PrWorkspace>& workspace, const std::optional<QString>& flow,
    bool waiting, const std::optional<QString>& blockReason);
PrHeaderAction prHeaderAction(const PrEditorState& state, bool workerOnline, bool agentActive, bool demo);
QString prProgressLabel(const QString& flow);

// Whether the worktree's repository reaches GitHub through the GitHub App.
bool prUsesGitHubApp(const PrEditorState& state);
// "commit-push" when committing also publishes, else "commit".
QString prCommitAction(const PrEditorState& state);
bool prHasLocalChanges(const PrEditorState& state);

// What only the app model knows, read when a view is drawn.
struct PrEnvironment {
    bool workerOnline = false; // the worktree's worker is known and online
    bool worktreeHasActiveRun = false; // a chat of the worktree is queued or running
    bool demo = false;
    bool hasSelectedChat = false;
    bool hasSelectedWorktree = false;
    bool canArchive = false; // the selected worktree may be archived
};

// The availability tests of the pull-request views.
namespace prAvailability {
bool workerOnline(const PrEditorState& state, const PrEnvironment& env);
bool agentActive(const PrEditorState& state, const PrEnvironment& env);
bool editorIdle(const PrEditorState& state);
bool gitClean(const PrEditorState& state);
bool canRunGitFlow(const PrEditorState& state, const PrEnvironment& env);
bool canCreatePr(const PrEditorState& state, const PrEnvironment& env);
bool canCommit(const PrEditorState& state, const PrEnvironment& env);
bool canPush(const PrEditorState& state, const PrEnvironment& env);
bool canStartSync(const PrEditorState& state, const PrEnvironment& env);
bool canRunSyncAction(const PrEditorState& state, const PrEnvironment& env, const QString& action);
} // namespace prAvailability

// The message of the force-merge confirmation.
QString forceMergeMessage(const std::optional<PrWorkspace>& workspace);

// A text is blank when it is empty after trimming white space and newlines.
inline bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace zelmor
