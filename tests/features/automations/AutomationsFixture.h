/*
 * Lets the automations area run against a real APIClient while everything around it stays in the
 * test's hands. Loads and saves go as REST calls to the base URL given to the constructor, whereas
 * organisation, role, user, workers and preferences are public fields that are read when a port is
 * called. The JSON builders make the bodies a scripted service answers with, and the client
 * decodes them back into models. Builders and ports share the defaults "o1" and "u1", so a record
 * belongs to the selected organisation and the signed-in user unless a test changes one side.
 */
#pragma once

// The automations area over the fake service: ports whose REST client talks
// to a scripted service, with the selected organisation under the test's
// control, and builders of the service's automation records.

#include "FakeService.h"
#include "features/automations/AutomationsPorts.h"
#include "networking/APIClient.h"
#include "networking/NetworkTransport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor::test {

class FakeAutomationsPorts final : public AutomationsPorts {
public:
    explicit FakeAutomationsPorts(const QUrl& base)
    {
        APIClient::Configuration configuration;
        configuration.baseURL = base;
        configuration.session = std::make_shared<NetworkTransport>();
        // A fixed token and a constant session epoch make the client see one unchanging signed-in
        // session; an updated token is dropped.
        configuration.tokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        configuration.sessionEpochProvider = [] { return quint64(1); };
        configuration.tokenUpdater = [](const QString&, quint64) -> QCoro::Task<> { co_return; };
        client = std::make_shared<const APIClient>(std::move(configuration));
    }

    // A test may clear this: the calls below then send an empty organisation id instead of failing
    // on the missing value.
    std::optional<QString> orgId = QStringLiteral("o1");
    std::shared_ptr<const APIClient> client;
    QList<AutomationRun> openedRuns;

    std::optional<QString> selectedOrgId() const override { return orgId; }
    QString selectedOrgName() const override { return QStringLiteral("Acme"); }
    std::optional<OrgRole> role = OrgRole::owner;
    std::optional<OrgRole> selectedOrgRole() const override { return role; }
    std::optional<QString> userId = QStringLiteral("u1");
    std::optional<QString> signedInUserId() const override { return userId; }
    bool isDemo() const override { return demo; }
    bool demo = false;
    QCoro::Task<QList<Automation>> loadAutomations() override
    {
        // The local shared pointer keeps the client alive while the coroutine is suspended, even
        // if a test replaces the field meanwhile. Nothing of the ports is read after the await.
        const std::shared_ptr<const APIClient> api = client;
        QCoro::Task<AutomationsResponse> call = api->fetchAutomations(orgId.value_or(QString()));
        const AutomationsResponse reply = co_await std::move(call);
        co_return reply.automations;
    }
    QCoro::Task<AutomationOptionsResponse> loadAutomationOptions() override
    {
        const std::shared_ptr<const APIClient> api = client;
        QCoro::Task<AutomationOptionsResponse> call = api->fetchAutomationOptions(orgId.value_or(QString()));
        co_return co_await std::move(call);
    }
    // Request and id are taken by value, so the coroutine frame owns them until the reply has
    // arrived.
    QCoro::Task<Automation> saveAutomation(SaveAutomationRequest request, std::optional<QString> id) override
    {
        const std::shared_ptr<const APIClient> api = client;
        const QString org = orgId.value_or(QString());
        // An id means an update of that automation; without one a new automation is created.
        if (id) {
            QCoro::Task<AutomationResponse> call = api->updateAutomation(org, *id, request);
            co_return (co_await std::move(call)).automation;
        }
        QCoro::Task<AutomationResponse> call = api->createAutomation(org, request);
        co_return (co_await std::move(call)).automation;
    }
    QCoro::Task<> openAutomationRun(AutomationRun run) override
    {
        // The run is only recorded, before the task first returns to its caller, so a test can
        // look at openedRuns right after the call.
        openedRuns.append(run);
        co_return;
    }
    // The organisation comes from the caller and not from orgId, so runs can be asked for after
    // the selection has moved on.
    QCoro::Task<QList<AutomationRun>> loadAutomationRuns(QString org, QString automationId) override
    {
        const std::shared_ptr<const APIClient> api = client;
        QCoro::Task<AutomationRunsResponse> call = api->fetchAutomationRuns(org, automationId);
        co_return (co_await std::move(call)).runs;
    }
    std::shared_ptr<const APIClient> api() const override { return client; }
    QList<Repo> repos() const override
    {
        // Both repositories stay in "o1" whatever orgId says; they are named "repo-r1" and
        // "repo-r2".
        QList<Repo> list;
        for (const char* id : { "r1", "r2" }) {
            Repo repo;
            repo.id = QString::fromLatin1(id);
            repo.orgId = QStringLiteral("o1");
            repo.name = QStringLiteral("repo-") + repo.id;
            list.append(repo);
        }
        return list;
    }
    QList<WorkerInfo> workers() const override { return workerList; }
    UserPreferences preferences() const override { return userPreferences; }
    QList<WorkerInfo> workerList;
    UserPreferences userPreferences;
};

// An empty name counts as not given: automationJson("a1") is named "Automation a1". The record
// carries no team or cluster key.
inline QJsonObject automationJson(const QString& id, qint64 updatedAt = 100, bool canManage = true,
    const QString& name = QString(), const QString& orgId = QStringLiteral("o1"))
{
    return QJsonObject {
        { "id", id },
        { "orgId", orgId },
        { "createdBy", "u1" },
        { "name", name.isEmpty() ? QStringLiteral("Automation ") + id : name },
        { "prompt", "Check the tests" },
        { "repoIds", QJsonArray { "r1" } },
        { "scope", "personal" },
        { "provider", QJsonObject { { "providerId", "claude-code" } } },
        { "schedule",
            QJsonObject { { "kind", "weekly" }, { "time", "09:00" }, { "daysOfWeek", QJsonArray { 1, 2, 3, 4, 5 } },
                { "timezone", "UTC" } } },
        { "enabled", true },
        { "createdAt", 1 },
        { "updatedAt", updatedAt },
        { "canManage", canManage },
    };
}

// The scheduled time also serves as the creation time, so one number places the run.
inline QJsonObject runJson(const QString& id, const QString& automationId, qint64 scheduledFor,
    const QString& status = QStringLiteral("queued"), const QString& worktreeId = QString())
{
    QJsonObject run {
        { "id", id },
        { "automationId", automationId },
        { "repoId", "r1" },
        { "trigger", "manual" },
        { "scheduledFor", scheduledFor },
        { "createdAt", scheduledFor },
        { "status", status },
    };
    // Without a worktree the key is left out altogether, which is not the same as sending an empty
    // string.
    if (!worktreeId.isEmpty())
        run.insert("worktreeId", worktreeId);
    return run;
}

inline FakeReply automationsReply(const QJsonArray& automations)
{
    return FakeReply::json(QJsonObject { { "automations", automations } });
}

// Called without arguments it answers with an empty list of teams.
inline FakeReply teamsReply(const QJsonArray& teams = {})
{
    return FakeReply::json(QJsonObject { { "teams", teams } });
}

inline QJsonObject teamJson(const QString& id, const QString& name)
{
    return QJsonObject { { "id", id }, { "orgId", "o1" }, { "name", name }, { "access", "all" },
        { "memberIds", QJsonArray {} }, { "repoIds", QJsonArray {} }, { "createdAt", 1 } };
}

} // namespace zelmor::test
