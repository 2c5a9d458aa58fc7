#include "rendering/ui/DiffView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <climits>
#include <mutex>

namespace zelmor {

namespace {

// One row of a diff view: its kind and text as the name, its line numbers as
// the description. It refers to the view and a row index, and reads the row
// afresh each time, so it follows a new diff or layout.
class DiffRowAccessible : public QAccessibleInterface {
public:
    DiffRowAccessible(DiffView* view, qsizetype row)
        : m_view(view)
        , m_row(row)
    { }

    qsizetype row() const { return m_row; }

    bool isValid() const override { return m_view && m_row < m_view->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_view->rowAccessibleName(m_row);
        case QAccessible::Description:
            return m_view->rowAccessibleDescription(m_row);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->rowRect(m_row);
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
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
        const auto selected = m_view->selectedRows();
        s.selected = selected && m_row >= selected->first && m_row <= selected->second;
        s.focused = m_view->hasFocus() && m_view->currentRow() == m_row;
        s.invisible = !m_view->isVisible();
        s.offscreen = !m_view->viewport()->geometry().intersects(m_view->rowRect(m_row));
        return s;
    }

private:
    QPointer<DiffView> m_view;
    qsizetype m_row;
};

// The view as a list with one child per row of its current layout.
class DiffViewAccessible : public QAccessibleWidget {
public:
    explicit DiffViewAccessible(DiffView* view)
        : QAccessibleWidget(view, QAccessible::List)
    { }

    ~DiffViewAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    DiffView* view() const { return static_cast<DiffView*>(widget()); }

    int childCount() const override { return int(std::min<qsizetype>(view()->rowCount(), INT_MAX)); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto found = m_children.constFind(index);
        if (found != m_children.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* row = new DiffRowAccessible(view(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const DiffRowAccessible*>(child);
        if (!row || row->parent() != this || row->row() >= childCount())
            return -1;
        return int(row->row());
    }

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

private:
    mutable QHash<int, QAccessible::Id> m_children;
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
