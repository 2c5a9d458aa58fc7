/*
 * Builds the settings panes for general preferences, account, members, workers, this computer,
 * notifications and agent defaults. Each pane derives from SettingsPaneBase, which splits it into
 * a static part made once and a dynamic part for what varies, and calls rebuild() again after the
 * area or its ports report a change. Controls write their values to SettingsArea, and rebuild()
 * reads the state back, so the model and not the widget decides what is shown. Most dynamic parts
 * are cleared and refilled; the workers pane instead matches its widgets to the workers by id, to
 * keep focus and unchanged rows.
 */
#include "features/settings/ui/SettingsPanes.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorSettingsLayout.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/settings/AgentDefaultsOptions.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/ui/IdentityImageSetting.h"
#include "features/settings/ui/ProviderUsageViews.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "features/settings/ui/WorkerSettingsDialogs.h"
#include "features/settings/ui/WorkerSettingsRow.h"
#include "models/RelativeAgeText.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

QFont bodyFont(QFont::Weight weight = QFont::Normal)
{
    return ZelmorFonts::font(ZelmorFonts::TextStyle::body, weight);
}

// Returns a box without a parent, so the caller has to put it into a layout; until then it would
// open as a window of its own if shown.
QWidget* vstack(int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// The cast is unchecked: pass only boxes made by vstack(), whose layout is known to be a
// QVBoxLayout.
QVBoxLayout* layoutOf(QWidget* box)
{
    return static_cast<QVBoxLayout*>(box->layout());
}

// Runs detached from the pane, so the area is held by a guarded pointer and the id by value. If
// the area has gone before the task starts, nothing is sent.
QCoro::Task<> revokeDeviceTask(QPointer<SettingsArea> area, QString id)
{
    if (area && area->ports())
        co_await area->ports()->revokeNativeDevice(id);
}

QCoro::Task<> signOutTask(QPointer<SettingsArea> area)
{
    if (area && area->ports())
        co_await area->ports()->signOut();
}

// Sets the options before the selection, so that the selected id already has an entry. It doesn't
// block signals itself; a caller whose handler treats a selection as the user's pick has to do
// that, as AgentDefaultsPane::rebuild() does.
void setSelectOptions(ZelmorSelect* select, const QList<AgentDefaultsOption>& options, const QString& selection)
{
    QList<ZelmorMenuOption> menu;
    for (const AgentDefaultsOption& option : options) {
        ZelmorMenuOption entry(option.id, option.title);
        entry.providerId = option.providerId;
        if (!option.searchAliases.isEmpty())
            entry.searchAliases = option.searchAliases;
        menu.append(entry);
    }
    select->setOptions(menu);
    select->setSelection(selection);
}

} // namespace

// ---- base ------------------------------------------------------------------------

SettingsPaneBase::SettingsPaneBase(SettingsArea* area, QWidget* parent)
    : QWidget(parent)
    , m_area(area)
{
    // The area and its ports must exist here, since both are used for the connections below. The
    // base doesn't call rebuild(): the widgets of the derived pane don't exist yet, so each
    // derived constructor calls it as its own last step.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    // The static part holds controls that must survive a change, with their focus and any text
    // being typed. The dynamic part belongs to rebuild(), which may clear it at any time.
    m_static = new QVBoxLayout;
    m_static->setSpacing(16);
    m_dynamic = new QVBoxLayout;
    m_dynamic->setSpacing(0);
    outer->addLayout(m_static);
    outer->addLayout(m_dynamic);
    connect(area, &SettingsArea::screenChanged, this, &SettingsPaneBase::scheduleRebuild);
    connect(area->ports(), &SettingsPorts::changed, this, &SettingsPaneBase::scheduleRebuild);
}

// The area is tested when the rebuild runs and not when it is asked for, because it may go away in
// between. That test is why the rebuild() methods use m_area without one of their own.
void SettingsPaneBase::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] {
        if (m_area)
            rebuild();
    });
}

// ---- general -------------------------------------------------------------------------

