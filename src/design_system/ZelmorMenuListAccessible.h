#pragma once

// How the painted list of a menu panel presents itself to assistive
// technologies: a list with one child per row (back row, empty row, section
// headers, option rows; separators are left out), each with its name, role,
// state, hint and a press action.

#include "design_system/ZelmorPaintedListAccessible.h"

namespace zelmor {

class ZelmorMenuPanelList;

class ZelmorMenuListAccessible : public ZelmorPaintedListAccessible {
public:
    explicit ZelmorMenuListAccessible(ZelmorMenuPanelList* list);

    int childCount() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    // Its own name, else its menu's.
    QString text(QAccessible::Text t) const override;

    ZelmorMenuPanelList* list() const;

protected:
    QAccessibleInterface* makeRow(int index) const override;
};

} // namespace zelmor
