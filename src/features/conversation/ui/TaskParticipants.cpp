/*
 * Works out who belongs to a task and draws them as a stack of initials that opens a dialog with
 * names and roles. Signals from the conversation source lead to refresh, which derives a new set
 * of participants and then updates the accessible name, size and visibility from it. Painting and
 * the dialog read that stored set and don't query the source for people themselves. The order of
 * the shown ids decides both who gets one of the five avatars and the order of the dialog's rows.
 */
#include "features/conversation/ui/TaskParticipants.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "features/conversation/ui/ConversationSource.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "features/conversation/ui/TranscriptRowLayout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

namespace C = ConversationColors;

// Builds the set from scratch, so nothing carries over from an earlier task. A missing selected
// chat leaves the viewers empty, and a missing member list leaves the name lookup empty.
TaskParticipants TaskParticipants::derive(const Worktree& worktree, const QList<Chat>& taskChats,
    const QStringList& recordedIds, const QHash<QString, QList<PresenceUser>>& presenceByChat,
    const std::optional<QString>& selectedChatId, const std::optional<QList<OrgMember>>& members)
{
    TaskParticipants result;
    result.createdBy = worktree.createdBy;
    result.contributors = worktree.participantIds(taskChats);
    // Recorded ids add people the chats don't yield. Only these additions are sorted; the ids from
    // the worktree keep their order. With contributors u2 and recorded ids u3, u1, u2, u3, the
    // result is u2, u1, u3.
    QStringList extra;
    for (const QString& id : recordedIds)
        if (!result.contributors.contains(id) && !extra.contains(id))
            extra.append(id);
    std::sort(extra.begin(), extra.end());
    result.contributors += extra;
    // Presence counts only if the selected chat is among this task's chats, so a selection that
    // belongs elsewhere adds no viewers.
    if (selectedChatId)
        for (const Chat& chat : taskChats)
            if (chat.id == *selectedChatId)
                result.viewers += presenceByChat.value(chat.id);
    result.shownIds = result.contributors;
    // One user can have several presence entries, so ids are collected without repeats; otherwise
    // the same person would take two avatars and raise the count.
    QStringList viewing;
    for (const PresenceUser& viewer : std::as_const(result.viewers))
        if (!result.contributors.contains(viewer.userId) && !viewing.contains(viewer.userId))
            viewing.append(viewer.userId);
    std::sort(viewing.begin(), viewing.end());
    result.shownIds += viewing;
    if (members)
        for (const OrgMember& member : *members)
            if (!result.membersById.contains(member.userId))
                result.membersById.insert(member.userId, member);
    return result;
}

// The member list takes precedence over the name sent with presence, which serves people who are
// not in the list or a list that is not there yet.
QString TaskParticipants::displayName(const QString& userId) const
{
    const auto member = membersById.constFind(userId);
    if (member != membersById.constEnd())
        return member->name;
    for (const PresenceUser& viewer : viewers)
        if (viewer.userId == userId)
            return viewer.name;
    return fallbackUserName(userId);
}

QString TaskParticipants::roleLine(const QString& userId) const
{
    // The creator test comes first because the creator may also be a contributor. An id that is
    // neither falls through to the viewing label.
    QString role = userId == createdBy  ? QStringLiteral("Created this task")
        : contributors.contains(userId) ? QStringLiteral("Contributor")
                                        : QStringLiteral("Viewing");
    bool present = false;
    bool typing = false;
    // The loop runs through all entries instead of stopping at the first match: with two entries
    // for one user, typing in either is enough, and typing replaces the plain presence note.
    for (const PresenceUser& viewer : viewers) {
        if (viewer.userId != userId)
            continue;
        present = true;
        typing = typing || viewer.typing;
    }
    if (typing)
        role += QStringLiteral(" · Typing…");
    else if (present)
        role += QStringLiteral(" · Here now");
    return role;
}

// Allows 24 pixels for each person up to six slots, the sixth being the badge: 3 people give 72, 8
// give 144. From 105 people the badge reads +100 or more, and 12 extra pixels make room for the
// third digit, giving 156.
int TaskParticipants::frameWidth(qsizetype count)
{
    return int(24 * std::min<qsizetype>(count, 6) + (count >= 105 ? 12 : 0));
}

