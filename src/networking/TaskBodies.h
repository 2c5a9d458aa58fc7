#pragma once

// Bodies and reply of task creation, with the start point and the worker
// routing of the new task.

#include "models/AttachmentRef.h"
#include "models/Chat.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"
#include "models/Worktree.h"

#include <optional>

namespace zelmor {

// The point a new task's branch starts from: a branch, an open pull request
// by number, or a Linear issue by identifier. Only written, as {"kind": …}
// and the one key of its case.
class TaskStart {
public:
    enum class Kind { branch, pullRequest, linearIssue };

    static TaskStart branch(const QString& name) { return TaskStart(Kind::branch, name, 0); }
    static TaskStart pullRequest(qint64 number) { return TaskStart(Kind::pullRequest, {}, number); }
    static TaskStart linearIssue(const QString& issueId) { return TaskStart(Kind::linearIssue, issueId, 0); }

    Kind kind() const { return m_kind; }
    // The branch name or the issue identifier; empty for a pull request.
    const QString& text() const { return m_text; }
    // The pull request's number; 0 otherwise.
    qint64 number() const { return m_number; }

    // "branch:" + name, "pullRequest:" + number, or "linearIssue:" + issue id, unescaped.
    QString key() const;

    bool operator==(const TaskStart&) const = default;
    friend size_t qHash(const TaskStart& value, size_t seed = 0)
    {
        return coding::hashFields(seed, qint64(value.m_kind), value.m_text, value.m_number);
    }

    QJsonObject toJson() const;

private:
    TaskStart(Kind kind, QString text, qint64 number)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_number(number)
    { }

    Kind m_kind;
    QString m_text;
    qint64 m_number;
};

// How the service picks the worker of a new task: "cluster" with a
// clusterId, or "auto" with the preferred worker when one is known.
struct TaskRoutingBody {
    QString mode; // "auto" or "cluster" are the values sent
    std::optional<QString> preferredWorkerId;
    std::optional<QString> clusterId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("mode", &TaskRoutingBody::mode),
            field("preferredWorkerId", &TaskRoutingBody::preferredWorkerId),
            field("clusterId", &TaskRoutingBody::clusterId),
        };
    }

    bool operator==(const TaskRoutingBody&) const = default;
    friend size_t qHash(const TaskRoutingBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static TaskRoutingBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating a task (a retried mutation). Only written.
struct CreateTaskBody {
    ProviderSelection provider;
    QString prompt;
    std::optional<QString> baseBranch;
    std::optional<TaskStart> start;
    TaskRoutingBody routing;
    std::optional<QList<AttachmentRef>> attachments; // left out rather than sent empty by the task-creation path
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("provider", &CreateTaskBody::provider),
            field("prompt", &CreateTaskBody::prompt),
            field("baseBranch", &CreateTaskBody::baseBranch),
            field("start", &CreateTaskBody::start),
            field("routing", &CreateTaskBody::routing),
            field("attachments", &CreateTaskBody::attachments),
            field("clientRequestId", &CreateTaskBody::clientRequestId),
        };
    }

    bool operator==(const CreateTaskBody&) const = default;
    friend size_t qHash(const CreateTaskBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    QJsonObject toJson() const;
};

// The reply of creating a task: its worktree, first chat and first job.
struct CreateTaskResponse {
    Worktree worktree;
    Chat chat;
    Job job;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worktree", &CreateTaskResponse::worktree),
            field("chat", &CreateTaskResponse::chat),
            field("job", &CreateTaskResponse::job),
        };
    }

    bool operator==(const CreateTaskResponse&) const = default;
    friend size_t qHash(const CreateTaskResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static CreateTaskResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
