#pragma once

#include "design_system/ZelmorPalette.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QGraphicsOpacityEffect;

namespace zelmor {

// Whether more than 1 pt of content lies beyond each end of a scroll axis.
struct ZelmorScrollEdges {
    bool top = false;
    bool bottom = false;

    bool operator==(const ZelmorScrollEdges&) const = default;
};

// One end's band of a painted fade: a gradient from the background colour at
// the area's edge to transparent, laid over the content and transparent for
// the mouse. The gradient is drawn once into an image per size, scale and
// colour; later repaints copy that image.
class ZelmorScrollFadeBand : public QWidget {
    Q_OBJECT
public:
    // leading: the band lies at the top (or left) end, solid at its start.
    ZelmorScrollFadeBand(QWidget* parent, Qt::Orientation axis, bool leading, ZelmorColor background);

    bool isLeading() const { return m_leading; }
    // How many times the gradient image was drawn.
    int renders() const { return m_renders; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_axis;
    bool m_leading;
    ZelmorColor m_background;
    QImage m_cache;
    QColor m_cachedColour;
    int m_renders = 0;
};

// Softens the two ends of a scroll area along its axis, only at an end
// beyond which more content lies. Two ways:
// - masked: the viewport's alpha is masked by a gradient of `length` at that
//   end. Works over any background, but Qt draws the whole viewport offscreen
//   and then through the mask on every repaint.
// - band: a band of `length` painted over that end, from the given
//   background colour to transparent. Cheap, but only right where the area
//   sits on that plain colour.
// The fade is attached to the scroll area and lives as long as it.
class ZelmorScrollFade : public QObject {
    Q_OBJECT
public:
    ZelmorScrollFade(QAbstractScrollArea* area, Qt::Orientation axis, qreal length);
    // The band way, over an area drawn on `background`.
    ZelmorScrollFade(QAbstractScrollArea* area, Qt::Orientation axis, qreal length, ZelmorColor background);

    // The measurement: leading = (offset + leadingInset) > 1, trailing =
    // (content + trailingInset) - (offset + container) > 1.
    static ZelmorScrollEdges scrollEdges(
        qreal offset, qreal contentLength, qreal containerLength, qreal leadingInset, qreal trailingInset);

    Qt::Orientation axis() const { return m_axis; }
    qreal length() const { return m_length; }
    ZelmorScrollEdges edges() const { return m_edges; }
    // How many times the edges actually changed (the mask is rebuilt only then
    // and on resize).
    int edgeChanges() const { return m_edgeChanges; }
    bool isBand() const { return m_band; }
    // The painted bands (band way only; null otherwise). Each is shown only
    // while its end fades.
    ZelmorScrollFadeBand* leadingBand() const { return m_leadingBand; }
    ZelmorScrollFadeBand* trailingBand() const { return m_trailingBand; }

    // Re-measures now (called on every geometry change of the area).
    void measure();

    // The area's scroll geometry along the axis, in points (never in scroll
    // bar steps, which count items or lines in some views).
    struct Geometry {
        qreal offset = 0;
        qreal content = 0;
        qreal container = 0;
    };
    Geometry geometry() const;

signals:
    void edgesChanged(zelmor::ZelmorScrollEdges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMask();
    void placeBands();

    // Raw pointers compared only; m_guard tells whether the area still lives.
    QAbstractScrollArea* m_area;
    QWidget* m_viewport;
    QPointer<QObject> m_guard;
    Qt::Orientation m_axis;
    qreal m_length;
    ZelmorScrollEdges m_edges;
    int m_edgeChanges = 0;
    QPointer<QGraphicsOpacityEffect> m_effect;
    bool m_band = false;
    QPointer<ZelmorScrollFadeBand> m_leadingBand;
    QPointer<ZelmorScrollFadeBand> m_trailingBand;
    QPointer<QWidget> m_scrolledWidget; // a scroll area's widget, watched for moves and resizes
};

} // namespace zelmor
