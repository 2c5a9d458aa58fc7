#include "models/PrWorkspace.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PrDraft PrDraft::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrDraft record;
    record.revision = reader.required<qint64>(u"revision"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.body = reader.required<QString>(u"body"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.isDraft = reader.required<bool>(u"isDraft"_s);
    record.commitMessage = reader.required<QString>(u"commitMessage"_s);
    record.preparationId = reader.optional<QString>(u"preparationId"_s);
    record.sourceHeadSha = reader.optional<QString>(u"sourceHeadSha"_s);
    record.generated = reader.required<bool>(u"generated"_s);
    record.updatedAt = reader.required<qint64>(u"updatedAt"_s);
    return record;
}

QJsonObject PrDraft::toJson() const
{
    return JsonWriter()
        .put(u"revision"_s, revision)
        .put(u"title"_s, title)
        .put(u"body"_s, body)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"isDraft"_s, isDraft)
        .put(u"commitMessage"_s, commitMessage)
        .put(u"preparationId"_s, preparationId)
        .put(u"sourceHeadSha"_s, sourceHeadSha)
        .put(u"generated"_s, generated)
        .put(u"updatedAt"_s, updatedAt);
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
    const JsonReader reader(value);
    GitPreparation record;
    record.id = reader.required<QString>(u"id"_s);
    record.branch = reader.required<QString>(u"branch"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.headSha = reader.required<QString>(u"headSha"_s);
    record.baseSha = reader.required<QString>(u"baseSha"_s);
    record.treeFingerprint = reader.required<QString>(u"treeFingerprint"_s);
    record.paths = reader.optional<QList<QString>>(u"paths"_s);
    record.createdAt = reader.required<qint64>(u"createdAt"_s);
    return record;
}

QJsonObject GitPreparation::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"branch"_s, branch)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"headSha"_s, headSha)
        .put(u"baseSha"_s, baseSha)
        .put(u"treeFingerprint"_s, treeFingerprint)
        .put(u"paths"_s, paths)
        .put(u"createdAt"_s, createdAt);
}

PreparePrRequest PreparePrRequest::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PreparePrRequest record;
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.paths = reader.optional<QList<QString>>(u"paths"_s);
    record.generate = reader.required<bool>(u"generate"_s);
    record.providerId = reader.optional<QString>(u"providerId"_s);
    record.templatePath = reader.optional<QString>(u"templatePath"_s);
    record.refresh = reader.optional<bool>(u"refresh"_s);
    record.model = reader.optional<QString>(u"model"_s);
    record.inferCommitConvention = reader.optional<bool>(u"inferCommitConvention"_s);
    return record;
}

QJsonObject PreparePrRequest::toJson() const
{
    return JsonWriter()
        .put(u"baseBranch"_s, baseBranch)
        .put(u"paths"_s, paths)
        .put(u"generate"_s, generate)
        .put(u"providerId"_s, providerId)
        .put(u"templatePath"_s, templatePath)
        .put(u"refresh"_s, refresh)
        .put(u"model"_s, model)
        .put(u"inferCommitConvention"_s, inferCommitConvention);
}

PrTemplate PrTemplate::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return PrTemplate { reader.required<QString>(u"path"_s), reader.required<QString>(u"content"_s) };
}

QJsonObject PrTemplate::toJson() const
{
    return JsonWriter().put(u"path"_s, path).put(u"content"_s, content);
}

PreparePrResponse PreparePrResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PreparePrResponse record;
    record.preparation = reader.required<GitPreparation>(u"preparation"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.body = reader.required<QString>(u"body"_s);
    record.commitMessage = reader.required<QString>(u"commitMessage"_s);
    record.generated = reader.required<bool>(u"generated"_s);
    record.templates = reader.required<QList<PrTemplate>>(u"templates"_s);
    record.providerId = reader.required<QString>(u"providerId"_s);
    record.model = reader.optional<QString>(u"model"_s);
    record.generationError = reader.optional<QString>(u"generationError"_s);
    return record;
}

