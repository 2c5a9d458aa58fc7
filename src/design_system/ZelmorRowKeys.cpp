/*
 * Handles the navigation keys of a row by finding its sibling rows afresh on each key press, so no
 * list of rows has to be kept in step with the widgets. It gathers the candidates below the list
 * widget, sorts them by position, picks a target index and moves the focus there. A false return
 * leaves the event untouched for the caller to pass on.
 */
#include "design_system/ZelmorRowKeys.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace zelmor {

namespace {

QScrollArea* enclosingScrollArea(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent))
            return scroll;
    }
    return nullptr;
}

} // namespace

bool moveAmongRows(QWidget* row, QKeyEvent* event)
{
    // Keys a child left unhandled (a rename field's Up) are not the row's.
    if (!row || !row->hasFocus() || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    QScrollArea* scroll = enclosingScrollArea(row);
    QWidget* list = scroll && scroll->widget() ? scroll->widget() : row->parentWidget();
    if (!list)
        return false;
    QList<QWidget*> rows;
    for (QWidget* candidate : list->findChildren<QWidget*>()) {
        // The class must match exactly, so a subclass of the row's class does not count. The
        // search also covers nested widgets, not just direct children.
        if (candidate->metaObject() == row->metaObject() && candidate->isVisible() && candidate->isEnabled()
            && (candidate->focusPolicy() & Qt::TabFocus))
            rows.append(candidate);
    }
    // In the order they are drawn, top to bottom.
    std::stable_sort(rows.begin(), rows.end(),
        [list](QWidget* a, QWidget* b) { return a->mapTo(list, QPoint(0, 0)).y() < b->mapTo(list, QPoint(0, 0)).y(); });
    // The row itself can fail the filter, for instance when it takes focus by click but not by
    // Tab.
    const qsizetype at = rows.indexOf(row);
    if (at < 0)
        return false;
    // The index is clamped, not wrapped: with three rows, Down on index 2 gives min(2, 3) = 2. The
    // key is still accepted then, so it does not travel on to the parent widgets.
    qsizetype to = at;
    if (key == Qt::Key_Up)
        to = std::max<qsizetype>(0, at - 1);
    else if (key == Qt::Key_Down)
        to = std::min<qsizetype>(rows.size() - 1, at + 1);
    else if (key == Qt::Key_Home)
        to = 0;
    else
        to = rows.size() - 1;
    event->accept();
    QWidget* target = rows.at(to);
    if (to != at)
        target->setFocus(key == Qt::Key_Up || key == Qt::Key_Home ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    if (scroll)
        scroll->ensureWidgetVisible(target, 0, 8);
    return true;
}

} // namespace zelmor
