/*
 * Draws and animates the assistant panel's small widgets with a QPainter, using shared palette
 * colours and symbols. State changes follow one path: a setter, hover event or timer tick stores a
 * member and calls update(), and the next paintEvent reads it. Sizes are fixed from the widget's
 * own numbers, so a change of shape has to set the size again. The two moving parts, the button's
 * spinner and the running dot, tick only while they are needed. The empty state is built once from
 * a list of suggestions and reports a click through its used signal.
 */
#include "features/assistant/ui/AssistantViews.h"

#include "design_system/ChipFlowLayout.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zelmor {

// ---- symbol buttons ------------------------------------------------------------------------

AssistantSymbolButton::AssistantSymbolButton(const QString& symbol, const QString& text, const QString& identifier,
    int symbolSize, ZelmorSymbols::Weight weight, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolSize(symbolSize)
    , m_weight(weight)
{
    setObjectName(identifier);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSymbol(symbol, text);
    // The size comes from m_side, 24 at this point, and not from the symbol, so a later setSymbol
    // needs no new size. The focus ring's radius of 6 matches the corners of the hover fill in
    // paintEvent.
    setFixedSize(sizeHint());
    ZelmorFocusRing::attach(this, 6);
}

void AssistantSymbolButton::setSymbol(const QString& symbol, const QString& text)
{
    m_symbol = symbol;
    setToolTip(text);
    setAccessibleName(text);
    update();
}

// The constructor fixed the size for the square shape, so the new side has to be fixed again here.
// The focus ring follows the outline: a round button gets half of 28, so radius 14, plus the
// outset when the fill is inverse, while a square one goes back to radius 6 with no outset.
void AssistantSymbolButton::setRound(bool round, bool inverse)
{
    m_round = round;
    m_inverse = inverse;
    m_side = round ? 28 : 24;
    setFixedSize(sizeHint());
    // On the inverse fill, as light as the accent in dark, the ring lies
    // outside the button, as a primary button's does.
    if (ZelmorFocusRing* ring = ZelmorFocusRing::of(this)) {
        const int outset = round && inverse ? ZelmorCompactButtonStyle::primaryFocusOutset : 0;
        ring->setPlacement(round ? m_side / 2.0 + outset : 6, outset);
    }
    update();
}

QSize AssistantSymbolButton::sizeHint() const
{
    return { m_side, m_side };
}

void AssistantSymbolButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AssistantSymbolButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AssistantSymbolButton::setBusy(bool busy)
{
    // Leaving early on an unchanged value keeps a repeated setBusy(true) from restarting the timer
    // and delaying its next step. At 83 ms a step, the 12 phases make one turn in about a second
    // (996 ms). The phase isn't reset, so a later spin goes on from where the last one stopped.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spin.start(83, this);
    else
        m_spin.stop();
    update();
}

void AssistantSymbolButton::timerEvent(QTimerEvent* event)
{
    // QAbstractButton runs timers of its own, so ticks that aren't the spinner's must reach the
    // base class.
    if (event->timerId() != m_spin.timerId())
        return QAbstractButton::timerEvent(event);
    m_spinPhase = (m_spinPhase + 1) % 12;
    update();
}

void AssistantSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point on each side, which keeps antialiased edges inside the widget: a side
    // of 24 gives a 23-point box centred on 12.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor symbolColor;
    if (m_round) {
        // Set before anything is drawn, so a disabled round button fades its fill and symbol
        // together. In the square shape the opacity drops after the hover fill, so there only the
        // symbol or spinner fades.
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        const QColor fill = m_inverse ? ZelmorPalette::textPrimary().color() : ZelmorPalette::hoverFill().color();
        symbolColor = m_inverse ? ZelmorPalette::onPrimaryFill().color() : ZelmorPalette::textPrimary().color();
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
    } else {
        if (m_hovering || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ZelmorPalette::hoverFill().color());
            painter.drawRoundedRect(box, 6, 6);
        }
        symbolColor = (m_hovering ? ZelmorPalette::textPrimary() : ZelmorPalette::textSecondary()).color();
        if (!isEnabled())
            painter.setOpacity(0.4);
    }
    // The spinner takes the symbol's place, with the same centre, colour and opacity, so the
    // button keeps its size and look while busy.
    if (m_busy) {
        const qreal side = ZelmorSpinner::smallSize * 0.7;
        ZelmorSpinner::paintSpinner(&painter,
            QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), m_spinPhase, symbolColor);
    } else {
        // The symbol's rectangle is 2 points larger than the nominal size: 11 gives a 13-point
        // square, which starts at 5.5 in a 24-point button.
        const qreal side = m_symbolSize + 2;
        const QRectF symbolRect(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        ZelmorSymbols::paint(&painter, symbolRect, m_symbol, symbolColor, m_weight);
    }
}

// ---- symbol view ---------------------------------------------------------------------------

AssistantSymbolView::AssistantSymbolView(const QString& symbol, int symbolSize, int side, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
{
    setFixedSize(side, side);
    // Purely decorative, so mouse events go to the widget underneath instead of stopping here.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssistantSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Unlike in the button, the size is used as given: the empty state's 20-point symbol in a
    // 24-point square has a margin of 2 on each side.
    const qreal side = m_symbolSize;
    ZelmorSymbols::paint(&painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol,
        ZelmorPalette::textSecondary().color());
}

// ---- running dot ---------------------------------------------------------------------------

AssistantRunningDot::AssistantRunningDot(QWidget* parent)
    : QWidget(parent)
    , m_pulse(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setAccessibleName(QString());
    // One loop goes from 1.0 down to 0.35 at 700 ms and back to 1.0 at 1400 ms; at 350 ms the
    // opacity is 0.675. Start and end are equal, so the endless loop (-1) repeats without a jump.
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.35);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1400);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    // The appearance object is shared and can outlive the dot; with `this` as the receiver, the
    // connection ends when the dot is destroyed.
    connect(
        &ZelmorAppearance::shared(), &ZelmorAppearance::reduceMotionChanged, this, &AssistantRunningDot::updatePulse);
}

// Decides from the current state whether to pulse, so it can be called at any time: a running
// pulse goes on undisturbed. When the pulse must rest, the opacity is put back to 1.0 by hand,
// because stopping the animation would leave the dot at whatever value it had reached, perhaps
// 0.35.
void AssistantRunningDot::updatePulse()
{
    if (isVisible() && !ZelmorAppearance::shared().reduceMotion()) {
        if (m_pulse->state() != QAbstractAnimation::Running)
            m_pulse->start();
        return;
    }
    m_pulse->stop();
    m_opacity = 1.0;
    update();
}

void AssistantRunningDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible inside its show event, so updatePulse can start the
    // animation here. This also picks up a reduce-motion change made while the dot was hidden.
    updatePulse();
}

void AssistantRunningDot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The animation loops without end, so it would keep ticking for a hidden dot if it weren't
    // stopped here.
    m_pulse->stop();
}

void AssistantRunningDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZelmorPalette::accent().color());
    painter.drawEllipse(QRectF(1, 1, 6, 6));
}

// ---- system notice -------------------------------------------------------------------------

AssistantSystemNotice::AssistantSystemNotice(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(new ZelmorText(text, this))
{
    setObjectName(QStringLiteral("assistantSystemNotice"));
    m_text->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_text->setColor(ZelmorPalette::textSecondary());
    m_text->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    // Leaves 25 points on the left for what paintEvent draws: the rule at x 0 to 1 and the bell at
    // 8 to 18, which puts 7 points between bell and text. Change these numbers together.
    layout->setContentsMargins(8 + 9 + 8, 0, 0, 0);
    layout->addWidget(m_text, 1);
    setAccessibleName(QStringLiteral("Zelmor notice: ") + text);
}

QString AssistantSystemNotice::text() const
{
    return m_text->text();
}

void AssistantSystemNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the widget's full height, so the rule grows with the text as it wraps onto more lines.
    painter.fillRect(QRectF(0, 0, 1, height()), ZelmorPalette::foreground().withOpacity(0.06).color());
    ZelmorSymbols::paint(
        &painter, QRectF(8, 2 + 1, 10, 10), QStringLiteral("bell.badge"), ZelmorPalette::textSecondary().color());
}

// ---- empty state ---------------------------------------------------------------------------

AssistantEmptyState::AssistantEmptyState(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("assistantEmptyState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 20, 16, 20);
    // This stretch and its twin after the column share the spare height and so centre the column
    // vertically.
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(320);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* sparkles = new AssistantSymbolView(QStringLiteral("sparkles"), 20, 24, column);
    auto* title = new ZelmorText(QStringLiteral("Ask the assistant"), column);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    title->setColor(ZelmorPalette::textPrimary());
    title->setAlignment(Qt::AlignHCenter);
    auto* message = new ZelmorText(
        QStringLiteral("Delegate work to a task, check on what\u2019s running, or ask about your Linear issues."),
        column);
    message->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    message->setColor(ZelmorPalette::foregroundSecondary());
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);

    auto* chips = new QWidget(column);
    auto* flow = new ChipFlowLayout(6, chips);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const QString& suggestion : suggestions()) {
        auto* button = new ZelmorCompactButton(suggestion, ZelmorCompactButtonStyle::Emphasis::quiet, 28, chips);
        button->setObjectName(suggestion);
        button->setAccessibleName(QStringLiteral("Ask: ") + suggestion);
        button->setFocusPolicy(Qt::StrongFocus);
        // The lambda holds its own copy of the suggestion, because the loop's reference is gone by
        // the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, suggestion] { emit used(suggestion); });
        flow->addWidget(button);
    }
    stack->addWidget(sparkles, 0, Qt::AlignHCenter);
    stack->addWidget(title);
    stack->addWidget(message);
    stack->addWidget(chips);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

// Each string serves as chip label, object name and the text that used emits, so rewording one
// also changes what a click sends and the name by which the button can be found.
QStringList AssistantEmptyState::suggestions()
{
    return { QStringLiteral("Create a task"), QStringLiteral("What's running right now?"),
        QStringLiteral("Summarise my open Linear issues"), QStringLiteral("Check on my pull requests") };
}

} // namespace zelmor
