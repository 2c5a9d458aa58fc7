/*
 * Lets the assistant work on the app model through the AssistantPorts interface. Reads and actions
 * are passed on to the model or to the area that holds the data, while the constructor turns the
 * model's change signals into the two signals the assistant listens for. The model is held weakly,
 * so a call first tests that it still exists and otherwise returns a neutral value or does
 * nothing. Work that takes time is either awaited by the caller as a coroutine or started detached
 * from a plain method. makeAssistantArea joins these ports with the model's defaults store and
 * decides whether the assistant's state is kept.
 */
#include "wiring/AppModelAssistantPorts.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "app/ModelHelpers.h"
#include "app/MutationFingerprint.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "features/assistant/AssistantArea.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/SessionEpochBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcessEnvironment>

namespace zelmor {

namespace {

// A task that finishes at once. The callbacks below are plain lambdas, not coroutines, so they
// must return some task even when the model has gone.
QCoro::Task<> nothing()
{
    co_return;
}

// Parameters are taken by value because the task runs detached: its frame keeps its own strings
// after the caller's references have ended. The model is tested twice, once before
// performWithNotice is called on it and again inside the callback, which may run later.
QCoro::Task<> withdrawTask(QPointer<AppModel> model, QString chatId, QString turnId)
{
    if (!model)
        co_return;
    QCoro::Task<> run = model->performWithNotice(false, [model, chatId, turnId]() -> QCoro::Task<> {
        if (!model)
            return nothing();
        return model->area<ChatsArea>().withdrawQueuedMessage(chatId, turnId);
    });
    co_await std::move(run);
}

// Follows the same pattern as withdrawTask, with the same need for copied parameters and a second
// test of the model.
QCoro::Task<> sendNowTask(QPointer<AppModel> model, QString chatId, QString turnId)
{
    if (!model)
        co_return;
    QCoro::Task<> run = model->performWithNotice(false, [model, chatId, turnId]() -> QCoro::Task<> {
        if (!model)
            return nothing();
        return model->area<ChatsArea>().sendQueuedMessageNow(chatId, turnId);
    });
    co_await std::move(run);
}

} // namespace

AppModelAssistantPorts::AppModelAssistantPorts(AppModel* model, QObject* parent)
    : AssistantPorts(parent)
    , m_model(model)
{
    // With no model nothing is connected, and the methods give their fallback answers.
    if (!model)
        return;
    OrganisationArea* organisation = &model->area<OrganisationArea>();
    // A change of organisation keeps its own signal. Changes to the organisation's details, the
    // user, the preferences and the worktrees are merged into viewInputsChanged; these are the
    // sources behind members, user, submitShortcut and worktrees. A getter that reads another
    // source needs a connection here as well, or views will not hear of its changes.
    connect(organisation, &OrganisationArea::selectedOrgChanged, this, &AssistantPorts::selectedOrgChanged);
    connect(organisation, &OrganisationArea::orgDetailChanged, this, &AssistantPorts::viewInputsChanged);
    for (auto signal : { &AppModel::userChanged, &AppModel::preferencesChanged })
        connect(model, signal, this, &AssistantPorts::viewInputsChanged);
    connect(&model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged, this, &AssistantPorts::viewInputsChanged);
}

bool AppModelAssistantPorts::isDemo() const
{
    return m_model && m_model->isDemo();
}

quint64 AppModelAssistantPorts::epoch() const
{
    // The value is read afresh at each call, so a caller can compare an epoch it kept with the
    // present one. Without a model it is 0.
    return m_model ? m_model->epochBox()->read() : 0;
}

std::optional<QString> AppModelAssistantPorts::selectedOrgId() const
{
    // Gives no id both when the model is gone and when no organisation is selected; callers cannot
    // tell the two apart.
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return std::nullopt;
    return m_model->area<OrganisationArea>().selectedOrg()->id;
}

std::shared_ptr<const APIClient> AppModelAssistantPorts::api() const
{
    return m_model ? m_model->api() : nullptr;
}

RetrySleep AppModelAssistantPorts::retrySleep() const
{
    return m_model ? m_model->area<ChatHistoryArea>().retrySleep : RetrySleep();
}

QList<ChatEvent> AppModelAssistantPorts::events(const QString& chatId) const
{
    // A chat with no stored events gives an empty list, the same answer as a missing model.
    return m_model ? m_model->area<ChatsArea>().eventsByChat().value(chatId) : QList<ChatEvent>();
}

// Arguments come by value, so they live in the coroutine's frame however long the load is
// suspended. The isCurrent test is handed on to ChatHistoryArea and not called here.
QCoro::Task<> AppModelAssistantPorts::loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent)
{
    if (!m_model)
        co_return;
    QCoro::Task<> loading
        = m_model->area<ChatHistoryArea>().loadChatEvents(std::move(chatId), epoch, std::move(isCurrent));
    co_await std::move(loading);
}

