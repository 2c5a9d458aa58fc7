/*
 * Shows the form for creating or editing an automation as a card over the host's window, and saves
 * what was entered. The presenter keeps at most one current overlay; the overlay dims the window,
 * places the card and holds the keyboard focus in it. The card's single state is m_form: controls
 * write their change there and, the name field aside, call refresh(), which settles choices no
 * longer offered and redraws the controls from the form. Saving runs as a coroutine that may
 * outlive the card, so closing goes through the presentation's id and never through a bare pointer
 * to the card.
 */
#include "features/automations/ui/AutomationEditor.h"

#include "app/ModelErrors.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationEditorTexts.h"
#include "features/automations/AutomationPickerLogic.h"
#include "features/automations/AutomationTexts.h"
#include "features/automations/AutomationsPorts.h"
#include "features/automations/ui/AutomationEditorMenus.h"
#include "features/automations/ui/AutomationPickerPanels.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

namespace {

// Bounds placeCard() holds the card's width to, whatever the window's width is.
constexpr int automationCardMinWidth = 620;
constexpr int automationCardMaxWidth = 780;

QToolButton* automationMenuButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The content width is fixed for each label, 132 for the agent and 66 for the cluster, so a longer
// title does not push the footer's other controls aside. The title and the mark come later,
// through setAutomationLabelTitle().
ZelmorRuntimeControlLabel* automationRuntimeLabel(qreal contentWidth)
{
    ZelmorRuntimeControlLabel::Fields fields;
    fields.mark = ZelmorControlMark::none();
    fields.contentWidth = contentWidth;
    fields.showsChevron = true;
    return new ZelmorRuntimeControlLabel(fields);
}

// Reads the label's present fields back and changes two of them, so the width and chevron given at
// creation stay as they are.
void setAutomationLabelTitle(ZelmorRuntimeControlLabel* label, const QString& title, ZelmorControlMark mark)
{
    ZelmorRuntimeControlLabel::Fields fields = label->fields();
    fields.title = title;
    fields.mark = std::move(mark);
    label->setFields(std::move(fields));
}

} // namespace

// ---- sharing label ----------------------------------------------------------------------------

