#pragma once

// The model menu mapping shared by every place that chooses how an agent runs:
// providers a worker reports, with their models, become menu options whose id is
// the provider id, "|" and the model id (empty for the provider's default row),
// and a chosen id maps back to the provider and model records.
//
// The functions are templates over the provider record so that any record with
// `providerId`, `displayName` and `models` (each model with `id` and
// `displayName`) can be passed; `providerId` may be a string or a value with a
// `rawValue` string.

#include "design_system/ZelmorMenuOption.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zelmor {

namespace detail {

template <typename Id> QString providerRawId(const Id& id)
{
    if constexpr (requires { id.rawValue; })
        return QString(id.rawValue);
    else
        return QString(id);
}

} // namespace detail

template <typename Provider>
QList<ZelmorMenuOption> modelMenuOptions(
    const QList<Provider>& providers, const std::optional<QString>& defaultTitle = std::nullopt)
{
    QList<ZelmorMenuOption> options;
    for (const Provider& provider : providers) {
        const QString providerId = detail::providerRawId(provider.providerId);
        const QString displayName = QString(provider.displayName);
        if (defaultTitle) {
            ZelmorMenuOption row(providerId + QLatin1Char('|'), *defaultTitle);
            row.section = displayName;
            row.providerId = providerId;
            row.searchAliases = displayName;
            options.append(std::move(row));
        }
        for (const auto& model : provider.models) {
            ZelmorMenuOption row(providerId + QLatin1Char('|') + QString(model.id), QString(model.displayName));
            row.section = displayName;
            row.providerId = providerId;
            row.searchAliases = QString(model.id) + QLatin1Char(' ') + displayName;
            options.append(std::move(row));
        }
    }
    return options;
}

// The provider named before the first "|" of `id` (the first one when several
// share that id) and, among its models, the one named by the rest; the default
// row and an unknown model give the provider with no model. No provider: nothing.
template <typename Provider>
auto modelMenuSelection(const QString& id, const QList<Provider>& providers)
    -> std::optional<std::pair<Provider, std::optional<std::decay_t<decltype(providers.first().models.first())>>>>
{
    using Model = std::decay_t<decltype(providers.first().models.first())>;
    const qsizetype bar = id.indexOf(QLatin1Char('|'));
    const QString providerPart = bar < 0 ? id : id.left(bar);
    const QString modelPart = bar < 0 ? QString() : id.mid(bar + 1);
    for (const Provider& provider : providers) {
        if (detail::providerRawId(provider.providerId) != providerPart)
            continue;
        std::optional<Model> model;
        for (const auto& candidate : provider.models) {
            if (QString(candidate.id) == modelPart) {
                model = candidate;
                break;
            }
        }
        return std::pair<Provider, std::optional<Model>>(provider, std::move(model));
    }
    return std::nullopt;
}

} // namespace zelmor
