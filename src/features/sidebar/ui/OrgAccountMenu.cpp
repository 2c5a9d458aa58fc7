/*
 * Builds the sidebar's account menu from the model and carries out the entry the user picks.
 * Signals from the model and its areas lead to refresh, which rebuilds the options, selection,
 * accessible name and tooltip and then repaints the trigger row. The row stores no text of its
 * own: it asks the menu for title and status each time it paints. A selection arrives in choose,
 * which tells entries apart by id alone and either signals the host or calls the model.
 */
#include "features/sidebar/ui/OrgAccountMenu.h"

#include "app/AppModel.h"
#include "app/ModelPorts.h"
#include "app/OrganisationModelHooks.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "networking/SessionEpochBox.h"

#include <QPainter>

namespace zelmor {

namespace {

// The trigger row: identity tile, organisation name, chevron, optional badge.
class OrgAccountLabel : public QWidget {
public:
    // Runs while the menu's base class is still being constructed, so it may only store the
    // pointer; title and status need members that do not exist yet.
    OrgAccountLabel(OrgAccountMenu* menu, qreal height, bool showsIndicator)
        : m_menu(menu)
        , m_showsIndicator(showsIndicator)
    {
        setFixedHeight(int(height));
        // Clicks pass through to the menu underneath, which acts as the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return { 160, height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const auto status = m_menu->status();
        ZelmorIdentityTile::Fields tile;
        tile.name = m_menu->title();
        tile.size = 16;
        tile.status = status;
        ZelmorIdentityTile::paintTile(painter, QPointF(8, bounds.center().y() - 8), tile, nullptr);
        // The badge is laid out from the right edge inwards, and the title gets what is left. In a
        // row 200 wide with a 40 wide label, the text spans 152 to 192, the dot 142 to 148, and
        // right ends at 134.
        qreal right = bounds.width() - 8;
        if (m_showsIndicator && status) {
            painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::Medium));
            const int width = painter.fontMetrics().horizontalAdvance(status->shortLabel);
            painter.setPen(ZelmorPalette::textSecondary().color());
            painter.drawText(QRectF(right - width, 0, width, bounds.height()), Qt::AlignVCenter, status->shortLabel);
            right -= width + 4 + 6;
            painter.setPen(Qt::NoPen);
            painter.setBrush(status->color.color());
            painter.drawEllipse(QRectF(right, bounds.center().y() - 3, 6, 6));
            right -= 8;
        }
        painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
        const qreal left = 8 + 15 + 8;
        // The two eights reserve the gap after the title and the chevron itself, so a long title
        // is elided before it can push the chevron into the badge.
        const int available = int(right - left - 8 - 8);
        const QString title = painter.fontMetrics().elidedText(m_menu->title(), Qt::ElideRight, available);
        const int titleWidth = painter.fontMetrics().horizontalAdvance(title);
        painter.setPen(ZelmorPalette::textPrimary().color());
        painter.drawText(QRectF(left, 0, titleWidth + 1, bounds.height()), Qt::AlignVCenter, title);
        // Placed after the measured title, not at the row's edge, so the chevron follows a short
        // name closely.
        ZelmorSymbols::paint(&painter, QRectF(left + titleWidth + 8, bounds.center().y() - 4, 8, 8),
            QStringLiteral("chevron.down"), ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::semibold);
    }

private:
    OrgAccountMenu* m_menu;
    bool m_showsIndicator;
};

} // namespace

// The model must exist here, since its signals and areas are connected directly. Later methods
// test m_model, a QPointer that becomes null when the model is destroyed.
OrgAccountMenu::OrgAccountMenu(
    AppModel* model, qreal height, bool fillsWidth, bool showsConnectionIndicator, QWidget* parent)
    : ZelmorMenu(ZelmorMenuChrome::runtime, new OrgAccountLabel(this, height, showsConnectionIndicator), parent)
    , m_model(model)
    , m_fillsWidth(fillsWidth)
    , m_showsConnectionIndicator(showsConnectionIndicator)
{
    setObjectName(QStringLiteral("orgAccountMenu"));
    setEmptyMessage(QStringLiteral("No organizations"));
    setPanelWidth(240);
    setMaxListHeight(288);
    setArrowEdge(ZelmorArrowEdge::bottom);
    setSearchPlaceholder(std::nullopt);
    // The trigger's style is applied again each time the menu opens or
    // closes; the row keeps its own height and width through it.
    const auto keepSize = [this, height] {
        setFixedHeight(int(height));
        if (m_fillsWidth)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    };
    // Needed once directly, because presentedChanged has not fired yet and the row would otherwise
    // start without its fixed height.
    keepSize();
    connect(this, &ZelmorMenu::presentedChanged, this, keepSize);
    connect(this, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) { choose(option.id); });
    connect(model, &AppModel::userChanged, this, &OrgAccountMenu::refresh);
    connect(&model->area<RealtimeArea>(), &RealtimeArea::connectionChanged, this, &OrgAccountMenu::refresh);
    // One loop can serve these signals because their pointers have the same type; a signal with
    // other parameters needs its own connect.
    for (auto signal : { &OrganisationArea::selectedOrgChanged, &OrganisationArea::orgsChanged,
             &OrganisationArea::workspaceFreshnessChanged })
        connect(&model->area<OrganisationArea>(), signal, this, &OrgAccountMenu::refresh);
    // Fills the menu at once instead of waiting for the first change in the model.
    refresh();
}

