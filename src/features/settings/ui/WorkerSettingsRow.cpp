/*
 * Lays out one worker as a settings row and paints its capabilities as wrapping chips. The row
 * stacks name and status, an optional delivery warning and the chips in a column, with a remove
 * button beside it when allowed. The chip widget keeps no geometry: size hints, height for width
 * and painting all call layoutChips(), so the space requested and the chips drawn follow the same
 * rules. The caller supplies the current time, which both the status label and the stall note use.
 */
#include "features/settings/ui/WorkerSettingsRow.h"

#include "design_system/StatusIndicator.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "models/RelativeAgeText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// Measuring and painting share these sizes; a value changed in one place alone would shift text
// out of its capsule.
constexpr int chipHeight = 24;
constexpr int chipPadding = 9;
constexpr int chipSpacing = 6;
constexpr int chipGap = 5;
constexpr int chipSymbol = 12;

// Used for measuring as well as drawing chips, because widths taken from another font would not
// fit the labels.
QFont chipFont()
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
}

// Joins the parts that exist: a reason of "timeout" gives "Can't deliver updates · timeout · stuck
// for …", and a blank reason is left out without a doubled separator.
QWidget* stallNote(const WorkerDeliveryStall& stall, qint64 now)
{
    const QString reason = stall.reason.trimmed();
    QStringList parts { QStringLiteral("Can't deliver updates") };
    if (!reason.isEmpty())
        parts.append(reason);
    parts.append(QStringLiteral("stuck for ") + relativeAgeText(stall.since, now));
    auto* label = settingsui::text(
        QStringLiteral("⚠ ") + parts.join(QStringLiteral(" · ")), chipFont(), ZelmorPalette::warning());
    // A narrow page wraps the note rather than cutting it.
    label->setObjectName(QStringLiteral("workerStallNote"));
    label->setWordWrap(true);
    QStringList tip;
    if (!reason.isEmpty())
        tip.append(reason);
    tip.append(QStringLiteral("Since ") + settingsDateTime(stall.since));
    label->setToolTip(tip.join(QLatin1Char('\n')));
    // Uses commas and omits the warning sign, so a screen reader gets plain phrases.
    label->setAccessibleName(parts.join(QStringLiteral(", ")));
    return label;
}

} // namespace

WorkerSettingsRow::WorkerSettingsRow(const WorkerInfo& worker, qint64 nowMilliseconds, bool canAdminister,
    std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(worker.name);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 12, 0, 12);
    outer->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* name = settingsui::text(worker.name, ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold));
    name->setElided(true);
    // Any status other than online is shown as offline.
    const QString statusRaw
        = worker.status == WorkerStatus::online ? QStringLiteral("online") : QStringLiteral("offline");
    // A stalled delivery overrides the colour even for an online worker; otherwise no override is
    // passed.
    auto* status = new StatusIndicator(statusRaw, workerStatusLabel(worker, nowMilliseconds),
        worker.deliveryStall ? std::optional<ZelmorColor>(ZelmorPalette::warning()) : std::nullopt);
    status->setAccessibleName(workerStatusLabel(worker, nowMilliseconds));
    column->addWidget(settingsui::hbox({ name, status }, 8));
    if (worker.deliveryStall)
        column->addWidget(stallNote(*worker.deliveryStall, nowMilliseconds));
    column->addWidget(new WorkerCapabilityChips(worker));
    outer->addLayout(column, 1);
    // Needs both a callback and the right to administer. An empty std::function would throw when
    // called, so no button is made for it.
    if (onRemove && canAdminister) {
        auto* remove = settingsui::button(QString(), ZelmorCompactButtonStyle::Emphasis::borderless,
            QStringLiteral("removeWorker"), QStringLiteral("trash"));
        remove->setToolTip(QStringLiteral("Remove ") + worker.name + QStringLiteral("…"));
        remove->setAccessibleName(QStringLiteral("Remove ") + worker.name);
        connect(remove, &QAbstractButton::clicked, this, [onRemove] { onRemove(); });
        outer->addWidget(remove, 0, Qt::AlignTop);
        m_remove = remove;
    }
}

