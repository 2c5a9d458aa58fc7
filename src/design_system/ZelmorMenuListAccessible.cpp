#include "design_system/ZelmorMenuListAccessible.h"

#include "design_system/ZelmorMenuPanelList.h"

#include <QWindow>

namespace zelmor {

namespace {

// One row of the list. It refers to its list and its position among the
// list's accessible rows, so it stays valid while the list is rebuilt.
class MenuRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuRowAccessible(ZelmorMenuPanelList* list, int row)
        : m_list(list)
        , m_row(row)
    { }

    bool isValid() const override { return m_list && m_row < m_list->accessibleRows().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list && m_list->window() ? m_list->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::Role role() const override
    {
        const auto* entry = item();
        if (!entry)
            return QAccessible::NoRole;
        switch (entry->kind) {
        case ZelmorMenuPanelList::Item::Kind::back:
            return QAccessible::Button;
        case ZelmorMenuPanelList::Item::Kind::header:
            return QAccessible::Heading;
        case ZelmorMenuPanelList::Item::Kind::empty:
            return QAccessible::StaticText;
        case ZelmorMenuPanelList::Item::Kind::separator:
            return QAccessible::Separator;
        case ZelmorMenuPanelList::Item::Kind::option:
            return QAccessible::ListItem;
        }
        return QAccessible::NoRole;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* entry = item();
        if (!entry)
            return {};
        const ZelmorMenuPanelList::RowDescription row = m_list->describe(*entry);
        switch (t) {
        case QAccessible::Name:
            return row.name;
        case QAccessible::Value:
            return row.value;
        case QAccessible::Description:
            return row.hint;
        case QAccessible::Accelerator:
            return row.shortcut;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        const auto* entry = item();
        if (!entry)
            return {};
        const QRect local = m_list->itemRect(*entry).toAlignedRect();
        return QRect(m_list->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto* entry = item();
        if (!entry) {
            s.invalid = true;
            return s;
        }
        const ZelmorMenuPanelList::RowDescription row = m_list->describe(*entry);
        s.disabled = !row.enabled || !m_list->isEnabled();
        s.invisible = !m_list->isVisible();
        const QRect local = m_list->itemRect(*entry).toAlignedRect();
        s.offscreen = m_list->visibleRegion().intersected(local).isEmpty();
        if (entry->kind == ZelmorMenuPanelList::Item::Kind::option) {
            s.focusable = row.enabled;
            s.selectable = row.enabled;
            s.focused = row.highlighted;
            s.active = row.highlighted;
            s.checkable = row.checkable;
            s.checked = row.checked;
            s.hasPopup = row.hint.contains(QLatin1String("Opens a list"));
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
        const auto* entry = item();
        if (!entry)
            return {};
        const bool pressable = entry->kind == ZelmorMenuPanelList::Item::Kind::back
            || (entry->kind == ZelmorMenuPanelList::Item::Kind::option && m_list->describe(*entry).enabled);
        return pressable ? QStringList { pressAction() } : QStringList {};
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        m_list->activateItem(m_list->accessibleRows().at(m_row));
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const ZelmorMenuPanelList::Item* item() const
    {
        if (!isValid())
            return nullptr;
        return &m_list->items().at(m_list->accessibleRows().at(m_row));
    }

    QPointer<ZelmorMenuPanelList> m_list;
    int m_row;
};

} // namespace

ZelmorMenuListAccessible::ZelmorMenuListAccessible(ZelmorMenuPanelList* list)
    : QAccessibleWidget(list, QAccessible::List)
{ }

ZelmorMenuListAccessible::~ZelmorMenuListAccessible()
{
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

ZelmorMenuPanelList* ZelmorMenuListAccessible::list() const
{
    return static_cast<ZelmorMenuPanelList*>(widget());
}

int ZelmorMenuListAccessible::childCount() const
{
    return int(list()->accessibleRows().size());
}

QAccessibleInterface* ZelmorMenuListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    auto found = m_children.constFind(index);
    if (found != m_children.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* row = new MenuRowAccessible(list(), index);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
    m_children.insert(index, id);
    return row;
}

int ZelmorMenuListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key() < childCount() ? it.key() : -1;
    }
    return -1;
}

QAccessibleInterface* ZelmorMenuListAccessible::childAt(int x, int y) const
{
    const QPoint local = list()->mapFromGlobal(QPoint(x, y));
    const QList<int> rows = list()->accessibleRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (list()->itemRect(list()->items().at(rows.at(i))).contains(local))
            return child(i);
    }
    return nullptr;
}

QAccessibleInterface* ZelmorMenuListAccessible::focusChild() const
{
    const QList<int> rows = list()->accessibleRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (list()->describe(list()->items().at(rows.at(i))).highlighted)
            return child(i);
    }
    return nullptr;
}

} // namespace zelmor
