/*
 * Gives each position of a self-painted list a lasting accessible interface: child makes and
 * registers a row on first request, and m_children keeps its id for later lookups and for the
 * cleanup in the destructor.
 */
#include "design_system/ZelmorPaintedListAccessible.h"

#include <QWindow>

namespace zelmor {

ZelmorPaintedListAccessible::ZelmorPaintedListAccessible(QWidget* list, QAccessible::Role role)
    : QAccessibleWidget(list, role)
{ }

ZelmorPaintedListAccessible::~ZelmorPaintedListAccessible()
{
    // QAccessible owns the registered rows, so they are deleted through their ids.
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* ZelmorPaintedListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Rows beyond a shrunken count stay in the hash, so a list that grows again returns the same
    // interface for that position.
    auto found = m_children.constFind(index);
    if (found != m_children.constEnd())
        return QAccessible::accessibleInterface(*found);
    QAccessibleInterface* row = makeRow(index);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
    m_children.insert(index, id);
    return row;
}

int ZelmorPaintedListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        // A kept row whose position is past the current count reports -1, matching child.
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    }
    return -1;
}

ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible(QWidget* list, int row)
    : m_list(list)
    , m_row(row)
{ }

QWindow* ZelmorPaintedRowAccessible::window() const
{
    return m_list && m_list->window() ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ZelmorPaintedRowAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(m_list.data());
}

void* ZelmorPaintedRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

} // namespace zelmor
