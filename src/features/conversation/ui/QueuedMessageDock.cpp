/*
 * Shows the waiting messages of a chat as a card of rows and sends the user's actions back to
 * their source. A row switches between a display and an editor panel: a draft that is set means
 * editing, a pending action means a request is under way, and one refresh derives all widget
 * states from these two and the message. The dock matches rows to messages by id, so drafts and
 * running requests survive an update. The workspace variant supplies the callbacks for one chat
 * and rebuilds the list when the transcript, the members or the user change.
 */
#include "features/conversation/ui/QueuedMessageDock.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "features/conversation/ui/ConversationIconButton.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelmor {

namespace C = ConversationColors;

namespace {

// Plain text format is set because a QLabel otherwise detects rich text by itself, and a message
// containing tags would be rendered instead of shown as typed.
QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QToolButton* iconButton(const QString& symbol, const QString& label, const QString& identifier, QWidget* parent)
{
    auto* button = makeConversationIconButton(24, identifier, label, label, parent);
    button->setIcon(ZelmorSymbols::icon(symbol, C::textSecondary(), 12, ZelmorSymbols::Weight::medium));
    return button;
}

} // namespace

// Both panels and all button groups are built once here and afterwards just shown or hidden by
// refresh(), so the widget pointers stay valid for the life of the row.
QueuedMessageRow::QueuedMessageRow(QueuedMessage message, QString identifierPrefix, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_prefix(std::move(identifierPrefix))
    , m_actions(std::move(actions))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_display = new QWidget(this);
    auto* display = new QHBoxLayout(m_display);
    display->setContentsMargins(12, 4, 12, 4);
    display->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_text = plainLabel(ZelmorFonts::font(ZelmorFonts::TextStyle::callout), C::textSecondary(), m_display);
    m_text->setObjectName(m_prefix + QStringLiteral("Text"));
    m_text->setWordWrap(true);
    m_meta = plainLabel(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline), C::textTertiary(), m_display);
    m_failure = plainLabel(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline), C::danger(), m_display);
    m_failure->setWordWrap(true);
    texts->addWidget(m_text);
    texts->addWidget(m_meta);
    texts->addWidget(m_failure);
    // The stretch gives spare width to the texts, which keeps the buttons at the right edge.
    display->addLayout(texts, 1);

    m_failedButtons = new QWidget(m_display);
    auto* failed = new QHBoxLayout(m_failedButtons);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(8);
    auto* retry = new ZelmorCompactButton(tr("Retry"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_failedButtons);
    retry->setObjectName(m_prefix + QStringLiteral("Retry"));
    auto* discard
        = new ZelmorCompactButton(tr("Discard"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_failedButtons);
    discard->setObjectName(m_prefix + QStringLiteral("Discard"));
    failed->addWidget(retry);
    failed->addWidget(discard);
    // The callback is looked up at click time and may be unset, in which case the click does
    // nothing.
    connect(retry, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onRetry)
            m_actions.onRetry();
    });
    connect(discard, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onDiscard)
            m_actions.onDiscard();
    });
    display->addWidget(m_failedButtons);

    m_sending = new QWidget(m_display);
    m_sending->setObjectName(m_prefix + QStringLiteral("Sending"));
    m_sending->setAccessibleName(tr("Sending now"));
    auto* sending = new QHBoxLayout(m_sending);
    sending->setContentsMargins(0, 0, 0, 0);
    sending->setSpacing(4);
    sending->addWidget(new ZelmorSpinner(m_sending, 12));
    sending->addWidget(
        plainLabel(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline), C::textTertiary(), m_sending));
    // Index 1 is the label because the spinner was added first; a widget inserted before it would
    // make this cast hit the wrong type.
    static_cast<QLabel*>(sending->itemAt(1)->widget())->setText(tr("Sending…"));
    display->addWidget(m_sending);

    m_manageButtons = new QWidget(m_display);
    auto* manage = new QHBoxLayout(m_manageButtons);
    manage->setContentsMargins(0, 0, 0, 0);
    manage->setSpacing(0);
    m_edit = iconButton(QStringLiteral("pencil"), QStringLiteral("Edit queued message"),
        m_prefix + QStringLiteral("Edit"), m_manageButtons);
    m_delete = iconButton(QStringLiteral("trash"), QStringLiteral("Delete queued message"),
        m_prefix + QStringLiteral("Delete"), m_manageButtons);
    m_sendNow = iconButton(
        QStringLiteral("arrow.up"), QStringLiteral("Send now"), m_prefix + QStringLiteral("SendNow"), m_manageButtons);
    manage->addWidget(m_edit);
    manage->addWidget(m_delete);
    manage->addWidget(m_sendNow);
    connect(m_edit, &QToolButton::clicked, this, &QueuedMessageRow::startEditing);
    connect(m_delete, &QToolButton::clicked, this, &QueuedMessageRow::remove);
    connect(m_sendNow, &QToolButton::clicked, this, &QueuedMessageRow::sendNow);
    display->addWidget(m_manageButtons);
    outer->addWidget(m_display);

    m_editing = new QWidget(this);
    auto* editing = new QVBoxLayout(m_editing);
    editing->setContentsMargins(12, 8, 12, 8);
    editing->setSpacing(8);
    m_editor = new QPlainTextEdit(m_editing);
    m_editor->setObjectName(m_prefix + QStringLiteral("Editor"));
    m_editor->setAccessibleName(tr("Edit message before it is sent"));
    m_editor->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_editor->setMinimumHeight(44);
    m_editor->setMaximumHeight(140);
    m_editor->setFrameShape(QFrame::NoFrame);
    // The signal also fires when the text is set by code, so changes outside editing are ignored.
    // The refresh follows each edit because Save depends on the draft not being blank.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_draft) {
            m_draft = m_editor->toPlainText();
            refresh();
        }
    });
    editing->addWidget(m_editor);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new ZelmorCompactButton(tr("Cancel"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, m_editing);
    m_cancel->setObjectName(m_prefix + QStringLiteral("Cancel"));
    m_save = new ZelmorCompactButton(tr("Save"), ZelmorCompactButtonStyle::Emphasis::primary, 28, m_editing);
    m_save->setObjectName(m_prefix + QStringLiteral("Save"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    editing->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, &QueuedMessageRow::cancelEditing);
    connect(m_save, &QAbstractButton::clicked, this, &QueuedMessageRow::save);
    outer->addWidget(m_editing);
    refresh();
}

// Object names are the prefix plus a short name: with the prefix queuedMessage, "Save" finds
// queuedMessageSave. Rows share the prefix, but the search stays within this row; an unknown name
// gives null.
QWidget* QueuedMessageRow::control(const QString& name) const
{
    return findChild<QWidget*>(m_prefix + name);
}

// Leaves the draft and the pending action alone, so an update that arrives while the user is
// typing does not discard the text.
void QueuedMessageRow::setMessage(const QueuedMessage& message)
{
    m_message = message;
    refresh();
}

void QueuedMessageRow::refresh()
{
    // The mode depends on whether a draft exists, not on its content: an editor the user has
    // emptied stays open.
    const bool editing = m_draft.has_value();
    m_display->setVisible(!editing);
    m_editing->setVisible(editing);
    m_text->setText(m_message.text);
    // Room for two lines of the row's font plus 8 pixels: a line spacing of 16 gives a maximum of
    // 40. Longer text is cut off.
    m_text->setMaximumHeight(2 * fontMetrics().lineSpacing() + 8);
    const QString meta = m_message.metaLine();
    m_meta->setText(meta);
    m_meta->setVisible(!meta.isEmpty());
    const bool failed = m_message.send && m_message.send->kind() == PendingSend::State::Kind::failed;
    m_failure->setVisible(failed);
    if (failed)
        m_failure->setText(m_message.send->error().isEmpty() ? QStringLiteral("Could not send this message.")
                                                             : m_message.send->error());
    m_failedButtons->setVisible(failed);
    // Failure comes before sending, and sending before the manage buttons, so at most one of the
    // three groups is visible.
    m_sending->setVisible(!failed && m_message.isSendingNow);
    m_manageButtons->setVisible(!failed && !m_message.isSendingNow && m_message.canManage);
    m_edit->setVisible(m_message.canEdit);
    // A local send has no turn id to act on, so its buttons stay disabled for as long as it
    // carries a send state, just as they do during a request.
    const bool locked = m_pending.has_value() || m_message.send.has_value();
    m_edit->setEnabled(!locked);
    m_delete->setEnabled(!locked);
    m_sendNow->setEnabled(!locked);
    if (m_pending == Action::remove) {
        // The widget takes ownership of the effect and deletes the one it replaces, so a new one
        // per refresh does not pile up. Passing null below deletes it as well.
        auto* dim = new QGraphicsOpacityEffect(m_display);
        dim->setOpacity(0.5);
        m_display->setGraphicsEffect(dim);
    } else if (m_display->graphicsEffect()) {
        m_display->setGraphicsEffect(nullptr);
    }
    m_cancel->setEnabled(!m_pending);
    m_save->setText(m_pending == Action::save ? tr("Saving…") : tr("Save"));
    // Blank text cannot be saved: a draft of spaces trims to nothing and disables the button, the
    // same rule save() applies.
    m_save->setEnabled(!m_pending && m_draft && !m_draft->trimmed().isEmpty());
}

// The draft is set before the editor's text, so the textChanged handler already sees editing mode.
// The refresh comes before the focus call so that the editor is visible when it is asked to take
// the focus.
void QueuedMessageRow::startEditing()
{
    m_draft = m_message.text;
    m_editor->setPlainText(m_message.text);
    refresh();
    m_editor->setFocus();
}

// The editor keeps its old text while hidden; startEditing() loads the message again.
void QueuedMessageRow::cancelEditing()
{
    m_draft.reset();
    refresh();
}

void QueuedMessageRow::save()
{
    if (!m_draft)
        return;
    const QString trimmed = m_draft->trimmed();
    if (trimmed.isEmpty() || m_pending)
        return;
    // An unchanged text closes the editor without a request: for the message "Fix it", the draft
    // "Fix it" with a trailing newline counts as unchanged.
    if (trimmed == m_message.text) {
        m_draft.reset();
        refresh();
        return;
    }
    detachTask(run(Action::save, [this, trimmed]() -> QCoro::Task<> {
        if (m_actions.onSave)
            co_await m_actions.onSave(trimmed);
    }));
}

void QueuedMessageRow::remove()
{
    // One request per row at a time: a second click is dropped until run() clears the pending
    // action.
    if (m_pending)
        return;
    detachTask(run(Action::remove, [this]() -> QCoro::Task<> {
        if (m_actions.onDelete)
            co_await m_actions.onDelete();
    }));
}

void QueuedMessageRow::sendNow()
{
    if (m_pending)
        return;
    detachTask(run(Action::sendNow, [this]() -> QCoro::Task<> {
        if (m_actions.onSendNow)
            co_await m_actions.onSendNow();
    }));
}

// The work is taken by value on purpose: its coroutine reads its captures from the closure, and as
// a parameter that closure lives in this coroutine's frame until the await ends. A reference could
// dangle at the first suspension.
QCoro::Task<> QueuedMessageRow::run(Action action, std::function<QCoro::Task<>()> work)
{
    // The row can be deleted while the work is awaited, for example when its message leaves the
    // list. The pointer then turns null, and no member may be touched after that.
    QPointer<QueuedMessageRow> self(this);
    m_pending = action;
    refresh();
    try {
        co_await work();
    } catch (...) {
        // The closures report their own failures; the row only ends its wait.
    }
    if (!self)
        co_return;
    m_pending.reset();
    // Dropping the draft closes the editor. It happens here and not when Save is clicked, so the
    // text stays visible with "Saving…" while the request runs.
    if (action == Action::save)
        m_draft.reset();
    refresh();
}

// The dock starts hidden and is shown once setMessages() gets at least one message.
QueuedMessageDock::QueuedMessageDock(QString identifierPrefix, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_prefix(std::move(identifierPrefix))
    , m_actions(std::move(actions))
{
    setMaximumWidth(640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 4);
    outer->setSpacing(0);
    m_header
        = plainLabel(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::Medium), C::textTertiary(), this);
    m_header->setObjectName(m_prefix + QStringLiteral("Header"));
    m_header->setContentsMargins(12, 8, 12, 4);
    outer->addWidget(m_header);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    outer->addLayout(m_rowsLayout);
    setVisible(false);
}

void QueuedMessageDock::setMessages(const QList<QueuedMessage>& messages)
{
    // Skips the rebuild when nothing changed. An empty list still goes through, since with no rows
    // the header and the visibility have to be set the first time too.
    if (messages == m_messages && !m_rows.isEmpty())
        return;
    m_messages = messages;
    // Rows keep their state by message id; rows of messages that left go.
    QHash<QString, QueuedMessageRow*> existing;
    for (QueuedMessageRow* row : std::as_const(m_rows))
        existing.insert(row->message().id, row);
    for (QWidget* separator : std::as_const(m_separators))
        separator->deleteLater();
    m_separators.clear();
    // Deleting a layout item does not delete its widget, so the rows survive and can be added
    // again in the new order.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    QList<QueuedMessageRow*> rows;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QueuedMessage& message = messages.at(i);
        if (i > 0) {
            auto* separator = new QWidget(this);
            separator->setFixedHeight(1);
            separator->setAutoFillBackground(true);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::Window, C::divider());
            separator->setPalette(palette);
            separator->setContentsMargins(12, 0, 12, 0);
            m_separators.append(separator);
            m_rowsLayout->addWidget(separator);
        }
        // Taking a row out of the map returns null for an unknown id and leaves just the rows to
        // remove. With rows a, b and c and the new messages b and d, b is reused, d is created,
        // and a and c remain.
        QueuedMessageRow* row = existing.take(message.id);
        if (row) {
            row->setMessage(message);
        } else {
            // Held turns are addressed by turn id, local sends by message id. A reused row keeps
            // the callbacks it was created with, so a message's turn id must not change while its
            // id stays the same.
            const QString turnId = message.turnId;
            const QString id = message.id;
            QueuedMessageRow::Actions actions;
            actions.onSave = [this, turnId](QString text) -> QCoro::Task<> {
                if (m_actions.onSave)
                    co_await m_actions.onSave(turnId, text);
            };
            actions.onDelete = [this, turnId]() -> QCoro::Task<> {
                if (m_actions.onDelete)
                    co_await m_actions.onDelete(turnId);
            };
            actions.onSendNow = [this, turnId]() -> QCoro::Task<> {
                if (m_actions.onSendNow)
                    co_await m_actions.onSendNow(turnId);
            };
            actions.onRetry = [this, id] {
                if (m_actions.onRetry)
                    m_actions.onRetry(id);
            };
            actions.onDiscard = [this, id] {
                if (m_actions.onDiscard)
                    m_actions.onDiscard(id);
            };
            row = new QueuedMessageRow(message, m_prefix, std::move(actions), this);
        }
        rows.append(row);
        m_rowsLayout->addWidget(row);
    }
    // The deletion is deferred because a row may still be inside one of its own signal handlers
    // when the list changes.
    for (QueuedMessageRow* gone : std::as_const(existing))
        gone->deleteLater();
    m_rows = rows;
    m_header->setText(tr("%1 queued").arg(messages.size()));
    setVisible(!messages.isEmpty());
}

