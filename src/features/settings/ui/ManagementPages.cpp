/*
 * Draws the workers page and the repositories page, each a fixed header and a separator over a
 * body on the surface colour. The workers page builds its widgets once and then just switches
 * their visibility and enabled state. The repositories page instead empties and refills its header
 * action and its body, working from the repositories in the ports and the GitHub status in the
 * administration area. Actions are passed on: adding a worker sets a flag on the settings area,
 * adding a repository opens a sheet, and connecting GitHub opens an external page.
 */
#include "features/settings/ui/ManagementPages.h"

#include "app/DetachedTask.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ManagementHeader.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/IntegrationSettings.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/WorkflowSettings.h"
#include "features/settings/ui/RepositorySheets.h"
#include "features/settings/ui/SettingsPanes.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

QWidget* separator()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain child widget paints no background by itself; this makes it fill with the Window
    // colour set on the next line.
    line->setAutoFillBackground(true);
    setAdaptivePaletteColor(line, QPalette::Window, ZelmorPalette::border());
    return line;
}

// The page's scrolling content. With a name the area is a stop of its own,
// for content without any (the keys scroll it, a ring shows it has the
// focus); without one its controls take the focus and the area follows them.
QScrollArea* scroller(QWidget* content, const QString& name = {})
{
    auto* scroll = new QScrollArea;
    if (name.isEmpty()) {
        scroll->setFocusPolicy(Qt::NoFocus);
    } else {
        scroll->setFocusPolicy(Qt::StrongFocus);
        // The role first: naming it may already build its accessible interface.
        setZelmorAccessibleRole(scroll, QAccessible::Pane);
        scroll->setAccessibleName(name);
        ZelmorFocusRing::attach(scroll, 8);
    }
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so rows stretch with the page instead of
    // keeping their preferred size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // Neither the viewport nor the content fills its background, so the surface colour painted by
    // the page shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches this property on for the widget it receives.
    content->setAutoFillBackground(false);
    return scroll;
}

// One repository: tile, title, default branch and clone address.
QWidget* repositoryRow(const Repo& repo)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("repoRow_") + repo.id);
    row->setMinimumHeight(56);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    ZelmorIdentityTile::Fields tile;
    tile.name = repo.name;
    tile.size = 36;
    layout->addWidget(new ZelmorIdentityTile(tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    const QString title = repositoryRowTitle(repo);
    QFont mono = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    // The hint asks for a fixed-width face in case the family named on the next line is not found
    // as such.
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFamily(QStringLiteral("monospace"));
    auto* branch = text(repo.defaultBranch, mono, ZelmorPalette::foregroundSecondary());
    branch->setContentsMargins(7, 1, 7, 1);
    texts->addWidget(hbox({ selectableText(title, ZelmorPalette::foreground(),
                                ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::DemiBold)),
                              branch },
        8));
    texts->addWidget(selectableText(repoRemotePath(repo.gitUrl), ZelmorPalette::foregroundSecondary(), mono));
    // The text column takes the spare width; the tile keeps its 36 points.
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// ---- workers ------------------------------------------------------------------------

WorkersView::WorkersView(SettingsArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("workersPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Kept as a member because rebuild enables or disables it as the user's rights change.
    m_add = button(QStringLiteral("Add worker"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("addWorker"),
        QStringLiteral("plus"));
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->setAddingWorker(true);
    });
    const ManagementHeader header
        = managementHeader(QStringLiteral("Workers"), QStringLiteral("Machines that run Claude Code and Codex"), m_add);
    layout->addWidget(header.expand);
    layout->addWidget(header.row);
    layout->addWidget(separator());
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 16, 24, 16);
    auto* pane = new WorkersSettingsPane(area);
    // The page header already introduces the workers, so the pane's own introduction would repeat
    // it.
    pane->setIntroVisible(false);
    pane->setMaximumWidth(980);
    contentLayout->addWidget(pane, 0, Qt::AlignTop | Qt::AlignLeft);
    contentLayout->addStretch(1);
    // No name is passed, so the area is not a focus stop; the pane's controls take the focus
    // instead.
    m_list = scroller(content);
    layout->addWidget(m_list, 1);
    m_empty = new EmptyStateView(QStringLiteral("desktopcomputer"), QStringLiteral("No workers yet"),
        QStringLiteral("Add a worker, then run \"zelmor worker connect --token-stdin\" on a Mac or Linux machine to "
                       "bring it online."),
        QStringLiteral("Add worker"), [this] {
            if (m_area)
                m_area->setAddingWorker(true);
        });
    // Has the same stretch as the list. Rebuild shows exactly one of the two, which then fills the
    // page below the header.
    layout->addWidget(m_empty, 1);
    // Without an area nothing is connected and rebuild returns at once. Both signals may call
    // rebuild directly, as it replaces no widgets.
    if (area) {
        connect(area->ports(), &SettingsPorts::changed, this, &WorkersView::rebuild);
        connect(area, &SettingsArea::screenChanged, this, &WorkersView::rebuild);
    }
    rebuild();
}

