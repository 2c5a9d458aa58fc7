/*
 * Gives the automations feature its data and actions from the app model. Simple getters read the
 * model's areas, the loading and saving coroutines call the API client, and demo mode gets
 * built-in data or a refusal instead of a request. Failures to load or save are thrown to the
 * awaiting caller, while opening a run reports them as a notice in the app. That method is the
 * longest path: it finds or fetches the task, shows it, then finds or fetches its chat.
 * makeAutomationsStore builds the store on these ports and resets it when the session ends.
 */
#include "wiring/AppModelAutomationsPorts.h"

#include "app/AppModel.h"
#include "app/ModelErrors.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "features/automations/AutomationsDemoData.h"
#include "features/automations/AutomationsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"

namespace zelmor {

AppModelAutomationsPorts::AppModelAutomationsPorts(AppModel& model)
    : m_model(&model)
{ }

std::optional<QString> AppModelAutomationsPorts::selectedOrgId() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    return m_model->area<OrganisationArea>().selectedOrg()->id;
}

QString AppModelAutomationsPorts::selectedOrgName() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return {};
    return m_model->area<OrganisationArea>().selectedOrg()->name;
}

// The role in the organisation's details wins over the one on the selected organisation, which
// serves until the details are there. No value means that neither is known.
std::optional<OrgRole> AppModelAutomationsPorts::selectedOrgRole() const
{
    if (!m_model)
        return std::nullopt;
    const OrganisationArea& organisation = m_model->area<OrganisationArea>();
    if (organisation.orgDetail())
        return organisation.orgDetail()->role;
    if (organisation.selectedOrg())
        return organisation.selectedOrg()->role;
    return std::nullopt;
}

std::optional<QString> AppModelAutomationsPorts::signedInUserId() const
{
    if (!m_model || !m_model->user())
        return std::nullopt;
    return m_model->user()->id;
}

bool AppModelAutomationsPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

QCoro::Task<QList<Automation>> AppModelAutomationsPorts::loadAutomations()
{
    // In a coroutine this exception does not leave the call itself; it reaches the caller when the
    // task is awaited. A missing model and a missing organisation give the same error.
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        throw APIError::missingCredentials();
    // The id is copied before the await, so the request stays with this organisation even if the
    // selection changes meanwhile.
    const QString orgId = m_model->area<OrganisationArea>().selectedOrg()->id;
    if (m_model->isDemo())
        co_return demoAutomations(orgId, m_model->clock().nowMilliseconds());
    // The local shared pointer keeps the client alive while the request is suspended, even if the
    // model drops or replaces its own.
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<AutomationsResponse> call = api->fetchAutomations(orgId);
    const AutomationsResponse reply = co_await std::move(call);
    co_return reply.automations;
}

QCoro::Task<AutomationOptionsResponse> AppModelAutomationsPorts::loadAutomationOptions()
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        throw APIError::missingCredentials();
    // Demo mode answers with empty options and sends no request, but an organisation must still be
    // selected, as that test comes first.
    if (m_model->isDemo())
        co_return AutomationOptionsResponse {};
    const std::shared_ptr<const APIClient> api = m_model->api();
    QCoro::Task<AutomationOptionsResponse> call
        = api->fetchAutomationOptions(m_model->area<OrganisationArea>().selectedOrg()->id);
    co_return co_await std::move(call);
}

// The id decides the call: with one the existing automation is updated, without one a new one is
// created. Either way the result is the automation from the server's reply, not the request that
// was sent.
QCoro::Task<Automation> AppModelAutomationsPorts::saveAutomation(
    SaveAutomationRequest request, std::optional<QString> id)
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        throw APIError::missingCredentials();
    // Nothing can be saved in demo mode, so the caller gets an error instead of a result that
    // looks stored.
    if (m_model->isDemo())
        throw APIError::invalidResponse();
    const QString orgId = m_model->area<OrganisationArea>().selectedOrg()->id;
    const std::shared_ptr<const APIClient> api = m_model->api();
    if (id) {
        QCoro::Task<AutomationResponse> call = api->updateAutomation(orgId, *id, request);
        const AutomationResponse reply = co_await std::move(call);
        co_return reply.automation;
    }
    QCoro::Task<AutomationResponse> call = api->createAutomation(orgId, request);
    const AutomationResponse reply = co_await std::move(call);
    co_return reply.automation;
}

