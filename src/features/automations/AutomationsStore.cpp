/*
 * Holds the automation list of the selected organisation and keeps it in step with the service
 * through coroutines that change the state after their requests return. Since the store may be
 * destroyed or the organisation switched during a wait, the coroutines check for this on resuming
 * before they publish results. A load replaces the list as a whole, a save merges one record, and
 * the row actions share one routine that marks the row busy, sends the request and records an
 * error. Signals follow the state changes they announce.
 */
#include "features/automations/AutomationsStore.h"

#include "app/ModelErrors.h"
#include "core/GuiThread.h"
#include "features/automations/AutomationEditorTexts.h"
#include "networking/APIClient.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

AutomationsStore::AutomationsStore(std::shared_ptr<AutomationsPorts> ports, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
{
    // The state has no lock; it relies on being used from the GUI thread.
    ZELMOR_ASSERT_GUI_THREAD();
}

AutomationsStore::~AutomationsStore() = default;

void AutomationsStore::setSelectedId(std::optional<QString> id)
{
    if (m_state.selectedId == id)
        return;
    m_state.selectedId = std::move(id);
    Q_EMIT selectedIdChanged();
}

// Returns a copy, so the caller's value stays valid when the list is later replaced.
std::optional<Automation> AutomationsStore::automation(const QString& id) const
{
    for (const Automation& automation : m_state.automations) {
        if (automation.id == id)
            return automation;
    }
    return std::nullopt;
}

// A load is current while no later load or reset has changed loadId and the same organisation is
// still selected. The second test catches a switch that has not yet started its own load.
bool AutomationsStore::isCurrent(const QUuid& token, const QString& orgId) const
{
    return m_state.loadId == token && m_ports->selectedOrgId() == orgId;
}

QCoro::Task<> AutomationsStore::load(bool showSpinner)
{
    const std::optional<QString> selected = m_ports->selectedOrgId();
    if (!selected)
        co_return;
    const QString orgId = *selected;
    const QUuid token = QUuid::createUuid();
    m_state.loadId = token;
    // Rows, selection and marks of the previous organisation go before the request is sent, so
    // they are not shown under the new one while it is pending. A reload of the same organisation
    // keeps them.
    if (m_state.loadedOrgId != orgId) {
        m_state.loadedOrgId = orgId;
        m_state.automations.clear();
        m_state.teams.clear();
        m_state.selectedId.reset();
        m_state.busyIds.clear();
        m_state.rowFailures.clear();
        Q_EMIT automationsChanged();
        Q_EMIT teamsChanged();
        Q_EMIT selectedIdChanged();
        Q_EMIT busyIdsChanged();
        Q_EMIT rowFailuresChanged();
    }
    if (showSpinner && !m_state.loading) {
        m_state.loading = true;
        Q_EMIT loadingChanged();
    }
    if (m_state.failure) {
        m_state.failure.reset();
        Q_EMIT failureChanged();
    }

    // The store may be deleted while the coroutine waits, which makes self null. The shared
    // pointer keeps the ports alive for the requests in that case.
    const QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsPorts> ports = m_ports;
    // Both requests start now; the list is awaited first.
    QCoro::Task<QList<Automation>> listTask = ports->loadAutomations();
    QCoro::Task<AutomationOptionsResponse> optionsTask = ports->loadAutomationOptions();
    std::exception_ptr error;
    QList<Automation> list;
    QList<OrgTeam> teams;
    try {
        list = co_await std::move(listTask);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        // After a failed list the options' answer is only waited for, never used.
        const AutomationOptionsResponse options = co_await std::move(optionsTask);
        teams = options.teams;
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    // A superseded load leaves without touching the loading flag. If load B starts while A waits
    // and A returns first, the spinner stays until B finishes.
    if (!self || !isCurrent(token, orgId))
        co_return;

    // On failure the earlier list and teams stay in place beside the message.
    if (error) {
        // A cancelled load was superseded; it reports nothing.
        if (!isCancellationError(error)) {
            m_state.failure = localizedDescription(error);
            Q_EMIT failureChanged();
        }
    } else {
        // Newest update first; automations with equal times keep the order in which they were
        // received.
        std::stable_sort(list.begin(), list.end(),
            [](const Automation& a, const Automation& b) { return a.updatedAt > b.updatedAt; });
        // A reload that brings what the store holds tells nobody: the views
        // under it stay as they are, the focus and a reader's attention too.
        if (list != m_state.automations) {
            m_state.automations = std::move(list);
            Q_EMIT automationsChanged();
        }
        if (teams != m_state.teams) {
            m_state.teams = std::move(teams);
            Q_EMIT teamsChanged();
        }
        // Runs after the new list is in place, so a selection whose automation has vanished is
        // dropped.
        if (m_state.selectedId && !automation(*m_state.selectedId)) {
            m_state.selectedId.reset();
            Q_EMIT selectedIdChanged();
        }
    }
    if (m_state.loading) {
        m_state.loading = false;
        Q_EMIT loadingChanged();
    }
}

// Nothing here catches the request's exception, so it reaches the awaiting caller and leaves the
// list as it was.
QCoro::Task<> AutomationsStore::save(SaveAutomationRequest request, std::optional<QString> id)
{
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    const QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsPorts> ports = m_ports;
    QCoro::Task<Automation> call = ports->saveAutomation(std::move(request), std::move(id));
    const Automation saved = co_await std::move(call);
    if (!self || m_ports->selectedOrgId() != orgId)
        co_return;
    // An updated record keeps its place until the next load sorts the list again; a new one goes
    // to the front.
    const auto found = std::find_if(m_state.automations.begin(), m_state.automations.end(),
        [&saved](const Automation& a) { return a.id == saved.id; });
    if (found != m_state.automations.end())
        *found = saved;
    else
        m_state.automations.prepend(saved);
    Q_EMIT automationsChanged();
    if (m_state.rowFailures.remove(saved.id) > 0)
        Q_EMIT rowFailuresChanged();
    // Comes after the list change, so a listener to the selection can already find the saved
    // automation.
    setSelectedId(saved.id);
}

// The save request carries the whole record, so the other fields are copied from the automation
// passed in. A blank or unchanged name sends nothing: " Nightly " for "Nightly" ends here.
QCoro::Task<> AutomationsStore::rename(Automation automation, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == automation.name)
        co_return;
    SaveAutomationRequest request;
    request.name = automationLeftGraphemes(trimmed, 100);
    request.prompt = automation.prompt;
    request.repoIds = automation.repoIds;
    request.scope = automation.scope;
    // A team id left over from another scope is not sent.
    request.teamId = automation.scope == AutomationScope::team ? automation.teamId : std::nullopt;
    request.clusterId = automation.clusterId;
    request.provider = automation.provider;
    request.schedule = automation.schedule;
    request.enabled = automation.enabled;
    co_await rowAction(RowAction::rename, std::move(automation), false, std::move(request));
}

QCoro::Task<> AutomationsStore::setEnabled(Automation automation, bool enabled)
{
    return rowAction(RowAction::setEnabled, std::move(automation), enabled, {});
}

QCoro::Task<> AutomationsStore::runNow(Automation automation)
{
    return rowAction(RowAction::runNow, std::move(automation), false, {});
}

QCoro::Task<> AutomationsStore::deleteAutomation(Automation automation)
{
    return rowAction(RowAction::remove, std::move(automation), false, {});
}

QCoro::Task<> AutomationsStore::rowAction(
    RowAction action, Automation automation, bool enabled, SaveAutomationRequest renamed)
{
    if (!automation.canManage)
        co_return;
    // One action at a time per row: a second click during a request is ignored, while other rows
    // stay usable.
    if (m_state.busyIds.contains(automation.id))
        co_return;
    m_state.busyIds.insert(automation.id);
    Q_EMIT busyIdsChanged();
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    if (m_state.rowFailures.remove(automation.id) > 0)
        Q_EMIT rowFailuresChanged();

    const QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsPorts> ports = m_ports;
    const std::shared_ptr<const APIClient> api = ports->api();
    std::exception_ptr error;
    try {
        // Rename goes through the ports and needs no client; the other actions would dereference a
        // null one. Thrown inside the try, the error ends up as the row's message.
        if (action != RowAction::rename && !api)
            throw APIError::missingCredentials();
        switch (action) {
        case RowAction::rename: {
            QCoro::Task<Automation> call = ports->saveAutomation(std::move(renamed), automation.id);
            const Automation saved = co_await std::move(call);
            if (self)
                replace(saved);
            break;
        }
        case RowAction::setEnabled: {
            QCoro::Task<AutomationResponse> call = api->setAutomationEnabled(automation.orgId, automation.id, enabled);
            const AutomationResponse reply = co_await std::move(call);
            if (self)
                replace(reply.automation);
            break;
        }
        case RowAction::runNow: {
            QCoro::Task<AutomationRunsResponse> call = api->runAutomation(automation.orgId, automation.id);
            co_await std::move(call);
            if (self) {
                setSelectedId(automation.id);
                // Selecting an already selected row emits nothing, so the counter is what tells
                // the history about the new run.
                m_state.historyRevision += 1;
                Q_EMIT historyRevisionChanged();
            }
            break;
        }
        case RowAction::remove: {
            // The inner try lets a deletion alone accept a 404; other errors are rethrown to the
            // outer handler.
            try {
                QCoro::Task<> call = api->deleteAutomation(automation.orgId, automation.id);
                co_await std::move(call);
            } catch (const APIError& apiError) {
                // Gone already: the same as deleted.
                if (apiError.kind() != APIError::Kind::http || apiError.status() != 404)
                    throw;
            }
            if (self)
                removeAutomation(automation.id);
            break;
        }
        }
    } catch (...) {
        // Keeping the error instead of leaving here lets success and failure both reach the
        // removal of the busy mark.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // After an organisation switch the message is dropped, as its row belongs to the earlier list.
    if (error && m_ports->selectedOrgId() == orgId) {
        m_state.rowFailures.insert(automation.id, localizedDescription(error));
        Q_EMIT rowFailuresChanged();
    }
    finishRowAction(automation.id, orgId);
}

void AutomationsStore::finishRowAction(const QString& id, const std::optional<QString>& orgId)
{
    // The marks of a former organisation are left to load, which empties the set when it meets a
    // new one.
    if (m_ports->selectedOrgId() != orgId)
        return;
    if (m_state.busyIds.remove(id))
        Q_EMIT busyIdsChanged();
}

// Swaps the record in place without sorting. An id no longer listed is not added back, and an
// identical record emits nothing.
void AutomationsStore::replace(const Automation& automation)
{
    for (Automation& existing : m_state.automations) {
        if (existing.id == automation.id) {
            if (existing != automation) {
                existing = automation;
                Q_EMIT automationsChanged();
            }
            return;
        }
    }
}

void AutomationsStore::removeAutomation(const QString& id)
{
    const qsizetype removed = m_state.automations.removeIf([&id](const Automation& a) { return a.id == id; });
    if (removed > 0)
        Q_EMIT automationsChanged();
    if (m_state.selectedId == id)
        setSelectedId(std::nullopt);
}

void AutomationsStore::reset()
{
    // The fresh state has a new loadId, so a load still waiting fails isCurrent and cannot bring
    // back old data.
    m_state = State {};
    emitAll();
}

void AutomationsStore::emitAll()
{
    Q_EMIT automationsChanged();
    Q_EMIT teamsChanged();
    Q_EMIT loadingChanged();
    Q_EMIT failureChanged();
    Q_EMIT busyIdsChanged();
    Q_EMIT rowFailuresChanged();
    Q_EMIT selectedIdChanged();
    Q_EMIT historyRevisionChanged();
}

} // namespace zelmor
