#pragma once

// How the painted "Projects" list presents itself to assistive technologies:
// a tree with one item per row (repositories and their tasks), each with its
// name, its level, expanded or selected state and a press action.

#include "design_system/ZelmorPaintedListAccessible.h"

namespace zelmor {

class SidebarProjectList;

class SidebarProjectListAccessible : public ZelmorPaintedListAccessible {
public:
    explicit SidebarProjectListAccessible(SidebarProjectList* list);

    int childCount() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    SidebarProjectList* list() const;

protected:
    QAccessibleInterface* makeRow(int index) const override;
};

// Registers the list's accessible interface. Idempotent.
void installSidebarProjectListAccessible();

} // namespace zelmor
