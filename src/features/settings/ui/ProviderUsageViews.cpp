#include "features/settings/ui/ProviderUsageViews.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "design_system/ProviderMarks.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace zelmor {

namespace {

QColor toneColor(UsageTone tone)
{
    switch (tone) {
    case UsageTone::faint:
        return ZelmorPalette::foregroundTertiary().color();
    case UsageTone::danger:
        return ZelmorPalette::danger().color();
    case UsageTone::pending:
        return ZelmorPalette::warning().color();
    case UsageTone::muted:
        break;
    }
    return ZelmorPalette::foregroundSecondary().color();
}

QFont subheadline(bool monospacedDigits = false)
{
    QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline);
    if (monospacedDigits)
        font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    return font;
}

// The refresh arrow: an open arc from two o'clock round to twelve, and a chevron at its end.
QPainterPath refreshGlyph(const QRectF& rect, qreal lineWidth)
{
    const qreal side = std::min(rect.width(), rect.height());
    const qreal head = 0.2 * side;
    const QPointF centre = rect.center();
    const qreal radius = 0.5 * side - 0.6 * head - lineWidth / 2;
    QPainterPath path;
    for (int i = 0; i <= 48; ++i) {
        const qreal angle = qDegreesToRadians(-30.0 + i * 300.0 / 48);
        const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    const QPointF end(centre.x(), centre.y() - radius);
    path.moveTo(end + QPointF(-0.8 * head, -0.6 * head));
    path.lineTo(end + QPointF(0.2 * head, 0));
    path.lineTo(end + QPointF(-0.8 * head, 0.6 * head));
    return path;
}

QCoro::Task<> refreshTask(QPointer<UsageRefreshButton> button, std::function<QCoro::Task<>(QString)> refresh,
    QString workerId, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> failure;
    try {
        if (refresh) {
            QCoro::Task<> request = refresh(workerId);
            co_await std::move(request);
        }
    } catch (...) {
        failure = localizedDescription(std::current_exception());
    }
    if (button)
        done(failure);
}

} // namespace

// ---- bar -----------------------------------------------------------------------------

UsageBar::UsageBar(QString label, std::optional<ProviderUsageWindow> window, qint64 nowMilliseconds, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_window(std::move(window))
    , m_reset(m_window ? usageResetText(m_window->resetsAt, nowMilliseconds).value_or(QString()) : QString())
{
    setAccessibleName(usageBarAccessibleText(m_label, m_window, nowMilliseconds));
    setMinimumHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = subheadline();
    const QFont digits = subheadline(true);
    const qreal spacing = 8;
    const QRectF all = rect();
    const QRectF labelRect(0, 0, 76, all.height());
    const QRectF resetRect(all.width() - 128, 0, 128, all.height());
    const QRectF percentRect(resetRect.left() - spacing - 48, 0, 48, all.height());
    const QRectF barRect(labelRect.right() + spacing, all.height() / 2 - 2,
        std::max<qreal>(0, percentRect.left() - spacing - labelRect.right() - spacing), 4);
    painter.setFont(font);
    painter.setPen(ZelmorPalette::foregroundSecondary().color());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(m_label, Qt::ElideRight, int(labelRect.width())));
    const QColor track = ZelmorPalette::ink().withOpacity(0.12).color();
    const UsageTone tone = usageTone(m_window);
    if (m_window) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(barRect, 2, 2);
        const QRectF fill(barRect.topLeft(), QSizeF(barRect.width() * usageBarFill(m_window->usedFraction), 4));
        painter.setBrush(toneColor(tone));
        if (fill.width() > 0)
            painter.drawRoundedRect(fill, 2, 2);
    } else {
        QPen dashed(track, 1);
        dashed.setDashPattern({ 2, 2 });
        dashed.setCapStyle(Qt::FlatCap);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(barRect.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    painter.setFont(digits);
    painter.setPen(toneColor(tone));
    painter.drawText(percentRect, Qt::AlignRight | Qt::AlignVCenter, percentText());
    painter.setPen(ZelmorPalette::foregroundTertiary().color());
    painter.drawText(resetRect, Qt::AlignRight | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(m_reset, Qt::ElideRight, int(resetRect.width())));
}

// ---- refresh button ------------------------------------------------------------------

UsageRefreshButton::UsageRefreshButton(
    QString workerId, qint64 observedAt, bool demo, std::function<QCoro::Task<>(QString)> refresh, QWidget* parent)
    : QAbstractButton(parent)
    , m_workerId(std::move(workerId))
    , m_observedAt(observedAt)
    , m_demo(demo)
    , m_refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("usageRefresh"));
    setFixedSize(20, 20);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(UsageRefreshState::timeoutMilliseconds);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_state.timedOut();
        refreshLook();
    });
    // One turn every 0.9 s while waiting.
    m_spin.setInterval(30);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &UsageRefreshButton::start);
    refreshLook();
}