GeneralSettingsPane::GeneralSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    m_appearance = new ZelmorSegmentedControl(
        { { QStringLiteral("dark"), QStringLiteral("Dark") }, { QStringLiteral("auto"), QStringLiteral("Auto") },
            { QStringLiteral("light"), QStringLiteral("Light") } },
        area->appearance());
    m_appearance->setObjectName(QStringLiteral("appearance"));
    m_appearance->setAccessibleName(QStringLiteral("Appearance"));
    connect(m_appearance, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        if (!m_area)
            return;
        // The whole app follows at once. The choice goes to the appearance
        // itself rather than through a re-read of the store: the window's
        // appearance may read another store than the one the area writes.
        // The area stores the chosen value last, so "auto" stays stored.
        const QString chosen = value.toString();
        // Stays empty for any value other than "dark" and "light". Picking "auto" therefore gives
        // the appearance no setting of its own, while the area still receives the text "auto".
        std::optional<Appearance> setting;
        if (chosen == QLatin1String("dark"))
            setting = Appearance::dark;
        else if (chosen == QLatin1String("light"))
            setting = Appearance::light;
        ZelmorAppearance::shared().setAppearanceSetting(setting);
        m_area->setAppearance(chosen);
    });
    staticLayout()->addWidget(row(QStringLiteral("Appearance"), m_appearance));

    m_editor = new ZelmorSelect;
    m_editor->setObjectName(QStringLiteral("openCodeIn"));
    m_editor->setAccessibleName(QStringLiteral("Open code in"));
    m_editor->setPlaceholder(QStringLiteral("No editor found"));
    m_editor->setFieldWidth(280);
    // Read once, so an editor installed while the pane is open shows up only in a pane made later.
    const QList<CodeEditor> installed = area->ports()->installedEditors();
    QList<ZelmorMenuOption> options;
    for (const CodeEditor& editor : installed)
        options.append(ZelmorMenuOption(editor.id, editor.name)
                           .withSymbol(QStringLiteral("chevron.left.forwardslash.chevron.right")));
    // An empty list would leave nothing to show, so a disabled entry with an empty id takes its
    // place. The empty selection chosen below matches that id.
    if (options.isEmpty()) {
        ZelmorMenuOption none(QString(), QStringLiteral("No editor found"));
        none.isEnabled = false;
        options.append(none);
    }
    m_editor->setOptions(options);
    m_editor->setEnabled(!installed.isEmpty());
    // The stored editor when it is installed, else the first one; the store keeps its value until a pick.
    QString shown = installed.isEmpty() ? QString() : installed.first().id;
    // With editors a and b installed, a stored b replaces the first choice, while a stored c
    // matches nothing and leaves a shown.
    for (const CodeEditor& editor : installed)
        if (editor.id == area->preferredEditorID())
            shown = editor.id;
    // Comes before the connection below, so that showing the first editor as a fallback isn't
    // stored as if the user had picked it.
    m_editor->setSelection(shown);
    connect(m_editor, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        if (m_area)
            m_area->setPreferredEditorID(id);
    });
    staticLayout()->addWidget(row(QStringLiteral("Open code in"), m_editor));
    staticLayout()->addWidget(note(QStringLiteral("Used by “Open in editor” for tasks that run on this computer. The "
                                                  "Files app and the folder path are always available."),
        ZelmorPalette::foregroundSecondary()));
    // A complete pane of its own, with its own connections and rebuild(), which is why rebuild()
    // here has only the appearance to refresh.
    staticLayout()->addWidget(new ComposerPreferencesPane(area));
    QVariantMap bundle;
    // appVersionString() is given a map with the key a macOS bundle uses for its version, so the
    // application's version is put in under that key.
    bundle.insert(QStringLiteral("CFBundleShortVersionString"), QCoreApplication::applicationVersion());
    QFont version = bodyFont();
    QLabel* versionText = selectableText(appVersionString(bundle), ZelmorPalette::foregroundSecondary(), version);
    versionText->setObjectName(QStringLiteral("appVersion"));
    staticLayout()->addWidget(row(QStringLiteral("Version"), versionText));
    rebuild();
}

// Takes the selection from the area, so that an appearance set elsewhere shows here too. The
// editor select isn't refreshed; it keeps what the constructor or the user chose.
void GeneralSettingsPane::rebuild()
{
    m_appearance->setSelection(m_area->appearance());
}

// ---- composer preferences ----------------------------------------------------------------

ComposerPreferencesPane::ComposerPreferencesPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    // Each segment carries its enum value as an int, and the handler below turns it back into the
    // enum. The numbers are therefore used only between these two places and rebuild().
    m_submit = new ZelmorSegmentedControl({ { int(SubmitShortcut::enter), QStringLiteral("Return") },
        { int(SubmitShortcut::modEnter), QStringLiteral("Ctrl Return") } });
    m_submit->setObjectName(QStringLiteral("sendWith"));
    m_submit->setAccessibleName(QStringLiteral("Send with"));
    connect(m_submit, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        // The control moves when the service's answer has been applied.
        m_submit->setSelection(int(shownSubmitShortcut(m_area->ports()->preferences())));
        m_area->chooseSubmitShortcut(SubmitShortcut(value.toInt()));
    });
    m_whileWorking = new ZelmorSegmentedControl({ { int(WhileWorkingBehavior::steer), QStringLiteral("Steer") },
        { int(WhileWorkingBehavior::queue), QStringLiteral("Queue") } });
    m_whileWorking->setObjectName(QStringLiteral("whileWorking"));
    m_whileWorking->setAccessibleName(QStringLiteral("While the agent is working"));
    connect(m_whileWorking, &ZelmorSegmentedControl::selectionWritten, this, [this](const QVariant& value) {
        // Puts the control back on the value the service has confirmed before the new one is sent,
        // just as for the submit shortcut. If the change fails, the control already shows the
        // right segment.
        m_whileWorking->setSelection(int(shownWhileWorking(m_area->ports()->preferences())));
        m_area->chooseWhileWorking(WhileWorkingBehavior(value.toInt()));
    });
    // Both notes start out empty; the rebuild() at the end of the constructor gives them their
    // text.
    m_submitNote = new ZelmorSettingsNote(QString(), ZelmorPalette::foregroundSecondary());
    m_submitNote->setObjectName(QStringLiteral("sendWithNote"));
    m_whileWorkingNote = new ZelmorSettingsNote(QString(), ZelmorPalette::foregroundSecondary());
    m_whileWorkingNote->setObjectName(QStringLiteral("whileWorkingNote"));
    staticLayout()->setSpacing(12);
    staticLayout()->addWidget(row(QStringLiteral("Send with"), m_submit));
    staticLayout()->addWidget(m_submitNote);
    staticLayout()->addSpacing(4);
    staticLayout()->addWidget(row(QStringLiteral("While working"), m_whileWorking));
    staticLayout()->addWidget(m_whileWorkingNote);
    rebuild();
}

// Takes both values from one copy of the preferences and derives control and note from the same
// value, so a note can't describe another choice than the one marked.
void ComposerPreferencesPane::rebuild()
{
    const UserPreferences preferences = m_area->ports()->preferences();
    const SubmitShortcut submit = shownSubmitShortcut(preferences);
    const WhileWorkingBehavior whileWorking = shownWhileWorking(preferences);
    m_submit->setSelection(int(submit));
    m_whileWorking->setSelection(int(whileWorking));
    // The accessible name is kept apart from the label's text, so both have to be set or a screen
    // reader would go on reading the old note.
    m_submitNote->label()->setText(submitShortcutNote(submit));
    m_submitNote->setAccessibleName(submitShortcutNote(submit));
    m_whileWorkingNote->label()->setText(whileWorkingNote(whileWorking));
    m_whileWorkingNote->setAccessibleName(whileWorkingNote(whileWorking));
}

