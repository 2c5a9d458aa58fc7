/*
 * Draws a row of key caps from a list of labels and sizes the widget to fit them. capWidths
 * measures the labels, and both sizeHint and capRects build on it, so the space asked for and the
 * caps painted agree. ShortcutKeycaps turns a binding into labels and passes them through the same
 * setLabels.
 */
#include "features/shortcuts/ui/ShortcutKeycaps.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zelmor {

// The values follow the field order of Metrics: font pixels, minimum width, minimum height,
// padding, corner radius, gap.
ShortcutKeycapLabels::Metrics ShortcutKeycapLabels::metrics(bool large)
{
    if (large)
        return { 25, 68, 64, 14, 13, 12 };
    return { 11, 22, 22, 5, 4, 4 };
}

ShortcutKeycapLabels::ShortcutKeycapLabels(const QStringList& labels, bool large, QWidget* parent)
    : QWidget(parent)
    , m_large(large)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabels(labels);
}

void ShortcutKeycapLabels::setLabels(const QStringList& labels)
{
    m_labels = labels;
    setAccessibleName(labels.join(u'+'));
    // The size policy is fixed, so the layout must ask sizeHint again; a repaint alone would
    // squeeze the new caps into the old width.
    updateGeometry();
    update();
}

QFont ShortcutKeycapLabels::capFont(bool large)
{
    QFont font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::body, QFont::Medium);
    font.setPixelSize(int(std::lround(metrics(large).fontPixels)));
    return font;
}

QList<qreal> ShortcutKeycapLabels::capWidths() const
{
    const Metrics m = metrics(m_large);
    const QFontMetricsF fm(capFont(m_large));
    QList<qreal> widths;
    for (const QString& label : m_labels) {
        // The minimum applies to the text before padding is added. With the large metrics, a
        // two-character label measuring 70.2 gives 71 + 2 * 14 = 99.
        const qreal padding = label.size() < 2 ? 0 : m.padding;
        widths.append(std::max(m.minimumWidth, std::ceil(fm.horizontalAdvance(label))) + 2 * padding);
    }
    return widths;
}

QList<QRectF> ShortcutKeycapLabels::capRects() const
{
    const Metrics m = metrics(m_large);
    const qreal top = (height() - m.minimumHeight) / 2;
    QList<QRectF> rects;
    qreal x = 0;
    for (const qreal width : capWidths()) {
        rects.append(QRectF(x, top, width, m.minimumHeight));
        x += width + m.gap;
    }
    return rects;
}

QSize ShortcutKeycapLabels::sizeHint() const
{
    if (m_labels.isEmpty())
        return QSize(0, 0);
    const Metrics m = metrics(m_large);
    // There is one gap fewer than caps; the early return keeps this from going negative. Two small
    // one-character caps at minimum width need 4 + 22 + 22 = 48.
    qreal width = m.gap * (m_labels.size() - 1);
    for (const qreal w : capWidths())
        width += w;
    return QSize(int(std::ceil(width)), int(m.minimumHeight));
}

void ShortcutKeycapLabels::paintEvent(QPaintEvent*)
{
    if (m_labels.isEmpty())
        return;
    const Metrics m = metrics(m_large);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(capFont(m_large));
    const QColor fill = ZelmorPalette::hoverFill().color();
    const QColor stroke = ZelmorPalette::borderStrong().color();
    const QColor text = (m_large ? ZelmorPalette::textPrimary() : ZelmorPalette::textSecondary()).color();
    const QList<QRectF> rects = capRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // The outline is drawn half a point inside, over the clipped fill.
        const QRectF rect = rects.at(i).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(rect, m.cornerRadius, m.cornerRadius);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape);
        painter.setPen(text);
        painter.drawText(rects.at(i), Qt::AlignCenter, m_labels.at(i));
    }
}

ShortcutKeycaps::ShortcutKeycaps(const ZelmorShortcutBinding& binding, bool large, QWidget* parent)
    : ShortcutKeycapLabels(shortcut_keys::keycapLabels(binding), large, parent)
    , m_binding(binding)
{ }

// Call this rather than the inherited setLabels, which would change the caps but leave binding()
// as it was.
void ShortcutKeycaps::setBinding(const ZelmorShortcutBinding& binding)
{
    m_binding = binding;
    setLabels(shortcut_keys::keycapLabels(binding));
}

} // namespace zelmor
