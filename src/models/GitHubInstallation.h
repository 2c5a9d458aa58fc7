/*
 * Defines the records for an organisation's GitHub connection and for the repositories it can add.
 * The status reply may hold an installation, and the repository reply holds a list of options.
 * Each record has a table tying JSON keys to members, and its conversions and hash go through the
 * shared record helpers.
 */
#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"
#include "models/Repo.h"

namespace zelmor {

// The organisation's GitHub App installation.
struct GitHubInstallation {
    qint64 installationId = 0;
    QString accountLogin;
    // Kept as text rather than an enumeration, so an unfamiliar status is stored as it came and
    // just makes isConnected() false.
    QString status; // free text
    qint64 createdAt = 0;

    // The installation counts as connected only when its status is exactly "active".
    bool isConnected() const { return status == QLatin1String("active"); }

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("installationId", &GitHubInstallation::installationId),
            field("accountLogin", &GitHubInstallation::accountLogin),
            field("status", &GitHubInstallation::status),
            field("createdAt", &GitHubInstallation::createdAt),
        };
    }

    bool operator==(const GitHubInstallation&) const = default;
    friend size_t qHash(const GitHubInstallation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitHubInstallation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's GitHub state.
struct GitHubStatusResponse {
    // Holding a value does not mean connected: an installation whose status is "pending" is
    // present, yet its isConnected() is false. Check both.
    std::optional<GitHubInstallation> installation; // absent while the App is not installed
    QString installUrl;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("installation", &GitHubStatusResponse::installation),
            field("installUrl", &GitHubStatusResponse::installUrl),
        };
    }

    bool operator==(const GitHubStatusResponse&) const = default;
    friend size_t qHash(const GitHubStatusResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitHubStatusResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A GitHub repository offered for adding; identified in lists by `githubRepoId`.
struct GitHubRepoOption {
    qint64 githubRepoId = 0;
    QString fullName;
    // The member cannot share its key's name because "private" is a C++ keyword, so the field
    // table maps one to the other.
    bool isPrivate = false; // JSON key "private"
    QString defaultBranch;
    std::optional<QString> ownerAvatarUrl;
    std::optional<RepoIcon> icon;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("githubRepoId", &GitHubRepoOption::githubRepoId),
            field("fullName", &GitHubRepoOption::fullName),
            field("private", &GitHubRepoOption::isPrivate),
            field("defaultBranch", &GitHubRepoOption::defaultBranch),
            field("ownerAvatarUrl", &GitHubRepoOption::ownerAvatarUrl),
            field("icon", &GitHubRepoOption::icon),
        };
    }

    // Compares every member, not just the identifier: the same repository with another default
    // branch is unequal. To find a repository in a list, compare `githubRepoId` instead.
    bool operator==(const GitHubRepoOption&) const = default;
    friend size_t qHash(const GitHubRepoOption& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitHubRepoOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The GitHub repositories that can be added.
struct GitHubReposResponse {
    QList<GitHubRepoOption> repos;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("repos", &GitHubReposResponse::repos),
        };
    }

    // List equality depends on order, so the same repositories in a different order make unequal
    // replies.
    bool operator==(const GitHubReposResponse&) const = default;
    friend size_t qHash(const GitHubReposResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static GitHubReposResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
