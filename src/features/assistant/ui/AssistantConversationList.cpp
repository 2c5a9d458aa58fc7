/*
 * Shows the store's conversations as a scrolling column of self-painted rows, or a message when
 * there are none. Changes in the store lead to a full rebuild: rows hold a snapshot of their
 * conversation and marks and are replaced, not updated. The rows keep the order the store
 * delivers; nothing is sorted here. Clicks and archive requests travel from a row through the list
 * to the area, which runs them as detached tasks. Ages come from a clock function that the list
 * hands to each row.
 */
#include "features/assistant/ui/AssistantConversationList.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/AssistantTexts.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/automations/RelativeTimeText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimeZone>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// A conversation without recorded activity counts as active when it was created.
qint64 activityTime(const AssistantConversation& conversation)
{
    return conversation.lastActivityAt.value_or(conversation.createdAt);
}

// Shared by the size hint, the running dot's position and the painting, which have to agree on
// where the title sits.
constexpr int rowPadding = 8;

} // namespace

// ---- row -----------------------------------------------------------------------------------

AssistantConversationRow::AssistantConversationRow(
    const AssistantConversation& conversation, bool running, bool unread, std::function<qint64()> now, QWidget* parent)
    : QAbstractButton(parent)
    , m_conversation(conversation)
    , m_running(running)
    , m_unread(unread)
    , m_now(std::move(now))
{
    setObjectName(QStringLiteral("assistantConversation-") + conversation.chatId);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Computed once, so the spoken age is that of the row's creation, while the painted age is
    // worked out at each paint. It calls the clock, so the row has to be built with a callable
    // one.
    setAccessibleName(accessibleLabel());
    // The channel line ("via Slack (Platform)") is read after the row's name.
    if (m_conversation.channel)
        setAccessibleDescription(assistantChannelLabel(*m_conversation.channel));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The running mark is a child widget, not part of paintEvent. It is placed by the title's
    // ascent: with an ascent of 12 its top lies at 8 + 6 - 4 + 1 = 11.
    if (m_running) {
        m_dot = new AssistantRunningDot(this);
        const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
        m_dot->move(rowPadding, rowPadding + metrics.ascent() / 2 - 4 + 1);
    }
}

QString AssistantConversationRow::displayedTitle() const
{
    return m_conversation.title.isEmpty() ? QStringLiteral("Untitled conversation") : m_conversation.title;
}

QString AssistantConversationRow::ageText() const
{
    return compactRelativeTime(activityTime(m_conversation), m_now());
}

QString AssistantConversationRow::accessibleLabel() const
{
    QString label = displayedTitle() + QStringLiteral(", ") + relativeTimeText(activityTime(m_conversation), m_now());
    // Both words can follow the age, although the painted row shows the running mark in place of
    // the unread one.
    if (m_running)
        label += QStringLiteral(", running");
    if (m_unread)
        label += QStringLiteral(", unread");
    return label;
}

