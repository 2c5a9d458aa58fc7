/*
 * Builds the create-task sheet: a task form and a repository form in one widget, of which one
 * shows at a time. The user's choices are kept in `m_form`, and the control handlers write there
 * and then call `refresh`, which pushes the form and a newly read `context` back into the widgets.
 * Starting values wait for the first show, when `appear` fills in a repository, connects the
 * attachment tray and chooses an agent. Submitting turns the form, the tray's status and the
 * uploaded files into one request for `TasksArea::createTask`, and the sheet closes as soon as
 * that call reports a start. The organisation, the preferences and the running creation are read
 * through guarded pointers, so a missing model gives empty lists.
 */
#include "features/tasks/ui/CreateTaskSheet.h"

#include "app/AppModel.h"
#include "app/DetachedTask.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorModelMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSegmentedControl.h"
#include "design_system/ZelmorStyledButton.h"
#include "design_system/ZelmorText.h"
#include "design_system/ZelmorWarningBanner.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/ui/ComposerAttachButton.h"
#include "features/composer/ui/ComposerAttachmentTray.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/RepositorySheets.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/TaskPromptEditor.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/tasks/ui/TaskStartPicker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>

#include <algorithm>

namespace zelmor {

namespace {

constexpr int promptHeight = 148;
const QString uploadFailureText = QStringLiteral("A file failed to upload. Retry or remove it to create the task.");

// The prompt area: it takes dropped files for the sheet and, while a drag
// hovers it, draws the accent ring around the editor.
class PromptDropArea final : public QWidget {
public:
    // Drops next to the editor arrive here, while drops over its text arrive through
    // `CreateTaskSheet::eventFilter`. Both paths set the same drop flag and end in `dropFiles`.
    PromptDropArea(CreateTaskSheet* sheet, QWidget* parent)
        : QWidget(parent)
        , m_sheet(sheet)
    {
        setAcceptDrops(true);
    }
    // Set by `buildTaskForm` once the prompt exists; until then there is no geometry to draw the
    // ring around.
    QWidget* editor = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_sheet->isDropTargeted() || !editor)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ZelmorPalette::accent().color(), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 5 pixels outside the editor, and half of the 2 pixel pen adds one more.
        // The prompt layout's margins of 16 and 12 leave room for these 6 pixels; with margins
        // below that the widget's edge would cut the ring.
        painter.drawRoundedRect(QRectF(editor->geometry()).adjusted(-5, -5, 5, 5), 10, 10);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!ComposerEditor::carriesAttachments(event->mimeData())) {
            event->ignore();
            return;
        }
        m_sheet->setDropTargeted(true);
        event->acceptProposedAction();
    }
    // Qt sends moves only after the enter event was accepted, so the kind of data has already been
    // checked.
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_sheet->setDropTargeted(false); }
    void dropEvent(QDropEvent* event) override
    {
        // A drop ends the drag without a leave event, so the ring has to be cleared here, whether
        // or not a file is taken.
        m_sheet->setDropTargeted(false);
        if (m_sheet->dropFiles(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    CreateTaskSheet* m_sheet;
};

// The payload comes by value so that the coroutine frame owns it while the upload runs. The model
// is tested once, before the first suspension; when it has gone, the caller gets
// `OperationCancelled` instead of a reference.
QCoro::Task<AttachmentRef> uploadThrough(QPointer<AppModel> model, AttachmentPayload payload)
{
    if (!model)
        throw OperationCancelled();
    QCoro::Task<AttachmentRef> upload = model->area<ChatsArea>().uploadAttachment(
        std::move(payload.data), std::move(payload.mediaType), payload.name, payload.width, payload.height);
    co_return co_await std::move(upload);
}

// The returned row has no parent yet: the caller's `addLayout` takes ownership of it.
QHBoxLayout* paddedRow(int horizontal, int vertical, int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontal, vertical, horizontal, vertical);
    row->setSpacing(spacing);
    return row;
}

// Makes a label without a title; `refresh` supplies that through `setLabelTitle`. The content
// width is set once here for the label's whole life.
ZelmorRuntimeControlLabel* runtimeLabel(qreal contentWidth)
{
    ZelmorRuntimeControlLabel::Fields fields;
    fields.mark = ZelmorControlMark::none();
    fields.contentWidth = contentWidth;
    fields.showsChevron = true;
    return new ZelmorRuntimeControlLabel(fields);
}

void setLabelTitle(ZelmorRuntimeControlLabel* label, const QString& title, ZelmorControlMark mark)
{
    // Starting from the label's present fields keeps the content width and the chevron chosen in
    // `runtimeLabel`; building new fields would lose them.
    ZelmorRuntimeControlLabel::Fields fields = label->fields();
    fields.title = title;
    fields.mark = std::move(mark);
    label->setFields(fields);
}

// Gives the start picker its loads as functions, so it needs neither the tasks area nor the model
// itself. Each function tests its guarded pointer when called, because the picker may ask after
// the area has gone.
TaskStartLoaders loadersOf(QPointer<TasksArea> tasks, QPointer<AppModel> model)
{
    TaskStartLoaders loaders;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame.
    // `tasks` is therefore read only before the `co_await`; a step added after it must not use the
    // capture, since the lambda may be gone by then. The same holds for the two loaders below.
    loaders.branches = [tasks](QString repoId) -> QCoro::Task<QList<QString>> {
        if (!tasks)
            throw OperationCancelled();
        QCoro::Task<QList<QString>> loading = tasks->loadBranches(std::move(repoId));
        co_return co_await std::move(loading);
    };
    loaders.pullRequests = [tasks](QString repoId) -> QCoro::Task<QList<RepoPullRequestOption>> {
        if (!tasks)
            throw OperationCancelled();
        QCoro::Task<QList<RepoPullRequestOption>> loading = tasks->loadPullRequestOptions(std::move(repoId));
        co_return co_await std::move(loading);
    };
    loaders.issues = [tasks](QString query) -> QCoro::Task<LinearIssuesResponse> {
        if (!tasks)
            throw OperationCancelled();
        QCoro::Task<LinearIssuesResponse> loading = tasks->loadLinearIssues(std::move(query));
        co_return co_await std::move(loading);
    };
    // Asks for the organisation at each call, so a switch made while the sheet is open is seen.
    // Without a model or a selected organisation the answer is empty.
    loaders.selectedOrgId = [model]() -> std::optional<QString> {
        if (!model || !model->area<OrganisationArea>().selectedOrg())
            return std::nullopt;
        return model->area<OrganisationArea>().selectedOrg()->id;
    };
    return loaders;
}

} // namespace

