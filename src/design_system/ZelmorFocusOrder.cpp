#include "design_system/ZelmorFocusOrder.h"

#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QVariant>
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

constexpr char kShownByFocus[] = "zelmorShownByFocus";

bool isShownByFocus(const QWidget* widget)
{
    return widget->property(kShownByFocus).toBool();
}

// Whether `widget` is a stop that is hidden only until the focus comes to
// it: marked so, hidden itself inside a parent that shows, and a stop but
// for that.
bool showsAsFocusArrives(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    return isShownByFocus(widget) && widget->isHidden() && parent && parent->isVisible() && widget->isEnabled()
        && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// Whether `layer`, a child of the parent in whose coordinates `area` lies,
// is drawn over that area: it shows, takes the pointer (a shadow, a fade or
// a focus ring lets it through and hides nothing) and lies over the middle
// of it, where the eye and the pointer look for a control (a pane divider's
// grip that overlaps the edge of the panes beside it hides none of them).
bool drawsOver(const QWidget* layer, const QRect& area)
{
    return layer->isVisible() && !layer->isWindow() && !layer->testAttribute(Qt::WA_TransparentForMouseEvents)
        && layer->geometry().contains(area.center());
}

// The part of a control that shows in the parent of `mine`, from the part
// `area` that shows in `mine`. A part its parent clips (a tab or a row
// scrolled out of its strip or list, whole or in part) comes into sight at
// the parent's nearest edge when the focus scrolls it there: it counts
// there, whole when it fits.
QRect shownInParent(const QRect& area, const QWidget* mine)
{
    const QRect bounds = mine->parentWidget()->rect();
    QRect moved = area.translated(mine->pos());
    if (moved.isEmpty())
        return {};
    // How far a span sticking out of its bounds moves to lie inside them.
    const auto into = [](int low, int high, int boundLow, int boundHigh) {
        if (high - low > boundHigh - boundLow)
            return 0;
        return low < boundLow ? boundLow - low : high > boundHigh ? boundHigh - high : 0;
    };
    moved.translate(into(moved.left(), moved.right(), bounds.left(), bounds.right()),
        into(moved.top(), moved.bottom(), bounds.top(), bounds.bottom()));
    return moved & bounds;
}

} // namespace

void setShownByFocus(QWidget* stop, bool shown)
{
    if (stop && isShownByFocus(stop) != shown)
        stop->setProperty(kShownByFocus, shown);
}

bool isStackedAbove(const QWidget* over, const QWidget* target)
{
    if (!over || !target)
        return false;
    // The part of the target that shows, in its ancestors' coordinates as
    // the walk goes up, down to the parent it shares with `over`.
    QRect area = target->rect();
    for (const QWidget* mine = target; !mine->isWindow() && mine->parentWidget(); mine = mine->parentWidget()) {
        const QWidget* parent = mine->parentWidget();
        area = shownInParent(area, mine);
        if (parent == over)
            return false; // the target lies in it
        if (!parent->isAncestorOf(over))
            continue;
        const QWidget* theirs = over;
        while (theirs->parentWidget() != parent)
            theirs = theirs->parentWidget();
        if (theirs == mine)
            return false; // `over` lies in the target
        const QObjectList& children = parent->children();
        return children.indexOf(theirs) > children.indexOf(mine) && drawsOver(theirs, area);
    }
    return false;
}

bool isCovered(const QWidget* control, const QWidget* leaving)
{
    if (!control)
        return false;
    // Below each of its ancestors, the siblings made or raised after the
    // branch that holds the control are drawn over it where they overlap
    // what shows of it.
    QRect area = control->rect();
    for (const QWidget* mine = control; !mine->isWindow() && mine->parentWidget(); mine = mine->parentWidget()) {
        const QWidget* parent = mine->parentWidget();
        area = shownInParent(area, mine);
        // Of no size: nothing can be drawn over what never shows.
        if (area.isEmpty())
            return false;
        const QObjectList& children = parent->children();
        for (qsizetype i = children.indexOf(mine) + 1; i < children.size(); ++i) {
            QObject* child = children.at(i);
            if (!child->isWidgetType())
                continue;
            const auto* layer = static_cast<const QWidget*>(child);
            if (leaving && (layer == leaving || layer->isAncestorOf(leaving) || leaving->isAncestorOf(layer)))
                continue;
            if (drawsOver(layer, area))
                return true;
        }
    }
    return false;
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
        if (widget != also) {
            if (widget->focusProxy() || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled())
                continue;
            const bool shows = widget->isVisibleTo(root)
                || (isShownByFocus(widget) && widget->isHidden() && widget->parentWidget()
                    && (widget->parentWidget() == root || widget->parentWidget()->isVisibleTo(root)));
            if (!shows || isCovered(widget))
                continue;
        }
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
    QList<QWidget*> stops = inReadingOrder(root, nullptr);
    // Those hidden until the focus comes are reached only from a neighbour.
    stops.removeIf([root](QWidget* stop) { return !stop->isVisibleTo(root); });
    return stops;
}

QWidget* neighbourInReadingOrder(QWidget* root, QWidget* from, bool next)
{
    if (!root)
        return nullptr;
    if (from && !root->isAncestorOf(from))
        from = nullptr;
    // A stop hidden until the focus comes to it (a row's actions) is
    // reached from a neighbour, either way, never as the first of a place.
    const auto reachable
        = [from](const QWidget* stop) { return isFocusStop(stop) || (from && showsAsFocusArrives(stop)); };
    QList<QWidget*> stops = inReadingOrder(root, from);
    stops.removeIf([from, &reachable](QWidget* stop) { return stop != from && !reachable(stop); });
    const qsizetype at = from ? stops.indexOf(from) : -1;
    for (qsizetype step = 1; step <= stops.size(); ++step) {
        const qsizetype candidate = at < 0 ? (next ? step - 1 : stops.size() - step)
                                           : (at + (next ? step : -step) + stops.size()) % stops.size();
        QWidget* stop = stops.at(candidate);
        if (stop != from && reachable(stop))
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
    // A stop hidden until the focus comes shows first: its control keeps it
    // shown while it holds the focus.
    if (to->isHidden())
        to->show();
    to->setFocus(reason);
    return true;
}

} // namespace zelmor
