#pragma once

// What the prompt, repository and git workflow panes derive from the model:
// the merge-method choices and the state of each prompt editor.

#include "models/Org.h"
#include "models/OrgDetailResponse.h"
#include "models/PromptKind.h"
#include "models/PromptSettingsResponse.h"
#include "models/Repo.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// The user owns the organisation of the loaded detail; false until it loads.
bool isOwner(const std::optional<OrgDetailResponse>& detail);

// The organisation the workflow panes show: the detail's, else the selected one.
std::optional<Org> workflowOrg(const std::optional<OrgDetailResponse>& detail, const std::optional<Org>& selected);

// One choice of a merge-method select.
struct MergeMethodOption {
    QString id;
    QString title;
    bool operator==(const MergeMethodOption&) const = default;
};

// "Squash and merge", "Create a merge commit" or "Rebase and merge".
QString mergeMethodTitle(PullRequestMergeMethod method);
// The three methods; with `inheritFrom` set, "Inherit (<the organisation's method>)" first.
// `org` none titles the inherit choice "Inherit (default)".
QList<MergeMethodOption> mergeMethodOptions(bool withInherit, const std::optional<Org>& org);
// "inherit" for none, else the method's name.
QString mergeMethodOptionId(const std::optional<PullRequestMergeMethod>& method);
// The stored value of a choice: none for "inherit" and any unknown id.
std::optional<PullRequestMergeMethod> mergeMethodForOptionId(const QString& id);

// Repository pickers offer a search field from this many repositories on.
constexpr int repositorySearchThreshold = 7;

// What the prompt settings pane edits, derived from its own state and the model.
struct PromptPaneState {
    PromptEditScope scope = PromptEditScope::user;
    QString chosenRepoId;
    std::optional<QString> fixedRepoId;

    // The repository whose templates are loaded and edited.
    std::optional<QString> activeRepoId(const QList<Repo>& repos) const;
    // The layer being edited; none while nothing is loaded or the layer is missing.
    std::optional<PromptLayer> ownLayer(const std::optional<PromptSettingsResponse>& settings) const;
    // The level the editors save at.
    PromptEditScope editScope() const { return fixedRepoId ? PromptEditScope::repository : scope; }
};

// The kinds listed: the four, and review when the service has a review template.
QList<PromptKind> listedPromptKinds(const PromptSettingsResponse& settings);

// The starting state of one prompt editor.
struct PromptEditorSeed {
    PromptKind kind = PromptKind::workspace;
    PromptEditScope scope = PromptEditScope::user;
    std::optional<QString> repoId;
    std::optional<QString> ownPrompt;
    EffectivePrompt effective;
    // The editor is replaced, its draft dropped, when this changes.
    QString identity;

    // The text the draft starts from and is compared with.
    QString baseline() const { return ownPrompt.value_or(effective.prompt); }
    // "User", "Organization" or "Repository" for an own override, else "Inherited from <source>".
    QString sourceLabel() const;
    // A draft can be saved when it is not blank and differs from the baseline as typed.
    bool canSave(const QString& draft, bool saving) const;
};

PromptEditorSeed promptEditorSeed(const PromptPaneState& pane, const QList<Repo>& repos,
    const PromptSettingsResponse& settings, const PromptLayer& ownLayer, PromptKind kind);

} // namespace zelmor
