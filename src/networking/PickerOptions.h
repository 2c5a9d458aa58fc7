#pragma once

// The start points a new task can be created from: branches, open pull
// requests and Linear issues.

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <optional>

namespace zelmor {

// A repository's branch names in the service's order and its default branch.
struct RepoBranchesResponse {
    QList<QString> branches;
    QString defaultBranch;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("branches", &RepoBranchesResponse::branches),
            field("defaultBranch", &RepoBranchesResponse::defaultBranch),
        };
    }

    bool operator==(const RepoBranchesResponse&) const = default;
    friend size_t qHash(const RepoBranchesResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("number", &RepoPullRequestOption::number),
            field("title", &RepoPullRequestOption::title),
            field("url", &RepoPullRequestOption::url),
            field("headBranch", &RepoPullRequestOption::headBranch),
            field("baseBranch", &RepoPullRequestOption::baseBranch),
            field("author", &RepoPullRequestOption::author),
            field("draft", &RepoPullRequestOption::draft),
            field("fromFork", &RepoPullRequestOption::fromFork),
            field("updatedAt", &RepoPullRequestOption::updatedAt),
        };
    }

    bool operator==(const RepoPullRequestOption&) const = default;
    friend size_t qHash(const RepoPullRequestOption& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static RepoPullRequestOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    qint64 id() const { return number; }
};

// A repository's open pull requests.
struct RepoPullRequestsResponse {
    QList<RepoPullRequestOption> pullRequests;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("pullRequests", &RepoPullRequestsResponse::pullRequests),
        };
    }

    bool operator==(const RepoPullRequestsResponse&) const = default;
    friend size_t qHash(const RepoPullRequestsResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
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

        static constexpr auto jsonFields()
        {
            return std::tuple {
                field("name", &State::name),
                field("type", &State::type),
                field("color", &State::color),
            };
        }

        bool operator==(const State&) const = default;
        friend size_t qHash(const State& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &LinearIssueOption::id),
            field("identifier", &LinearIssueOption::identifier),
            field("title", &LinearIssueOption::title),
            field("url", &LinearIssueOption::url),
            field("state", &LinearIssueOption::state),
            field("priority", &LinearIssueOption::priority),
            field("assignee", &LinearIssueOption::assignee),
            field("updatedAt", &LinearIssueOption::updatedAt),
        };
    }

    bool operator==(const LinearIssueOption&) const = default;
    friend size_t qHash(const LinearIssueOption& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static LinearIssueOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Whether Linear is connected, and the matching issues.
struct LinearIssuesResponse {
    bool connected = false;
    QList<LinearIssueOption> issues;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("connected", &LinearIssuesResponse::connected),
            field("issues", &LinearIssuesResponse::issues),
        };
    }

    bool operator==(const LinearIssuesResponse&) const = default;
    friend size_t qHash(const LinearIssuesResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static LinearIssuesResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
