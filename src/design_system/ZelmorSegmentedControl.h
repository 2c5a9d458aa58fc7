#pragma once

#include "design_system/ZelmorMotion.h"

#include <QAbstractButton>
#include <QList>
#include <QVariant>
#include <QWidget>

namespace zelmor {

class StableWeightLabel;

// One segment: the value it stands for (its identity) and its title.
struct ZelmorSegment {
    QVariant value;
    QString title;
};

// A text tab button: selectedFill when active, hoverFill under the pointer,
// 28 high with 10 of padding left and right, never truncating its title.
class ZelmorSegmentTab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tabHeight = 28;
    static constexpr int horizontalPadding = 10;
    static constexpr qreal cornerRadius = 6;

    explicit ZelmorSegmentTab(const QString& title = QString(), bool active = false, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isHovering() const { return m_hovering; }

    // The fill of the tab's current state (transparent when none).
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    StableWeightLabel* m_label;
    bool m_active;
    bool m_hovering = false;
    ZelmorAnimatedValue* m_hover;
};

// A row of text tabs, one per segment, the one whose value equals the
// selection drawn active. Clicking a tab writes its value to the selection
// (also when it is already selected).
class ZelmorSegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 2;

    explicit ZelmorSegmentedControl(
        QList<ZelmorSegment> segments = {}, QVariant selection = QVariant(), QWidget* parent = nullptr);

    QList<ZelmorSegment> segments() const { return m_segments; }
    void setSegments(QList<ZelmorSegment> segments);
    QVariant selection() const { return m_selection; }
    // Sets the selection from the owner (no signal).
    void setSelection(const QVariant& value);
    QList<ZelmorSegmentTab*> tabs() const { return m_tabs; }

signals:
    // A tab was clicked: the selection was written with this value.
    void selectionWritten(const QVariant& value);
    // The selection changed to a different value by a click.
    void selectionChanged(const QVariant& value);

private:
    void rebuild();
    void refreshActive();

    QList<ZelmorSegment> m_segments;
    QVariant m_selection;
    QList<ZelmorSegmentTab*> m_tabs;
};

} // namespace zelmor