TaskParticipantsCluster::TaskParticipantsCluster(ConversationSource* source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("taskParticipants"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the stack, but a click doesn't move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setZelmorAccessibleRole(this, QAccessible::Button);
    setAccessibleDescription(tr("Shows who works on this task"));
    ZelmorFocusRing::attach(this, 12);
    if (m_source) {
        connect(m_source, &ConversationSource::selectedWorktreeChanged, this, &TaskParticipantsCluster::refresh);
        connect(m_source, &ConversationSource::selectedChatChanged, this, &TaskParticipantsCluster::refresh);
        connect(m_source, &ConversationSource::membersChanged, this, &TaskParticipantsCluster::refresh);
        connect(m_source, &ConversationSource::participantsChanged, this, &TaskParticipantsCluster::refresh);
    }
    refresh();
}

void TaskParticipantsCluster::refresh()
{
    // The source is held by a QPointer, so once it is destroyed this takes the same path as having
    // no worktree: clear the data and hide.
    const std::optional<Worktree> worktree = m_source ? m_source->selectedWorktree() : std::nullopt;
    m_hasWorktree = worktree.has_value();
    if (!worktree) {
        m_participants = {};
        m_worktreeId.clear();
        setVisible(false);
        return;
    }
    // Going straight from one worktree to another folds the stack, while a refresh of the same
    // worktree leaves a hovered stack fanned out.
    if (worktree->id != m_worktreeId && !m_worktreeId.isEmpty())
        m_expanded = false;
    m_worktreeId = worktree->id;
    const std::optional<Chat> chat = m_source->selectedChat();
    m_participants = TaskParticipants::derive(*worktree, m_source->worktreeChats(worktree->id),
        m_source->recordedParticipantIds(worktree->id), m_source->presenceByChat(),
        chat ? std::optional<QString>(chat->id) : std::nullopt, m_source->orgMembers());
    setAccessibleName(tr("Task participants (%1)").arg(m_participants.shownIds.size()));
    // Must follow the derivation, since sizeHint counts the new ids. The size doesn't depend on
    // the fanned-out state, so hovering only repaints and never shifts the neighbouring widgets.
    setFixedSize(sizeHint());
    setVisible(!m_participants.shownIds.isEmpty());
    update();
}

QSize TaskParticipantsCluster::sizeHint() const
{
    return QSize(TaskParticipants::frameWidth(m_participants.shownIds.size()), 32);
}

void TaskParticipantsCluster::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QStringList& ids = m_participants.shownIds;
    const qsizetype count = ids.size();
    const qsizetype avatars = std::min<qsizetype>(count, 5);
    // A negative gap makes the circles overlap, each later one painted over the one before. The
    // outline in the background colour keeps them apart visually.
    const qreal spacing = m_expanded ? 2 : -6;
    const bool badge = count >= 6;
    const QFont badgeFont = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold);
    const QString badgeText = QStringLiteral("+%1").arg(count - 5);
    const qreal badgeWidth = badge ? std::max<qreal>(22, QFontMetricsF(badgeFont).horizontalAdvance(badgeText) + 6) : 0;
    // There is one gap fewer than there are items, with the badge counted as an item. Three people
    // take 66 - 12 = 54 pixels folded, starting at x = 18 in the 72 pixel frame, and 66 + 4 = 70
    // fanned out, starting at x = 2.
    qreal total = avatars * 22 + std::max<qsizetype>(0, avatars - 1 + (badge ? 1 : 0)) * spacing + badgeWidth;
    qreal x = width() - total; // trailing-aligned; a fanned-out row grows to the left
    const qreal y = (height() - 22) / 2.0;
    const QFont letterFont = ZelmorFonts::font(ZelmorFonts::TextStyle::caption, QFont::DemiBold);
    for (qsizetype i = 0; i < avatars; ++i) {
        const QRectF tile(x, y, 22, 22);
        painter.setPen(QPen(C::chromeBackground(), 2));
        painter.setBrush(C::hoverFill());
        painter.drawEllipse(tile);
        painter.setPen(C::textSecondary());
        painter.setFont(letterFont);
        painter.drawText(tile, Qt::AlignCenter, m_participants.displayName(ids.at(i)).left(1).toUpper());
        x += 22 + spacing;
    }
    if (badge) {
        const QRectF rect(x, y, badgeWidth, 22);
        painter.setPen(QPen(C::chromeBackground(), 2));
        painter.setBrush(C::surfaceRaised());
        painter.drawRoundedRect(rect, 11, 11);
        painter.setPen(C::textSecondary());
        painter.setFont(badgeFont);
        painter.drawText(rect, Qt::AlignCenter, badgeText);
    }
}

void TaskParticipantsCluster::enterEvent(QEnterEvent* event)
{
    m_expanded = true;
    update();
    QWidget::enterEvent(event);
}

void TaskParticipantsCluster::leaveEvent(QEvent* event)
{
    m_expanded = false;
    update();
    QWidget::leaveEvent(event);
}

void TaskParticipantsCluster::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the widget cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showDetails();
}

void TaskParticipantsCluster::keyPressEvent(QKeyEvent* event)
{
    // Key combinations such as Ctrl+Space are passed on to the base class.
    if (event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        showDetails();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Fills the dialog once from the current participants; a later refresh doesn't change rows that
// are already shown. The dialog deletes itself on closing, so each call builds a new one.
void TaskParticipantsCluster::showDetails()
{
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(tr("Task participants"));
    sheet->setFixedSize(420, 400);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(tr("Task participants"), sheet);
    title->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addStretch(1);
    auto* done = new QPushButton(tr("Done"), sheet);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    top->addWidget(done);
    layout->addLayout(top);
    auto* note = new QLabel(
        tr("People who contributed to this task or are viewing it now. Each prompt shows its author."), sheet);
    note->setWordWrap(true);
    note->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    layout->addWidget(note);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(16);
    for (const QString& id : m_participants.shownIds) {
        auto* name = new QLabel(m_participants.displayName(id), list);
        // Names come from user data. Plain text stops QLabel from detecting markup in them and
        // rendering it.
        name->setTextFormat(Qt::PlainText);
        name->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
        auto* role = new QLabel(m_participants.roleLine(id), list);
        role->setTextFormat(Qt::PlainText);
        role->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline));
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        column->addWidget(name);
        column->addWidget(role);
        rows->addLayout(column);
    }
    // The scroll area stretches the list to its own height; the stretch takes up the spare room so
    // that a few rows stay at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // The rows describe the worktree they were built for, so a change of selection closes the
    // dialog.
    connect(m_source, &ConversationSource::selectedWorktreeChanged, sheet, &QDialog::reject);
    // Returns at once instead of waiting for the dialog to close, so the connections above must
    // already be in place.
    sheet->open();
}

} // namespace zelmor