CreateTaskSheet::CreateTaskSheet(AppModel* model, TasksArea* tasks, const CreateTaskPresentation& presentation,
    std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tasks(tasks)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("createTaskSheet"));
    setAccessibleName(QStringLiteral("New task"));
    m_form.repoId = presentation.repoId;
    // Only the exact word "repository" opens the repository form; an empty or unknown kind falls
    // back to the task form.
    m_form.createKind = presentation.initialKind == QLatin1String("repository") ? QStringLiteral("repository")
                                                                                : QStringLiteral("task");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both builders must run before the first `refresh`, which touches widgets of both forms
    // without testing them for null.
    buildTaskForm();
    buildRepositoryForm();
    column->addWidget(m_taskForm);
    column->addWidget(m_repositoryForm);

    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. The context limits them to a focus inside the sheet. They submit whatever the
    // `submitShortcut` preference says, which governs only the plain key in `eventFilter`.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &CreateTaskSheet::submit);
    auto* enterShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Enter), this);
    enterShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterShortcut, &QShortcut::activated, this, &CreateTaskSheet::submit);

    if (m_model) {
        // The agent is settled first so that `refresh` draws the outcome. Before the sheet has
        // appeared `chooseAgent` returns at once, and only the redraw takes place.
        const auto changed = [this] {
            chooseAgent();
            refresh();
        };
        connect(m_model, &AppModel::preferencesChanged, this, changed);
        for (auto signal : { &OrganisationArea::reposChanged, &OrganisationArea::workersChanged })
            connect(&m_model->area<OrganisationArea>(), signal, this, changed);
    }
    if (m_tasks)
        connect(m_tasks, &TasksArea::isCreatingTaskChanged, this, &CreateTaskSheet::refresh);
    // The prompt's colours are set by hand, so they follow light and dark here.
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, &CreateTaskSheet::refresh);
    refresh();
}

CreateTaskSheet::~CreateTaskSheet() = default;

// Collects a new snapshot at each call instead of caching one, so repositories, workers and
// preferences are as current as the call. Code that makes several decisions together should take
// one snapshot and reuse it, as `refresh` does with `now`.
CreateTaskFormContext CreateTaskSheet::context() const
{
    CreateTaskFormContext context;
    if (m_model) {
        context.repos = m_model->area<OrganisationArea>().repos();
        context.workers = m_model->area<OrganisationArea>().workers();
        context.preferences = m_model->preferences();
    }
    context.isCreatingTask = m_tasks && m_tasks->isCreatingTask();
    return context;
}

