/*
 * Paints a status dot with an optional caption and keeps the accessible name in step with both.
 * Changes of status or caption go through refresh, which renews the name, the geometry and the
 * picture. The dot's colour is worked out at paint time, so it needs no stored copy.
 */
#include "design_system/StatusIndicator.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace zelmor {

StatusIndicator::StatusIndicator(
    const QString& status, std::optional<QString> label, std::optional<ZelmorColor> tint, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
    , m_label(std::move(label))
    , m_tint(std::move(tint))
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

// Returns a reference to a palette colour. A string in none of the lists, such as "Running" with a
// capital, gets the secondary text colour.
const ZelmorColor& StatusIndicator::tintColor(const QString& status)
{
    static const QStringList successStates { QStringLiteral("online"), QStringLiteral("running"),
        QStringLiteral("ready"), QStringLiteral("completed") };
    static const QStringList warningStates { QStringLiteral("queued"), QStringLiteral("assigned"),
        QStringLiteral("provisioning") };
    static const QStringList dangerStates { QStringLiteral("failed"), QStringLiteral("error") };
    if (successStates.contains(status, Qt::CaseSensitive))
        return ZelmorPalette::success();
    if (warningStates.contains(status, Qt::CaseSensitive))
        return ZelmorPalette::warning();
    if (dangerStates.contains(status, Qt::CaseSensitive))
        return ZelmorPalette::danger();
    return ZelmorPalette::textSecondary();
}

void StatusIndicator::setStatus(const QString& status)
{
    m_status = status;
    refresh();
}

void StatusIndicator::setLabel(std::optional<QString> label)
{
    m_label = std::move(label);
    refresh();
}

// A tint affects neither the size nor the spoken label, so a repaint is enough.
void StatusIndicator::setTint(std::optional<ZelmorColor> tint)
{
    m_tint = std::move(tint);
    update();
}

// While a tint is set, a new status changes the spoken label but not the dot.
ZelmorColor StatusIndicator::dotColor() const
{
    return m_tint ? *m_tint : tintColor(m_status);
}

QString StatusIndicator::spokenLabel() const
{
    if (m_label)
        return *m_label + QStringLiteral(", ") + m_status;
    return m_status;
}

// The size policy is fixed, so without updateGeometry a layout would keep the width of the old
// caption.
void StatusIndicator::refresh()
{
    setAccessibleName(spokenLabel());
    updateGeometry();
    update();
}

// With a 40-pixel caption the width is 12 + 40 + 1 = 53: dot and gap, text, and one spare pixel.
// Without a caption the hint is the bare 7 × 7 dot.
QSize StatusIndicator::sizeHint() const
{
    if (!m_label)
        return QSize(int(dotSize), int(dotSize));
    const QFontMetrics fm(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    const int w = int(std::ceil(dotSize + spacing)) + fm.horizontalAdvance(*m_label) + 1;
    return QSize(w, qMax(int(dotSize), fm.height()));
}

void StatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor().color());
    // Centred vertically: in a height of 16 the dot starts at (16 − 7) / 2 = 4.5.
    p.drawEllipse(QRectF(0, (height() - dotSize) / 2.0, dotSize, dotSize));
    if (!m_label)
        return;
    p.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    p.setPen(ZelmorPalette::textSecondary().color());
    // Must be the same offset as in sizeHint, or the caption would not fit the width reserved for
    // it.
    const int x = int(std::ceil(dotSize + spacing));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *m_label);
}

} // namespace zelmor
