/*
 * Converts provider status records to and from JSON, and answers which model and reasoning efforts
 * apply to a given model identifier. The lookups share two searches that return the first match in
 * list order, and differ in what they do when an identifier is unknown or model selection is off.
 * A separate helper turns dashed identifiers into labels.
 */
#include "models/ProviderStatusInfo.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderFeatures ProviderFeatures::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderFeatures>(value);
}

QJsonObject ProviderFeatures::toJson() const
{
    return coding::writeRecord(*this);
}

ProviderModelInfo ProviderModelInfo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderModelInfo>(value);
}

QJsonObject ProviderModelInfo::toJson() const
{
    return coding::writeRecord(*this);
}

namespace {

// The pointer leads into `models`, so it holds only while that list lives unchanged.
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
    // A given identifier is looked up even when model selection is off, and an unknown one gives
    // nothing rather than the default.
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
    // Unlike in `model`, an unknown identifier falls through to the default model.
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
        // A list that is present but empty is returned as it is; only an absent one falls through.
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
    return coding::readRecord<ProviderStatusInfo>(value);
}

QJsonObject ProviderStatusInfo::toJson() const
{
    return coding::writeRecord(*this);
}

QString titleCasedIdentifier(const QString& identifier)
{
    // Empty pieces are dropped, so "gpt--5" gives "Gpt 5" with a single space.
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
            // A surrogate pair is taken as one character, since neither half has a case of its
            // own.
            if (piece.at(i).isHighSurrogate() && i + 1 < piece.size() && piece.at(i + 1).isLowSurrogate())
                length = 2;
            const QString character = piece.mid(i, length);
            const bool isSpace = length == 1 && piece.at(i).isSpace();
            if (isSpace)
                label += character;
            else
                label += atWordStart ? character.toUpper() : character.toLower();
            // Any character but white space ends the word start, digits included: "4o MINI" gives
            // "4o Mini".
            atWordStart = isSpace;
            i += length;
        }
        labels.append(label);
    }
    return labels.join(QLatin1Char(' '));
}

} // namespace zelmor
