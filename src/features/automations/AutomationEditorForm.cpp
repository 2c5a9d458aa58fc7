/*
 * Holds the rules behind the automation editor's fields: how they are first filled, what may be
 * chosen, and what is sent. Workers are narrowed to eligible ones, those to ready providers, and
 * the chosen provider decides the models and efforts. The methods that take `available` expect
 * that provider list and look the chosen ids up in it on every call, so the form stores ids only.
 * Because effort depends on model and model on provider, changes have to be settled in that order.
 * An empty string in the form means no choice and becomes an absent value in the request.
 */
#include "features/automations/AutomationEditorForm.h"

#include "features/automations/AutomationEditorTexts.h"

#include <algorithm>

namespace zelmor {

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// An unset default flag counts as false, and the first flagged model wins. There is no result when
// no model is flagged, so callers need a fallback of their own.
std::optional<ProviderModelInfo> defaultModelOf(const std::optional<ProviderStatusInfo>& provider)
{
    if (!provider)
        return std::nullopt;
    for (const ProviderModelInfo& model : provider->models) {
        if (model.isDefault.value_or(false))
            return model;
    }
    return std::nullopt;
}

} // namespace

AutomationEditorForm AutomationEditorForm::initial(
    const std::optional<Automation>& automation, const std::optional<AutomationStarter>& starter)
{
    AutomationEditorForm form;
    // A name equal to the one derived from the prompt isn't taken as the user's own. With no
    // starter the field then stays blank, and buildRequest derives a fresh name if the prompt is
    // edited.
    if (automation && automation->name != automationNameFromPrompt(automation->prompt))
        form.name = automation->name;
    else if (starter)
        form.name = starter->name;
    form.prompt = automation ? automation->prompt : (starter ? starter->prompt : QString());
    if (automation) {
        form.repoIds = QSet<QString>(automation->repoIds.cbegin(), automation->repoIds.cend());
        form.scope = automation->scope;
        form.teamId = automation->teamId.value_or(QString());
        form.clusterId = automation->clusterId.value_or(QString());
        form.providerId = automation->provider.providerId;
        form.modelId = automation->provider.model.value_or(QString());
        form.effort = automation->provider.reasoningEffort.value_or(QString());
        form.schedule = AutomationScheduleDraft::fromSchedule(automation->schedule);
        form.enabled = automation->enabled;
    } else {
        form.schedule
            = starter ? AutomationScheduleDraft::forStarter(*starter) : AutomationScheduleDraft::defaultDraft();
    }
    return form;
}

QList<WorkerInfo> AutomationEditorForm::eligibleWorkers(const QList<WorkerInfo>& workers) const
{
    QList<WorkerInfo> eligible;
    for (const WorkerInfo& worker : workers) {
        if (worker.status != WorkerStatus::online)
            continue;
        if (!clusterId.isEmpty() && worker.clusterId != clusterId)
            continue;
        eligible.append(worker);
    }
    return eligible;
}

QList<ProviderStatusInfo> AutomationEditorForm::availableProviders(const QList<WorkerInfo>& workers) const
{
    QList<ProviderStatusInfo> providers;
    QSet<QString> seen;
    for (const WorkerInfo& worker : eligibleWorkers(workers)) {
        if (!worker.capabilities)
            continue;
        for (const ProviderStatusInfo& provider : worker.capabilities->providers) {
            // Only ready entries are marked as seen, so a provider that isn't ready on one worker
            // can still be taken from a later worker where it is.
            if (provider.readiness != QStringLiteral("ready") || seen.contains(provider.providerId.rawValue))
                continue;
            seen.insert(provider.providerId.rawValue);
            providers.append(provider);
        }
    }
    // The stable sort keeps worker order among equal display names. The comparison is
    // case-sensitive, so "Zed" comes before "apple".
    std::stable_sort(providers.begin(), providers.end(),
        [](const ProviderStatusInfo& a, const ProviderStatusInfo& b) { return a.displayName < b.displayName; });
    return providers;
}

std::optional<ProviderStatusInfo> AutomationEditorForm::selectedProvider(
    const QList<ProviderStatusInfo>& available) const
{
    for (const ProviderStatusInfo& provider : available) {
        if (provider.providerId == providerId)
            return provider;
    }
    return std::nullopt;
}

// May return a model whose id differs from modelId: if the provider has no model selection, or no
// longer lists that id, its default model stands in. The result is empty when there is no default
// either.
std::optional<ProviderModelInfo> AutomationEditorForm::selectedModel(const QList<ProviderStatusInfo>& available) const
{
    const std::optional<ProviderStatusInfo> provider = selectedProvider(available);
    if (provider && provider->features.modelSelection) {
        for (const ProviderModelInfo& model : provider->models) {
            if (model.id == modelId)
                return model;
        }
    }
    return defaultModelOf(provider);
}

QStringList AutomationEditorForm::effortChoices(const QList<ProviderStatusInfo>& available) const
{
    const std::optional<ProviderModelInfo> model = selectedModel(available);
    // A model's own list wins even when it is empty, which means no efforts to choose; the
    // provider's list counts only when the model has none set.
    if (model && model->reasoningEfforts)
        return *model->reasoningEfforts;
    const std::optional<ProviderStatusInfo> provider = selectedProvider(available);
    return provider ? provider->reasoningEfforts : QStringList {};
}