// ---- account ------------------------------------------------------------------------------

AccountSettingsPane::AccountSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    // The picture rows keep their own state across changes of the account.
    staticLayout()->addWidget(new IdentityImageSetting(area->ports(), std::nullopt));
    // An empty container that holds the place of the organization's picture row. rebuild() fills
    // it when the organization is known, and its position among the static widgets doesn't change.
    m_orgImageHost = new QWidget;
    auto* host = new QVBoxLayout(m_orgImageHost);
    host->setContentsMargins(0, 0, 0, 0);
    staticLayout()->addWidget(m_orgImageHost);
    rebuild();
}

// Clears and refills the account rows, the device list and the footer on each run. The picture
// rows lie outside that part and are left alone unless the organization changes.
void AccountSettingsPane::rebuild()
{
    clearLayout(dynamicLayout());
    SettingsPorts* ports = m_area->ports();
    QVBoxLayout* layout = dynamicLayout();
    layout->setSpacing(16);
    const std::optional<Org> org = ports->selectedOrg();
    const std::optional<QString> orgId = org ? std::optional<QString>(org->id) : std::nullopt;
    // Compares ids so that only a switch replaces the picture row. Going from A to B removes the
    // row of A and makes one for B, going to no organization leaves the host empty, and another
    // change within A keeps the row and its state.
    if (orgId != m_orgImageId) {
        m_orgImageId = orgId;
        clearLayout(m_orgImageHost->layout());
        if (orgId)
            m_orgImageHost->layout()->addWidget(new IdentityImageSetting(ports, orgId));
    }
    // Hidden without an organization, so that the empty host doesn't take up a gap in the layout.
    m_orgImageHost->setVisible(orgId.has_value());
    const std::optional<User> user = ports->user();
    const QString dash = QStringLiteral("—");
    layout->addWidget(row(QStringLiteral("Name"), text(user ? user->name : dash, bodyFont())));
    layout->addWidget(row(
        QStringLiteral("Email"), selectableText(user ? user->email : dash, ZelmorPalette::foreground(), bodyFont())));
    layout->addWidget(row(QStringLiteral("Organization"), text(org ? org->name : dash, bodyFont())));
    layout->addWidget(sectionLabel(QStringLiteral("Trusted devices")));

    QList<NativeDeviceInfo> devices = ports->nativeDevices();
    // Works on a local copy, so the model's list keeps its revoked devices. With three devices of
    // which two are revoked, one row remains, and with all of them revoked the note below is
    // shown.
    devices.removeIf([](const NativeDeviceInfo& device) { return device.revokedAt.has_value(); });
    if (devices.isEmpty()) {
        layout->addWidget(note(
            QStringLiteral("No device has been trusted for this account yet."), ZelmorPalette::foregroundSecondary()));
    } else {
        QWidget* list = vstack(0);
        list->setObjectName(QStringLiteral("trustedDevices"));
        for (int index = 0; index < devices.size(); ++index) {
            const NativeDeviceInfo& device = devices.at(index);
            // A divider goes before every row but the first, so three devices get two dividers and
            // none is left at either end.
            if (index > 0)
                layoutOf(list)->addWidget(new RowDivider);
            QWidget* names = vstack(4);
            layoutOf(names)->addWidget(text(device.name, bodyFont()));
            layoutOf(names)->addWidget(
                text(device.current ? QStringLiteral("This device")
                                    : QStringLiteral("Last used ") + settingsDateTime(device.lastSeenAt),
                    ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundSecondary()));
            QWidget* revoke = nullptr;
            // The device in use gets no button here; the user leaves it with "Sign out" below.
            if (!device.current) {
                ZelmorCompactButton* button
                    = destructiveButton(QStringLiteral("Revoke"), QStringLiteral("revokeDevice"));
                button->setAccessibleName(QStringLiteral("Revoke ") + device.name);
                // The id is copied because `device` refers into a list that ends with this call,
                // while the button is pressed later.
                connect(button, &QAbstractButton::clicked, this,
                    [area = m_area, id = device.id] { detachTask(revokeDeviceTask(area, id)); });
                revoke = button;
            }
            QWidget* deviceRow = hbox({ names }, 12, true);
            // Added after the box is made, since the button may be missing. The cast relies on
            // hbox() giving its box a QHBoxLayout.
            if (revoke)
                static_cast<QHBoxLayout*>(deviceRow->layout())->addWidget(revoke);
            deviceRow->layout()->setContentsMargins(0, 12, 0, 12);
            layoutOf(list)->addWidget(deviceRow);
        }
        layout->addWidget(list);
    }
    ZelmorCompactButton* signOut = destructiveButton(QStringLiteral("Sign out"), QStringLiteral("signOut"));
    // The task holds the area and not the pane, so signing out goes on even if the pane is
    // destroyed meanwhile.
    connect(signOut, &QAbstractButton::clicked, this, [area = m_area] { detachTask(signOutTask(area)); });
    layout->addWidget(footerRow(signOut, nullptr));
}

// ---- members ------------------------------------------------------------------------------

