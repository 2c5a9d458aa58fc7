#pragma once

// Two small animated indicators that mark something as live: `LiveDot`, a dot
// with an expanding ring (beacon) or a breathing core (breath), and
// `LiveSweep`, a soft band of colour travelling from left to right. Each motion
// is installed once as a repeating animation and is only restarted when what
// it depends on changes: the dot's motion or activity, the sweep's travel.
// Colours resolve for the current appearance at every frame, so an appearance
// change recolours them without a restart.

#include "design_system/ZelmorPalette.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace zelmor {

enum class LiveMotion { beacon, breath };

class LiveDot : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        LiveMotion motion = LiveMotion::beacon;
        ZelmorColor color;
        qreal diameter = 6;
        bool active = true;
    };

    explicit LiveDot(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    // Applies new fields: geometry and colour at once; the motion restarts
    // only when `motion` or `active` changed.
    void setFields(Fields fields);

    // Side of the square the dot occupies: 2.4 × diameter for the beacon (room
    // for the ring), the diameter for the breath.
    static qreal frameSide(LiveMotion motion, qreal diameter);

    // The running motion, or null for a still dot.
    QVariantAnimation* animation() const { return m_animation; }

    // What is drawn at the animation's current point.
    struct Frame {
        qreal coreScale = 1;
        qreal coreOpacity = 1;
        QColor coreColor;
        qreal ringScale = 1;
        qreal ringOpacity = 0;
        qreal ringLineWidth = 1;
        QColor ringColor; // invalid: no ring
    };
    Frame currentFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMotion();

    Fields m_fields;
    std::optional<LiveMotion> m_appliedMotion;
    bool m_appliedActive = false;
    QPointer<QVariantAnimation> m_animation;
};

class LiveSweep : public QWidget {
    Q_OBJECT
public:
    LiveSweep(ZelmorColor color, qreal seconds = 2.2, QWidget* parent = nullptr);

    void setColor(ZelmorColor color);
    void setSeconds(qreal seconds);
    ZelmorColor color() const { return m_color; }
    qreal seconds() const { return m_seconds; }

    // Width of the band for the current width, at least 1 point.
    qreal bandWidth() const { return std::max<qreal>(1, 0.44 * width()); }
    // Distance of the sweep last started.
    qreal travel() const { return m_travel; }
    // Horizontal centre of the band now.
    qreal bandCentre() const;
    QVariantAnimation* animation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutSweep();

    ZelmorColor m_color;
    qreal m_seconds;
    qreal m_travel = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace zelmor