// Creates the task form's widgets and connects their handlers; titles, options and enabled states
// are left to `refresh`. The attachment tray is made before the tray view, the editor and the
// attach button because all three are given it.
void CreateTaskSheet::buildTaskForm()
{
    m_taskForm = new QWidget(this);
    m_taskForm->setObjectName(QStringLiteral("createTaskSheet"));
    m_taskForm->setAccessibleName(QStringLiteral("New task"));
    auto* column = new QVBoxLayout(m_taskForm);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: repository, start point, kind tabs.
    QHBoxLayout* header = paddedRow(16, 8, 6);
    m_repoLabel = runtimeLabel(108);
    m_repoPicker = new ZelmorMenu(ZelmorMenuChrome::runtime, m_repoLabel, m_taskForm);
    m_repoPicker->setObjectName(QStringLiteral("taskRepositoryPicker"));
    m_repoPicker->setToolTip(QStringLiteral("Repository"));
    m_repoPicker->setSearchPlaceholder(QStringLiteral("Search repositories\u2026"));
    m_repoPicker->setEmptyMessage(QStringLiteral("No matches"));
    m_repoPicker->setPanelWidth(340);
    m_repoPicker->setMaxListHeight(288);
    m_repoPicker->setArrowEdge(ZelmorArrowEdge::top);
    m_repoPicker->setFocusPolicy(Qt::StrongFocus);
    connect(m_repoPicker, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) {
        // The form may adjust other fields when its repository changes, so its start point is
        // copied to the picker afterwards. The agent follows, since the ready providers are asked
        // of the form, and `refresh` comes last to show it all.
        m_form.setRepoId(option.id);
        m_startPicker->setSelection(m_form.start);
        chooseAgent();
        refresh();
    });
    header->addWidget(m_repoPicker);
    m_startPicker = new TaskStartPicker(loadersOf(m_tasks, m_model), m_taskForm);
    connect(m_startPicker, &TaskStartPicker::selectionChanged, this, [this] {
        m_form.start = m_startPicker->selection();
        refresh();
    });
    header->addWidget(m_startPicker);
    header->addSpacing(16);
    header->addStretch(1);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(2);
    // Each form has its own pair of tabs, and all four go into `m_kindTabs`. `refresh` finds the
    // active ones by the `createKind` property, so the two pairs agree whichever form is showing.
    for (const QString& kind : { QStringLiteral("task"), QStringLiteral("repository") }) {
        auto* tab = new ZelmorSegmentTab(
            kind == QLatin1String("task") ? QStringLiteral("Task") : QStringLiteral("Repository"), false, m_taskForm);
        tab->setAccessibleName(tab->text());
        // Reached by Tab; a click leaves the focus to the form it shows.
        tab->setFocusPolicy(Qt::TabFocus);
        tab->setProperty("createKind", kind);
        connect(tab, &QAbstractButton::clicked, this, [this, kind] { setCreateKind(kind); });
        tabs->addWidget(tab);
        m_kindTabs << tab;
    }
    header->addLayout(tabs);
    column->addLayout(header);
    column->addWidget(new RowDivider(m_taskForm));

    // Prompt area: the banner, the attached files, the editor and the inline message.
    auto* promptArea = new PromptDropArea(this, m_taskForm);
    auto* prompt = new QVBoxLayout(promptArea);
    prompt->setContentsMargins(16, 12, 16, 12);
    prompt->setSpacing(12);
    // An empty layout that keeps the banner's place above the attachments. `refresh` puts a banner
    // in and takes it out as the availability changes.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    prompt->addLayout(m_bannerSlot);
    m_attachments = new ComposerAttachmentTray(this);
    m_trayView = new ComposerAttachmentTrayView(m_attachments, {}, promptArea);
    m_trayView->hide();
    prompt->addWidget(m_trayView);
    // Adding, removing or finishing a file can change the inline message and whether Create is
    // enabled, so a change in the tray runs a full refresh.
    connect(m_attachments, &ComposerAttachmentTray::itemsChanged, this, [this] { refresh(); });
    m_prompt = new TaskPromptEditor(promptArea);
    m_prompt->setAttachments(m_attachments);
    m_prompt->setObjectName(QStringLiteral("composerEditor"));
    m_prompt->setFixedHeight(promptHeight);
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // Tab moves on to the next control instead of typing a tab character, which would trap
    // keyboard users in the editor.
    m_prompt->setTabChangesFocus(true);
    m_prompt->viewport()->setAutoFillBackground(false);
    m_prompt->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Key presses reach the editor itself, whereas drags reach its viewport. That is why the sheet
    // filters both objects, here for Return and below for files.
    m_prompt->installEventFilter(this);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        m_form.prompt = m_prompt->toPlainText();
        refresh();
    });
    prompt->addWidget(m_prompt);
    promptArea->editor = m_prompt;
    // Files dragged over the typed text reach the prompt area, not the text.
    m_prompt->viewport()->installEventFilter(this);
    m_inline = new ZelmorText(QString(), promptArea);
    m_inline->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_inline->setColor(ZelmorPalette::danger());
    m_inline->setWordWrap(true);
    m_inline->hide();
    prompt->addWidget(m_inline);
    column->addWidget(promptArea);
    column->addWidget(new RowDivider(m_taskForm));

    // Footer: agent and model, effort, cluster, modes, Cancel and Create.
    QHBoxLayout* footer = paddedRow(16, 12, 6);
    m_agentLabel = runtimeLabel(132);
    m_agentMenu = new ZelmorMenu(ZelmorMenuChrome::runtime, m_agentLabel, m_taskForm);
    m_agentMenu->setToolTip(QStringLiteral("Choose agent and model"));
    m_agentMenu->setSearchPlaceholder(QStringLiteral("Search models\u2026"));
    m_agentMenu->setEmptyMessage(QStringLiteral("No matching models"));
    m_agentMenu->setPanelWidth(300);
    m_agentMenu->setMaxListHeight(288);
    m_agentMenu->setArrowEdge(ZelmorArrowEdge::top);
    m_agentMenu->setFocusPolicy(Qt::StrongFocus);
    connect(m_agentMenu, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) {
        // Option ids have the form agent, bar, model. The split is at the first bar only, so
        // "a|b|c" gives the agent "a" and the model "b|c". `refresh` joins the same two parts for
        // the selected id, so both places must keep one format.
        const QString agentId = option.id.section(QLatin1Char('|'), 0, 0);
        const QString modelId = option.id.section(QLatin1Char('|'), 1);
        m_form.applyAgentChoice(context(), agentId, modelId);
        refresh();
    });
    footer->addWidget(m_agentMenu);
    m_effort = new ZelmorEffortCycleControl(m_taskForm);
    m_effort->setFocusPolicy(Qt::StrongFocus);
    connect(m_effort, &ZelmorEffortCycleControl::effortChanged, this, [this](const QString& effort) {
        m_form.effort = effort;
        refresh();
    });
    footer->addWidget(m_effort);
    m_clusterLabel = runtimeLabel(66);
    m_clusterMenu = new ZelmorMenu(ZelmorMenuChrome::runtime, m_clusterLabel, m_taskForm);
    m_clusterMenu->setObjectName(QStringLiteral("taskClusterPicker"));
    m_clusterMenu->setEmptyMessage(QStringLiteral("No clusters"));
    m_clusterMenu->setPanelWidth(260);
    m_clusterMenu->setMaxListHeight(288);
    m_clusterMenu->setArrowEdge(ZelmorArrowEdge::top);
    m_clusterMenu->setFocusPolicy(Qt::StrongFocus);
    connect(m_clusterMenu, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) {
        m_form.clusterId = option.id;
        // The cluster is part of the key in `chooseAgent`, so another cluster makes it look at the
        // agent again.
        chooseAgent();
        refresh();
    });
    footer->addWidget(m_clusterMenu);
    // Makes a button bound to one boolean of the form through a member pointer, so both modes
    // share a single handler. The click flips only the form's value; the button's look follows in
    // `refresh`.
    const auto toggle = [this](const QString& symbol, const QString& name, bool CreateTaskForm::*flag) {
        auto* button = new ZelmorStyledButton(ZelmorRuntimeToggleStyle {}, m_taskForm);
        button->setSymbol(symbol);
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QAbstractButton::clicked, this, [this, flag] {
            m_form.*flag = !(m_form.*flag);
            refresh();
        });
        return button;
    };
    m_attach = new ComposerAttachButton(m_attachments, m_taskForm);
    m_attach->setFocusPolicy(Qt::StrongFocus);
    m_fast = toggle(QStringLiteral("bolt.fill"), QStringLiteral("Fast mode"), &CreateTaskForm::fastMode);
    m_plan = toggle(QStringLiteral("checklist"), QStringLiteral("Plan mode"), &CreateTaskForm::planMode);
    footer->addWidget(m_attach);
    footer->addWidget(m_fast);
    footer->addWidget(m_plan);
    footer->addStretch(1);
    footer->addSpacing(12);
    m_cancel = new ZelmorCompactButton(
        QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, 24, m_taskForm);
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    connect(m_cancel, &QAbstractButton::clicked, this, &CreateTaskSheet::close);
    footer->addWidget(m_cancel);
    m_create = new ZelmorCompactButton(
        QStringLiteral("Create"), ZelmorCompactButtonStyle::Emphasis::primary, 24, m_taskForm);
    m_create->setAccessibleName(QStringLiteral("Create task"));
    m_create->setSymbol(QStringLiteral("return"));
    m_create->setFocusPolicy(Qt::StrongFocus);
    connect(m_create, &QAbstractButton::clicked, this, &CreateTaskSheet::submit);
    footer->addWidget(m_create);
    column->addLayout(footer);
}