MembersSettingsPane::MembersSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    // Made once and kept for the pane's lifetime, although it is shown within the dynamic part. It
    // has no parent until rebuild() at the end of the constructor puts it into that layout.
    m_form = vstack(16);
    layoutOf(m_form)->addWidget(sectionLabel(QStringLiteral("Invite")));
    QWidget* field = textField(QStringLiteral("name@company.com"), QStringLiteral("Invite email"), 260, &m_email);
    m_email->setObjectName(QStringLiteral("inviteEmail"));
    // A draft address is kept in the area, so it is still there when the user leaves this pane and
    // comes back.
    m_email->setText(area->inviteEmail());
    m_invite
        = button(QStringLiteral("Invite"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("sendInvite"));
    layoutOf(m_form)->addWidget(row(QStringLiteral("Email"), hbox({ field, m_invite }, 8)));
    auto* outcome = new QWidget;
    m_outcome = new QVBoxLayout(outcome);
    m_outcome->setContentsMargins(0, 0, 0, 0);
    layoutOf(m_form)->addWidget(outcome);
    // textEdited comes only from the user's typing, not from setText(). The text that rebuild()
    // writes into the field is therefore not sent back to the area as an edit.
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_area)
            m_area->setInviteEmail(text);
    });
    connect(m_email, &QLineEdit::returnPressed, this, &MembersSettingsPane::send);
    connect(m_invite, &QAbstractButton::clicked, this, &MembersSettingsPane::send);
    rebuild();
}

// Return in the field and the button both end here. The condition is asked again because Return
// doesn't pass through the button and so isn't held back when that is disabled.
void MembersSettingsPane::send()
{
    if (m_area && m_area->canSendInvite())
        detachTask(m_area->sendInvite());
}

void MembersSettingsPane::rebuild()
{
    SettingsPorts* ports = m_area->ports();
    const std::optional<Org> org = ports->selectedOrg();
    const std::optional<OrgDetailResponse> detail = ports->orgDetail();

    // The form's own widgets stay put so typing and focus survive a change.
    if (m_email->text() != m_area->inviteEmail())
        m_email->setText(m_area->inviteEmail());
    // The button's state is derived from the area on each run, so it follows both the typed
    // address and an invite still on its way.
    m_invite->setEnabled(m_area->canSendInvite());
    m_invite->setPending(m_area->inviting());
    // At most one line is shown: an error takes precedence over a notice, and with neither the
    // space stays empty. m_outcome lies inside m_form, so it is cleared by itself here.
    clearLayout(m_outcome);
    if (const auto error = m_area->inviteError())
        m_outcome->addWidget(note(*error, ZelmorPalette::danger()));
    else if (const auto notice = m_area->inviteNotice())
        m_outcome->addWidget(note(*notice, ZelmorPalette::foregroundSecondary()));

    // Taken out of the layout, not out of the pane: a widget without a parent
    // is a window of its own, which would show as one and take the focus.
    dynamicLayout()->removeWidget(m_form);
    // The form has to be out of the layout by now, or it would be cleared along with the rest, and
    // m_form, m_email and m_invite would be left pointing at widgets that are gone. On the first
    // run the form isn't in the layout yet, and removing it does nothing.
    clearLayout(dynamicLayout());
    QVBoxLayout* layout = dynamicLayout();
    layout->setSpacing(16);
    layout->addWidget(note(QStringLiteral("People with access to ")
            + (org ? org->name : QStringLiteral("this organization")) + QLatin1Char('.'),
        ZelmorPalette::foregroundSecondary()));
    layout->addWidget(m_form);
    // Set after the form is back in the layout, because only then is it sure to have a parent; on
    // the first run it would otherwise open as a window. Without the organization's detail the
    // role is unknown, and the form stays hidden.
    m_form->setVisible(detail && detail->role == OrgRole::owner);
    layout->addWidget(sectionLabel(QStringLiteral("Members")));
    // Until the organisation's detail is in, the list says so; a detail
    // without members lists none.
    const QList<OrgMember> members = detail ? detail->members : QList<OrgMember> {};
    if (!detail) {
        layout->addWidget(new InlineEmptyState(QStringLiteral("No members loaded yet."), 0));
    } else {
        QWidget* list = vstack(0);
        list->setObjectName(QStringLiteral("memberList"));
        for (int index = 0; index < members.size(); ++index) {
            const OrgMember& member = members.at(index);
            if (index > 0)
                layoutOf(list)->addWidget(new RowDivider);
            // A member without a name is shown by email, in the tile, the label and the accessible
            // name alike. The email also stands on the second line, so it then appears twice.
            const QString display = member.name.isEmpty() ? member.email : member.name;
            auto* tile = new ZelmorIdentityTile({ display, 20, std::nullopt, std::nullopt, member.image,
                member.avatarUrls.value_or(QStringList {}), true });
            QWidget* names = vstack(3);
            auto* nameText = text(display, bodyFont(QFont::DemiBold));
            // A long name is shortened instead of pushing the role out of the row.
            nameText->setElided(true);
            layoutOf(names)->addWidget(nameText);
            layoutOf(names)->addWidget(selectableText(member.email, ZelmorPalette::foregroundSecondary(),
                ZelmorFonts::font(ZelmorFonts::TextStyle::callout)));
            QWidget* memberRow = hbox({ tile, names }, 12, true);
            static_cast<QHBoxLayout*>(memberRow->layout())
                ->addWidget(text(member.role == OrgRole::owner ? QStringLiteral("Owner") : QStringLiteral("Member"),
                    ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundTertiary()));
            memberRow->layout()->setContentsMargins(0, 12, 0, 12);
            memberRow->setAccessibleName(display);
            layoutOf(list)->addWidget(memberRow);
        }
        layout->addWidget(list);
    }
    // Only invites with the status "pending" are listed. Without a detail, or when the other
    // invites are all that is left, the list is empty and the whole section with its heading is
    // left out.
    QList<Invite> pending;
    if (detail)
        for (const Invite& invite : detail->invites)
            if (invite.status == QStringLiteral("pending"))
                pending.append(invite);
    if (!pending.isEmpty()) {
        layout->addWidget(sectionLabel(QStringLiteral("Pending invites")));
        QWidget* list = vstack(0);
        list->setObjectName(QStringLiteral("pendingInvites"));
        for (int index = 0; index < pending.size(); ++index) {
            if (index > 0)
                layoutOf(list)->addWidget(new RowDivider);
            const Invite& invite = pending.at(index);
            auto* tile
                = new ZelmorIdentityTile({ invite.email, 20, std::nullopt, std::nullopt, std::nullopt, {}, false });
            QWidget* inviteRow
                = hbox({ tile, selectableText(invite.email, ZelmorPalette::foreground(), bodyFont()) }, 12, true);
            static_cast<QHBoxLayout*>(inviteRow->layout())
                ->addWidget(text(QStringLiteral("Invited"), ZelmorFonts::font(ZelmorFonts::TextStyle::callout),
                    ZelmorPalette::foregroundTertiary()));
            inviteRow->layout()->setContentsMargins(0, 12, 0, 12);
            layoutOf(list)->addWidget(inviteRow);
        }
        layout->addWidget(list);
    }
}

