#include "shell/AppRootView.h"

#include "app/AppModel.h"
#include "app/AppModelShell.h"
#include "app/DetachedTask.h"
#include "app/NavigationHistory.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/chats/ReviewPreparation.h"
#include "features/files/FileViewsArea.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/signin/ui/OnboardingView.h"
#include "features/signin/ui/SignInView.h"
#include "features/signin/ui/TwoFactorView.h"
#include "features/tasks/CreateTaskPresenter.h"
#include "features/tasks/TaskArchiving.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/User.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"
#include "platform/PushNotifications.h"
#include "shell/CommandPaletteItems.h"
#include "shell/CommandPaletteOverlay.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/ModalBackdrop.h"
#include "shell/PhaseViews.h"
#include "shell/ToastViews.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace zelmor {

namespace {

class WarningBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ZelmorPalette::warningBackground().color());
        QColor rule = ZelmorPalette::warning().color();
        rule.setAlphaF(0.28);
        painter.fillRect(QRect(0, height() - 1, width(), 1), rule);
        ZelmorSymbols::paint(&painter, QRectF(12, (height() - 14) / 2.0, 14, 14),
            QStringLiteral("externaldrive.badge.exclamationmark"), ZelmorPalette::warning().color());
    }
};

// Lays out a hidden screen completely, as showing it would. A hidden widget
// keeps its resize events until it is shown, so the layouts inside it would
// run only then, in the first frame, and a scroll area would keep the scroll
// bar it chose at its initial size into that frame (it revises the choice in
// a queued call). Parts hidden on purpose (a stack's other pages) stay as
// they are.
void settleHiddenLayout(QWidget* widget, bool root = true)
{
    if (!root && widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden))
        return;
    if (widget->isWindow() && !root)
        return;
    if (QLayout* layout = widget->layout())
        layout->activate();
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
    }
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            settleHiddenLayout(static_cast<QWidget*>(child), false);
    }
    if (qobject_cast<QAbstractScrollArea*>(widget))
        QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
}

// A hidden window's layouts have not run yet: the root view and what it holds
// take their sizes in the window now.
void layOutHiddenWindow(QWidget* root)
{
    if (QWidget* top = root->window(); top && !top->isVisible()) {
        top->ensurePolished();
        if (QLayout* topLayout = top->layout())
            topLayout->activate();
    }
    if (QLayout* rootLayout = root->layout())
        rootLayout->activate();
}

// Reports the first paint of a phase screen to the root view.
class PaintWatcher : public QObject {
public:
    PaintWatcher(QWidget* target, std::function<void()> painted)
        : QObject(target)
        , m_painted(std::move(painted))
    {
        target->installEventFilter(this);
        // Opaque children may cover the screen itself, so any of them counts.
        for (QWidget* child : target->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_painted) {
            auto painted = std::move(m_painted);
            m_painted = nullptr;
            QTimer::singleShot(0, watched, painted);
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

// The answer a question card gives once, to the task that waits for it.
struct CardAnswer {
    std::optional<bool> value;
    std::coroutine_handle<> waiter;

    void give(bool answer)
    {
        if (value)
            return;
        value = answer;
        if (const std::coroutine_handle<> resumed = std::exchange(waiter, {}))
            resumed.resume();
    }
};

struct CardAnswerAwaiter {
    std::shared_ptr<CardAnswer> answer;
    bool await_ready() const noexcept { return answer->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { answer->waiter = waiting; }
    bool await_resume() const noexcept { return *answer->value; }
};

// Whether the user answered `box` with Ok. A box that goes unanswered (its
// window closed with it) said no.
QCoro::Task<bool> okFrom(QMessageBox* box)
{
    if (!box)
        co_return false;
    const auto answer = std::make_shared<CardAnswer>();
    QObject::connect(
        box, &QMessageBox::finished, box, [answer](int result) { answer->give(result == QMessageBox::Ok); });
    QObject::connect(box, &QObject::destroyed, [answer] { answer->give(false); });
    // A named awaiter: a temporary one inside the co_await would own a
    // second count of the answer that the compiler may release twice.
    CardAnswerAwaiter waiting { answer };
    const bool yes = co_await waiting;
    co_return yes;
}

QCoro::Task<> openPushRoute(QPointer<AppModel> model, PushRoute route)
{
    // The model opens push routes once its push area is plugged in; until
    // then the route waits as the model's pending push route.
    if (model)
        model->area<RealtimeArea>().holdPushRoute(route.orgId, route.worktreeId, route.chatId);
    co_return;
}

} // namespace

AppRootView::AppRootView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_model(inputs.model)
    , m_defaults(inputs.defaults)
    , m_shortcuts(inputs.shortcuts)
    , m_launcher(inputs.launcher)
    , m_navigator(new ShellNavigator(inputs.model, this))
    , m_palette(new CommandPalettePresenter(this))
{
    setObjectName(QStringLiteral("appRootView"));
    CommandPaletteContext context;
    context.model = m_model;
    context.history = m_navigator->history();
    context.shortcuts = m_shortcuts;
    context.defaults = m_defaults;
    context.launcher = m_launcher;
    DesktopLauncher* launcher = m_launcher;
    context.openUrl = [launcher](const QUrl& url) {
        if (launcher && DesktopLauncher::isSafeExternalUrl(url))
            launcher->openUrl(url);
    };
    // Review preparation runs on its own; its outcome shows as the draft or a notice.
    const QPointer<AppModel> reviewModel = m_model;
    context.prepareReview = [reviewModel] { startReviewPreparation(reviewModel); };
    context.localFolder = [reviewModel](const Worktree& worktree) -> std::optional<QString> {
        const std::optional<QUrl> url
            = reviewModel ? reviewModel->area<WorktreesArea>().localWorktreeURL(worktree) : std::nullopt;
        if (!url || !url->isLocalFile())
            return std::nullopt;
        return url->toLocalFile();
    };
    context.canArchive = [reviewModel](const Worktree& worktree) { return canArchiveFromView(reviewModel, worktree); };
    context.archiveWorktree = [reviewModel](const Worktree& worktree) {
        detachTask([](QPointer<AppModel> model, Worktree target) -> QCoro::Task<> {
            if (model) {
                QCoro::Task<bool> archiving = archiveWorktreeFromView(model, std::move(target));
                co_await std::move(archiving);
            }
        }(reviewModel, worktree));
    };
    context.presentCreateTask = [reviewModel](QString repoId, QString kind) {
        if (TasksArea* tasks = reviewModel ? reviewModel->areaRegistry().find<TasksArea>() : nullptr)
            tasks->presenter().present(repoId, kind);
    };
    // The palette's assistant choice is the same toggle as the menu command.
    context.assistantVisible = [reviewModel] {
        const AssistantArea* assistant = reviewModel ? reviewModel->areaRegistry().find<AssistantArea>() : nullptr;
        return assistant && assistant->store().panelState() != AssistantStore::PanelState::closed;
    };
    context.toggleAssistant
        = [] { NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleAssistant")); };
    m_items = std::make_unique<CommandPaletteItems>(std::move(context));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_storageWarning = new WarningBar(this);
    m_storageWarning->setObjectName(QStringLiteral("storage-warning"));
    auto* warningRow = new QHBoxLayout(m_storageWarning);
    warningRow->setContentsMargins(12 + 14 + 8, 4, 8, 4);
    warningRow->setSpacing(8);
    m_storageText = new ZelmorText;
    m_storageText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_storageText->setColor(ZelmorPalette::warning());
    m_storageText->setWordWrap(true);
    warningRow->addWidget(m_storageText, 1);
    QAbstractButton* closeWarning = makeCloseButton(QStringLiteral("Dismiss local history warning"));
    warningRow->addWidget(closeWarning);
    connect(closeWarning, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_dismissedStorageWarning = m_model->storageError();
        updateStorageWarning();
    });
    layout->addWidget(m_storageWarning);

    m_phaseHost = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(m_phaseHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_phaseHost, 1);

    // Made right after the screen and never raised: the toasts lie above
    // the screen and below the assistant and the modal cards, made later.
    m_toasts = new ToastColumn(m_model, this);
    m_paletteOverlay = new CommandPaletteOverlay(
        m_palette, [this]() -> const CommandPaletteItems& { return *m_items; }, this);

    connect(m_model, &AppModel::phaseChanged, this, &AppRootView::showPhase);
    connect(m_model, &AppModel::storageErrorChanged, this, &AppRootView::updateStorageWarning);
    connect(m_model, &AppModel::pendingInviteTokenChanged, this, &AppRootView::updateInvitationAlert);
    connect(m_model, &AppModel::userChanged, this, &AppRootView::updateInvitationAlert);
    connect(m_palette, &CommandPalettePresenter::isPresentedChanged, this, &AppRootView::modalCardsChanged);
    if (TasksArea* tasks = m_model->areaRegistry().find<TasksArea>()) {
        m_createTask = &tasks->presenter();
        connect(m_createTask, &CreateTaskPresenter::presentationChanged, this, &AppRootView::modalCardsChanged);
    }
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::reduceTransparencyChanged, this, &AppRootView::updateBlur);
    // The chat on screen, for the notifications: kept current with every
    // input it depends on, the application being active among them.
    connect(m_model, &AppModel::phaseChanged, this, &AppRootView::updateVisibleChat);
    connect(
        &m_model->area<WorktreesArea>(), &WorktreesArea::selectedChatChanged, this, &AppRootView::updateVisibleChat);
    connect(
        &m_model->area<WorkspaceArea>(), &WorkspaceArea::selectedSectionChanged, this, &AppRootView::updateVisibleChat);
    connect(&m_model->area<FileViewsArea>(), &FileViewsArea::isDocumentPreviewSelectedChanged, this,
        &AppRootView::updateVisibleChat);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppRootView::updateVisibleChat);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !isAncestorOf(now))
            return;
        m_focusHistory.removeAll(now);
        m_focusHistory.removeAll(nullptr);
        m_focusHistory.append(now);
        constexpr qsizetype kept = 32;
        if (m_focusHistory.size() > kept)
            m_focusHistory.remove(0, m_focusHistory.size() - kept);
    });
    // A link never links a chat account to this user unless the user says
    // yes here, however the link arrived.
    if (auto* admin = m_model->areaRegistry().find<OrganizationAdminArea>()) {
        admin->setChatAccountLinkQuestion([root = QPointer<AppRootView>(this)] {
            return okFrom(root ? root->presentChatAccountLinkAlert() : nullptr);
        });
    }
    observeCommands();
    showPhase();
    updateStorageWarning();
    updateVisibleChat();
}

