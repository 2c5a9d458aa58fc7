#pragma once

#include "models/JsonCoding.h"
#include "models/Repo.h"

namespace zelmor {

// The organisation's GitHub App installation.
struct GitHubInstallation {
    qint64 installationId = 0;
    QString accountLogin;
    QString status; // free text
    qint64 createdAt = 0;

    // The installation counts as connected only when its status is exactly "active".
    bool isConnected() const { return status == QLatin1String("active"); }

    bool operator==(const GitHubInstallation&) const = default;
    friend size_t qHash(const GitHubInstallation& gitHubInstallation, size_t seed = 0)
    {
        return coding::hashFields(seed, gitHubInstallation.installationId, gitHubInstallation.accountLogin,
            gitHubInstallation.status, gitHubInstallation.createdAt);
    }
    static GitHubInstallation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The organisation's GitHub state.
struct GitHubStatusResponse {
    std::optional<GitHubInstallation> installation; // absent while the App is not installed
    QString installUrl;

    bool operator==(const GitHubStatusResponse&) const = default;
    friend size_t qHash(const GitHubStatusResponse& gitHubStatusResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, gitHubStatusResponse.installation, gitHubStatusResponse.installUrl);
    }
    static GitHubStatusResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A GitHub repository offered for adding; identified in lists by `githubRepoId`.
struct GitHubRepoOption {
    qint64 githubRepoId = 0;
    QString fullName;
    bool isPrivate = false; // JSON key "private"
    QString defaultBranch;
    std::optional<QString> ownerAvatarUrl;
    std::optional<RepoIcon> icon;

    bool operator==(const GitHubRepoOption&) const = default;
    friend size_t qHash(const GitHubRepoOption& gitHubRepoOption, size_t seed = 0)
    {
        return coding::hashFields(seed, gitHubRepoOption.githubRepoId, gitHubRepoOption.fullName,
            gitHubRepoOption.isPrivate, gitHubRepoOption.defaultBranch, gitHubRepoOption.ownerAvatarUrl,
            gitHubRepoOption.icon);
    }
    static GitHubRepoOption fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The GitHub repositories that can be added.
struct GitHubReposResponse {
    QList<GitHubRepoOption> repos;

    bool operator==(const GitHubReposResponse&) const = default;
    friend size_t qHash(const GitHubReposResponse& gitHubReposResponse, size_t seed = 0)
    {
        return coding::hashFields(seed, gitHubReposResponse.repos);
    }
    static GitHubReposResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