QList<Repo> AutomationEditorForm::visibleRepos(const QList<Repo>& repos, const QList<OrgTeam>& teams) const
{
    return automationVisibleRepos(repos, scope, nonEmpty(teamId), teams);
}

void AutomationEditorForm::pruneRepoSelection(const QList<Repo>& repos, const QList<OrgTeam>& teams)
{
    QSet<QString> visible;
    for (const Repo& repo : visibleRepos(repos, teams))
        visible.insert(repo.id);
    // Ids dropped here are gone from the form: switching the sharing back doesn't select them
    // again.
    repoIds.intersect(visible);
}

// Fills the fields in order of dependence: the default model is looked up through providerId, and
// the effort choices through both providerId and modelId. A provider that is already set ends the
// call at once, so an existing automation's choices aren't overwritten. An empty list ends it too,
// which also makes front() valid below.
void AutomationEditorForm::seedAgentDefaults(
    const QList<ProviderStatusInfo>& available, const UserPreferences& preferences)
{
    if (!providerId.rawValue.isEmpty() || available.isEmpty())
        return;
    const std::optional<UserPreferences::ResolvedDefaults> resolved = preferences.resolvedDefaults(available);
    providerId = resolved ? resolved->providerId : available.front().providerId;
    if (resolved && resolved->model)
        modelId = *resolved->model;
    else if (const std::optional<ProviderModelInfo> fallback = defaultModelOf(selectedProvider(available)))
        modelId = fallback->id;
    else
        modelId.clear();
    if (resolved && resolved->reasoningEffort) {
        effort = *resolved->reasoningEffort;
    } else {
        const QStringList choices = effortChoices(available);
        effort = choices.isEmpty() ? QString() : choices.front();
    }
}

QStringList AutomationEditorForm::selectableModelIds(const QList<ProviderStatusInfo>& available) const
{
    QStringList ids;
    const std::optional<ProviderStatusInfo> provider = selectedProvider(available);
    if (provider && provider->features.modelSelection) {
        for (const ProviderModelInfo& model : provider->models)
            ids.append(model.id);
    }
    return ids;
}

void AutomationEditorForm::normalizeModel(const QList<ProviderStatusInfo>& available)
{
    const std::optional<ProviderStatusInfo> provider = selectedProvider(available);
    const QStringList selectable = selectableModelIds(available);
    // Without a matching provider the model is left alone, so a saved choice survives while its
    // provider isn't available. Otherwise, with models a and b offered and c chosen, the default
    // wins if there is one, else a. A provider without model selection offers no ids, so the
    // result is its default or an empty id.
    if (!provider || selectable.contains(modelId))
        return;
    if (const std::optional<ProviderModelInfo> fallback = defaultModelOf(provider))
        modelId = fallback->id;
    else
        modelId = selectable.value(0, QString());
}

// Run this after normalizeModel, since the choices depend on the model. With low and high offered,
// an effort of max becomes low; with nothing offered, the effort is cleared.
void AutomationEditorForm::normalizeEffort(const QList<ProviderStatusInfo>& available)
{
    const QStringList choices = effortChoices(available);
    if (!selectedProvider(available) || choices.contains(effort))
        return;
    effort = choices.value(0, QString());
}

// Needs a prompt that isn't just spaces, 1 to 20 repositories, a team for team sharing, a valid
// schedule and a provider. Model and effort aren't checked, as the request can leave them out.
bool AutomationEditorForm::canSave() const
{
    if (prompt.trimmed().isEmpty())
        return false;
    if (repoIds.isEmpty() || repoIds.size() > automationMaxRepos)
        return false;
    if (scope == AutomationScope::team && teamId.isEmpty())
        return false;
    if (!schedule.isValid())
        return false;
    return !providerId.rawValue.isEmpty();
}

SaveAutomationRequest AutomationEditorForm::buildRequest(const QList<Repo>& repos) const
{
    SaveAutomationRequest request;
    request.prompt = prompt.trimmed();
    const QString trimmedName = name.trimmed();
    // A blank name is derived from the already trimmed prompt; a typed one is cut to 100
    // graphemes, so the cut doesn't split a combined character.
    request.name
        = trimmedName.isEmpty() ? automationNameFromPrompt(request.prompt) : automationLeftGraphemes(trimmedName, 100);
    // Walks `repos` because the chosen ids sit in a set without a stable order. An id that `repos`
    // doesn't contain is left out of the request.
    for (const Repo& repo : repos) {
        if (repoIds.contains(repo.id))
            request.repoIds.append(repo.id);
    }
    request.scope = scope;
    // The form may still hold a team id after the sharing moved away from a team, so it is sent
    // for team scope only.
    request.teamId = scope == AutomationScope::team ? std::optional<QString>(teamId) : std::nullopt;
    request.clusterId = nonEmpty(clusterId);
    request.provider.providerId = providerId;
    request.provider.model = nonEmpty(modelId);
    request.provider.reasoningEffort = nonEmpty(effort);
    request.schedule = schedule.toSchedule();
    request.enabled = enabled;
    return request;
}

} // namespace zelmor
