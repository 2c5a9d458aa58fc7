/*
 * Builds the settings panes for Linear and for a chat provider's app, and a small section widget
 * that stacks them. Each pane keeps a fixed header and owner note, and refills an inner layout
 * from what the ports and the administration area currently hold when either signals a change.
 * Installing, uninstalling, saving and disconnecting set a flag, redraw, and run a detached
 * coroutine whose callback clears the flag and redraws again. Linear's editable values live in a
 * form member rather than in the controls, because a rebuild replaces the controls.
 */
#include "features/settings/ui/IntegrationPanes.h"

#include "app/DetachedTask.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/SettingsTexts.h"
#include "features/settings/ui/SettingsWidgets.h"
#include "features/settings/ui/WorkflowPanes.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelmor {

using namespace settingsui;

namespace {

// A title over a muted line or two.
QWidget* titledColumn(const QString& title, const QStringList& lines, const QString& objectName = QString())
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* heading = selectableText(title, ZelmorPalette::foreground(), titleFont());
    // The name goes on the heading label, not on the box, so a lookup by object name yields the
    // title text itself.
    if (!objectName.isEmpty())
        heading->setObjectName(objectName);
    layout->addWidget(heading);
    for (const QString& line : lines) {
        auto* label = selectableText(line, ZelmorPalette::foregroundSecondary(), calloutFont());
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    return box;
}

QWidget* header(const QString& symbol, const QString& title, const QString& tagline)
{
    auto* mark = text(symbol, ZelmorFonts::font(ZelmorFonts::TextStyle::body), ZelmorPalette::foregroundSecondary());
    mark->setAccessibleName(QString());
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    // The column takes the row's width, so the tagline wraps only when it must.
    layout->addWidget(titledColumn(title, { tagline }), 1);
    return row;
}

QWidget* pendingLabel(const QString& message)
{
    auto* label = text(QStringLiteral("⚠ ") + message, calloutFont(), ZelmorPalette::warning());
    // The accessible name is the bare message, so a screen reader does not read out the warning
    // sign that the visible text starts with.
    label->setAccessibleName(message);
    label->setWordWrap(true);
    return label;
}

// A web address from the service that may be opened; none otherwise.
std::optional<QUrl> webUrl(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it and open something else.
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A host is required as well as the scheme: a mail address link has no host, and an address
    // starting with two slashes has a host but no scheme, so both give no URL and the caller
    // leaves out its button.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        return std::nullopt;
    return url;
}

QWidget* linkButton(const QString& title, const QUrl& url, QPointer<SettingsPorts> ports, const QString& objectName)
{
    auto* link
        = button(title, ZelmorCompactButtonStyle::Emphasis::borderless, objectName, QStringLiteral("arrow.up.right"));
    // The handler holds its own copy of the URL and a guarded pointer to the ports, so a click
    // after the ports are destroyed does nothing. With the link as context, the connection ends
    // with the button.
    QObject::connect(link, &QAbstractButton::clicked, link, [ports, url] {
        if (ports)
            ports->openExternalUrl(url);
    });
    return link;
}

void clearInto(QVBoxLayout* layout)
{
    clearLayout(layout);
}

QCoro::Task<> refreshChannelsTask(QPointer<OrganizationAdminArea> admin)
{
    // Takes a null admin and then does nothing, so callers can pass on whatever administration()
    // returns. The guard is read once before the request, and admin is not used again after the
    // await.
    if (admin) {
        QCoro::Task<> refreshing = admin->refreshChannels(false);
        co_await std::move(refreshing);
    }
}

QCoro::Task<> installTask(
    QPointer<OrganizationAdminArea> admin, ChannelProvider provider, std::function<void(std::optional<QUrl>)> done)
{
    std::optional<QUrl> url;
    // With no administration area, done still runs with an empty url. That is what lets the pane
    // leave its busy state when no request could be made.
    if (admin) {
        QCoro::Task<std::optional<QUrl>> installing = admin->installChannel(provider);
        url = co_await std::move(installing);
    }
    done(url);
}

QCoro::Task<> uninstallTask(QPointer<OrganizationAdminArea> admin, ChannelProvider provider, std::function<void()> done)
{
    if (admin) {
        // The removal's result is dropped: the pane learns the outcome by reading the channel
        // state again when done makes it rebuild.
        QCoro::Task<bool> removing = admin->uninstallChannel(provider);
        co_await std::move(removing);
    }
    done();
}

QCoro::Task<> linearTask(
    QPointer<OrganizationAdminArea> admin, std::optional<IntegrationTaskDefaults> defaults, std::function<void()> done)
{
    if (admin) {
        // One coroutine serves both actions: defaults present means save them, defaults absent
        // means disconnect. A caller that means to save must therefore check that it has defaults
        // before starting the task.
        if (defaults) {
            QCoro::Task<bool> saving = admin->updateLinearIntegration(*defaults);
            co_await std::move(saving);
        } else {
            QCoro::Task<bool> disconnecting = admin->disconnectLinear();
            co_await std::move(disconnecting);
        }
    }
    done();
}

QString channelSymbol(const ChannelProvider& provider)
{
    // Compared by raw value because the provider is an open string: one that is neither of the two
    // known here still gets a general chat symbol.
    if (provider.rawValue == QStringLiteral("slack"))
        return QStringLiteral("#");
    if (provider.rawValue == QStringLiteral("teams"))
        return QStringLiteral("👥");
    return QStringLiteral("💬");
}

} // namespace

