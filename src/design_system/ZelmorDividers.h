#pragma once

#include <QWidget>

namespace zelmor {

// A vertical 1-pt line in divider between panes, 1 pt inset at top and bottom.
class PaneDivider : public QWidget {
    Q_OBJECT
public:
    explicit PaneDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 3); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A horizontal 1-pt line in divider, full width.
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A horizontal 1-pt line in divider drawn on the window background.
class ChromeDivider : public QWidget {
    Q_OBJECT
public:
    explicit ChromeDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A vertical 1 × 14 line in borderStrong between controls; decorative.
class ZelmorControlSeparator : public QWidget {
    Q_OBJECT
public:
    explicit ZelmorControlSeparator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 14); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelmor
