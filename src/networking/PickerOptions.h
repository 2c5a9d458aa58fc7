#pragma once

// The start points a new task can be created from: branches, open pull
// requests and Linear issues.

#include "models/JsonCoding.h"

#include <optional>

namespace zelmor {

// A repository's branch names in the service's order and its default branch.
struct RepoBranchesResponse {
    QList<QString> branches;
    QString defaultBranch;

    bool operator==(const RepoBranchesResponse&) const = default;
    friend size_t qHash(const RepoBranchesResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.branches, value.defaultBranch);
    }

    static RepoBranchesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// An open pull request offered as a start point; identified by `number`.
struct RepoPullRequestOption {
    qint64 number = 0;
    QString title;
    QString url; // plain text, not checked
    QString headBranch;
    QString baseBranch;
    std::optional<QString> author;
    bool draft = false;
    bool fromFork = false; // such a pull request cannot be chosen
    double updatedAt = 0; // milliseconds since 1970, may carry a fraction

    bool operator==(const RepoPullRequestOption&) const = default;
    friend size_t qHash(const RepoPullRequestOption& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.number, value.title, value.url, value.headBranch, value.baseBranch,
            value.author, value.draft, value.fromFork, value.updatedAt);
    }

    static RepoPullRequestOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    qint64 id() const { return number; }
};

// A repository's open pull requests.
struct RepoPullRequestsResponse {
    QList<RepoPullRequestOption> pullRequests;

    bool operator==(const RepoPullRequestsResponse&) const = default;
    friend size_t qHash(const RepoPullRequestsResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.pullRequests);
    }

    static RepoPullRequestsResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A Linear issue offered as a start point; identified by `id`.
struct LinearIssueOption {
    // A workflow state of an issue.
    struct State {
        QString name;
        QString type; // Linear's category: "started", "completed", "canceled" …
        std::optional<QString> color;

        bool operator==(const State&) const = default;
        friend size_t qHash(const State& value, size_t seed = 0)
        {
            return coding::hashFields(seed, value.name, value.type, value.color);
        }

        static State fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
    };

    QString id;
    QString identifier; // the key shown to people
    QString title;
    QString url; // plain text, not checked
    std::optional<State> state;
    qint64 priority = 0;
    std::optional<QString> assignee;
    double updatedAt = 0; // milliseconds since 1970, may carry a fraction

    bool operator==(const LinearIssueOption&) const = default;
    friend size_t qHash(const LinearIssueOption& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.id, value.identifier, value.title, value.url, value.state, value.priority,
            value.assignee, value.updatedAt);
    }

    static LinearIssueOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Whether Linear is connected, and the matching issues.
struct LinearIssuesResponse {
    bool connected = false;
    QList<LinearIssueOption> issues;

    bool operator==(const LinearIssuesResponse&) const = default;
    friend size_t qHash(const LinearIssuesResponse& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.connected, value.issues);
    }

    static LinearIssuesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
