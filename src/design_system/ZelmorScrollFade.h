#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QGraphicsOpacityEffect;

namespace zelmor {

// Whether more than 1 pt of content lies beyond each end of a scroll axis.
struct ZelmorScrollEdges {
    bool top = false;
    bool bottom = false;

    bool operator==(const ZelmorScrollEdges&) const = default;
};

// Softens the two ends of a scroll area along its axis, only at an end
// beyond which more content lies: the viewport's alpha is masked by a
// gradient band of `length` at that end. The fade is attached to the scroll
// area and lives as long as it.
class ZelmorScrollFade : public QObject {
    Q_OBJECT
public:
    ZelmorScrollFade(QAbstractScrollArea* area, Qt::Orientation axis, qreal length);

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

    // Raw pointers compared only; m_guard tells whether the area still lives.
    QAbstractScrollArea* m_area;
    QWidget* m_viewport;
    QPointer<QObject> m_guard;
    Qt::Orientation m_axis;
    qreal m_length;
    ZelmorScrollEdges m_edges;
    int m_edgeChanges = 0;
    QPointer<QGraphicsOpacityEffect> m_effect;
    QPointer<QWidget> m_scrolledWidget; // a scroll area's widget, watched for moves and resizes
};

} // namespace zelmor
