// The transcript's mouse handling and text selection.
#include "features/conversation/ui/ChatTranscriptView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace zelmor {

namespace {

// Orders positions by row, then by place inside the row.
bool before(qsizetype rowA, const TranscriptPieceOffset& a, qsizetype rowB, const TranscriptPieceOffset& b)
{
    return rowA != rowB ? rowA < rowB : a < b;
}

} // namespace

// Looks both ends up by item id on each call, so the span stays right when rows are inserted or
// removed above it. There is no span when an end is unset, when its row has gone, or when both
// ends coincide, so a press without a drag counts as no selection.
std::optional<ChatTranscriptView::SelectionSpan> ChatTranscriptView::selectionSpan() const
{
    if (!m_selectionAnchor || !m_selectionFocus)
        return std::nullopt;
    const qsizetype anchor = indexOf(m_selectionAnchor->itemId);
    const qsizetype focus = indexOf(m_selectionFocus->itemId);
    if (anchor < 0 || focus < 0)
        return std::nullopt;
    const TranscriptPieceOffset a { m_selectionAnchor->piece, m_selectionAnchor->offset };
    const TranscriptPieceOffset f { m_selectionFocus->piece, m_selectionFocus->offset };
    if (anchor == focus && a == f)
        return std::nullopt;
    // After an upward drag the focus lies before the anchor, so the ends swap: anchor in row 5 and
    // focus in row 2 give a span from 2 to 5. Callers rely on startIndex not exceeding endIndex.
    if (before(anchor, a, focus, f))
        return SelectionSpan { anchor, a, focus, f };
    return SelectionSpan { focus, f, anchor, a };
}

// Sets a bound only in the rows where the span begins or ends. For a span from 2 to 5, row 2 gets
// a start, row 5 an end, and rows 3 and 4 keep the defaults; a span within one row gets both.
std::optional<TranscriptRowSelection> ChatTranscriptView::rowSelection(const SelectionSpan& span, qsizetype index)
{
    if (index < span.startIndex || index > span.endIndex)
        return std::nullopt;
    TranscriptRowSelection selection;
    if (index == span.startIndex)
        selection.start = span.start;
    if (index == span.endIndex)
        selection.end = span.end;
    return selection;
}

bool ChatTranscriptView::hasSelection() const
{
    return selectionSpan().has_value();
}

// Joins the selected text of the rows with a blank line between them. It cannot be const, since it
// lays out rows on the way; rows without a layout or without selected text add no blank lines.
QString ChatTranscriptView::selectedText()
{
    const std::optional<SelectionSpan> span = selectionSpan();
    if (!span)
        return {};
    QStringList rows;
    for (qsizetype i = span->startIndex; i <= span->endIndex; ++i) {
        // Rows between the ends may never have been on screen.
        ensureLayout(i);
        const Item& item = m_items.at(i);
        if (!item.layout)
            continue;
        // The dereference holds because i stays within the span, the one case in which
        // rowSelection() returns a value.
        const QString text = TranscriptTextSelection::text(*item.layout, *rowSelection(*span, i));
        if (!text.isEmpty())
            rows.append(text);
    }
    viewport()->update();
    return rows.join(QStringLiteral("\n\n"));
}

