#pragma once

#include "models/UserPreferences.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One entry of a select of the agent defaults pane.
struct AgentDefaultsOption {
    QString id;
    QString title;
    std::optional<QString> providerId;
    QString searchAliases;
    bool operator==(const AgentDefaultsOption&) const = default;
};

// What the agent defaults pane offers, derived from the workers and the
// preferences as they stand.
class AgentDefaultsOptions {
public:
    AgentDefaultsOptions(const QList<WorkerInfo>& workers, const UserPreferences& preferences);

    // The first ready provider of each id over the online workers, by display name.
    const QList<ProviderStatusInfo>& readyProviders() const { return m_ready; }
    const std::optional<ProviderStatusInfo>& defaultProvider() const { return m_default; }
    QStringList effortChoices() const;

    QList<AgentDefaultsOption> agentOptions() const;
    QList<AgentDefaultsOption> modelOptions() const;
    QList<AgentDefaultsOption> effortOptions() const;
    bool modelSearchShown() const;
    // The selects' selections ("" for no default).
    QString agentSelection() const { return m_preferences.defaultProviderId.value_or(ProviderID {}).rawValue; }
    QString modelSelection() const { return m_preferences.defaultModel.value_or(QString()); }
    QString effortSelection() const { return m_preferences.defaultReasoningEffort.value_or(QString()); }
    bool modelAndEffortEnabled() const { return m_preferences.defaultProviderId.has_value(); }
    QString note() const;

    // The efforts a provider offers for a model ("" for none): the model's own
    // list, else the default model's, else the provider's.
    static QStringList effortsFor(const ProviderStatusInfo& provider, const std::optional<QString>& model);
    // The effort kept when `model` is chosen: the saved one when the new model offers it.
    QString effortAfterChoosingModel(const QString& model) const;

    // The preferences a save carries: the three defaults ("" clears), the rest absent.
    static UserPreferences defaultsToSave(const QString& agent, const QString& model, const QString& effort);

private:
    UserPreferences m_preferences;
    QList<ProviderStatusInfo> m_ready;
    std::optional<ProviderStatusInfo> m_default;
};

} // namespace zelmor