void UsageRefreshButton::setObservedAt(qint64 observedAt)
{
    if (observedAt == m_observedAt)
        return;
    m_observedAt = observedAt;
    m_state.observedAtChanged(observedAt);
    refreshLook();
}

void UsageRefreshButton::start()
{
    if (!m_state.enabled())
        return;
    m_state.click(m_observedAt);
    refreshLook();
    const QPointer<UsageRefreshButton> self(this);
    detachTask(refreshTask(self, m_refresh, m_workerId, [self](std::optional<QString> failure) {
        if (failure)
            self->m_state.requestFailed(*failure);
        else
            self->m_state.requestReturned(self->m_demo);
        self->refreshLook();
    }));
}

void UsageRefreshButton::refreshLook()
{
    const bool waiting = m_state.waitingOn().has_value();
    if (waiting && !m_timeout.isActive())
        m_timeout.start();
    if (!waiting)
        m_timeout.stop();
    if (waiting && !m_spin.isActive())
        m_spin.start();
    if (!waiting) {
        m_spin.stop();
        m_angle = 0;
    }
    setEnabled(m_state.enabled());
    setToolTip(m_state.toolTip());
    setAccessibleName(m_state.toolTip());
    update();
}

void UsageRefreshButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    const QColor colour
        = m_state.failure() ? ZelmorPalette::warning().color() : ZelmorPalette::foregroundTertiary().color();
    QPen pen(colour, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.translate(rect().center());
    painter.rotate(m_angle);
    painter.drawPath(refreshGlyph(QRectF(-6, -6, 12, 12), 1.4));
}

// ---- card ------------------------------------------------------------------------------

ProviderUsageCard::ProviderUsageCard(const ProviderUsageEntry& entry, qint64 nowMilliseconds, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("usageCard_") + entry.id());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new ProviderLogo(entry.providerId.rawValue, 13));
    auto* name = settingsui::text(entry.providerName,
        ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold), ZelmorPalette::foreground());
    header->addWidget(name);
    if (entry.usage.planName) {
        auto* plan = settingsui::text(
            capitalizedWords(*entry.usage.planName), subheadline(), ZelmorPalette::foregroundSecondary());
        plan->setObjectName(QStringLiteral("usagePlan"));
        plan->setContentsMargins(5, 0, 5, 0);
        setAdaptiveStyleSheet(plan, [] {
            return QStringLiteral("background: %1; border-radius: 7px;")
                .arg(ZelmorPalette::hoverFill().color().name(QColor::HexArgb));
        });
        header->addWidget(plan);
    }
    header->addStretch(1);
    const QString age = providerUsageAgeText(entry.usage.observedAt, nowMilliseconds);
    auto* ageText = settingsui::text(age, subheadline(), ZelmorPalette::foregroundTertiary());
    ageText->setAccessibleName(QStringLiteral("Reported ") + age);
    header->addWidget(ageText);
    layout->addLayout(header);
    for (const ProviderUsageEntry::LabeledWindow& labeled : entry.labeledWindows())
        layout->addWidget(new UsageBar(labeled.label, labeled.window, nowMilliseconds));
    layout->addStretch(1);
}

void ProviderUsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(ZelmorPalette::windowBackground().color());
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.drawRoundedRect(frame, 10, 10);
}

// ---- grid ------------------------------------------------------------------------------

