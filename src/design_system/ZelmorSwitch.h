#pragma once

#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"

#include <QAbstractButton>

namespace zelmor {

// The drawn on/off switch look: a 30 × 18 capsule track with a 14 × 14 knob
// 2 in from the edge, the label 8 to its right.
struct ZelmorSwitchToggleStyle {
    // Whether the caller asked controls to hide their labels.
    enum class LabelsVisibility { automatic, visible, hidden };

    static constexpr qreal trackWidth = 30;
    static constexpr qreal trackHeight = 18;
    static constexpr qreal knobSize = 14;
    static constexpr qreal knobInset = 2;
    static constexpr qreal spacing = 8;
    // The keyboard focus ring lies this far outside the switch: over the
    // track it would vanish against the accent fill of a switch that is on.
    static constexpr int focusOutset = 3;
    static constexpr qreal disabledOpacity = 0.45;

    static const ZelmorColor& trackFill(bool on, bool hovering);
    static const ZelmorColor& trackStroke(bool on);
    static const ZelmorColor& knobFill(bool on);
    static qreal opacity(bool enabled) { return enabled ? 1.0 : disabledOpacity; }
};

// A toggle drawn in the switch style. The whole row (graphic, gap and label)
// is one button; clicking anywhere in it flips the checked state. Changes of
// the state and of hovering animate with the hover token.
class ZelmorSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZelmorSwitch(const QString& label = QString(), bool on = false, QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    void setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility visibility);
    ZelmorSwitchToggleStyle::LabelsVisibility labelsVisibility() const { return m_labels; }
    bool showsLabel() const { return m_labels != ZelmorSwitchToggleStyle::LabelsVisibility::hidden; }

    // The drawn state after animations settle.
    QColor currentTrackFill() const;
    QColor currentTrackStroke() const;
    QColor currentKnobFill() const;
    QRectF currentKnobRect() const;
    QRectF trackRect() const;
    qreal currentOpacity() const { return ZelmorSwitchToggleStyle::opacity(isEnabled()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QFont labelFont() const;

    bool m_hovering = false;
    ZelmorSwitchToggleStyle::LabelsVisibility m_labels = ZelmorSwitchToggleStyle::LabelsVisibility::automatic;
    ZelmorAnimatedValue* m_on;
    ZelmorAnimatedValue* m_hover;
};

} // namespace zelmor
