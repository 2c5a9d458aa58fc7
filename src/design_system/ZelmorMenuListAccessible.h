#pragma once

// How the painted list of a menu panel presents itself to assistive
// technologies: a list with one child per row (back row, empty row, section
// headers, option rows; separators are left out), each with its name, role,
// state, hint and a press action.

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace zelmor {

class ZelmorMenuPanelList;

class ZelmorMenuListAccessible : public QAccessibleWidget {
public:
    explicit ZelmorMenuListAccessible(ZelmorMenuPanelList* list);
    ~ZelmorMenuListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    ZelmorMenuPanelList* list() const;

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

} // namespace zelmor