// Builds the second form with its own tabs and, when the settings area has its ports, the embedded
// add-repository form. Without them only the tabs are there, and `firstFocusTarget` allows for
// that.
void CreateTaskSheet::buildRepositoryForm()
{
    m_repositoryForm = new QWidget(this);
    m_repositoryForm->setObjectName(QStringLiteral("createTaskSheet"));
    m_repositoryForm->setAccessibleName(QStringLiteral("Connect repository"));
    auto* column = new QVBoxLayout(m_repositoryForm);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = paddedRow(16, 8, 8);
    header->addStretch(1);
    for (const QString& kind : { QStringLiteral("task"), QStringLiteral("repository") }) {
        auto* tab = new ZelmorSegmentTab(
            kind == QLatin1String("task") ? QStringLiteral("Task") : QStringLiteral("Repository"), false,
            m_repositoryForm);
        tab->setAccessibleName(tab->text());
        // Reached by Tab; a click leaves the focus to the form it shows.
        tab->setFocusPolicy(Qt::TabFocus);
        tab->setProperty("createKind", kind);
        connect(tab, &QAbstractButton::clicked, this, [this, kind] { setCreateKind(kind); });
        header->addWidget(tab);
        m_kindTabs << tab;
    }
    column->addLayout(header);
    column->addWidget(new RowDivider(m_repositoryForm));
    // The settings' add-repository form, embedded: an added repository is
    // chosen for the task and the task form comes back.
    SettingsArea* settings = m_model ? m_model->areaRegistry().find<SettingsArea>() : nullptr;
    if (settings && settings->ports()) {
        // The embedded form keeps these callbacks and may call them after its own asynchronous
        // work, so they hold a guarded pointer to the sheet instead of `this`.
        const QPointer<CreateTaskSheet> self = this;
        m_addRepository = new AddGitHubRepositoryForm(
            settings->ports(), true,
            [self] {
                if (self)
                    self->setCreateKind(QStringLiteral("task"));
            },
            [self](const Repo& repo) {
                // Only the form's value is set here. The picker shows the repository at the next
                // `refresh`, such as the one that `setCreateKind` runs.
                if (self)
                    self->m_form.repoId = repo.id;
            },
            m_repositoryForm);
        auto* padded = new QVBoxLayout;
        padded->setContentsMargins(16, 12, 16, 12);
        padded->addWidget(m_addRepository);
        column->addLayout(padded);
    }
    column->addStretch(1);
}

