/*
 * Draws small square marks: a coloured dot for a provider id, a logo image that falls back to such
 * a dot, and one fixed image. Each widget fixes its size to the requested side rounded up, then
 * paints within a centred square of the exact side. paintMark and paintLogo take the painter and
 * frame as arguments, which lets the logo reuse the dot.
 */
#include "design_system/ProviderMarks.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QPainter>

#include <cmath>

namespace zelmor {

namespace {

QSize squareSize(qreal size)
{
    const int side = int(std::ceil(size));
    return QSize(side, side);
}

QRectF centredSquare(const QRectF& frame, qreal side)
{
    // A side of 7.5 in an 8 by 8 widget starts at 0.25, so the space gained by rounding up is
    // split evenly.
    return QRectF(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side);
}

} // namespace

ProviderMark::ProviderMark(const QString& providerId, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_providerId(providerId)
    , m_size(size)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(squareSize(size));
}

QSize ProviderMark::sizeHint() const
{
    return squareSize(m_size);
}

void ProviderMark::paintMark(QPainter* painter, const QRectF& rect, const QString& providerId)
{
    // The painter may belong to a caller that goes on drawing, so its pen, brush and hints are
    // restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(providerId == QStringLiteral("claude") ? ZelmorPalette::providerClaude().color()
                                                             : ZelmorPalette::providerDefault().color());
    painter->drawEllipse(rect);
    painter->restore();
}

void ProviderMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintMark(&p, centredSquare(QRectF(rect()), m_size), m_providerId);
}

ProviderLogo::ProviderLogo(const QString& providerId, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_providerId(providerId)
    , m_size(size)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(squareSize(size));
}

void ProviderLogo::setProviderId(const QString& providerId)
{
    m_providerId = providerId;
    // The size does not depend on the id, so a repaint is enough.
    update();
}

ProviderLogo::Content ProviderLogo::contentFor(const QString& providerId)
{
    // The match is exact and case-sensitive; an empty or unknown id falls through to the dot.
    if (providerId == QStringLiteral("claude"))
        return Content::claudeImage;
    if (providerId == QStringLiteral("codex"))
        return Content::codexImage;
    return Content::dot;
}

QSize ProviderLogo::sizeHint() const
{
    return squareSize(m_size);
}

void ProviderLogo::paintLogo(QPainter* painter, const QRectF& frame, const QString& providerId)
{
    switch (contentFor(providerId)) {
    case Content::claudeImage:
        ZelmorSymbols::paintImage(
            painter, frame, QStringLiteral("ClaudeMark"), ZelmorPalette::providerClaude().color());
        break;
    case Content::codexImage:
        ZelmorSymbols::paintImage(painter, frame, QStringLiteral("CodexMark"));
        break;
    case Content::dot:
        // The dot fills half the frame's width: a 20 wide frame gets a 10 wide dot, 5 in from the
        // left. Only ids without an image get here, so paintMark uses the default provider colour.
        ProviderMark::paintMark(painter, centredSquare(frame, frame.width() * 0.5), providerId);
        break;
    }
}

void ProviderLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintLogo(&p, centredSquare(QRectF(rect()), m_size), m_providerId);
}

LinearMark::LinearMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(squareSize(size));
}

QSize LinearMark::sizeHint() const
{
    return squareSize(m_size);
}

void LinearMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The image takes the foreground colour inherited by this widget, looked up again at each
    // paint.
    ZelmorSymbols::paintImage(
        &p, centredSquare(QRectF(rect()), m_size), QStringLiteral("LinearMark"), inheritedForeground(this).color());
}

} // namespace zelmor
