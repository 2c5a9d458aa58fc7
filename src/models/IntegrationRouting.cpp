/*
 * Builds, queries and translates the choice between automatic and cluster routing. The variant's
 * current alternative is the sole record of the mode: writing derives the "mode" word from it, and
 * reading uses that word to pick a factory.
 */
#include "models/IntegrationRouting.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

IntegrationRouting IntegrationRouting::automatic(std::optional<QString> preferredWorkerId)
{
    return IntegrationRouting { Automatic { std::move(preferredWorkerId) } };
}

IntegrationRouting IntegrationRouting::cluster(const QString& clusterId)
{
    return IntegrationRouting { Cluster { clusterId } };
}

std::optional<QString> IntegrationRouting::preferredWorkerId() const
{
    if (const auto* automatic = std::get_if<Automatic>(&mode))
        return automatic->preferredWorkerId;
    return std::nullopt;
}

std::optional<QString> IntegrationRouting::clusterId() const
{
    if (const auto* cluster = std::get_if<Cluster>(&mode))
        return cluster->clusterId;
    return std::nullopt;
}

IntegrationRouting IntegrationRouting::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    // Read first because it decides which other key is looked at. {"mode":"cluster"} without a
    // clusterId throws, while {"mode":"auto"} alone gives automatic routing with no preferred
    // worker.
    const QString mode = reader.required<QString>(u"mode"_s);
    if (mode == u"auto")
        return automatic(reader.optional<QString>(u"preferredWorkerId"_s));
    if (mode == u"cluster")
        return cluster(reader.required<QString>(u"clusterId"_s));
    throw DecodingError(DecodingError::Kind::dataCorrupted, u"mode"_s, u"Unknown integration routing mode"_s);
}

QJsonObject IntegrationRouting::toJson() const
{
    // An absent worker is left out by put(), not written as null.
    if (const auto* automatic = std::get_if<Automatic>(&mode))
        return JsonWriter().put(u"mode"_s, u"auto"_s).put(u"preferredWorkerId"_s, automatic->preferredWorkerId);
    return JsonWriter().put(u"mode"_s, u"cluster"_s).put(u"clusterId"_s, std::get<Cluster>(mode).clusterId);
}

} // namespace zelmor
