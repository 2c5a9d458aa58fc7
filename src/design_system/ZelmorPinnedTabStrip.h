#pragma once

// The shared horizontal tab strip. While everything fits, the trailing
// controls follow the last tab; when the tabs are too wide they scroll under a
// fixed trailing area that keeps the controls pinned to the strip's right end,
// with a soft fade at each end beyond which tabs are hidden. A tab that takes
// the focus from the keyboard is scrolled into view; one chosen with the
// pointer leaves the row where it is.

#include "design_system/ZelmorPalette.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QScrollArea;

namespace zelmor {

class ZelmorPinnedTabStrip : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        qreal height = 40;
        qreal inset = 12;
        qreal spacing = 4;
        qreal controlWidth = 28;
        qreal controlGap = 10;
        ZelmorColor background = ZelmorPalette::windowBackground();
    };

    // Which ends of the scrolled row hide tabs.
    struct Edges {
        bool leading = false;
        bool trailing = false;
        bool operator==(const Edges&) const = default;
    };

    // `trailing` is the trailing controls; the strip takes ownership.
    ZelmorPinnedTabStrip(Metrics metrics, QWidget* trailing, QWidget* parent = nullptr);

    const Metrics& metrics() const { return m_metrics; }

    // The tabs, in order; the strip takes ownership of new ones and deletes the
    // ones no longer listed.
    void setTabs(const QList<QWidget*>& tabs);
    QList<QWidget*> tabs() const;
    QWidget* trailing() const { return m_trailing; }

    // True while the tabs scroll under the pinned trailing area.
    bool isScrolling() const { return m_scrolling; }
    Edges edges() const { return m_edges; }
    std::optional<qreal> measuredTrailingWidth() const { return m_measuredTrailingWidth; }
    qreal reservedTrailingWidth() const { return m_measuredTrailingWidth.value_or(m_metrics.controlWidth); }
    // Ideal width of the fitting layout: both insets, the tabs with their
    // spacing, and the trailing controls.
    qreal fittingWidth() const;

    QScrollArea* scroller() const { return m_scroll; }
    // Scrolls the row so that `tab` sits in the middle of the part of the
    // strip the pinned controls leave free; nothing while everything fits.
    void scrollToTab(QWidget* tab);
    // Scrolls the row as little as brings all of `tab` into the free part of
    // the strip, clear of the edge fades; nothing while everything fits.
    void ensureTabVisible(QWidget* tab);
    // Left edge of the trailing area while scrolling (strip coordinates).
    qreal trailingAreaLeft() const;

    static Edges computeEdges(
        qreal offset, qreal leadingInset, qreal contentWidth, qreal trailingInset, qreal visibleWidth);

    static constexpr qreal fadeWidth = 16;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void measureTrailing();
    void trackEdges();

    Metrics m_metrics;
    QWidget* m_trailing;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QWidget* m_fades;
    QWidget* m_trailingArea;
    bool m_scrolling = false;
    bool m_inLayout = false;
    Edges m_edges;
    std::optional<qreal> m_measuredTrailingWidth;
};

// The square "plus" button at the end of a tab row.
class ZelmorTabStripAddButton : public QAbstractButton {
    Q_OBJECT
public:
    ZelmorTabStripAddButton(const QString& help, bool isEnabled, QWidget* parent = nullptr);

    QColor foreground() const;
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The "xmark" button of a tab, shown and hidden in place.
class ZelmorTabCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    ZelmorTabCloseButton(const QString& label, bool visible, qreal width, QWidget* parent = nullptr);

    bool isShown() const { return m_shown; }
    // Shows or hides the button without changing the layout.
    void setShown(bool shown);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();

    QString m_label;
    bool m_shown;
    qreal m_width;
    QGraphicsDropShadowEffect* m_shadow;
};

} // namespace zelmor
