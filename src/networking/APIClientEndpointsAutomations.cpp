// Automation operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

// No co_await or co_return appears here, so this is a plain function that runs at once: it builds
// the endpoint, hands it to send and returns the resulting task. Its parameters end when it
// returns, so a task that is still running cannot rely on references to them. discard turns the
// typed task into Task<>, which leaves the caller no reply value.
QCoro::Task<> APIClientEndpoints::deleteAutomation(QString orgId, QString automationId, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::deleteAutomation(orgId, automationId), cancel));
}

QCoro::Task<AutomationsResponse> APIClientEndpoints::fetchAutomations(QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchAutomations(orgId), cancel);
}

QCoro::Task<AutomationOptionsResponse> APIClientEndpoints::fetchAutomationOptions(
    QString orgId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchAutomationOptions(orgId), cancel);
}

// The request body goes between the endpoint and the cancellation token. updateAutomation takes
// the same SaveAutomationRequest; only its endpoint differs, since that one also needs the
// automation's id.
QCoro::Task<AutomationResponse> APIClientEndpoints::createAutomation(
    QString orgId, SaveAutomationRequest automation, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::createAutomation(orgId), automation, cancel);
}

QCoro::Task<AutomationResponse> APIClientEndpoints::updateAutomation(
    QString orgId, QString automationId, SaveAutomationRequest automation, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::updateAutomation(orgId, automationId), automation, cancel);
}

// The body names the wanted state instead of asking for a toggle, so repeating the call with true
// asks for the same state again.
QCoro::Task<AutomationResponse> APIClientEndpoints::setAutomationEnabled(
    QString orgId, QString automationId, bool enabled, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::setAutomationEnabled(orgId, automationId),
        SetAutomationEnabledRequest { enabled }, cancel);
}

// Sends no body and answers with the same type as fetchAutomationRuns, so a caller can handle both
// replies with the same code.
QCoro::Task<AutomationRunsResponse> APIClientEndpoints::runAutomation(
    QString orgId, QString automationId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::runAutomation(orgId, automationId), cancel);
}

QCoro::Task<AutomationRunsResponse> APIClientEndpoints::fetchAutomationRuns(
    QString orgId, QString automationId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchAutomationRuns(orgId, automationId), cancel);
}

} // namespace zelmor
