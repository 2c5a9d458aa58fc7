/*
 * Draws one tab of the strip and reports clicks, keys, drags and rename input as signals. The
 * owner passes a whole State to setState(), which updates the fill, the close button and the
 * names; sizeHint() and paintEvent() then read the stored state and must agree on fonts and
 * spacing. Between beginRename() and endRename() a line edit covers the chip, and the label, the
 * close button and dragging are off. The rename signals do not end a rename themselves: the field
 * stays until endRename() is called.
 */
#include "features/workspace/ui/WorkspaceTabChip.h"

#include "design_system/ProviderMarks.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "design_system/ZelmorSymbols.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelmor {

namespace {

// Passed to the close button, which lies over the right end of the chip. sizeHint() adds no room
// for it, so showing it on hover does not change the chip's width.
constexpr int closeWidth = 32;
constexpr int padding = 10;

// Used for measuring and for painting, so that the width asked for fits the text drawn. A chip in
// front is bolder, and so usually wider.
QFont chipFont(bool inFront, bool italic)
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::callout, inFront ? QFont::DemiBold : QFont::Normal, italic);
}

} // namespace

WorkspaceTabChip::WorkspaceTabChip(const QString& tabID, QWidget* parent)
    : QAbstractButton(parent)
    , m_tabID(tabID)
    , m_close(new ZelmorTabCloseButton(QString(), false, closeWidth, this))
    , m_fill(new ZelmorAnimatedValue(this))
{
    setObjectName(tabID);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_close, &QAbstractButton::clicked, this, &WorkspaceTabChip::closeRequested);
    // Colours are looked up while painting, so a repaint is enough to take on a new appearance.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
    ZelmorFocusRing::attach(this, 6);
    placeChildren();
}

void WorkspaceTabChip::setState(const State& state)
{
    if (state == m_state)
        return;
    const bool resized = state.label != m_state.label || state.inFront != m_state.inFront
        || state.italic != m_state.italic || state.unread != m_state.unread;
    const bool filled = state.inFront || state.highlighted;
    // Coming to the front or leaving it switches the fill at once. Otherwise the wanted fill is
    // compared with the animation's target, not its present value, so a fade already heading the
    // right way is not started again.
    if (state.inFront != m_state.inFront)
        m_fill->setImmediately(filled ? 1.0 : 0.0);
    else if (filled != (m_fill->target() > 0.5))
        // Hover and drag highlights fade in and out.
        m_fill->animateTo(filled ? 1.0 : 0.0, ZelmorMotion::hover());
    // Stored only now, because the comparisons above need the old state.
    m_state = state;
    setToolTip(state.toolTip);
    setAccessibleName(state.accessibleName);
    setObjectName(state.identifier.isEmpty() ? m_tabID : state.identifier);
    m_close->setToolTip(QStringLiteral("Close ") + state.title);
    m_close->setAccessibleName(QStringLiteral("Close ") + state.title);
    // An open rename field keeps the close button hidden whatever the state asks; endRename()
    // applies the stored wish afterwards.
    m_close->setShown(state.closeVisible && !m_field);
    if (resized)
        updateGeometry();
    update();
}

qreal WorkspaceTabChip::fillAmount() const
{
    return m_fill->value();
}

void WorkspaceTabChip::beginRename(const QString& text)
{
    // A second call during a rename keeps the field and its connections, and only replaces and
    // selects the text.
    if (!m_field) {
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("chatTabRenameField"));
        m_field->setAccessibleName(QStringLiteral("Rename chat"));
        m_field->setPlaceholderText(QStringLiteral("Chat name"));
        m_field->setFrame(false);
        m_field->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        m_field->setTextMargins(padding - 2, 0, padding - 2, 0);
        m_field->setStyleSheet(QStringLiteral("background: transparent;"));
        m_field->installEventFilter(this);
        connect(m_field, &QLineEdit::textEdited, this, &WorkspaceTabChip::renameTextEdited);
        connect(m_field, &QLineEdit::returnPressed, this, &WorkspaceTabChip::renameSubmitted);
    }
    // setText() does not emit textEdited, so the owner is not told of the text it has just
    // supplied.
    m_field->setText(text);
    m_close->setShown(false);
    placeChildren();
    m_field->show();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

void WorkspaceTabChip::endRename()
{
    if (!m_field)
        return;
    QLineEdit* field = m_field;
    // Cleared, and the filter removed, before the field hides: hiding takes its focus away, and a
    // renameFocusLost from that could lead back into this method.
    m_field = nullptr;
    field->removeEventFilter(this);
    // Read before hide(), which drops the focus. The chip takes the focus only if the field still
    // had it, so a user who has moved elsewhere is not pulled back.
    const bool hadFocus = field->hasFocus();
    field->hide();
    // Deleted later because this may run inside one of the field's own signals, such as
    // returnPressed.
    field->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    m_close->setShown(m_state.closeVisible);
}

QSize WorkspaceTabChip::sizeHint() const
{
    const QFont font = chipFont(m_state.inFront, m_state.italic);
    if (m_measuredAdvance < 0 || m_measuredLabel != m_state.label || m_measuredFont != font) {
        m_measuredAdvance = QFontMetrics(font).horizontalAdvance(m_state.label);
        m_measuredLabel = m_state.label;
        m_measuredFont = font;
    }
    // A label 100 wide with a logo and an unread dot gives 20 + 100 + 17 + 10 = 147. Without both
    // it gives 120, which is raised to 140; a label of 300 is cut to 240.
    int width = padding * 2 + m_measuredAdvance;
    if (!m_state.providerId.isEmpty() || !m_state.symbol.isEmpty())
        width += 12 + 5;
    if (m_state.unread)
        width += 5 + 5;
    return QSize(std::clamp(width, minimumWidth, maximumWidth), chipHeight);
}

void WorkspaceTabChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    // The clip also rounds the running bar's outer corners.
    painter.setClipPath(clip);
    if (m_fill->value() > 0.0) {
        QColor fill = ZelmorPalette::hoverFill().color();
        // The fade scales the colour's own alpha, so halfway through the fill is half as strong as
        // usual.
        fill.setAlphaF(float(fill.alphaF() * m_fill->value()));
        painter.fillRect(rect(), fill);
    }
    if (m_state.running)
        painter.fillRect(QRectF(0, 0, 2, height()), ZelmorPalette::success().color());
    // The field's background is transparent, so a label painted here would show through it. The
    // fill and the running bar stay visible.
    if (m_field)
        return;

    const QColor ink
        = m_state.primaryText ? ZelmorPalette::textPrimary().color() : ZelmorPalette::textSecondary().color();
    // The left edge of the next item, moved on by each one drawn. With a dot and a logo the text
    // starts at 10 + 10 + 17 = 37, which leaves 93 for it in a chip 140 wide.
    qreal x = padding;
    const qreal mid = height() / 2.0;
    if (m_state.unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelmorPalette::accent().color());
        painter.drawEllipse(QRectF(x, mid - 2.5, 5, 5));
        x += 10;
    }
    if (!m_state.providerId.isEmpty()) {
        ProviderMark::paintMark(&painter, QRectF(x, mid - 6, 12, 12), m_state.providerId);
        x += 17;
    } else if (!m_state.symbol.isEmpty()) {
        ZelmorSymbols::paint(&painter, QRectF(x, mid - 6, 12, 12), m_state.symbol, ink);
        x += 17;
    }
    painter.setFont(chipFont(m_state.inFront, m_state.italic));
    painter.setPen(ink);
    const QRectF textRect(x, 0, width() - x - padding, height());
    const QString text = painter.fontMetrics().elidedText(m_state.label, Qt::ElideRight, int(textRect.width()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void WorkspaceTabChip::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    emit hoverChanged(true);
}

void WorkspaceTabChip::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    emit hoverChanged(false);
}

void WorkspaceTabChip::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void WorkspaceTabChip::placeChildren()
{
    // No layout manages the children, so they are placed by hand here, again on each resize.
    m_close->move(width() - m_close->width(), (height() - m_close->height()) / 2);
    m_close->raise();
    if (m_field)
        m_field->setGeometry(rect());
}

void WorkspaceTabChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        m_pressed = true;
    }
    QAbstractButton::mousePressEvent(event);
}

void WorkspaceTabChip::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 3
    // down is still part of a click, while 6 and 4 starts a drag.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || m_field
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // Cleared before the drag so that later moves cannot start a second one. The button is also
    // released by hand, as the drag takes the mouse release and the chip would stay pressed.
    m_pressed = false;
    setDown(false);
    emit dragStarted();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The tab's ID travels as plain text and comes out again in dragEntered of the chip under the
    // pointer.
    mime->setText(m_tabID);
    drag->setMimeData(mime);
    QPixmap clear(1, 1);
    clear.fill(Qt::transparent);
    drag->setPixmap(clear);
    // Returns only when the drag is over; events are handled meanwhile, so the chips' drag signals
    // arrive during this call.
    drag->exec(Qt::MoveAction);
}

void WorkspaceTabChip::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for by keyboard has no useful pointer position, so it opens at the chip's lower
    // left corner.
    const QPoint at
        = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, height()));
    emit contextMenuRequested(at);
}

void WorkspaceTabChip::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
        emit closeRequested();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    // The arrow keys move along the strip.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        if (QWidget* row = parentWidget()) {
            const QList<WorkspaceTabChip*> chips = row->findChildren<WorkspaceTabChip*>(Qt::FindDirectChildrenOnly);
            QList<WorkspaceTabChip*> ordered = chips;
            // Children are not listed by position, so they are sorted by x to match what the user
            // sees.
            std::sort(ordered.begin(), ordered.end(),
                [](const WorkspaceTabChip* a, const WorkspaceTabChip* b) { return a->x() < b->x(); });
            // From the third chip, Left gives 2 - 1 = 1, the second. Past either end the index is
            // out of range and the focus stays put; it does not wrap round.
            const qsizetype index = ordered.indexOf(this) + (event->key() == Qt::Key_Left ? -1 : 1);
            if (index >= 0 && index < ordered.size())
                ordered.at(index)->setFocus(Qt::TabFocusReason);
        }
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        emit contextMenuRequested(mapToGlobal(QPoint(0, height())));
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void WorkspaceTabChip::dragEnterEvent(QDragEnterEvent* event)
{
    // Any text is accepted, not just a tab's ID; the receiver of dragEntered has to tell them
    // apart.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit dragEntered(event->mimeData()->text());
}

void WorkspaceTabChip::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void WorkspaceTabChip::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Carries no text, so the receiver must already know from the earlier drag signals which tab
    // is moving.
    emit dropped();
}

bool WorkspaceTabChip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            emit renameCancelled();
            // Escape is swallowed so that it ends at the rename and does not also reach a parent.
            // A lost focus is only reported, and the field still handles it.
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            emit renameFocusLost();
    }
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace zelmor