QString OrgAccountMenu::title() const
{
    if (!m_model || !m_model->area<OrganisationArea>().selectedOrg())
        return QStringLiteral("No organization");
    return m_model->area<OrganisationArea>().selectedOrg()->name;
}

std::optional<ZelmorIdentityStatus> OrgAccountMenu::status() const
{
    if (!m_model)
        return std::nullopt;
    return ZelmorIdentityStatus::connectionStatus(
        m_model->area<RealtimeArea>().connection(), m_model->area<OrganisationArea>().workspaceFreshness());
}

void OrgAccountMenu::setSettingsAvailable(bool available)
{
    // The value feeds both the disabled look from optionsFor and the check in choose, so the
    // options have to be rebuilt with it.
    m_settingsAvailable = available;
    refresh();
}

// Depends on its arguments alone. The ids given here are the contract with choose: a new fixed
// entry needs a branch there, or it is looked up as an organisation and does nothing.
QList<ZelmorMenuOption> OrgAccountMenu::optionsFor(
    const QList<Org>& orgs, const std::optional<User>& user, bool settingsAvailable)
{
    ZelmorMenuOption settings;
    settings.id = QStringLiteral("settings");
    settings.title = QStringLiteral("Settings");
    settings.searchAliases = QStringLiteral("preferences");
    settings.shortcut = QStringLiteral("Ctrl+,");
    ZelmorMenuOption members;
    members.id = QStringLiteral("members");
    members.title = QStringLiteral("Invite and manage members");
    members.searchAliases = QStringLiteral("invite team seats");
    if (!settingsAvailable) {
        for (ZelmorMenuOption* option : { &settings, &members }) {
            option->isEnabled = false;
            option->detail = settingsUnavailableReason;
        }
    }
    ZelmorMenuOption switcher;
    switcher.id = QStringLiteral("switch");
    switcher.title = QStringLiteral("Switch workspace");
    switcher.searchAliases = QStringLiteral("organization org");
    switcher.isSeparatorBefore = true;
    // The address heads the submenu as a disabled line that shows which account is signed in; it
    // is left out when there is no user or the address is empty.
    if (user && !user->email.isEmpty()) {
        ZelmorMenuOption email;
        email.id = QStringLiteral("account-email");
        email.title = user->email;
        email.isEnabled = false;
        switcher.children.append(email);
    }
    for (const Org& org : orgs) {
        ZelmorMenuOption entry;
        // Organisation ids share one namespace with the fixed ids, and choose tests the fixed ones
        // first.
        entry.id = org.id;
        entry.title = org.name;
        entry.leading = ZelmorMenuLeading::identity(org.name, 16, org.image);
        switcher.children.append(entry);
    }
    ZelmorMenuOption logout;
    logout.id = QStringLiteral("logout");
    logout.title = QStringLiteral("Log out");
    logout.searchAliases = QStringLiteral("sign out");
    logout.isSeparatorBefore = true;
    logout.tone = ZelmorMenuTone::danger;
    return { settings, members, switcher, logout };
}

void OrgAccountMenu::refresh()
{
    if (!m_model)
        return;
    setOptions(optionsFor(m_model->area<OrganisationArea>().orgs(), m_model->user(), m_settingsAvailable));
    // With no organisation selected an empty id is passed.
    setSelectedId(m_model->area<OrganisationArea>().selectedOrg() ? m_model->area<OrganisationArea>().selectedOrg()->id
                                                                  : QString());
    const auto current = status();
    // The connection status is added in words, so it also reaches users who cannot see the
    // coloured dot. It is included even when the visible badge is turned off.
    setAccessibleName(
        current ? QStringLiteral("Switch organization, ") + current->label : QStringLiteral("Switch organization"));
    setToolTip(plainToolTip(current ? title() + QStringLiteral(" · ") + current->label : title()));
    update();
    // The trigger row is a child widget that reads title and status while painting, so it has to
    // be repainted explicitly.
    for (QWidget* child : findChildren<QWidget*>())
        child->update();
}

bool OrgAccountMenu::givesFocusBackAfter(const ZelmorMenuOption& option) const
{
    // Logging out replaces the workspace with the sign-in screen.
    return option.id != QLatin1String("logout");
}

void OrgAccountMenu::choose(const QString& id)
{
    // Comes before the model check and the id tests, so the callback runs even for a choice that
    // then has no effect.
    if (m_onAction)
        m_onAction();
    if (!m_model)
        return;
    if (id == QLatin1String("settings")) {
        // Checked again here because choose is public and can be called without going through the
        // disabled menu entry.
        if (m_settingsAvailable)
            emit settingsRequested(QStringLiteral("general"));
    } else if (id == QLatin1String("members")) {
        if (m_settingsAvailable)
            emit settingsRequested(QStringLiteral("members"));
    } else if (id == QLatin1String("logout")) {
        m_model->signOut();
    } else if (id == QLatin1String("account-email") || id == QLatin1String("switch")) {
        // These two are a caption and a submenu parent, so choosing them changes nothing.
        return;
    } else {
        const auto& orgs = m_model->area<OrganisationArea>().orgs();
        const auto found = std::find_if(orgs.begin(), orgs.end(), [&id](const Org& org) { return org.id == id; });
        // An id no longer in the list, or that of the organisation already selected, is ignored,
        // so no needless switch is started.
        if (found == orgs.end()
            || (m_model->area<OrganisationArea>().selectedOrg()
                && m_model->area<OrganisationArea>().selectedOrg()->id == id))
            return;
        m_model->area<OrganisationModelHooks>().selectOrg(*found);
    }
}

} // namespace zelmor
