#pragma once

#include "features/conversation/ui/QueuedMessage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace zelmor {

class ConversationSource;
class ZelmorCompactButton;

// One message of the dock with its controls, its inline editor and the one
// action it may have in flight.
class QueuedMessageRow : public QWidget {
    Q_OBJECT
public:
    enum class Action { save, remove, sendNow };

    struct Actions {
        std::function<QCoro::Task<>(QString text)> onSave;
        std::function<QCoro::Task<>()> onDelete;
        std::function<QCoro::Task<>()> onSendNow;
        std::function<void()> onRetry;
        std::function<void()> onDiscard;
    };

    QueuedMessageRow(QueuedMessage message, QString identifierPrefix, Actions actions, QWidget* parent = nullptr);

    void setMessage(const QueuedMessage& message);
    const QueuedMessage& message() const { return m_message; }
    std::optional<Action> pending() const { return m_pending; }
    bool isEditing() const { return m_draft.has_value(); }
    QPlainTextEdit* editor() const { return m_editor; }
    QWidget* control(const QString& name) const;

    void startEditing();
    void cancelEditing();
    void save();
    void remove();
    void sendNow();

private:
    QCoro::Task<> run(Action action, std::function<QCoro::Task<>()> work);
    void refresh();

    QueuedMessage m_message;
    QString m_prefix;
    Actions m_actions;
    std::optional<QString> m_draft;
    std::optional<Action> m_pending;
    QLabel* m_text = nullptr;
    QLabel* m_meta = nullptr;
    QLabel* m_failure = nullptr;
    QWidget* m_display = nullptr;
    QWidget* m_editing = nullptr;
    QWidget* m_failedButtons = nullptr;
    QWidget* m_sending = nullptr;
    QWidget* m_manageButtons = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_sendNow = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    ZelmorCompactButton* m_cancel = nullptr;
    ZelmorCompactButton* m_save = nullptr;
};

// The card of messages waiting behind a running agent: a header that counts
// them and one row each. It knows nothing of the model: every action goes
// through its closures. Draws nothing while empty.
class QueuedMessageDock : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<QCoro::Task<>(QString turnId, QString text)> onSave;
        std::function<QCoro::Task<>(QString turnId)> onDelete;
        std::function<QCoro::Task<>(QString turnId)> onSendNow;
        std::function<void(QString id)> onRetry;
        std::function<void(QString id)> onDiscard;
    };

    QueuedMessageDock(QString identifierPrefix, Actions actions, QWidget* parent = nullptr);

    void setMessages(const QList<QueuedMessage>& messages);
    const QList<QueuedMessage>& messages() const { return m_messages; }
    QList<QueuedMessageRow*> rows() const { return m_rows; }
    QLabel* header() const { return m_header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_prefix;
    Actions m_actions;
    QList<QueuedMessage> m_messages;
    QList<QueuedMessageRow*> m_rows;
    QList<QWidget*> m_separators;
    QLabel* m_header = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
};

// The dock bound to one chat of the model: the chat's queued turns and the
// pending sends after the split point, with the model's chat operations.
class WorkspaceQueueDock : public QueuedMessageDock {
    Q_OBJECT
public:
    WorkspaceQueueDock(ConversationSource* source, QString chatId, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<ConversationSource> m_source;
    QString m_chatId;
};

} // namespace zelmor