void CreateTaskSheet::repositoryFormAppeared()
{
    // The embedded form lists what the organisation's GitHub account offers now.
    SettingsArea* settings = m_model ? m_model->areaRegistry().find<SettingsArea>() : nullptr;
    OrganizationAdminArea* admin = settings && settings->ports() ? settings->ports()->administration() : nullptr;
    // Nobody waits for this request: the form is shown at once and the status arrives when it is
    // ready. Settings, ports and administration may each be absent, and then nothing is asked.
    if (admin)
        detachTask(admin->refreshGitHubStatus(false));
}

void CreateTaskSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, but the starting values must be
    // chosen only once or they would replace what the user has picked.
    if (!m_appeared)
        appear();
}

void CreateTaskSheet::appear()
{
    // Set before anything else because `chooseAgent` does nothing while it is false; setting it
    // later would leave the sheet without an automatic agent.
    m_appeared = true;
    const CreateTaskFormContext now = context();
    // A repository named by the presentation is kept. Otherwise the first in the list is taken,
    // and with an empty list the id stays empty.
    if (m_form.repoId.isEmpty() && !now.repos.isEmpty())
        m_form.repoId = now.repos.first().id;
    connectTray();
    chooseAgent();
    refresh();
    if (m_form.createKind != QLatin1String("task"))
        repositoryFormAppeared();
    // The sheet came by the user's command: its first field takes the focus.
    focusOnCommand(firstFocusTarget());
}

// Finds where the keyboard should start: the prompt in the task form; in the repository form the
// search field, then the first usable control that isn't a tab, then the active tab. The overlay
// also uses it to bring the focus back, so it has to give an answer at any time, which may be
// null.
QWidget* CreateTaskSheet::firstFocusTarget() const
{
    if (m_form.createKind != QLatin1String("repository"))
        return m_prompt;
    // Visibility is measured relative to the repository form, so the answer is right even while
    // the form's own parents are not shown yet. The policy is tested by its bit: `StrongFocus`
    // contains `TabFocus` and passes, `ClickFocus` does not.
    const auto takes = [this](QWidget* widget) {
        return widget && widget->isVisibleTo(m_repositoryForm) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus);
    };
    if (m_addRepository && takes(m_addRepository->searchField()))
        return m_addRepository->searchField();
    // The first control after the kind tabs, else the active tab.
    QWidget* activeTab = nullptr;
    for (ZelmorSegmentTab* tab : m_kindTabs) {
        if (m_repositoryForm->isAncestorOf(tab) && tab->isActive())
            activeTab = tab;
    }
    // The focus chain is a ring through the whole window, so the walk also meets controls outside
    // this form and skips them. It ends when it comes back to the form.
    for (QWidget* widget = m_repositoryForm->nextInFocusChain(); widget && widget != m_repositoryForm;
         widget = widget->nextInFocusChain()) {
        // The cast gives null for anything but a segment tab, and null is not in the list, so
        // other controls pass this test.
        if (m_repositoryForm->isAncestorOf(widget) && takes(widget)
            && !m_kindTabs.contains(qobject_cast<ZelmorSegmentTab*>(widget)))
            return widget;
    }
    return activeTab;
}

void CreateTaskSheet::setAttachmentImages(AttachmentImageStore* images)
{
    m_attachmentImages = images;
}

void CreateTaskSheet::connectTray()
{
    const QPointer<AppModel> model = m_model;
    // The uploader captures the guarded model and not the sheet, so an upload that is still
    // running doesn't reach into the sheet for it.
    m_attachments->setUploader([model](AttachmentPayload payload) { return uploadThrough(model, std::move(payload)); });
    // An uploaded picture goes into the image cache under its organisation,
    // so the task's first message shows it without downloading it again.
    m_attachments->setOnUploaded([this](const AttachmentRef& ref, const QImage& preview, qint64 byteCount) {
        const std::optional<Org> org = m_model ? m_model->area<OrganisationArea>().selectedOrg() : std::nullopt;
        // A file without a picture has a null preview and is not cached. The same goes for a
        // picture when no organisation is selected or no image store was handed over.
        if (!org || preview.isNull() || !m_attachmentImages)
            return;
        const QString key = AttachmentImageStore::key(org->id, ref.id);
        m_attachmentImages->insertCached(key, preview, AttachmentImageStore::decodedCost(preview, byteCount));
        m_attachmentImages->forgetMissing(key);
    });
}

AttachmentTrayStatus CreateTaskSheet::trayStatus() const
{
    // The values are matched by position, so their order must follow the fields of
    // `AttachmentTrayStatus`. Swapping two of these booleans would still compile.
    return { m_attachments->containsImages(), m_attachments->isUploading(), m_attachments->hasFailedUploads() };
}

QString CreateTaskSheet::inlineMessage() const
{
    // The text counts only while the line is shown within the task form. The test is relative to
    // that form, so it doesn't depend on the window being visible.
    return m_inline->isVisibleTo(m_taskForm) ? m_inline->text() : QString();
}

void CreateTaskSheet::setDropTargeted(bool targeted)
{
    // Drag moves over the text call this again and again, so an unchanged value returns without a
    // repaint.
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    // The ring is painted by the prompt area around the editor, not by the editor, so the parent
    // is the widget to redraw.
    if (QWidget* area = m_prompt->parentWidget())
        area->update();
}

// Reads the dropped local files and hands them to the tray, returning whether the tray took them.
// Web addresses, folders, files over the read limit and files that can't be opened are skipped one
// by one. A folder dropped together with a small readable file therefore still adds the file,
// while a folder alone gives false.
bool CreateTaskSheet::dropFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    QList<DroppedAttachment> files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // Never read more than could be prepared.
        if (!info.isFile() || info.size() > AttachmentPayload::readLimit)
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The read is capped as well, so a file that grows after the size check is still not read
        // beyond the limit.
        files.append({ file.read(AttachmentPayload::readLimit), info.fileName() });
    }
    if (files.isEmpty())
        return false;
    return m_attachments->addDroppedFiles(files, true);
}

// Chooses an agent again only when the cluster or the set of ready providers has changed. Other
// changes, such as a new effort, leave the user's own choice alone.
void CreateTaskSheet::chooseAgent()
{
    if (!m_appeared)
        return;
    const CreateTaskFormContext now = context();
    QStringList ids;
    for (const ProviderStatusInfo& provider : m_form.readyProviders(now))
        ids << provider.providerId.rawValue;
    // Sorting makes the key independent of the order in which providers are listed: cluster "c1"
    // with "b" and "a", or with "a" and "b", gives "c1|a,b" both times.
    std::sort(ids.begin(), ids.end());
    const QString key = m_form.clusterId + QLatin1Char('|') + ids.join(u',');
    if (key == m_agentKey)
        return;
    m_agentKey = key;
    const QString before = m_form.providerId;
    m_form.chooseAgentAutomatically(now);
    if (m_form.providerId == before) {
        // The lists on offer may have changed under the same agent.
        m_form.normalizeModel(now);
        m_form.normalizeEffort(now);
    }
}

// Switches between the two forms and moves the focus along. The order matters: the focus is
// released while the old form is still visible, `refresh` then hides it and shows the other, and
// only then can a control of the new form take the focus.
void CreateTaskSheet::setCreateKind(const QString& kind)
{
    const bool changed = m_form.createKind != kind;
    // The form that goes lets go of the focus for nowhere before it hides
    // (a control that hides with the focus hands it to its neighbour), and
    // the form that comes takes it in one move.
    QWidget* going = kind == QLatin1String("task") ? m_repositoryForm : m_taskForm;
    // The focus is released only if it was inside the form that goes. Focus held elsewhere, or
    // none at all, is left as it is.
    const bool letGo = changed && going && going->isAncestorOf(QApplication::focusWidget());
    if (letGo)
        releaseFocus(going);
    m_form.createKind = kind;
    refresh();
    if (kind == QLatin1String("task")) {
        chooseAgent();
        focusFormStart(m_prompt, letGo);
        return;
    }
    // Pressing the tab of the repository form already shown does nothing more, so the GitHub
    // status isn't asked for again. Before the sheet has appeared this step is left to `appear`.
    if (changed && m_appeared) {
        repositoryFormAppeared();
        // The tab pressed has gone with the task form: the focus follows into the repository form.
        focusFormStart(firstFocusTarget(), letGo);
    }
}

void CreateTaskSheet::focusFormStart(QWidget* target, bool letGo)
{
    // `letGo` tells whether `setCreateKind` released the focus itself. If it did, the target gets
    // it only when `mayGiveFocusBack` agrees; otherwise the change counts as a plain user command.
    if (!letGo) {
        focusOnCommand(target);
        return;
    }
    if (mayGiveFocusBack(target, nullptr, window()))
        giveFocusBack(target);
}