// ---- workers ------------------------------------------------------------------------------

WorkersSettingsPane::WorkersSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    m_add = button(QStringLiteral("Add worker"), ZelmorCompactButtonStyle::Emphasis::quiet,
        QStringLiteral("Add worker"), QStringLiteral("plus"));
    // The button only records the wish in the area. presentSheets() opens the sheet when a rebuild
    // next finds that state, so other parts of the app can ask for the sheet in the same way.
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        if (m_area)
            m_area->setAddingWorker(true);
    });
    m_intro = hbox({ note(QStringLiteral("Machines that run Claude Code and Codex for this organization."),
                         ZelmorPalette::foregroundSecondary()),
                       m_add },
        16, false);
    staticLayout()->addWidget(m_intro);
    rebuild();
}

// Rebuilds at once because the empty note depends on this flag too: with the intro hidden, a pane
// without workers shows no note.
void WorkersSettingsPane::setIntroVisible(bool visible)
{
    m_introVisible = visible;
    m_intro->setVisible(visible);
    rebuild();
}

// The row's own control and its context menu lead to the same request, which presentSheets() then
// turns into a question to the user. Both handlers hold a copy of the worker; that copy stays
// current because rebuild() makes a new row whenever the worker's data differs.
WorkerSettingsRow* WorkersSettingsPane::makeRow(const WorkerInfo& worker, qint64 now, bool admin)
{
    auto* workerRow = new WorkerSettingsRow(worker, now, admin, [area = m_area, worker] {
        if (area)
            area->requestWorkerRemoval(worker);
    });
    // With this policy Qt builds the context menu from the row's actions, so adding the action
    // below is all the menu needs.
    workerRow->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* remove = new QAction(QStringLiteral("Remove worker…"), workerRow);
    // The right to administer is fixed into the row here, which is why rebuild() compares it and
    // makes a new row when it changes.
    remove->setEnabled(admin);
    connect(remove, &QAction::triggered, this, [area = m_area, worker] {
        if (area)
            area->requestWorkerRemoval(worker);
    });
    workerRow->addAction(remove);
    return workerRow;
}

// Makes the usage part of one worker, with a callback that asks for fresh figures. That callback
// may be called after the ports are gone, so it holds a guarded pointer and then returns without
// doing anything.
ProviderUsageWorkerSection* WorkersSettingsPane::makeUsageSection(const ProviderUsageWorkerGroup& group, qint64 now)
{
    SettingsPorts* ports = m_area->ports();
    const QPointer<SettingsPorts> usagePorts(ports);
    auto* section = new ProviderUsageWorkerSection(
        group, false, now, ports->isDemo(), [usagePorts](QString workerId) -> QCoro::Task<> {
            // The captured pointer is read before the first suspension only. Captures live in the
            // lambda and not in the coroutine's frame, whereas workerId is a parameter by value
            // and stays valid throughout.
            OrganizationAdminArea* admin = usagePorts ? usagePorts->administration() : nullptr;
            if (!admin)
                co_return;
            QCoro::Task<> refreshing = admin->refreshProviderUsage(workerId);
            co_await std::move(refreshing);
        });
    section->setContentsMargins(0, 0, 0, 12);
    return section;
}

