/*
 * Paints plain text in one font and colour and measures it for Qt's layouts. The colour is looked
 * up on each paint: the label's own if one is set, else a dynamic property found by walking up the
 * parents, so setting it on a container recolours the labels inside. Size hints and heights are
 * worked out on demand and kept with the width limit they were measured in. Setters that change
 * the text, font, wrapping or width bound drop those measures before telling the layout to ask
 * again.
 */
#include "design_system/ZelmorText.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace zelmor {

namespace {
constexpr const char* kForegroundProperty = "zelmorForeground";
}

ZelmorColor inheritedForeground(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kForegroundProperty);
        // A property holding some other type is passed over, and the walk goes on to the parent.
        if (value.isValid() && value.canConvert<ZelmorColor>())
            return value.value<ZelmorColor>();
    }
    return ZelmorPalette::textPrimary();
}

void setInheritedForeground(QWidget* widget, const ZelmorColor& color)
{
    widget->setProperty(kForegroundProperty, QVariant::fromValue(color));
    widget->update();
    // findChildren searches recursively, so deeper descendants repaint too; a ZelmorText reads the
    // colour while painting and needs nothing more.
    const auto children = widget->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->update();
}

bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void clearInheritedForeground(QWidget* widget)
{
    // Setting an invalid QVariant removes a dynamic property, so the lookup falls through to the
    // parent again.
    widget->setProperty(kForegroundProperty, QVariant());
    widget->update();
}

ZelmorText::ZelmorText(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(ZelmorFonts::font(ZelmorFonts::TextStyle::body))
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    // The text is otherwise only painted, so it is also set as the accessible name, which setText
    // keeps in step.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ZelmorText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    invalidateMeasures();
    updateGeometry();
    update();
}

void ZelmorText::setTextFont(const QFont& font)
{
    m_font = font;
    invalidateMeasures();
    updateGeometry();
    update();
}

void ZelmorText::setColor(std::optional<ZelmorColor> color)
{
    m_color = color;
    update();
}

QColor ZelmorText::resolvedColor() const
{
    return m_color ? m_color->color() : inheritedForeground(this).color();
}

void ZelmorText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidateMeasures();
    update();
}

void ZelmorText::setWordWrap(bool wrap)
{
    m_wrap = wrap;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    // Preferred lets a layout give wrapped text a height other than its size hint, which Fixed
    // would forbid.
    policy.setVerticalPolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    invalidateMeasures();
    updateGeometry();
    update();
}

void ZelmorText::setElided(bool elided)
{
    m_elided = elided;
    update();
}

void ZelmorText::setMaximumTextWidth(int width)
{
    m_maxTextWidth = width;
    invalidateMeasures();
    updateGeometry();
    update();
}

int ZelmorText::textFlags() const
{
    // Shared by measuring and painting, so that lines painted in a given width break as they were
    // measured.
    return int(m_alignment) | (m_wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
}

void ZelmorText::invalidateMeasures()
{
    // The reset limit of -1 matches no lookup, since the limits asked for are 0 or more.
    m_sizeHint = {};
    m_heightForWidth = {};
    m_nextHeight = 0;
}

QSize ZelmorText::sizeHint() const
{
    int limit = 0;
    if (m_wrap) {
        // 10000 stands in for no bound. The limit is worked out on every call because QWidget's
        // maximum width can change without a setter here: a bound of 400 with a maximum width of
        // 300 gives 300, which misses a hint kept for 400.
        limit = m_maxTextWidth > 0 ? m_maxTextWidth : 10000;
        if (maximumWidth() < QWIDGETSIZE_MAX)
            limit = qMin(limit, maximumWidth());
    }
    if (m_sizeHint.limit == limit)
        return m_sizeHint.size;
    const QFontMetrics fm(m_font);
    QSize size;
    if (!m_wrap) {
        size = QSize(fm.horizontalAdvance(m_text) + 1, fm.height());
    } else {
        const QRect bounds = fm.boundingRect(QRect(0, 0, limit, 100000), textFlags(), m_text);
        size = QSize(bounds.width() + 1, bounds.height());
    }
    m_sizeHint = { limit, size };
    return size;
}

QSize ZelmorText::minimumSizeHint() const
{
    const QFontMetrics fm(m_font);
    if (m_wrap || m_elided)
        return QSize(0, fm.height());
    return sizeHint();
}

int ZelmorText::heightForWidth(int width) const
{
    int limit = qMax(1, width);
    if (m_maxTextWidth > 0)
        limit = qMin(limit, m_maxTextWidth);
    for (const Measure& kept : m_heightForWidth)
        if (kept.limit == limit)
            return kept.size.height();
    // Lines that fit at this width break where they break at the size hint's
    // wider limit, so the height is the size hint's: the text is not laid
    // out again (the line breaking is greedy, so no line can take on a word
    // here that it could not take there).
    if (m_wrap) {
        // This call fills m_sizeHint, so it must come before its limit is read. If the hint was
        // measured within 400 and its lines need 250, widths from 250 to 400 reuse its height,
        // while 249 is measured anew.
        const QSize natural = sizeHint();
        if (natural.width() - 1 <= limit && limit <= m_sizeHint.limit)
            return natural.height();
    }
    const QFontMetrics fm(m_font);
    Measure& measure = m_heightForWidth[m_nextHeight];
    // The slots are reused in turn: the seventh limit measured here overwrites the first.
    m_nextHeight = (m_nextHeight + 1) % keptHeights;
    measure = { limit, QSize(limit, fm.boundingRect(QRect(0, 0, limit, 100000), textFlags(), m_text).height()) };
    return measure.size.height();
}

QRect ZelmorText::textRect() const
{
    QRect r = rect();
    if (m_maxTextWidth > 0 && r.width() > m_maxTextWidth) {
        // Centred text 300 wide with a bound of 201 has 99 to lose: 49 on the left and 50 on the
        // right.
        const int extra = r.width() - m_maxTextWidth;
        if (m_alignment & Qt::AlignHCenter)
            r.adjust(extra / 2, 0, -(extra - extra / 2), 0);
        else if (m_alignment & Qt::AlignRight)
            r.adjust(extra, 0, 0, 0);
        else
            r.setWidth(m_maxTextWidth);
    }
    return r;
}

void ZelmorText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(resolvedColor());
    const QRect r = textRect();
    if (m_elided && !m_wrap) {
        // Cut anew on each paint against the bounded width, so m_text stays whole and a wider
        // label shows more of it.
        const QString shown = QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, r.width());
        p.drawText(r, textFlags(), shown);
        return;
    }
    p.drawText(r, textFlags(), m_text);
}

} // namespace zelmor
