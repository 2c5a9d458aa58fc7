/*
 * Builds the screens for launching, for being offline and for the workspace, each filling its
 * whole rectangle with the window background. The offline screen's buttons start model work and
 * leave the outcome to the model. The workspace screen takes its content from a factory shared by
 * the whole process, which has to be set before the view is constructed. Without one it shows a
 * placeholder, rebuilt whenever the selected organisation or the user changes.
 */
#include "shell/PhaseViews.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorText.h"
#include "features/organisation/OrganisationArea.h"
#include "models/User.h"

#include <QBoxLayout>
#include <QPainter>

namespace zelmor {

namespace {
// One factory for the whole process, made on first use and empty until setContentFactory() fills
// it.
WorkspacePhaseView::ContentFactory& contentFactory()
{
    static WorkspacePhaseView::ContentFactory factory;
    return factory;
}
} // namespace

LaunchingView::LaunchingView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("launchingView"));
    // It paints every pixel of its rectangle, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Connecting to Zelmor\u2026"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* spinner = new ZelmorSpinner(this, 24);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    auto* label = new ZelmorText(QStringLiteral("Connecting to Zelmor\u2026"));
    label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    label->setColor(ZelmorPalette::textSecondary());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void LaunchingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

OfflineLaunchView::OfflineLaunchView(AppModel* model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("offlineView"));
    // It paints every pixel of its rectangle, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Zelmor is offline"));
    // The callbacks below may run after the model is gone, so they hold a guarded pointer and then
    // do nothing.
    const QPointer<AppModel> guarded(model);
    auto* empty = new EmptyStateView(
        QStringLiteral("wifi.slash"), QStringLiteral("Zelmor is offline"),
        QStringLiteral("The server could not be reached. Check your connection and try again."),
        QStringLiteral("Try again"),
        [guarded] {
            // A button's callback cannot await a coroutine, so the task is handed to detachTask().
            if (guarded)
                detachTask(guarded->bootstrap(0, true));
        },
        QStringLiteral("Sign out"),
        [guarded] {
            if (guarded)
                detachTask(guarded->signOut());
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(empty);
}

void OfflineLaunchView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

// Views already built keep their content; only those constructed afterwards ask the new factory.
void WorkspacePhaseView::setContentFactory(ContentFactory factory)
{
    contentFactory() = std::move(factory);
}

WorkspacePhaseView::WorkspacePhaseView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("workspaceView"));
    // It paints every pixel of its rectangle, so nothing under it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Workspace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory's widget stays for the life of the view: returning here leaves the signals below
    // unconnected, so refreshPlaceholder() never replaces it. Without a factory `model` must not
    // be null, since its organisation area is read straight away.
    if (contentFactory()) {
        m_content = contentFactory()(model, this);
        layout->addWidget(m_content);
        return;
    }
    refreshPlaceholder();
    connect(&model->area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, this,
        &WorkspacePhaseView::refreshPlaceholder);
    connect(model, &AppModel::userChanged, this, &WorkspacePhaseView::refreshPlaceholder);
}

void WorkspacePhaseView::refreshPlaceholder()
{
    if (!m_model)
        return;
    // Hidden at once, so that it takes no room beside its replacement; the deletion itself waits
    // for the event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const QString title = m_model->area<OrganisationArea>().selectedOrg()
        ? m_model->area<OrganisationArea>().selectedOrg()->name
        : QStringLiteral("Zelmor");
    QString message;
    // A signed-in user wins over the demo flag; with neither, the message stays empty.
    if (m_model->user())
        message = QStringLiteral("Signed in as %1.").arg(m_model->user()->email);
    else if (m_model->isDemo())
        message = QStringLiteral("Demo workspace.");
    m_content = new EmptyStateView(QStringLiteral("building.2"), title, message);
    m_content->setObjectName(QStringLiteral("workspacePlaceholder"));
    layout()->addWidget(m_content);
}

void WorkspacePhaseView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
}

} // namespace zelmor
