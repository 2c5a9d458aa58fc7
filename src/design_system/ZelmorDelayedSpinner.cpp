/*
 * Lays out a spinner and an optional label at zero opacity, then reveals them once a delay has run
 * out. The first show event starts the timer, and its timeout strips the opacity effects; nothing
 * here hides the content again. The layout's children belong to the widget, so the raw pointers to
 * them need no cleanup.
 */
#include "design_system/ZelmorDelayedSpinner.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"

#include <QGraphicsOpacityEffect>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace zelmor {

ZelmorDelayedSpinner::ZelmorDelayedSpinner(std::optional<QString> message, QWidget* parent, int delayMs)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_spinner(new ZelmorSpinner(this))
    , m_delayMs(delayMs)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_message.value_or(QStringLiteral("Loading")));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_spinner, 0, Qt::AlignHCenter);
    if (m_message) {
        auto* label = new ZelmorText(*m_message, this);
        label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        label->setColor(ZelmorPalette::textTertiary());
        label->setAlignment(Qt::AlignCenter);
        m_messageLabel = label;
        stack->addWidget(label, 0, Qt::AlignHCenter);
    }
    // Invisible (but laid out) until the delay has passed.
    for (QWidget* child : { static_cast<QWidget*>(m_spinner), m_messageLabel }) {
        if (!child)
            continue;
        // A graphics effect can serve one widget only, so each child gets its own. Zero opacity,
        // unlike hide(), keeps the child's place in the layout.
        auto* effect = new QGraphicsOpacityEffect(child);
        effect->setOpacity(0.0);
        child->setGraphicsEffect(effect);
    }
}

void ZelmorDelayedSpinner::showEvent(QShowEvent* event)
{
    // m_started is never reset, so hiding and showing the widget again does not restart the wait.
    if (!m_started) {
        // The wait is a monotonic timer; destroying the widget cancels it.
        m_started = true;
        m_delay.start(m_delayMs, Qt::PreciseTimer, this);
    }
    QWidget::showEvent(event);
}

void ZelmorDelayedSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_delay.timerId())
        return QWidget::timerEvent(event);
    // A QBasicTimer repeats until stopped, so this makes it fire once.
    m_delay.stop();
    m_isVisible = true;
    for (QWidget* child : { static_cast<QWidget*>(m_spinner), m_messageLabel }) {
        // Setting a null effect also deletes the old one.
        if (child)
            child->setGraphicsEffect(nullptr);
    }
    update();
}

void ZelmorDelayedSpinner::paintEvent(QPaintEvent*)
{ }

} // namespace zelmor
