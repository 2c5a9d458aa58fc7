/*
 * Gives the automations code its view of the app model by passing calls on to it. The model
 * pointer is tested before use: without a model the getters answer with empty or default values,
 * and the loading and saving calls fail with the missing-credentials error. In demo mode the
 * automations and their runs come from built-in data. The factory at the end joins a store to
 * these ports and resets it when the session ends.
 */
#include "features/automations/AppModelAutomationsPorts.h"

#include "app/AppModel.h"
#include "features/automations/AutomationsDemoData.h"
#include "features/automations/AutomationsStore.h"
#include "networking/APIClient.h"

namespace zelmor {

AppModelAutomationsPorts::AppModelAutomationsPorts(AppModel& model)
    : m_model(&model)
{ }

std::optional<QString> AppModelAutomationsPorts::selectedOrgId() const
{
    if (!m_model || !m_model->selectedOrg())
        return std::nullopt;
    return m_model->selectedOrg()->id;
}

QString AppModelAutomationsPorts::selectedOrgName() const
{
    if (!m_model || !m_model->selectedOrg())
        return {};
    return m_model->selectedOrg()->name;
}

bool AppModelAutomationsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

QCoro::Task<QList<Automation>> AppModelAutomationsPorts::loadAutomations()
{
    // In a coroutine the exception is kept in the returned task and reaches the caller when it
    // awaits, not at the call itself.
    if (!m_model)
        throw APIError::missingCredentials();
    // The demo list is built for an organisation, so demo mode with none selected goes on to the
    // model's own load.
    if (m_model->isDemo() && m_model->selectedOrg())
        co_return demoAutomations(m_model->selectedOrg()->id);
    QCoro::Task<QList<Automation>> call = m_model->loadAutomations();
    co_return co_await std::move(call);
}

QCoro::Task<AutomationOptionsResponse> AppModelAutomationsPorts::loadAutomationOptions()
{
    if (!m_model)
        throw APIError::missingCredentials();
    QCoro::Task<AutomationOptionsResponse> call = m_model->loadAutomationOptions();
    co_return co_await std::move(call);
}

QCoro::Task<Automation> AppModelAutomationsPorts::saveAutomation(
    SaveAutomationRequest request, std::optional<QString> id)
{
    if (!m_model)
        throw APIError::missingCredentials();
    QCoro::Task<Automation> call = m_model->saveAutomation(std::move(request), std::move(id));
    co_return co_await std::move(call);
}

QCoro::Task<> AppModelAutomationsPorts::openAutomationRun(AutomationRun run)
{
    // Opening a run without a model ends quietly, unlike the loads and the save, which throw.
    if (!m_model)
        co_return;
    QCoro::Task<> call = m_model->openAutomationRun(std::move(run));
    co_await std::move(call);
}

QCoro::Task<QList<AutomationRun>> AppModelAutomationsPorts::loadAutomationRuns(QString orgId, QString automationId)
{
    if (!m_model)
        throw APIError::missingCredentials();
    if (m_model->isDemo())
        co_return demoAutomationRuns(automationId);
    // The coroutine holds its own share of the client, so the client stays alive until the reply
    // arrives even if the model replaces or drops it meanwhile. After the await only the reply is
    // used, not the model.
    const std::shared_ptr<const APIClient> client = m_model->api();
    if (!client)
        throw APIError::missingCredentials();
    QCoro::Task<AutomationRunsResponse> call = client->fetchAutomationRuns(orgId, automationId);
    const AutomationRunsResponse reply = co_await std::move(call);
    co_return reply.runs;
}

std::shared_ptr<const APIClient> AppModelAutomationsPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

QList<Repo> AppModelAutomationsPorts::repos() const
{
    return m_model ? m_model->repos() : QList<Repo> {};
}

QList<WorkerInfo> AppModelAutomationsPorts::workers() const
{
    return m_model ? m_model->workers() : QList<WorkerInfo> {};
}

UserPreferences AppModelAutomationsPorts::preferences() const
{
    return m_model ? m_model->preferences() : UserPreferences {};
}

} // namespace zelmor

namespace zelmor {

std::unique_ptr<AutomationsStore> makeAutomationsStore(AppModel& model)
{
    auto store = std::make_unique<AutomationsStore>(std::make_shared<AppModelAutomationsPorts>(model));
    // With the store as receiver, Qt drops the connection when either side is destroyed, so a
    // session that ends after the store is gone calls nothing.
    QObject::connect(&model, &AppModel::sessionEnded, store.get(), &AutomationsStore::reset);
    return store;
}

} // namespace zelmor
