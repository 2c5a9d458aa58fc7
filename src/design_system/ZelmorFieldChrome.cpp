/*
 * Wraps a line edit in a rounded box whose outline follows focus. Focus events caught on the field
 * update the internal state, the caller may override it, and isFocused() settles which one counts.
 * The result drives an animated value between 0 and 1, which paintEvent turns into the outline
 * colour. The field's own frame and background are switched off, so that only the box painted here
 * shows.
 */
#include "design_system/ZelmorFieldChrome.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

namespace {

const ZelmorAnimation& focusAnimation()
{
    // Built on first use and then shared by every field.
    static const ZelmorAnimation value { ZelmorMotion::easeOut(), ZelmorFieldStyle::focusAnimationMs, false };
    return value;
}

} // namespace

ZelmorFieldChrome::ZelmorFieldChrome(QLineEdit* content, ZelmorFieldStyle style, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_externalFocus(style.focused)
    , m_focus(new ZelmorAnimatedValue(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The chrome becomes the field's parent and so owns it; content must not be null, as it is
    // used unchecked from here on.
    m_content->setParent(this);
    m_content->setFrame(false);
    m_content->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_content->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_content->installEventFilter(this);
    applyContentColours();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this,
        &ZelmorFieldChrome::applyContentColours);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(ZelmorFieldStyle::horizontalPadding, 0, ZelmorFieldStyle::horizontalPadding, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content, 1, Qt::AlignVCenter);
    setMinimumHeight(int(std::ceil(controlHeight())));

    // The event filter reports only later changes, so the starting state is read here. It is set
    // without animation, so a field that starts out focused does not fade in.
    m_internalFocus = m_content->hasFocus();
    m_focus->setImmediately(isFocused() ? 1.0 : 0.0);
    ZelmorFocusRing::attach(m_content, ZelmorFieldStyle::cornerRadius, this);
    // A field without a name of its own is read by its placeholder.
    if (m_content->accessibleName().isEmpty() && !m_content->placeholderText().isEmpty())
        m_content->setAccessibleName(m_content->placeholderText());
}

void ZelmorFieldChrome::applyContentColours()
{
    // Starting from the field's present palette keeps the roles not set below.
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    palette.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    QColor selection = ZelmorPalette::accent().color();
    selection.setAlphaF(0.16f);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText, ZelmorPalette::textPrimary().color());
    m_content->setPalette(palette);
    m_content->setAutoFillBackground(false);
}

qreal ZelmorFieldChrome::controlHeight() const
{
    return ZelmorFonts::scaled(ZelmorFieldStyle::baseControlHeight);
}

void ZelmorFieldChrome::setExternalFocus(std::optional<bool> focused)
{
    // Passing nullopt hands the decision back to the field's own focus, which eventFilter kept up
    // to date in the meantime.
    m_externalFocus = focused;
    focusStateChanged();
}

void ZelmorFieldChrome::focusStateChanged()
{
    m_focus->animateTo(isFocused() ? 1.0 : 0.0, focusAnimation());
}

QColor ZelmorFieldChrome::currentStroke() const
{
    return blendColors(ZelmorPalette::border().color(), ZelmorPalette::borderStrong().color(), m_focus->value());
}

QSize ZelmorFieldChrome::sizeHint() const
{
    const QSize inner = m_content->sizeHint();
    // An inner hint of 120 by 20 with a control height of 32 gives 140 by 32; a taller field, say
    // 40, keeps its 40.
    return QSize(
        inner.width() + 2 * ZelmorFieldStyle::horizontalPadding, qMax(inner.height(), int(std::ceil(controlHeight()))));
}

QSize ZelmorFieldChrome::minimumSizeHint() const
{
    const QSize inner = m_content->minimumSizeHint();
    return QSize(
        inner.width() + 2 * ZelmorFieldStyle::horizontalPadding, qMax(inner.height(), int(std::ceil(controlHeight()))));
}

bool ZelmorFieldChrome::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Recorded even while the caller owns the focus, so the value is right once that ends.
        m_internalFocus = event->type() == QEvent::FocusIn;
        // With a caller-owned focus the field's own focus does not count.
        if (!m_externalFocus)
            focusStateChanged();
    }
    // The event is only observed, never consumed here, so the line edit still handles its focus
    // change.
    return QWidget::eventFilter(watched, event);
}

void ZelmorFieldChrome::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintRoundedPanel(p, rect(), ZelmorFieldStyle::cornerRadius, ZelmorPalette::hoverFill().color(), currentStroke());
}

} // namespace zelmor
