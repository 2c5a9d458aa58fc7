/*
 * Draws the settings screen: a sidebar of section rows beside a scrolled page for the section that
 * is open. The open section is kept by the SettingsArea, not by the widgets: a row's click asks
 * the area to select, the area's sectionChanged signal reaches showSection, and that marks the
 * matching row and builds a new page through makeContent. Back and Escape both call close() on the
 * area. The area is held through a QPointer, so the handlers check it before use. The constructor
 * has to fill the rows and connect sectionChanged before it calls appear() and showSection().
 */
#include "features/settings/ui/SettingsScreen.h"

#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRowKeys.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsSections.h"
#include "features/settings/ui/ApiTokensPane.h"
#include "features/settings/ui/IntegrationPanes.h"
#include "features/settings/ui/SettingsPanes.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "features/settings/ui/TeamsPane.h"
#include "features/settings/ui/WorkflowPanes.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace zelmor {

namespace {

constexpr int sectionRowHeight = 32;
// Upper limit for the page's column alone; showSection adds 48 on either side, so the page needs
// 616 of width before the column stops growing.
constexpr int pageMaxWidth = 520;

} // namespace

// ---- section rows ----------------------------------------------------------------

SettingsSectionRow::SettingsSectionRow(MacSettingsSection section, QWidget* parent)
    : QAbstractButton(parent)
    , m_section(section)
    , m_symbol(settingsSectionInfo(section).symbol)
{
    // An item of the sections' list, selected while its section shows.
    setZelmorAccessibleRole(this, QAccessible::ListItem);
    setText(settingsSectionInfo(section).title);
    setAccessibleName(text());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(sectionRowHeight);
    ZelmorFocusRing::attach(this, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Stores the flag that paintEvent and isSelected() read, and asks for a repaint, since changing
// the flag alone would leave the old fill on screen.
void SettingsSectionRow::setSelected(bool selected)
{
    m_selected = selected;
    setChecked(selected);
    update();
}

QSize SettingsSectionRow::sizeHint() const
{
    return QSize(200, sectionRowHeight);
}

// moveAmongRows gets the key first and returns true when it has dealt with it; other keys go to
// QAbstractButton, which is what lets Space press the row.
void SettingsSectionRow::keyPressEvent(QKeyEvent* event)
{
    if (moveAmongRows(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void SettingsSectionRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSectionRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Selection wins over hover, so a selected row keeps its chip fill under the pointer. It also gets
// the stronger text colour and medium weight.
void SettingsSectionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    if (m_selected)
        painter.fillPath(shape, ZelmorPalette::chipFill().color());
    else if (m_hovering)
        painter.fillPath(shape, ZelmorPalette::hoverFill().color());
    const QColor colour = (m_selected ? ZelmorPalette::foreground() : ZelmorPalette::foregroundSecondary()).color();
    ZelmorSymbols::paint(&painter, QRectF(8, (height() - 14) / 2.0, 15, 14), m_symbol, colour);
    painter.setPen(colour);
    painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, m_selected ? QFont::Medium : QFont::Normal));
    // The text starts at 31, past the 8 margin, the 15 wide symbol and a gap of 8, and 39 is that
    // start plus 8 kept free on the right: a row 200 wide gives the title 161, ending at 192.
    painter.drawText(QRect(8 + 15 + 8, 0, width() - 39, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- the screen ------------------------------------------------------------------

SettingsScreen::SettingsScreen(SettingsArea* area, std::optional<MacSettingsSection> landing, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("settingsScreen"));
    setZelmorAccessibleRole(this, QAccessible::Pane);
    setAccessibleName(QStringLiteral("Settings"));
    area->beginScreen();

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The sidebar: the back button over the section rows.
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(int(std::lround(area->sidebarWidth())));
    auto* side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* header = new QWidget(m_sidebar);
    header->setFixedHeight(52);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 0, 8, 0);
    headerLayout->addStretch(1);
    ZelmorCompactButton* back = settingsui::button(QStringLiteral("Back"), ZelmorCompactButtonStyle::Emphasis::quiet,
        QStringLiteral("settingsBack"), QStringLiteral("chevron.left"));
    back->setToolTip(QStringLiteral("Back to the workspace (Esc)"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->close();
    });
    headerLayout->addWidget(back);
    m_back = back;
    side->addWidget(header);
    side->addWidget(new RowDivider(m_sidebar));
    auto* rowsScroll = new QScrollArea(m_sidebar);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the focus, not the area that scrolls them.
    rowsScroll->setFocusPolicy(Qt::NoFocus);
    auto* rowsHost = new QWidget;
    rowsHost->setObjectName(QStringLiteral("settingsSections"));
    setZelmorAccessibleRole(rowsHost, QAccessible::List);
    rowsHost->setAccessibleName(QStringLiteral("Settings sections"));
    auto* rows = new QVBoxLayout(rowsHost);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(1);
    for (const SettingsSectionInfo& info : settingsSections()) {
        auto* sectionRow = new SettingsSectionRow(info.section, rowsHost);
        connect(sectionRow, &QAbstractButton::clicked, this, [this, section = info.section] {
            if (m_area)
                m_area->selectSection(section);
        });
        rows->addWidget(sectionRow);
        m_rows.append(sectionRow);
    }
    // The host is stretched to the viewport's height, so this spacer takes what is left and the
    // rows stay together at the top.
    rows->addStretch(1);
    rowsScroll->setWidget(rowsHost);
    new ZelmorScrollFade(rowsScroll, Qt::Vertical, 12);
    side->addWidget(rowsScroll, 1);
    outer->addWidget(m_sidebar);
    outer->addWidget(new PaneDivider(this));

    // The detail: the page of the selected section.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsDetail"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's controls take the focus; the area follows them as they do.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    new ZelmorScrollFade(m_scroll, Qt::Vertical, 14);
    outer->addWidget(m_scroll, 1);

    // Escape leaves settings from any section.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works while the focus is in the screen or a widget inside it; a dialog is a window of its
    // own, so Escape there does not close settings.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_area)
            m_area->close();
    });

    connect(area, &SettingsArea::sectionChanged, this, &SettingsScreen::showSection);
    // The signal is connected first, so a section change made by appear() reaches showSection. The
    // direct call after it builds the page even when no signal was sent; if one was, the second
    // page replaces the first.
    area->appear(landing);
    showSection();
}

void SettingsScreen::showSection()
{
    if (!m_area)
        return;
    const MacSettingsSection section = m_area->section();
    for (SettingsSectionRow* row : std::as_const(m_rows)) {
        const bool selected = row->section() == section;
        // Rows whose state stays as it was are left alone, so assistive technology hears just of
        // the row that lost the selection and the one that gained it.
        if (selected != row->isSelected()) {
            row->setSelected(selected);
            QAccessible::State state;
            // The event's state names what changed, not its new value, so the same flag is sent
            // for a row gaining and a row losing the selection.
            state.selected = true;
            QAccessibleStateChangeEvent event(row, state);
            QAccessible::updateAccessibility(&event);
        }
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(48, 32, 48, 32);
    auto* column = new QWidget(page);
    column->setMaximumWidth(pageMaxWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    const QString title = settingsSectionInfo(section).title;
    auto* heading = settingsui::text(title, ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    heading->setObjectName(QStringLiteral("settingsPageTitle"));
    setZelmorAccessibleRole(heading, QAccessible::Heading);
    stack->addWidget(heading);
    stack->addWidget(makeContent(section));
    stack->addStretch(1);
    // The column takes the width the layout gives it (at most pageMaxWidth),
    // never only its preferred width: the page's height is measured for the
    // column at that width, and a column narrower than measured would wrap
    // its text onto more lines than the page has room for and squeeze its rows.
    pageLayout->addWidget(column, 1, Qt::AlignTop);
    // Takes the width the column cannot use: in a viewport 800 wide the margins leave 704, the
    // column stops at 520 and the other 184 stays empty on the right.
    pageLayout->addStretch(0);
    // The old page goes on a later turn: the section can change (a session
    // that ends) while one of its controls is still handling its event.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_page = page;
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

// Called by showSection after its check of m_area, which is used here unchecked. The pane is made
// without a parent and gets one when it is added to the column's layout. Some panes take the whole
// area, others just its ports.
QWidget* SettingsScreen::makeContent(MacSettingsSection section)
{
    SettingsArea* area = m_area.data();
    switch (section) {
    case MacSettingsSection::general:
        return new GeneralSettingsPane(area);
    case MacSettingsSection::account:
        return new AccountSettingsPane(area);
    case MacSettingsSection::members:
        return new MembersSettingsPane(area);
    case MacSettingsSection::teams:
        return new TeamsSettingsPane(area->ports());
    case MacSettingsSection::agents:
        return new AgentDefaultsPane(area);
    case MacSettingsSection::tokens:
        return new ApiTokensSettingsPane(area->ports());
    case MacSettingsSection::workers:
        return new WorkersSettingsPane(area);
    case MacSettingsSection::worker:
        return new ThisComputerSettingsPane(area);
    case MacSettingsSection::notifications:
        return new NotificationsSettingsPane(area);
    case MacSettingsSection::prompts:
        return new PromptSettingsPane(area->ports());
    case MacSettingsSection::git:
        return new GitWorkflowPane(area->ports());
    case MacSettingsSection::integrations:
        return new IntegrationsSettingsPane(area->ports());
    }
    // Reached just for a value that matches no case; with no default above, a compiler can point
    // out a section added to the enum without a pane.
    return nullptr;
}

// Relies on showSection having marked a row. The reason is passed on, so the row learns whether
// Tab, a click or code brought the focus.
bool SettingsScreen::focusSelectedSection(Qt::FocusReason reason)
{
    for (SettingsSectionRow* row : std::as_const(m_rows)) {
        if (row->isSelected()) {
            row->setFocus(reason);
            return true;
        }
    }
    return false;
}

void SettingsScreen::focusInEvent(QFocusEvent* event)
{
    // Focus given to the screen itself lands on the selected section.
    if (!focusSelectedSection(event->reason()))
        QWidget::focusInEvent(event);
}

void SettingsScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

} // namespace zelmor