ProviderUsageCardGrid::ProviderUsageCardGrid(double spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ProviderUsageCardGrid::addCard(QWidget* card)
{
    card->setParent(this);
    m_cards.append(card);
    updateGeometry();
}

UsageCardGridLayout ProviderUsageCardGrid::layoutFor(double width) const
{
    return UsageCardGridLayout::measure(width, m_spacing, m_cards.size(), [this](qsizetype index, double columnWidth) {
        QWidget* card = m_cards.at(index);
        const int height = card->hasHeightForWidth() ? card->heightForWidth(int(columnWidth)) : -1;
        return double(height >= 0 ? height : card->sizeHint().height());
    });
}

int ProviderUsageCardGrid::heightForWidth(int width) const
{
    return int(std::ceil(layoutFor(width).height));
}

QSize ProviderUsageCardGrid::sizeHint() const
{
    const int width = int(UsageCardGridLayout::twoColumnWidth);
    return QSize(width, heightForWidth(width));
}

void ProviderUsageCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const UsageCardGridLayout layout = layoutFor(width());
    for (qsizetype index = 0; index < m_cards.size(); ++index) {
        const qsizetype row = index / layout.columns;
        m_cards.at(index)->setGeometry(
            QRectF(layout.origins.at(index), QSizeF(layout.columnWidth, layout.rowHeights.at(row))).toAlignedRect());
    }
}

// ---- section and strip -------------------------------------------------------------------

namespace {

QWidget* usageCards(const ProviderUsageWorkerGroup& group, qint64 nowMilliseconds)
{
    auto* grid = new ProviderUsageCardGrid(8);
    for (const ProviderUsageEntry& entry : group.entries)
        grid->addCard(new ProviderUsageCard(entry, nowMilliseconds));
    return grid;
}

} // namespace

ProviderUsageWorkerSection::ProviderUsageWorkerSection(const ProviderUsageWorkerGroup& group, bool showsWorkerName,
    qint64 nowMilliseconds, bool demo, std::function<QCoro::Task<>(QString)> refresh, QWidget* parent)
    : QWidget(parent)
    , m_group(group)
{
    setObjectName(QStringLiteral("usageSection_") + group.workerId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (showsWorkerName || group.canRefresh) {
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        if (showsWorkerName) {
            m_name = settingsui::text(group.workerName, subheadline(), ZelmorPalette::foregroundSecondary());
            m_name->setAccessibleName(group.workerName);
            header->addWidget(m_name);
        }
        header->addStretch(1);
        if (group.canRefresh) {
            m_refresh = new UsageRefreshButton(group.workerId, latestUsageObservedAt(group.entries), demo, refresh);
            header->addWidget(m_refresh);
        }
        layout->addLayout(header);
    }
    m_grid = usageCards(group, nowMilliseconds);
    layout->addWidget(m_grid);
}

bool ProviderUsageWorkerSection::canShowInPlace(const ProviderUsageWorkerGroup& group) const
{
    return group.workerId == m_group.workerId && group.canRefresh == (m_refresh != nullptr);
}

void ProviderUsageWorkerSection::showInPlace(const ProviderUsageWorkerGroup& group, qint64 nowMilliseconds)
{
    m_group = group;
    if (m_name && m_name->text() != group.workerName) {
        m_name->setText(group.workerName);
        m_name->setAccessibleName(group.workerName);
    }
    // The cards hold no control: they are made again.
    QWidget* grid = usageCards(group, nowMilliseconds);
    delete layout()->replaceWidget(m_grid, grid);
    m_grid->hide();
    m_grid->deleteLater();
    m_grid = grid;
    if (m_refresh)
        m_refresh->setObservedAt(latestUsageObservedAt(group.entries));
}

QStringList ProviderUsageWorkerSection::clockTexts(const ProviderUsageWorkerGroup& group, qint64 nowMilliseconds)
{
    QStringList texts;
    for (const ProviderUsageEntry& entry : group.entries) {
        texts.append(providerUsageAgeText(entry.usage.observedAt, nowMilliseconds));
        for (const ProviderUsageEntry::LabeledWindow& labeled : entry.labeledWindows())
            texts.append(usageBarAccessibleText(labeled.label, labeled.window, nowMilliseconds));
    }
    return texts;
}

ProviderUsageStrip::ProviderUsageStrip(QList<ProviderUsageWorkerGroup> groups, qint64 nowMilliseconds, bool demo,
    std::function<QCoro::Task<>(QString)> refresh, QWidget* parent)
    : QWidget(parent)
    , m_groups(std::move(groups))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const ProviderUsageWorkerGroup& group : m_groups) {
        auto* section = new ProviderUsageWorkerSection(group, true, nowMilliseconds, demo, refresh);
        m_sections.append(section);
        layout->addWidget(section);
    }
    if (m_groups.size() >= 2) {
        auto* toggle = new QPushButton;
        toggle->setObjectName(QStringLiteral("usageStripToggle"));
        toggle->setFlat(true);
        toggle->setFont(subheadline());
        toggle->setCursor(Qt::PointingHandCursor);
        ZelmorFocusRing::attach(toggle, 6);
        connect(toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
        m_toggle = toggle;
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(toggle);
        layout->addLayout(row);
    }
    setVisible(!m_groups.isEmpty());
    refreshToggle();
}

