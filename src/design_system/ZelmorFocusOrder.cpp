#include "design_system/ZelmorFocusOrder.h"

#include <QApplication>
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

namespace {

// The stops inside `root` in reading order, with `also` among them where it
// stands when it lies inside `root` without being one.
QList<QWidget*> inReadingOrder(QWidget* root, QWidget* also)
{
    QList<QWidget*> stops;
    if (!root)
        return stops;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget != also
            && (widget->focusProxy() || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled()
                || !widget->isVisibleTo(root)))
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

} // namespace

QList<QWidget*> focusStopsInReadingOrder(QWidget* root)
{
    return inReadingOrder(root, nullptr);
}

QWidget* neighbourInReadingOrder(QWidget* root, QWidget* from, bool next)
{
    if (!root)
        return nullptr;
    if (from && !root->isAncestorOf(from))
        from = nullptr;
    QList<QWidget*> stops = inReadingOrder(root, from);
    stops.removeIf([from](QWidget* stop) { return stop != from && !stop->isVisible(); });
    const qsizetype at = from ? stops.indexOf(from) : -1;
    for (qsizetype step = 1; step <= stops.size(); ++step) {
        const qsizetype candidate = at < 0 ? (next ? step - 1 : stops.size() - step)
                                           : (at + (next ? step : -step) + stops.size()) % stops.size();
        QWidget* stop = stops.at(candidate);
        if (stop != from && isFocusStop(stop))
            return stop;
    }
    return nullptr;
}

bool moveFocusInReadingOrder(QWidget* root, bool next, Qt::FocusReason reason)
{
    QWidget* focus = QApplication::focusWidget();
    // Where the focus is: the stop it lies in (the inner widget of a
    // compound control, a web page's own), else the focused widget itself.
    QWidget* from = nullptr;
    for (QWidget* at = focus; !from && at && root && at != root; at = at->parentWidget()) {
        if (isFocusStop(at))
            from = at;
    }
    if (!from)
        from = focus;
    QWidget* to = neighbourInReadingOrder(root, from, next);
    if (!to)
        return false;
    to->setFocus(reason);
    return true;
}

} // namespace zelmor