QSize AssistantConversationRow::sizeHint() const
{
    const QFontMetrics body(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    const QFontMetrics callout(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    // Has to match the lines paintEvent draws. With a body height of 16 and a callout height of
    // 14, a row is 16 + 16 = 32 high, or 32 + 2 + 14 = 48 with a channel line.
    int height = rowPadding * 2 + body.height();
    if (m_conversation.channel)
        height += 2 + callout.height();
    return { 240, height };
}

void AssistantConversationRow::enterEvent(QEnterEvent* event)
{
    // The flag drives the row's fill and the title's ink in paintEvent, hence the repaint here and
    // in leaveEvent.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AssistantConversationRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AssistantConversationRow::contextMenuEvent(QContextMenuEvent* event)
{
    showMenu(event->globalPos());
}

void AssistantConversationRow::keyPressEvent(QKeyEvent* event)
{
    // A key press has no pointer position, so the menu opens at the row's centre. Other keys go on
    // to the button, which turns Space into a click.
    if (event->key() == Qt::Key_Menu) {
        showMenu(mapToGlobal(rect().center()));
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AssistantConversationRow::showMenu(const QPoint& globalPosition)
{
    QMenu menu(this);
    QAction* archive
        = menu.addAction(ZelmorSymbols::icon(QStringLiteral("archivebox"), ZelmorPalette::danger().color(), 12),
            QStringLiteral("Archive conversation"));
    // Dismissing the menu makes exec return null, which does not equal the action, so nothing is
    // emitted.
    if (menu.exec(globalPosition) == archive)
        emit archiveRequested();
}

void AssistantConversationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (m_hovering || hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        painter.fillPath(shape, ZelmorPalette::hoverFill().color());
    }
    if (hasFocus()) {
        // The pen is 1.5 wide and centred on its path, so insetting the box by 0.75 keeps the
        // whole ring inside the row.
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    const QFont titleFont = ZelmorFonts::font(ZelmorFonts::TextStyle::body, m_unread ? QFont::DemiBold : QFont::Normal);
    const QFont callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics calloutMetrics(callout);

    // The mark sits on the title's line.
    const qreal markX = rowPadding;
    const qreal titleBaseline = rowPadding + titleMetrics.ascent();
    // A running row has its dot widget in this place, so the unread circle gives way to it. With a
    // baseline of 20 and an ascent of 12 the circle spans 11 to 17, centred on half the ascent.
    if (!m_running && m_unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelmorPalette::accent().color());
        painter.drawEllipse(QRectF(markX + 1, titleBaseline - titleMetrics.ascent() / 2.0 - 3, 6, 6));
    }

    // The age is measured before the title is laid out: it is right-aligned, and the title gets
    // what remains.
    const QString age = ageText();
    painter.setFont(callout);
    const int ageWidth = calloutMetrics.horizontalAdvance(age);
    const qreal ageX = width() - rowPadding - ageWidth;
    painter.setPen(ZelmorPalette::textSecondary().color());
    painter.drawText(QPointF(ageX, titleBaseline), age);

    const qreal textX = markX + 8 + 8;
    // In a row 240 wide with an age 20 wide, the age starts at 212 and the text at 24, leaving 212
    // - 8 - 24 = 180. A very narrow row makes this negative, hence the clamp to 0 when eliding.
    const int textWidth = int(ageX - 8 - textX);
    painter.setFont(titleFont);
    painter.setPen((m_hovering ? ZelmorPalette::textPrimary() : ZelmorPalette::foregroundSecondary()).color());
    painter.drawText(QPointF(textX, titleBaseline),
        titleMetrics.elidedText(displayedTitle(), Qt::ElideRight, std::max(textWidth, 0)));
    if (m_conversation.channel) {
        painter.setFont(callout);
        painter.setPen(ZelmorPalette::textSecondary().color());
        // The same gap of 2 that sizeHint reserves between the lines.
        const qreal baseline = rowPadding + titleMetrics.height() + 2 + calloutMetrics.ascent();
        painter.drawText(QPointF(textX, baseline),
            calloutMetrics.elidedText(
                assistantChannelLabel(*m_conversation.channel), Qt::ElideRight, std::max(textWidth, 0)));
    }
}

// ---- list ----------------------------------------------------------------------------------

AssistantConversationList::AssistantConversationList(AssistantArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("assistantConversationList"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    auto* message
        = new ZelmorText(QStringLiteral("No conversations yet. Ask for something \u2014 the assistant delegates "
                                        "the engineering to a task and tells you when it lands."),
            m_empty);
    message->setObjectName(QStringLiteral("assistantConversationsEmpty"));
    message->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    message->setColor(ZelmorPalette::foregroundSecondary());
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(message);
    emptyLayout->addStretch(1);

    m_scroll = new QScrollArea(this);
    // The rows are the stops; the list scrolls to the one Tab reaches.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(8, 8, 8, 8);
    m_rows->setSpacing(1);
    m_scroll->setWidget(m_rowsHost);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_scroll);

    // Without an area nothing is connected and the list stays on its empty message.
    if (m_area) {
        AssistantStore& store = m_area->store();
        for (auto signal : { &AssistantStore::conversationsChanged, &AssistantStore::chatsChanged,
                 &AssistantStore::unreadChatIdsChanged })
            connect(&store, signal, this, &AssistantConversationList::rebuild);
    }
    // The signals report later changes only, so the first fill is made directly, once both pages
    // exist.
    rebuild();
}

void AssistantConversationList::setNow(std::function<qint64()> now)
{
    // Existing rows hold their own copy of the old clock; rebuilding gives them the new one.
    m_now = std::move(now);
    rebuild();
}

QList<AssistantConversationRow*> AssistantConversationList::rows() const
{
    QList<AssistantConversationRow*> found;
    for (int i = 0; i < m_rows->count(); ++i) {
        // The closing stretch is a layout item without a widget, so the cast yields null and it is
        // passed over.
        if (auto* row = qobject_cast<AssistantConversationRow*>(m_rows->itemAt(i)->widget()))
            found << row;
    }
    return found;
}

bool AssistantConversationList::showsEmptyMessage() const
{
    return m_stack->currentWidget() == m_empty;
}

void AssistantConversationList::rebuild()
{
    // Read before the old rows are hidden, as hiding a focused widget moves the focus away. The
    // ancestor test matters too: the focused row could belong to another list.
    const bool hadFocus = m_rowsHost->isAncestorOf(QApplication::focusWidget());
    QString focusedChat;
    if (auto* focused = qobject_cast<AssistantConversationRow*>(QApplication::focusWidget()))
        focusedChat = focused->conversation().chatId;
    // takeAt hands over the layout item, so it is deleted here. The widget is only scheduled for
    // deletion, because a rebuild may be running inside a signal of that very row; hiding it keeps
    // it from showing beside its successor.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<AssistantConversation> conversations
        = m_area ? m_area->store().conversations() : QList<AssistantConversation> {};
    if (conversations.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // The area is set here, since without one the list of conversations was empty. The handlers
    // outlive this call and hold a guarded pointer, plus their own copy of the chat id.
    const QPointer<AssistantArea> area = m_area;
    for (const AssistantConversation& conversation : conversations) {
        const QString chatId = conversation.chatId;
        auto* row = new AssistantConversationRow(conversation, area->store().isRunning(chatId),
            area->store().unreadChatIds().contains(chatId), m_now, m_rowsHost);
        connect(row, &QAbstractButton::clicked, this, [area, chatId] {
            if (area)
                detachTask(area->openAssistantConversation(chatId));
        });
        connect(row, &AssistantConversationRow::archiveRequested, this, [area, chatId] {
            if (area)
                detachTask(area->archiveAssistantConversation(chatId));
        });
        m_rows->addWidget(row);
        // The keyboard returns to the new row of the same chat; if that chat has left the list, no
        // row claims it.
        if (hadFocus && chatId == focusedChat)
            row->setFocus();
    }
    // Takes the spare height, so that a few rows stay at the top.
    m_rows->addStretch(1);
    m_stack->setCurrentWidget(m_scroll);
}

} // namespace zelmor
