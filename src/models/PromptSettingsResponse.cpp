/*
 * Reads and writes the prompt settings records through the shared record coding, and picks single
 * entries out of them by enum. A caller goes from the response to a layer by scope and from there
 * to a setting by kind, or straight to the effective text. The lookups return copies, so changing
 * a result leaves the response as it was.
 */
#include "models/PromptSettingsResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PromptValue PromptValue::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PromptValue>(value);
}

QJsonObject PromptValue::toJson() const
{
    return coding::writeRecord(*this);
}

PromptLayer PromptLayer::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PromptLayer>(value);
}

QJsonObject PromptLayer::toJson() const
{
    return coding::writeRecord(*this);
}

EffectivePrompt EffectivePrompt::fromJson(const QJsonValue& value)
{
    return coding::readRecord<EffectivePrompt>(value);
}

QJsonObject EffectivePrompt::toJson() const
{
    return coding::writeRecord(*this);
}

EffectivePromptLayer EffectivePromptLayer::fromJson(const QJsonValue& value)
{
    return coding::readRecord<EffectivePromptLayer>(value);
}

QJsonObject EffectivePromptLayer::toJson() const
{
    return coding::writeRecord(*this);
}

PromptSettingsResponse PromptSettingsResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PromptSettingsResponse>(value);
}

QJsonObject PromptSettingsResponse::toJson() const
{
    return coding::writeRecord(*this);
}

// `review` is the only optional member, hence the only case that needs a fallback.
PromptValue PromptLayer::value(PromptKind kind) const
{
    switch (kind) {
    case PromptKind::workspace:
        return workspace;
    case PromptKind::taskIdentity:
        return taskIdentity;
    case PromptKind::commitMessage:
        return commitMessage;
    case PromptKind::pullRequest:
        return pullRequest;
    case PromptKind::review:
        return review.value_or(PromptValue {});
    }
    return {};
}

EffectivePrompt EffectivePromptLayer::prompt(PromptKind kind) const
{
    switch (kind) {
    case PromptKind::workspace:
        return workspace;
    case PromptKind::taskIdentity:
        return taskIdentity;
    case PromptKind::commitMessage:
        return commitMessage;
    case PromptKind::pullRequest:
        return pullRequest;
    case PromptKind::review:
        // Names a source even without a review prompt, unlike the final return, whose source is
        // empty.
        return review.value_or(EffectivePrompt { QString(), u"builtIn"_s });
    }
    return {};
}

// The user and organization scopes give a set optional in every case. No scope leads to
// `platform`, so that layer cannot be reached here.
std::optional<PromptLayer> PromptSettingsResponse::layer(PromptEditScope scope) const
{
    switch (scope) {
    case PromptEditScope::user:
        return user;
    case PromptEditScope::organization:
        return organization;
    case PromptEditScope::repository:
        return repository;
    }
    return std::nullopt;
}

} // namespace zelmor
