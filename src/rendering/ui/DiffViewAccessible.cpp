#include "design_system/ZelmorPaintedListAccessible.h"
#include "rendering/ui/DiffView.h"

#include <QWindow>

#include <climits>
#include <mutex>

namespace zelmor {

namespace {

// One row of a diff view: its kind and text as the name, its line numbers as
// the description. It refers to the view and a row index, and reads the row
// afresh each time, so it follows a new diff or layout.
class DiffRowAccessible : public ZelmorPaintedRowAccessible {
public:
    using ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible;

    bool isValid() const override { return view() && row() < view()->rowCount(); }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return view()->rowAccessibleName(row());
        case QAccessible::Description:
            return view()->rowAccessibleDescription(row());
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = view()->rowRect(row());
        return QRect(view()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.readOnly = true;
        const auto selected = view()->selectedRows();
        s.selected = selected && row() >= selected->first && row() <= selected->second;
        s.focused = view()->hasFocus() && view()->currentRow() == row();
        s.invisible = !view()->isVisible();
        s.offscreen = !view()->viewport()->geometry().intersects(view()->rowRect(row()));
        return s;
    }

    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override { }

private:
    DiffView* view() const { return static_cast<DiffView*>(listWidget()); }
};

// The view as a list with one child per row of its current layout.
class DiffViewAccessible : public ZelmorPaintedListAccessible {
public:
    explicit DiffViewAccessible(DiffView* view)
        : ZelmorPaintedListAccessible(view, QAccessible::List)
    { }

    DiffView* view() const { return static_cast<DiffView*>(widget()); }

    int childCount() const override { return int(std::min<qsizetype>(view()->rowCount(), INT_MAX)); }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        // Rows lie top to bottom: the last one starting at or above the point.
        int low = 0;
        int high = childCount();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (view()->rowRect(middle).top() <= local.y())
                low = middle + 1;
            else
                high = middle;
        }
        if (low == 0 || !view()->rowRect(low - 1).contains(local))
            return nullptr;
        return child(low - 1);
    }

    QAccessibleInterface* focusChild() const override
    {
        const qsizetype current = view()->currentRow();
        if (!view()->hasFocus() || current < 0)
            return nullptr;
        return child(int(current));
    }

protected:
    QAccessibleInterface* makeRow(int index) const override { return new DiffRowAccessible(view(), index); }
};

QAccessibleInterface* diffViewAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::DiffView") && object && object->isWidgetType())
        return new DiffViewAccessible(static_cast<DiffView*>(object));
    return nullptr;
}

} // namespace

void installDiffViewAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(diffViewAccessibleFactory); });
}

} // namespace zelmor
