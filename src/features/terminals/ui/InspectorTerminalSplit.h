#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelmor {

class DefaultsStore;

// A horizontal divider that resizes a height within a range: drag it
// (upward makes the section below taller), double-click for the ideal
// height, or step it with the arrow keys.
class InspectorSplitHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int hitHeight = 9;
    static constexpr double step = 24;

    InspectorSplitHandle(std::function<double()> height, std::function<void(double)> setHeight, double lower,
        double upper, double ideal, QWidget* parent = nullptr);

    void setRange(double lower, double upper);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // The bound height brought into the range.
    double clampedHeight() const;
    void increment();
    void decrement();

    QSize sizeHint() const override { return QSize(40, hitHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<double()> m_height;
    std::function<void(double)> m_setHeight;
    double m_lower;
    double m_upper;
    double m_ideal;
    std::optional<double> m_dragBase;
    double m_pressY = 0;
};

// The inspector's body: the tab area above and the terminal section below,
// sharing the height by the user's chosen terminal height (kept in the
// defaults store), with the split handle between them or, while the section
// is collapsed, a plain divider and only the section's top 40 points.
class InspectorTerminalSplit : public QWidget {
    Q_OBJECT
public:
    static inline const QString heightKey = QStringLiteral("ZelmorInspectorTerminalHeight");
    static inline const QString collapsedKey = QStringLiteral("ZelmorInspectorTerminalCollapsed");
    static constexpr double minimumHeight = 140;
    static constexpr double tabPaneRoom = 200;
    static constexpr double idealHeight = 320;
    static constexpr double collapsedHeight = 40;

    // `section` is made with the collapse state's getter and setter.
    InspectorTerminalSplit(QWidget* tabArea,
        std::function<QWidget*(std::function<bool()> collapsed, std::function<void(bool)> setCollapsed)> section,
        DefaultsStore* defaults, QWidget* parent = nullptr);

    double terminalHeight() const { return m_terminalHeight; }
    void setTerminalHeight(double height);
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    // The section's displayed height for a body `available` points tall.
    double displayedHeight(double available) const;
    InspectorSplitHandle* handle() const { return m_handle; }
    QWidget* section() const { return m_section; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    DefaultsStore* m_defaults = nullptr;
    double m_terminalHeight = idealHeight;
    bool m_collapsed = false;
    QWidget* m_tabArea = nullptr;
    QWidget* m_divider = nullptr;
    InspectorSplitHandle* m_handle = nullptr;
    QWidget* m_section = nullptr;
};

} // namespace zelmor
