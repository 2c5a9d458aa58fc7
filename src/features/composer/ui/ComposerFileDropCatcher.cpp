/*
 * Redirects drags that land on the text editor to another widget of the same window that accepts
 * drops at that point. Entering picks the destination, later moves and the drop are replayed to
 * it, and a drop or leave forgets it, so the steps rely on an enter coming first. Drag events on
 * the editor are consumed here, which keeps its own drop handling from running.
 */
#include "features/composer/ui/ComposerFileDropCatcher.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace zelmor {

namespace {

const char* const kCatcherProperty = "zelmorDropCatcher";

bool isTextView(const QWidget* view)
{
    return qobject_cast<const QTextEdit*>(view) || qobject_cast<const QPlainTextEdit*>(view)
        || qobject_cast<const QLineEdit*>(view);
}

} // namespace

ComposerFileDropCatcher::ComposerFileDropCatcher(QWidget* editor)
    : QObject(editor)
    , m_editor(editor)
{
    // The mark makes the search skip this editor and everything inside it, so a drag is not sent
    // back to where it came from.
    editor->setProperty(kCatcherProperty, true);
    editor->installEventFilter(this);
    // A scroll area receives drags on its viewport, so watching the editor alone would miss them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(editor))
        area->viewport()->installEventFilter(this);
}

QWidget* ComposerFileDropCatcher::dropDestination(QWidget* view, const QPoint& windowPos)
{
    // Rejecting a view rejects its whole subtree, but the search goes on among its siblings and
    // ancestors, so a container around the editor can still be found.
    if (!view || !view->isVisible() || isTextView(view) || view->property(kCatcherProperty).toBool())
        return nullptr;
    const QObjectList& children = view->children();
    // Later children are stacked higher, so walking backwards finds the topmost match. Children
    // are tried before the view itself, so the deepest widget wins.
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        auto* widget = qobject_cast<QWidget*>(*child);
        if (!widget || widget->isWindow())
            continue;
        if (QWidget* found = dropDestination(widget, windowPos))
            return found;
    }
    if (!view->acceptDrops())
        return nullptr;
    const QPoint local = view->mapFrom(view->window(), windowPos);
    return view->rect().contains(local) ? view : nullptr;
}

bool ComposerFileDropCatcher::forward(QWidget* from, QEvent* event)
{
    auto* drop = static_cast<QDropEvent*>(event);
    QWidget* window = from->window();
    // The event position is relative to the editor or its viewport; window coordinates give the
    // search and the later mapping one common base.
    const QPoint windowPos = from->mapTo(window, drop->position().toPoint());
    if (event->type() == QEvent::DragEnter) {
        m_destination = dropDestination(window, windowPos);
        if (!m_destination) {
            drop->ignore();
            return true;
        }
    }
    // Covers moves and drops after an enter that found no destination. Returning true while
    // ignoring the event refuses the drag and still hides it from the editor.
    if (!m_destination) {
        drop->ignore();
        return true;
    }
    const QPointF local = m_destination->mapFrom(window, windowPos);
    switch (event->type()) {
    case QEvent::DragEnter: {
        // A new event is needed because the original carries the editor's coordinates. The
        // destination's answer is then copied back, since the drag source sees only the original.
        QDragEnterEvent copy(
            local.toPoint(), drop->possibleActions(), drop->mimeData(), drop->buttons(), drop->modifiers());
        QApplication::sendEvent(m_destination, &copy);
        drop->setDropAction(copy.dropAction());
        drop->setAccepted(copy.isAccepted());
        break;
    }
    case QEvent::DragMove: {
        QDragMoveEvent copy(
            local.toPoint(), drop->possibleActions(), drop->mimeData(), drop->buttons(), drop->modifiers());
        QApplication::sendEvent(m_destination, &copy);
        drop->setDropAction(copy.dropAction());
        drop->setAccepted(copy.isAccepted());
        break;
    }
    case QEvent::Drop: {
        QDropEvent copy(local, drop->possibleActions(), drop->mimeData(), drop->buttons(), drop->modifiers());
        QApplication::sendEvent(m_destination, &copy);
        drop->setDropAction(copy.dropAction());
        drop->setAccepted(copy.isAccepted());
        // No leave event follows a drop, so the destination is cleared here.
        m_destination = nullptr;
        break;
    }
    default:
        break;
    }
    return true;
}

bool ComposerFileDropCatcher::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (widget)
            return forward(widget, event);
        break;
    case QEvent::DragLeave:
        // The destination is told as well, so that it can end any reaction to the drag.
        if (m_destination) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(m_destination, &leave);
        }
        m_destination = nullptr;
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelmor
