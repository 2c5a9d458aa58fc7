/*
 * Draws two kinds of button and a plain label from one shared content value: a title, an optional
 * symbol and a pending flag. Changing the content renews the accessible name, the spinner timer
 * and the geometry; sizeHint and paintEvent then measure and paint that content with the same
 * font. The style functions give the end values for rest, hover and press, and the buttons move
 * between them with the hover and press progress held by their base class. The spinner timer is
 * started only for pending content on a visible widget, so show and hide events are part of its
 * control.
 */
#include "design_system/ZelmorButtons.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>

namespace zelmor {

namespace {
// One step of the spinner. The phase counts 12 steps, so a full turn takes 12 × 83 = 996 ms.
constexpr int kSpinnerStepMs = 83;
} // namespace

// Stands for "paint nothing": the compact button skips a fill or stroke whose alpha is 0. It is
// static because the style functions return references, which must outlive the call.
const ZelmorColor& clearColor()
{
    static const ZelmorColor value(QColor(0, 0, 0, 0));
    return value;
}

// ---------------------------------------------------------------------------

QString ZelmorCompactLabelContent::accessibleLabel() const
{
    return pending ? title + QStringLiteral(", in progress") : title;
}

// The title's width is rounded up, so 41.3 counts as 42. The gap is added only between a leading
// box and a title; a symbol alone takes just its box. With neither, the width is 0 but the height
// is still that of the font.
QSizeF ZelmorCompactLabelContent::size(const QFont& font) const
{
    const QFontMetricsF fm(font);
    qreal width = std::ceil(fm.horizontalAdvance(title));
    qreal height = fm.height();
    if (hasLeading()) {
        width += leadingBox + (title.isEmpty() ? 0 : spacing);
        height = qMax(height, leadingBox);
    }
    return QSizeF(width, height);
}

// Centres box, gap and title as one group: content 60 wide in a rect from 0 to 100 starts at x =
// 20. A rect narrower than the content makes x start left of it, since nothing is shortened here.
// The font must be the one given to size, or the reserved width will not match.
void ZelmorCompactLabelContent::paint(
    QPainter* painter, const QRectF& rect, const QFont& font, const QColor& color, int spinnerPhase) const
{
    const QSizeF natural = size(font);
    qreal x = rect.center().x() - natural.width() / 2.0;
    const qreal midY = rect.center().y();
    if (hasLeading()) {
        const QRectF box(x, midY - leadingBox / 2.0, leadingBox, leadingBox);
        // Pending wins over a symbol and uses the same box, so a button that has a symbol keeps
        // its width when the spinner replaces it.
        if (pending) {
            const qreal side = ZelmorSpinner::smallSize * spinnerScale;
            ZelmorSpinner::paintSpinner(painter,
                QRectF(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side), spinnerPhase, color);
        } else {
            // Dereferencing the symbol below relies on hasLeading being true without pending only
            // when a symbol is set.
            const qreal side = ZelmorFonts::symbolPixels(symbolPointSize * ZelmorFonts::textScale());
            ZelmorSymbols::paint(painter,
                QRectF(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side), *symbol, color,
                ZelmorSymbols::Weight::medium);
        }
        x += leadingBox + spacing;
    }
    if (title.isEmpty())
        return;
    // The font and pen are set for the title alone and restored afterwards for the caller.
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    const qreal textWidth = std::ceil(QFontMetricsF(font).horizontalAdvance(title));
    painter->drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter->restore();
}

// ---------------------------------------------------------------------------

const ZelmorColor& ZelmorCompactButtonStyle::fill(Emphasis emphasis, bool enabled, bool hovering)
{
    const bool hover = hovering && enabled;
    switch (emphasis) {
    case Emphasis::quiet:
        return hover ? ZelmorPalette::selectedFill() : ZelmorPalette::hoverFill();
    case Emphasis::primary:
        return enabled ? ZelmorPalette::primaryFill() : ZelmorPalette::selectedFill();
    case Emphasis::borderless:
        return hover ? ZelmorPalette::hoverFill() : clearColor();
    }
    return clearColor();
}

const ZelmorColor& ZelmorCompactButtonStyle::labelColor(Emphasis emphasis, bool enabled)
{
    if (!enabled)
        return ZelmorPalette::foregroundTertiary();
    return emphasis == Emphasis::primary ? ZelmorPalette::onPrimaryFill() : ZelmorPalette::foreground();
}

const ZelmorColor& ZelmorCompactButtonStyle::stroke(Emphasis emphasis)
{
    return emphasis == Emphasis::quiet ? ZelmorPalette::borderStrong() : clearColor();
}

qreal ZelmorCompactButtonStyle::horizontalPadding(Emphasis emphasis)
{
    return emphasis == Emphasis::borderless ? 8 : 12;
}

QFont ZelmorCompactButtonStyle::font(Emphasis emphasis)
{
    return ZelmorFonts::font(
        ZelmorFonts::TextStyle::callout, emphasis == Emphasis::primary ? QFont::Medium : QFont::Normal);
}

// The end value only; ZelmorCompactButton::currentOpacity glides towards the same pressedOpacity.
qreal ZelmorCompactButtonStyle::opacity(bool pressed, bool enabled)
{
    return pressed && enabled ? pressedOpacity : 1.0;
}

// Grows with the text scale: a height of 28 at scale 1.25 becomes 35. A label taller than this
// still wins in sizeHint.
qreal ZelmorCompactButtonStyle::minimumHeight() const
{
    return height * ZelmorFonts::textScale();
}

const ZelmorColor& ZelmorPrimaryButtonStyle::fill(bool enabled)
{
    return enabled ? ZelmorPalette::primaryFill() : ZelmorPalette::selectedFill();
}

const ZelmorColor& ZelmorPrimaryButtonStyle::labelColor(bool enabled)
{
    return enabled ? ZelmorPalette::onPrimaryFill() : ZelmorPalette::foregroundTertiary();
}

QFont ZelmorPrimaryButtonStyle::font()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold);
}