// Brings the widgets in line with the workers in steps: match the old entries by id, collect the
// widgets that leave, lay out again if the order or set changed, move the focus, delete what left,
// then open a sheet that is due. The focus step needs the new widgets in place and the old ones
// still alive, so the order matters.
void WorkersSettingsPane::rebuild()
{
    SettingsPorts* ports = m_area->ports();
    const bool admin = ports->canAdministerOrg();
    m_add->setEnabled(admin);
    const QList<WorkerInfo> workers = ports->workers();
    // Read once, so that all texts made in this run refer to the same moment.
    const qint64 now = ports->nowMilliseconds();
    // Widgets that go, each with the one taking its place (or none).
    QList<std::pair<QWidget*, QWidget*>> leaving;

    // The note is made when this turns true and leaves when it turns false; a run without a change
    // keeps the widget that is there.
    const bool showsEmpty = workers.isEmpty() && m_introVisible;
    if (showsEmpty && !m_empty) {
        m_empty = new InlineEmptyState(
            QStringLiteral("No workers yet. Add one, then run “zelmor worker connect --token-stdin” on a Mac or Linux "
                           "machine to bring it online."),
            0);
    } else if (!showsEmpty && m_empty) {
        // The member is emptied in the same step, so a later run can't put a widget that is about
        // to be deleted into the layout.
        leaving.emplaceBack(std::exchange(m_empty, nullptr), nullptr);
    }

    // Entries that are matched move from `previous` back into m_entries in the workers' order;
    // what remains belongs to workers that are gone. With A, B and C before and C, A and D now, C
    // and A keep their widgets, D gets new ones and B leaves.
    QList<WorkerEntry> previous = std::exchange(m_entries, {});
    if (!showsEmpty) {
        for (const WorkerInfo& worker : workers) {
            const auto found = std::find_if(previous.begin(), previous.end(),
                [&worker](const WorkerEntry& entry) { return entry.worker.id == worker.id; });
            WorkerEntry entry;
            if (found != previous.end()) {
                // Copied before erase(), which makes `found` invalid. Removing the entry also
                // keeps it from being treated as gone below.
                entry = *found;
                previous.erase(found);
            }
            // Collects the row's texts that change with the clock alone. Comparing the finished
            // texts and not the time means that a row is made again only when its wording would
            // differ, not on every run.
            QStringList rowClockTexts { workerStatusLabel(worker, now) };
            if (worker.deliveryStall)
                rowClockTexts.append(relativeAgeText(worker.deliveryStall->since, now));
            // A row is replaced and not updated, so each value it was built from is compared here.
            // A further input to makeRow() would have to be added to the comparison, or rows would
            // go on showing its old value.
            if (!entry.row || entry.worker != worker || entry.admin != admin || entry.rowClockTexts != rowClockTexts) {
                WorkerSettingsRow* row = makeRow(worker, now, admin);
                // Pairs the old row with the new one, so that the focus can pass to the same
                // control in its successor.
                if (entry.row)
                    leaving.emplaceBack(entry.row, row);
                entry.row = row;
            }
            entry.worker = worker;
            entry.admin = admin;
            entry.rowClockTexts = rowClockTexts;

            // The worker's provider usage, when it reports any.
            const QList<ProviderUsageWorkerGroup> groups = providerUsageGroups({ worker });
            // The groups were made from this one worker, so the first is the one that belongs to
            // it; an empty list means it reports no usage.
            const std::optional<ProviderUsageWorkerGroup> usage
                = groups.isEmpty() ? std::nullopt : std::optional(groups.first());
            const QStringList usageClockTexts
                = usage ? ProviderUsageWorkerSection::clockTexts(*usage, now) : QStringList();
            // Without usage the section leaves. Without a section, or with one that can't take the
            // new figures, a new one is made. Otherwise the existing section is updated in place,
            // which keeps its widgets and their focus, and an unchanged one isn't touched.
            if (!usage) {
                if (entry.section)
                    leaving.emplaceBack(std::exchange(entry.section, nullptr), nullptr);
            } else if (!entry.section || !entry.section->canShowInPlace(*usage)) {
                ProviderUsageWorkerSection* section = makeUsageSection(*usage, now);
                if (entry.section)
                    leaving.emplaceBack(entry.section, section);
                entry.section = section;
            } else if (entry.usage != usage || entry.usageClockTexts != usageClockTexts) {
                entry.section->showInPlace(*usage, now);
            }
            entry.usage = usage;
            entry.usageClockTexts = usageClockTexts;
            // Each entry owns a divider, even the first, so that workers can change places without
            // dividers being made or deleted; which ones are visible is decided after the layout.
            if (!entry.divider)
                entry.divider = new RowDivider;
            m_entries.append(entry);
        }
    }
    // A finished entry has both a divider and a row, so those two need no test; the section exists
    // only for workers that report usage.
    for (const WorkerEntry& entry : std::as_const(previous)) {
        leaving.emplaceBack(entry.divider, nullptr);
        leaving.emplaceBack(entry.row, nullptr);
        if (entry.section)
            leaving.emplaceBack(entry.section, nullptr);
    }

    // The widgets shown, in order; the layout is made again only when they changed.
    QList<QWidget*> shown;
    if (m_empty)
        shown.append(m_empty);
    for (const WorkerEntry& entry : std::as_const(m_entries)) {
        shown.append(entry.divider);
        shown.append(entry.row);
        if (entry.section)
            shown.append(entry.section);
    }
    // Reads the order back from the layout itself, so there is no second list to keep in step with
    // it.
    QList<QWidget*> laidOut;
    for (int index = 0; index < dynamicLayout()->count(); ++index)
        laidOut.append(dynamicLayout()->itemAt(index)->widget());
    if (laidOut != shown) {
        // Deleting a layout item doesn't delete its widget. Widgets that stay are added again
        // below, and those that leave remain children of the pane until the end of this method,
        // where the focus is taken from them.
        while (QLayoutItem* item = dynamicLayout()->takeAt(0))
            delete item;
        for (QWidget* widget : std::as_const(shown))
            dynamicLayout()->addWidget(widget);
    }
    // Every entry but the first follows a divider.
    for (qsizetype index = 0; index < m_entries.size(); ++index)
        m_entries.at(index).divider->setVisible(index > 0);

    // A control that goes with the focus in it hands the focus to the
    // control of its name in what takes its place, in one move; without
    // one, the focus lets go for nowhere and the window puts it where the
    // user is once the change has settled. The widgets go on a later turn:
    // one of their controls may be the one whose event led here.
    QWidget* focused = QApplication::focusWidget();
    // The focused widget was read once before the loop, because handing on the focus for one pair
    // changes what the application reports.
    for (const auto& [old, replacement] : std::as_const(leaving)) {
        if (focused && (old == focused || old->isAncestorOf(focused))) {
            QWidget* namesake = nullptr;
            // A control without a name has nothing to be recognised by, so no counterpart is
            // looked for.
            if (replacement && !focused->objectName().isEmpty()) {
                for (QWidget* candidate : replacement->findChildren<QWidget*>(focused->objectName())) {
                    // A control that is disabled or takes no focus is passed over, since the focus
                    // couldn't settle on it.
                    if (candidate->isEnabled() && candidate->focusPolicy() != Qt::NoFocus) {
                        namesake = candidate;
                        break;
                    }
                }
            }
            if (namesake) {
                // The layout shows what it was given on the next turn; the
                // control shows now, so that the focus lands where it is seen.
                for (QWidget* at = namesake; at && at != this; at = at->parentWidget()) {
                    // Shows only what is hidden for want of a first show. A widget on which show()
                    // or hide() was called carries the attribute and is left as it is, so a part
                    // hidden on purpose isn't revealed by the focus.
                    if (at->isHidden() && !at->testAttribute(Qt::WA_WState_ExplicitShowHide))
                        at->show();
                }
            }
            if (mayGiveFocusBack(namesake, old, window())) {
                passFocusOn(focused, namesake);
            } else {
                releaseFocus(old);
                // The callback runs later, when the window may be gone, hence the guarded pointer.
                whenFocusSettles(this, [top = QPointer<QWidget>(window())] { giveFocusToFront(top); });
            }
        }
        // Comes after the focus has been dealt with, because Qt moves the focus on by itself when
        // the widget holding it is hidden. Hiding is needed as well as deleteLater(): the widget
        // is out of the layout but still a child of the pane, and would be painted until it is
        // deleted.
        old->hide();
        old->deleteLater();
    }
    presentSheets();
}

