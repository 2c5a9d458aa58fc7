/*
 * Presents the rows of a painted menu list as accessible objects. The list object counts the
 * accessible rows and makes a row object for a position among them; a row object keeps no copy of
 * its data but looks its item up again on each query. Two indexes must not be mixed: a child's
 * position among the accessible rows, and the position in `items()` that `accessibleRows()` stores
 * there. If the accessible rows were items 0, 2 and 3, child 1 would be item 2.
 */
#include "design_system/ZelmorMenuListAccessible.h"

#include "design_system/ZelmorMenuPanelList.h"

namespace zelmor {

namespace {

// One row of the list. It refers to its list and its position among the
// list's accessible rows, so it stays valid while the list is rebuilt.
class MenuRowAccessible : public ZelmorPaintedRowAccessible {
public:
    using ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible;

    // The list pointer is tested before its rows are read through it. With five accessible rows,
    // positions 0 to 4 are valid; a row object at position 4 turns invalid when a rebuild leaves
    // four.
    bool isValid() const override { return list() && row() < list()->accessibleRows().size(); }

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
        const ZelmorMenuPanelList::RowDescription row = list()->describe(*entry);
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

    QRect rect() const override
    {
        const auto* entry = item();
        if (!entry)
            return {};
        // Item rectangles can be fractional; aligning rounds outwards, so the reported rectangle
        // covers the whole painted row.
        const QRect local = list()->itemRect(*entry).toAlignedRect();
        return QRect(list()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const auto* entry = item();
        if (!entry) {
            s.invalid = true;
            return s;
        }
        const ZelmorMenuPanelList::RowDescription row = list()->describe(*entry);
        // A row counts as disabled when either it or the whole list is disabled.
        s.disabled = !row.enabled || !list()->isEnabled();
        s.invisible = !list()->isVisible();
        const QRect local = list()->itemRect(*entry).toAlignedRect();
        // The visible region is clipped by the scroll area, so a row scrolled out of view is
        // offscreen even though the list itself is visible.
        s.offscreen = list()->visibleRegion().intersected(local).isEmpty();
        if (entry->kind == ZelmorMenuPanelList::Item::Kind::option) {
            // The highlighted row is the list's selection; it is focused only
            // while the list itself holds the focus (not the search field).
            s.focusable = row.enabled && list()->focusPolicy() != Qt::NoFocus;
            s.selectable = row.enabled;
            s.selected = row.highlighted;
            s.focused = row.highlighted && list()->hasFocus();
            s.active = row.highlighted;
            s.checkable = row.checkable;
            s.checked = row.checked;
            // The hint's wording decides this flag, so the phrase here must stay the same as the
            // one `describe()` puts into the hint.
            s.hasPopup = row.hint.contains(QLatin1String("Opens a list"));
        }
        return s;
    }

    QStringList actionNames() const override
    {
        const auto* entry = item();
        if (!entry)
            return {};
        // A back row can be pressed without a further test, an option only while enabled; headers
        // and the empty row offer no action.
        const bool pressable = entry->kind == ZelmorMenuPanelList::Item::Kind::back
            || (entry->kind == ZelmorMenuPanelList::Item::Kind::option && list()->describe(*entry).enabled);
        return pressable ? QStringList { pressAction() } : QStringList {};
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        // Activation takes the position in `items()`, so the row's own position is translated
        // first.
        list()->activateItem(list()->accessibleRows().at(row()));
    }

private:
    ZelmorMenuPanelList* list() const { return static_cast<ZelmorMenuPanelList*>(listWidget()); }
    // The pointer leads into the list's current items and must not be kept across a rebuild; each
    // query fetches it anew.
    const ZelmorMenuPanelList::Item* item() const
    {
        if (!isValid())
            return nullptr;
        return &list()->items().at(list()->accessibleRows().at(row()));
    }
};

} // namespace

ZelmorMenuListAccessible::ZelmorMenuListAccessible(ZelmorMenuPanelList* list)
    : ZelmorPaintedListAccessible(list, QAccessible::List)
{ }

ZelmorMenuPanelList* ZelmorMenuListAccessible::list() const
{
    return static_cast<ZelmorMenuPanelList*>(widget());
}

int ZelmorMenuListAccessible::childCount() const
{
    return int(list()->accessibleRows().size());
}

QAccessibleInterface* ZelmorMenuListAccessible::makeRow(int index) const
{
    return new MenuRowAccessible(list(), index);
}

QAccessibleInterface* ZelmorMenuListAccessible::childAt(int x, int y) const
{
    // The point arrives in screen coordinates while item rectangles are in the list's own. A point
    // that no accessible row contains gives null.
    const QPoint local = list()->mapFromGlobal(QPoint(x, y));
    const QList<int> rows = list()->accessibleRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (list()->itemRect(list()->items().at(rows.at(i))).contains(local))
            return child(i);
    }
    return nullptr;
}

QString ZelmorMenuListAccessible::text(QAccessible::Text t) const
{
    const QString own = ZelmorPaintedListAccessible::text(t);
    if (t != QAccessible::Name || !own.isEmpty())
        return own;
    // Named as its menu is.
    for (const QWidget* up = list()->panel(); up; up = up->parentWidget()) {
        if (!up->accessibleName().isEmpty())
            return up->accessibleName();
        // Tested after the name, so the window holding the panel can still lend its name, but the
        // search goes no further to the widgets that own that window.
        if (up->isWindow())
            break;
    }
    return own;
}

QAccessibleInterface* ZelmorMenuListAccessible::focusChild() const
{
    // While the search field has the focus the list reports no focused child, even though a row is
    // highlighted.
    if (!list()->hasFocus())
        return nullptr;
    const QList<int> rows = list()->accessibleRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (list()->describe(list()->items().at(rows.at(i))).highlighted)
            return child(i);
    }
    return nullptr;
}

} // namespace zelmor
