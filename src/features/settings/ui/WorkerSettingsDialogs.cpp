/*
 * Builds the two sheets of worker registration and the box that confirms a removal. In the first
 * sheet, the button and the Return key both lead to submit(), which hands the typed values to a
 * detached coroutine and gets the outcome back through a callback, while refresh() derives what is
 * visible and enabled from the fields and m_busy. The second sheet shows the connect command and
 * the token, and the user can leave it once m_acknowledged is set; setAcknowledged() keeps that
 * flag, the switch and the Done button in step. Both sheets delete themselves on close, so the
 * asynchronous path holds them by QPointer.
 */
#include "features/settings/ui/WorkerSettingsDialogs.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/WorkerClusterOptions.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace zelmor {

void copySecretToClipboard(const QString& secret)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Has no parent because setMimeData() below hands ownership to the clipboard, so it must not
    // be deleted here.
    auto* data = new QMimeData;
    data->setText(secret);
    // This extra format sits beside the text. Clipboard managers that know the hint leave the
    // entry out of their history, and others see ordinary text, so pasting works as usual.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

namespace {

// The parameters are taken by value because the coroutine can outlive the call that started it,
// and references would dangle after the first suspension. Both objects are held by QPointer since
// either may be destroyed during the wait.
QCoro::Task<> registerTask(QPointer<AddWorkerSheet> sheet, QPointer<SettingsPorts> ports, QString name,
    QString clusterId, QString clusterName, std::function<void(bool)> done)
{
    // A refused registration is the model's notice; the sheet stays open without a text of its own.
    bool registered = false;
    // A thrown error ends as a notice and leaves `registered` false. The coroutine still reaches
    // the callback below, without which the sheet would stay busy and its Create button disabled.
    try {
        if (ports) {
            QCoro::Task<bool> registering = ports->registerWorker(name, clusterId, clusterName);
            registered = co_await std::move(registering);
        }
    } catch (...) {
        // Checked again because the ports may have gone away while the request was suspended.
        if (ports)
            ports->showNotice(localizedDescription(std::current_exception()));
    }
    // If the sheet was closed in the meantime, the result has nowhere to go and is dropped.
    if (sheet)
        done(registered);
}

// A labelled field of a sheet: the label above its control.
QWidget* sheetField(const QString& label, QWidget* control)
{
    // Created without a parent: adding the field to a sheet's layout gives it one, and the control
    // is reparented to the field in the same way.
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(settingsui::text(
        label, ZelmorFonts::font(ZelmorFonts::TextStyle::callout, QFont::DemiBold), ZelmorPalette::textSecondary()));
    column->addWidget(control);
    return field;
}

// Selectable monospaced text on a rounded box that scrolls sideways.
QWidget* codeBox(const QString& value, const QString& accessibleName, const QString& objectName, bool outlined)
{
    QLabel* label = settingsui::selectableText(
        value, ZelmorPalette::foreground(), ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout));
    label->setObjectName(objectName);
    label->setAccessibleName(accessibleName);
    label->setContentsMargins(12, 12, 12, 12);
    label->setFocusPolicy(Qt::StrongFocus);
    auto* scroll = new QScrollArea;
    // The style sheet below selects by this name, so the box's background and border do not spread
    // to the widgets inside it. For example, "workerToken" gives "workerTokenBox".
    scroll->setObjectName(objectName + QStringLiteral("Box"));
    scroll->setWidget(label);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // Read after the font and the 12 pixel margins are set, so the fixed height covers one full
    // label plus its padding. With both scroll bars off, a height measured earlier would cut the
    // text with no visible sign of it.
    scroll->setFixedHeight(label->sizeHint().height());
    // The lambda reads the palette each time it runs, so its colours are those in force at that
    // moment. It captures the name by value and does not need the scroll area itself.
    setAdaptiveStyleSheet(scroll, [name = scroll->objectName(), outlined] {
        QColor outline = ZelmorPalette::warning().color();
        // The transparency survives because the colour is written with HexArgb below; the default
        // name() format would drop the alpha and draw a solid border.
        outline.setAlphaF(0.28);
        return QStringLiteral("QScrollArea#%1 { background: %2; border-radius: 8px; border: %3; }"
                              " QScrollArea#%1 > QWidget > QWidget { background: transparent; }")
            .arg(name, ZelmorPalette::hoverFill().color().name(QColor::HexArgb),
                outlined ? QStringLiteral("1px solid ") + outline.name(QColor::HexArgb) : QStringLiteral("none"));
    });
    return scroll;
}

} // namespace