AutomationSharingLabel::AutomationSharingLabel(QWidget* parent)
    : QWidget(parent)
{
    // The label lies inside the sharing menu's control: letting mouse events through leaves the
    // click to that control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The card calls this on every refresh, so on every change of the prompt too; unchanged content
// returns early and costs no new layout or paint. A new title changes sizeHint(), which is why
// updateGeometry() is needed beside update().
void AutomationSharingLabel::setContent(const QString& symbol, const QString& title)
{
    if (symbol == m_symbol && title == m_title)
        return;
    m_symbol = symbol;
    m_title = title;
    updateGeometry();
    update();
}

// The parts are summed in the order paintEvent() draws them, and the sum is held between narrowest
// and widest. At its natural width the room left for the title equals the title's own advance, so
// nothing is cut; only past widest does the title get an ellipsis. A part added here must be added
// to the painting as well.
QSize AutomationSharingLabel::sizeHint() const
{
    const QFontMetrics metrics(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    const int natural
        = padding + symbolSize + spacing + metrics.horizontalAdvance(m_title) + spacing + chevronSize + padding;
    return QSize(std::clamp(natural, narrowest, widest), labelHeight);
}

// Draws from left to right with x as the running edge: symbol, title, chevron. The chevron follows
// the text as shown, cut or not, so on a label widened to narrowest the spare room lies to the
// right of the chevron.
void AutomationSharingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal centre = height() / 2.0;
    qreal x = padding;
    ZelmorSymbols::paint(&painter, QRectF(x, centre - symbolSize / 2.0, symbolSize, symbolSize), m_symbol,
        ZelmorPalette::textTertiary().color(), ZelmorSymbols::Weight::medium);
    x += symbolSize + spacing;
    const QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium);
    // What is left for the title after the chevron, its spacing and the right padding are set
    // aside. The floor of 0 keeps a very small widget from passing a negative width on.
    const int titleRoom = std::max(0, int(width() - x - spacing - chevronSize - padding));
    const QString shown = QFontMetrics(font).elidedText(m_title, Qt::ElideRight, titleRoom);
    painter.setFont(font);
    painter.setPen(ZelmorPalette::textPrimary().color());
    painter.drawText(QRectF(x, 0, titleRoom, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    x += QFontMetrics(font).horizontalAdvance(shown) + spacing;
    ZelmorSymbols::paint(&painter, QRectF(x, centre - chevronSize / 2.0, chevronSize, chevronSize),
        QStringLiteral("chevron.down"), ZelmorPalette::textSecondary().color(), ZelmorSymbols::Weight::semibold);
}

// ---- presenter ------------------------------------------------------------------------------

AutomationEditorPresenter::AutomationEditorPresenter(AutomationsPorts& ports, QWidget* host, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_host(host)
{ }

AutomationEditorPresenter::~AutomationEditorPresenter()
{
    // The overlay is a child of the window, not of the presenter, yet holds a reference to the
    // presenter, so it must not live on after it. If the window went first, the guarded pointer is
    // already null.
    if (m_overlay)
        delete m_overlay.data();
}

// Opens an editor, or replaces the one that is open. Without a host nothing opens.
void AutomationEditorPresenter::present(AutomationEditorPresentation presentation)
{
    if (!m_host)
        return;
    // When one editor replaces another, the focus lies in the old card, which is about to go. The
    // return target is therefore recorded only on a first opening and kept across replacements, so
    // closing the second editor still leads back to the control that opened the first.
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
    } else {
        m_returnFocus = focusedOrAwaited();
        // The name is kept beside the control because dismiss() looks for a successor by it when
        // the control itself has gone.
        m_returnFocusName = m_returnFocus ? m_returnFocus->objectName() : QString();
    }
    QWidget* window = m_host->window();
    m_overlay = new AutomationEditorOverlay(*this, m_ports, std::move(presentation), window);
    // The overlay sits in no layout, so it gets the window's full size by hand here and follows
    // later resizes through its event filter.
    m_overlay->setGeometry(window->rect());
    m_overlay->show();
    m_overlay->raise();
    if (AutomationEditorCard* card = m_overlay->card())
        card->promptField()->setFocus(Qt::OtherFocusReason);
    Q_EMIT presentationChanged();
}

// Closes the current editor without asking about unsaved input. With none open it does nothing, so
// a repeated close emits no second signal.
void AutomationEditorPresenter::dismiss()
{
    if (!m_overlay)
        return;
    AutomationEditorOverlay* overlay = m_overlay;
    // Cleared before the focus is released and the overlay hidden: presentedId() is empty from
    // here on, so keepFocus() of the closing overlay no longer pulls the focus back into its card,
    // and receivers of presentationChanged() already see no editor.
    m_overlay.clear();
    const QPointer<QWidget> window = m_host ? m_host->window() : nullptr;
    // The focus leaves the card for nowhere, so that hiding the card hands
    // it to no control behind it; a moment later, once the card has faded,
    // it goes back in one move to the control that opened the editor or,
    // when that was drawn anew meanwhile (a reload of the list), to its
    // successor of the same name.
    releaseFocus(overlay);
    overlay->hide();
    // Deletion waits for the event loop because the close often starts inside the overlay's or the
    // card's own handler, such as a mouse press, the Cancel click or the end of a save, which
    // still has to return.
    overlay->deleteLater();
    Q_EMIT presentationChanged();
    const QPointer<QWidget> host = m_host;
    const QPointer<AutomationEditorPresenter> self(this);
    giveFocusBackAfter(this, cardFocusReturnDelayMs, window, [self, host]() -> QWidget* {
        // If another editor was opened during the delay, no target is given, so the focus is not
        // taken from the new card.
        if (!self || self->m_overlay)
            return nullptr;
        QWidget* target = self->m_returnFocus;
        if ((!target || !target->isVisible()) && host && !self->m_returnFocusName.isEmpty()) {
            // Takes the first visible and enabled widget of that name below the host. When there
            // is none, the recorded control is returned as it is, which may be null.
            for (QWidget* candidate : host->findChildren<QWidget*>(self->m_returnFocusName)) {
                if (candidate->isVisible() && candidate->isEnabled())
                    return candidate;
            }
        }
        return target;
    });
}

// Closes only the editor with this id. A save begun in editor A that ends while B is open calls
// this with A's id, finds B's and leaves B alone.
void AutomationEditorPresenter::dismiss(const QUuid& presentationId)
{
    if (m_overlay && m_overlay->presentationId() == presentationId)
        dismiss();
}

std::optional<QUuid> AutomationEditorPresenter::presentedId() const
{
    if (!m_overlay)
        return std::nullopt;
    return m_overlay->presentationId();
}

// ---- overlay --------------------------------------------------------------------------------

AutomationEditorOverlay::AutomationEditorOverlay(AutomationEditorPresenter& presenter, AutomationsPorts& ports,
    AutomationEditorPresentation presentation, QWidget* parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_presentationId(presentation.id)
{
    // The id was copied into m_presentationId before the presentation is moved into the card
    // below; after that move the argument must not be read.
    setObjectName(QStringLiteral("automationEditorOverlay"));
    setFocusPolicy(Qt::NoFocus);
    const QUuid id = m_presentationId;
    QPointer<AutomationEditorPresenter> guard(&presenter);
    // A save that ends after its editor closed closes only its own editor.
    m_card = new AutomationEditorCard(
        ports, std::move(presentation),
        [guard, id] {
            if (guard)
                guard->dismiss(id);
        },
        this);
    // Lets eventFilter() see the parent's resizes, which a child outside a layout is not told
    // about.
    if (parent)
        parent->installEventFilter(this);
    placeCard();
    // The focus stays in the card while it is open.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

// Brings the focus back to the prompt when it lands behind the card. It leaves it alone when this
// overlay is hidden or no longer the current one, when nothing has the focus, when another window
// has it, and when it is in the card or in something stacked above the overlay, so open pickers
// keep working. The setFocus() call reports a further change, which ends here because the prompt
// lies in the card.
void AutomationEditorOverlay::keepFocus(QWidget* now)
{
    if (!isVisible() || m_presenter.presentedId() != m_presentationId || !now || now->window() != window()
        || m_card->isAncestorOf(now) || isStackedAbove(now, this))
        return;
    m_card->promptField()->setFocus(Qt::OtherFocusReason);
}

// Qt passes a child's Tab up through its parents until one handles it, so this one override serves
// all of the card's controls. Returning true ends the walk here, before the window could choose a
// control behind the card.
bool AutomationEditorOverlay::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the card's controls, in the window's one
    // reading-order walk, and never behind it.
    if (!isVisible())
        return QWidget::focusNextPrevChild(next);
    moveFocusInReadingOrder(m_card, next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Centres the card. In a 1000 by 600 overlay 952 is available, cut to 780, so x is 110; the height
// is the card's hint, at most 536. At 700 wide the card takes 652 with 24 on either side. The
// height limit never falls below 200, so at 240 high the card may have 200 rather than 176.
void AutomationEditorOverlay::placeCard()
{
    const int available = width() - 48;
    const int cardWidth = std::clamp(available, automationCardMinWidth, automationCardMaxWidth);
    const int cardHeight = std::min(m_card->sizeHint().height(), std::max(200, height() - 64));
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void AutomationEditorOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

// Setting the geometry leads to resizeEvent() and so to placeCard(). The event is only observed:
// the base class's result is returned so that the parent still handles its own resize.
bool AutomationEditorOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AutomationEditorOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor dim(0x04, 0x06, 0x09);
    dim.setAlphaF(0.62);
    painter.fillRect(rect(), dim);
}

void AutomationEditorOverlay::mousePressEvent(QMouseEvent* event)
{
    // A press the card's widgets do not take climbs to this parent, so the position has to be
    // checked: a press on the card's empty margin must not close it, one on the dimmed area does.
    if (!m_card->geometry().contains(event->position().toPoint()))
        m_presenter.dismiss(m_presentationId);
}

// Reached by Escape when the focused child leaves the key unhandled. It closes the editor even
// while a save runs; that save goes on by itself.
void AutomationEditorOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_presenter.dismiss(m_presentationId);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- card -----------------------------------------------------------------------------------

AutomationEditorCard::AutomationEditorCard(
    AutomationsPorts& ports, AutomationEditorPresentation presentation, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_ports(ports)
    , m_presentation(std::move(presentation))
    , m_onClose(std::move(onClose))
    , m_form(AutomationEditorForm::initial(m_presentation.automation, m_presentation.starter))
{
    // m_form is built from the member m_presentation, as the argument has been moved from by then.
    // This relies on m_presentation being declared before m_form, since members are initialised in
    // the order of declaration.
    setObjectName(QStringLiteral("automationEditor"));
    setAccessibleName(isEditing() ? QStringLiteral("Edit automation") : QStringLiteral("New automation"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    top->setSpacing(6);
    m_repos = new AutomationRepositoryTrigger(this);
    m_sharingLabel = new AutomationSharingLabel;
    m_sharing = new ZelmorMenu(ZelmorMenuChrome::runtime, m_sharingLabel, this);
    m_sharing->setObjectName(QStringLiteral("automationSharingPicker"));
    m_sharing->setEmptyMessage(QStringLiteral("No sharing options"));
    m_sharing->setPanelWidth(280);
    m_sharing->setMaxListHeight(288);
    m_sharing->setArrowEdge(ZelmorArrowEdge::bottom);
    m_sharing->setFocusPolicy(Qt::StrongFocus);
    // The repositories on offer depend on the sharing, so the selection is pruned against the new
    // scope before the redraw; otherwise a chosen repository the new scope does not show could
    // stay in the form unseen. setSharing() follows the same order.
    connect(m_sharing, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) {
        automationSelectSharing(m_form, option);
        m_form.pruneRepoSelection(m_ports.repos(), m_presentation.teams);
        refresh();
    });
    top->addWidget(m_repos);
    top->addWidget(m_sharing);
    top->addStretch();
    column->addLayout(top);
    column->addWidget(new RowDivider(this));

    auto* formBox = new QVBoxLayout;
    formBox->setContentsMargins(16, 12, 16, 12);
    formBox->setSpacing(8);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("automationNameInput"));
    m_name->setAccessibleName(QStringLiteral("Automation name"));
    m_name->setPlaceholderText(QStringLiteral("Weekly code review"));
    m_name->setFrame(false);
    m_name->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title3, QFont::DemiBold));
    m_name->setText(m_form.name);
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setObjectName(QStringLiteral("automationPromptInput"));
    m_prompt->setAccessibleName(QStringLiteral("Prompt"));
    m_prompt->setPlaceholderText(QStringLiteral("Describe the work to do on every run…"));
    m_prompt->setFixedHeight(168);
    // Without this a Tab in the prompt would insert a tab character and the keyboard could not
    // leave the field.
    m_prompt->setTabChangesFocus(true);
    m_prompt->setPlainText(m_form.prompt);
    m_message = new ZelmorText(QString(), this);
    m_message->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_message->setWordWrap(true);
    formBox->addWidget(m_name);
    formBox->addWidget(m_prompt);
    formBox->addWidget(m_message);
    column->addLayout(formBox);
    column->addWidget(new RowDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    footer->setSpacing(4);
    m_agentLabel = automationRuntimeLabel(132);
    m_agent = new ZelmorMenu(ZelmorMenuChrome::runtime, m_agentLabel, this);
    m_agent->setObjectName(QStringLiteral("automationAgentPicker"));
    m_agent->setToolTip(QStringLiteral("Choose agent and model"));
    m_agent->setSearchPlaceholder(QStringLiteral("Search models\u2026"));
    m_agent->setEmptyMessage(QStringLiteral("No matching models"));
    m_agent->setPanelWidth(300);
    m_agent->setMaxListHeight(288);
    m_agent->setArrowEdge(ZelmorArrowEdge::top);
    m_agent->setFocusPolicy(Qt::StrongFocus);
    connect(m_agent, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) {
        automationSelectAgent(m_form, option, available());
        refresh();
    });
    m_effort = new ZelmorEffortCycleControl(this);
    m_effort->setObjectName(QStringLiteral("automationEffortControl"));
    m_effort->setFocusPolicy(Qt::StrongFocus);
    connect(m_effort, &ZelmorEffortCycleControl::effortChanged, this, [this](const QString& effort) {
        m_form.effort = effort;
        refresh();
    });
    m_workerLabel = automationRuntimeLabel(66);
    m_worker = new ZelmorMenu(ZelmorMenuChrome::runtime, m_workerLabel, this);
    m_worker->setObjectName(QStringLiteral("automationClusterPicker"));
    m_worker->setEmptyMessage(QStringLiteral("No clusters"));
    m_worker->setPanelWidth(260);
    m_worker->setMaxListHeight(288);
    m_worker->setArrowEdge(ZelmorArrowEdge::top);
    m_worker->setFocusPolicy(Qt::StrongFocus);
    connect(m_worker, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption& option) { setCluster(option.id); });
    m_schedule = automationMenuButton(QStringLiteral("automationSchedulePicker"), this);
    // Its raised look alone barely shows the focus on the card: the ring does,
    // as on the card's other pickers.
    ZelmorFocusRing::attach(m_schedule, 6);
    footer->addWidget(m_agent);
    footer->addWidget(m_effort);
    footer->addWidget(m_worker);
    footer->addWidget(m_schedule);
    connect(m_repos, &QToolButton::clicked, this, &AutomationEditorCard::openRepositoryPicker);
    connect(m_schedule, &QToolButton::clicked, this, &AutomationEditorCard::openSchedulePicker);
    footer->addStretch();
    m_cancel
        = new ZelmorCompactButton(QStringLiteral("Cancel"), ZelmorCompactButtonStyle::Emphasis::borderless, 24, this);
    m_cancel->setObjectName(QStringLiteral("automationCancelButton"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_save = new ZelmorCompactButton(isEditing() ? QStringLiteral("Save") : QStringLiteral("Create"),
        ZelmorCompactButtonStyle::Emphasis::primary, 24, this);
    m_save->setObjectName(QStringLiteral("automationSaveButton"));
    m_save->setAccessibleName(isEditing() ? QStringLiteral("Save") : QStringLiteral("Create"));
    m_save->setSymbol(QStringLiteral("return"));
    footer->addSpacing(8);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    column->addLayout(footer);

    // The fields were filled before these connections, so setting the initial texts does not call
    // refresh() on a card whose later controls did not exist yet.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.name = text; });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        m_form.prompt = m_prompt->toPlainText();
        refresh();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_onClose(); });
    connect(m_save, &QAbstractButton::clicked, this, &AutomationEditorCard::save);
    auto* submit = new QAction(this);
    // Both the main Return key and the keypad's Enter submit with Ctrl, while a plain Return in
    // the prompt stays a line break. The context limits the shortcut to when the focus is in the
    // card or one of its children.
    submit->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    submit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(submit, &QAction::triggered, this, &AutomationEditorCard::save);
    addAction(submit);

    // The defaults are seeded first, then the offered models and efforts are noted as seen. The
    // first refresh() thus finds both lists unchanged and does not normalise, so merely opening an
    // automation does not replace its model or effort that way.
    m_form.seedAgentDefaults(available(), m_ports.preferences());
    m_seenModelIds = m_form.selectableModelIds(available());
    m_seenEfforts = m_form.effortChoices(available());
    refresh();
}

// A snapshot taken anew for each rebuild, so the sharing menu reflects the organisation, role and
// workers the ports report at that moment.
AutomationMenuContext AutomationEditorCard::menuContext() const
{
    AutomationMenuContext context;
    context.organizationName = m_ports.selectedOrgName();
    context.role = m_ports.selectedOrgRole();
    context.userId = m_ports.signedInUserId();
    context.automation = m_presentation.automation;
    context.teams = m_presentation.teams;
    context.workers = m_ports.workers();
    return context;
}

// Worked out from the form and the current workers on each call and not cached, so a list fetched
// before a change of the form may be out of date after it.
QList<ProviderStatusInfo> AutomationEditorCard::available() const
{
    return m_form.availableProviders(m_ports.workers());
}

// The automation is read only when editing, as a new one has none; the order of the conditions
// guards that access. While a save is pending this is false, which blocks a second one.
bool AutomationEditorCard::saveEnabled() const
{
    return m_form.canSave() && !m_saving && (!isEditing() || m_presentation.automation->canManage);
}

void AutomationEditorCard::setRepoSelected(const QString& repoId, bool selected)
{
    // At automationMaxRepos a further selection is dropped without a message. Removing is always
    // possible, and removing an id that is not in the set changes nothing.
    if (selected) {
        if (m_form.repoIds.size() >= automationMaxRepos)
            return;
        m_form.repoIds.insert(repoId);
    } else {
        m_form.repoIds.remove(repoId);
    }
    refresh();
}

void AutomationEditorCard::setSharing(AutomationScope scope, const QString& teamId)
{
    m_form.scope = scope;
    // The team id is kept only for team sharing, so no team from an earlier choice stays behind
    // under another scope.
    m_form.teamId = scope == AutomationScope::team ? teamId : QString();
    m_form.pruneRepoSelection(m_ports.repos(), m_presentation.teams);
    refresh();
}

// The cluster is set first because available() reads the form: the defaults are then seeded from
// the providers that go with the new cluster.
void AutomationEditorCard::setCluster(const QString& clusterId)
{
    m_form.clusterId = clusterId;
    m_form.seedAgentDefaults(available(), m_ports.preferences());
    refresh();
}

// Provider, model and effort are set together before the one refresh(), so the checks there never
// see a new provider paired with the old model.
void AutomationEditorCard::setAgent(const ProviderID& providerId, const QString& modelId, const QString& effort)
{
    m_form.providerId = providerId;
    m_form.modelId = modelId;
    m_form.effort = effort;
    refresh();
}

void AutomationEditorCard::setSchedule(const AutomationScheduleDraft& draft)
{
    m_form.schedule = draft;
    refresh();
}

// The one place that brings the card in line with m_form; call it after changing the form or
// m_saving. It may itself change the form's model and effort, so the menus are rebuilt last.
void AutomationEditorCard::refresh()
{
    const QList<ProviderStatusInfo> providers = available();
    // A change of the offered models or efforts (another provider, another
    // cluster's workers) moves a choice that is no longer offered.
    if (const QStringList models = m_form.selectableModelIds(providers); models != m_seenModelIds) {
        m_seenModelIds = models;
        m_form.normalizeModel(providers);
    }
    // The efforts are read after the model was settled, since that step may have moved the choice
    // they are worked out from.
    if (const QStringList efforts = m_form.effortChoices(providers); efforts != m_seenEfforts) {
        m_seenEfforts = efforts;
        m_form.normalizeEffort(providers);
    }
    // A failed save takes precedence over the note about missing agents and stays through later
    // edits, until the next save clears it.
    if (m_failure) {
        m_message->setText(*m_failure);
        m_message->setColor(ZelmorPalette::danger());
        m_message->show();
    } else if (providers.isEmpty()) {
        m_message->setText(
            QStringLiteral("No agent is ready on a connected worker. You can still save this schedule."));
        m_message->setColor(ZelmorPalette::foregroundSecondary());
        m_message->show();
    } else {
        m_message->hide();
    }
    m_save->setEnabled(saveEnabled());
    m_save->setPending(m_saving);
    rebuildMenus();
}

// Writes each picker's options, selection, title and accessible texts from the form and the ports,
// so the controls need no state of their own that could drift from m_form.
void AutomationEditorCard::rebuildMenus()
{
    const QList<Repo> repos = m_ports.repos();
    const QList<Repo> visible = m_form.visibleRepos(repos, m_presentation.teams);

    // Repositories: the title of what is chosen; the panel opens on a click.
    m_repos->setChoice(visible, m_form.repoIds);

    // Sharing.
    const AutomationMenuContext context = menuContext();
    // The form marks "no team" with an empty string, while the text helpers take an absent value;
    // the cluster below is converted in the same way.
    const std::optional<QString> teamId
        = m_form.teamId.isEmpty() ? std::nullopt : std::optional<QString>(m_form.teamId);
    const QString sharingTitle
        = automationSharingLabel(m_form.scope, teamId, m_presentation.teams, automationOrganizationName(context));
    const QString sharingHelp = automationSharingDescription(m_form.scope, teamId, m_presentation.teams);
    m_sharing->setOptions(automationSharingOptions(m_form, context));
    m_sharing->setSelectedId(automationSharingOptionId(m_form.scope, teamId));
    m_sharing->setSearchPlaceholder(automationSharingSearchPlaceholder(m_presentation.teams));
    m_sharing->setEnabled(automationCanEditSharing(m_form, context));
    // Organisation sharing gets the building, a team two people, and any remaining scope the
    // single person.
    m_sharingLabel->setContent(m_form.scope == AutomationScope::org ? QStringLiteral("building.2")
            : m_form.scope == AutomationScope::team                 ? QStringLiteral("person.2")
                                                                    : QStringLiteral("person"),
        sharingTitle);
    m_sharing->setToolTip(sharingHelp);
    m_sharing->setAccessibleName(QStringLiteral("Sharing: ") + sharingTitle);
    m_sharing->setAccessibleDescription(sharingHelp);

    // Agent and effort.
    const QList<ProviderStatusInfo> providers = available();
    const QString agentTitle = automationAgentTitle(m_form, providers);
    m_agent->setOptions(automationAgentOptions(m_form, providers));
    // The selected id joins provider and model with a bar, as in "p|m" for provider p and model m,
    // and has to match the ids of the agent options for one to show as chosen. With nothing chosen
    // it is just "|".
    m_agent->setSelectedId(m_form.providerId.rawValue + QLatin1Char('|') + m_form.modelId);
    setAutomationLabelTitle(m_agentLabel, agentTitle,
        m_form.providerId.rawValue.isEmpty() ? ZelmorControlMark::none()
                                             : ZelmorControlMark::provider(m_form.providerId.rawValue));
    m_agent->setAccessibleName(QStringLiteral("Agent: ") + agentTitle);

    const std::optional<ProviderStatusInfo> selected = m_form.selectedProvider(providers);
    const QStringList efforts = m_form.effortChoices(providers);
    // The effort control shows only when a provider is selected, that provider supports reasoning
    // effort and there is at least one effort to offer.
    m_effort->setVisible(selected && selected->features.reasoningEffort && !efforts.isEmpty());
    m_effort->setEfforts(efforts);
    m_effort->setEffort(m_form.effort);
    // Read after the efforts and the effort were set, because the spoken name is taken from the
    // title the control now displays.
    m_effort->setAccessibleName(QStringLiteral("Reasoning effort: ") + m_effort->displayTitle());

    // Worker cluster.
    const QList<WorkerInfo> workers = m_ports.workers();
    const std::optional<QString> clusterId
        = m_form.clusterId.isEmpty() ? std::nullopt : std::optional<QString>(m_form.clusterId);
    const QString clusterTitle = automationWorkerLabel(clusterId, automationWorkerClusters(workers));
    m_worker->setOptions(automationClusterOptions(m_form, workers));
    m_worker->setSelectedId(m_form.clusterId);
    setAutomationLabelTitle(m_workerLabel, clusterTitle, ZelmorControlMark::none());
    m_worker->setToolTip(automationClusterHelp(m_form, workers));
    m_worker->setAccessibleName(QStringLiteral("Worker cluster: ") + clusterTitle);

    // The button's text is set first, as the accessible name and the tooltip below are built from
    // it.
    const AutomationSchedule schedule = m_form.schedule.toSchedule();
    m_schedule->setText(automationScheduleText(schedule.kind, schedule.time, schedule.daysOfWeek));
    m_schedule->setAccessibleName(QStringLiteral("Schedule: ") + m_schedule->text());
    m_schedule->setToolTip(QStringLiteral("When this automation runs: ") + m_schedule->text());
}

// Shows a panel in a popover at the trigger, closing any picker already open, so the card has one
// at a time. The panel becomes the popover's child and goes with it.
void AutomationEditorCard::openPicker(QToolButton* trigger, QWidget* panel, bool above)
{
    if (m_picker)
        m_picker->close();
    auto* popover = new ZelmorMenuPopover(trigger);
    panel->setParent(popover);
    popover->layout()->addWidget(panel);
    connect(popover, &ZelmorMenuPopover::closed, popover, [this, popover] {
        // Only the popover still recorded clears m_picker: if an older one reports its closing
        // after a newer one was stored, the newer one stays reachable.
        if (m_picker == popover)
            m_picker = nullptr;
        popover->deleteLater();
    });
    m_picker = popover;
    const ZelmorArrowEdge edge = above ? ZelmorArrowEdge::top : ZelmorArrowEdge::bottom;
    // Placed before showing so that it does not first appear elsewhere, and again afterwards
    // because showing can settle the layout and with it the size.
    popover->place(edge);
    popover->show();
    popover->place(edge);
}

void AutomationEditorCard::openRepositoryPicker()
{
    // The inputs are filled once, on opening. Changes travel from the panel to the form through
    // onChange; later changes of the form are not pushed into the open panel.
    AutomationRepositoryPanel::Inputs inputs;
    inputs.repos = m_form.visibleRepos(m_ports.repos(), m_presentation.teams);
    inputs.selection = m_form.repoIds;
    inputs.emptyMessage = m_form.scope == AutomationScope::team ? QStringLiteral("This team has no repository access.")
                                                                : QStringLiteral("No repositories are available.");
    inputs.onChange = [this](const QSet<QString>& selection) {
        m_form.repoIds = selection;
        refresh();
    };
    inputs.onDismiss = [this] {
        if (m_picker)
            m_picker->close();
    };
    openPicker(m_repos, new AutomationRepositoryPanel(std::move(inputs)), false);
    // Marked after openPicker() on purpose: that call may close an earlier repository picker,
    // whose closed handler sets the mark to false.
    m_repos->setPresented(true);
    if (auto* popover = qobject_cast<ZelmorMenuPopover*>(m_picker.data()))
        connect(popover, &ZelmorMenuPopover::closed, m_repos, [trigger = QPointer(m_repos)] {
            if (trigger)
                trigger->setPresented(false);
        });
}

void AutomationEditorCard::openSchedulePicker()
{
    AutomationSchedulePanel::Inputs inputs;
    inputs.draft = m_form.schedule;
    inputs.onChange = [this](const AutomationScheduleDraft& draft) { setSchedule(draft); };
    inputs.onDismiss = [this] {
        if (m_picker)
            m_picker->close();
    };
    // The schedule button sits in the card's footer, so its panel asks for the top edge, while the
    // repository picker in the top row asks for the bottom one.
    openPicker(m_schedule, new AutomationSchedulePanel(std::move(inputs)), true);
}

void AutomationEditorCard::save()
{
    // The shortcut reaches this method without passing through the Save button, so the button's
    // disabled state alone would not stop an incomplete or a second save.
    if (!saveEnabled())
        return;
    m_form.name = m_name->text();
    m_form.prompt = m_prompt->toPlainText();
    // The request is built before the coroutine starts, so typing during the save changes the form
    // but not what is being sent.
    const SaveAutomationRequest request = m_form.buildRequest(m_ports.repos());
    m_saving = true;
    m_failure.reset();
    // Run with m_saving set and the old failure gone, this disables the button, shows it as
    // pending and takes the earlier error away.
    refresh();
    std::optional<QString> existingId;
    if (m_presentation.automation)
        existingId = m_presentation.automation->id;
    // The returned task is not kept: a QCoro task starts at once and carries on after its handle
    // is dropped. An absent id stands for a new automation.
    runSave(request, existingId);
}

// The arguments are taken by value so that they live in the coroutine and not in save(), which has
// returned by the time the operation ends. After the wait, no member may be touched before self
// has been checked.
QCoro::Task<> AutomationEditorCard::runSave(SaveAutomationRequest request, std::optional<QString> existingId)
{
    const QPointer<AutomationEditorCard> self(this);
    // Both outlive the card: a save that ends after the editor closed still closes its own editor.
    const AutomationEditorPresentation::Save saveOperation = m_presentation.save;
    const std::function<void()> onClose = m_onClose;
    try {
        QCoro::Task<> call = saveOperation(std::move(request), std::move(existingId));
        co_await std::move(call);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        // The card stays open with the form as it was, shows the error and enables saving again,
        // so the user can retry. If the card has gone, the error is dropped with it.
        m_failure = localizedDescription(error);
        m_saving = false;
        refresh();
        co_return;
    }
    // Called before self is checked, from the copy, as the card may be gone. If its editor is
    // still open this closes it, and since deletion is deferred the card normally still exists for
    // the lines below.
    onClose();
    if (!self)
        co_return;
    m_saving = false;
    refresh();
}

void AutomationEditorCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1-pixel border on pixel centres: the left edge
    // at 0.5 is stroked from 0 to 1, inside the widget and sharp. Outside the rounded corners
    // nothing is painted, so the overlay's dimming shows there.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(path, ZelmorPalette::surface().color());
    QColor border = ZelmorPalette::border().color();
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

} // namespace zelmor
