#include "features/settings/ui/WorkerSettingsDialogs.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/settings/SettingsPorts.h"
#include "features/settings/ui/SettingsWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>

namespace zelmor {

void copySecretToClipboard(const QString& secret)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(secret);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

namespace {

QCoro::Task<> registerTask(QPointer<AddWorkerDialog> dialog, QPointer<SettingsPorts> ports, QString name,
    QString clusterId, QString clusterName, std::function<void(std::optional<QString>)> done)
{
    // A refused registration is the model's notice; the sheet stays open without a text of its own.
    std::optional<QString> failure = QString();
    try {
        if (ports) {
            QCoro::Task<bool> registering = ports->registerWorker(name, clusterId, clusterName);
            if (co_await std::move(registering))
                failure.reset();
        }
    } catch (...) {
        failure = localizedDescription(std::current_exception());
    }
    if (dialog)
        done(failure);
}

} // namespace

AddWorkerDialog::AddWorkerDialog(SettingsPorts* ports, QWidget* parent)
    : QDialog(parent)
    , m_ports(ports)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Add worker"));
    setAccessibleName(QStringLiteral("Add worker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(settingsui::text(
        QStringLiteral("Add worker"), ZelmorFonts::font(ZelmorFonts::TextStyle::title3, QFont::DemiBold)));
    layout->addWidget(settingsui::row(QStringLiteral("Name"),
        settingsui::textField(QStringLiteral("build-box-1"), QStringLiteral("Worker name"), 240, &m_name)));
    layout->addWidget(settingsui::row(QStringLiteral("Cluster id"),
        settingsui::textField(QStringLiteral("Optional"), QStringLiteral("Cluster id"), 240, &m_clusterId)));
    layout->addWidget(settingsui::row(QStringLiteral("Cluster name"),
        settingsui::textField(QStringLiteral("Optional"), QStringLiteral("Cluster name"), 240, &m_clusterName)));
    m_error = settingsui::selectableText(
        QString(), ZelmorPalette::danger(), ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    ZelmorCompactButton* cancel = settingsui::button(
        QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, QStringLiteral("cancelAddWorker"));
    m_add = settingsui::button(
        QStringLiteral("Add worker"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("confirmAddWorker"));
    m_add->setEnabled(false);
    layout->addWidget(settingsui::footerRow(cancel, m_add));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_add, &QAbstractButton::clicked, this, &AddWorkerDialog::submit);
    connect(m_name, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_add->setEnabled(!m_busy && !text.trimmed().isEmpty()); });
    connect(m_name, &QLineEdit::returnPressed, this, &AddWorkerDialog::submit);
}

void AddWorkerDialog::submit()
{
    if (m_busy || m_name->text().trimmed().isEmpty())
        return;
    m_busy = true;
    m_add->setPending(true);
    m_add->setEnabled(false);
    m_error->hide();
    QPointer<AddWorkerDialog> self = this;
    detachTask(registerTask(self, m_ports, m_name->text(), m_clusterId->text(), m_clusterName->text(),
        [self](std::optional<QString> failure) {
            if (!self)
                return;
            self->m_busy = false;
            self->m_add->setPending(false);
            self->m_add->setEnabled(true);
            if (!failure) {
                self->accept();
                return;
            }
            self->m_error->setText(*failure);
            self->m_error->setVisible(!failure->isEmpty());
        }));
}

WorkerTokenDialog::WorkerTokenDialog(const QString& token, QWidget* parent)
    : QDialog(parent)
    , m_token(token)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Worker token"));
    setAccessibleName(QStringLiteral("Worker token"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(settingsui::text(QStringLiteral("Copy the worker token now"),
        ZelmorFonts::font(ZelmorFonts::TextStyle::title3, QFont::DemiBold)));
    layout->addWidget(settingsui::note(QStringLiteral("This is the only time Zelmor can show it. Run “zelmor worker "
                                                      "connect --token-stdin” on the machine and paste it there."),
        ZelmorPalette::foregroundSecondary()));
    QLabel* secret = settingsui::selectableText(token, ZelmorPalette::foreground(), ZelmorFonts::monospace());
    secret->setObjectName(QStringLiteral("workerToken"));
    secret->setAccessibleName(QStringLiteral("Worker token"));
    secret->setWordWrap(true);
    layout->addWidget(secret);
    ZelmorCompactButton* copy = settingsui::button(
        QStringLiteral("Copy token"), ZelmorCompactButtonStyle::Emphasis::quiet, QStringLiteral("copyWorkerToken"));
    ZelmorCompactButton* done = settingsui::button(
        QStringLiteral("Done"), ZelmorCompactButtonStyle::Emphasis::primary, QStringLiteral("workerTokenDone"));
    layout->addWidget(settingsui::footerRow(copy, done));
    connect(copy, &QAbstractButton::clicked, this, [this, copy] {
        copySecretToClipboard(m_token);
        copy->setTitle(QStringLiteral("Copied"));
    });
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
}

WorkerTokenDialog::~WorkerTokenDialog()
{
    m_token.fill(QLatin1Char(' '));
}

QMessageBox* makeWorkerRemovalConfirmation(const WorkerInfo& worker, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Remove worker"));
    // Names come from outside: one plain-text label holds title and message.
    box->setText(QStringLiteral("Remove ") + worker.name + QStringLiteral("?\n\n") + worker.name
        + QStringLiteral("'s token stops authenticating and it leaves this organization. Running work is not "
                         "transferred to another machine. This can't be undone."));
    box->addButton(QStringLiteral("Remove worker"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    return box;
}

} // namespace zelmor
