#include "models/ProviderStatusInfo.h"

namespace zelmor {

ProviderFeatures ProviderFeatures::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderFeatures features;
    features.resumeSession = reader.required<bool>(QStringLiteral("resumeSession"));
    features.turnSteering = reader.required<bool>(QStringLiteral("turnSteering"));
    features.modelSelection = reader.required<bool>(QStringLiteral("modelSelection"));
    features.reasoningEffort = reader.required<bool>(QStringLiteral("reasoningEffort"));
    features.linkedHandoff = reader.required<bool>(QStringLiteral("linkedHandoff"));
    features.fastMode = reader.optional<bool>(QStringLiteral("fastMode"));
    features.planMode = reader.optional<bool>(QStringLiteral("planMode"));
    features.imageInput = reader.optional<bool>(QStringLiteral("imageInput"));
    return features;
}

QJsonObject ProviderFeatures::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("resumeSession"), resumeSession)
        .put(QStringLiteral("turnSteering"), turnSteering)
        .put(QStringLiteral("modelSelection"), modelSelection)
        .put(QStringLiteral("reasoningEffort"), reasoningEffort)
        .put(QStringLiteral("linkedHandoff"), linkedHandoff)
        .put(QStringLiteral("fastMode"), fastMode)
        .put(QStringLiteral("planMode"), planMode)
        .put(QStringLiteral("imageInput"), imageInput);
}

ProviderModelInfo ProviderModelInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderModelInfo model;
    model.id = reader.required<QString>(QStringLiteral("id"));
    model.displayName = reader.required<QString>(QStringLiteral("displayName"));
    model.isDefault = reader.optional<bool>(QStringLiteral("isDefault"));
    model.reasoningEfforts = reader.optional<QStringList>(QStringLiteral("reasoningEfforts"));
    model.supportsFastMode = reader.optional<bool>(QStringLiteral("supportsFastMode"));
    return model;
}

QJsonObject ProviderModelInfo::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("displayName"), displayName)
        .put(QStringLiteral("isDefault"), isDefault)
        .put(QStringLiteral("reasoningEfforts"), reasoningEfforts)
        .put(QStringLiteral("supportsFastMode"), supportsFastMode);
}

namespace {

const ProviderModelInfo* firstWithId(const QList<ProviderModelInfo>& models, const QString& id)
{
    for (const ProviderModelInfo& model : models) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

const ProviderModelInfo* firstDefault(const QList<ProviderModelInfo>& models)
{
    for (const ProviderModelInfo& model : models) {
        if (model.isDefault.value_or(false))
            return &model;
    }
    return nullptr;
}

std::optional<ProviderModelInfo> copyOf(const ProviderModelInfo* model)
{
    if (!model)
        return std::nullopt;
    return *model;
}

} // namespace

std::optional<ProviderModelInfo> ProviderStatusInfo::model(const std::optional<QString>& modelId) const
{
    if (modelId && !modelId->isEmpty())
        return copyOf(firstWithId(models, *modelId));
    if (!features.modelSelection)
        return std::nullopt;
    return copyOf(firstDefault(models));
}

std::optional<ProviderModelInfo> ProviderStatusInfo::selectableModel(const std::optional<QString>& modelId) const
{
    if (!features.modelSelection)
        return std::nullopt;
    if (modelId) {
        if (const ProviderModelInfo* match = firstWithId(models, *modelId))
            return *match;
    }
    return copyOf(firstDefault(models));
}

QStringList ProviderStatusInfo::reasoningEffortsFor(const std::optional<QString>& modelId) const
{
    if (modelId) {
        const ProviderModelInfo* match = firstWithId(models, *modelId);
        if (match && match->reasoningEfforts)
            return *match->reasoningEfforts;
    }
    const ProviderModelInfo* defaultModel = firstDefault(models);
    if (defaultModel && defaultModel->reasoningEfforts)
        return *defaultModel->reasoningEfforts;
    return reasoningEfforts;
}

ProviderStatusInfo ProviderStatusInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderStatusInfo info;
    info.providerId = reader.required<ProviderID>(QStringLiteral("providerId"));
    info.displayName = reader.required<QString>(QStringLiteral("displayName"));
    info.readiness = reader.required<QString>(QStringLiteral("readiness"));
    info.reason = reader.required<QString>(QStringLiteral("reason"));
    info.detail = reader.optional<QString>(QStringLiteral("detail"));
    info.version = reader.optional<QString>(QStringLiteral("version"));
    info.checkedAt = reader.required<qint64>(QStringLiteral("checkedAt"));
    info.features = reader.required<ProviderFeatures>(QStringLiteral("features"));
    info.reasoningEfforts = reader.required<QStringList>(QStringLiteral("reasoningEfforts"));
    info.models = reader.required<QList<ProviderModelInfo>>(QStringLiteral("models"));
    info.usage = reader.optional<ProviderAccountUsage>(QStringLiteral("usage"));
    return info;
}

QJsonObject ProviderStatusInfo::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("providerId"), providerId)
        .put(QStringLiteral("displayName"), displayName)
        .put(QStringLiteral("readiness"), readiness)
        .put(QStringLiteral("reason"), reason)
        .put(QStringLiteral("detail"), detail)
        .put(QStringLiteral("version"), version)
        .put(QStringLiteral("checkedAt"), checkedAt)
        .put(QStringLiteral("features"), features)
        .put(QStringLiteral("reasoningEfforts"), reasoningEfforts)
        .put(QStringLiteral("models"), models)
        .put(QStringLiteral("usage"), usage);
}

QString titleCasedIdentifier(const QString& identifier)
{
    const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    QStringList labels;
    labels.reserve(pieces.size());
    for (const QString& piece : pieces) {
        // Within a piece, words are separated by white space: each word's
        // first character goes to upper case and the rest to lower case.
        QString label;
        label.reserve(piece.size());
        bool atWordStart = true;
        for (qsizetype i = 0; i < piece.size();) {
            qsizetype length = 1;
            if (piece.at(i).isHighSurrogate() && i + 1 < piece.size() && piece.at(i + 1).isLowSurrogate())
                length = 2;
            const QString character = piece.mid(i, length);
            const bool isSpace = length == 1 && piece.at(i).isSpace();
            if (isSpace)
                label += character;
            else
                label += atWordStart ? character.toUpper() : character.toLower();
            atWordStart = isSpace;
            i += length;
        }
        labels.append(label);
    }
    return labels.join(QLatin1Char(' '));
}

} // namespace zelmor
