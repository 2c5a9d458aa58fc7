#pragma once

// Everything the client knows about the organisation assistant: how its
// panel is shown (kept between launches), whether it can be used, the
// user's session and conversations with their chats, the open conversation,
// unread marks, what is in flight, the last error and the composer's draft.
// It makes no requests: the assistant area feeds it. Lives on the GUI thread.

#include "models/AssistantState.h"
#include "models/Chat.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class DefaultsStore;

inline constexpr const char* assistantPanelStateKey = "ZelmorAssistantPanelState";

class AssistantStore final : public QObject {
    Q_OBJECT
public:
    enum class PanelState { closed, minimized, open, maximized };

    struct Availability {
        enum class Kind { unknown, ready, unavailable };
        Kind kind = Kind::unknown;
        QString reason; // only for `unavailable`
        bool operator==(const Availability&) const = default;
        static Availability unknown() { return {}; }
        static Availability ready() { return { Kind::ready, {} }; }
        static Availability unavailable(QString reason) { return { Kind::unavailable, std::move(reason) }; }
    };

    // With `persistsPanelState`, restores the panel state saved under
    // "ZelmorAssistantPanelState" and saves every change of it.
    AssistantStore(DefaultsStore* defaults, bool persistsPanelState, QObject* parent = nullptr);
    ~AssistantStore() override;

    static QString storedString(PanelState state);
    static std::optional<PanelState> panelStateFromString(const QString& text);
    // A demo-data or UI-test launch: "--demo-data" or "--ui-testing", or ZELMOR_DEMO exactly "1".
    static bool isDemoOrTestLaunch(const QStringList& arguments, const std::optional<QString>& demoVariable);

    // ---- published fields ----
    PanelState panelState() const { return m_panelState; }
    bool isLoading() const { return m_isLoading; }
    const Availability& availability() const { return m_availability; }
    const std::optional<AssistantSession>& session() const { return m_session; }
    // Always in display order: latest activity first, then the greater chat id.
    const QList<AssistantConversation>& conversations() const { return m_conversations; }
    const QHash<QString, Chat>& chats() const { return m_chats; }
    const std::optional<QString>& selectedChatId() const { return m_selectedChatId; }
    const QSet<QString>& unreadChatIds() const { return m_unreadChatIds; }
    bool isSending() const { return m_isSending; }
    bool isStarting() const { return m_isStarting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& draft() const { return m_draft; }
    int focusRequest() const { return m_focusRequest; }

    // A direct write of the panel state (persisted when it changed); no unread mark is touched.
    void writePanelState(PanelState state);
    void setIsLoading(bool value);
    void setIsSending(bool value);
    void setIsStarting(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setDraft(const QString& text);
    void setSelectedChatId(std::optional<QString> chatId);
    void setUnreadChatIds(QSet<QString> ids);
    void setChats(QHash<QString, Chat> chats);
    void storeChat(const Chat& chat);
    void requestFocus();
    void markRead(const QString& chatId);

    // ---- queries ----
    bool isPanelVisible() const { return m_panelState == PanelState::open || m_panelState == PanelState::maximized; }
    bool containsConversation(const QString& chatId) const;
    std::optional<AssistantConversation> selectedConversation() const;
    bool isRunning(const QString& chatId) const;
    // "Queued…" or "Working…", else none.
    std::optional<QString> runStatusText(const QString& chatId) const;
    bool canSend() const;

    // ---- panel operations ----
    void toggle();
    void open();
    // Sets the state and clears the selected conversation's unread mark.
    void setPanelState(PanelState state);
    void showPanel();
    void toggleMaximized();

    // ---- content, fed by the assistant area ----
    void apply(const AssistantStateResponse& response);
    void applyStartedConversation(const StartAssistantConversationResponse& response);
    void removeConversation(const QString& chatId);
    // New events arrived for the chat.
    void noteActivity(const QString& chatId);
    // Moves a conversation's activity time forward (never back) and re-sorts.
    void touchConversation(const QString& chatId, qint64 time);
    // Back to empty; the panel state and the focus counter stay.
    void reset();

    // The wall clock in milliseconds; tests replace it.
    void setNow(std::function<qint64()> now) { m_now = std::move(now); }

    static void sortConversations(QList<AssistantConversation>& conversations);

signals:
    void panelStateChanged();
    void isLoadingChanged();
    void availabilityChanged();
    void sessionChanged();
    void conversationsChanged();
    void chatsChanged();
    void selectedChatIdChanged();
    void unreadChatIdsChanged();
    void isSendingChanged();
    void isStartingChanged();
    void errorMessageChanged();
    void draftChanged();
    void focusRequestChanged();

private:
    void setConversations(QList<AssistantConversation> conversations);
    void setAvailability(Availability availability);
    void setSession(std::optional<AssistantSession> session);
    void upsertConversation(const AssistantConversation& conversation);

    DefaultsStore* m_defaults = nullptr; // outlives the store
    bool m_persistsPanelState = false;
    std::function<qint64()> m_now;

    PanelState m_panelState = PanelState::closed;
    bool m_isLoading = false;
    Availability m_availability;
    std::optional<AssistantSession> m_session;
    QList<AssistantConversation> m_conversations;
    QHash<QString, Chat> m_chats;
    std::optional<QString> m_selectedChatId;
    QSet<QString> m_unreadChatIds;
    bool m_isSending = false;
    bool m_isStarting = false;
    std::optional<QString> m_errorMessage;
    QString m_draft;
    int m_focusRequest = 0;
};

} // namespace zelmor
