/*
 * Presents the painted project list to assistive technologies as a flat tree: the list holds one
 * item per row, and a repository row holds one button for new tasks. Items remember their position
 * and the button's element a repository id, so names, rectangles and states are read from the live
 * list at every query. Actions go back through the list's own methods after a validity check. Qt
 * reaches these interfaces through the factory, which must be installed first and creates them by
 * class name from the list widget or the button's element object.
 */
#include "features/sidebar/ui/SidebarProjectListAccessible.h"

#include "design_system/SidebarRowText.h"
#include "features/sidebar/ui/SidebarProjectList.h"

#include <QAccessibleObject>
#include <QWindow>

#include <mutex>

namespace zelmor {

namespace {

// One row of the list, by its position: it stays valid while the rows are
// rebuilt, and reads the row anew each time.
class ProjectRowAccessible : public ZelmorPaintedRowAccessible {
public:
    using ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible;

    // The rows may shrink while an assistive technology still holds this item, so the methods
    // below check this before they index rows(); isRepo() does not check for itself.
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
            // The diff totals and the source badge read as parts of the row.
            const Worktree& task = list()->rows().at(row()).worktree;
            // The parts are joined with commas and the optional ones left out: a task with empty
            // stats and no source reads just as Task.
            QString text = QStringLiteral("Task");
            const SnapshotStatsText stats = SnapshotStatsText::of({ task.diffStat.additions, task.diffStat.deletions });
            if (!stats.isEmpty())
                text += QStringLiteral(", ") + stats.accessibilityLabel;
            if (task.source)
                text += QStringLiteral(", Source: ") + task.source->label;
            return text;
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
        // Focus needs the list to hold the keyboard, while active stays on the current row after
        // focus has moved elsewhere.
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
        // A repository offers toggle where a task offers press, followed by the list's extra
        // action names, which doAction() hands back to the list unchanged.
        return QStringList { toggleAction(), showMenuAction() } + list()->repoRowActions(row());
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // The row becomes current first because showCurrentRowMenu() acts on the current row, not
        // on a given one.
        list()->setCurrentRow(row());
        if (name == pressAction() || name == toggleAction())
            list()->activateRow(row());
        else if (name == showMenuAction())
            list()->showCurrentRowMenu();
        else
            list()->runRepoRowAction(row(), name);
    }

    // A repository row holds its new-task button.
    int childCount() const override { return isValid() && isRepo() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index != 0 || childCount() == 0)
            return nullptr;
        // Qt caches one interface per object, which is what lets indexOfChild() compare pointers.
        return QAccessible::queryAccessibleInterface(list()->newTaskElement(row()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && childCount() == 1 && child == this->child(0) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* button = child(0);
        return button && button->rect().contains(x, y) ? button : nullptr;
    }

private:
    SidebarProjectList* list() const { return static_cast<SidebarProjectList*>(listWidget()); }
    bool isRepo() const { return list()->rows().at(row()).kind == SidebarProjectList::Row::Kind::repo; }
};

// The new-task button of a repository row, found by the repository's id each
// time, wherever its row is now.
class NewTaskButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit NewTaskButtonAccessible(SidebarNewTaskElement* element)
        : QAccessibleObject(element)
    { }

    // Three things can go: the element, its list, or the repository's row. list() and listRow()
    // cope with the earlier ones missing, giving null and -1.
    bool isValid() const override { return QAccessibleObject::isValid() && list() && listRow() >= 0; }
    // The element is a plain QObject with no window of its own, so the list's top-level window
    // stands in; its handle is null until a native window exists.
    QWindow* window() const override { return list() && list()->window() ? list()->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The element's QObject parent is the list, but in the accessible tree the button sits
        // under its row. The way up therefore goes through the list's interface to the child at
        // the row's position.
        QAccessibleInterface* face = list() ? QAccessible::queryAccessibleInterface(list()) : nullptr;
        return face && listRow() >= 0 ? face->child(listRow()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return QStringLiteral("New task in ") + list()->rowName(listRow());
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = list()->newTaskButtonRect(listRow());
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
        s.offscreen = !list()->viewport()->rect().intersects(list()->newTaskButtonRect(listRow()));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList { pressAction() } : QStringList(); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        // Rows count tasks as well as repositories, so the row number is turned into the
        // repository index that requestNewTask() expects.
        if (isValid() && name == pressAction())
            list()->requestNewTask(list()->rows().at(listRow()).repoIndex);
    }

private:
    SidebarNewTaskElement* element() const { return static_cast<SidebarNewTaskElement*>(object()); }
    SidebarProjectList* list() const { return object() ? element()->list() : nullptr; }
    int listRow() const { return list() ? list()->rowOfRepo(element()->repoId()) : -1; }
};

QAccessibleInterface* projectListFactory(const QString& className, QObject* object)
{
    // Qt passes the class name with its namespace. Returning null for other classes lets Qt go on
    // to other factories.
    if (className == QLatin1String("zelmor::SidebarProjectList") && object && object->isWidgetType())
        return new SidebarProjectListAccessible(static_cast<SidebarProjectList*>(object));
    if (className == QLatin1String("zelmor::SidebarNewTaskElement") && object)
        return new NewTaskButtonAccessible(static_cast<SidebarNewTaskElement*>(object));
    return nullptr;
}

} // namespace

// The list becomes the QObject parent: it deletes the element with itself, and list() casts
// parent() back, so an element must not be given another parent.
SidebarNewTaskElement::SidebarNewTaskElement(SidebarProjectList* list, QString repoId)
    : QObject(list)
    , m_repoId(std::move(repoId))
{
    setObjectName(QStringLiteral("newTaskIn-") + m_repoId);
}

SidebarProjectList* SidebarNewTaskElement::list() const
{
    return static_cast<SidebarProjectList*>(parent());
}

SidebarProjectListAccessible::SidebarProjectListAccessible(SidebarProjectList* list)
    : ZelmorPaintedListAccessible(list, QAccessible::Tree)
{ }

SidebarProjectList* SidebarProjectListAccessible::list() const
{
    return static_cast<SidebarProjectList*>(widget());
}

int SidebarProjectListAccessible::childCount() const
{
    // Children and rows share one numbering, with tasks beside their repository rather than
    // beneath it; the button's parent() and childAt() rely on this.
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
    // A current row alone is not focus: without the keyboard in the list no child is reported.
    return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
}

void installSidebarProjectListAccessible()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(projectListFactory); });
}

} // namespace zelmor