// ---- chat channels -------------------------------------------------------------------

ChannelSettingsPane::ChannelSettingsPane(SettingsPorts* ports, ChannelProvider provider, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
    , m_provider(std::move(provider))
{
    setObjectName(QStringLiteral("channelPane_") + m_provider.rawValue);
    // An empty state is enough here, because the name, tagline and owner note are set once and not
    // refreshed by rebuild.
    const ChannelPaneTexts texts(ChannelSettingsState {}, m_provider);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(header(channelSymbol(m_provider), texts.name(), texts.tagline()));
    // The changing part has a layout of its own, so rebuild can empty it without touching the
    // header above or the owner note below.
    m_state = new QVBoxLayout;
    m_state->setContentsMargins(0, 0, 0, 0);
    m_state->setSpacing(16);
    layout->addLayout(m_state);
    m_ownerNote = note(texts.ownerNote(), ZelmorPalette::foregroundSecondary());
    layout->addWidget(m_ownerNote);
    // Without ports nothing is connected, and the rebuild and refresh calls at the end return at
    // once, leaving just the header and the note.
    if (ports) {
        connect(ports, &SettingsPorts::changed, this, &ChannelSettingsPane::scheduleRebuild);
        // A change of organisation starts a fetch rather than a redraw; the redraw follows from
        // the signals connected to scheduleRebuild.
        connect(ports, &SettingsPorts::selectedOrgChanged, this, &ChannelSettingsPane::refresh);
        if (OrganizationAdminArea* admin = ports->administration())
            connect(admin, &OrganizationAdminArea::channelSettingsChanged, this, &ChannelSettingsPane::scheduleRebuild);
    }
    // The signal belongs to the whole application, so it also fires on unrelated returns from
    // other programs; windowActivated filters those out.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            windowActivated();
    });
    // The rebuild comes first so the pane shows what is already held while the refresh is under
    // way.
    rebuild();
    refresh();
}

void ChannelSettingsPane::refresh()
{
    if (m_ports)
        detachTask(refreshChannelsTask(m_ports->administration()));
}

void ChannelSettingsPane::windowActivated()
{
    // The flag is set when an install page was opened. Clearing it before the refresh means one
    // fetch per opened page, however often the user switches back and forth afterwards.
    if (!m_awaitingInstall)
        return;
    m_awaitingInstall = false;
    refresh();
}

