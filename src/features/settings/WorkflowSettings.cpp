/*
 * Derives what the workflow panes show from the loaded model, without changing it. Merge methods
 * are mapped to select options and back, with "inherit" standing for no stored method. For
 * prompts, the pane state first settles the scope and repository, then picks the layer being
 * edited, and promptEditorSeed() combines that layer with the effective prompt into one editor's
 * starting state.
 */
#include "features/settings/WorkflowSettings.h"

namespace zelmor {

bool isOwner(const std::optional<OrgDetailResponse>& detail)
{
    return detail && detail->role == OrgRole::owner;
}

std::optional<Org> workflowOrg(const std::optional<OrgDetailResponse>& detail, const std::optional<Org>& selected)
{
    // The detail is preferred even when the selected organisation is a different one.
    if (detail)
        return detail->org;
    return selected;
}

QString mergeMethodTitle(PullRequestMergeMethod method)
{
    switch (method) {
    case PullRequestMergeMethod::squash:
        return QStringLiteral("Squash and merge");
    case PullRequestMergeMethod::merge:
        return QStringLiteral("Create a merge commit");
    case PullRequestMergeMethod::rebase:
        return QStringLiteral("Rebase and merge");
    }
    return {};
}

QList<MergeMethodOption> mergeMethodOptions(bool withInherit, const std::optional<Org>& org)
{
    QList<MergeMethodOption> options;
    if (withInherit) {
        // An organisation without a stored method counts as squash, so the choice reads "Inherit
        // (Squash and merge)".
        const QString inherited = org ? mergeMethodTitle(org->mergeMethod.value_or(PullRequestMergeMethod::squash))
                                      : QStringLiteral("default");
        options.append({ QStringLiteral("inherit"), QStringLiteral("Inherit (") + inherited + QLatin1Char(')') });
    }
    // This order is the order of the options in the select.
    for (const PullRequestMergeMethod method :
        { PullRequestMergeMethod::squash, PullRequestMergeMethod::merge, PullRequestMergeMethod::rebase })
        options.append({ rawValue(method), mergeMethodTitle(method) });
    return options;
}

QString mergeMethodOptionId(const std::optional<PullRequestMergeMethod>& method)
{
    return method ? rawValue(*method) : QStringLiteral("inherit");
}

std::optional<PullRequestMergeMethod> mergeMethodForOptionId(const QString& id)
{
    // Compares against the same raw names that mergeMethodOptionId() hands out, so an id from
    // there maps back to its method.
    for (const PullRequestMergeMethod method :
        { PullRequestMergeMethod::squash, PullRequestMergeMethod::merge, PullRequestMergeMethod::rebase })
        if (rawValue(method) == id)
            return method;
    return std::nullopt;
}

std::optional<QString> PromptPaneState::activeRepoId(const QList<Repo>& repos) const
{
    // The order of these checks is the precedence: a fixed repository wins whatever the scope,
    // then the user's choice, then the first in the list. The chosen id is not looked up in the
    // list, so it is returned even if that repository is absent from it.
    if (fixedRepoId)
        return fixedRepoId;
    if (scope != PromptEditScope::repository)
        return std::nullopt;
    if (!chosenRepoId.isEmpty())
        return chosenRepoId;
    if (!repos.isEmpty())
        return repos.first().id;
    return std::nullopt;
}

std::optional<PromptLayer> PromptPaneState::ownLayer(const std::optional<PromptSettingsResponse>& settings) const
{
    if (!settings)
        return std::nullopt;
    // Switches on editScope() rather than the scope field, because a fixed repository forces the
    // repository layer even while the field still says user.
    switch (editScope()) {
    case PromptEditScope::repository:
        return settings->repository;
    case PromptEditScope::user:
        return settings->user;
    case PromptEditScope::organization:
        return settings->organization;
    }
    return std::nullopt;
}

QList<PromptKind> listedPromptKinds(const PromptSettingsResponse& settings)
{
    QList<PromptKind> kinds { PromptKind::workspace, PromptKind::taskIdentity, PromptKind::commitMessage,
        PromptKind::pullRequest };
    // Review depends on the effective settings, not on the layer being edited, so it is listed
    // even when that layer has no review prompt of its own.
    if (settings.effective.review)
        kinds.append(PromptKind::review);
    return kinds;
}

QString PromptEditorSeed::sourceLabel() const
{
    if (ownPrompt) {
        // Works on a copy so the first letter can be raised: "user" becomes "User". The raw name
        // must not be empty for this.
        QString level = rawValue(scope);
        level[0] = level[0].toUpper();
        return level;
    }
    return QStringLiteral("Inherited from ") + effective.source;
}

bool PromptEditorSeed::canSave(const QString& draft, bool saving) const
{
    return !saving && !draft.trimmed().isEmpty() && draft != baseline();
}

PromptEditorSeed promptEditorSeed(const PromptPaneState& pane, const QList<Repo>& repos,
    const PromptSettingsResponse& settings, const PromptLayer& ownLayer, PromptKind kind)
{
    PromptEditorSeed seed;
    seed.kind = kind;
    seed.scope = pane.editScope();
    seed.repoId = pane.activeRepoId(repos);
    std::optional<PromptValue> value;
    if (kind == PromptKind::review)
        value = ownLayer.review;
    else
        value = ownLayer.value(kind);
    // A stored value may exist without a prompt text; that counts as no override, and the baseline
    // is then the effective prompt.
    seed.ownPrompt = value ? value->prompt : std::nullopt;
    seed.effective = settings.effective.prompt(kind);
    // Zero stands for both a missing value and a missing timestamp.
    const qint64 updatedAt = value ? value->updatedAt.value_or(0) : 0;
    // A save that changes the timestamp changes the identity too, so the editor restarts from the
    // new text. For the user scope with no repository and no timestamp, the second part is empty
    // and the last is 0. The effective prompt is not part of it, so a change there alone keeps the
    // open draft.
    seed.identity = rawValue(seed.scope) + QLatin1Char(':') + seed.repoId.value_or(QString()) + QLatin1Char(':')
        + rawValue(kind) + QLatin1Char(':') + QString::number(updatedAt);
    return seed;
}

} // namespace zelmor
