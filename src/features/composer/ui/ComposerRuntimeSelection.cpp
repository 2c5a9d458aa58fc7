/*
 * Fills the runtime fields from a fitting parked selection, else from the chat, else from the
 * user's defaults, and later checks them against the listed providers. seed() records its result
 * in lastSeededSelection, while the user's model choice leaves that record alone, so a difference
 * from current() marks the selection as touched. validate() repairs effort and modes in place, but
 * leaves a missing provider or model to a new seed().
 */
#include "features/composer/ui/ComposerRuntimeSelection.h"

#include "design_system/ZelmorModelMenu.h"

namespace zelmor {

namespace {

std::optional<ProviderStatusInfo> providerWithId(const QList<ProviderStatusInfo>& providers, const ProviderID& id)
{
    for (const auto& provider : providers) {
        if (provider.providerId == id)
            return provider;
    }
    return std::nullopt;
}

} // namespace

// An empty model or effort becomes an unset optional, while both modes are always set. Seeding
// records this form and not the incoming selection, so a chat without a fast mode value is
// recorded as false and compares equal afterwards.
ProviderSelection ComposerRuntimeSelection::current() const
{
    ProviderSelection selection;
    selection.providerId = providerId;
    if (!modelId.isEmpty())
        selection.model = modelId;
    if (!effort.isEmpty())
        selection.reasoningEffort = effort;
    selection.fastMode = fastMode;
    selection.planMode = planMode;
    return selection;
}

void ComposerRuntimeSelection::reset()
{
    providerId = ProviderID { defaultProvider };
    modelId.clear();
    effort.clear();
    fastMode = false;
    planMode = false;
    lastSeededSelection.reset();
}

std::optional<ProviderModelInfo> ComposerRuntimeSelection::modelWithId(
    const ProviderStatusInfo& provider, const QString& modelId)
{
    if (modelId.isEmpty())
        return std::nullopt;
    for (const auto& model : provider.models) {
        if (model.id == modelId)
            return model;
    }
    return std::nullopt;
}

QStringList ComposerRuntimeSelection::effortList(
    const ProviderStatusInfo& provider, const std::optional<ProviderModelInfo>& model)
{
    if (model && model->reasoningEfforts && !model->reasoningEfforts->isEmpty())
        return *model->reasoningEfforts;
    return provider.reasoningEfforts;
}

std::optional<ProviderStatusInfo> ComposerRuntimeSelection::chosenProvider(
    const QList<ProviderStatusInfo>& providers) const
{
    return providerWithId(providers, providerId);
}

void ComposerRuntimeSelection::apply(const ProviderSelection& selection)
{
    providerId = selection.providerId;
    modelId = selection.model.value_or(QString());
    effort = selection.reasoningEffort.value_or(QString());
    fastMode = selection.fastMode.value_or(false);
    planMode = selection.planMode.value_or(false);
}

void ComposerRuntimeSelection::seed(const ComposerRuntimeInputs& inputs)
{
    const QList<ProviderStatusInfo>& eligible = inputs.eligible;

    // 1. A parked selection that still fits.
    if (inputs.usesParkedSelection && inputs.parkedSelection) {
        const ProviderSelection& parked = *inputs.parkedSelection;
        // With no providers listed there is nothing to check against, so the parked selection is
        // taken as it is.
        bool fits = eligible.isEmpty();
        if (const auto provider = providerWithId(eligible, parked.providerId)) {
            // A parked selection without a model needs only its provider to be listed.
            fits = !parked.model
                || std::any_of(provider->models.begin(), provider->models.end(),
                    [&](const ProviderModelInfo& model) { return model.id == *parked.model; });
        }
        if (fits) {
            apply(parked);
            lastSeededSelection = current();
            // The parked provider and model passed the check above, so
            // validation only corrects the effort and the modes here.
            if (!eligible.isEmpty())
                validate(eligible);
            return;
        }
    }

    // 2. The provider status to start from.
    const std::optional<ProviderSelection>& chat = inputs.chatSelection;
    // Without providers the chat's runtime is taken unchecked. With no chat either, the fields and
    // the seed mark keep their values.
    if (eligible.isEmpty()) {
        if (chat) {
            apply(*chat);
            lastSeededSelection = current();
        }
        return;
    }
    ProviderStatusInfo chosen = eligible.first();
    if (chat) {
        // A chat whose provider is not listed leaves the first eligible one chosen.
        if (const auto same = providerWithId(eligible, chat->providerId))
            chosen = *same;
    }

    // 3. The provider.
    std::optional<UserPreferences::ResolvedDefaults> resolved;
    if (chat) {
        providerId = chosen.providerId;
    } else {
        // Resolved only when there is no chat, so the user's defaults never mix into a chat's
        // runtime in the steps below.
        resolved = inputs.preferences.resolvedDefaults(eligible);
        providerId = resolved ? resolved->providerId : chosen.providerId;
    }

    // 4. The provider status for the rest.
    const ProviderStatusInfo status = providerWithId(eligible, providerId).value_or(chosen);

    // 5. The model.
    if (chat && chat->model) {
        modelId = *chat->model;
    } else if (resolved && resolved->model && status.features.modelSelection && modelWithId(status, *resolved->model)) {
        // A default model counts only if the provider offers model selection and lists that model;
        // otherwise the id stays empty.
        modelId = *resolved->model;
    } else {
        modelId.clear();
    }

    // 6. The effort.
    if (chat && chat->reasoningEffort) {
        effort = *chat->reasoningEffort;
    } else if (resolved && resolved->reasoningEffort) {
        effort = *resolved->reasoningEffort;
    } else {
        // Falls back to the first listed effort: a model listing "low" and "high" gives "low", and
        // one listing none uses the provider's list.
        const QStringList efforts = effortList(status, modelWithId(status, modelId));
        effort = efforts.isEmpty() ? QString() : efforts.first();
    }

    // 7. The modes.
    fastMode = chat ? chat->fastMode.value_or(false) : false;
    planMode = chat ? chat->planMode.value_or(false) : false;

    // 8.
    lastSeededSelection = current();
}

bool ComposerRuntimeSelection::validate(const QList<ProviderStatusInfo>& eligible)
{
    // Must be read before the corrections below, which can make current() differ from the seed
    // mark. The early returns that ask for a seed leave every field unchanged.
    const bool untouched = isUntouched();
    if (eligible.isEmpty())
        return true;
    const auto provider = chosenProvider(eligible);
    if (!provider)
        return true;
    const auto model = modelWithId(*provider, modelId);
    if (!modelId.isEmpty() && !model)
        return true;
    const QStringList efforts = effortList(*provider, model);
    // An effort that is not offered becomes the first one listed: "high" against "low" and
    // "medium" turns into "low". An empty effort stays empty.
    if (!effort.isEmpty() && !efforts.contains(effort))
        effort = efforts.isEmpty() ? QString() : efforts.first();
    // Without a specific model, fast mode is switched off too.
    if (!model || model->supportsFastMode != true)
        fastMode = false;
    if (provider->features.planMode != true)
        planMode = false;
    // Moves the mark along with the corrections, so that they do not look like a change by the
    // user. A selection that was already touched keeps its old mark.
    if (untouched)
        lastSeededSelection = current();
    return false;
}

void ComposerRuntimeSelection::selectModel(const QString& optionId, const QList<ProviderStatusInfo>& eligible)
{
    // An option id that yields no selection from the list changes nothing.
    const auto selection = modelMenuSelection(optionId, eligible);
    if (!selection)
        return;
    applyModelChoice(selection->first, selection->second);
}

// Keeps the current effort if the new model offers it and otherwise takes the first one listed;
// unlike validate(), it also fills an empty effort. The seed mark is not moved, so a choice that
// changes the selection counts as the user's.
void ComposerRuntimeSelection::applyModelChoice(
    const ProviderStatusInfo& provider, const std::optional<ProviderModelInfo>& model)
{
    providerId = provider.providerId;
    modelId = model ? model->id : QString();
    const QStringList efforts = effortList(provider, model);
    if (effort.isEmpty() || !efforts.contains(effort))
        effort = efforts.isEmpty() ? QString() : efforts.first();
    if (!model || model->supportsFastMode != true)
        fastMode = false;
}

// A model id that is empty or not listed yields the provider's own efforts, since modelWithId()
// then finds nothing.
QStringList ComposerRuntimeSelection::effortOptions(const QList<ProviderStatusInfo>& eligible) const
{
    const auto provider = chosenProvider(eligible);
    if (!provider)
        return {};
    return effortList(*provider, modelWithId(*provider, modelId));
}

// Needs the feature on both the provider and a specific listed model, so an empty model id gives
// false.
bool ComposerRuntimeSelection::fastModeAvailable(const QList<ProviderStatusInfo>& eligible) const
{
    const auto provider = chosenProvider(eligible);
    if (!provider || provider->features.fastMode != true)
        return false;
    const auto model = modelWithId(*provider, modelId);
    return model && model->supportsFastMode == true;
}

bool ComposerRuntimeSelection::planModeAvailable(const QList<ProviderStatusInfo>& eligible) const
{
    const auto provider = chosenProvider(eligible);
    return provider && provider->features.planMode == true;
}

// Falls back from the model's name to the provider's, and to the title-cased provider id when the
// provider is not listed.
QString ComposerRuntimeSelection::modelLabel(const QList<ProviderStatusInfo>& eligible) const
{
    const auto provider = chosenProvider(eligible);
    if (provider) {
        if (const auto model = modelWithId(*provider, modelId))
            return model->displayName;
        return provider->displayName;
    }
    return titleCasedIdentifier(providerId.rawValue);
}

} // namespace zelmor
