/*
 * Converts the task-creation bodies to JSON and reads the routing and the reply back. The record
 * types go through the shared record helpers, driven by each type's jsonFields table. TaskStart
 * has no such table and writes its keys by hand, because the second key depends on its kind.
 */
#include "networking/TaskBodies.h"

namespace zelmor {

QString TaskStart::key() const
{
    switch (m_kind) {
    case Kind::branch:
        return QStringLiteral("branch:") + m_text;
    case Kind::pullRequest:
        // Number 42 gives "pullRequest:42". The prefix keeps it apart from a branch named "42",
        // whose key is "branch:42".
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
    return coding::readRecord<TaskRoutingBody>(value);
}

QJsonObject TaskRoutingBody::toJson() const
{
    return coding::writeRecord(*this);
}

QJsonObject CreateTaskBody::toJson() const
{
    return coding::writeRecord(*this);
}

CreateTaskResponse CreateTaskResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CreateTaskResponse>(value);
}

QJsonObject CreateTaskResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
