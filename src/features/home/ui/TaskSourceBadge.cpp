/*
 * Shows a task's origin as a capsule with an icon and a text, and opens the origin's page on a
 * click when there is one. The constructor settles once whether the badge is a link; focus,
 * cursor, tooltip and click handling follow from that. sizeHint and paintEvent share the same
 * insets, so a change to one needs the same change in the other.
 */
#include "features/home/ui/TaskSourceBadge.h"

#include "design_system/ProviderMarks.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "models/ProviderStatusInfo.h"
#include "platform/DesktopLauncher.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {
constexpr qreal badgeIconSize = 11;
constexpr qreal iconGap = 4;
} // namespace

TaskSourceBadge::TaskSourceBadge(TaskSource source, bool showFullLabel, bool linked, QWidget* parent)
    : QAbstractButton(parent)
    , m_source(std::move(source))
    , m_showFullLabel(showFullLabel)
{
    setObjectName(QStringLiteral("taskSourceBadge"));
    // An address becomes a link only if it parses strictly, names a scheme and passes the
    // launcher's check. Otherwise m_link stays empty and the badge is a plain label.
    if (linked && m_source.url) {
        const QUrl url(*m_source.url, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && DesktopLauncher::isSafeExternalUrl(url))
            m_link = url;
    }
    if (showsLinearMark()) {
        m_mark = new LinearMark(badgeIconSize, this);
        setInheritedForeground(this, ZelmorPalette::textSecondary());
        m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_mark->setGeometry(7, 3 + 1, int(badgeIconSize), int(badgeIconSize));
    }
    setAccessibleName(QStringLiteral("Source: ") + m_source.label);
    if (m_link) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(plainToolTip(QStringLiteral("Open ") + m_source.label));
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (!m_link)
                return;
            if (m_opener)
                m_opener(*m_link);
            else
                QDesktopServices::openUrl(*m_link);
        });
    } else {
        setFocusPolicy(Qt::NoFocus);
        setEnabled(true);
        // Without a link, clicks go through to the widget beneath, such as the row that holds the
        // badge.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QString TaskSourceBadge::title() const
{
    return m_showFullLabel ? m_source.label : titleCasedIdentifier(m_source.kind);
}

QSize TaskSourceBadge::sizeHint() const
{
    const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::Medium));
    // For a text 50 wide this gives 7 + 11 + 4 + 50 + 7 + 1 = 80. paintEvent then leaves 80 - 18 -
    // 4 - 7 = 51 for the text, one pixel to spare.
    const int width = int(7 + badgeIconSize + iconGap + metrics.horizontalAdvance(title()) + 7 + 1);
    return { width, metrics.height() + 6 };
}

void TaskSourceBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, ZelmorPalette::hoverFill().color());
    const QColor color = ZelmorPalette::textSecondary().color();
    const QRectF icon(7, (height() - badgeIconSize) / 2.0, badgeIconSize, badgeIconSize);
    // The mark is a child widget and paints itself, so it is just moved to the centred place, in
    // whole pixels: at height 22 the top of 5.5 becomes 5.
    if (m_mark)
        m_mark->move(int(icon.left()), int(icon.top()));
    else
        ZelmorSymbols::paint(&painter, icon, QStringLiteral("arrow.up.right.square"), color);
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::Medium));
    painter.setPen(color);
    painter.drawText(QRectF(icon.right() + iconGap, 0, width() - icon.right() - iconGap - 7, height()),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title());
    if (hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawPath(capsule);
    }
}

} // namespace zelmor
