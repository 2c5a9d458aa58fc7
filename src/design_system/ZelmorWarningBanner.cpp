/*
 * Assembles a banner from an icon, two wrapping texts and an optional detail in nested layouts,
 * and paints a rounded fill and outline behind them. The tone is set as the banner's inherited
 * foreground, so the title, which gets no colour here, picks it up when it paints, while the
 * message is given a colour of its own. The assembly happens once in the constructor.
 */
#include "design_system/ZelmorWarningBanner.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// The banner's triangle in the tone; decorative.
class BannerIcon : public QWidget {
public:
    BannerIcon(const ZelmorColor& tone, QWidget* parent)
        : QWidget(parent)
        , m_tone(tone)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // The side is derived from the callout font, the style both texts use, so the triangle
        // scales with them.
        const int side = ZelmorFonts::symbolPixels(ZelmorFonts::font(ZelmorFonts::TextStyle::callout).pixelSize());
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(&p, QRectF(rect()), QStringLiteral("exclamationmark.triangle.fill"), m_tone.color());
    }

private:
    ZelmorColor m_tone;
};

} // namespace

ZelmorWarningBanner::ZelmorWarningBanner(
    const QString& title, const QString& message, const ZelmorColor& tone, QWidget* detail, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_title(new ZelmorText(title, this))
    , m_message(new ZelmorText(message, this))
    , m_detail(detail)
{
    installZelmorAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setInheritedForeground(this, tone);
    // A title "Low space" with the message "Free some" is named "Low space, Free some".
    setAccessibleName(title + QStringLiteral(", ") + message);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(10);
    // No alignment on the layouts themselves: an aligned layout is held to its
    // size hint (one line per text) and would clip wrapped text. The stretches
    // below keep the content at the top instead.

    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(new BannerIcon(tone, this));
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_message->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_message->setColor(ZelmorPalette::textSecondary());
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    if (m_detail) {
        m_detail->setParent(this);
        // Set on the detail itself, this is found before the banner's tone by a lookup walking up
        // from inside the detail.
        setInheritedForeground(m_detail, ZelmorPalette::textTertiary());
        texts->addWidget(m_detail, 0, Qt::AlignLeft);
    }
    texts->addStretch(1);
    // The stretch factor gives the texts all the width the icon column leaves.
    row->addLayout(texts, 1);
}

void ZelmorWarningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    p.fillPath(shape, m_tone.withOpacity(fillOpacity).color());
    p.setPen(QPen(m_tone.withOpacity(strokeOpacity).color(), 1.0));
    p.setBrush(Qt::NoBrush);
    // A pen 1.0 wide reaches half a pixel to each side of its path, so the 0.5 inset keeps the
    // whole outline within the widget instead of clipping its outer half.
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace zelmor