// Press outranks hover, and a disabled button ignores both. ZelmorPrimaryButton::currentOpacity
// repeats 0.92 and 0.82 for its animation, so a change here is needed there too.
qreal ZelmorPrimaryButtonStyle::opacity(bool pressed, bool hovering, bool enabled)
{
    if (!enabled)
        return 1.0;
    if (pressed)
        return 0.82;
    if (hovering)
        return 0.92;
    return 1.0;
}

// The same 0.985 is written out in ZelmorPrimaryButton::currentScale; keep the two equal.
qreal ZelmorPrimaryButtonStyle::scale(bool pressed, bool enabled)
{
    return pressed && enabled ? 0.985 : 1.0;
}

qreal ZelmorPrimaryButtonStyle::controlHeight()
{
    return baseControlHeight * ZelmorFonts::textScale();
}

// ---------------------------------------------------------------------------

ZelmorButtonBase::ZelmorButtonBase(QWidget* parent)
    : QAbstractButton(parent)
    , m_hover(new ZelmorAnimatedValue(this))
    , m_press(new ZelmorAnimatedValue(this))
{
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The signals also come from a press with the Space key, so keyboard use animates like the
    // mouse.
    connect(this, &QAbstractButton::pressed, this, [this] { m_press->animateTo(1.0, ZelmorMotion::press()); });
    connect(this, &QAbstractButton::released, this, [this] { m_press->animateTo(0.0, ZelmorMotion::press()); });
}

void ZelmorButtonBase::setLabelContent(const ZelmorCompactLabelContent& content)
{
    m_content = content;
    contentChanged();
}

void ZelmorButtonBase::setTitle(const QString& title)
{
    m_content.title = title;
    contentChanged();
}