void QueuedMessageDock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the one-pixel border on pixel centres and inside the widget: a
    // width of 100 is drawn from 0.5 to 99.5.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(C::border(), 1));
    painter.setBrush(C::surfaceRaised());
    painter.drawRoundedRect(card, 10, 10);
}

// The base class is built before the members, so the callbacks copy chatId before it is moved into
// m_chatId, and they hold their own guarded source pointer instead of reading m_source. In a demo,
// delete and send now do nothing, while edits, retries and discards still reach the source.
WorkspaceQueueDock::WorkspaceQueueDock(ConversationSource* source, QString chatId, QWidget* parent)
    : QueuedMessageDock(QStringLiteral("queuedMessage"),
        Actions {
            [source = QPointer<ConversationSource>(source), chatId](QString turnId, QString text) -> QCoro::Task<> {
                if (source)
                    co_await source->reviseQueuedMessage(chatId, turnId, text);
            },
            [source = QPointer<ConversationSource>(source), chatId](QString turnId) -> QCoro::Task<> {
                if (source && !source->isDemo())
                    co_await source->withdrawQueuedMessage(chatId, turnId);
            },
            [source = QPointer<ConversationSource>(source), chatId](QString turnId) -> QCoro::Task<> {
                if (source && !source->isDemo())
                    co_await source->sendQueuedMessageNow(chatId, turnId);
            },
            [source = QPointer<ConversationSource>(source), chatId](QString id) {
                if (source)
                    source->retryPendingSend(chatId, id);
            },
            [source = QPointer<ConversationSource>(source), chatId](QString id) {
                if (source)
                    source->discardPendingSend(chatId, id);
            },
        },
        parent)
    , m_source(source)
    , m_chatId(std::move(chatId))
{
    if (m_source) {
        auto* followed = new ChatTranscriptFollower(this);
        followed->follow(m_source->transcriptBlocks(), m_chatId);
        connect(followed, &ChatTranscriptFollower::blocksChanged, this, &WorkspaceQueueDock::refresh);
        connect(followed, &ChatTranscriptFollower::pendingSendsChanged, this, &WorkspaceQueueDock::refresh);
        // Members supply the author names, and the signed-in user decides which turns can be
        // managed, so both can change rows while the blocks stay the same.
        connect(m_source, &ConversationSource::membersChanged, this, &WorkspaceQueueDock::refresh);
        connect(m_source, &ConversationSource::userChanged, this, &WorkspaceQueueDock::refresh);
    }
    // The first fill; the connections above report later changes only.
    refresh();
}

// With no source or block store the rows stay as they are. Frequent signals cost little, because
// setMessages() returns early when a list with rows is unchanged.
void WorkspaceQueueDock::refresh()
{
    if (!m_source || !m_source->transcriptBlocks())
        return;
    const TranscriptBlockStore* store = m_source->transcriptBlocks();
    const std::optional<User> user = m_source->user();
    setMessages(QueuedMessage::build(store->blocks(m_chatId), store->pendingSends(m_chatId), m_source->orgMembers(),
        user ? std::optional<QString>(user->id) : std::nullopt));
}

} // namespace zelmor