void AppRootView::updateVisibleChat()
{
    auto& push = PushNotifications::shared();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (active && m_model && m_model->phase() == AppPhase::workspace && m_model->area<WorktreesArea>().selectedChat()
        && m_model->area<WorkspaceArea>().selectedSection() == PrimarySection::worktrees
        && !m_model->area<FileViewsArea>().isDocumentPreviewSelected())
        push.visibleChatIDsByView.insert(m_notificationViewID, m_model->area<WorktreesArea>().selectedChat()->id);
    else
        push.visibleChatIDsByView.remove(m_notificationViewID);
}

AppRootView::~AppRootView()
{
    PushNotifications::shared().visibleChatIDsByView.remove(m_notificationViewID);
}

AppModel* AppRootView::model() const
{
    return m_model.data();
}

NavigationHistory* AppRootView::navigationHistory() const
{
    return m_navigator->history();
}

const CommandPaletteItems& AppRootView::paletteItems() const
{
    return *m_items;
}

QWidget* AppRootView::invitationAlert() const
{
    return m_invitationAlert.data();
}

bool AppRootView::createTaskShown() const
{
    return m_createTask && m_createTask->presentation().has_value();
}

bool AppRootView::modalCardShown() const
{
    if (m_palette->isPresented() || createTaskShown())
        return true;
    return std::any_of(m_automationEditors.begin(), m_automationEditors.end(),
        [](const QPointer<AutomationEditorPresenter>& editor) { return editor && editor->presentedId(); });
}

void AppRootView::watchAutomationEditor(AutomationEditorPresenter* editor)
{
    if (!editor)
        return;
    m_automationEditors.removeAll(nullptr);
    m_automationEditors.append(editor);
    connect(editor, &AutomationEditorPresenter::presentationChanged, this, &AppRootView::modalCardsChanged);
    // An editor that goes with its screen takes its card with it.
    connect(editor, &QObject::destroyed, this, &AppRootView::modalCardsChanged, Qt::QueuedConnection);
}

qreal AppRootView::modalBlurRadius() const
{
    if (!modalCardShown())
        return 0;
    return ZelmorAppearance::shared().reduceTransparency() ? 0 : 4;
}

void AppRootView::modalCardsChanged()
{
    updateBlur();
    blockMenuBar(modalCardShown());
}

void AppRootView::blockMenuBar(bool blocked)
{
    if (!blocked) {
        if (m_blockedMenuBar)
            m_blockedMenuBar->setEnabled(true);
        m_blockedMenuBar = nullptr;
        return;
    }
    auto* main = qobject_cast<QMainWindow*>(window());
    QWidget* bar = main ? main->menuWidget() : nullptr;
    if (!bar || !bar->isEnabled())
        return;
    bar->setEnabled(false);
    m_blockedMenuBar = bar;
}

