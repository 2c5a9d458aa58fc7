#pragma once

// The chosen start point of a new task while it is being composed, and the
// process-wide memories of the start-point lists the picker shows at once
// when it opens again.

#include "networking/PickerOptions.h"
#include "networking/TaskBodies.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace zelmor {

// A branch by name, an open pull request or a Linear issue, carrying the
// whole option record so that the picker can draw it. No selection at all
// means the repository's default branch.
class TaskStartSelection {
public:
    enum class Kind { branch = 0, pullRequest = 1, linearIssue = 2 };

    static TaskStartSelection branch(const QString& name) { return TaskStartSelection(Payload(name)); }
    static TaskStartSelection pullRequest(const RepoPullRequestOption& option)
    {
        return TaskStartSelection(Payload(option));
    }
    static TaskStartSelection linearIssue(const LinearIssueOption& option)
    {
        return TaskStartSelection(Payload(option));
    }

    Kind kind() const { return Kind(m_payload.index()); }
    // Empty unless the kind matches.
    QString branchName() const;
    const RepoPullRequestOption* pullRequestOption() const { return std::get_if<RepoPullRequestOption>(&m_payload); }
    const LinearIssueOption* issueOption() const { return std::get_if<LinearIssueOption>(&m_payload); }

    // "branch:" + name, "pr:" + number, "issue:" + issue id.
    QString id() const;
    // The name, "#" + number + " " + title, or identifier + " " + title.
    QString label() const;
    // The service's start point for this selection.
    TaskStart taskStart() const;

    bool operator==(const TaskStartSelection&) const = default;
    // The case index, then the payload.
    size_t hashValue(size_t seed) const;
    friend size_t qHash(const TaskStartSelection& value, size_t seed = 0) { return value.hashValue(seed); }

private:
    using Payload = std::variant<QString, RepoPullRequestOption, LinearIssueOption>;
    explicit TaskStartSelection(Payload payload)
        : m_payload(std::move(payload))
    { }
    Payload m_payload;
};

// The service's start point of an optional selection (none for the default branch).
std::optional<TaskStart> taskStartOf(const std::optional<TaskStartSelection>& selection);

// The last pull-request list of each repository and the last unfiltered
// Linear reply of each organisation. At most one entry per repository and per
// organisation the user opened the picker for (no byte limit: the lists are
// what the service sent for one repository); emptied when the session ends.
class TaskStartOptionsCache {
public:
    static TaskStartOptionsCache& shared();

    QHash<QString, QList<RepoPullRequestOption>> pullRequestsByRepo;
    QHash<QString, LinearIssuesResponse> unfilteredIssuesByOrg;

    std::optional<LinearIssuesResponse> unfilteredIssues(const QString& orgId) const;
    void clear();
};

// The branch names of the last successful, non-empty branch load of each
// repository; one entry per repository, emptied when the session ends.
class RepoBranchCache {
public:
    static RepoBranchCache& shared();

    QHash<QString, QList<QString>> byRepo;

    std::optional<QList<QString>> entry(const QString& repoId) const;
    void clear();
};

} // namespace zelmor
