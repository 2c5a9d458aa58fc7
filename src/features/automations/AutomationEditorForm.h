#pragma once

// The automation editor's form: every field as the user edits it, what it
// offers (agents, repositories), whether it may be saved, and the request a
// save sends. Pure values; the editor card shows and edits one.

#include "features/automations/AutomationScheduleDraft.h"
#include "models/Automation.h"
#include "models/OrgTeam.h"
#include "models/ProviderStatusInfo.h"
#include "models/Repo.h"
#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QUuid>

#include <functional>

namespace zelmor {

// One request to open the editor and the operation that saves its result.
struct AutomationEditorPresentation {
    using Save = std::function<QCoro::Task<>(SaveAutomationRequest request, std::optional<QString> existingId)>;

    QUuid id = QUuid::createUuid();
    std::optional<Automation> automation;
    std::optional<AutomationStarter> starter;
    QList<OrgTeam> teams;
    Save save;
};

// At most this many repositories per automation.
inline constexpr qsizetype automationMaxRepos = 20;

struct AutomationEditorForm {
    QString name;
    QString prompt;
    QSet<QString> repoIds;
    AutomationScope scope = AutomationScope::personal;
    QString teamId; // empty: none
    QString clusterId; // empty: any cluster
    ProviderID providerId; // empty: none chosen
    QString modelId;
    QString effort;
    AutomationScheduleDraft schedule;
    bool enabled = true;

    // The form's first state for an automation, a starter, or neither.
    static AutomationEditorForm initial(
        const std::optional<Automation>& automation, const std::optional<AutomationStarter>& starter);

    // Online workers, of the chosen cluster when one is chosen.
    QList<WorkerInfo> eligibleWorkers(const QList<WorkerInfo>& workers) const;
    // Ready providers of the eligible workers, first entry per id wins, by display name.
    QList<ProviderStatusInfo> availableProviders(const QList<WorkerInfo>& workers) const;
    std::optional<ProviderStatusInfo> selectedProvider(const QList<ProviderStatusInfo>& available) const;
    std::optional<ProviderModelInfo> selectedModel(const QList<ProviderStatusInfo>& available) const;
    QStringList effortChoices(const QList<ProviderStatusInfo>& available) const;
    QList<Repo> visibleRepos(const QList<Repo>& repos, const QList<OrgTeam>& teams) const;

    // Keeps only the repositories the chosen sharing may use.
    void pruneRepoSelection(const QList<Repo>& repos, const QList<OrgTeam>& teams);
    // Presets agent, model and effort from the preferences when none is chosen.
    void seedAgentDefaults(const QList<ProviderStatusInfo>& available, const UserPreferences& preferences);
    // The ids of the models the selected provider lets a user choose (none
    // without model selection or without a selected provider).
    QStringList selectableModelIds(const QList<ProviderStatusInfo>& available) const;
    // After the selectable models changed: a model no longer offered gives
    // way to the provider's default model, else its first selectable one.
    void normalizeModel(const QList<ProviderStatusInfo>& available);
    // After the effort choices changed: an effort no longer offered gives
    // way to the first one offered.
    void normalizeEffort(const QList<ProviderStatusInfo>& available);

    bool canSave() const;
    // The body of the save; `repos` orders and filters the chosen repositories.
    SaveAutomationRequest buildRequest(const QList<Repo>& repos) const;
};

} // namespace zelmor
