#pragma once

// How the painted "Projects" list presents itself to assistive technologies:
// a tree with one item per row (repositories and their tasks), each with its
// name, its level, expanded or selected state and a press action.

#include "design_system/ZelmorPaintedListAccessible.h"

#include <QObject>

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

// A repository row's new-task button, which the list paints: the object
// assistive technologies reach it by. Its name is "newTaskIn-" followed by the
// repository's id; the list owns it.
class SidebarNewTaskElement : public QObject {
    Q_OBJECT
public:
    SidebarNewTaskElement(SidebarProjectList* list, QString repoId);

    SidebarProjectList* list() const;
    const QString& repoId() const { return m_repoId; }

private:
    QString m_repoId;
};

// Registers the list's accessible interface. Idempotent.
void installSidebarProjectListAccessible();

} // namespace zelmor
