/*
 * Builds the top of a management page: a title row, and a slot that stays hidden until it has a
 * control and the sidebar is collapsed. managementHeader returns both without a parent, so the
 * caller must put them in a layout or otherwise own them.
 */
#include "design_system/ManagementHeader.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zelmor {

SidebarExpandSlot::SidebarExpandSlot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("managementExpandSlot"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedHeight(52);
    hide();
}

void SidebarExpandSlot::attach(const std::function<QWidget*(QWidget* parent)>& makeControl)
{
    if (m_control || !makeControl)
        return;
    m_control = makeControl(this);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->addWidget(m_control);
    row->addStretch(1);
    // The collapsed state may have been set before the control existed, so it is applied now.
    setVisible(m_collapsed);
}

void SidebarExpandSlot::setSidebarCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    // Without a control the slot stays hidden, as it would otherwise take up 52 of empty height;
    // m_collapsed is kept for attach.
    setVisible(collapsed && m_control);
}

ManagementHeader managementHeader(const QString& title, const QString& subtitle, QWidget* trailing)
{
    ManagementHeader header;
    header.expand = new SidebarExpandSlot;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("managementHeaderRow"));
    row->setFixedHeight(52);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* heading = new ZelmorText(title, row);
    heading->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title3, QFont::DemiBold));
    heading->setColor(ZelmorPalette::textPrimary());
    heading->setAccessibleName(title);
    setZelmorAccessibleRole(heading, QAccessible::Heading);
    auto* detail = new ZelmorText(subtitle, row);
    detail->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    detail->setColor(ZelmorPalette::textSecondary());
    texts->addWidget(heading);
    texts->addWidget(detail);
    layout->addLayout(texts);
    layout->addStretch(1);
    // A null trailing widget is allowed; otherwise the layout makes it a child of the row, which
    // then owns it.
    if (trailing)
        layout->addWidget(trailing);
    header.row = row;
    return header;
}

} // namespace zelmor