void ChannelSettingsPane::install()
{
    // Install and uninstall share m_busy, so neither can start while the other is running.
    if (!m_ports || m_busy)
        return;
    // Set before the rebuild, which reads it to disable the action button and show the spinner.
    m_busy = true;
    rebuild();
    // The pane may be destroyed while the request runs, so the callback holds a guarded pointer
    // and checks it before touching a member.
    const QPointer<ChannelSettingsPane> self(this);
    detachTask(installTask(m_ports->administration(), m_provider, [self](std::optional<QUrl> url) {
        if (!self)
            return;
        if (url && self->m_ports) {
            // Set before the page opens, so that coming back from the browser is recognised as the
            // end of an install attempt. Without a URL no page opens and the flag stays as it was.
            self->m_awaitingInstall = true;
            self->m_ports->openExternalUrl(*url);
        }
        // Cleared whether or not a URL came back, so a failed attempt leaves the button usable
        // again.
        self->m_busy = false;
        self->rebuild();
    }));
}

void ChannelSettingsPane::confirmUninstall(bool confirmed)
{
    // The busy state is checked again here because the confirmation does not block: other work may
    // have started while the box was open.
    if (!confirmed || !m_ports || m_busy)
        return;
    m_busy = true;
    rebuild();
    const QPointer<ChannelSettingsPane> self(this);
    detachTask(uninstallTask(m_ports->administration(), m_provider, [self] {
        if (!self)
            return;
        self->m_busy = false;
        self->rebuild();
    }));
}

