#include "design_system/ZelmorFocusRing.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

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

// Set while a RingAfterKey says focus given back shows its ring.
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
    // Outside the frame the ring belongs to an ancestor: it goes when the
    // frame goes, once whatever is deleting the frame has finished.
    connect(frame, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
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

QWidget* ZelmorFocusRing::owner() const
{
    if (m_outset <= 0 || !m_frame->parentWidget())
        return m_frame;
    const QRect around = m_frame->rect().adjusted(-m_outset, -m_outset, m_outset, m_outset);
    QWidget* owner = m_frame->parentWidget();
    for (;;) {
        QWidget* above = owner->parentWidget();
        const auto* scroller = qobject_cast<QAbstractScrollArea*>(above);
        if (!above || owner->isWindow() || (scroller && scroller->viewport() == owner)
            || owner->rect().contains(around.translated(m_frame->mapTo(owner, QPoint(0, 0)))))
            return owner;
        owner = above;
    }
}

void ZelmorFocusRing::watchUpTo(QWidget* owner)
{
    QList<QPointer<QWidget>> chain;
    if (owner != m_frame) {
        for (QWidget* above = m_frame->parentWidget(); above; above = above->parentWidget()) {
            chain.append(above);
            if (above == owner)
                break;
        }
    }
    if (chain == m_watched)
        return;
    for (const QPointer<QWidget>& watched : std::as_const(m_watched)) {
        if (watched && !chain.contains(watched) && watched != m_control && watched != m_frame)
            watched->removeEventFilter(this);
    }
    for (const QPointer<QWidget>& above : std::as_const(chain)) {
        if (!m_watched.contains(above))
            above->installEventFilter(this);
    }
    m_watched = chain;
}

void ZelmorFocusRing::follow()
{
    if (!m_frame)
        return;
    // Inside the frame: a child of it. Outside it: over the nearest ancestor
    // with room for the whole ring, wherever the frame was moved to (a child
    // of the frame, and hidden, while the frame has no parent).
    QWidget* owner = this->owner();
    if (parentWidget() != owner) {
        const bool showing = isVisible();
        setParent(owner);
        if (showing && (owner != m_frame || m_outset <= 0)) {
            show();
            raise();
        }
    }
    watchUpTo(owner);
    if (m_outset <= 0) {
        setGeometry(m_frame->rect());
        return;
    }
    if (owner == m_frame)
        return;
    setGeometry(
        QRect(m_frame->mapTo(owner, QPoint(0, 0)), m_frame->size()).adjusted(-m_outset, -m_outset, m_outset, m_outset));
}

void ZelmorFocusRing::setPlacement(qreal cornerRadius, int outset)
{
    if (qFuzzyCompare(cornerRadius, m_radius) && outset == m_outset)
        return;
    m_radius = cornerRadius;
    m_outset = outset;
    follow();
    update();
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
        // An ancestor that moves or is resized moves the frame within the
        // ring's owner, or gives the ring room nearer the frame.
        if (watched == m_frame || (isVisible() && m_watched.contains(watched)))
            follow();
        break;
    case QEvent::ChildAdded:
        // A child added later (a label swapped in) must not cover the ring.
        if ((watched == m_frame || watched == parentWidget()) && isVisible())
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
    paint(painter, rect(), m_radius);
}

void ZelmorFocusRing::paint(QPainter& painter, const QRectF& bounds, qreal cornerRadius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A control drawn faded (a row's actions fading in) still shows its ring whole.
    painter.setOpacity(1.0);
    // The stroke is centred on a path inset by half its width, so all of it
    // lies inside the bounds.
    const qreal half = ringWidth / 2;
    const QRectF ring = bounds.adjusted(half, half, -half, -half);
    const qreal radius = qMax<qreal>(0, cornerRadius - half);
    QPen pen(ZelmorPalette::accent().color(), ringWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

bool latestPressWasKey()
{
    return PressWatcher::shared().keyWasLast();
}

RingAfterKey::RingAfterKey(bool withRing)
    : m_was(std::exchange(givingBackAfterKey, withRing))
{ }

RingAfterKey::~RingAfterKey()
{
    givingBackAfterKey = m_was;
}

bool showsFocusRing(Qt::FocusReason reason)
{
    // A menu or popup that closes gives the focus back with the popup
    // reason: closed by Escape or a chosen row, the control shows its ring.
    if (reason == Qt::PopupFocusReason)
        return latestPressWasKey();
    return isKeyboardFocusReason(reason) || (reason == Qt::OtherFocusReason && givingBackAfterKey);
}

} // namespace zelmor
