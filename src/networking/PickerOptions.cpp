#include "networking/PickerOptions.h"

namespace zelmor {

LinearIssueOption::State LinearIssueOption::State::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    State state;
    state.name = reader.required<QString>(QStringLiteral("name"));
    state.type = reader.required<QString>(QStringLiteral("type"));
    state.color = reader.optional<QString>(QStringLiteral("color"));
    return state;
}

QJsonObject LinearIssueOption::State::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("type"), type)
        .put(QStringLiteral("color"), color);
}

RepoBranchesResponse RepoBranchesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RepoBranchesResponse record;
    record.branches = reader.required<QList<QString>>(QStringLiteral("branches"));
    record.defaultBranch = reader.required<QString>(QStringLiteral("defaultBranch"));
    return record;
}

QJsonObject RepoBranchesResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("branches"), branches).put(QStringLiteral("defaultBranch"), defaultBranch);
}

RepoPullRequestOption RepoPullRequestOption::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RepoPullRequestOption record;
    record.number = reader.required<qint64>(QStringLiteral("number"));
    record.title = reader.required<QString>(QStringLiteral("title"));
    record.url = reader.required<QString>(QStringLiteral("url"));
    record.headBranch = reader.required<QString>(QStringLiteral("headBranch"));
    record.baseBranch = reader.required<QString>(QStringLiteral("baseBranch"));
    record.author = reader.optional<QString>(QStringLiteral("author"));
    record.draft = reader.required<bool>(QStringLiteral("draft"));
    record.fromFork = reader.required<bool>(QStringLiteral("fromFork"));
    record.updatedAt = reader.required<double>(QStringLiteral("updatedAt"));
    return record;
}

QJsonObject RepoPullRequestOption::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("number"), number)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("url"), url)
        .put(QStringLiteral("headBranch"), headBranch)
        .put(QStringLiteral("baseBranch"), baseBranch)
        .put(QStringLiteral("author"), author)
        .put(QStringLiteral("draft"), draft)
        .put(QStringLiteral("fromFork"), fromFork)
        .put(QStringLiteral("updatedAt"), updatedAt);
}

RepoPullRequestsResponse RepoPullRequestsResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RepoPullRequestsResponse record;
    record.pullRequests = reader.required<QList<RepoPullRequestOption>>(QStringLiteral("pullRequests"));
    return record;
}

QJsonObject RepoPullRequestsResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("pullRequests"), pullRequests);
}

LinearIssueOption LinearIssueOption::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    LinearIssueOption record;
    record.id = reader.required<QString>(QStringLiteral("id"));
    record.identifier = reader.required<QString>(QStringLiteral("identifier"));
    record.title = reader.required<QString>(QStringLiteral("title"));
    record.url = reader.required<QString>(QStringLiteral("url"));
    record.state = reader.optional<State>(QStringLiteral("state"));
    record.priority = reader.required<qint64>(QStringLiteral("priority"));
    record.assignee = reader.optional<QString>(QStringLiteral("assignee"));
    record.updatedAt = reader.required<double>(QStringLiteral("updatedAt"));
    return record;
}

QJsonObject LinearIssueOption::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("identifier"), identifier)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("url"), url)
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("priority"), priority)
        .put(QStringLiteral("assignee"), assignee)
        .put(QStringLiteral("updatedAt"), updatedAt);
}

LinearIssuesResponse LinearIssuesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    LinearIssuesResponse record;
    record.connected = reader.required<bool>(QStringLiteral("connected"));
    record.issues = reader.required<QList<LinearIssueOption>>(QStringLiteral("issues"));
    return record;
}

QJsonObject LinearIssuesResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("connected"), connected).put(QStringLiteral("issues"), issues);
}

} // namespace zelmor