void ChannelSettingsPane::scheduleRebuild()
{
    // Change signals take this route with m_pending as the shared marker, while install and
    // confirmUninstall call rebuild directly to show the busy state at once.
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

void ChannelSettingsPane::rebuild()
{
    // Once the ports are gone the widgets built last stay as they are.
    if (!m_ports)
        return;
    OrganizationAdminArea* admin = m_ports->administration();
    // A missing administration area is treated like a state in which nothing has been loaded.
    const ChannelSettingsState state = admin ? admin->channelSettings() : ChannelSettingsState {};
    const ChannelPaneTexts texts(state, m_provider);
    const bool owner = hasOwnerRole(m_ports->orgDetail(), m_ports->selectedOrg());
    // The note sits outside m_state, so it is shown or hidden here instead of being built anew.
    m_ownerNote->setVisible(!owner);
    clearInto(m_state);
    // Loading and not configured return from inside the switch, since neither offers an action.
    // Not connected and connected break out and share the account and button rows below.
    switch (texts.form()) {
    case ChannelPaneTexts::Form::loading: {
        auto* spinner = new ZelmorSpinner;
        spinner->setAccessibleName(QStringLiteral("Loading"));
        m_state->addWidget(hbox({ spinner }, 0));
        return;
    }
    case ChannelPaneTexts::Form::notConfigured:
        m_state->addWidget(pendingLabel(texts.notConfiguredText()));
        return;
    case ChannelPaneTexts::Form::notConnected: {
        auto* status = selectableText(texts.statusLine(), ZelmorPalette::foregroundSecondary(), calloutFont());
        status->setObjectName(QStringLiteral("channelStatus"));
        status->setWordWrap(true);
        m_state->addWidget(status);
        break;
    }
    case ChannelPaneTexts::Form::connected: {
        // The connected form must come with an installation, as the optional is dereferenced
        // without a check. Keep that pairing if the rules behind form() change.
        const ChannelInstallation& installation = *texts.installation();
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(titledColumn(QStringLiteral("Connected to ") + texts.workspaceName(),
                                 { texts.installedLine(settingsDateTime(installation.installedAt)),
                                     channelConversationHint(m_provider) },
                                 QStringLiteral("channelConnected")),
            1, Qt::AlignTop);
        // The link appears when the workspace address passes webUrl; otherwise the row holds the
        // text column alone.
        if (const std::optional<QUrl> url = webUrl(installation.teamUrl))
            rowLayout->addWidget(
                linkButton(QStringLiteral("Open ") + texts.name(), *url, m_ports, QStringLiteral("openWorkspace")), 0,
                Qt::AlignTop);
        m_state->addWidget(row);
        break;
    }
    }
    if (const std::optional<QString> title = texts.accountTitle()) {
        // An account title must come with both an identity and a detail text, since both are
        // dereferenced here. A missing link time is passed on as an empty string, not as a
        // formatted date.
        const std::optional<qint64> linkedAt = texts.identity()->linkedAt;
        m_state->addWidget(
            titledColumn(*title, { *texts.accountDetail(linkedAt ? settingsDateTime(*linkedAt) : QString()) },
                QStringLiteral("channelAccount")));
    }
    ZelmorCompactButton* action = nullptr;
    if (texts.form() == ChannelPaneTexts::Form::connected) {
        // The object name is the same whichever provider the pane shows; the pane's own name,
        // which ends in the provider's raw value, tells two panes apart.
        action = destructiveButton(QStringLiteral("Uninstall"), QStringLiteral("uninstallSlack"));
        // Copied into strings because texts is local to this rebuild, while the click that needs
        // them comes later.
        const QString title = texts.uninstallTitle();
        const QString message = texts.uninstallMessage();
        connect(action, &QAbstractButton::clicked, this, [this, title, message] {
            // The pane, not the button, is the parent, so the question stays open when a change
            // signal replaces the button beneath it.
            auto* box = new QMessageBox(this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("uninstallConfirmation"));
            // Plain text shows characters that look like markup literally, where the default would
            // guess and might render them.
            box->setTextFormat(Qt::PlainText);
            box->setWindowTitle(title);
            box->setText(title);
            box->setInformativeText(message);
            QPushButton* uninstall = box->addButton(QStringLiteral("Uninstall"), QMessageBox::DestructiveRole);
            box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            // Cancel and Escape end up here too. The clicked button is then not Uninstall, so
            // confirmUninstall receives false and does nothing.
            connect(box, &QMessageBox::finished, this,
                [this, box, uninstall] { confirmUninstall(box->clickedButton() == uninstall); });
            // Opens without a nested event loop, so signals keep arriving and the answer comes
            // through the finished handler.
            box->open();
        });
    } else {
        action = button(
            texts.installButtonTitle(), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("addToSlack"));
        connect(action, &QAbstractButton::clicked, this, &ChannelSettingsPane::install);
    }
    // Others than owners still see the button, but disabled; the owner note explains why.
    action->setEnabled(owner && !m_busy);
    QWidget* spinner = nullptr;
    if (m_busy) {
        auto* indicator = new ZelmorSpinner;
        indicator->setAccessibleName(QStringLiteral("Working"));
        spinner = indicator;
    }
    // The spinner is null when idle, so hbox has to accept a null entry.
    m_state->addWidget(hbox({ action, spinner }, 8));
}

// ---- Linear ----------------------------------------------------------------------------

LinearSettingsPane::LinearSettingsPane(SettingsPorts* ports, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
{
    setObjectName(QStringLiteral("linearPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(header(QStringLiteral("◐"), QStringLiteral("Linear"),
        QStringLiteral("Assign Zelmor in Linear to start and steer agent tasks remotely.")));
    // As in the chat pane, this inner layout is what rebuild empties; the header and the owner
    // note stay in place.
    m_state = new QVBoxLayout;
    m_state->setContentsMargins(0, 0, 0, 0);
    m_state->setSpacing(16);
    layout->addLayout(m_state);
    m_ownerNote = note(QStringLiteral("Only organization owners can connect Linear or change task defaults."),
        ZelmorPalette::foregroundSecondary());
    layout->addWidget(m_ownerNote);
    OrganizationAdminArea* admin = ports ? ports->administration() : nullptr;
    if (ports) {
        connect(ports, &SettingsPorts::changed, this, &LinearSettingsPane::scheduleRebuild);
        // This handler looks the administration area up again at signal time instead of capturing
        // the pointer found during construction.
        connect(ports, &SettingsPorts::selectedOrgChanged, this, [this] {
            if (m_ports && m_ports->administration())
                detachTask(m_ports->administration()->refreshLinearStatus(false));
        });
    }
    if (admin) {
        connect(
            admin, &OrganizationAdminArea::linearIntegrationStatusChanged, this, &LinearSettingsPane::statusChanged);
        // A status already held fills the form at once, so a save never sends empty defaults over stored ones.
        m_seenStatus = admin->linearIntegrationStatus();
        m_form.load(m_seenStatus);
        detachTask(admin->refreshLinearStatus(false));
    }
    // Last, because the controls take their values from m_form, which the block above may just
    // have filled.
    rebuild();
}

void LinearSettingsPane::statusChanged()
{
    OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
    if (!admin)
        return;
    const std::optional<IntegrationStatusResponse> status = admin->linearIntegrationStatus();
    // The form is reloaded just when the status differs from the last one seen. A refresh that
    // brings the same status back keeps unsaved edits; one that brings a different status replaces
    // them.
    if (status != m_seenStatus) {
        m_seenStatus = status;
        m_form.load(status);
    }
    // Runs for an unchanged status too; the controls are then refilled from m_form, edits
    // included.
    scheduleRebuild();
}

void LinearSettingsPane::saveTaskDefaults()
{
    OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
    // Saving and disconnecting share m_saving, so a second click or the other action is ignored
    // until the running one calls back.
    if (!admin || m_saving)
        return;
    const std::optional<IntegrationTaskDefaults> defaults = m_form.defaultsToSave(admin->linearIntegrationStatus());
    // Stops here when the form has nothing to save. Passing the empty optional on would make
    // linearTask disconnect Linear instead.
    if (!defaults)
        return;
    m_saving = true;
    rebuild();
    const QPointer<LinearSettingsPane> self(this);
    detachTask(linearTask(admin, defaults, [self] {
        // The pane can be closed during the request; the coroutine still finishes, but its result
        // is then ignored.
        if (!self)
            return;
        self->m_saving = false;
        self->rebuild();
    }));
}

void LinearSettingsPane::disconnect()
{
    // Within this class the name hides QObject::disconnect, so an unqualified call means ending
    // the Linear connection, not removing a signal connection.
    OrganizationAdminArea* admin = m_ports ? m_ports->administration() : nullptr;
    if (!admin || m_saving)
        return;
    m_saving = true;
    rebuild();
    const QPointer<LinearSettingsPane> self(this);
    // The empty optional is what selects the disconnect branch in linearTask.
    detachTask(linearTask(admin, std::nullopt, [self] {
        if (!self)
            return;
        self->m_saving = false;
        self->rebuild();
    }));
}

void LinearSettingsPane::scheduleRebuild()
{
    rebuildOnce(this, m_pending, [this] { rebuild(); });
}

void LinearSettingsPane::rebuild()
{
    if (!m_ports)
        return;
    OrganizationAdminArea* admin = m_ports->administration();
    const std::optional<IntegrationStatusResponse> status
        = admin ? admin->linearIntegrationStatus() : std::optional<IntegrationStatusResponse>();
    const bool owner = hasOwnerRole(m_ports->orgDetail(), m_ports->selectedOrg());
    m_ownerNote->setVisible(!owner);
    clearInto(m_state);
    // Connected, not connected, revoked and needs attention must occur only with a status present,
    // because the code below dereferences it for each of them. Without one the state has to be
    // loading or not configured.
    const LinearPaneState state = linearPaneState(status);
    switch (state) {
    case LinearPaneState::loading: {
        auto* spinner = new ZelmorSpinner;
        spinner->setAccessibleName(QStringLiteral("Loading"));
        m_state->addWidget(hbox({ spinner }, 0));
        return;
    }
    case LinearPaneState::notConfigured:
        m_state->addWidget(pendingLabel(linearStateText(state)));
        return;
    case LinearPaneState::connected:
        buildConnected(*status, owner);
        return;
    // These three differ in their text and perhaps in the button title, so they share the code
    // after the switch.
    case LinearPaneState::notConnected:
    case LinearPaneState::revoked:
    case LinearPaneState::needsAttention:
        break;
    }
    auto* label = selectableText(linearStateText(state), ZelmorPalette::foregroundSecondary(), calloutFont());
    label->setObjectName(QStringLiteral("linearStatus"));
    label->setWordWrap(true);
    m_state->addWidget(label);
    if (const std::optional<QUrl> url = webUrl(status->connectUrl)) {
        // A connection that still exists but no longer works offers Reconnect; with no connection
        // at all the title is Connect.
        auto* connect
            = button(status->connection ? QStringLiteral("Reconnect Linear") : QStringLiteral("Connect Linear"),
                ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("connectLinear"));
        connect->setEnabled(owner);
        const QPointer<SettingsPorts> ports = m_ports;
        const QUrl target = *url;
        // The local button is called connect and hides the member function of that name, which is
        // why the call is qualified.
        QObject::connect(connect, &QAbstractButton::clicked, connect, [ports, target] {
            if (ports)
                ports->openExternalUrl(target);
        });
        m_state->addWidget(hbox({ connect }, 0));
    }
}

void LinearSettingsPane::buildConnected(const IntegrationStatusResponse& status, bool owner)
{
    // The caller must pass a status that has a connection; rebuild does so by calling this for the
    // connected state alone.
    const IntegrationConnection& connection = *status.connection;
    auto* top = new QWidget;
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    topLayout->addWidget(
        titledColumn(QStringLiteral("Connected to ")
                + connection.externalTenantName.value_or(QStringLiteral("Linear workspace")),
            { QStringLiteral("Where issues assigned to Zelmor run.") }, QStringLiteral("linearConnected")),
        1, Qt::AlignTop);
    if (const std::optional<QUrl> url = webUrl(connection.externalTenantUrl))
        topLayout->addWidget(
            linkButton(QStringLiteral("Open Linear"), *url, m_ports, QStringLiteral("openLinear")), 0, Qt::AlignTop);
    m_state->addWidget(top);

    const QList<WorkerInfo> workers = m_ports->workers();
    const QList<Repo> repos = m_ports->repos();
    auto* formBox = new QWidget;
    auto* form = new QVBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    // Shared setup for the selects. Options, selection and enabled state are left to each use, and
    // the model select later replaces the accessible name given here.
    const auto makeSelect = [](const QString& name, const QString& objectName) {
        auto* select = new ZelmorSelect;
        select->setObjectName(objectName);
        select->setAccessibleName(name);
        select->setPlaceholder(QStringLiteral("Choose…"));
        select->setFieldWidth(280);
        return select;
    };

    auto* repository = makeSelect(QStringLiteral("Repository"), QStringLiteral("linearRepository"));
    {
        // The first entry has an empty id and stands for no choice. While it is selected, Save
        // stays disabled.
        QList<ZelmorMenuOption> options { ZelmorMenuOption(QString(), QStringLiteral("Choose a repository")) };
        for (const Repo& repo : repos) {
            ZelmorMenuOption option(repo.id, repo.name);
            option.detail = repo.githubFullName;
            options.append(option);
        }
        repository->setOptions(options);
        // Short lists get no search field: it appears once the number of repositories reaches the
        // threshold.
        repository->setSearchPlaceholder(repos.size() >= repositorySearchThreshold
                ? std::optional<QString>(QStringLiteral("Search repositories…"))
                : std::nullopt);
        // The selection is set before the handler is connected, so filling the control cannot be
        // mistaken for a choice by the user. The selects below keep the same order.
        repository->setSelection(m_form.repoId);
    }
    repository->setEnabled(owner);
    connect(repository, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        m_form.repoId = id;
        // A rebuild replaces the very select that is emitting this signal, so the redraw is
        // scheduled rather than called directly. It is needed because Save depends on the
        // repository.
        scheduleRebuild();
    });
    form->addWidget(row(QStringLiteral("Repository"), repository));

    const QList<ProviderStatusInfo> available = LinearDefaultsForm::availableProviders(workers);
    auto* agent = makeSelect(QStringLiteral("Agent"), QStringLiteral("linearAgent"));
    {
        QList<ZelmorMenuOption> options { ZelmorMenuOption(QString(), QStringLiteral("Use my agent defaults")) };
        bool listed = false;
        for (const ProviderStatusInfo& provider : available) {
            ZelmorMenuOption option(provider.providerId.rawValue, provider.displayName);
            option.providerId = provider.providerId.rawValue;
            options.append(option);
            listed = listed || provider.providerId.rawValue == m_form.providerId;
        }
        // A stored agent that no worker offers now gets an entry of its own, so the select can
        // still show it. With codex stored and just claude available, the list is the defaults
        // entry, claude, and codex marked as unavailable.
        if (!m_form.providerId.isEmpty() && !listed)
            options.append(
                ZelmorMenuOption(m_form.providerId, m_form.providerId + QStringLiteral(" — unavailable right now")));
        agent->setOptions(options);
        agent->setSelection(m_form.providerId);
    }
    agent->setEnabled(owner);
    connect(agent, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
        // The redraw matters here because the model and effort rows and the defaults note all
        // depend on the agent.
        m_form.selectAgent(id);
        scheduleRebuild();
    });
    form->addWidget(row(QStringLiteral("Agent"), agent));

    if (m_form.providerId.isEmpty())
        form->addWidget(note(LinearDefaultsForm::agentDefaultsNote(m_ports->preferences(), workers),
            ZelmorPalette::foregroundSecondary()));

    const std::optional<ProviderStatusInfo> selected = m_form.selectedProvider(workers);
    // No row without a selected provider, which covers an agent left at the defaults, or for a
    // provider that has no model choice.
    if (selected && selected->features.modelSelection) {
        auto* model = makeSelect(QStringLiteral("Model"), QStringLiteral("linearModel"));
        // Option ids join provider and model with a bar, and the default has nothing after it: for
        // codex it is "codex|". An empty modelId therefore selects this first entry.
        QList<ZelmorMenuOption> options { ZelmorMenuOption(
            selected->providerId.rawValue + QLatin1Char('|'), QStringLiteral("Agent's default model")) };
        // Stays at the default wording when the stored model is not in the provider's list.
        QString modelName = QStringLiteral("Agent's default model");
        for (const ProviderModelInfo& info : selected->models) {
            options.append(
                ZelmorMenuOption(selected->providerId.rawValue + QLatin1Char('|') + info.id, info.displayName));
            if (info.id == m_form.modelId)
                modelName = info.displayName;
        }
        model->setOptions(options);
        model->setSearchPlaceholder(QStringLiteral("Search models…"));
        model->setSelection(selected->providerId.rawValue + QLatin1Char('|') + m_form.modelId);
        model->setAccessibleName(QStringLiteral("Model: ") + modelName);
        model->setEnabled(owner);
        // Copied for the handler, as selected ends with this function.
        const ProviderStatusInfo provider = *selected;
        connect(model, &ZelmorSelect::selectionChanged, this, [this, provider](const QString& id) {
            const qsizetype bar = id.indexOf(QLatin1Char('|'));
            // Splits at the first bar, so a model id may contain one itself: "codex|a|b" has its
            // bar at 5, giving provider codex and model "a|b". An id from another provider, or one
            // without a bar, is ignored.
            if (bar < 0 || id.left(bar) != provider.providerId.rawValue)
                return;
            m_form.selectModel(id.mid(bar + 1), provider);
            scheduleRebuild();
        });
        form->addWidget(row(QStringLiteral("Model"), model));
    }

    const QStringList efforts = LinearDefaultsForm::effortOptions(selected, m_form.modelId);
    // No efforts to offer means no row; a stored effort remains in the form untouched.
    if (!efforts.isEmpty()) {
        auto* effort = makeSelect(QStringLiteral("Effort"), QStringLiteral("linearEffort"));
        QList<ZelmorMenuOption> options { ZelmorMenuOption(QString(), QStringLiteral("Agent's default effort")) };
        for (const QString& name : efforts)
            options.append(ZelmorMenuOption(name, capitalizedWords(name)));
        // As with the agent, a stored effort that the chosen model does not list keeps an entry,
        // so the select shows what the form really holds.
        if (!m_form.effort.isEmpty() && !efforts.contains(m_form.effort))
            options.append(ZelmorMenuOption(m_form.effort, capitalizedWords(m_form.effort)));
        effort->setOptions(options);
        effort->setSelection(m_form.effort);
        effort->setEnabled(owner);
        connect(effort, &ZelmorSelect::selectionChanged, this, [this](const QString& id) {
            m_form.effort = id;
            scheduleRebuild();
        });
        form->addWidget(row(QStringLiteral("Effort"), effort));
    }

    QLineEdit* branch = nullptr;
    // textField returns the widget to place in the row and hands the line edit inside it back
    // through the last argument.
    QWidget* branchField = textField(QStringLiteral("Repository default"), QStringLiteral("Base branch"), 280, &branch);
    branch->setObjectName(QStringLiteral("linearBaseBranch"));
    branch->setText(m_form.baseBranch);
    branch->setEnabled(owner);
    // Reacts to typing, not to setText. It schedules no rebuild, which would replace the field
    // under the cursor, and no other control depends on the branch.
    connect(branch, &QLineEdit::textEdited, this, [this](const QString& value) { m_form.baseBranch = value; });
    form->addWidget(row(QStringLiteral("Base branch"), branchField));
    m_state->addWidget(formBox);

    auto* disconnectButton = destructiveButton(QStringLiteral("Disconnect"), QStringLiteral("disconnectLinear"));
    disconnectButton->setEnabled(owner && !m_saving);
    connect(disconnectButton, &QAbstractButton::clicked, this, &LinearSettingsPane::disconnect);
    auto* save
        = button(QStringLiteral("Save"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("saveLinear"));
    // Needs a repository besides ownership and an idle pane, since the agent, model, effort and
    // branch may all stay at their defaults.
    save->setEnabled(owner && !m_saving && !m_form.repoId.isEmpty());
    connect(save, &QAbstractButton::clicked, this, &LinearSettingsPane::saveTaskDefaults);
    QWidget* spinner = nullptr;
    if (m_saving) {
        auto* indicator = new ZelmorSpinner;
        indicator->setAccessibleName(QStringLiteral("Saving"));
        spinner = indicator;
    }
    m_state->addWidget(footerRow(disconnectButton, hbox({ spinner, save }, 8, false)));
}

// ---- the section ------------------------------------------------------------------------

IntegrationsSettingsPane::IntegrationsSettingsPane(SettingsPorts* ports, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    // Both panes are created without a parent; adding them to the layout hands them to this
    // widget, which then deletes them.
    layout->addWidget(new LinearSettingsPane(ports));
    layout->addWidget(new ChannelSettingsPane(ports, ChannelProvider { QStringLiteral("slack") }));
}

} // namespace zelmor
