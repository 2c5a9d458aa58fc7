#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelmor {

// Which way a side pane grows: `leading` (handle at the pane's leading edge,
// the inspector) or `trailing` (handle at its trailing edge, the sidebar).
enum class GrowsFrom { leading, trailing };

// The 1-point divider between a side pane and the main pane. A 9-point grip
// centred on it (reaching into both panes) takes the pointer: dragging sets
// the width within `range`, a double-click restores `ideal`; with the
// keyboard, the arrow keys move it by 10 points and Home restores `ideal`.
class PaneResizeHandle : public QWidget {
    Q_OBJECT
public:
    struct Range {
        double lower = 0;
        double upper = 0;
    };

    // `read` gives the stored width, `write` stores a new one.
    PaneResizeHandle(std::function<double()> read, std::function<void(double)> write, Range range, double ideal,
        GrowsFrom grows, QWidget* parent = nullptr);
    ~PaneResizeHandle() override;

    // The width a drag of `dx` points from `base` gives, clamped to the range.
    static double dragWidth(double base, double dx, GrowsFrom grows, Range range);

    // What the arrow keys and assistive technologies move the width by.
    static constexpr double keyboardStep = 10;

    // The stored width within the range, and a new one stored (clamped).
    double currentWidth() const;
    void setWidth(double width);
    Range range() const { return m_range; }

    // The drag as the grip reports it (global x positions).
    void beginDrag();
    void dragTo(double dx);
    void endDrag();
    void resetToIdeal();
    std::optional<double> dragBase() const { return m_dragBase; }

    QWidget* grip() const { return m_grip; }
    QSize sizeHint() const override { return { 1, 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeGrip();

    std::function<double()> m_read;
    std::function<void(double)> m_write;
    Range m_range;
    double m_ideal;
    GrowsFrom m_grows;
    std::optional<double> m_dragBase;
    QPointer<QWidget> m_grip;
};

} // namespace zelmor