void AppRootView::showPhase()
{
    if (!m_model)
        return;
    const AppPhase phase = m_model->phase();
    if (m_shownPhase == phase)
        return;
    m_shownPhase = phase;
    // Modal cards belong to the workspace.
    if (phase != AppPhase::workspace)
        m_palette->dismissCommandPalette();
    if (m_blurAnimation)
        m_blurAnimation->stop();

    if (m_phaseScreen) {
        // The old screen may be the one whose button changed the phase: it
        // goes once that click has finished.
        m_phaseScreen->hide();
        m_phaseHost->layout()->removeWidget(m_phaseScreen);
        m_phaseScreen->deleteLater();
    }
    dropBackdrop();
    QWidget* prepared = phase == AppPhase::signedOut ? m_preparedSignIn.data() : nullptr;
    if (m_preparedSignIn && !prepared)
        m_preparedSignIn->deleteLater();
    m_preparedSignIn = nullptr;
    switch (phase) {
    case AppPhase::launching:
        m_phaseScreen = new LaunchingView;
        // The launch waits for the keychain on its own thread, leaving this
        // one idle: the likeliest next screen is built meanwhile, so that the
        // first frame after the answer only paints.
        if (!m_model->isDemo())
            QTimer::singleShot(0, this, &AppRootView::prepareSignIn);
        break;
    case AppPhase::signedOut:
        m_phaseScreen = prepared ? prepared : new SignInView(m_model);
        break;
    case AppPhase::twoFactor:
        m_phaseScreen = new TwoFactorView(m_model);
        break;
    case AppPhase::onboarding:
        m_phaseScreen = new OnboardingView(m_model);
        break;
    case AppPhase::workspace:
        m_phaseScreen = new WorkspacePhaseView(m_model);
        break;
    case AppPhase::offline:
        m_phaseScreen = new OfflineLaunchView(m_model);
        break;
    }
    m_phaseHost->layout()->addWidget(m_phaseScreen);
    if (prepared)
        prepared->show();
    // The window's first frame: the screen is laid out before it is shown,
    // so that the frame paints it once, at its final size. A prepared
    // sign-in is laid out already, and the launching screen is painted only
    // when the launch keeps the window waiting.
    if (QWidget* top = window(); top && !top->isVisible() && !prepared && phase != AppPhase::launching) {
        layOutHiddenWindow(this);
        m_phaseHost->layout()->activate();
        m_phaseScreen->ensurePolished();
        settleHiddenLayout(m_phaseScreen);
    }
    new PaintWatcher(m_phaseScreen, [this, phase] { Q_EMIT phaseScreenPainted(phase); });
    updateBlur();
    layoutOverlays();
    if (phase != AppPhase::launching) {
        for (const QUrl& url : std::exchange(m_linksAwaitingLaunch, {}))
            detachTask(handleDeepLink(m_model.data(), url));
    }
}

void AppRootView::prepareSignIn()
{
    if (!m_model || m_model->phase() != AppPhase::launching || m_preparedSignIn)
        return;
    layOutHiddenWindow(this);
    auto* view = new SignInView(m_model, m_phaseHost);
    view->hide();
    view->resize(m_phaseHost->size());
    view->ensurePolished();
    settleHiddenLayout(view);
    m_preparedSignIn = view;
}

void AppRootView::updateBlur()
{
    if (!m_phaseScreen)
        return;
    const qreal radius = modalBlurRadius();
    if (m_backdrop && m_backdrop->screen() != m_phaseScreen)
        dropBackdrop();
    if (radius <= 0 && !m_backdrop)
        return;
    if (!m_backdrop) {
        m_backdrop = new ModalBackdrop(m_phaseScreen, radius, m_phaseHost);
    } else if (radius > 0 && m_blurAnimation && m_blurAnimation->endValue().toReal() <= 0) {
        // A card opened while the last one's blur fades: the screen may have
        // changed since that card opened (the palette's action that opens
        // the next card), so it is grabbed again.
        m_backdrop->recapture();
    }
    // The blur eases to its new radius (at once with reduce motion); at
    // none the backdrop goes and the live screen shows again.
    if (!m_blurAnimation) {
        m_blurAnimation = new QVariantAnimation(this);
        connect(m_blurAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (m_backdrop)
                m_backdrop->setBlurRadius(value.toReal());
        });
        connect(m_blurAnimation, &QVariantAnimation::finished, this, [this] {
            if (!m_backdrop)
                return;
            // The easing may end a hair short of its end value: the blur
            // settles on the radius itself, and the backdrop goes with the
            // last card whatever radius the easing ended on.
            const qreal settled = modalBlurRadius();
            if (settled <= 0)
                dropBackdrop();
            else
                m_backdrop->setBlurRadius(settled);
        });
    }
    m_blurAnimation->stop();
    const ZelmorAnimation easing { ZelmorMotion::easeOut(), 180 };
    easing.apply(m_blurAnimation);
    m_blurAnimation->setStartValue(m_backdrop->blurRadius());
    m_blurAnimation->setEndValue(radius);
    if (m_blurAnimation->duration() <= 0) {
        m_backdrop->setBlurRadius(radius);
        Q_EMIT m_blurAnimation->finished();
        return;
    }
    m_blurAnimation->start();
}