bool ProviderUsageStrip::showInPlace(const QList<ProviderUsageWorkerGroup>& groups, qint64 nowMilliseconds)
{
    if (groups.size() != m_sections.size())
        return false;
    for (qsizetype index = 0; index < groups.size(); ++index) {
        if (!m_sections.at(index)->canShowInPlace(groups.at(index)))
            return false;
    }
    for (qsizetype index = 0; index < groups.size(); ++index) {
        if (m_sections.at(index)->group() != groups.at(index))
            m_sections.at(index)->showInPlace(groups.at(index), nowMilliseconds);
    }
    m_groups = groups;
    return true;
}

void ProviderUsageStrip::setExpanded(bool expanded)
{
    m_expanded = expanded;
    refreshToggle();
}

void ProviderUsageStrip::refreshToggle()
{
    for (qsizetype index = 0; index < m_sections.size(); ++index)
        m_sections.at(index)->setVisible(index == 0 || m_expanded);
    if (!m_toggle)
        return;
    const QString title = usageStripToggleTitle(m_groups.size(), m_expanded);
    m_toggle->setText(title + (m_expanded ? QStringLiteral("  ⌃") : QStringLiteral("  ⌄")));
    m_toggle->setAccessibleName(title);
    setAdaptivePaletteColor(m_toggle, QPalette::ButtonText, ZelmorPalette::foregroundTertiary());
}

ProviderUsageStripHost::ProviderUsageStripHost(SettingsArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("homeUsageStrip"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->setSpacing(0);
    if (area && area->ports())
        connect(area->ports(), &SettingsPorts::changed, this, &ProviderUsageStripHost::rebuild);
    hide();
    rebuild();
}

void ProviderUsageStripHost::rebuild()
{
    SettingsPorts* ports = m_area ? m_area->ports() : nullptr;
    const QList<ProviderUsageWorkerGroup> groups
        = ports ? providerUsageGroups(ports->workers()) : QList<ProviderUsageWorkerGroup>();
    if (m_strip && groups == m_groups)
        return;
    // A new report of one worker leaves the other workers' refresh buttons
    // as they are, waiting or not.
    if (m_strip && !groups.isEmpty() && m_strip->showInPlace(groups, ports->nowMilliseconds())) {
        m_groups = groups;
        return;
    }
    m_groups = groups;
    if (m_strip) {
        m_expanded = m_strip->expanded();
        m_strip->hide();
        m_strip->deleteLater();
        m_strip = nullptr;
    }
    setVisible(!groups.isEmpty());
    if (groups.isEmpty())
        return;
    const QPointer<SettingsPorts> usagePorts(ports);
    m_strip = new ProviderUsageStrip(
        groups, ports->nowMilliseconds(), ports->isDemo(),
        [usagePorts](QString workerId) -> QCoro::Task<> {
            OrganizationAdminArea* admin = usagePorts ? usagePorts->administration() : nullptr;
            if (!admin)
                co_return;
            QCoro::Task<> refreshing = admin->refreshProviderUsage(workerId);
            co_await std::move(refreshing);
        },
        this);
    m_strip->setExpanded(m_expanded);
    layout()->addWidget(m_strip);
}

} // namespace zelmor