void ZelmorButtonBase::setSymbol(std::optional<QString> symbol)
{
    m_content.symbol = std::move(symbol);
    contentChanged();
}

void ZelmorButtonBase::setPending(bool pending)
{
    m_content.pending = pending;
    contentChanged();
}

// The common end of the content setters. The title is passed on as the button's own text, and the
// accessible name is set explicitly because it also has to say when the button is pending. The
// fixed size policy makes updateGeometry necessary when the content's width changes.
void ZelmorButtonBase::contentChanged()
{
    setText(m_content.title);
    setAccessibleName(m_content.accessibleLabel());
    updateSpinnerTimer();
    updateGeometry();
    update();
}

// Starts only when visible, so content set before the first show does not tick; showEvent calls
// this again once the widget is visible.
void ZelmorButtonBase::updateSpinnerTimer()
{
    if (m_content.pending && isVisible())
        m_spinnerTimer.start(kSpinnerStepMs, this);
    else
        m_spinnerTimer.stop();
}

// The flag flips at once while the animated value travels to 1 over time; painting uses the
// travelling value.
void ZelmorButtonBase::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    m_hover->animateTo(1.0, ZelmorMotion::hover());
    QAbstractButton::enterEvent(event);
}

void ZelmorButtonBase::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_hover->animateTo(0.0, ZelmorMotion::hover());
    QAbstractButton::leaveEvent(event);
}

// Painting ignores the press value while disabled. Resetting it as well keeps leftover progress
// from showing when the button is enabled again.
void ZelmorButtonBase::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled button is never drawn pressed.
        if (!isEnabled())
            m_press->setImmediately(0.0);
        update();
    }
    QAbstractButton::changeEvent(event);
}

void ZelmorButtonBase::showEvent(QShowEvent* event)
{
    updateSpinnerTimer();
    QAbstractButton::showEvent(event);
}

// Stops without asking whether the content is pending; the flag stays set, so the next show
// resumes from the kept phase.
void ZelmorButtonBase::hideEvent(QHideEvent* event)
{
    m_spinnerTimer.stop();
    QAbstractButton::hideEvent(event);
}

void ZelmorButtonBase::timerEvent(QTimerEvent* event)
{
    // QAbstractButton runs timers of its own, for example for auto-repeat, so other ids must be
    // passed on.
    if (event->timerId() != m_spinnerTimer.timerId())
        return QAbstractButton::timerEvent(event);
    // Wraps from 11 back to 0.
    m_spinnerPhase = (m_spinnerPhase + 1) % 12;
    update();
}

// ---------------------------------------------------------------------------

ZelmorCompactButton::ZelmorCompactButton(
    const QString& title, ZelmorCompactButtonStyle::Emphasis emphasis, qreal height, QWidget* parent)
    : ZelmorButtonBase(parent)
    , m_style { emphasis, height }
{
    setTitle(title);
    // The focus ring lies outset pixels outside the button, and its corner radius grows by the
    // same amount so that both curves stay parallel.
    const int outset = ZelmorCompactButtonStyle::focusOutset(emphasis);
    ZelmorFocusRing::attach(this, ZelmorCompactButtonStyle::cornerRadius + outset, nullptr, outset);
}

// The outset depends on the emphasis, so an existing ring is moved along with the style. The
// padding, font and height may differ too, hence the new geometry.
void ZelmorCompactButton::setButtonStyle(const ZelmorCompactButtonStyle& style)
{
    m_style = style;
    if (ZelmorFocusRing* ring = ZelmorFocusRing::of(this)) {
        const int outset = ZelmorCompactButtonStyle::focusOutset(style.emphasis);
        ring->setPlacement(ZelmorCompactButtonStyle::cornerRadius + outset, outset);
    }
    updateGeometry();
    update();
}

