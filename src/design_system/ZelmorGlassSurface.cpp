#include "design_system/ZelmorGlassSurface.h"

#include "design_system/ZelmorPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelmor {

ZelmorGlassSurface::ZelmorGlassSurface(QWidget* content, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_content) {
        m_content->setParent(this);
        layout->addWidget(m_content);
    }
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::reduceTransparencyChanged, this, [this] { update(); });
}

QColor ZelmorGlassSurface::currentFill() const
{
    return ZelmorAppearance::shared().reduceTransparency() ? ZelmorPalette::surface().color()
                                                           : ZelmorPalette::glassFallbackFill().color();
}

QColor ZelmorGlassSurface::currentStroke() const
{
    return ZelmorAppearance::shared().reduceTransparency() ? ZelmorPalette::borderStrong().color()
                                                           : ZelmorPalette::glassFallbackStroke().color();
}

void ZelmorGlassSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    p.fillPath(shape, currentFill());
    p.setPen(QPen(currentStroke(), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius - 0.5, m_cornerRadius - 0.5);
}

ZelmorGlassSurface* glassSurface(QWidget* content, qreal cornerRadius, QWidget* parent)
{
    return new ZelmorGlassSurface(content, cornerRadius, parent);
}

} // namespace zelmor