// Opens at most one dialog, in the order add sheet, token, removal question. It runs at the end of
// each rebuild, and m_presenting keeps a rebuild that happens while a dialog is open from opening
// another.
void WorkersSettingsPane::presentSheets()
{
    if (m_presenting)
        return;
    SettingsPorts* ports = m_area->ports();
    if (m_area->addingWorker()) {
        m_presenting = true;
        auto* sheet = new AddWorkerSheet(ports, window());
        connect(sheet, &QDialog::finished, this, [this] {
            // Cleared before the area is told, so that a rebuild that follows is free to open the
            // next dialog, for instance the token sheet after a worker was added.
            m_presenting = false;
            // Without this the area would still ask for the sheet, and the next rebuild would open
            // it again.
            if (m_area)
                m_area->setAddingWorker(false);
        });
        sheet->open();
        return;
    }
    if (const std::optional<QString> token = ports->pendingRegistrationToken()) {
        m_presenting = true;
        auto* sheet = new WorkerTokenSheet(ports, *token, window());
        connect(sheet, &QDialog::finished, this, [this] {
            m_presenting = false;
            // The token is dropped only once its sheet is closed; until then the sheet shows the
            // copy it was given.
            if (m_area)
                m_area->ports()->clearPendingRegistrationToken();
        });
        sheet->open();
        return;
    }
    if (const std::optional<WorkerInfo>& worker = m_area->pendingWorkerRemoval()) {
        m_presenting = true;
        auto* confirm = makeWorkerRemovalConfirmation(*worker, window());
        connect(confirm, &QMessageBox::finished, this, [this, confirm](int) {
            m_presenting = false;
            // Goes by the role of the button and not by the number finished() brings. When the
            // question is closed without a button, clickedButton() may be null, and that counts as
            // no.
            const bool confirmed = confirm->clickedButton()
                && confirm->buttonRole(confirm->clickedButton()) == QMessageBox::DestructiveRole;
            // Called for a refusal too, so that the area can settle the request and the question
            // doesn't come back with the next rebuild.
            if (m_area)
                m_area->finishWorkerRemoval(confirmed);
        });
        confirm->open();
    }
}

// ---- this computer ----------------------------------------------------------------------------

ThisComputerSettingsPane::ThisComputerSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    // The switch gets its state here, before the handler is connected, so that building the pane
    // doesn't write the setting.
    m_enabled
        = new ZelmorSwitch(QStringLiteral("Run this computer as a background worker"), area->desktopWorkerEnabled());
    m_enabled->setObjectName(QStringLiteral("backgroundWorker"));
    m_enabled->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
    connect(m_enabled, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_area)
            m_area->setDesktopWorkerEnabled(on);
    });
    staticLayout()->addWidget(row(QStringLiteral("Background worker"), m_enabled));
    staticLayout()->addWidget(
        note(QStringLiteral("This computer keeps accepting tasks after the Zelmor window closes. "
                            "Disabling it or signing out lets accepted tasks finish, then removes "
                            "the service."),
            ZelmorPalette::foregroundSecondary()));
    QFont digits = bodyFont();
    m_count = text(QString::number(area->desktopWorkerCount()), digits);
    m_count->setMinimumWidth(20);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* stepper = new QSpinBox;
    stepper->setObjectName(QStringLiteral("concurrentTasks"));
    stepper->setAccessibleName(QStringLiteral("Concurrent tasks"));
    // The range has to come before the value, because a spin box cuts a value to the range it has
    // at that moment.
    stepper->setRange(SettingsArea::workerCountMin, SettingsArea::workerCountMax);
    stepper->setValue(area->desktopWorkerCount());
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepper->setMaximumWidth(64);
    // The style's focus frame is a faint tint: the ring shows the focus.
    ZelmorFocusRing::attach(stepper, 4);
    // Connected after setValue() above, so the stored count isn't written back while the pane is
    // being built.
    connect(stepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_area)
            m_area->setDesktopWorkerCount(value);
    });
    // Holds the figure and the spin box together, so that rebuild() can enable or disable both
    // with one call.
    m_countBox = hbox({ m_count, stepper }, 8);
    // The spin box shows the number itself; the separate figure would repeat it.
    m_count->hide();
    staticLayout()->addWidget(row(QStringLiteral("Concurrent tasks"), m_countBox));
    staticLayout()->addWidget(
        note(QStringLiteral("Zelmor queues additional tasks until a worker slot is available. The default is 12."),
            ZelmorPalette::foregroundSecondary()));
    m_status = text(QString(), bodyFont(), ZelmorPalette::foregroundSecondary());
    m_status->setObjectName(QStringLiteral("workerStatus"));
    staticLayout()->addWidget(row(QStringLiteral("Status"), m_status));
    // The status is read again every minute while shown.
    auto* tick = new QTimer(this);
    // The interval is in milliseconds, so 60 * 1000 is one minute. The timer is a child of the
    // pane and ends with it.
    tick->setInterval(60 * 1000);
    // Goes through scheduleRebuild() and not rebuild(), so that a tick after the area is gone does
    // nothing.
    connect(tick, &QTimer::timeout, this, &ThisComputerSettingsPane::scheduleRebuild);
    tick->start();
    rebuild();
}