void AppRootView::dropBackdrop()
{
    if (!m_backdrop)
        return;
    m_backdrop->retire();
    m_backdrop = nullptr;
}

ModalBackdrop* AppRootView::modalBackdrop() const
{
    return m_backdrop.data();
}

qreal AppRootView::shownBlurRadius() const
{
    return m_backdrop ? m_backdrop->blurRadius() : 0;
}

void AppRootView::updateStorageWarning()
{
    const std::optional<QString> error = m_model ? m_model->storageError() : std::nullopt;
    const bool shows = error && m_dismissedStorageWarning != error;
    if (shows)
        m_storageText->setText(
            QStringLiteral("Local history is unavailable; this session is using memory only. ") + *error);
    m_storageWarning->setVisible(shows);
}

void AppRootView::updateInvitationAlert()
{
    const bool presented = m_model && m_model->pendingInviteToken() && m_model->user();
    if (!presented) {
        if (m_invitationAlert)
            m_invitationAlert->done(QMessageBox::Cancel);
        return;
    }
    if (m_invitationAlert)
        return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("invitationAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(QStringLiteral("Accept organization invitation?"));
    alert->setText(QStringLiteral("Accept organization invitation?"));
    const QString email = m_model->user()->email;
    alert->setInformativeText(QStringLiteral("This will join the invited organization using %1.")
                                  .arg(email.isEmpty() ? QStringLiteral("your signed-in account") : email));
    alert->addButton(QMessageBox::Cancel);
    QPushButton* accept = alert->addButton(QStringLiteral("Accept invite"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, accept](QAbstractButton* button) {
        if (!m_model)
            return;
        if (button == accept) {
            // Accepting is the organisation area's operation; until it is
            // plugged in the token stays pending for it.
            return;
        }
        m_model->dismissInvitation();
    });
    m_invitationAlert = alert;
    alert->open();
}

void AppRootView::observeCommands()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto command = [](const char* id) { return QStringLiteral("zelmorapp.command.") + QLatin1String(id); };
    // Over settings the new-task command leaves settings before the sheet
    // opens; elsewhere the sidebar opens it. Settings are left once every
    // observer of the command has run, so the sidebar, which stays out while
    // settings are shown, never sees the workspace this opens and opens the
    // sheet a second time.
    connect(&center, &NotificationCenter::posted, this, [this, name = command("newTask")](const QString& posted) {
        if (posted != name || !m_model || m_model->phase() != AppPhase::workspace
            || m_model->area<WorkspaceArea>().selectedSection() != PrimarySection::settings || !m_createTask)
            return;
        closeSettings(m_model.data());
        m_createTask->present(QString(), QStringLiteral("task"));
    });
    // The palette waits while the create-task sheet is shown.
    center.addObserver(command("commandPalette"), this, [this](const QVariant&) {
        if (!m_model || m_model->phase() != AppPhase::workspace || createTaskShown())
            return;
        if (m_palette->isPresented())
            m_palette->dismissCommandPalette();
        else
            m_palette->presentCommandPalette();
    });
    center.addObserver(command("goBack"), this, [this](const QVariant&) {
        if (m_model && m_model->phase() == AppPhase::workspace)
            navigationHistory()->move(navigationHistory()->cursor() - 1);
    });
    center.addObserver(command("goForward"), this, [this](const QVariant&) {
        if (m_model && m_model->phase() == AppPhase::workspace)
            navigationHistory()->move(navigationHistory()->cursor() + 1);
    });
    center.addObserver(QStringLiteral("zelmorapp.push-registration-failed"), this, [this](const QVariant& object) {
        if (!m_model)
            return;
        const QString text = object.typeId() == QMetaType::QString
            ? object.toString()
            : QStringLiteral("Remote notification registration failed.");
        m_model->area<RealtimeArea>().notePushRegistrationFailure(text);
    });
    center.addObserver(QStringLiteral("zelmorapp.push-route"), this, [this](const QVariant& object) {
        if (!object.canConvert<PushRoute>() || object.typeId() != qMetaTypeId<PushRoute>())
            return;
        detachTask(openPushRoute(m_model, object.value<PushRoute>()));
    });
}

