#include "design_system/ZelmorFocusReturn.h"

#include "design_system/ZelmorFocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QTimer>

#include <algorithm>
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

namespace {

// Steps under way (FocusStep), and the return of the focus the outermost
// one holds for what it closed.
int stepDepth = 0;
void awaitEndOfStep(QWidget* target);

} // namespace

void giveFocusBack(QWidget* target)
{
    // A step under way gives the focus back once it has settled, and only
    // when it put the focus nowhere itself.
    if (target && stepDepth > 0 && QApplication::focusWidget() != target) {
        awaitEndOfStep(target);
        return;
    }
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
    // The window's own focus: as the window is activated, the application's
    // may still lie in the window the user came from.
    const QWidget* focus = top->focusWidget();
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

namespace {
bool returnDueIn(const QWidget* window);
} // namespace

bool mayTakeFocusAsLastResort(const QWidget* window)
{
    if (!window || !window->isActiveWindow() || QApplication::activePopupWidget())
        return false;
    const QWidget* focus = window->focusWidget();
    if (!focus && returnDueIn(window))
        return false;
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

// A return of the focus still due, in a window: to the control its latest
// target names, else an earlier one (what a step closed first), else the
// pane in front. In a window the user left, or hid, it waits for the
// window's activation and goes back then, before the window system picks a
// first stop of its own.
class DueReturn final : public QObject {
public:
    DueReturn(QObject* context, QWidget* window);
    ~DueReturn() override;
    DueReturn(const DueReturn&) = delete;
    DueReturn& operator=(const DueReturn&) = delete;

    void addTarget(std::function<QWidget*()> target) { m_targets.append(std::move(target)); }
    const QWidget* window() const { return m_window; }
    // The control the focus goes back to: the latest named that still
    // shows, else the latest named.
    QWidget* awaited() const;
    // Its moment came: in the active window the focus goes back now;
    // elsewhere it waits for the window's activation.
    void arrive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void goBack();

    QPointer<QWidget> m_window;
    QList<std::function<QWidget*()>> m_targets;
    bool m_gone = false;
};

// The returns still due, oldest first.
QList<const DueReturn*>& dueReturns()
{
    static QList<const DueReturn*> due;
    return due;
}

DueReturn::DueReturn(QObject* context, QWidget* window)
    : QObject(context)
    , m_window(window)
{
    dueReturns().append(this);
    if (window) {
        window->installEventFilter(this);
        // A window that goes takes its returns with it.
        connect(window, &QObject::destroyed, this, [this] {
            m_gone = true;
            dueReturns().removeOne(this);
            deleteLater();
        });
    }
}

DueReturn::~DueReturn()
{
    dueReturns().removeOne(this);
}

QWidget* DueReturn::awaited() const
{
    QWidget* latest = nullptr;
    for (auto at = m_targets.crbegin(); at != m_targets.crend(); ++at) {
        QWidget* target = *at ? (*at)() : nullptr;
        if (target && target->isVisible())
            return target;
        if (!latest)
            latest = target;
    }
    return latest;
}

void DueReturn::arrive()
{
    if (m_gone)
        return;
    if (!m_window) {
        m_gone = true;
        dueReturns().removeOne(this);
        deleteLater();
        return;
    }
    if (m_window->isActiveWindow())
        goBack();
}

bool DueReturn::eventFilter(QObject* watched, QEvent* event)
{
    // The user came back to the window before its moment or after it: the
    // focus goes back now, as the window is activated, so that the window
    // finds it placed and does not choose a first stop itself.
    if (watched == m_window && event->type() == QEvent::WindowActivate && !m_gone)
        goBack();
    return QObject::eventFilter(watched, event);
}

void DueReturn::goBack()
{
    // No longer due: the last resort below may act.
    m_gone = true;
    dueReturns().removeOne(this);
    deleteLater();
    QWidget* window = m_window;
    if (!window)
        return;
    window->removeEventFilter(this);
    for (auto at = m_targets.crbegin(); at != m_targets.crend(); ++at) {
        QWidget* back = *at ? (*at)() : nullptr;
        if (mayGiveFocusBack(back, nullptr, window)) {
            giveFocus(back, latestPressWasKey());
            return;
        }
    }
    giveFocusToFront(window);
}

bool returnDueIn(const QWidget* window)
{
    const QList<const DueReturn*>& due = dueReturns();
    return std::any_of(due.cbegin(), due.cend(), [window](const DueReturn* at) { return at->window() == window; });
}

// The return the outermost step under way holds, for the controls what it
// closed gave the focus back to.
QPointer<DueReturn> stepReturn;

void awaitEndOfStep(QWidget* target)
{
    if (!stepReturn)
        stepReturn = new DueReturn(qApp, target->window());
    stepReturn->addTarget([control = QPointer<QWidget>(target)] { return control.data(); });
    // Until then the focus is nowhere: what closes hands it to no neighbour.
    if (QWidget* focus = QApplication::focusWidget())
        releaseFocus(focus);
}

} // namespace

FocusStep::FocusStep()
{
    ++stepDepth;
}

FocusStep::~FocusStep()
{
    if (--stepDepth > 0 || !stepReturn)
        return;
    DueReturn* due = stepReturn;
    stepReturn = nullptr;
    whenFocusSettles(due, [due] { due->arrive(); });
}

void giveFocusBackAfter(QObject* context, int delayMs, QPointer<QWidget> window, std::function<QWidget*()> target)
{
    if (!context || !window)
        return;
    // Due until it has gone back, or goes with its context or its window.
    auto* due = new DueReturn(context, window);
    due->addTarget(std::move(target));
    auto* timer = new QTimer(due);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, due, [due] { due->arrive(); });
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
    // The latest return whose control still shows, else the latest.
    const QList<const DueReturn*>& due = dueReturns();
    QWidget* latest = nullptr;
    for (auto at = due.crbegin(); at != due.crend(); ++at) {
        QWidget* target = (*at)->awaited();
        if (target && target->isVisible())
            return target;
        if (!latest)
            latest = target;
    }
    return latest;
}

} // namespace zelmor