QJsonObject PreparePrResponse::toJson() const
{
    return JsonWriter()
        .put(u"preparation"_s, preparation)
        .put(u"title"_s, title)
        .put(u"body"_s, body)
        .put(u"commitMessage"_s, commitMessage)
        .put(u"generated"_s, generated)
        .put(u"templates"_s, templates)
        .put(u"providerId"_s, providerId)
        .put(u"model"_s, model)
        .put(u"generationError"_s, generationError);
}

PrCheck PrCheck::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrCheck record;
    record.id = reader.required<QString>(u"id"_s);
    record.name = reader.required<QString>(u"name"_s);
    record.status = reader.required<QString>(u"status"_s);
    record.conclusion = reader.optional<QString>(u"conclusion"_s);
    record.url = reader.optional<QString>(u"url"_s);
    record.headSha = reader.required<QString>(u"headSha"_s);
    record.startedAt = reader.optional<QString>(u"startedAt"_s);
    record.completedAt = reader.optional<QString>(u"completedAt"_s);
    record.required = reader.optional<bool>(u"required"_s);
    return record;
}

QJsonObject PrCheck::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"name"_s, name)
        .put(u"status"_s, status)
        .put(u"conclusion"_s, conclusion)
        .put(u"url"_s, url)
        .put(u"headSha"_s, headSha)
        .put(u"startedAt"_s, startedAt)
        .put(u"completedAt"_s, completedAt)
        .put(u"required"_s, required);
}

PrReviewThread PrReviewThread::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrReviewThread record;
    record.id = reader.required<QString>(u"id"_s);
    record.path = reader.required<QString>(u"path"_s);
    record.line = reader.optional<qint64>(u"line"_s);
    record.body = reader.required<QString>(u"body"_s);
    record.author = reader.required<QString>(u"author"_s);
    record.url = reader.required<QString>(u"url"_s);
    record.resolved = reader.required<bool>(u"resolved"_s);
    return record;
}

QJsonObject PrReviewThread::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"path"_s, path)
        .put(u"line"_s, line)
        .put(u"body"_s, body)
        .put(u"author"_s, author)
        .put(u"url"_s, url)
        .put(u"resolved"_s, resolved);
}

PrDeployment PrDeployment::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return PrDeployment { reader.required<QString>(u"name"_s), reader.required<QString>(u"state"_s),
        reader.optional<QString>(u"url"_s) };
}

QJsonObject PrDeployment::toJson() const
{
    return JsonWriter().put(u"name"_s, name).put(u"state"_s, state).put(u"url"_s, url);
}

PrGitHub PrGitHub::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrGitHub record;
    record.status = reader.required<PullRequestStatus>(u"status"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.headBranch = reader.required<QString>(u"headBranch"_s);
    record.checks = reader.required<QList<PrCheck>>(u"checks"_s);
    record.historicalChecks = reader.required<QList<PrCheck>>(u"historicalChecks"_s);
    record.checksComplete = reader.required<bool>(u"checksComplete"_s);
    record.reviewDecision = reader.optional<QString>(u"reviewDecision"_s);
    record.reviewsAvailable = reader.required<bool>(u"reviewsAvailable"_s);
    record.threads = reader.required<QList<PrReviewThread>>(u"threads"_s);
    record.deployments = reader.required<QList<PrDeployment>>(u"deployments"_s);
    record.metadataRevision = reader.required<QString>(u"metadataRevision"_s);
    return record;
}

QJsonObject PrGitHub::toJson() const
{
    return JsonWriter()
        .put(u"status"_s, status)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"headBranch"_s, headBranch)
        .put(u"checks"_s, checks)
        .put(u"historicalChecks"_s, historicalChecks)
        .put(u"checksComplete"_s, checksComplete)
        .put(u"reviewDecision"_s, reviewDecision)
        .put(u"reviewsAvailable"_s, reviewsAvailable)
        .put(u"threads"_s, threads)
        .put(u"deployments"_s, deployments)
        .put(u"metadataRevision"_s, metadataRevision);
}

