#pragma once

// How the painted "Projects" list presents itself to assistive technologies:
// a tree with one item per row (repositories and their tasks), each with its
// name, its level, expanded or selected state and a press action.

#include <QAccessibleWidget>
#include <QHash>

namespace zelmor {

class SidebarProjectList;

class SidebarProjectListAccessible : public QAccessibleWidget {
public:
    explicit SidebarProjectListAccessible(SidebarProjectList* list);
    ~SidebarProjectListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    SidebarProjectList* list() const;

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

// Registers the list's accessible interface. Idempotent.
void installSidebarProjectListAccessible();

} // namespace zelmor