AddWorkerSheet::AddWorkerSheet(SettingsPorts* ports, QWidget* parent)
    : QDialog(parent)
    , m_ports(ports)
{
    // Accepting or rejecting also deletes the sheet, so anything that keeps a pointer to it needs
    // a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Add worker"));
    setAccessibleName(QStringLiteral("Add worker"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(settingsui::text(
        QStringLiteral("Add worker"), ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold)));
    layout->addWidget(
        settingsui::note(QStringLiteral("Register a Mac or Linux machine, then connect it with the one-time token."),
            ZelmorPalette::textSecondary()));
    // The helper returns the widget to lay out and stores the line edit in m_name through its last
    // argument. The connections and refresh() further down rely on that pointer being set.
    layout->addWidget(sheetField(QStringLiteral("Name"),
        settingsui::textField(QStringLiteral("Worker name"), QStringLiteral("Name"), 360, &m_name)));

    m_cluster = new ZelmorSelect;
    m_cluster->setObjectName(QStringLiteral("workerCluster"));
    m_cluster->setAccessibleName(QStringLiteral("Worker cluster"));
    m_cluster->setPlaceholder(QStringLiteral("Choose…"));
    m_cluster->setFocusPolicy(Qt::StrongFocus);
    QList<ZelmorMenuOption> options;
    // The empty id is what stands for a new cluster: refresh() and submit() both test for an empty
    // selection, so an existing cluster must have a non-empty id to be told apart.
    ZelmorMenuOption fresh(QString(), QStringLiteral("New cluster"));
    fresh.symbol = QStringLiteral("plus");
    options << fresh;
    // Without ports the worker list is empty, and "New cluster" is the one choice left.
    for (const WorkerClusterOption& cluster : workerClusterOptions(ports ? ports->workers() : QList<WorkerInfo>())) {
        ZelmorMenuOption option(cluster.id, cluster.name);
        const qsizetype count = cluster.workers.size();
        // A cluster of one reads "1 worker", one of three reads "3 workers", and zero also takes
        // the plural.
        option.detail = QString::number(count) + (count == 1 ? QStringLiteral(" worker") : QStringLiteral(" workers"));
        option.symbol = QStringLiteral("server.rack");
        options << option;
    }
    m_cluster->setOptions(options);
    m_cluster->setSelection(QString());
    layout->addWidget(sheetField(QStringLiteral("Worker cluster"), m_cluster));
    m_clusterNameRow = sheetField(QStringLiteral("Cluster name"),
        settingsui::textField(QStringLiteral("Laptop"), QStringLiteral("Cluster name"), 360, &m_clusterName));
    layout->addWidget(m_clusterNameRow);

    ZelmorCompactButton* cancel = settingsui::button(
        QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("cancelAddWorker"));
    m_create = settingsui::button(
        QStringLiteral("Create"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("confirmAddWorker"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_create, &QAbstractButton::clicked, this, &AddWorkerSheet::submit);
    // Edits to the cluster name need no refresh, since neither the Create button nor the visible
    // rows depend on it.
    connect(m_name, &QLineEdit::textChanged, this, &AddWorkerSheet::refresh);
    connect(m_name, &QLineEdit::returnPressed, this, &AddWorkerSheet::submit);
    connect(m_clusterName, &QLineEdit::returnPressed, this, &AddWorkerSheet::submit);
    connect(m_cluster, &ZelmorSelect::selectionChanged, this, &AddWorkerSheet::refresh);
    // Sets the starting state, as no signal has fired yet: with an empty name, Create is disabled,
    // and with the empty selection the cluster name row shows "Laptop" as its placeholder.
    refresh();
}

// Recomputes the whole state from the fields and m_busy instead of tracking changes, so it can be
// called at any time and in any order after construction.
void AddWorkerSheet::refresh()
{
    m_clusterNameRow->setVisible(m_cluster->selection().isEmpty());
    // Previews the fallback that submit() applies: with the worker named "studio" and this field
    // left empty, the new cluster is also called "studio".
    m_clusterName->setPlaceholderText(m_name->text().isEmpty() ? QStringLiteral("Laptop") : m_name->text());
    m_create->setEnabled(!m_busy && !m_name->text().trimmed().isEmpty());
}

void AddWorkerSheet::submit()
{
    // Return in either text field arrives here even while the button is disabled, so the button's
    // conditions are tested again. This also stops a second request while one is running.
    if (m_busy || m_name->text().trimmed().isEmpty())
        return;
    // The name goes as typed; a new cluster takes its own name, else the worker's.
    const QString name = m_name->text();
    const QString clusterId = m_cluster->selection();
    // For a worker "studio" in a new cluster, an empty cluster field sends "studio" and "Lab"
    // sends "Lab". When an existing cluster is picked, its id is sent with an empty name, whatever
    // the hidden field still holds.
    const QString clusterName
        = clusterId.isEmpty() ? (m_clusterName->text().isEmpty() ? name : m_clusterName->text()) : QString();
    // Set before refresh(), which reads it to disable Create.
    m_busy = true;
    m_create->setPending(true);
    refresh();
    // Cancel stays usable during the request, so the sheet may be gone when the callback runs.
    QPointer<AddWorkerSheet> self = this;
    detachTask(registerTask(self, m_ports, name, clusterId, clusterName, [self](bool registered) {
        if (!self)
            return;
        // The busy state is undone on failure too, so the user can try again with the same input.
        // Accepting comes last because it closes the sheet, which deletes itself on close.
        self->m_busy = false;
        self->m_create->setPending(false);
        self->refresh();
        if (registered)
            self->accept();
    }));
}

WorkerTokenSheet::WorkerTokenSheet(SettingsPorts* ports, const QString& token, QWidget* parent)
    : QDialog(parent)
    , m_ports(ports)
    , m_token(token)
    , m_command(connectCommand(ports ? ports->baseURLString() : QString()))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Worker registered"));
    setAccessibleName(QStringLiteral("Worker registered"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    const QFont titleFont = ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold);
    auto* mark = new QLabel;
    // Takes the symbol's size from the title's font, so the two stay in proportion when the font
    // changes.
    const int markSize = QFontMetrics(titleFont).height();
    mark->setPixmap(ZelmorSymbols::pixmap(
        QStringLiteral("exclamationmark.triangle.fill"), ZelmorPalette::warning().color(), markSize));
    titleRow->addWidget(mark);
    titleRow->addWidget(settingsui::text(QStringLiteral("Worker registered"), titleFont, ZelmorPalette::warning()));
    titleRow->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(settingsui::note(QStringLiteral("Run this secret-free command on the worker machine, then paste "
                                                      "the one-time token into the hidden prompt:"),
        ZelmorPalette::textSecondary()));
    layout->addWidget(codeBox(m_command, QStringLiteral("Connect command"), QStringLiteral("workerCommand"), true));
    layout->addWidget(settingsui::text(QStringLiteral("One-time worker token"),
        ZelmorFonts::font(ZelmorFonts::TextStyle::body), ZelmorPalette::textSecondary()));
    layout->addWidget(codeBox(m_token, QStringLiteral("One-time worker token"), QStringLiteral("workerToken"), false));

    m_toggle = new ZelmorSwitch(QStringLiteral("I have copied or saved the one-time token"), false);
    m_toggle->setObjectName(QStringLiteral("workerTokenSaved"));
    m_toggle->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(m_toggle);
    auto* download = settingsui::button(QStringLiteral("Download standalone worker CLI"),
        ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("downloadWorkerCli"));
    auto* downloadRow = new QHBoxLayout;
    downloadRow->setContentsMargins(0, 0, 0, 0);
    downloadRow->addWidget(download);
    downloadRow->addStretch(1);
    layout->addLayout(downloadRow);

    m_copyCommand = settingsui::button(
        QStringLiteral("Copy command"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("copyWorkerCommand"));
    m_copyToken = settingsui::button(
        QStringLiteral("Copy token"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("copyWorkerToken"));
    m_done = settingsui::button(
        QStringLiteral("Done"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("workerTokenDone"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_copyCommand);
    buttons->addWidget(m_copyToken);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);

    connect(m_toggle, &QAbstractButton::toggled, this, &WorkerTokenSheet::setAcknowledged);
    connect(m_copyCommand, &QAbstractButton::clicked, this, [this] {
        // The command contains no token, so it goes to the clipboard as ordinary text without the
        // secret hint.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_command);
    });
    connect(m_copyToken, &QAbstractButton::clicked, this, [this] {
        copySecretToClipboard(m_token);
        // Copying counts as having saved the token: the switch turns on and Done becomes
        // available.
        setAcknowledged(true);
    });
    connect(download, &QAbstractButton::clicked, this, [this] {
        if (!m_ports)
            return;
        QUrl page(m_ports->baseURLString());
        // Replaces just the path of the base URL, so scheme, host and port stay as they are; a
        // base path of "/app" becomes "/download/worker".
        page.setPath(QStringLiteral("/download/worker"));
        m_ports->openExternalUrl(page);
    });
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_acknowledged)
            accept();
    });
    // The token never outlives the session it was made in.
    if (ports)
        connect(ports, &SettingsPorts::sessionEnded, this, [this] {
            // Ending the session overrides the confirmation. Setting the flag first means
            // acknowledged() reads true and reject() no longer holds the sheet open.
            m_acknowledged = true;
            accept();
        });
    // Brings the Done button in line with the unconfirmed start, since nothing has been toggled
    // yet.
    setAcknowledged(false);
}

WorkerTokenSheet::~WorkerTokenSheet()
{
    m_token.fill(QLatin1Char(' '));
}

// Command-line arguments can end up in shell history and process lists, so the command carries a
// flag in place of the token, which is entered separately. An empty base URL, as used when there
// are no ports, leaves the value after --url blank.
QString WorkerTokenSheet::connectCommand(const QString& baseURL)
{
    return QStringLiteral("zelmor worker connect --url ") + baseURL + QStringLiteral(" --token-stdin");
}

// Reached both from the switch and from code. When the user flips the switch it already matches,
// so just the flag and Done change; after "Copy token" the switch has to be moved as well. Turning
// the switch off again disables Done and blocks leaving once more.
void WorkerTokenSheet::setAcknowledged(bool acknowledged)
{
    m_acknowledged = acknowledged;
    if (m_toggle->isChecked() != acknowledged) {
        // Without the blocker, setChecked() would emit toggled() and call this method again from
        // within itself.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(acknowledged);
    }
    m_done->setEnabled(acknowledged);
}

// QDialog routes both Escape and the window's close event here, and ignores the close if the
// dialog is still visible afterwards. Skipping the base call is therefore enough to keep the sheet
// open.
void WorkerTokenSheet::reject()
{
    if (m_acknowledged)
        QDialog::reject();
}

QMessageBox* makeWorkerRemovalConfirmation(const WorkerInfo& worker, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The default format guesses, and would render a worker named "<b>x</b>" as markup instead of
    // showing its characters.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Remove worker"));
    // Names come from outside: one plain-text label holds title and message.
    box->setText(QStringLiteral("Remove ") + worker.name + QStringLiteral("?\n\n") + worker.name
        + QStringLiteral("'s token stops authenticating and it leaves this organization. Running work is not "
                         "transferred to another machine. This can't be undone."));
    box->addButton(QStringLiteral("Remove worker"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Enter by habit removes nothing, and its reject
    // role makes Escape choose it too.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    return box;
}

} // namespace zelmor
