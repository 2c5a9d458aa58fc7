/*
 * Turns a chosen start point into its row id, its shown label, its hash and the start point sent
 * to the service, and keeps the lists that were loaded for choosing one. The id, label and start
 * point are picked by kind, which is the index of the variant that holds the payload, so the
 * payload read in a matching case is present. The two caches are single process-wide objects that
 * callers fill directly through their public hashes, and TasksArea empties both when the session
 * ends.
 */
#include "features/tasks/TaskStartSelection.h"

namespace zelmor {

QString TaskStartSelection::branchName() const
{
    const QString* name = std::get_if<QString>(&m_payload);
    return name ? *name : QString();
}

QString TaskStartSelection::id() const
{
    // The prefix keeps kinds apart when their own keys are alike: a branch named "12" gives
    // "branch:12" while pull request 12 gives "pr:12".
    switch (kind()) {
    case Kind::branch:
        return QStringLiteral("branch:") + branchName();
    case Kind::pullRequest:
        return QStringLiteral("pr:") + QString::number(pullRequestOption()->number);
    case Kind::linearIssue:
        return QStringLiteral("issue:") + issueOption()->id;
    }
    return QString();
}

QString TaskStartSelection::label() const
{
    switch (kind()) {
    case Kind::branch:
        return branchName();
    case Kind::pullRequest:
        return QLatin1Char('#') + QString::number(pullRequestOption()->number) + QLatin1Char(' ')
            + pullRequestOption()->title;
    case Kind::linearIssue:
        return issueOption()->identifier + QLatin1Char(' ') + issueOption()->title;
    }
    return QString();
}

TaskStart TaskStartSelection::taskStart() const
{
    switch (kind()) {
    case Kind::pullRequest:
        return TaskStart::pullRequest(pullRequestOption()->number);
    case Kind::linearIssue:
        // The issue's id goes to the service; its identifier is used only in the label.
        return TaskStart::linearIssue(issueOption()->id);
    case Kind::branch:
        break;
    }
    return TaskStart::branch(branchName());
}

size_t TaskStartSelection::hashValue(size_t seed) const
{
    // The index goes into the seed before the payload is hashed, so the hash follows the same two
    // things that equality compares: which case is held and its value.
    seed = ::qHash(quint64(m_payload.index()), seed);
    return std::visit([seed](const auto& payload) { return size_t(qHash(payload, seed)); }, m_payload);
}

std::optional<TaskStart> taskStartOf(const std::optional<TaskStartSelection>& selection)
{
    if (!selection)
        return std::nullopt;
    return selection->taskStart();
}

TaskStartOptionsCache& TaskStartOptionsCache::shared()
{
    static TaskStartOptionsCache cache;
    return cache;
}

std::optional<LinearIssuesResponse> TaskStartOptionsCache::unfilteredIssues(const QString& orgId) const
{
    // No entry and a stored reply without issues are different answers: the first gives no value,
    // the second a response with an empty list. The result is a copy, so it outlives a later
    // clear().
    const auto found = unfilteredIssuesByOrg.constFind(orgId);
    if (found == unfilteredIssuesByOrg.constEnd())
        return std::nullopt;
    return *found;
}

void TaskStartOptionsCache::clear()
{
    pullRequestsByRepo.clear();
    unfilteredIssuesByOrg.clear();
}

RepoBranchCache& RepoBranchCache::shared()
{
    static RepoBranchCache cache;
    return cache;
}

std::optional<QList<QString>> RepoBranchCache::entry(const QString& repoId) const
{
    const auto found = byRepo.constFind(repoId);
    if (found == byRepo.constEnd())
        return std::nullopt;
    return *found;
}

void RepoBranchCache::clear()
{
    byRepo.clear();
}

} // namespace zelmor
