/*
 * Paints a one-line title in one of two weights while measuring it in the heavier one. Setters
 * that can change the measured size call updateGeometry, and the colour and active setters only
 * repaint. The fonts are derived on demand from the stored base font, so size and drawing follow
 * the latest settings.
 */
#include "design_system/StableWeightLabel.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorText.h"

#include <QFontMetrics>
#include <QPainter>

namespace zelmor {

StableWeightLabel::StableWeightLabel(
    const QString& title, bool active, bool italic, std::optional<QFont> font, bool truncates, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_active(active)
    , m_italic(italic)
    , m_font(font.value_or(ZelmorFonts::font(ZelmorFonts::TextStyle::caption)))
    , m_truncates(truncates)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(title);
    setSizePolicy(truncates ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StableWeightLabel::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

// No updateGeometry here: the size hint does not depend on the active flag, so neighbours in a
// layout stay put.
void StableWeightLabel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void StableWeightLabel::setItalic(bool italic)
{
    m_italic = italic;
    updateGeometry();
    update();
}

void StableWeightLabel::setTruncates(bool truncates)
{
    m_truncates = truncates;
    setSizePolicy(truncates ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void StableWeightLabel::setLabelFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void StableWeightLabel::setColor(std::optional<ZelmorColor> color)
{
    m_color = std::move(color);
    update();
}

QFont StableWeightLabel::reservedFont() const
{
    // The weight and slant of the given font are overwritten on this copy; its family and size
    // carry through.
    QFont f = m_font;
    f.setWeight(QFont::DemiBold);
    f.setItalic(m_italic);
    return f;
}

QFont StableWeightLabel::visibleFont() const
{
    QFont f = m_font;
    f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    f.setItalic(m_italic);
    return f;
}

QSize StableWeightLabel::sizeHint() const
{
    const QFontMetrics fm(reservedFont());
    return QSize(fm.horizontalAdvance(m_title) + 1, fm.height());
}

// A truncating label may be squeezed to zero width but keeps its line height; otherwise the full
// title is the minimum.
QSize StableWeightLabel::minimumSizeHint() const
{
    if (m_truncates)
        return QSize(0, QFontMetrics(reservedFont()).height());
    return sizeHint();
}

void StableWeightLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = visibleFont();
    p.setFont(font);
    p.setPen(m_color ? m_color->color() : inheritedForeground(this).color());
    const QFontMetrics fm(font);
    QString shown = m_title;
    // Elision measures with the visible font, so a tight width can cut the semibold title yet fit
    // the regular one.
    if (m_truncates)
        shown = fm.elidedText(m_title, Qt::ElideRight, width());
    // Centring splits the width the regular weight leaves over: a 56-pixel title in a 61-pixel
    // label gets about 2.5 pixels on either side.
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace zelmor