PrOperation PrOperation::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PrOperation record;
    record.id = reader.required<QString>(u"id"_s);
    record.action = reader.required<QString>(u"action"_s);
    record.phase = reader.required<QString>(u"phase"_s);
    record.status = reader.required<QString>(u"status"_s);
    record.error = reader.optional<QString>(u"error"_s);
    record.sha = reader.optional<QString>(u"sha"_s);
    record.pushed = reader.required<bool>(u"pushed"_s);
    record.updatedAt = reader.required<qint64>(u"updatedAt"_s);
    record.preparationId = reader.optional<QString>(u"preparationId"_s);
    record.draftRevision = reader.required<qint64>(u"draftRevision"_s);
    return record;
}

QJsonObject PrOperation::toJson() const
{
    return JsonWriter()
        .put(u"id"_s, id)
        .put(u"action"_s, action)
        .put(u"phase"_s, phase)
        .put(u"status"_s, status)
        .put(u"error"_s, error)
        .put(u"sha"_s, sha)
        .put(u"pushed"_s, pushed)
        .put(u"updatedAt"_s, updatedAt)
        .put(u"preparationId"_s, preparationId)
        .put(u"draftRevision"_s, draftRevision);
}

PrSync PrSync::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return PrSync { reader.required<QString>(u"operationId"_s), reader.required<QString>(u"target"_s),
        reader.required<QString>(u"headBefore"_s) };
}

QJsonObject PrSync::toJson() const
{
    return JsonWriter().put(u"operationId"_s, operationId).put(u"target"_s, target).put(u"headBefore"_s, headBefore);
}

GitWorkspaceState GitWorkspaceState::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    GitWorkspaceState record;
    record.branch = reader.required<QString>(u"branch"_s);
    record.baseBranch = reader.required<QString>(u"baseBranch"_s);
    record.headSha = reader.required<QString>(u"headSha"_s);
    record.baseSha = reader.required<QString>(u"baseSha"_s);
    record.workingTreeFingerprint = reader.required<QString>(u"workingTreeFingerprint"_s);
    record.changes = reader.required<QList<FileChange>>(u"changes"_s);
    record.commits = reader.required<QList<GitCommit>>(u"commits"_s);
    record.ahead = reader.required<qint64>(u"ahead"_s);
    record.behind = reader.required<qint64>(u"behind"_s);
    record.baseBehind = reader.required<qint64>(u"baseBehind"_s);
    record.remoteHeadSha = reader.optional<QString>(u"remoteHeadSha"_s);
    record.conflicts = reader.required<QList<QString>>(u"conflicts"_s);
    record.sync = reader.optional<PrSync>(u"sync"_s);
    record.checkedAt = reader.required<qint64>(u"checkedAt"_s);
    return record;
}

QJsonObject GitWorkspaceState::toJson() const
{
    return JsonWriter()
        .put(u"branch"_s, branch)
        .put(u"baseBranch"_s, baseBranch)
        .put(u"headSha"_s, headSha)
        .put(u"baseSha"_s, baseSha)
        .put(u"workingTreeFingerprint"_s, workingTreeFingerprint)
        .put(u"changes"_s, changes)
        .put(u"commits"_s, commits)
        .put(u"ahead"_s, ahead)
        .put(u"behind"_s, behind)
        .put(u"baseBehind"_s, baseBehind)
        .put(u"remoteHeadSha"_s, remoteHeadSha)
        .put(u"conflicts"_s, conflicts)
        .put(u"sync"_s, sync)
        .put(u"checkedAt"_s, checkedAt);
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
    const JsonReader reader(value);
    return UpdatePrMetadataRequest { reader.required<QString>(u"operationId"_s),
        reader.required<qint64>(u"draftRevision"_s), reader.required<QString>(u"expectedMetadataRevision"_s) };
}

QJsonObject UpdatePrMetadataRequest::toJson() const
{
    return JsonWriter()
        .put(u"operationId"_s, operationId)
        .put(u"draftRevision"_s, draftRevision)
        .put(u"expectedMetadataRevision"_s, expectedMetadataRevision);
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
