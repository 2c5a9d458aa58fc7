#include "models/PullRequestStatus.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

PullRequestCheck PullRequestCheck::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PullRequestCheck record;
    record.name = reader.required<QString>(u"name"_s);
    record.status = reader.required<QString>(u"status"_s);
    record.conclusion = reader.optional<QString>(u"conclusion"_s);
    record.url = reader.optional<QString>(u"url"_s);
    return record;
}

QJsonObject PullRequestCheck::toJson() const
{
    return JsonWriter()
        .put(u"name"_s, name)
        .put(u"status"_s, status)
        .put(u"conclusion"_s, conclusion)
        .put(u"url"_s, url);
}

PullRequestStatus PullRequestStatus::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PullRequestStatus record;
    record.number = reader.required<qint64>(u"number"_s);
    record.url = reader.required<QString>(u"url"_s);
    record.title = reader.required<QString>(u"title"_s);
    record.body = reader.optional<QString>(u"body"_s);
    record.state = reader.required<QString>(u"state"_s);
    record.draft = reader.required<bool>(u"draft"_s);
    record.headSha = reader.required<QString>(u"headSha"_s);
    record.mergeState = reader.required<PullRequestMergeState>(u"mergeState"_s);
    record.checks = reader.required<QList<PullRequestCheck>>(u"checks"_s);
    record.checksAvailable = reader.required<bool>(u"checksAvailable"_s);
    record.checkedAt = reader.required<qint64>(u"checkedAt"_s);
    return record;
}

QJsonObject PullRequestStatus::toJson() const
{
    return JsonWriter()
        .put(u"number"_s, number)
        .put(u"url"_s, url)
        .put(u"title"_s, title)
        .put(u"body"_s, body)
        .put(u"state"_s, state)
        .put(u"draft"_s, draft)
        .put(u"headSha"_s, headSha)
        .put(u"mergeState"_s, mergeState)
        .put(u"checks"_s, checks)
        .put(u"checksAvailable"_s, checksAvailable)
        .put(u"checkedAt"_s, checkedAt);
}

MergePullRequestResponse MergePullRequestResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    MergePullRequestResponse record;
    record.merged = reader.required<bool>(u"merged"_s);
    record.message = reader.required<QString>(u"message"_s);
    record.sha = reader.optional<QString>(u"sha"_s);
    return record;
}

QJsonObject MergePullRequestResponse::toJson() const
{
    return JsonWriter().put(u"merged"_s, merged).put(u"message"_s, message).put(u"sha"_s, sha);
}

} // namespace zelmor
