/*
 * Builds JSON replies for settings tests from a few parameters, with fixed values for the rest.
 * The prompt builders nest: a value goes into a layer, and layers go into the full settings reply.
 * Optional parameters decide whether a key is present at all, so tests can tell a missing field
 * from an empty one. Most functions only return an object, while routeChannels also registers its
 * replies on the fake service.
 */
#pragma once

// The service's answers behind the prompt, workflow and integration panes,
// as JSON, and the routes that serve them on the fake service.

#include "FakeService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor::test {

// A null prompt leaves the key out, while an empty but non-null string is written as an empty
// prompt. An updatedAt of 0 counts as not set.
inline QJsonObject promptValueJson(const QString& prompt = QString(), qint64 updatedAt = 0)
{
    QJsonObject value;
    if (!prompt.isNull())
        value.insert("prompt", prompt);
    if (updatedAt)
        value.insert("updatedAt", updatedAt);
    return value;
}

// Only the workspace prompt can be given; the other three kinds are empty objects, meaning no
// override at this layer.
inline QJsonObject promptLayerJson(const QJsonObject& workspace = promptValueJson())
{
    return QJsonObject { { "workspace", workspace }, { "taskIdentity", promptValueJson() },
        { "commitMessage", promptValueJson() }, { "pullRequest", promptValueJson() } };
}

// Templates whose workspace override at `layer` is `ownWorkspace` (none when null).
inline QJsonObject promptSettingsJson(const QString& layer = QStringLiteral("user"),
    const QString& ownWorkspace = QString(), qint64 updatedAt = 0, bool withRepository = false, bool withReview = false)
{
    // The effective texts and sources are fixed here rather than worked out from the layers below;
    // only the workspace entry follows the parameters.
    const auto effective = [](const QString& text, const QString& source) {
        return QJsonObject { { "prompt", text }, { "source", source } };
    };
    QJsonObject effectiveLayer { { "workspace",
                                     effective(ownWorkspace.isNull() ? QStringLiteral("Work carefully.") : ownWorkspace,
                                         ownWorkspace.isNull() ? QStringLiteral("platform") : layer) },
        { "taskIdentity", effective("Name the task.", "builtIn") },
        { "commitMessage", effective("Write a commit message.", "organization") },
        { "pullRequest", effective("Describe the change.", "builtIn") } };
    if (withReview)
        effectiveLayer.insert("review", effective("Review the change.", "builtIn"));
    QJsonObject reply { { "builtIn", QJsonObject {} }, { "platform", promptLayerJson() },
        { "organization", promptLayerJson() }, { "user", promptLayerJson() }, { "effective", effectiveLayer } };
    if (withRepository)
        reply.insert("repository", promptLayerJson());
    // Replaces the empty layer put in above. With layer "repository" the key is added even when
    // withRepository is false. Without an own workspace, updatedAt has no effect.
    if (!ownWorkspace.isNull())
        reply.insert(layer, promptLayerJson(promptValueJson(ownWorkspace, updatedAt)));
    return reply;
}

// A null argument leaves its key out. A false autoArchive is not null, so it is written as false
// and differs from a setting never made.
inline QJsonObject settingsOrgJson(
    const QString& id, const QJsonValue& mergeMethod = QJsonValue(), const QJsonValue& autoArchive = QJsonValue())
{
    QJsonObject org { { "id", id }, { "name", "Org " + id }, { "slug", id }, { "createdAt", 1 }, { "role", "owner" } };
    if (!mergeMethod.isNull())
        org.insert("mergeMethod", mergeMethod);
    if (!autoArchive.isNull())
        org.insert("autoArchiveMergedPullRequests", autoArchive);
    return org;
}

inline QJsonObject settingsRepoJson(const QString& id, const QJsonValue& mergeMethod = QJsonValue())
{
    QJsonObject repo { { "id", id }, { "orgId", "o1" }, { "name", "repo-" + id },
        { "gitUrl", "https://github.com/acme/" + id + ".git" }, { "defaultBranch", "main" }, { "auth", "github" },
        { "githubFullName", "acme/" + id }, { "createdAt", 1 } };
    if (!mergeMethod.isNull())
        repo.insert("mergeMethod", mergeMethod);
    return repo;
}

inline QJsonObject linearStatusJson(const QString& connectionStatus, const QJsonObject& defaults)
{
    QJsonObject status { { "configured", true }, { "connectUrl", "https://linear.app/connect?o=o1" } };
    // An empty status means Linear is configured but not connected: the reply has no connection,
    // and the defaults are ignored.
    if (!connectionStatus.isEmpty())
        status.insert("connection",
            QJsonObject { { "id", "lc1" }, { "provider", "linear" }, { "status", connectionStatus },
                { "externalTenantId", "t1" }, { "externalTenantName", "Acme Linear" },
                { "externalTenantUrl", "https://linear.app/acme" }, { "scopes", QJsonArray {} },
                { "defaults", defaults }, { "createdAt", 1 }, { "updatedAt", 2 } });
    return status;
}

inline QJsonObject channelInstallationJson(const QString& provider, const QString& status, const QJsonValue& teamName)
{
    // The number is too large for an int, and the cast picks the qint64 constructor of QJsonValue,
    // which would be ambiguous where the literal has type long.
    QJsonObject installation { { "id", "ci-" + provider }, { "provider", provider }, { "externalTeamId", "T0042" },
        { "installedBy", "Ada" }, { "installedAt", qint64(1'700'000'000'000) }, { "status", status } };
    if (!teamName.isNull())
        installation.insert("teamName", teamName);
    return installation;
}

// The channel routes of organisation o1: installations, configured providers and the user's links.
inline void routeChannels(FakeService& service, const QJsonArray& installations, const QJsonArray& configured,
    const QJsonObject& link = QJsonObject())
{
    service.route("GET", "/api/orgs/o1/channels",
        FakeReply::json(QJsonObject { { "installations", installations }, { "configured", configured } }));
    // Identity routes exist only for configured providers, not for each installation. With "slack"
    // configured the path is /api/orgs/o1/channels/slack/identity. All providers share the one
    // link, and an empty link is answered with 404, as for a user who has not linked an account.
    for (const QJsonValue& provider : configured)
        service.route("GET", "/api/orgs/o1/channels/" + provider.toString() + "/identity",
            link.isEmpty() ? FakeReply::json(QJsonObject {}, 404) : FakeReply::json(QJsonObject { { "link", link } }));
}

} // namespace zelmor::test
