#pragma once

#include "design_system/ZelmorMotion.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zelmor {

// The row insert/remove transition: a row shown at `fraction` (0 to 1) is
// drawn at that opacity and, below 1, cut to height × fraction from the top
// (the upper part stays visible). At 1 the row takes its content's height.
class ZelmorRowCollapse : public QWidget {
    Q_OBJECT
public:
    // height: the row's full height (the sidebar passes 36, the home list 44).
    ZelmorRowCollapse(QWidget* content, qreal height, qreal fraction = 1.0, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    qreal fraction() const { return m_fraction; }
    qreal rowHeight() const { return m_height; }
    void setFraction(qreal fraction);

    // Runs fraction to target with an animation (insertion: 0 → 1; removal:
    // 1 → 0); finished runs once the target is reached.
    void animateTo(qreal target, const ZelmorAnimation& animation, std::function<void()> finished = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();
    // The content's own height, used once fully inserted.
    int naturalHeight() const;

    QWidget* m_content;
    qreal m_height;
    qreal m_fraction;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_animation;
};

} // namespace zelmor
