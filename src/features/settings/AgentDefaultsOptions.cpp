/*
 * Turns the reported workers and the saved preferences into the entries of three selects: agent,
 * model and effort. The constructor does the filtering once, reducing the online workers to a
 * sorted list of ready providers and picking the saved default out of it. The option methods then
 * read that state without changing it. A saved agent, model or effort that is no longer offered
 * still gets an entry, so a select can show what is stored. An empty id stands for no default
 * throughout, and `defaultsToSave` turns it back into an absent value.
 */
#include "features/settings/AgentDefaultsOptions.h"

#include "features/settings/SettingsTexts.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace zelmor {

namespace {

const QString notAvailable = QStringLiteral(" — not available right now");

} // namespace

AgentDefaultsOptions::AgentDefaultsOptions(const QList<WorkerInfo>& workers, const UserPreferences& preferences)
    : m_preferences(preferences)
{
    // Ids are marked as seen only once a ready provider is taken, so a worker reporting an agent
    // as not ready does not hide a ready report of the same agent from a later worker.
    QSet<QString> seen;
    for (const WorkerInfo& worker : workers) {
        if (worker.status != WorkerStatus::online || !worker.capabilities)
            continue;
        for (const ProviderStatusInfo& provider : worker.capabilities->providers) {
            if (provider.readiness != QStringLiteral("ready") || seen.contains(provider.providerId.rawValue))
                continue;
            seen.insert(provider.providerId.rawValue);
            m_ready.append(provider);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps providers with equal names in worker order, so the list does not
    // shuffle between rebuilds from the same input.
    std::stable_sort(m_ready.begin(), m_ready.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a.displayName, b.displayName) < 0; });
    // Stays empty when the saved provider is not ready on an online worker; the other methods take
    // that as "saved but unavailable".
    if (preferences.defaultProviderId) {
        for (const ProviderStatusInfo& provider : m_ready)
            if (provider.providerId == *preferences.defaultProviderId) {
                m_default = provider;
                break;
            }
    }
}

// Only the first model flagged as default is consulted. If the chosen model has no list and the
// default model offers low and high, the result is low and high; if neither has a list, the
// provider's own is returned. A list that is present but empty counts as an answer and stops the
// search.
QStringList AgentDefaultsOptions::effortsFor(const ProviderStatusInfo& provider, const std::optional<QString>& model)
{
    if (model) {
        for (const ProviderModelInfo& info : provider.models)
            if (info.id == *model && info.reasoningEfforts)
                return *info.reasoningEfforts;
    }
    for (const ProviderModelInfo& info : provider.models)
        if (info.isDefault.value_or(false)) {
            if (info.reasoningEfforts)
                return *info.reasoningEfforts;
            break;
        }
    return provider.reasoningEfforts;
}

QStringList AgentDefaultsOptions::effortChoices() const
{
    if (!m_default || !m_default->features.reasoningEffort)
        return {};
    // A saved model is ignored when the provider has no model selection, so the efforts then come
    // from the default model or the provider.
    return effortsFor(
        *m_default, m_default->features.modelSelection ? m_preferences.defaultModel : std::optional<QString>());
}

QList<AgentDefaultsOption> AgentDefaultsOptions::agentOptions() const
{
    QList<AgentDefaultsOption> options { { QString(), QStringLiteral("No default — use the worker's agent"), {}, {} } };
    for (const ProviderStatusInfo& provider : m_ready)
        options.append({ provider.providerId.rawValue, provider.displayName, provider.providerId.rawValue, {} });
    const QString saved = agentSelection();
    // With no ready provider to take a display name from, the raw id serves as the title.
    if (!saved.isEmpty() && !m_default)
        options.append({ saved, saved + notAvailable, {}, {} });
    return options;
}

QList<AgentDefaultsOption> AgentDefaultsOptions::modelOptions() const
{
    QList<AgentDefaultsOption> options { { QString(), QStringLiteral("Agent's default model"), {}, {} } };
    bool savedListed = false;
    if (m_default && m_default->features.modelSelection) {
        for (const ProviderModelInfo& model : m_default->models) {
            options.append({ model.id, model.displayName, {}, model.id });
            savedListed = savedListed || model.id == m_preferences.defaultModel;
        }
    }
    // Also reached when the default agent is unavailable or has no model selection, since no
    // models were listed then.
    if (m_preferences.defaultModel && !savedListed)
        options.append({ *m_preferences.defaultModel, *m_preferences.defaultModel + notAvailable, {}, {} });
    return options;
}

bool AgentDefaultsOptions::modelSearchShown() const
{
    // Six models show no search field, seven do.
    return m_default && m_default->features.modelSelection && m_default->models.size() >= 7;
}

QList<AgentDefaultsOption> AgentDefaultsOptions::effortOptions() const
{
    QList<AgentDefaultsOption> options { { QString(), QStringLiteral("Agent's default effort"), {}, {} } };
    const QStringList choices = effortChoices();
    for (const QString& effort : choices)
        options.append({ effort, capitalizedWords(effort), {}, {} });
    const auto& saved = m_preferences.defaultReasoningEffort;
    if (saved && !choices.contains(*saved))
        options.append({ *saved, capitalizedWords(*saved), {}, {} });
    return options;
}

QString AgentDefaultsOptions::note() const
{
    return m_ready.isEmpty()
        ? QStringLiteral("No online worker is reporting a ready agent, so there is nothing to choose from yet.")
        : QStringLiteral("Preselected whenever you start a task or a new conversation, on every device signed in to "
                         "this account.");
}

QString AgentDefaultsOptions::effortAfterChoosingModel(const QString& model) const
{
    const QString saved = m_preferences.defaultReasoningEffort.value_or(QString());
    // Without a ready default provider there is no list to check against, so the saved effort is
    // kept.
    if (!m_default)
        return saved;
    if (saved.isEmpty() || !m_default->features.reasoningEffort)
        return {};
    // An empty `model` normally matches no model id, so the check falls through to the default
    // model's efforts.
    return effortsFor(*m_default, model).contains(saved) ? saved : QString();
}

UserPreferences AgentDefaultsOptions::defaultsToSave(const QString& agent, const QString& model, const QString& effort)
{
    const auto orNone
        = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    UserPreferences preferences;
    if (!agent.isEmpty())
        preferences.defaultProviderId = ProviderID { agent };
    preferences.defaultModel = orNone(model);
    preferences.defaultReasoningEffort = orNone(effort);
    return preferences;
}

} // namespace zelmor
