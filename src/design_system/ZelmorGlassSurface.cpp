/*
 * Draws a rounded panel around one content widget in three layers: the fill that the surface
 * paints itself, the content that its layout stretches to the edges, and an outline child kept on
 * top. The mask, the fill and the outline's geometry all come from the surface's current rect, the
 * first two with the same corner radius, so they agree after a resize. Colours are looked up at
 * each paint, so a change of appearance or transparency needs only a repaint.
 */
#include "design_system/ZelmorGlassSurface.h"

#include "design_system/ZelmorPalette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// The outline, laid over the content so that content reaching the edge never
// covers it.
class GlassOutline : public QWidget {
public:
    explicit GlassOutline(ZelmorGlassSurface* surface)
        : QWidget(surface)
        , m_surface(surface)
    {
        // The outline covers the whole surface and would otherwise take the clicks meant for the
        // content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal radius = m_surface->cornerRadius();
        p.setPen(QPen(m_surface->currentStroke(), 1.0));
        p.setBrush(Qt::NoBrush);
        // Half a pixel in on each side keeps the 1-pixel stroke inside the widget: at a width of
        // 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100. The radius shrinks by
        // the same half, so the corners stay concentric with the fill.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

private:
    ZelmorGlassSurface* m_surface;
};

} // namespace

ZelmorGlassSurface::ZelmorGlassSurface(QWidget* content, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_outline(nullptr)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_content) {
        // Taking the child in sends ChildAdded to event() at once, while m_outline is still null;
        // hence the null test there.
        m_content->setParent(this);
        layout->addWidget(m_content);
    }
    m_outline = new GlassOutline(this);
    auto refresh = [this] {
        update();
        m_outline->update();
    };
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::reduceTransparencyChanged, this, refresh);
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, refresh);
    // Comes after the outline is made, because applyShape uses m_outline without a test.
    applyShape();
}

void ZelmorGlassSurface::applyShape()
{
    // The content is clipped to the rounded shape by the widget's mask (it
    // takes the children with it); the outline drawn over the edge hides the
    // mask's stair steps.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    m_outline->setGeometry(rect());
    m_outline->raise();
}

void ZelmorGlassSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyShape();
}

bool ZelmorGlassSurface::event(QEvent* event)
{
    // Content added or raised later must not cover the outline.
    if (event->type() == QEvent::ChildAdded && m_outline)
        m_outline->raise();
    return QWidget::event(event);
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
}

ZelmorGlassSurface* glassSurface(QWidget* content, qreal cornerRadius, QWidget* parent)
{
    // The surface becomes the content's parent and deletes it along with itself; with a null
    // parent the caller owns the surface.
    return new ZelmorGlassSurface(content, cornerRadius, parent);
}

} // namespace zelmor
