#include "design_system/ZelmorRowCollapse.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <cmath>

namespace zelmor {

ZelmorRowCollapse::ZelmorRowCollapse(QWidget* content, qreal height, qreal fraction, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_height(height)
    , m_fraction(-1)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_content->setParent(this);
    m_content->setGraphicsEffect(m_opacity);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setFraction(value.toReal()); });
    setFraction(fraction);
}

void ZelmorRowCollapse::setFraction(qreal fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    m_opacity->setOpacity(qBound(0.0, fraction, 1.0));
    // Whole, the row draws as itself: an effect at full opacity would paint
    // it straight through, where the effects of its own controls (a dimmed
    // button) fail to paint.
    m_opacity->setEnabled(fraction < 1.0);
    // The clip follows the widget's own bounds (children never paint outside
    // their parent), so the height alone does the cutting.
    if (fraction < 1.0)
        setFixedHeight(qMax(0, int(std::floor(m_height * qMax(0.0, fraction)))));
    else
        setFixedHeight(naturalHeight());
    layoutContent();
    updateGeometry();
}

void ZelmorRowCollapse::animateTo(qreal target, const ZelmorAnimation& animation, std::function<void()> finished)
{
    m_animation->stop();
    disconnect(m_animation, &QVariantAnimation::finished, this, nullptr);
    if (animation.effectiveDurationMs() <= 0) {
        setFraction(target);
        if (finished)
            finished();
        return;
    }
    animation.apply(m_animation);
    m_animation->setStartValue(m_fraction);
    m_animation->setEndValue(target);
    if (finished)
        connect(m_animation, &QVariantAnimation::finished, this, [finished] { finished(); });
    m_animation->start();
}

int ZelmorRowCollapse::naturalHeight() const
{
    int natural = m_content->hasHeightForWidth() && width() > 0 ? m_content->heightForWidth(width())
                                                                : m_content->sizeHint().height();
    natural = qMax(natural, m_content->minimumHeight());
    return natural > 0 ? natural : int(std::ceil(m_height));
}

QSize ZelmorRowCollapse::sizeHint() const
{
    return QSize(m_content->sizeHint().width(), height());
}

QSize ZelmorRowCollapse::minimumSizeHint() const
{
    return QSize(0, height());
}

void ZelmorRowCollapse::resizeEvent(QResizeEvent*)
{
    if (m_fraction >= 1.0 && m_content->hasHeightForWidth() && height() != naturalHeight())
        setFixedHeight(naturalHeight());
    layoutContent();
}

void ZelmorRowCollapse::layoutContent()
{
    // Top-aligned at its full height; the part below the row's bounds is cut.
    const int full = m_fraction < 1.0 ? int(std::ceil(m_height)) : height();
    m_content->setGeometry(0, 0, width(), qMax(full, m_content->minimumSizeHint().height()));
}

} // namespace zelmor
