/*
 * Converts the records of the pull request workspace between JSON and C++. Each record has the
 * same pair of methods: `fromJson` builds a new value from a JSON value, and `toJson` gives an
 * object without changing the record. The work itself is left to the shared coding templates, so
 * no conversion rule is written out here. `PrWorkspace` alone can also be written straight to
 * bytes.
 */
#include "models/PrWorkspace.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PrDraft PrDraft::fromJson(const QJsonValue& value)
{
    // The record type is spelled out because the argument is a plain JSON value, from which the
    // template could not deduce it.
    return coding::readRecord<PrDraft>(value);
}

QJsonObject PrDraft::toJson() const
{
    // Here the type is deduced from `*this`, so a body copied to another record needs no change,
    // unlike the one in `fromJson`.
    return coding::writeRecord(*this);
}

SavePrDraftRequest SavePrDraftRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SavePrDraftRequest>(value);
}

QJsonObject SavePrDraftRequest::toJson() const
{
    return coding::writeRecord(*this);
}

GitPreparation GitPreparation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitPreparation>(value);
}

QJsonObject GitPreparation::toJson() const
{
    return coding::writeRecord(*this);
}

PreparePrRequest PreparePrRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PreparePrRequest>(value);
}

QJsonObject PreparePrRequest::toJson() const
{
    return coding::writeRecord(*this);
}

PrTemplate PrTemplate::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrTemplate>(value);
}

QJsonObject PrTemplate::toJson() const
{
    return coding::writeRecord(*this);
}

PreparePrResponse PreparePrResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PreparePrResponse>(value);
}

QJsonObject PreparePrResponse::toJson() const
{
    return coding::writeRecord(*this);
}

PrCheck PrCheck::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrCheck>(value);
}

QJsonObject PrCheck::toJson() const
{
    return coding::writeRecord(*this);
}

PrReviewThread PrReviewThread::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrReviewThread>(value);
}

QJsonObject PrReviewThread::toJson() const
{
    return coding::writeRecord(*this);
}

PrDeployment PrDeployment::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrDeployment>(value);
}

QJsonObject PrDeployment::toJson() const
{
    return coding::writeRecord(*this);
}

PrGitHub PrGitHub::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrGitHub>(value);
}

QJsonObject PrGitHub::toJson() const
{
    return coding::writeRecord(*this);
}

PrOperation PrOperation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrOperation>(value);
}

QJsonObject PrOperation::toJson() const
{
    return coding::writeRecord(*this);
}

PrSync PrSync::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrSync>(value);
}

QJsonObject PrSync::toJson() const
{
    return coding::writeRecord(*this);
}

GitWorkspaceState GitWorkspaceState::fromJson(const QJsonValue& value)
{
    return coding::readRecord<GitWorkspaceState>(value);
}

QJsonObject GitWorkspaceState::toJson() const
{
    return coding::writeRecord(*this);
}

RunPrActionRequest RunPrActionRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RunPrActionRequest>(value);
}

QJsonObject RunPrActionRequest::toJson() const
{
    return coding::writeRecord(*this);
}

UpdatePrMetadataRequest UpdatePrMetadataRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdatePrMetadataRequest>(value);
}

QJsonObject UpdatePrMetadataRequest::toJson() const
{
    return coding::writeRecord(*this);
}

PrWorkspace PrWorkspace::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrWorkspace>(value);
}

QJsonObject PrWorkspace::toJson() const
{
    return coding::writeRecord(*this);
}

// Gives the workspace as bytes through its own template, not by way of `toJson`. A special case
// added by hand to `toJson` would therefore not reach this text; the two methods have to be
// changed together.
QByteArray PrWorkspace::toJsonText() const
{
    return coding::writeRecordText(*this);
}

} // namespace zelmor
