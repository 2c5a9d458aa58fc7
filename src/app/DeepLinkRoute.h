#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zelmor {

// A link into the app on the service's own origin, parsed into what it asks
// for. Parsing is pure: what a route causes belongs to the link handler.
struct DeepLinkRoute {
    enum class Kind { github, linear, channel, channelLink, invite, organization };

    // A view of one organisation.
    struct OrganizationDestination {
        enum class Kind { worktree, worktrees, repos, workers, settings };
        Kind kind = Kind::worktrees;
        QString worktreeId; // for `worktree`

        bool operator==(const OrganizationDestination&) const = default;
    };

    Kind kind = Kind::github;
    QString result; // github, linear, channel: the integration's query value, uninterpreted
    QString orgId; // github, linear, channel
    QString provider; // channel: the raw provider ("slack", "teams")
    QString token; // channelLink, invite
    QString id; // organization
    OrganizationDestination destination; // organization

    bool operator==(const DeepLinkRoute&) const = default;

    // The route of `url`, or none when it is not on `base`'s origin, cannot
    // be parsed or has no recognised form.
    static std::optional<DeepLinkRoute> parse(const QUrl& url, const QUrl& base);
    // The chat-account linking token of a settings link, if any.
    static std::optional<QString> settingsLinkToken(const QStringList& path, const QUrl& url);
};

} // namespace zelmor
