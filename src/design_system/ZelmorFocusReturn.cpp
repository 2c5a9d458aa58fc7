#include "design_system/ZelmorFocusReturn.h"

#include "design_system/ZelmorFocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QTimer>

#include <memory>
#include <utility>

namespace zelmor {

namespace {

// Gives `target` the focus, with its ring or without.
void giveFocus(QWidget* target, bool withRing)
{
    if (!target)
        return;
    const RingAfterKey ring(withRing);
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace

void giveFocusBack(QWidget* target)
{
    giveFocus(target, latestPressWasKey());
}

void passFocusOn(const QWidget* from, QWidget* target)
{
    const ZelmorFocusRing* ring = from ? ZelmorFocusRing::of(from) : nullptr;
    giveFocus(target, ring && ring->isShowing());
}

namespace {

// One piece of work, run when its event comes out of the queue behind every
// event of normal priority.
class SettledWork : public QObject {
public:
    SettledWork(QObject* context, std::function<void()> work)
        : QObject(context)
        , m_work(std::move(work))
    { }
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != eventType())
            return QObject::event(event);
        const std::function<void()> work = std::move(m_work);
        deleteLater();
        if (work)
            work();
        return true;
    }

private:
    std::function<void()> m_work;
};

} // namespace

void whenFocusSettles(QObject* context, std::function<void()> work)
{
    if (!context)
        return;
    auto* holder = new SettledWork(context, std::move(work));
    QCoreApplication::postEvent(holder, new QEvent(SettledWork::eventType()), Qt::LowEventPriority);
}

bool mayGiveFocusBack(const QWidget* target, const QWidget* leaving, const QWidget* window)
{
    if (!target || !target->isVisible() || !target->isEnabled() || isCovered(target, leaving))
        return false;
    const auto inLeaving = [leaving](const QWidget* widget) {
        return leaving && widget && (widget == leaving || leaving->isAncestorOf(widget));
    };
    if (inLeaving(target))
        return false;
    const QWidget* top = target->window();
    if ((window && top != window) || !top->isActiveWindow() || QApplication::activePopupWidget())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return !focus || focus == target || !focus->isVisible() || inLeaving(focus);
}

bool mayFocusOnCommand(const QWidget* target)
{
    return target && target->isVisible() && target->isEnabled() && !QApplication::activePopupWidget()
        && !isCovered(target);
}

bool focusOnCommand(QWidget* target)
{
    return focusOnCommand(target, latestPressWasKey());
}

bool focusOnCommand(QWidget* target, bool withRing)
{
    if (!mayFocusOnCommand(target))
        return false;
    giveFocus(target, withRing);
    return true;
}

namespace {

// The control whose loss of the focus a reader is not told of: Qt tells of
// the control that loses the focus as if it took it.
const QObject* silencedFocus = nullptr;
QAccessible::UpdateHandler unsilencedHandler = nullptr;

void tellAllButSilencedFocus(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus && event->object() == silencedFocus)
        return;
    QAccessible::installUpdateHandler(unsilencedHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&tellAllButSilencedFocus);
}

} // namespace

void releaseFocus(const QWidget* leaving)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !leaving || (focus != leaving && !leaving->isAncestorOf(focus)))
        return;
    if (!QAccessible::isActive() || silencedFocus) {
        focus->clearFocus();
        return;
    }
    silencedFocus = focus;
    unsilencedHandler = QAccessible::installUpdateHandler(&tellAllButSilencedFocus);
    focus->clearFocus();
    QAccessible::installUpdateHandler(unsilencedHandler);
    unsilencedHandler = nullptr;
    silencedFocus = nullptr;
}

namespace {

constexpr char kFallbackName[] = "zelmorFocusFallback";

// A window's last resort for focus whose control went, held by the window.
class FocusFallback final : public QObject {
public:
    FocusFallback(QWidget* window, std::function<void()> run)
        : QObject(window)
        , m_run(std::move(run))
    {
        setObjectName(QLatin1String(kFallbackName));
    }
    void setRun(std::function<void()> run) { m_run = std::move(run); }
    void run() const
    {
        if (m_run)
            m_run();
    }

private:
    std::function<void()> m_run;
};

FocusFallback* fallbackOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children()) {
        if (child->objectName() == QLatin1String(kFallbackName))
            return dynamic_cast<FocusFallback*>(child);
    }
    return nullptr;
}

} // namespace

void setFocusFallback(QWidget* window, std::function<void()> fallback)
{
    if (!window)
        return;
    // The window keeps its one fallback for as long as it lives: it is set
    // again as the window shows, while Qt walks the window's children, and
    // a child deleted then would be read after it went.
    if (FocusFallback* existing = fallbackOf(window))
        existing->setRun(std::move(fallback));
    else
        new FocusFallback(window, std::move(fallback));
}

bool mayTakeFocusAsLastResort(const QWidget* window)
{
    if (!window || !window->isActiveWindow() || QApplication::activePopupWidget() || focusReturnIsDue())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return !focus || !focus->isVisible();
}

void giveFocusToFront(QWidget* window)
{
    if (!mayTakeFocusAsLastResort(window))
        return;
    if (const FocusFallback* fallback = fallbackOf(window))
        fallback->run();
}

namespace {

// A return of the focus still due: its timer, and what names its control.
struct DueReturn {
    const QTimer* timer;
    std::shared_ptr<const std::function<QWidget*()>> target;
};

// The returns still due, oldest first.
QList<DueReturn>& dueReturns()
{
    static QList<DueReturn> due;
    return due;
}

void forgetReturn(const QTimer* timer)
{
    dueReturns().removeIf([timer](const DueReturn& due) { return due.timer == timer; });
}

} // namespace

void giveFocusBackAfter(QObject* context, int delayMs, QPointer<QWidget> window, std::function<QWidget*()> target)
{
    if (!context)
        return;
    // Due until it runs, or goes with its context.
    auto* timer = new QTimer(context);
    const auto named = std::make_shared<const std::function<QWidget*()>>(std::move(target));
    dueReturns().append({ timer, named });
    QObject::connect(timer, &QObject::destroyed, [timer] { forgetReturn(timer); });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, window, named] {
        forgetReturn(timer);
        timer->deleteLater();
        if (!window)
            return;
        QWidget* back = *named ? (*named)() : nullptr;
        if (mayGiveFocusBack(back, nullptr, window))
            giveFocusBack(back);
        else
            giveFocusToFront(window);
    });
    timer->start(delayMs);
}

int focusReturnsPending()
{
    return int(dueReturns().size());
}

bool focusReturnIsDue()
{
    return !dueReturns().isEmpty() && !QApplication::focusWidget();
}

QWidget* focusedOrAwaited()
{
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    const QList<DueReturn>& due = dueReturns();
    for (auto at = due.crbegin(); at != due.crend(); ++at) {
        if (QWidget* target = *at->target ? (*at->target)() : nullptr)
            return target;
    }
    return nullptr;
}

} // namespace zelmor