QString CreateTaskSheet::bannerTitle() const
{
    // Worked out from the form and not read from the banner widget, so it is current even between
    // two refreshes.
    const std::optional<AvailabilityIssue> issue = m_form.availabilityIssue(context());
    return issue ? issue->title : QString();
}

// Copies the form and one snapshot of the context into every control. It doesn't assign to
// `m_form` itself; decisions belong in the handlers and in `chooseAgent`, which run before it. It
// is called for each typed character, so costly work here would be felt while typing.
void CreateTaskSheet::refresh()
{
    const CreateTaskFormContext now = context();
    const bool taskKind = m_form.createKind != QLatin1String("repository");
    m_taskForm->setVisible(taskKind);
    m_repositoryForm->setVisible(!taskKind);
    for (ZelmorSegmentTab* tab : m_kindTabs)
        tab->setActive(tab->property("createKind").toString() == m_form.createKind);

    // Repository picker.
    QList<ZelmorMenuOption> repoOptions;
    for (const Repo& repo : now.repos) {
        ZelmorMenuOption option;
        option.id = repo.id;
        option.title = repo.name;
        option.detail = repo.githubFullName;
        repoOptions << option;
    }
    m_repoPicker->setOptions(repoOptions);
    m_repoPicker->setSelectedId(m_form.repoId);
    const std::optional<Repo> repo = m_form.selectedRepo(now);
    setLabelTitle(m_repoLabel, repo ? repo->name : QStringLiteral("Choose repository"), ZelmorControlMark::none());
    m_repoPicker->setAccessibleName(
        repo ? QStringLiteral("Repository: ") + repo->name : QStringLiteral("Choose repository"));
    m_startPicker->setRepo(repo);
    m_startPicker->setSelection(m_form.start);

    // Banner.
    const std::optional<AvailabilityIssue> issue = m_form.availabilityIssue(now);
    const QString bannerKey = issue ? issue->title + QLatin1Char('|') + issue->message : QString();
    // The banner is rebuilt only when its title or message differs from the one shown. Ordinary
    // typing therefore leaves the widget in place, and without an issue the old banner is deleted
    // and none is made.
    if (!m_banner || m_banner->property("issueKey").toString() != bannerKey) {
        delete m_banner;
        m_banner = nullptr;
        if (issue) {
            m_banner
                = new ZelmorWarningBanner(issue->title, issue->message, ZelmorPalette::danger(), nullptr, m_taskForm);
            m_banner->setProperty("issueKey", bannerKey);
            m_banner->setAccessibleName(issue->title);
            m_banner->setAccessibleDescription(issue->message);
            m_bannerSlot->addWidget(m_banner);
        }
    }

    // Prompt.
    QPalette colours = m_prompt->palette();
    colours.setColor(QPalette::Text, ZelmorPalette::textPrimary().color());
    colours.setColor(QPalette::PlaceholderText, ZelmorPalette::textTertiary().color());
    m_prompt->setPalette(colours);
    const QString placeholder = m_form.promptPlaceholder();
    m_prompt->setPlaceholderText(placeholder);
    m_prompt->setAccessibleName(placeholder);
    const AttachmentTrayStatus tray = trayStatus();
    m_trayView->setVisible(!m_attachments->items().isEmpty());
    // One line serves two messages, and the image problem comes first. A failed upload is
    // mentioned only when there is no image problem.
    const std::optional<QString> imageIssue = m_form.imageIssue(now, tray);
    const std::optional<QString> inlineText
        = imageIssue ? imageIssue : (tray.hasFailedUploads ? std::optional(uploadFailureText) : std::nullopt);
    m_inline->setVisible(inlineText.has_value());
    m_inline->setText(inlineText.value_or(QString()));
    m_attach->setHostEnabled(!now.isCreatingTask);

    // Agent and model.
    const QList<ProviderStatusInfo> ready = m_form.readyProviders(now);
    m_agentMenu->setOptions(modelMenuOptions(ready));
    m_agentMenu->setSelectedId(m_form.providerId + QLatin1Char('|') + m_form.modelId);
    const std::optional<ProviderStatusInfo> agent = m_form.selectedProvider(now);
    // Images go when the agent chosen now cannot take them (and was able to, or unknown, before).
    const std::optional<bool> takesImages
        = agent ? std::optional(agent->features.imageInput.value_or(false)) : std::nullopt;
    // Images are dropped only at the moment the value becomes false. Going from true to no agent
    // keeps them, and so does a refresh under the same agent.
    if (takesImages != m_agentTakesImages) {
        // Stored before the reset, because a change in the tray runs `refresh` again through
        // `itemsChanged`. That inner pass then finds the value unchanged and doesn't reset a
        // second time.
        m_agentTakesImages = takesImages;
        if (takesImages == false && m_attachments->containsImages()) {
            m_attachments->reset();
            return;
        }
    }
    const QString agentTitle = m_form.agentTitle(now);
    setLabelTitle(m_agentLabel, agentTitle,
        agent ? ZelmorControlMark::provider(agent->providerId.rawValue) : ZelmorControlMark::none());
    m_agentMenu->setEnabled(!ready.isEmpty());
    m_agentMenu->setAccessibleName(QStringLiteral("Agent: ") + agentTitle);

    m_effort->setVisible(m_form.showsEffortControl(now));
    m_effort->setEfforts(m_form.effortsOnOffer(now));
    m_effort->setEffort(m_form.effort);

    // Cluster.
    QList<ZelmorMenuOption> clusterOptions;
    for (const ClusterMenuOption& cluster : m_form.clusterMenuOptions(now)) {
        ZelmorMenuOption option;
        option.id = cluster.id;
        option.title = cluster.title;
        option.detail = cluster.detail;
        option.symbol = cluster.symbol;
        option.isEnabled = cluster.isEnabled;
        clusterOptions << option;
    }
    m_clusterMenu->setOptions(clusterOptions);
    m_clusterMenu->setSelectedId(m_form.clusterId);
    const QString clusterTitle = m_form.clusterTitle(now);
    setLabelTitle(m_clusterLabel, clusterTitle, ZelmorControlMark::none());
    m_clusterMenu->setEnabled(!now.workers.isEmpty());
    m_clusterMenu->setToolTip(m_form.clusterHelp());
    m_clusterMenu->setAccessibleName(QStringLiteral("Worker cluster: ") + clusterTitle);

    // Modes.
    m_fast->setVisible(m_form.showsFastMode(now));
    m_fast->setButtonStyle(ZelmorRuntimeToggleStyle { m_form.fastMode });
    m_fast->setAccessibleDescription(m_form.fastMode ? QStringLiteral("On") : QStringLiteral("Off"));
    m_plan->setVisible(m_form.showsPlanMode(now));
    m_plan->setButtonStyle(ZelmorRuntimeToggleStyle { m_form.planMode });
    m_plan->setAccessibleDescription(m_form.planMode ? QStringLiteral("On") : QStringLiteral("Off"));

    // Create.
    const bool returnSubmits = now.preferences.submitShortcut.value_or(QString()) != QLatin1String("modEnter");
    m_create->setToolTip(
        returnSubmits ? QStringLiteral("Create task (Return)") : QStringLiteral("Create task (Ctrl-Return)"));
    m_create->setEnabled(!m_form.createDisabled(now, tray));
    // Pending covers both waits: a creation already running and files still uploading.
    m_create->setPending(now.isCreatingTask || tray.isUploading);
}