QCoro::Task<> AppModelAssistantPorts::applyEventsPage(ChatEventsPage page, QString chatId)
{
    if (!m_model)
        co_return;
    QCoro::Task<> applying = m_model->area<ChatHistoryArea>().applyEventsPage(std::move(page), std::move(chatId));
    co_await std::move(applying);
}

QSet<QString> AppModelAssistantPorts::followedChatIds() const
{
    return m_model ? m_model->area<ChatsArea>().subscribedAssistantChatIds() : QSet<QString>();
}

void AppModelAssistantPorts::setFollowed(const QString& chatId, bool followed)
{
    if (!m_model)
        return;
    m_model->area<ChatsArea>().setAssistantChatSubscribed(chatId, followed);
}

void AppModelAssistantPorts::subscribeChatUpdates(const QString& chatId)
{
    if (m_model)
        m_model->area<ChatHistoryArea>().subscribeChatUpdates(chatId);
}

QCoro::Task<> AppModelAssistantPorts::unsubscribeChat(QString chatId)
{
    if (!m_model)
        co_return;
    QCoro::Task<> unsubscribing = m_model->area<ChatHistoryArea>().unsubscribePreviousChat(std::move(chatId));
    co_await std::move(unsubscribing);
}

QCoro::Task<std::optional<QString>> AppModelAssistantPorts::resolveActiveJobId(QString chatId)
{
    if (!m_model)
        co_return std::nullopt;
    // The events already held are searched first, and the result, found or not, goes along as a
    // hint. This must happen before the next statement, which moves chatId away.
    const std::optional<QString> known = activeJobId(m_model->area<ChatsArea>().eventsByChat().value(chatId));
    QCoro::Task<std::optional<QString>> resolving
        = m_model->area<ChatsArea>().resolveActiveJobId(std::move(chatId), known);
    co_return co_await std::move(resolving);
}

void AppModelAssistantPorts::cancelRunLocally(const Chat& chat, const QString& jobId)
{
    if (m_model)
        m_model->area<LocalFeedArea>().cancelRunLocally(chat, jobId);
}

// Derives the id from what the request says: label and fields become a fingerprint, and the model
// gives the id for it. The fields sit in a QMap, which is ordered by key, so adding b before a or
// a before b gives the same input. Without a model the result is an empty string.
QString AppModelAssistantPorts::clientRequestID(const QString& label, const QMap<QString, QString>& fields)
{
    if (!m_model)
        return QString();
    QMap<QString, JSONValue> values;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        values.insert(it.key(), JSONValue(it.value()));
    return m_model->clientRequestID(mutationFingerprint(label, values));
}

void AppModelAssistantPorts::removePendingMutationID(const QString& clientRequestId)
{
    if (m_model)
        m_model->removePendingMutationID(clientRequestId);
}