void AppRootView::openLink(const QUrl& url)
{
    if (!m_model)
        return;
    if (m_model->phase() == AppPhase::launching) {
        m_linksAwaitingLaunch.append(url);
        return;
    }
    detachTask(handleDeepLink(m_model.data(), url));
}

QWidget* AppRootView::chatAccountLinkAlert() const
{
    return m_chatAccountLinkAlert.data();
}

QMessageBox* AppRootView::presentChatAccountLinkAlert()
{
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("chatAccountLinkAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Link chat account?"));
    alert->setText(QStringLiteral("Link chat account?"));
    alert->setInformativeText(QStringLiteral("A link asks to connect a chat account to your Zelmor account. Only "
                                             "continue if you started this from Zelmor's settings."));
    alert->setStandardButtons(QMessageBox::Cancel | QMessageBox::Ok);
    alert->setDefaultButton(QMessageBox::Cancel);
    alert->setEscapeButton(QMessageBox::Cancel);
    // Gone once answered; the answer is taken from `finished` before then.
    connect(alert, &QMessageBox::finished, alert, &QObject::deleteLater);
    m_chatAccountLinkAlert = alert;
    alert->open();
    return alert;
}

void AppRootView::startUp()
{
    if (!m_model)
        return;
    if (m_model->phase() == AppPhase::launching)
        detachTask(m_model->launch());
    if (PushNotifications::shared().pendingRoute)
        detachTask(openPushRoute(m_model, *PushNotifications::shared().pendingRoute));
}

void AppRootView::startLaunch()
{
    if (m_started)
        return;
    m_started = true;
    startUp();
}

void AppRootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutOverlays();
    // Focus given back later to a control that went comes here.
    setFocusFallback(window(), [root = QPointer<AppRootView>(this)] {
        if (root)
            root->returnFocus();
    });
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(0, this, &AppRootView::startUp);
    }
}

bool AppRootView::focusNextPrevChild(bool next)
{
    // A card, the assistant or a toast that goes with the focus in it hands
    // the focus to no other stop of the chain (the sidebar's first button):
    // it goes back where it was. Until then it stays, out of sight, where it
    // is: clearing it would tell a reader of the control that goes.
    if (QWidget* focus = QApplication::focusWidget();
        focus && !focus->isVisible() && isAncestorOf(focus) && !(m_phaseScreen && m_phaseScreen->isAncestorOf(focus))) {
        whenFocusSettles(this, [this] { returnFocus(); });
        return true;
    }
    // Tab goes to the next stop of the window in reading order, worked out
    // afresh from where the focus is, without rewriting the focus chain.
    return moveFocusInReadingOrder(window(), next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason)
        || QWidget::focusNextPrevChild(next);
}

void AppRootView::returnFocus()
{
    QWidget* top = window();
    if (!mayTakeFocusAsLastResort(top))
        return;
    QWidget* focus = QApplication::focusWidget();
    for (auto at = m_focusHistory.crbegin(); at != m_focusHistory.crend(); ++at) {
        QWidget* earlier = at->data();
        if (mayGiveFocusBack(earlier, nullptr, top)) {
            giveFocusBack(earlier);
            return;
        }
    }
    auto* workspace = m_phaseScreen ? m_phaseScreen->findChild<WorkspaceContainerView*>() : nullptr;
    if (workspace && workspace->focusPaneInFront())
        return;
    // Nowhere to go: the focus leaves the control out of sight.
    if (focus && focus == QApplication::focusWidget())
        focus->clearFocus();
}

void AppRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void AppRootView::layoutOverlays()
{
    m_toasts->place();
    if (m_paletteOverlay->isVisible()) {
        m_paletteOverlay->setGeometry(rect());
        m_paletteOverlay->raise();
    }
}

} // namespace zelmor
