/*
 * Builds records from a few arguments and fills the rest with fixed values, so a test spells out
 * only what it depends on. The builders nest: models go into an agent and agents into a worker's
 * capabilities, while repositories, pull requests and issues stand alone. Each call returns a
 * fresh value and no state is kept between calls. Ids are not checked for duplicates, so a test
 * that needs distinct records has to pass distinct ids.
 */
#pragma once

// Records the task tests build: repositories, workers with their agents,
// pull requests and issues.

#include "models/ProviderStatusInfo.h"
#include "models/Repo.h"
#include "models/WorkerInfo.h"
#include "networking/PickerOptions.h"

namespace zelmor::test {

inline Repo taskRepo(const QString& id, const QString& auth = QStringLiteral("github-app"),
    const QString& defaultBranch = QStringLiteral("main"))
{
    Repo repo;
    repo.id = id;
    repo.orgId = QStringLiteral("o1");
    // The full name below is built from this one, so it is set first: id "r1" gives "repo-r1" and
    // then "acme/repo-r1".
    repo.name = QStringLiteral("repo-") + id;
    repo.defaultBranch = defaultBranch;
    repo.auth = auth;
    repo.githubFullName = QStringLiteral("acme/") + repo.name;
    return repo;
}

inline ProviderModelInfo agentModel(
    const QString& id, bool isDefault = false, std::optional<QStringList> efforts = {}, bool fast = false)
{
    ProviderModelInfo model;
    model.id = id;
    model.displayName = id.toUpper();
    // Assigned only when true, so an ordinary model keeps the record's own initial value instead
    // of an explicit false; the fast-mode flag below follows the same rule.
    if (isDefault)
        model.isDefault = true;
    model.reasoningEfforts = std::move(efforts);
    if (fast)
        model.supportsFastMode = true;
    return model;
}

inline ProviderStatusInfo agent(const QString& id, QList<ProviderModelInfo> models = {},
    QStringList efforts = { QStringLiteral("low"), QStringLiteral("high") },
    const QString& readiness = QStringLiteral("ready"))
{
    ProviderStatusInfo provider;
    provider.providerId = ProviderID { id };
    provider.displayName = QStringLiteral("Agent ") + id;
    provider.readiness = readiness;
    // Both flags are read before the lists are moved away below, since a moved-from list need not
    // keep its contents. With the default arguments model selection is off and reasoning effort is
    // on.
    provider.features.modelSelection = !models.isEmpty();
    provider.features.reasoningEffort = !efforts.isEmpty();
    provider.features.fastMode = true;
    provider.features.planMode = true;
    provider.reasoningEfforts = std::move(efforts);
    provider.models = std::move(models);
    return provider;
}

inline WorkerInfo worker(const QString& id, const QString& clusterId, bool online = true,
    QList<ProviderStatusInfo> providers = { agent(QStringLiteral("claude")) }, bool credentialHelper = true,
    const QString& clusterName = QString())
{
    WorkerInfo value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("worker ") + id;
    value.clusterId = clusterId;
    // A cluster without a given name is named after its id, so "c1" becomes "Cluster c1".
    value.clusterName = clusterName.isEmpty() ? QStringLiteral("Cluster ") + clusterId : clusterName;
    value.status = online ? WorkerStatus::online : WorkerStatus::offline;
    WorkerCapabilities capabilities;
    capabilities.gitCredentialHelper = credentialHelper;
    capabilities.providers = std::move(providers);
    value.capabilities = capabilities;
    return value;
}

inline RepoPullRequestOption pullRequest(qint64 number, const QString& title,
    const QString& head = QStringLiteral("feat/x"), bool fork = false, std::optional<QString> author = {})
{
    RepoPullRequestOption option;
    option.number = number;
    option.title = title;
    option.headBranch = head;
    option.baseBranch = QStringLiteral("main");
    option.fromFork = fork;
    option.author = std::move(author);
    option.url = QStringLiteral("https://example.invalid/pr/") + QString::number(number);
    return option;
}

inline LinearIssueOption issue(const QString& id, const QString& identifier, const QString& title)
{
    LinearIssueOption option;
    option.id = id;
    option.identifier = identifier;
    option.title = title;
    return option;
}

} // namespace zelmor::test