QCoro::Task<bool> AppModelAssistantPorts::endSessionIfUnauthorized(std::exception_ptr error, quint64 epoch)
{
    // With the model gone the answer is true, unlike isDemo, which then gives false. A caller
    // testing the result takes the same branch as when the model itself answers true.
    if (!m_model)
        co_return true;
    QCoro::Task<bool> ending = m_model->endSessionIfUnauthorized(std::move(error), epoch);
    co_return co_await std::move(ending);
}

const QList<Worktree>& AppModelAssistantPorts::worktrees() const
{
    // The method returns a reference, so the fallback must outlive the call; a local list would
    // leave the caller with a dangling reference.
    static const QList<Worktree> none;
    return m_model ? m_model->area<WorktreesArea>().worktrees() : none;
}

std::optional<User> AppModelAssistantPorts::user() const
{
    return m_model ? m_model->user() : std::nullopt;
}

QList<OrgMember> AppModelAssistantPorts::members() const
{
    // Members come from the organisation's details, not from the selected organisation, so the
    // list stays empty until those details are there. The detail signal connected in the
    // constructor then tells the views to read again.
    if (!m_model || !m_model->area<OrganisationArea>().orgDetail())
        return {};
    return m_model->area<OrganisationArea>().orgDetail()->members;
}

TranscriptBlockStore* AppModelAssistantPorts::transcriptBlocks() const
{
    return m_model ? &m_model->area<ChatHistoryArea>().transcriptBlocks() : nullptr;
}

std::optional<QString> AppModelAssistantPorts::submitShortcut() const
{
    return m_model ? m_model->preferences().submitShortcut : std::nullopt;
}

// Leaves settings if it is open, switches to the worktrees section, schedules a navigation record
// and then starts the selection. The selection runs detached, so the method returns without
// waiting and the worktree may not be selected yet.
void AppModelAssistantPorts::openWorktree(const Worktree& worktree)
{
    if (!m_model)
        return;
    if (m_model->area<WorkspaceArea>().selectedSection() == PrimarySection::settings)
        m_model->area<WorkspaceArea>().closeSettings();
    m_model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
    scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    detachTask(m_model->area<WorktreesArea>().selectWorktree(worktree));
}

void AppModelAssistantPorts::reviseQueuedMessage(const QString& chatId, const QString& turnId, const QString& text)
{
    // Goes straight to ChatsArea, in demo mode too and without performWithNotice. The two methods
    // below differ on both points.
    if (m_model)
        detachTask(m_model->area<ChatsArea>().reviseQueuedMessage(chatId, turnId, text));
}

void AppModelAssistantPorts::withdrawQueuedMessage(const QString& chatId, const QString& turnId)
{
    // Does nothing in demo mode. Otherwise the work goes on after this method returns, and the
    // caller gets no result.
    if (m_model && !m_model->isDemo())
        detachTask(withdrawTask(m_model, chatId, turnId));
}

void AppModelAssistantPorts::sendQueuedMessageNow(const QString& chatId, const QString& turnId)
{
    if (m_model && !m_model->isDemo())
        detachTask(sendNowTask(m_model, chatId, turnId));
}

std::unique_ptr<AssistantArea> makeAssistantArea(AppModel& model)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An unset variable is passed on as no value, while one that is set but empty is passed as an
    // empty string, so the check can tell them apart.
    const std::optional<QString> demoVariable = environment.contains(QStringLiteral("ZELMOR_DEMO"))
        ? std::optional<QString>(environment.value(QStringLiteral("ZELMOR_DEMO")))
        : std::nullopt;
    // State is kept just when both tests pass: the model is not a demo, and neither the arguments
    // nor the variable mark a demo or test launch. One of them is enough to turn keeping off.
    const bool persists
        = !model.isDemo() && !AssistantStore::isDemoOrTestLaunch(QCoreApplication::arguments(), demoVariable);
    // The ports are created without a parent, so no QObject owns them until the area takes them
    // over.
    return std::make_unique<AssistantArea>(new AppModelAssistantPorts(&model), &model.defaults(), persists);
}

} // namespace zelmor