void ChatTranscriptView::copySelection()
{
    // An empty result leaves the clipboard's present content alone.
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void ChatTranscriptView::clearSelection()
{
    // Read before the resets, since hasSelection() is false once the ends are gone.
    const bool had = hasSelection();
    m_selectionAnchor.reset();
    m_selectionFocus.reset();
    if (had)
        viewport()->update();
}

// Offers a finished mouse selection to the window system's primary selection.
void ChatTranscriptView::offerSelection()
{
    // Only some platforms, such as X11, have a primary selection; elsewhere this returns before
    // any rows are laid out.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelection())
        return;
    const QString text = selectedText();
    if (!text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

void ChatTranscriptView::dropStaleSelection()
{
    // A row that left the transcript (a pending send that was echoed, a
    // window that shrank) takes the selection with it.
    if ((m_selectionAnchor && indexOf(m_selectionAnchor->itemId) < 0)
        || (m_selectionFocus && indexOf(m_selectionFocus->itemId) < 0)) {
        // Both ends go even if only one row has left, so no half selection remains.
        m_selectionAnchor.reset();
        m_selectionFocus.reset();
        // Ends a drag in progress; otherwise the next mouse move would set a focus that has no
        // anchor.
        if (m_press == Press::text)
            m_press = Press::none;
    }
}

// Maps a viewport point to a text position, laying out the row if needed. Empty only when there
// are no items or the row has no layout.
std::optional<TranscriptTextPosition> ChatTranscriptView::textPositionAt(const QPoint& position)
{
    if (m_items.isEmpty())
        return std::nullopt;
    const qreal y = m_scrollY + position.y();
    // Points above the first row or below the last take the nearest row, so an index of -1 becomes
    // 0.
    qsizetype index = std::clamp<qsizetype>(itemAtY(y), 0, m_items.size() - 1);
    // The end marker holds no text: the last real row stands for it.
    if (m_items.at(index).kind == Item::Kind::end && index > 0)
        --index;
    ensureLayout(index);
    const Item& item = m_items.at(index);
    if (!item.layout)
        return std::nullopt;
    // Converts to the row's own coordinates: with a scroll of 100, a pointer at y 50, a row top of
    // 120 and a padding of 10, the local y is 20.
    const QPointF local(position.x() - columnX(), m_scrollY + position.y() - (itemTop(index) + item.topPadding));
    if (const auto at = TranscriptTextSelection::positionAt(*item.layout, local))
        return TranscriptTextPosition { item.id, at->piece, at->offset };
    // A row without text: before all of it when the point is in its upper
    // half, past all of it otherwise.
    const bool upper = local.y() < item.layout->height / 2;
    // Real piece indexes start at 0, so -1 and INT_MAX order before and after them but must not be
    // used to index pieces; mouseDoubleClickEvent() checks the range for this reason.
    return TranscriptTextPosition { item.id, upper ? -1 : INT_MAX, 0 };
}

// Unlike textPositionAt(), this neither clamps to the nearest row nor creates a layout: a point
// outside the rows, or on a row not yet laid out, is on no control.
bool ChatTranscriptView::isOnControl(const QPoint& position) const
{
    if (m_items.isEmpty())
        return false;
    const qsizetype index = itemAtY(m_scrollY + position.y());
    if (index < 0 || !m_items.at(index).layout)
        return false;
    const Item& item = m_items.at(index);
    const QPointF local(position.x() - columnX(), position.y() - (itemTop(index) - m_scrollY + item.topPadding));
    return item.layout->hitAt(local) || item.layout->linkAt(local);
}

bool ChatTranscriptView::event(QEvent* event)
{
    // Ctrl+C copies the selection before any window shortcut claims it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key to this widget as an ordinary key press.
        // Escape is claimed too, but without a selection both keys stay free for the window's
        // shortcuts.
        if ((key->matches(QKeySequence::Copy) || key->key() == Qt::Key_Escape) && hasSelection()) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Records in m_press what was pressed, which decides how later moves, scroll ticks and the release
// are handled.
void ChatTranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The pointer takes over from the keyboard: no control stays in focus.
    m_keyboardFocus = false;
    setFocusedControl(std::nullopt);
    const QPoint position = event->position().toPoint();
    m_lastMouse = position;
    // Returns before the selection is touched, so pressing a link or control keeps the selected
    // text.
    if (isOnControl(position)) {
        m_press = Press::control;
        return;
    }
    const std::optional<TranscriptTextPosition> at = textPositionAt(position);
    if (!at) {
        m_press = Press::none;
        clearSelection();
        return;
    }
    m_press = Press::text;
    // Shift keeps the old anchor and moves only the focus, which extends the selection. Otherwise
    // both ends start at the same place, and the selection stays empty until the pointer moves.
    if (!(event->modifiers() & Qt::ShiftModifier) || !m_selectionAnchor)
        m_selectionAnchor = at;
    m_selectionFocus = at;
    viewport()->update();
}

void ChatTranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (event->button() != Qt::LeftButton || isOnControl(position)) {
        // Controls take a double click as two clicks.
        mousePressEvent(event);
        return;
    }
    const std::optional<TranscriptTextPosition> at = textPositionAt(position);
    const qsizetype index = at ? indexOf(at->itemId) : -1;
    // Besides missing rows and layouts, this turns away the -1 and INT_MAX pieces that
    // textPositionAt() gives for rows without text.
    if (index < 0 || !m_items.at(index).layout || at->piece < 0 || at->piece >= m_items.at(index).layout->pieces.size())
        return;
    const auto [from, to] = TranscriptTextSelection::wordAt(m_items.at(index).layout->pieces.at(at->piece), at->offset);
    m_selectionAnchor = TranscriptTextPosition { at->itemId, at->piece, from };
    m_selectionFocus = TranscriptTextPosition { at->itemId, at->piece, to };
    // Moves extend only a Press::text selection, so the word stays as it is until the release
    // offers it.
    m_press = Press::word;
    viewport()->update();
}

void ChatTranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_press == Press::text && (event->buttons() & Qt::LeftButton)) {
        m_lastMouse = position;
        // A pointer outside the viewport selects at its nearest edge: y -30 becomes 0. The inner
        // max keeps the upper bound from falling below 0 when the viewport has no height.
        const QPoint inside(position.x(), std::clamp(position.y(), 0, std::max(0, viewport()->height() - 1)));
        if (const auto at = textPositionAt(inside))
            m_selectionFocus = at;
        // Dragging past the top or bottom edge scrolls on.
        if (position.y() < 0 || position.y() >= viewport()->height()) {
            // Starting a running timer would restart its interval, so steady mouse movement could
            // keep putting off the tick.
            if (!m_autoScrollTimer.isActive())
                m_autoScrollTimer.start();
        } else {
            m_autoScrollTimer.stop();
        }
        viewport()->update();
    }
    updateHover(position);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatTranscriptView::tickAutoScroll()
{
    if (m_press != Press::text) {
        m_autoScrollTimer.stop();
        return;
    }
    const int height = viewport()->height();
    // Signed distance past the edge: y -30 gives -30, and y 400 in a viewport 400 high gives 1, as
    // its last line is 399.
    const int beyond = m_lastMouse.y() < 0 ? m_lastMouse.y()
        : m_lastMouse.y() >= height        ? m_lastMouse.y() - height + 1
                                           : 0;
    if (beyond == 0) {
        m_autoScrollTimer.stop();
        return;
    }
    // Scrolls by half the distance, between 4 and 60 either way: -30 gives -15, 1 gives 4 and 200
    // gives 60.
    const qreal step = std::clamp<qreal>(beyond / 2.0, -60, 60);
    userScrollBy(step < 0 ? std::min<qreal>(step, -4) : std::max<qreal>(step, 4));
    const QPoint inside(m_lastMouse.x(), std::clamp(m_lastMouse.y(), 0, std::max(0, height - 1)));
    // The text has moved under a pointer that may be still, so the focus is worked out again
    // without waiting for a mouse move.
    if (const auto at = textPositionAt(inside))
        m_selectionFocus = at;
    viewport()->update();
}

void ChatTranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_items.isEmpty())
        return;
    // Takes the press and clears it at once, so every path below leaves no press behind.
    const Press press = std::exchange(m_press, Press::none);
    m_autoScrollTimer.stop();
    // A release that finishes a selection is not also a click, so a link under the pointer does
    // not open.
    if (press == Press::word || (press == Press::text && hasSelection())) {
        offerSelection();
        return;
    }
    if (press == Press::text)
        clearSelection();
    const QPoint position = event->position().toPoint();
    const qsizetype index = itemAtY(m_scrollY + position.y());
    if (index < 0 || !m_items.at(index).layout)
        return;
    const Item& item = m_items.at(index);
    const QPointF local(position.x() - columnX(), position.y() - (itemTop(index) - m_scrollY + item.topPadding));
    if (const auto link = item.layout->linkAt(local)) {
        openLink(*link);
        return;
    }
    if (const TranscriptHit* hit = item.layout->hitAt(local)) {
        // pressHit() gets a copy, so the hit does not depend on the row's layout outliving the
        // call.
        const TranscriptHit copy = *hit;
        const QString itemId = item.id;
        Q_UNUSED(itemId);
        pressHit(index, copy);
    }
}

void ChatTranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    // Rows carry no menu of their own; a selection can be copied.
    if (!hasSelection()) {
        // An ignored event passes on to the parent widget, which may show a menu of its own.
        event->ignore();
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &ChatTranscriptView::copySelection);
    menu.exec(event->globalPos());
}

} // namespace zelmor