// Shows the task an automation run made, and its chat when the run names one:
// a task or chat the lists do not hold yet is fetched first, and one of
// another organisation or task is refused.
QCoro::Task<> AppModelAutomationsPorts::openAutomationRun(AutomationRun run)
{
    if (!m_model)
        co_return;
    if (!run.worktreeId) {
        m_model->setNoticeMessage(QStringLiteral("This run did not create a task."));
        co_return;
    }
    const QString worktreeId = *run.worktreeId;
    // From here on the method uses this local weak pointer and does not touch the ports object
    // again, so the work can go on after a suspension even if the ports are gone. The model itself
    // may vanish during an await, which is why it is tested after each one before use.
    const QPointer<AppModel> model = m_model;
    // Uses the model without a test, so callers must make sure it is alive first; both calls below
    // do.
    const auto fail = [model](const std::exception_ptr& error) {
        model->setNoticeMessage(QStringLiteral("Could not open this automation run: ") + localizedDescription(error));
    };

    // Holds a copy, because a reference into the list could become invalid when the list changes
    // during an await.
    std::optional<Worktree> worktree;
    for (const Worktree& listed : model->area<WorktreesArea>().worktrees()) {
        if (listed.id == worktreeId) {
            worktree = listed;
            break;
        }
    }
    if (!worktree) {
        // The error is kept and handled after the try block. That way one test of the model covers
        // success and failure alike before the notice is set.
        std::exception_ptr failure;
        try {
            const std::shared_ptr<const APIClient> api = model->api();
            QCoro::Task<WorktreeDetailResponse> call = api->fetchWorktreeDetail(worktreeId);
            const WorktreeDetailResponse detail = co_await std::move(call);
            if (!model)
                co_return;
            // The organisation is read after the reply, not before the request. If the user moves
            // from organisation A to B while a task of A is loading, the ids differ and the task
            // is refused before it enters the lists. A task already listed skips this check.
            const std::optional<Org> org = model->area<OrganisationArea>().selectedOrg();
            if (!org || detail.worktree.orgId != org->id)
                throw APIError::invalidResponse();
            // Stores the task and then its chats, so the search for the run's chat further down
            // can find it without a second request.
            model->area<WorktreesArea>().upsertWorktree(detail.worktree);
            model->area<ChatsArea>().applyWorktreeChats(detail.chats, detail.worktree.id);
            worktree = detail.worktree;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model)
            co_return;
        if (failure) {
            fail(failure);
            co_return;
        }
    }

    model->area<WorkspaceArea>().closeSettings();
    model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecordOn(model->areaRegistry().find<WorkspaceModelHooks>());
    QCoro::Task<> selectWorktree = model->area<WorktreesArea>().selectWorktree(*worktree);
    // The selection is awaited before any chat is chosen, so the two do not run at the same time.
    // A run that names no chat ends here with its task shown.
    co_await std::move(selectWorktree);
    if (!model || !run.chatId)
        co_return;

    const QString chatId = *run.chatId;
    // value returns a copy of the list, or an empty one for an unknown task, and the loop holds
    // it. The chat reference therefore stays valid through the await inside, even if the model's
    // lists change.
    for (const Chat& chat : model->area<ChatsArea>().chatsByWorktree().value(worktreeId)) {
        if (chat.id == chatId) {
            QCoro::Task<> selectChat = model->area<WorktreesArea>().selectChat(chat);
            co_await std::move(selectChat);
            co_return;
        }
    }

    std::exception_ptr failure;
    std::optional<Chat> fetched;
    try {
        const std::shared_ptr<const APIClient> api = model->api();
        QCoro::Task<ChatDetailResponse> call = api->fetchChatDetail(chatId);
        const ChatDetailResponse detail = co_await std::move(call);
        // A chat that belongs to another task is refused before it is stored. The task was
        // selected earlier, so it stays on screen and just the notice is added.
        if (detail.chat.worktreeId != worktreeId)
            throw APIError::invalidResponse();
        fetched = detail.chat;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    if (failure) {
        fail(failure);
        co_return;
    }
    // The chat returned by upsertChat is selected, not the fetched one, so the selection matches
    // what the model now holds.
    const Chat stored = model->area<ChatsArea>().upsertChat(*fetched);
    QCoro::Task<> selectChat = model->area<WorktreesArea>().selectChat(stored);
    co_await std::move(selectChat);
}

QCoro::Task<QList<AutomationRun>> AppModelAutomationsPorts::loadAutomationRuns(QString orgId, QString automationId)
{
    // The organisation comes from the caller, so none needs to be selected. Demo runs are returned
    // before the client is looked at and need no client; otherwise a missing client is reported as
    // missing credentials.
    if (!m_model)
        throw APIError::missingCredentials();
    if (m_model->isDemo())
        co_return demoAutomationRuns(automationId);
    const std::shared_ptr<const APIClient> client = m_model->api();
    if (!client)
        throw APIError::missingCredentials();
    QCoro::Task<AutomationRunsResponse> call = client->fetchAutomationRuns(orgId, automationId);
    const AutomationRunsResponse reply = co_await std::move(call);
    co_return reply.runs;
}

std::shared_ptr<const APIClient> AppModelAutomationsPorts::api() const
{
    // Null when the model is gone, so callers must test the pointer before using it.
    return m_model ? m_model->api() : nullptr;
}

QList<Repo> AppModelAutomationsPorts::repos() const
{
    return m_model ? m_model->area<OrganisationArea>().repos() : QList<Repo> {};
}

QList<WorkerInfo> AppModelAutomationsPorts::workers() const
{
    return m_model ? m_model->area<OrganisationArea>().workers() : QList<WorkerInfo> {};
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
    // The store is the receiver, so Qt drops this connection when the store is destroyed, and a
    // later end of session cannot reach a dead object.
    QObject::connect(&model, &AppModel::sessionEnded, store.get(), &AutomationsStore::reset);
    return store;
}

} // namespace zelmor