void ThisComputerSettingsPane::rebuild()
{
    const bool enabled = m_area->desktopWorkerEnabled();
    // setChecked() emits toggled when the state changes, and the handler would then write the
    // value just read back to the area. The blocker prevents that and ends with this block, so the
    // user's next click is heard again.
    if (m_enabled->isChecked() != enabled) {
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(enabled);
    }
    m_count->setText(QString::number(m_area->desktopWorkerCount()));
    m_count->setColor(enabled ? ZelmorPalette::foreground() : ZelmorPalette::foregroundTertiary());
    // The number of tasks has no effect while the background worker is off, so its controls are
    // disabled along with it.
    m_countBox->setEnabled(enabled);
    // The text depends on the current time as well as on the worker, which is why the timer is
    // needed even when no signal arrives.
    const QString status = m_area->ports()->desktopWorkerStatus(m_area->ports()->nowMilliseconds());
    m_status->setText(status);
    m_status->setAccessibleName(status);
}

// ---- notifications --------------------------------------------------------------------------

NotificationsSettingsPane::NotificationsSettingsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    m_push = new ZelmorSwitch(QStringLiteral("Agent completion notifications"), area->pushEnabled());
    m_push->setObjectName(QStringLiteral("agentCompletion"));
    m_push->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
    connect(m_push, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_area)
            m_area->setPushEnabled(on);
    });
    staticLayout()->addWidget(row(QStringLiteral("Agent completion"), m_push));
    rebuild();
}

// Sets the switch with its signals blocked, so that a value read from the area isn't stored again
// as a click. The line on the push registration is made anew on each run.
void NotificationsSettingsPane::rebuild()
{
    if (m_push->isChecked() != m_area->pushEnabled()) {
        const QSignalBlocker blocker(m_push);
        m_push->setChecked(m_area->pushEnabled());
    }
    clearLayout(dynamicLayout());
    QWidget* status
        = note(pushRegistrationText(m_area->ports()->pushRegistration()), ZelmorPalette::foregroundSecondary());
    status->setObjectName(QStringLiteral("pushStatus"));
    status->setMinimumHeight(30);
    dynamicLayout()->addWidget(status);
}

// ---- agent defaults --------------------------------------------------------------------------

AgentDefaultsPane::AgentDefaultsPane(SettingsArea* area, QWidget* parent)
    : SettingsPaneBase(area, parent)
{
    // Makes one of the three selects with its row. `choose` is a pointer to the SettingsArea
    // method that stores the pick, so the selects differ only in name and method, and the order of
    // the calls gives the order of the rows.
    const auto makeSelect = [this](const QString& name, auto choose) {
        auto* select = new ZelmorSelect;
        // The object name comes from the visible one: "Agent" gives "agentDefault". Changing a
        // label would change it too.
        select->setObjectName(name.toLower() + QStringLiteral("Default"));
        select->setAccessibleName(name);
        select->setPlaceholder(QStringLiteral("Choose…"));
        select->setFieldWidth(280);
        connect(select, &ZelmorSelect::selectionChanged, this, [this, choose](const QString& id) {
            if (m_area)
                (m_area->*choose)(id);
            // The select shows the saved value until the answer arrives.
            scheduleRebuild();
        });
        staticLayout()->addWidget(row(name, select));
        return select;
    };
    staticLayout()->setSpacing(12);
    m_agent = makeSelect(QStringLiteral("Agent"), &SettingsArea::chooseDefaultAgent);
    m_model = makeSelect(QStringLiteral("Model"), &SettingsArea::chooseDefaultModel);
    m_effort = makeSelect(QStringLiteral("Effort"), &SettingsArea::chooseDefaultEffort);
    m_note = text(QString(), ZelmorFonts::font(ZelmorFonts::TextStyle::callout), ZelmorPalette::foregroundSecondary());
    m_note->setWordWrap(true);
    m_note->setObjectName(QStringLiteral("agentDefaultsNote"));
    staticLayout()->addWidget(m_note);
    rebuild();
}

// Computes all three lists from the workers and the stored preferences together, since the choice
// of agent decides which models and efforts are on offer. A pick that was not saved is replaced by
// the stored one here.
void AgentDefaultsPane::rebuild()
{
    const AgentDefaultsOptions options(m_area->ports()->workers(), m_area->ports()->preferences());
    // All three selects are silenced before the first is filled. Otherwise setting a selection
    // could run the handler for a pick, which stores a default and asks for another rebuild.
    for (ZelmorSelect* select : { m_agent, m_model, m_effort })
        select->blockSignals(true);
    setSelectOptions(m_agent, options.agentOptions(), options.agentSelection());
    setSelectOptions(m_model, options.modelOptions(), options.modelSelection());
    // An empty value takes the search field away again when the list of models no longer calls for
    // one.
    m_model->setSearchPlaceholder(
        options.modelSearchShown() ? std::optional<QString>(QStringLiteral("Search models…")) : std::nullopt);
    setSelectOptions(m_effort, options.effortOptions(), options.effortSelection());
    for (ZelmorSelect* select : { m_agent, m_model, m_effort })
        select->blockSignals(false);
    // The agent select isn't disabled with the other two, so the user can still switch to an agent
    // for which they are available.
    m_model->setEnabled(options.modelAndEffortEnabled());
    m_effort->setEnabled(options.modelAndEffortEnabled());
    m_note->setText(options.note());
    m_note->setAccessibleName(options.note());
}

} // namespace zelmor
