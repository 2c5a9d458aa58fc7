#include "features/automations/ui/AutomationRow.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRowKeys.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationTexts.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelmor {

namespace {
constexpr int rowSideMargin = 8;
constexpr int rowInnerPadding = 12;
constexpr int rowSwitchWidth = 30;
constexpr int rowFillInset = 7;
} // namespace

AutomationRow::AutomationRow(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    setZelmorAccessibleRole(this, QAccessible::ListItem);
    // A click puts the focus on the row it opens or closes, not on the
    // screen around it.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_name = new ZelmorText(QString(), this);
    m_name->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    m_name->setElided(true);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_status = new ZelmorText(QString(), this);
    m_status->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_status->setElided(true);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_switch = new ZelmorSwitch(QString(), false, this);
    m_switch->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
    // The switch shows the automation's state until the store replaces it.
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        const bool wanted = !m_automation.enabled;
        m_switch->setChecked(m_automation.enabled);
        Q_EMIT enabledToggled(wanted);
    });
}

void AutomationRow::setContent(
    const Automation& automation, const std::optional<QString>& failure, bool selected, bool busy)
{
    m_automation = automation;
    m_selected = selected;
    m_name->setText(automation.name);
    m_name->setColor(automation.enabled ? ZelmorPalette::foreground() : ZelmorPalette::foregroundSecondary());
    const QString status = statusText(automation);
    m_status->setText(failure.value_or(status));
    if (failure)
        m_status->setColor(ZelmorPalette::danger());
    else if (!automation.enabled && !automation.pausedReason.value_or(QString()).trimmed().isEmpty())
        m_status->setColor(ZelmorPalette::warning());
    else
        m_status->setColor(ZelmorPalette::foregroundTertiary());
    m_switch->setChecked(automation.enabled);
    m_switch->setEnabled(automation.canManage && !busy);
    // Names are given only when they change: each one given is told to a
    // reader again, also for the rows that stay as they were when another
    // row changes.
    const QString switchName
        = (automation.enabled ? QStringLiteral("Pause ") : QStringLiteral("Resume ")) + automation.name;
    if (m_switch->accessibleName() != switchName) {
        m_switch->setAccessibleName(switchName);
        // Its name says what pressing it does ("Pause …", "Resume …"), so to
        // a screen reader it is a button that does that, not a box whose
        // checked state would contradict the name; its description says where
        // it stands. (Given once it has a name, so an interface made before is
        // replaced.)
        setZelmorAccessibleRole(m_switch, QAccessible::Button);
    }
    const QString switchState = automation.enabled ? QStringLiteral("Runs on schedule") : QStringLiteral("Paused");
    if (m_switch->accessibleDescription() != switchState)
        m_switch->setAccessibleDescription(switchState);
    if (const QString name = automation.name + QStringLiteral(", ") + status; accessibleName() != name)
        setAccessibleName(name);
    if (const QString state = selected ? QStringLiteral("Selected") : QString(); accessibleDescription() != state)
        setAccessibleDescription(state);
    setToolTip(hasPausedReason(automation) ? automation.pausedReason.value_or(QString()) : QString());
    layoutColumns();
    update();
}

QPair<int, int> AutomationRow::columnWidths(int width, int statusIdeal)
{
    const int trailing = std::max(0, std::min({ width - columnSpacing - leadingMin, trailingMax, statusIdeal }));
    const int leading = std::max(0, width - trailing - columnSpacing);
    return { leading, trailing };
}

void AutomationRow::layoutColumns()
{
    const int switchLeft = width() - rowSideMargin - rowInnerPadding - rowSwitchWidth;
    const QSize switchSize = m_switch->sizeHint();
    m_switch->setGeometry(switchLeft, (height() - switchSize.height()) / 2, rowSwitchWidth, switchSize.height());
    const int left = rowSideMargin + rowInnerPadding;
    const int right = switchLeft - rowInnerPadding;
    const int columns = std::max(0, right - left);
    const auto [leading, trailing] = columnWidths(columns, m_status->sizeHint().width());
    const int nameHeight = m_name->sizeHint().height();
    const int statusHeight = m_status->sizeHint().height();
    m_name->setGeometry(left, (height() - nameHeight) / 2, leading, nameHeight);
    m_status->setGeometry(right - trailing, (height() - statusHeight) / 2, trailing, statusHeight);
}

void AutomationRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

void AutomationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF fill = QRectF(rect()).adjusted(rowSideMargin, rowFillInset, -rowSideMargin, -rowFillInset);
    QColor colour = ZelmorPalette::hoverFill().color();
    if (!m_selected) {
        if (!m_hovered)
            colour = Qt::transparent;
        else
            colour.setAlphaF(colour.alphaF() * 0.6);
    }
    QPainterPath path;
    path.addRoundedRect(fill, 6, 6);
    painter.fillPath(path, colour);
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(ZelmorPalette::accent().color(), 2));
        painter.drawPath(path);
    }
}

void AutomationRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT openRequested();
}

void AutomationRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT openRequested();
        return;
    }
    if (moveAmongRows(this, event))
        return;
    QWidget::keyPressEvent(event);
}

void AutomationRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void AutomationRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// The window losing and regaining activation, or a popup coming and going,
// leaves the focus where it was and so how it came.
static bool keepsFocusKind(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

void AutomationRow::focusInEvent(QFocusEvent* event)
{
    if (!keepsFocusKind(event->reason()))
        m_keyboardFocus = showsFocusRing(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void AutomationRow::focusOutEvent(QFocusEvent* event)
{
    if (!keepsFocusKind(event->reason()))
        m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

} // namespace zelmor