// Blends the rest and hover fills by hover progress, so the fill fades instead of jumping.
// Disabled returns the rest fill directly, whatever progress is left. For the primary emphasis
// both ends are the same colour.
QColor ZelmorCompactButton::currentFill() const
{
    const bool enabled = isEnabled();
    const QColor rest = ZelmorCompactButtonStyle::fill(m_style.emphasis, enabled, false).color();
    if (!enabled)
        return rest;
    const QColor hover = ZelmorCompactButtonStyle::fill(m_style.emphasis, enabled, true).color();
    return blendColors(rest, hover, hoverProgress());
}

QColor ZelmorCompactButton::currentLabelColor() const
{
    return ZelmorCompactButtonStyle::labelColor(m_style.emphasis, isEnabled()).color();
}

qreal ZelmorCompactButton::currentOpacity() const
{
    if (!isEnabled())
        return 1.0;
    // Linear in the press progress: 0 gives 1.0, 1 gives pressedOpacity, and 0.5 lies halfway
    // between.
    return 1.0 - (1.0 - ZelmorCompactButtonStyle::pressedOpacity) * pressProgress();
}

// Rounds up after adding the padding on both sides: a label 41 wide with padding 12 gives 65.
// paintEvent takes off the same padding, which leaves the label its natural width.
QSize ZelmorCompactButton::sizeHint() const
{
    const QSizeF label = labelContent().size(ZelmorCompactButtonStyle::font(m_style.emphasis));
    const qreal padding = ZelmorCompactButtonStyle::horizontalPadding(m_style.emphasis);
    return QSize(
        int(std::ceil(label.width() + 2 * padding)), int(std::ceil(qMax(label.height(), m_style.minimumHeight()))));
}

void ZelmorCompactButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so fill, stroke and label fade together.
    p.setOpacity(currentOpacity());
    const QRectF bounds(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, ZelmorCompactButtonStyle::cornerRadius, ZelmorCompactButtonStyle::cornerRadius);
    const QColor fill = currentFill();
    if (fill.alpha() > 0)
        p.fillPath(shape, fill);
    const QColor stroke = ZelmorCompactButtonStyle::stroke(m_style.emphasis).color();
    if (stroke.alpha() > 0) {
        QPen pen(stroke, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The 1-pixel pen is centred on its path; the half-pixel inset keeps the whole line inside
        // the widget, where the outer half would otherwise be clipped.
        p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), ZelmorCompactButtonStyle::cornerRadius,
            ZelmorCompactButtonStyle::cornerRadius);
    }
    const qreal padding = ZelmorCompactButtonStyle::horizontalPadding(m_style.emphasis);
    labelContent().paint(&p, bounds.adjusted(padding, 0, -padding, 0), ZelmorCompactButtonStyle::font(m_style.emphasis),
        currentLabelColor(), spinnerPhase());
}

// ---------------------------------------------------------------------------

ZelmorPrimaryButton::ZelmorPrimaryButton(const QString& title, QWidget* parent)
    : ZelmorButtonBase(parent)
{
    setTitle(title);
    ZelmorFocusRing::attach(this, ZelmorPrimaryButtonStyle::cornerRadius + ZelmorPrimaryButtonStyle::focusOutset,
        nullptr, ZelmorPrimaryButtonStyle::focusOutset);
}

QColor ZelmorPrimaryButton::currentFill() const
{
    return ZelmorPrimaryButtonStyle::fill(isEnabled()).color();
}

QColor ZelmorPrimaryButton::currentLabelColor() const
{
    return ZelmorPrimaryButtonStyle::labelColor(isEnabled()).color();
}

qreal ZelmorPrimaryButton::currentOpacity() const
{
    if (!isEnabled())
        return 1.0;
    // Hover takes 1 → 0.92, press takes the result on to 0.82.
    const qreal hovered = 1.0 - (1.0 - 0.92) * hoverProgress();
    // With full hover, half a press gives 0.92 + (0.82 − 0.92) × 0.5 = 0.87. A full press ends at
    // 0.82 with or without hover.
    return hovered + (0.82 - hovered) * pressProgress();
}