// Steps in before the editor in two cases: file drags over its viewport and the plain Return key.
// Returning true keeps the event from the editor; everything else goes on to it as usual.
bool CreateTaskSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_prompt->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // `QDragEnterEvent` derives from `QDragMoveEvent`, so one cast serves both event
            // types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // A drag without attachments, such as selected text, is left to the editor, which
            // handles it in its own way.
            if (!ComposerEditor::carriesAttachments(drag->mimeData()))
                break;
            setDropTargeted(true);
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave:
            setDropTargeted(false);
            break;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!ComposerEditor::carriesAttachments(drop->mimeData()))
                break;
            setDropTargeted(false);
            if (dropFiles(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            // The event is consumed even when no file was taken; otherwise the editor would handle
            // the drop itself and could insert the file's address as text.
            return true;
        }
        default:
            break;
        }
    }
    if (watched == m_prompt && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries `KeypadModifier`, which is masked out so that it counts as
        // plain. Shift with Return keeps its modifier, fails the test and reaches the editor.
        const bool plainReturn = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool returnSubmits
            = context().preferences.submitShortcut.value_or(QString()) != QLatin1String("modEnter");
        // While Create is off, Return is the editor's again: a new line.
        if (plainReturn && returnSubmits && !m_form.createDisabled(context(), trayStatus())) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The Create button, both shortcuts and the plain Return key end here. The shortcuts don't look at
// the button's state, so the form's `submission` decides: an empty result means nothing is sent.
// While the repository form shows, the call is ignored.
void CreateTaskSheet::submit()
{
    if (!m_tasks || m_form.createKind == QLatin1String("repository"))
        return;
    const std::optional<CreateTaskRequest> request
        = m_form.submission(context(), trayStatus(), m_attachments->uploadedRefs());
    if (!request)
        return;
    const bool started = m_tasks->createTask(request->repoId, request->prompt, request->baseBranch, request->start,
        request->titleFallback, request->provider, request->clusterId, request->attachments);
    // The sheet closes once the creation has started, not when it has finished. `createTask`
    // returns false for an unknown repository or while another creation runs, and then the sheet
    // stays open with everything the user entered.
    if (started)
        close();
}

// Closing is left to the owner's callback; the sheet neither hides nor deletes itself. The overlay
// removes its card with `deleteLater`, so the sheet still exists when this returns to `submit`.
void CreateTaskSheet::close()
{
    if (m_onClose)
        m_onClose();
}

} // namespace zelmor
