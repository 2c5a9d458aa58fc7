#include "models/PromptSettingsResponse.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PromptValue PromptValue::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PromptValue record;
    record.prompt = reader.optional<QString>(u"prompt"_s);
    record.updatedAt = reader.optional<qint64>(u"updatedAt"_s);
    return record;
}

QJsonObject PromptValue::toJson() const
{
    return JsonWriter().put(u"prompt"_s, prompt).put(u"updatedAt"_s, updatedAt);
}

PromptLayer PromptLayer::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PromptLayer record;
    record.workspace = reader.required<PromptValue>(u"workspace"_s);
    record.taskIdentity = reader.required<PromptValue>(u"taskIdentity"_s);
    record.commitMessage = reader.required<PromptValue>(u"commitMessage"_s);
    record.pullRequest = reader.required<PromptValue>(u"pullRequest"_s);
    record.review = reader.optional<PromptValue>(u"review"_s);
    return record;
}

QJsonObject PromptLayer::toJson() const
{
    return JsonWriter()
        .put(u"workspace"_s, workspace)
        .put(u"taskIdentity"_s, taskIdentity)
        .put(u"commitMessage"_s, commitMessage)
        .put(u"pullRequest"_s, pullRequest)
        .put(u"review"_s, review);
}

EffectivePrompt EffectivePrompt::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    EffectivePrompt record;
    record.prompt = reader.required<QString>(u"prompt"_s);
    record.source = reader.required<QString>(u"source"_s);
    return record;
}

QJsonObject EffectivePrompt::toJson() const
{
    return JsonWriter().put(u"prompt"_s, prompt).put(u"source"_s, source);
}

EffectivePromptLayer EffectivePromptLayer::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    EffectivePromptLayer record;
    record.workspace = reader.required<EffectivePrompt>(u"workspace"_s);
    record.taskIdentity = reader.required<EffectivePrompt>(u"taskIdentity"_s);
    record.commitMessage = reader.required<EffectivePrompt>(u"commitMessage"_s);
    record.pullRequest = reader.required<EffectivePrompt>(u"pullRequest"_s);
    record.review = reader.optional<EffectivePrompt>(u"review"_s);
    return record;
}

QJsonObject EffectivePromptLayer::toJson() const
{
    return JsonWriter()
        .put(u"workspace"_s, workspace)
        .put(u"taskIdentity"_s, taskIdentity)
        .put(u"commitMessage"_s, commitMessage)
        .put(u"pullRequest"_s, pullRequest)
        .put(u"review"_s, review);
}

PromptSettingsResponse PromptSettingsResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PromptSettingsResponse record;
    record.builtIn = reader.required<QMap<QString, QString>>(u"builtIn"_s);
    record.platform = reader.required<PromptLayer>(u"platform"_s);
    record.organization = reader.required<PromptLayer>(u"organization"_s);
    record.user = reader.required<PromptLayer>(u"user"_s);
    record.repository = reader.optional<PromptLayer>(u"repository"_s);
    record.effective = reader.required<EffectivePromptLayer>(u"effective"_s);
    return record;
}

QJsonObject PromptSettingsResponse::toJson() const
{
    return JsonWriter()
        .put(u"builtIn"_s, builtIn)
        .put(u"platform"_s, platform)
        .put(u"organization"_s, organization)
        .put(u"user"_s, user)
        .put(u"repository"_s, repository)
        .put(u"effective"_s, effective);
}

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
        return review.value_or(EffectivePrompt { QString(), u"builtIn"_s });
    }
    return {};
}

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
