#pragma once

#include <QWidget>

namespace zelmor {

// The card look the modal cards share (command palette, create-task sheet,
// automation editor): surface fill, corner radius 20, a 1-pt border and two
// soft shadows (16 blur at 12 down, 4 blur at 2 down).
class ModalCardChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 20;
    // Room around the card for its shadow.
    static constexpr int shadowMargin = 28;

    explicit ModalCardChrome(QWidget* parent = nullptr);

    // The card's rectangle inside this widget (this widget minus the shadow margin).
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelmor
