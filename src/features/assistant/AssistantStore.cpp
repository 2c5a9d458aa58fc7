/*
 * Holds the assistant's state in memory and announces changes through signals. Almost every write
 * ends in a setter that compares the new value with the held one and emits only on a difference,
 * so callers may write the same value again freely. Larger operations are built from these setters
 * and emit step by step, which means a listener can run while an operation is half done.
 * Collections are copied, changed and handed back whole, and conversations pass through one setter
 * that keeps them sorted. Only the panel state is written to the defaults store.
 */
#include "features/assistant/AssistantStore.h"

#include "core/DefaultsStore.h"

#include <QDateTime>

#include <algorithm>

namespace zelmor {

namespace {

const QString notAvailableYet = QStringLiteral("The Zelmor assistant is not available in this organization yet.");

// A conversation without recorded activity counts as active at its creation. Sorting and
// `touchConversation` share this rule.
qint64 activityTime(const AssistantConversation& conversation)
{
    return conversation.lastActivityAt.value_or(conversation.createdAt);
}

// Returns true only when the field changed, which the setters use to decide whether to emit. The
// field already holds the new value when the signal goes out.
template <typename T> bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

AssistantStore::AssistantStore(DefaultsStore* defaults, bool persistsPanelState, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_persistsPanelState(persistsPanelState)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Restores straight into the field, so nothing is emitted or saved back. A missing value, one
    // that is not a string, or an unknown word leaves the panel closed.
    if (m_persistsPanelState && m_defaults) {
        const QVariant saved = m_defaults->value(QString::fromLatin1(assistantPanelStateKey));
        if (saved.typeId() == QMetaType::QString) {
            if (const std::optional<PanelState> state = panelStateFromString(saved.toString()))
                m_panelState = *state;
        }
    }
}

AssistantStore::~AssistantStore() = default;

// These words are what is stored between launches; changing one makes a state saved under the old
// word unreadable, and the panel then starts closed.
QString AssistantStore::storedString(PanelState state)
{
    switch (state) {
    case PanelState::closed:
        return QStringLiteral("closed");
    case PanelState::minimized:
        return QStringLiteral("minimized");
    case PanelState::open:
        return QStringLiteral("open");
    case PanelState::maximized:
        return QStringLiteral("maximized");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("closed");
}

std::optional<AssistantStore::PanelState> AssistantStore::panelStateFromString(const QString& text)
{
    // Compares against `storedString`, so the spellings exist in one place. A new state has to be
    // added to this list as well as to the switch, or it would be saved but never restored.
    for (PanelState state : { PanelState::closed, PanelState::minimized, PanelState::open, PanelState::maximized }) {
        if (storedString(state) == text)
            return state;
    }
    return std::nullopt;
}

bool AssistantStore::isDemoOrTestLaunch(const QStringList& arguments, const std::optional<QString>& demoVariable)
{
    // An unset variable is an empty optional and compares unequal to "1".
    return arguments.contains(QStringLiteral("--demo-data")) || arguments.contains(QStringLiteral("--ui-testing"))
        || demoVariable == QStringLiteral("1");
}

// ---- published fields ----------------------------------------------------------------------

void AssistantStore::writePanelState(PanelState state)
{
    // An unchanged state neither touches the defaults nor emits.
    if (m_panelState == state)
        return;
    m_panelState = state;
    if (m_persistsPanelState && m_defaults) {
        m_defaults->setValue(QString::fromLatin1(assistantPanelStateKey), storedString(state));
        m_defaults->sync();
    }
    emit panelStateChanged();
}

void AssistantStore::setIsLoading(bool value)
{
    if (assign(m_isLoading, value))
        emit isLoadingChanged();
}

void AssistantStore::setIsSending(bool value)
{
    if (assign(m_isSending, value))
        emit isSendingChanged();
}

void AssistantStore::setIsStarting(bool value)
{
    if (assign(m_isStarting, value))
        emit isStartingChanged();
}

void AssistantStore::setErrorMessage(std::optional<QString> message)
{
    if (assign(m_errorMessage, std::move(message)))
        emit errorMessageChanged();
}

void AssistantStore::setDraft(const QString& text)
{
    if (assign(m_draft, text))
        emit draftChanged();
}

void AssistantStore::setSelectedChatId(std::optional<QString> chatId)
{
    if (assign(m_selectedChatId, std::move(chatId)))
        emit selectedChatIdChanged();
}

void AssistantStore::setUnreadChatIds(QSet<QString> ids)
{
    if (assign(m_unreadChatIds, std::move(ids)))
        emit unreadChatIdsChanged();
}

void AssistantStore::setChats(QHash<QString, Chat> chats)
{
    if (assign(m_chats, std::move(chats)))
        emit chatsChanged();
}

void AssistantStore::storeChat(const Chat& chat)
{
    // Works on a copy, since inserting into the member directly would leave `setChats` nothing to
    // compare and no signal would go out. A chat held under the same id is replaced.
    QHash<QString, Chat> next = m_chats;
    next.insert(chat.id, chat);
    setChats(std::move(next));
}

void AssistantStore::requestFocus()
{
    // A counter rather than a flag, so a second request in a row is still a change that listeners
    // can see.
    ++m_focusRequest;
    emit focusRequestChanged();
}

void AssistantStore::markRead(const QString& chatId)
{
    if (!m_unreadChatIds.contains(chatId))
        return;
    QSet<QString> next = m_unreadChatIds;
    next.remove(chatId);
    setUnreadChatIds(std::move(next));
}

void AssistantStore::setConversations(QList<AssistantConversation> conversations)
{
    // Sorting comes before the comparison, so the same conversations arriving in another order
    // cause no signal.
    sortConversations(conversations);
    if (assign(m_conversations, std::move(conversations)))
        emit conversationsChanged();
}

void AssistantStore::setAvailability(Availability availability)
{
    if (assign(m_availability, std::move(availability)))
        emit availabilityChanged();
}

void AssistantStore::setSession(std::optional<AssistantSession> session)
{
    if (assign(m_session, std::move(session)))
        emit sessionChanged();
}

// ---- queries -------------------------------------------------------------------------------

bool AssistantStore::containsConversation(const QString& chatId) const
{
    return std::any_of(m_conversations.cbegin(), m_conversations.cend(),
        [&](const AssistantConversation& conversation) { return conversation.chatId == chatId; });
}

std::optional<AssistantConversation> AssistantStore::selectedConversation() const
{
    // The selection may name a chat that is not in the list, because `setSelectedChatId` does not
    // check; the result is then empty, as with no selection.
    if (!m_selectedChatId)
        return std::nullopt;
    for (const AssistantConversation& conversation : m_conversations) {
        if (conversation.chatId == *m_selectedChatId)
            return conversation;
    }
    return std::nullopt;
}

bool AssistantStore::isRunning(const QString& chatId) const
{
    // A conversation can be listed before its chat is held; it then counts as not running.
    const auto chat = m_chats.constFind(chatId);
    return chat != m_chats.cend() && (chat->status == ChatStatus::queued || chat->status == ChatStatus::running);
}

std::optional<QString> AssistantStore::runStatusText(const QString& chatId) const
{
    const auto chat = m_chats.constFind(chatId);
    if (chat == m_chats.cend())
        return std::nullopt;
    if (chat->status == ChatStatus::queued)
        return QStringLiteral("Queued\u2026");
    if (chat->status == ChatStatus::running)
        return QStringLiteral("Working\u2026");
    return std::nullopt;
}

bool AssistantStore::canSend() const
{
    // Both unknown and unavailable block sending, as does a send or a start already in flight.
    return m_availability.kind == Availability::Kind::ready && !m_isSending && !m_isStarting;
}

// ---- panel operations ----------------------------------------------------------------------

void AssistantStore::toggle()
{
    // A minimized panel is closed by this too; only a closed one opens.
    if (m_panelState != PanelState::closed) {
        writePanelState(PanelState::closed);
        return;
    }
    open();
}

void AssistantStore::open()
{
    // A maximized panel keeps its size here, whereas `showPanel` brings it back to the normal open
    // state.
    if (m_panelState != PanelState::maximized)
        writePanelState(PanelState::open);
    if (m_selectedChatId)
        markRead(*m_selectedChatId);
}

void AssistantStore::setPanelState(PanelState state)
{
    writePanelState(state);
    if (m_selectedChatId)
        markRead(*m_selectedChatId);
}

void AssistantStore::showPanel()
{
    setPanelState(PanelState::open);
}

void AssistantStore::toggleMaximized()
{
    // From closed or minimized this goes to maximized.
    setPanelState(m_panelState == PanelState::maximized ? PanelState::open : PanelState::maximized);
}

// ---- content -------------------------------------------------------------------------------

void AssistantStore::sortConversations(QList<AssistantConversation>& conversations)
{
    // The id breaks ties, so conversations with distinct ids have one fixed order. With times 120,
    // 100 and 100 and ids "a", "b" and "c", the result is "a", "c", "b".
    std::stable_sort(conversations.begin(), conversations.end(),
        [](const AssistantConversation& left, const AssistantConversation& right) {
            const qint64 a = activityTime(left);
            const qint64 b = activityTime(right);
            if (a != b)
                return a > b;
            return left.chatId > right.chatId;
        });
}

void AssistantStore::apply(const AssistantStateResponse& response)
{
    setSession(response.session);
    setConversations(response.conversations);
    if (response.available)
        setAvailability(Availability::ready());
    else
        setAvailability(Availability::unavailable(response.unavailableReason.value_or(notAvailableYet)));

    // Everything held per chat is cut down to the listed conversations. With chats a and b held
    // and b and c in the response, only b's chat remains; c has none until `storeChat` adds it.
    QSet<QString> live;
    for (const AssistantConversation& conversation : m_conversations)
        live.insert(conversation.chatId);
    QHash<QString, Chat> chats;
    for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it) {
        if (live.contains(it.key()))
            chats.insert(it.key(), it.value());
    }
    setChats(std::move(chats));
    setUnreadChatIds(m_unreadChatIds & live);
    // Cleared last, so a listener to the earlier signals may still see a selection that is no
    // longer listed.
    if (m_selectedChatId && !live.contains(*m_selectedChatId))
        setSelectedChatId(std::nullopt);
}

void AssistantStore::applyStartedConversation(const StartAssistantConversationResponse& response)
{
    // A different session means the held conversations belong to another one, so they are dropped.
    // Within the same session they stay and the new one is added to them.
    if (!m_session || m_session->id != response.session.id) {
        setConversations({});
        setChats({});
        setUnreadChatIds({});
    }
    setSession(response.session);
    setAvailability(Availability::ready());
    upsertConversation(response.conversation);
    storeChat(response.chat);
    // Selected only after the conversation and its chat are stored, so a listener to the selection
    // finds both.
    setSelectedChatId(response.conversation.chatId);
    markRead(response.conversation.chatId);
}

void AssistantStore::upsertConversation(const AssistantConversation& conversation)
{
    QList<AssistantConversation> next = m_conversations;
    // Removing before appending prevents duplicates; where the entry lands is decided by the sort
    // in `setConversations`.
    next.removeIf([&](const AssistantConversation& c) { return c.chatId == conversation.chatId; });
    next.append(conversation);
    setConversations(std::move(next));
}

void AssistantStore::removeConversation(const QString& chatId)
{
    QList<AssistantConversation> next = m_conversations;
    // For an unknown id the list stays equal and nothing is emitted, so removing twice does no
    // harm.
    next.removeIf([&](const AssistantConversation& c) { return c.chatId == chatId; });
    setConversations(std::move(next));
    if (m_chats.contains(chatId)) {
        QHash<QString, Chat> chats = m_chats;
        chats.remove(chatId);
        setChats(std::move(chats));
    }
    markRead(chatId);
    if (m_selectedChatId == chatId)
        setSelectedChatId(std::nullopt);
}

void AssistantStore::noteActivity(const QString& chatId)
{
    if (!containsConversation(chatId))
        return;
    // Being selected is not enough: with the panel closed or minimized, new events still mark the
    // open conversation unread until `open` or `setPanelState` clears it.
    if (isPanelVisible() && m_selectedChatId == chatId) {
        markRead(chatId);
    } else if (!m_unreadChatIds.contains(chatId)) {
        QSet<QString> next = m_unreadChatIds;
        next.insert(chatId);
        setUnreadChatIds(std::move(next));
    }
    touchConversation(chatId, m_now());
}

void AssistantStore::touchConversation(const QString& chatId, qint64 time)
{
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations.at(i).chatId != chatId)
            continue;
        QList<AssistantConversation> next = m_conversations;
        // With activity at 500, a time of 400 leaves 500 and emits nothing, while 600 moves the
        // conversation up if it passes others.
        next[i].lastActivityAt = std::max(activityTime(next.at(i)), time);
        setConversations(std::move(next));
        // The list has just been replaced and re-sorted, so the index no longer points at the same
        // conversation.
        return;
    }
}

void AssistantStore::reset()
{
    // Sending stays blocked afterwards, because availability returns to unknown until `apply` or
    // `applyStartedConversation` sets it. The in-flight flags are cleared here without waiting for
    // the work that set them.
    setSession(std::nullopt);
    setConversations({});
    setChats({});
    setSelectedChatId(std::nullopt);
    setUnreadChatIds({});
    setAvailability(Availability::unknown());
    setErrorMessage(std::nullopt);
    setDraft(QString());
    setIsLoading(false);
    setIsSending(false);
    setIsStarting(false);
}

} // namespace zelmor
