#include "models/PrWorkspace.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PrDraft PrDraft::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PrDraft>(value);
}

QJsonObject PrDraft::toJson() const
{
    return coding::writeRecord(*this);
}

SavePrDraftRequest SavePrDraftRequest::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SavePrDraftRequest record;
    record.expectedRevision = reader.required<qint64>(u"expectedRevision"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.body = reader.required<QString>(u"body"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.isDraft = reader.required<bool>(u"isDraft"_s);
    record.commitMessage = reader.required<QString>(u"commitMessage"_s);
    record.preparationId = reader.optional<QString>(u"preparationId"_s);
    record.sourceHeadSha = reader.optional<QString>(u"sourceHeadSha"_s);
    record.generated = reader.required<bool>(u"generated"_s);
    return record;
}

QJsonObject SavePrDraftRequest::toJson() const
{
    return JsonWriter()
        .put(u"expectedRevision"_s, expectedRevision)
        .put(u"title"_s, title)
        .put(u"body"_s, body)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"isDraft"_s, isDraft)
        .put(u"commitMessage"_s, commitMessage)
        .putOrNull(u"preparationId"_s, preparationId)
        .putOrNull(u"sourceHeadSha"_s, sourceHeadSha)
        .put(u"generated"_s, generated);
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
    const JsonReader reader(value);
    RunPrActionRequest record;
    record.operationId = reader.required<QString>(u"operationId"_s);
    record.action = reader.required<QString>(u"action"_s);
    record.preparationId = reader.optional<QString>(u"preparationId"_s);
    record.draftRevision = reader.required<qint64>(u"draftRevision"_s);
    return record;
}

QJsonObject RunPrActionRequest::toJson() const
{
    return JsonWriter()
        .put(u"operationId"_s, operationId)
        .put(u"action"_s, action)
        .putOrNull(u"preparationId"_s, preparationId)
        .put(u"draftRevision"_s, draftRevision);
}

UpdatePrMetadataRequest UpdatePrMetadataRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdatePrMetadataRequest>(value);
}

QJsonObject UpdatePrMetadataRequest::toJson() const
{
    return coding::writeRecord(*this);
}

namespace {

// One of the workspace's nullable fields: the key must be there, null or not.
template <typename T> std::optional<T> presentKey(const JsonReader& reader, const QString& key)
{
    if (!reader.contains(key))
        throw DecodingError(DecodingError::Kind::keyNotFound, key, PrWorkspace::missingFieldDescription);
    return reader.optional<T>(key);
}

} // namespace

PrWorkspace PrWorkspace::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrWorkspace record;
    record.draft = presentKey<PrDraft>(reader, u"draft"_s);
    record.preparation = presentKey<GitPreparation>(reader, u"preparation"_s);
    record.github = presentKey<PrGitHub>(reader, u"github"_s);
    record.git = presentKey<GitWorkspaceState>(reader, u"git"_s);
    record.operation = presentKey<PrOperation>(reader, u"operation"_s);
    record.gitError = presentKey<QString>(reader, u"gitError"_s);
    record.githubError = presentKey<QString>(reader, u"githubError"_s);
    record.repoAuth = reader.required<QString>(u"repoAuth"_s);
    record.canWrite = reader.required<bool>(u"canWrite"_s);
    record.agentRunning = reader.required<bool>(u"agentRunning"_s);
    record.mergeMethod = reader.required<QString>(u"mergeMethod"_s);
    return record;
}

QJsonObject PrWorkspace::toJson() const
{
    return JsonWriter()
        .putOrNull(u"draft"_s, draft)
        .putOrNull(u"preparation"_s, preparation)
        .putOrNull(u"github"_s, github)
        .putOrNull(u"git"_s, git)
        .putOrNull(u"operation"_s, operation)
        .putOrNull(u"gitError"_s, gitError)
        .putOrNull(u"githubError"_s, githubError)
        .put(u"repoAuth"_s, repoAuth)
        .put(u"canWrite"_s, canWrite)
        .put(u"agentRunning"_s, agentRunning)
        .put(u"mergeMethod"_s, mergeMethod);
}

} // namespace zelmor
