#include "design_system/ZelmorFocusOrder.h"

#include <QHash>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>

namespace zelmor {

namespace {

// Where each child of `parent` stands among the widgets of its layout,
// nested layouts included; widgets outside the layout come after all of
// them, in the order they were made.
QHash<QWidget*, int> layoutPositions(QWidget* parent)
{
    QHash<QWidget*, int> positions;
    int next = 0;
    const std::function<void(QLayout*)> visit = [&](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget())
                positions.insert(widget, next++);
            else if (QLayout* nested = item->layout())
                visit(nested);
        }
    };
    if (QLayout* layout = parent->layout())
        visit(layout);
    for (QObject* child : parent->children()) {
        if (child->isWidgetType() && !positions.contains(static_cast<QWidget*>(child)))
            positions.insert(static_cast<QWidget*>(child), next++);
    }
    return positions;
}

} // namespace

bool isFocusStop(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->focusProxy();
}

QList<QWidget*> focusStopsInReadingOrder(QWidget* root)
{
    QList<QWidget*> stops;
    if (!root)
        return stops;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->focusProxy() || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled()
            || !widget->isVisibleTo(root))
            continue;
        stops.append(widget);
    }
    if (stops.size() < 2)
        return stops;
    // Each stop's place: its path of layout positions from the root down.
    QHash<QWidget*, QHash<QWidget*, int>> positionsByParent;
    const auto path = [&](QWidget* widget) {
        QList<int> steps;
        for (QWidget* at = widget; at && at != root; at = at->parentWidget()) {
            QWidget* parent = at->parentWidget();
            if (!parent)
                break;
            auto found = positionsByParent.find(parent);
            if (found == positionsByParent.end())
                found = positionsByParent.insert(parent, layoutPositions(parent));
            steps.prepend(found->value(at, -1));
        }
        return steps;
    };
    QList<std::pair<QList<int>, QWidget*>> ordered;
    ordered.reserve(stops.size());
    for (QWidget* stop : std::as_const(stops))
        ordered.append({ path(stop), stop });
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < ordered.size(); ++i)
        stops[i] = ordered.at(i).second;
    return stops;
}

} // namespace zelmor
