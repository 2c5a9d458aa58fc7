#include "design_system/ZelmorFocusRing.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <memory>
#include <utility>

namespace zelmor {

namespace {

constexpr char kRingProperty[] = "zelmorFocusRing";

// What the user pressed last, a key or a pointer button, seen by the whole
// application before any widget acts on it.
class PressWatcher : public QObject {
public:
    static PressWatcher& shared()
    {
        static auto* watcher = [] {
            auto* made = new PressWatcher;
            if (QCoreApplication* app = QCoreApplication::instance())
                app->installEventFilter(made);
            return made;
        }();
        return *watcher;
    }
    bool keyWasLast() const { return m_keyWasLast; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            m_keyWasLast = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            m_keyWasLast = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_keyWasLast = false;
};

// Set while giveFocusBack moves the focus after a key.
bool givingBackAfterKey = false;

} // namespace

ZelmorFocusRing::ZelmorFocusRing(QWidget* control, QWidget* frame, qreal cornerRadius, int outset)
    : QWidget(outset > 0 && frame->parentWidget() ? frame->parentWidget() : frame)
    , m_control(control)
    , m_frame(frame)
    , m_radius(cornerRadius)
    , m_outset(outset)
{
    installZelmorAccessibility();
    PressWatcher::shared();
    setObjectName(QStringLiteral("zelmorFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
    if (frame != control)
        frame->installEventFilter(this);
    control->setProperty(kRingProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // Outside the frame the ring is its sibling: it goes when the frame goes.
    connect(frame, &QObject::destroyed, this, [this] { delete this; });
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { update(); });
}

ZelmorFocusRing* ZelmorFocusRing::attach(QWidget* control, qreal cornerRadius, QWidget* frame, int outset)
{
    if (!control)
        return nullptr;
    if (ZelmorFocusRing* existing = of(control))
        return existing;
    return new ZelmorFocusRing(control, frame ? frame : control, cornerRadius, outset);
}

void ZelmorFocusRing::follow()
{
    if (!m_frame)
        return;
    if (m_outset <= 0) {
        setGeometry(m_frame->rect());
        return;
    }
    // Outside the frame: a sibling of it, wherever the frame was moved to (a
    // child of the frame, and hidden, while the frame has no parent).
    QWidget* owner = m_frame->parentWidget() ? m_frame->parentWidget() : m_frame.data();
    if (parentWidget() != owner) {
        const bool showing = isVisible();
        setParent(owner);
        setVisible(showing && owner != m_frame);
    }
    if (owner == m_frame)
        return;
    setGeometry(m_frame->geometry().adjusted(-m_outset, -m_outset, m_outset, m_outset));
}

ZelmorFocusRing* ZelmorFocusRing::of(const QWidget* control)
{
    if (!control)
        return nullptr;
    return qobject_cast<ZelmorFocusRing*>(control->property(kRingProperty).value<QObject*>());
}

void ZelmorFocusRing::showRing()
{
    if (!m_frame)
        return;
    follow();
    if (m_outset > 0 && parentWidget() == m_frame)
        return;
    raise();
    show();
    update();
}

bool ZelmorFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == m_control && showsFocusRing(static_cast<QFocusEvent*>(event)->reason()))
            showRing();
        break;
    case QEvent::FocusOut:
        if (watched == m_control)
            hide();
        break;
    case QEvent::Hide:
        if (watched == m_control)
            hide();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
        if (watched == m_frame)
            follow();
        break;
    case QEvent::ChildAdded:
        // A child added later (a label swapped in) must not cover the ring.
        if (watched == m_frame && isVisible())
            raise();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ZelmorFocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on a path inset by half its width, so all of it
    // lies inside the bounds.
    const qreal half = ringWidth / 2;
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = qMax<qreal>(0, m_radius - half);
    QPen pen(ZelmorPalette::accent().color(), ringWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
}

bool latestPressWasKey()
{
    return PressWatcher::shared().keyWasLast();
}

namespace {

// Gives `target` the focus, with its ring or without.
void giveFocus(QWidget* target, bool withRing)
{
    if (!target)
        return;
    const bool was = std::exchange(givingBackAfterKey, withRing);
    target->setFocus(Qt::OtherFocusReason);
    givingBackAfterKey = was;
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
    if (!target || !target->isVisible() || !target->isEnabled())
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
    delete fallbackOf(window);
    new FocusFallback(window, std::move(fallback));
}

void giveFocusToFront(QWidget* window)
{
    if (!window || !window->isActiveWindow() || QApplication::activePopupWidget())
        return;
    if (const QWidget* focus = QApplication::focusWidget(); focus && focus->isVisible())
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

bool showsFocusRing(Qt::FocusReason reason)
{
    // A menu or popup that closes gives the focus back with the popup
    // reason: closed by Escape or a chosen row, the control shows its ring.
    if (reason == Qt::PopupFocusReason)
        return latestPressWasKey();
    return isKeyboardFocusReason(reason) || (reason == Qt::OtherFocusReason && givingBackAfterKey);
}

bool isStackedAbove(const QWidget* widget, const QWidget* overlay)
{
    if (!widget || !overlay)
        return false;
    // Below the nearest parent the two share, the later child is drawn over
    // the earlier one.
    for (const QWidget* mine = overlay; mine->parentWidget(); mine = mine->parentWidget()) {
        const QWidget* parent = mine->parentWidget();
        if (parent == widget)
            return false; // a widget the overlay lies in
        if (!parent->isAncestorOf(widget))
            continue;
        const QWidget* theirs = widget;
        while (theirs->parentWidget() != parent)
            theirs = theirs->parentWidget();
        if (theirs == mine)
            return false;
        const QObjectList& children = parent->children();
        return children.indexOf(theirs) > children.indexOf(mine);
    }
    return false;
}

} // namespace zelmor
