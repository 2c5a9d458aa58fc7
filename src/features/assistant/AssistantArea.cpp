/*
 * Runs the assistant panel: it loads the assistant's state, opens and follows conversations, sends
 * prompts, and stops, archives or resets work. Results go into an AssistantStore, and outside
 * calls go through AssistantPorts. The operations are coroutines that can outlive the area, so
 * code that touches the area after an await first checks a QPointer, and often also that the
 * session epoch, organisation or selected conversation is still the one it started with.
 * Refreshing and resetting share applyStateFrom, which brings the subscriptions in line with the
 * selection; a sent prompt leads on to a refresh or to opening a conversation.
 */
#include "features/assistant/AssistantArea.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "networking/APIClient.h"
#include "networking/ChatBodies.h"
#include "networking/EndpointCatalogue.h"

namespace zelmor {

namespace {

// Runs an area operation without awaiting it; the area reports its own failures.
template <typename Make> void start(QPointer<AssistantArea> area, Make make)
{
    if (area)
        detachTask(make(*area));
}

} // namespace

AssistantArea::AssistantArea(AssistantPorts* ports, DefaultsStore* defaults, bool persistsPanelState, QObject* parent)
    : AssistantModelHooks(parent)
    , m_ports(ports)
    , m_store(new AssistantStore(defaults, persistsPanelState, this))
{
    // The area becomes the parent and so the owner of the ports, which keeps m_ports usable for as
    // long as the area lives.
    m_ports->setParent(this);
}

AssistantArea::~AssistantArea() = default;

QString AssistantArea::demoUnavailableReason()
{
    return QStringLiteral("The assistant needs a live workspace on a worker; demo mode does not provision one.");
}

QString AssistantArea::demoSendError()
{
    return QStringLiteral("Demo mode has no assistant workspace to talk to.");
}

QCoro::Task<> AssistantArea::reportMutationFailure(std::exception_ptr failure, QString requestId, quint64 epoch)
{
    // After an epoch change the pending id is left as it is and nothing is shown.
    if (!epochUnchanged(epoch))
        co_return;
    // A refused mutation has used up its request id; an uncertain one keeps
    // it, so a retry is recognised as the same request.
    if (!isMutationOutcomeUncertain(failure))
        m_ports->removePendingMutationID(requestId);
    QCoro::Task<> reporting = reportFailure(failure, epoch, {});
    co_await std::move(reporting);
}

QCoro::Task<> AssistantArea::reportFailure(std::exception_ptr error, quint64 epoch, std::function<bool()> stillCurrent)
{
    const QPointer<AssistantArea> self(this);
    QCoro::Task<bool> ending = m_ports->endSessionIfUnauthorized(error, epoch);
    const bool ended = co_await std::move(ending);
    // Checked after the await, because the area, the epoch and the caller's own condition can all
    // change during it. If the ports ended the session, no message is set on top of that. An empty
    // stillCurrent adds no condition.
    if (!self || ended || !epochUnchanged(epoch) || (stillCurrent && !stillCurrent()))
        co_return;
    m_store->setErrorMessage(localizedDescription(error));
}

// ---- panel and state -----------------------------------------------------------------------

void AssistantArea::toggleAssistant()
{
    m_store->toggle();
    if (m_store->panelState() == AssistantStore::PanelState::closed)
        return;
    const QPointer<AssistantArea> self(this);
    // QCoro tasks run at once up to their first suspension, so the refresh is under way before the
    // selected conversation is opened. Each start tests the pointer again.
    start(self, [](AssistantArea& area) { return area.refreshAssistant(); });
    if (const std::optional<QString> selected = m_store->selectedChatId()) {
        const QString chatId = *selected;
        start(self, [chatId](AssistantArea& area) { return area.openAssistantConversation(chatId); });
    }
}

QCoro::Task<> AssistantArea::refreshAssistant()
{
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    if (!orgId)
        co_return;
    const QPointer<AssistantArea> self(this);
    if (m_ports->isDemo()) {
        // The demo provisions no assistant: no session, no conversations.
        AssistantStateResponse demo;
        demo.available = false;
        demo.unavailableReason = demoUnavailableReason();
        m_store->apply(demo);
        QCoro::Task<> syncing = syncAssistantSubscriptions();
        co_await std::move(syncing);
        co_return;
    }
    const quint64 epoch = m_ports->epoch();
    const quint64 load = beginLoad();
    // Epoch and organisation are those of the moment of asking and travel with the request, so
    // applyStateFrom can tell whether the reply still fits.
    QCoro::Task<StateFailure> loading = applyStateFrom(m_ports->api()->fetchAssistantState(*orgId), epoch, *orgId);
    const std::exception_ptr failure = (co_await std::move(loading)).error;
    if (!self)
        co_return;
    if (failure && epochUnchanged(epoch)) {
        // Another organisation's failure is not this one's to show.
        const QString askedFor = *orgId;
        QCoro::Task<> reporting
            = reportFailure(failure, epoch, [self, askedFor] { return self && self->isSelectedOrg(askedFor); });
        co_await std::move(reporting);
        if (!self)
            co_return;
    }
    // Reached after success and failure alike, so a failed refresh does not leave the loading flag
    // set.
    endLoad(load, epoch);
}

// Hands out a number that endLoad compares with the newest one. If load 2 begins while load 1
// runs, the end of 1 changes nothing and the end of 2 clears the flag.
quint64 AssistantArea::beginLoad()
{
    m_store->setIsLoading(true);
    return ++m_loads;
}

void AssistantArea::endLoad(quint64 load, quint64 epoch)
{
    // A load overtaken by a later one (another organisation's, a second
    // refresh) leaves the flag to the later one.
    if (epochUnchanged(epoch) && load == m_loads)
        m_store->setIsLoading(false);
}

// Awaits a whole assistant state from the service and applies it while the
// session and organisation it was asked for are current, following the
// conversations it lists; the failure, if any, is the caller's to report.
QCoro::Task<AssistantArea::StateFailure> AssistantArea::applyStateFrom(
    QCoro::Task<AssistantStateResponse> request, quint64 epoch, QString orgId)
{
    const QPointer<AssistantArea> self(this);
    AssistantStateResponse reply;
    try {
        reply = co_await std::move(request);
    } catch (...) {
        co_return StateFailure { std::current_exception() };
    }
    // A reply that no longer fits is dropped and still returns an empty StateFailure, so callers
    // do not report it as an error.
    if (self && epochUnchanged(epoch) && m_ports->selectedOrgId() == orgId) {
        m_store->apply(reply);
        QCoro::Task<> syncing = syncAssistantSubscriptions();
        co_await std::move(syncing);
    }
    co_return StateFailure {};
}

// Takes the guarded pointer rather than relying on a live area, so a continuation can ask after
// the area is gone and gets false.
bool AssistantArea::isSelectedAssistantChat(const QPointer<AssistantArea>& area, const QString& chatId)
{
    if (!area)
        return false;
    const std::optional<AssistantConversation> selected = area->store().selectedConversation();
    return selected && selected->chatId == chatId;
}

namespace {

// Counts one opening of a conversation for as long as it runs.
class OpeningMark {
public:
    OpeningMark(QHash<QString, int>& openings, QPointer<AssistantArea> area, QString chatId)
        : m_openings(openings)
        , m_area(std::move(area))
        , m_chatId(std::move(chatId))
    {
        ++m_openings[m_chatId];
    }
    // A copy would take the count down a second time when destroyed.
    OpeningMark(const OpeningMark&) = delete;
    OpeningMark& operator=(const OpeningMark&) = delete;
    ~OpeningMark()
    {
        // The area is tested first because m_openings refers to its member, which is gone once the
        // area is. Two overlapping openings of one conversation count 2; the first to end leaves
        // 1, and the second removes the entry, so contains() means that an opening is still
        // running.
        if (m_area && --m_openings[m_chatId] <= 0)
            m_openings.remove(m_chatId);
    }

private:
    QHash<QString, int>& m_openings;
    QPointer<AssistantArea> m_area;
    QString m_chatId;
};

} // namespace

// Selects the conversation before any await, since the later checks compare against that
// selection, and follows it last, once its history is in. If another conversation is selected
// while this one waits, stillCurrent turns false and this run ends without following.
QCoro::Task<> AssistantArea::openAssistantConversation(QString chatId)
{
    if (!m_store->containsConversation(chatId))
        co_return;
    // A sync meanwhile leaves this conversation to the opening, which follows
    // it from the position its loaded history reaches.
    const OpeningMark opening(m_openings, QPointer<AssistantArea>(this), chatId);
    // Read before the selection is overwritten; it is needed below to unfollow the conversation
    // being left.
    const std::optional<QString> previous = m_store->selectedChatId();
    m_store->setSelectedChatId(chatId);
    m_store->markRead(chatId);
    if (m_ports->isDemo())
        co_return;

    const QPointer<AssistantArea> self(this);
    const quint64 epoch = m_ports->epoch();
    const auto stillCurrent = [self, epoch, chatId]() {
        return self && self->epochUnchanged(epoch) && isSelectedAssistantChat(self, chatId);
    };
    // Opening the selected conversation again keeps its subscription.
    if (previous && *previous != chatId) {
        QCoro::Task<> unfollowing = unfollowAssistantChat(*previous);
        co_await std::move(unfollowing);
        if (!self)
            co_return;
    }
    // History already held is not loaded again, but the chat detail below is fetched either way.
    if (m_ports->events(chatId).isEmpty()) {
        QCoro::Task<> loading
            = m_ports->loadChatEvents(chatId, epoch, [self, chatId] { return isSelectedAssistantChat(self, chatId); });
        co_await std::move(loading);
        if (!stillCurrent())
            co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<ChatDetailResponse> detail = m_ports->api()->fetchChatDetail(chatId);
        const ChatDetailResponse reply = co_await std::move(detail);
        if (!stillCurrent())
            co_return;
        // The list can have changed during the fetch, so the chat is stored only if its
        // conversation is listed now.
        if (m_store->containsConversation(reply.chat.id))
            m_store->storeChat(reply.chat);
        // Must follow storeChat: the last job status among the held events then replaces the
        // status that came with the reply.
        updateChatStatusFromEvents(chatId);
        QCoro::Task<> tail = loadAssistantChatTail(chatId, epoch);
        co_await std::move(tail);
        if (!self)
            co_return;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and
        // reported after it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (!stillCurrent())
            co_return;
        QCoro::Task<> reporting = reportFailure(failure, epoch, stillCurrent);
        co_await std::move(reporting);
        co_return;
    }
    if (stillCurrent()) {
        QCoro::Task<> following = followAssistantChat(chatId);
        co_await std::move(following);
    }
}

QCoro::Task<> AssistantArea::loadAssistantChatTail(QString chatId, quint64 epoch)
{
    // A fallback for a conversation that still has no events after loadChatEvents; otherwise
    // nothing is fetched.
    if (!m_ports->events(chatId).isEmpty())
        co_return;
    const QPointer<AssistantArea> self(this);
    QCoro::Task<ChatEventsPage> fetch = m_ports->api()->fetchEventsTail(chatId, 10);
    ChatEventsPage page = co_await std::move(fetch);
    // A page that arrives after the selection has moved on is dropped; the opening that asked for
    // it then stops at its own check.
    if (!self || !epochUnchanged(epoch) || !isSelectedAssistantChat(self, chatId))
        co_return;
    QCoro::Task<> applying = m_ports->applyEventsPage(std::move(page), chatId);
    co_await std::move(applying);
}

QCoro::Task<> AssistantArea::followAssistantChat(QString chatId)
{
    // An id the store does not list is ignored, so callers may pass a selection without checking
    // it first.
    if (m_ports->isDemo() || !m_store->containsConversation(chatId))
        co_return;
    m_ports->setFollowed(chatId, true);
    m_ports->subscribeChatUpdates(chatId);
}

QCoro::Task<> AssistantArea::unfollowAssistantChat(QString chatId)
{
    // Comes before the demo check and the await, so it takes effect in demo mode too and does not
    // wait for the unsubscribing.
    m_ports->setFollowed(chatId, false);
    if (m_ports->isDemo())
        co_return;
    QCoro::Task<> unsubscribing = m_ports->unsubscribeChat(chatId);
    co_await std::move(unsubscribing);
}

QCoro::Task<> AssistantArea::showAssistantConversationList()
{
    const std::optional<QString> selected = m_store->selectedChatId();
    if (!selected)
        co_return;
    // Cleared before the await, so the list does not wait for the unsubscribing, and an opening
    // still under way finds itself no longer current.
    m_store->setSelectedChatId(std::nullopt);
    QCoro::Task<> unfollowing = unfollowAssistantChat(*selected);
    co_await std::move(unfollowing);
}

// Unfollows every followed chat except the selected one, then follows the selected one. The
// selection is read again after the loop because it can change while the unsubscribing is awaited.
// A chat counted in m_openings is skipped, as its opening follows it when its history is loaded.
QCoro::Task<> AssistantArea::syncAssistantSubscriptions()
{
    const QPointer<AssistantArea> self(this);
    const std::optional<AssistantConversation> selected = m_store->selectedConversation();
    for (const QString& chatId : m_ports->followedChatIds()) {
        if (selected && selected->chatId == chatId)
            continue;
        QCoro::Task<> unfollowing = unfollowAssistantChat(chatId);
        co_await std::move(unfollowing);
        if (!self)
            co_return;
    }
    if (const std::optional<QString> chatId = m_store->selectedChatId(); chatId && !m_openings.contains(*chatId)) {
        QCoro::Task<> following = followAssistantChat(*chatId);
        co_await std::move(following);
    }
}

// ---- sending -------------------------------------------------------------------------------

QCoro::Task<bool> AssistantArea::sendAssistantPrompt(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    if (!orgId)
        co_return false;
    if (m_ports->isDemo()) {
        m_store->setErrorMessage(demoSendError());
        co_return false;
    }
    const quint64 epoch = m_ports->epoch();
    if (const std::optional<AssistantConversation> open = m_store->selectedConversation()) {
        QCoro::Task<bool> sending = sendMessage(open->chatId, trimmed, epoch);
        co_return co_await std::move(sending);
    }
    QCoro::Task<bool> starting = startConversation(*orgId, trimmed, epoch);
    co_return co_await std::move(starting);
}

QCoro::Task<bool> AssistantArea::sendMessage(QString chatId, QString text, quint64 epoch)
{
    const QPointer<AssistantArea> self(this);
    // The id is asked for by operation, chat and text and stays pending until removed. Sending the
    // same text again after an uncertain failure is thereby recognised as the same request.
    const QString requestId = m_ports->clientRequestID(QStringLiteral("assistant-message"),
        { { QStringLiteral("chatId"), chatId }, { QStringLiteral("text"), text } });
    m_store->setIsSending(true);
    SendMessageBody body;
    body.text = text;
    body.clientRequestId = requestId;
    std::exception_ptr failure;
    SendMessageResponse reply;
    try {
        QCoro::Task<SendMessageResponse> post = m_ports->api()->performIdempotent<SendMessageResponse>(
            endpoints::sendMessage(chatId), body, CancellationToken(), m_ports->retrySleep());
        reply = co_await std::move(post);
    } catch (...) {
        failure = std::current_exception();
    }
    // The area is gone, but whether the message was accepted is still known.
    if (!self)
        co_return !failure;
    if (!failure) {
        m_ports->removePendingMutationID(requestId);
        // The reply can name another chat than the one addressed. That chat is opened only after
        // the refresh, because openAssistantConversation turns back on an id the store does not
        // list.
        const std::optional<QString> otherChat = differingNonEmpty(chatId, reply.chatId);
        QCoro::Task<> refreshing = refreshAssistant();
        co_await std::move(refreshing);
        if (!self)
            co_return true;
        if (epochUnchanged(epoch) && otherChat) {
            QCoro::Task<> opening = openAssistantConversation(*otherChat);
            co_await std::move(opening);
            if (!self)
                co_return true;
        }
        // The flag stays set through the refresh and the opening. After an epoch change it is left
        // alone, as it may by then belong to the new session.
        if (epochUnchanged(epoch))
            m_store->setIsSending(false);
        co_return true;
    }
    QCoro::Task<> reporting = reportMutationFailure(failure, requestId, epoch);
    co_await std::move(reporting);
    if (!self)
        co_return false;
    if (epochUnchanged(epoch))
        m_store->setIsSending(false);
    co_return false;
}

QCoro::Task<bool> AssistantArea::startConversation(QString orgId, QString text, quint64 epoch)
{
    const QPointer<AssistantArea> self(this);
    const QString requestId = m_ports->clientRequestID(QStringLiteral("assistant-conversation"),
        { { QStringLiteral("orgId"), orgId }, { QStringLiteral("prompt"), text } });
    m_store->setIsStarting(true);
    StartAssistantConversationBody body;
    body.prompt = text;
    body.clientRequestId = requestId;
    std::exception_ptr failure;
    StartAssistantConversationResponse reply;
    try {
        QCoro::Task<StartAssistantConversationResponse> post
            = m_ports->api()->performIdempotent<StartAssistantConversationResponse>(
                endpoints::startAssistantConversation(orgId), body, CancellationToken(), m_ports->retrySleep());
        reply = co_await std::move(post);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        // The request has been answered, so its id is released before the checks, whatever has
        // become of the session or the selection.
        m_ports->removePendingMutationID(requestId);
        // The new conversation belongs to the organisation it was started in, so it is not put
        // into the store once another is selected. Within the same session the starting flag must
        // still be cleared here, since this path returns early.
        if (!epochUnchanged(epoch) || m_ports->selectedOrgId() != orgId) {
            if (epochUnchanged(epoch))
                m_store->setIsStarting(false);
            co_return false;
        }
        // Has to come before the opening below, which does nothing for a conversation missing from
        // the store.
        m_store->applyStartedConversation(reply);
        QCoro::Task<> syncing = syncAssistantSubscriptions();
        co_await std::move(syncing);
        if (!self)
            co_return true;
        QCoro::Task<> opening = openAssistantConversation(reply.conversation.chatId);
        co_await std::move(opening);
        if (!self)
            co_return true;
        if (epochUnchanged(epoch))
            m_store->setIsStarting(false);
        co_return true;
    }
    QCoro::Task<> reporting = reportMutationFailure(failure, requestId, epoch);
    co_await std::move(reporting);
    if (!self)
        co_return false;
    if (epochUnchanged(epoch))
        m_store->setIsStarting(false);
    co_return false;
}

bool AssistantArea::canSubmit() const
{
    return m_store->canSend() && !m_store->draft().trimmed().isEmpty();
}

QCoro::Task<> AssistantArea::submit()
{
    if (!canSubmit())
        co_return;
    const QString text = m_store->draft();
    // The draft is emptied before sending and put back if the prompt was not accepted. A reset in
    // the meantime raises m_resetGeneration, say from 3 to 4; the text is then dropped rather than
    // placed in the store that was just reset.
    const quint64 generation = m_resetGeneration;
    m_store->setDraft(QString());
    const QPointer<AssistantArea> self(this);
    QCoro::Task<bool> sending = sendAssistantPrompt(text);
    const bool accepted = co_await std::move(sending);
    if (!self || accepted || generation != m_resetGeneration)
        co_return;
    m_store->setDraft(text);
}

void AssistantArea::useSuggestion(const QString& suggestion)
{
    m_store->setDraft(suggestion);
    m_store->requestFocus();
}

// ---- stop, archive, reset, tasks -----------------------------------------------------------

QCoro::Task<> AssistantArea::stopAssistantTurn()
{
    const std::optional<QString> chatId = m_store->selectedChatId();
    if (!chatId || m_ports->isDemo())
        co_return;
    const QPointer<AssistantArea> self(this);
    std::optional<QString> jobId;
    try {
        QCoro::Task<std::optional<QString>> resolving = m_ports->resolveActiveJobId(*chatId);
        jobId = co_await std::move(resolving);
    } catch (...) {
        if (self)
            m_store->setErrorMessage(localizedDescription(std::current_exception()));
        co_return;
    }
    // Without an active job there is nothing to cancel, and no message is shown.
    if (!self || !jobId)
        co_return;
    // Cancelled locally before the request goes out, so this does not wait for the service. A chat
    // the store does not hold skips this step, but the request is still sent.
    if (const auto chat = m_store->chats().constFind(*chatId); chat != m_store->chats().cend())
        m_ports->cancelRunLocally(*chat, *jobId);
    try {
        QCoro::Task<> cancelling = m_ports->api()->cancelChat(*chatId, *jobId);
        co_await std::move(cancelling);
    } catch (...) {
        if (self)
            m_store->setErrorMessage(localizedDescription(std::current_exception()));
    }
}

QCoro::Task<> AssistantArea::archiveAssistantConversation(QString chatId)
{
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    if (!orgId || m_ports->isDemo())
        co_return;
    const QPointer<AssistantArea> self(this);
    const quint64 epoch = m_ports->epoch();
    try {
        QCoro::Task<> deleting = m_ports->api()->archiveAssistantConversation(*orgId, chatId);
        co_await std::move(deleting);
    } catch (...) {
        if (self && epochUnchanged(epoch))
            m_store->setErrorMessage(localizedDescription(std::current_exception()));
        co_return;
    }
    // From here on the service has accepted the archiving. The conversation is unfollowed first
    // and then removed from the store; after a failed request it stays listed.
    if (!self || !epochUnchanged(epoch))
        co_return;
    QCoro::Task<> unfollowing = unfollowAssistantChat(chatId);
    co_await std::move(unfollowing);
    if (self)
        m_store->removeConversation(chatId);
}

QCoro::Task<> AssistantArea::resetAssistantWorkspace()
{
    const std::optional<QString> orgId = m_ports->selectedOrgId();
    if (!orgId || m_ports->isDemo())
        co_return;
    const QPointer<AssistantArea> self(this);
    const quint64 epoch = m_ports->epoch();
    // A reset counts as a load like a refresh does, so whichever began last clears the loading
    // flag.
    const quint64 load = beginLoad();
    QCoro::Task<StateFailure> resetting = applyStateFrom(m_ports->api()->resetAssistant(*orgId), epoch, *orgId);
    const std::exception_ptr failure = (co_await std::move(resetting)).error;
    if (!self)
        co_return;
    if (failure && epochUnchanged(epoch) && isSelectedOrg(*orgId))
        m_store->setErrorMessage(localizedDescription(failure));
    endLoad(load, epoch);
}

QCoro::Task<> AssistantArea::openAssistantTask(QString worktreeId)
{
    for (const Worktree& worktree : m_ports->worktrees()) {
        if (worktree.id != worktreeId)
            continue;
        // A copy stays valid even if closing the panel changes the list being walked. An id that
        // matches no worktree leaves the panel as it is.
        const Worktree chosen = worktree;
        m_store->writePanelState(AssistantStore::PanelState::closed);
        m_ports->openWorktree(chosen);
        co_return;
    }
}

// ---- the model's hooks ---------------------------------------------------------------------

void AssistantArea::updateChatStatusFromEvents(const QString& chatId)
{
    const auto held = m_store->chats().constFind(chatId);
    if (held == m_store->chats().cend())
        return;
    const QList<ChatEvent> events = m_ports->events(chatId);
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const ChatEvent::Payload::JobStatusUpdate* update = it->payload.jobStatus();
        if (!update)
            continue;
        ChatStatus status = ChatStatus::idle;
        switch (update->status) {
        case JobStatus::queued:
            status = ChatStatus::queued;
            break;
        case JobStatus::assigned:
        case JobStatus::running:
            status = ChatStatus::running;
            break;
        case JobStatus::failed:
            status = ChatStatus::failed;
            break;
        // A finished and a canceled job both leave the chat idle; only a failure keeps a status of
        // its own.
        case JobStatus::completed:
        case JobStatus::canceled:
            status = ChatStatus::idle;
            break;
        }
        // Stored only on a real change. The held chat is const, so a copy is altered, and the
        // iterator is not used after storeChat, which may change the map it points into.
        if (held->status != status) {
            Chat chat = *held;
            chat.status = status;
            m_store->storeChat(chat);
        }
        return;
    }
}

void AssistantArea::noteChatEventsApplied(const QString& chatId)
{
    // Events of chats that are not listed as assistant conversations are ignored.
    if (!m_store->containsConversation(chatId))
        return;
    updateChatStatusFromEvents(chatId);
    m_store->noteActivity(chatId);
}

void AssistantArea::resetAssistant()
{
    // Keeps a submit that is still waiting from putting its text back.
    ++m_resetGeneration;
    m_store->reset();
}

std::optional<QString> AssistantArea::selectedAssistantChatId() const
{
    return m_store->selectedChatId();
}

} // namespace zelmor