// Changes the drawing only, not the widget's size or its click area. A button 200 wide is drawn
// 197 wide at full press.
qreal ZelmorPrimaryButton::currentScale() const
{
    if (!isEnabled())
        return 1.0;
    return 1.0 - (1.0 - 0.985) * pressProgress();
}

QSize ZelmorPrimaryButton::sizeHint() const
{
    const QSizeF label = labelContent().size(ZelmorPrimaryButtonStyle::font());
    return QSize(int(std::ceil(label.width() + 2 * ZelmorPrimaryButtonStyle::horizontalPadding)),
        int(std::ceil(qMax(label.height(), ZelmorPrimaryButtonStyle::controlHeight()))));
}

void ZelmorPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(currentOpacity());
    const QRectF bounds(rect());
    const qreal scale = currentScale();
    // At zero press progress the result is exactly 1.0, so the comparison skips the transform at
    // rest.
    if (scale != 1.0) {
        // Moves the centre to the origin, scales, and moves back. Without the two translations the
        // button would shrink towards its top left corner.
        p.translate(bounds.center());
        p.scale(scale, scale);
        p.translate(-bounds.center());
    }
    QPainterPath shape;
    shape.addRoundedRect(bounds, ZelmorPrimaryButtonStyle::cornerRadius, ZelmorPrimaryButtonStyle::cornerRadius);
    p.fillPath(shape, currentFill());
    labelContent().paint(&p,
        bounds.adjusted(
            ZelmorPrimaryButtonStyle::horizontalPadding, 0, -ZelmorPrimaryButtonStyle::horizontalPadding, 0),
        ZelmorPrimaryButtonStyle::font(), currentLabelColor(), spinnerPhase());
}

// ---------------------------------------------------------------------------

ZelmorCompactLabel::ZelmorCompactLabel(
    const QString& title, std::optional<QString> symbol, bool pending, QWidget* parent)
    : QWidget(parent)
    , m_content { title, std::move(symbol), pending }
    , m_font(ZelmorFonts::font(ZelmorFonts::TextStyle::callout))
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Passes the member to its own setter, which leaves the value as it is but sets the accessible
    // name.
    setContent(m_content);
}

void ZelmorCompactLabel::setContent(const ZelmorCompactLabelContent& content)
{
    m_content = content;
    setAccessibleName(content.accessibleLabel());
    // Pending content on a hidden label matches neither branch; showEvent starts the timer later.
    if (content.pending && isVisible())
        m_spinnerTimer.start(kSpinnerStepMs, this);
    else if (!content.pending)
        m_spinnerTimer.stop();
    updateGeometry();
    update();
}

// Replaces the callout font chosen by the constructor. Both sizeHint and paintEvent read it, so
// measure and drawing stay in step.
void ZelmorCompactLabel::setLabelFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

QSize ZelmorCompactLabel::sizeHint() const
{
    const QSizeF s = m_content.size(m_font);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void ZelmorCompactLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The foreground is looked up at each paint and not stored, so the label takes on its
    // surroundings' colour the next time it is drawn.
    m_content.paint(&p, QRectF(rect()), m_font, inheritedForeground(this).color(), m_spinnerPhase);
}

void ZelmorCompactLabel::showEvent(QShowEvent* event)
{
    if (m_content.pending)
        m_spinnerTimer.start(kSpinnerStepMs, this);
    QWidget::showEvent(event);
}

// Keeps a hidden label from waking up every 83 ms; the pending flag remains for showEvent to read.
void ZelmorCompactLabel::hideEvent(QHideEvent* event)
{
    m_spinnerTimer.stop();
    QWidget::hideEvent(event);
}

void ZelmorCompactLabel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinnerTimer.timerId())
        return QWidget::timerEvent(event);
    m_spinnerPhase = (m_spinnerPhase + 1) % 12;
    update();
}

} // namespace zelmor