WorkerCapabilityChips::WorkerCapabilityChips(const WorkerInfo& worker, QWidget* parent)
    : QWidget(parent)
    , m_chips(workerCapabilityChips(worker))
{
    QStringList labels;
    for (const WorkerChip& chip : m_chips)
        labels.append(chip.label);
    setAccessibleName(labels.join(QStringLiteral(", ")));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the size policy says so; without this flag,
    // wrapped rows would get no extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A tooltip here covers the whole widget, so with several chips it could not tell which one it
    // describes.
    if (m_chips.size() == 1)
        setToolTip(m_chips.first().toolTip);
}

// Places chips left to right and starts a new row when the next one would pass the width. A label
// 45 pixels wide makes a chip of 18 + 12 + 5 + 45 = 80; at width 200, three of these land at x 0,
// x 86, and then x 0 on the row at y 30, since 172 + 80 exceeds 200.
QList<QRect> WorkerCapabilityChips::layoutChips(int width) const
{
    const QFontMetrics metrics(chipFont());
    QList<QRect> rects;
    int x = 0;
    int y = 0;
    for (const WorkerChip& chip : m_chips) {
        const int chipWidth = chipPadding * 2 + chipSymbol + chipGap + metrics.horizontalAdvance(chip.label);
        // The x > 0 test lets a chip wider than the whole row stay where it is instead of leaving
        // an empty row above it.
        if (x > 0 && x + chipWidth > width) {
            x = 0;
            y += chipHeight + chipSpacing;
        }
        rects.append(QRect(x, y, chipWidth, chipHeight));
        x += chipWidth + chipSpacing;
    }
    return rects;
}

int WorkerCapabilityChips::heightForWidth(int width) const
{
    const QList<QRect> rects = layoutChips(width);
    // QRect::bottom() is the last pixel inside the rectangle, so one is added: a second row at y
    // 30 ends at 53 and needs a height of 54.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize WorkerCapabilityChips::sizeHint() const
{
    // With the largest width a widget can have, the chips form a single row in practice, which
    // gives the preferred width.
    const QList<QRect> rects = layoutChips(QWIDGETSIZE_MAX);
    return rects.isEmpty() ? QSize(0, 0) : QSize(rects.last().right() + 1, chipHeight);
}

QSize WorkerCapabilityChips::minimumSizeHint() const
{
    // A zero minimum width lets the page shrink the row, and the chips then wrap to fit.
    return QSize(0, m_chips.isEmpty() ? 0 : chipHeight);
}

void WorkerCapabilityChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(chipFont());
    // Recomputed for the actual width, which may differ from the one a layout last asked about.
    const QList<QRect> rects = layoutChips(width());
    const QColor muted = ZelmorPalette::foregroundSecondary().color();
    for (int index = 0; index < rects.size(); ++index) {
        const QRect box = rects.at(index);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(box), chipHeight / 2.0, chipHeight / 2.0);
        painter.fillPath(capsule, ZelmorPalette::chipFill().color());
        const QRectF symbol(
            box.left() + chipPadding, box.center().y() - chipSymbol / 2.0 + 0.5, chipSymbol, chipSymbol);
        ZelmorSymbols::paint(&painter, symbol, m_chips.at(index).symbol, muted);
        painter.setPen(muted);
        // Text starts 9 + 12 + 5 = 26 pixels into the chip, which leaves the 9 pixels of padding
        // after the label that layoutChips() counted. The rectangle is wider than the label needs,
        // so it does not clip it.
        painter.drawText(QRect(int(symbol.right()) + chipGap, box.top(), box.width(), box.height()),
            Qt::AlignVCenter | Qt::AlignLeft, m_chips.at(index).label);
    }
}

} // namespace zelmor
