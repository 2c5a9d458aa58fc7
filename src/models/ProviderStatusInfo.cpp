#include "models/ProviderStatusInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderFeatures ProviderFeatures::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderFeatures features;
    features.resumeSession = reader.required<bool>("resumeSession"_L1);
    features.turnSteering = reader.required<bool>("turnSteering"_L1);
    features.modelSelection = reader.required<bool>("modelSelection"_L1);
    features.reasoningEffort = reader.required<bool>("reasoningEffort"_L1);
    features.linkedHandoff = reader.required<bool>("linkedHandoff"_L1);
    features.fastMode = reader.optional<bool>("fastMode"_L1);
    features.planMode = reader.optional<bool>("planMode"_L1);
    features.imageInput = reader.optional<bool>("imageInput"_L1);
    return features;
}

QJsonObject ProviderFeatures::toJson() const
{
    return JsonWriter()
        .put("resumeSession"_L1, resumeSession)
        .put("turnSteering"_L1, turnSteering)
        .put("modelSelection"_L1, modelSelection)
        .put("reasoningEffort"_L1, reasoningEffort)
        .put("linkedHandoff"_L1, linkedHandoff)
        .put("fastMode"_L1, fastMode)
        .put("planMode"_L1, planMode)
        .put("imageInput"_L1, imageInput);
}

ProviderModelInfo ProviderModelInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderModelInfo model;
    model.id = reader.required<QString>("id"_L1);
    model.displayName = reader.required<QString>("displayName"_L1);
    model.isDefault = reader.optional<bool>("isDefault"_L1);
    model.reasoningEfforts = reader.optional<QStringList>("reasoningEfforts"_L1);
    model.supportsFastMode = reader.optional<bool>("supportsFastMode"_L1);
    return model;
}

QJsonObject ProviderModelInfo::toJson() const
{
    return JsonWriter()
        .put("id"_L1, id)
        .put("displayName"_L1, displayName)
        .put("isDefault"_L1, isDefault)
        .put("reasoningEfforts"_L1, reasoningEfforts)
        .put("supportsFastMode"_L1, supportsFastMode);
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
    info.providerId = reader.required<ProviderID>("providerId"_L1);
    info.displayName = reader.required<QString>("displayName"_L1);
    info.readiness = reader.required<QString>("readiness"_L1);
    info.reason = reader.required<QString>("reason"_L1);
    info.detail = reader.optional<QString>("detail"_L1);
    info.version = reader.optional<QString>("version"_L1);
    info.checkedAt = reader.required<qint64>("checkedAt"_L1);
    info.features = reader.required<ProviderFeatures>("features"_L1);
    info.reasoningEfforts = reader.required<QStringList>("reasoningEfforts"_L1);
    info.models = reader.required<QList<ProviderModelInfo>>("models"_L1);
    info.usage = reader.optional<ProviderAccountUsage>("usage"_L1);
    return info;
}

QJsonObject ProviderStatusInfo::toJson() const
{
    return JsonWriter()
        .put("providerId"_L1, providerId)
        .put("displayName"_L1, displayName)
        .put("readiness"_L1, readiness)
        .put("reason"_L1, reason)
        .put("detail"_L1, detail)
        .put("version"_L1, version)
        .put("checkedAt"_L1, checkedAt)
        .put("features"_L1, features)
        .put("reasoningEfforts"_L1, reasoningEfforts)
        .put("models"_L1, models)
        .put("usage"_L1, usage);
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