void WorkersView::rebuild()
{
    if (!m_area)
        return;
    SettingsPorts* ports = m_area->ports();
    const bool admin = ports->canAdministerOrg();
    m_add->setEnabled(admin);
    const bool none = ports->workers().isEmpty();
    // The list keeps presenting the sheets; with no workers the empty state stands in front of it.
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    // Disables the whole view, and with it the view's own Add worker button, in step with the one
    // in the header.
    m_empty->setEnabled(admin);
}

void WorkersView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
}

// ---- repositories ---------------------------------------------------------------------

RepositoriesView::RepositoriesView(SettingsArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    setObjectName(QStringLiteral("repositoriesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header receives an empty box once; rebuild later swaps the button inside it without
    // building the header again.
    auto* actions = new QWidget;
    m_actions = new QVBoxLayout(actions);
    m_actions->setContentsMargins(0, 0, 0, 0);
    const ManagementHeader header = managementHeader(
        QStringLiteral("Repositories"), QStringLiteral("GitHub repositories available to your workers"), actions);
    layout->addWidget(header.expand);
    layout->addWidget(header.row);
    layout->addWidget(separator());
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    layout->addLayout(m_body, 1);
    if (area && area->ports()) {
        connect(area->ports(), &SettingsPorts::changed, this, &RepositoriesView::scheduleRebuild);
        // The GitHub status belongs to an organisation, so a switch fetches it again; the redraw
        // then comes through githubStatusChanged.
        connect(area->ports(), &SettingsPorts::selectedOrgChanged, this, [this] {
            if (m_area && m_area->ports()->administration())
                detachTask(m_area->ports()->administration()->refreshGitHubStatus(false));
        });
        if (OrganizationAdminArea* admin = area->ports()->administration()) {
            connect(admin, &OrganizationAdminArea::githubStatusChanged, this, &RepositoriesView::scheduleRebuild);
            detachTask(admin->refreshGitHubStatus(false));
        }
    }
    // Draws from what is held now, without waiting for the status fetch started above.
    rebuild();
}

void RepositoriesView::scheduleRebuild()
{
    // A rebuild replaces the buttons, including one that may have the keyboard focus, so it runs
    // inside rebuildKeepingFocus. The constructor calls rebuild directly, having no focus to keep
    // yet.
    rebuildOnce(this, m_pending, [this] { rebuildKeepingFocus(this, [this] { rebuild(); }); });
}

void RepositoriesView::openAddSheet()
{
    if (!m_area)
        return;
    // Parented to the window rather than to anything in the page body, so a rebuild while the
    // sheet is open does not take it away.
    auto* sheet = new AddGitHubRepositorySheet(m_area->ports(), window());
    sheet->open();
}

void RepositoriesView::rebuild()
{
    if (!m_area)
        return;
    SettingsPorts* ports = m_area->ports();
    OrganizationAdminArea* admin = ports->administration();
    // With no administration area the page state is built from an absent status, the same as
    // before a first answer has arrived.
    const RepositoriesPageState state(
        admin ? admin->githubStatus() : std::optional<GitHubStatusResponse>(), ports->canAdministerOrg());
    // Both layouts are emptied before anything is added, because the function can return early for
    // an empty list and would otherwise leave old rows behind.
    clearLayout(m_actions);
    clearLayout(m_body);
    const QPointer<SettingsPorts> portsGuard(ports);
    const std::optional<QUrl> installUrl = state.installUrl;
    // Shared by the header button and the empty view. It captures copies and a guarded pointer
    // because both keep it after this function returns; with no install URL a click does nothing.
    const auto connectGitHub = [portsGuard, installUrl] {
        if (portsGuard && installUrl)
            portsGuard->openExternalUrl(*installUrl);
    };
    switch (state.headerAction()) {
    case RepositoriesPageState::Action::addRepository: {
        auto* add = button(QStringLiteral("Add repository"), ZelmorCompactButtonStyle::Emphasis::quiet,
            QStringLiteral("addRepository"), QStringLiteral("plus"));
        connect(add, &QAbstractButton::clicked, this, &RepositoriesView::openAddSheet);
        m_actions->addWidget(add);
        break;
    }
    case RepositoriesPageState::Action::connectGitHub: {
        auto* connectButton = button(QStringLiteral("Connect GitHub"), ZelmorCompactButtonStyle::Emphasis::quiet,
            QStringLiteral("connectGitHub"), QStringLiteral("link"));
        // Connecting asks for the owner, a separate check from the canAdministerOrg right that the
        // page state was built with.
        connectButton->setEnabled(isOwner(ports->orgDetail()));
        connect(connectButton, &QAbstractButton::clicked, this, connectGitHub);
        m_actions->addWidget(connectButton);
        break;
    }
    case RepositoriesPageState::Action::loading: {
        auto* spinner = text(QStringLiteral("…"), ZelmorFonts::font(ZelmorFonts::TextStyle::callout),
            ZelmorPalette::foregroundTertiary());
        // The visible text is a lone ellipsis, so the accessible name says what it means.
        spinner->setAccessibleName(QStringLiteral("Loading"));
        m_actions->addWidget(spinner);
        break;
    }
    }
    if (const auto bar = state.connectionBar()) {
        auto* dot = new QWidget;
        dot->setFixedSize(7, 7);
        setAdaptiveStyleSheet(dot, [] {
            // The colour is written with its alpha part, so a translucent palette colour stays
            // translucent. The radius of 3 is half of the 7 point side, rounded down, which makes
            // a dot.
            return QStringLiteral("background: %1; border-radius: 3px;")
                .arg(ZelmorPalette::success().color().name(QColor::HexArgb));
        });
        auto* row = hbox({ dot,
                             text(bar->first, ZelmorFonts::font(ZelmorFonts::TextStyle::callout),
                                 ZelmorPalette::foregroundSecondary()) },
            8);
        auto* barBox = new QWidget;
        barBox->setObjectName(QStringLiteral("githubConnection"));
        // Joins both halves of the bar into one phrase, so it is read as a single statement.
        barBox->setAccessibleName(bar->first + QStringLiteral(", ") + bar->second);
        barBox->setMinimumHeight(36);
        auto* barLayout = new QHBoxLayout(barBox);
        barLayout->setContentsMargins(20, 0, 20, 0);
        barLayout->addWidget(row, 1);
        barLayout->addWidget(
            text(bar->second, ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundTertiary()));
        m_body->addWidget(barBox);
    }
    const QList<Repo> repos = ports->repos();
    if (repos.isEmpty()) {
        // Both stay empty when the state offers no action, and the empty view then gets its
        // message without a button.
        std::optional<QString> actionTitle;
        std::function<void()> action;
        if (const std::optional<RepositoriesPageState::Action> emptyAction = state.emptyAction()) {
            if (*emptyAction == RepositoriesPageState::Action::addRepository) {
                actionTitle = QStringLiteral("Add repository");
                action = [this] { openAddSheet(); };
            } else {
                actionTitle = QStringLiteral("Connect GitHub");
                action = connectGitHub;
            }
        }
        m_body->addWidget(new EmptyStateView(QStringLiteral("shippingbox"), QStringLiteral("No repositories yet"),
                              state.emptyMessage(), actionTitle, action),
            1);
        return;
    }
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("repositoryList"));
    card->setMaximumWidth(980);
    setAdaptiveStyleSheet(card, [] {
        // The selector names the card, so the background and rounded corners do not spread to the
        // labels and rows inside it.
        return QStringLiteral("#repositoryList { background: %1; border-radius: 14px; }")
            .arg(ZelmorPalette::windowBackground().color().name(QColor::HexArgb));
    });
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (qsizetype index = 0; index < repos.size(); ++index) {
        list->addWidget(repositoryRow(repos.at(index)));
        // Lines go between rows and not after the last: three repositories get two lines, and a
        // single one gets none.
        if (index + 1 < repos.size()) {
            auto* line = separator();
            line->setContentsMargins(16, 0, 0, 0);
            list->addWidget(line);
        }
    }
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);
    // The list takes the page's width, up to its 980 points.
    contentLayout->addWidget(card);
    // Takes up the spare height, so a short list stays at the top instead of spreading its rows.
    contentLayout->addStretch(1);
    // The rows have no buttons or fields, so the area is given a name and becomes a keyboard stop
    // of its own that the keys can scroll.
    m_body->addWidget(scroller(content, QStringLiteral("Repositories")), 1);
}

void RepositoriesView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::surface().color());
}

} // namespace zelmor
