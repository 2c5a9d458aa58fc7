#include "features/sidebar/ui/SidebarProjectListAccessible.h"

#include "features/sidebar/ui/SidebarProjectList.h"

#include <mutex>

namespace zelmor {

namespace {

// One row of the list, by its position: it stays valid while the rows are
// rebuilt, and reads the row anew each time.
class ProjectRowAccessible : public ZelmorPaintedRowAccessible {
public:
    using ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible;

    bool isValid() const override { return list() && row() < list()->rows().size(); }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return list()->rowName(row());
        case QAccessible::Description: {
            if (isRepo())
                return QStringLiteral("Repository");
            // The source badge reads as one element of the row.
            const Worktree& task = list()->rows().at(row()).worktree;
            return task.source ? QStringLiteral("Task, Source: ") + task.source->label : QStringLiteral("Task");
        }
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = list()->viewportRowRect(row());
        return QRect(list()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !list()->isVisible();
        s.offscreen = !list()->viewport()->rect().intersects(list()->viewportRowRect(row()));
        s.focusable = true;
        s.focused = list()->hasFocus() && list()->currentRow() == row();
        s.active = list()->currentRow() == row();
        if (isRepo()) {
            s.expandable = true;
            s.expanded = list()->isRowExpanded(row());
            s.collapsed = !s.expanded;
        } else {
            s.selectable = true;
            s.selected = list()->isRowSelected(row());
        }
        return s;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        if (!isRepo())
            return { pressAction(), showMenuAction() };
        return QStringList { toggleAction(), showMenuAction() } + list()->repoRowActions(row());
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        list()->setCurrentRow(row());
        if (name == pressAction() || name == toggleAction())
            list()->activateRow(row());
        else if (name == showMenuAction())
            list()->showCurrentRowMenu();
        else
            list()->runRepoRowAction(row(), name);
    }

private:
    SidebarProjectList* list() const { return static_cast<SidebarProjectList*>(listWidget()); }
    bool isRepo() const { return list()->rows().at(row()).kind == SidebarProjectList::Row::Kind::repo; }
};

QAccessibleInterface* projectListFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::SidebarProjectList") && object && object->isWidgetType())
        return new SidebarProjectListAccessible(static_cast<SidebarProjectList*>(object));
    return nullptr;
}

} // namespace

SidebarProjectListAccessible::SidebarProjectListAccessible(SidebarProjectList* list)
    : ZelmorPaintedListAccessible(list, QAccessible::Tree)
{ }

SidebarProjectList* SidebarProjectListAccessible::list() const
{
    return static_cast<SidebarProjectList*>(widget());
}

int SidebarProjectListAccessible::childCount() const
{
    return int(list()->rows().size());
}

QAccessibleInterface* SidebarProjectListAccessible::makeRow(int index) const
{
    return new ProjectRowAccessible(list(), index);
}

QAccessibleInterface* SidebarProjectListAccessible::childAt(int x, int y) const
{
    const int row = list()->rowAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return row >= 0 ? child(row) : nullptr;
}

QAccessibleInterface* SidebarProjectListAccessible::focusChild() const
{
    return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
}

void installSidebarProjectListAccessible()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(projectListFactory); });
}

} // namespace zelmor
