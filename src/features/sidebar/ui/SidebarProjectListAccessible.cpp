#include "features/sidebar/ui/SidebarProjectListAccessible.h"

#include "features/sidebar/ui/SidebarProjectList.h"

#include <QPointer>
#include <QWindow>

#include <mutex>

namespace zelmor {

namespace {

// One row of the list, by its position: it stays valid while the rows are
// rebuilt, and reads the row anew each time.
class ProjectRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ProjectRowAccessible(SidebarProjectList* list, int row)
        : m_list(list)
        , m_row(row)
    { }

    bool isValid() const override { return m_list && m_row < m_list->rows().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list && m_list->window() ? m_list->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_list->rowName(m_row);
        case QAccessible::Description:
            return isRepo() ? QStringLiteral("Repository") : QStringLiteral("Task");
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_list->viewportRowRect(m_row);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !m_list->isVisible();
        s.offscreen = !m_list->viewport()->rect().intersects(m_list->viewportRowRect(m_row));
        s.focusable = true;
        s.focused = m_list->hasFocus() && m_list->currentRow() == m_row;
        s.active = m_list->currentRow() == m_row;
        if (isRepo()) {
            s.expandable = true;
            s.expanded = m_list->isRowExpanded(m_row);
            s.collapsed = !s.expanded;
        } else {
            s.selectable = true;
            s.selected = m_list->isRowSelected(m_row);
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        return { isRepo() ? toggleAction() : pressAction(), showMenuAction() };
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        m_list->setCurrentRow(m_row);
        if (name == pressAction() || name == toggleAction())
            m_list->activateRow(m_row);
        else if (name == showMenuAction())
            m_list->showCurrentRowMenu();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool isRepo() const { return m_list->rows().at(m_row).kind == SidebarProjectList::Row::Kind::repo; }

    QPointer<SidebarProjectList> m_list;
    int m_row;
};

QAccessibleInterface* projectListFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::SidebarProjectList") && object && object->isWidgetType())
        return new SidebarProjectListAccessible(static_cast<SidebarProjectList*>(object));
    return nullptr;
}

} // namespace

SidebarProjectListAccessible::SidebarProjectListAccessible(SidebarProjectList* list)
    : QAccessibleWidget(list, QAccessible::Tree)
{ }

SidebarProjectListAccessible::~SidebarProjectListAccessible()
{
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

SidebarProjectList* SidebarProjectListAccessible::list() const
{
    return static_cast<SidebarProjectList*>(widget());
}

int SidebarProjectListAccessible::childCount() const
{
    return int(list()->rows().size());
}

QAccessibleInterface* SidebarProjectListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    auto found = m_children.constFind(index);
    if (found != m_children.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* row = new ProjectRowAccessible(list(), index);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
    m_children.insert(index, id);
    return row;
}

int SidebarProjectListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    }
    return -1;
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
