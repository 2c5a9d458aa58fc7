#include "networking/TaskBodies.h"

namespace zelmor {

QString TaskStart::key() const
{
    switch (m_kind) {
    case Kind::branch:
        return QStringLiteral("branch:") + m_text;
    case Kind::pullRequest:
        return QStringLiteral("pullRequest:") + QString::number(m_number);
    case Kind::linearIssue:
        return QStringLiteral("linearIssue:") + m_text;
    }
    return {};
}

QJsonObject TaskStart::toJson() const
{
    switch (m_kind) {
    case Kind::branch:
        return JsonWriter().put(QStringLiteral("kind"), QStringLiteral("branch")).put(QStringLiteral("branch"), m_text);
    case Kind::pullRequest:
        return JsonWriter()
            .put(QStringLiteral("kind"), QStringLiteral("pullRequest"))
            .put(QStringLiteral("number"), m_number);
    case Kind::linearIssue:
        return JsonWriter()
            .put(QStringLiteral("kind"), QStringLiteral("linearIssue"))
            .put(QStringLiteral("issueId"), m_text);
    }
    return {};
}

TaskRoutingBody TaskRoutingBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    TaskRoutingBody record;
    record.mode = reader.required<QString>(QStringLiteral("mode"));
    record.preferredWorkerId = reader.optional<QString>(QStringLiteral("preferredWorkerId"));
    record.clusterId = reader.optional<QString>(QStringLiteral("clusterId"));
    return record;
}

QJsonObject TaskRoutingBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("mode"), mode)
        .put(QStringLiteral("preferredWorkerId"), preferredWorkerId)
        .put(QStringLiteral("clusterId"), clusterId);
}

QJsonObject CreateTaskBody::toJson() const
{
    QJsonObject object = JsonWriter()
                             .put(QStringLiteral("provider"), provider)
                             .put(QStringLiteral("prompt"), prompt)
                             .put(QStringLiteral("baseBranch"), baseBranch)
                             .put(QStringLiteral("routing"), routing)
                             .put(QStringLiteral("attachments"), attachments)
                             .put(QStringLiteral("clientRequestId"), clientRequestId);
    if (start)
        object.insert(QStringLiteral("start"), start->toJson());
    return object;
}

CreateTaskResponse CreateTaskResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    CreateTaskResponse record;
    record.worktree = reader.required<Worktree>(QStringLiteral("worktree"));
    record.chat = reader.required<Chat>(QStringLiteral("chat"));
    record.job = reader.required<Job>(QStringLiteral("job"));
    return record;
}

QJsonObject CreateTaskResponse::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("worktree"), worktree)
        .put(QStringLiteral("chat"), chat)
        .put(QStringLiteral("job"), job);
}

} // namespace zelmor
