#include "features/automations/ui/AutomationDetailView.h"

#include "app/ModelErrors.h"
#include "core/CancellableSleep.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRefreshGlyph.h"
#include "design_system/ZelmorSectionLabel.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationEditorTexts.h"
#include "features/automations/AutomationRefreshLoop.h"
#include "features/automations/AutomationsStore.h"
#include "features/automations/RelativeTimeText.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmor {

namespace {

ZelmorText* detailLabel(const QString& value, ZelmorFonts::TextStyle style, const ZelmorColor& colour, QWidget* parent,
    QFont::Weight weight = QFont::Normal)
{
    auto* label = new ZelmorText(value, parent);
    label->setTextFont(ZelmorFonts::font(style, weight));
    label->setColor(colour);
    label->setWordWrap(true);
    return label;
}

QString automationCapitalizedWords(const QString& value)
{
    QStringList words = value.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

// Flat, left-aligned rows in the theme's text colours, their text clear of
// the focus ring drawn inside their edges.
constexpr int historyInset = 8;
QString historyButtonStyle(int indent)
{
    return QStringLiteral("QPushButton { text-align: left; border: none; padding: 4px 8px 4px %1px; color: %2; }"
                          " QPushButton:disabled { color: %3; }")
        .arg(indent)
        .arg(ZelmorPalette::foreground().color().name(), ZelmorPalette::foregroundTertiary().color().name());
}

// A box of the detail's sections: the surface colour, rounded corners.
QWidget* surfaceBox(const QString& objectName, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    setAdaptiveStyleSheet(box, [objectName] {
        return QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
            .arg(objectName, ZelmorPalette::surface().color().name(QColor::HexArgb));
    });
    return box;
}

QCoro::Task<> automationNothingToLoad()
{
    co_return;
}

QString automationRunStatusWord(AutomationRunStatus status)
{
    switch (status) {
    case AutomationRunStatus::queued:
        return QStringLiteral("Queued");
    case AutomationRunStatus::running:
        return QStringLiteral("Running");
    case AutomationRunStatus::succeeded:
        return QStringLiteral("Completed");
    case AutomationRunStatus::failed:
        return QStringLiteral("Failed");
    case AutomationRunStatus::skipped:
        return QStringLiteral("Skipped");
    }
    return {};
}

// Escape in the name field gives up the edit.
class AutomationNameLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QString original;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && text() != original) {
            setText(original);
            clearFocus();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The actions menu's label: the ellipsis symbol in the tertiary text colour.
class AutomationEllipsisLabel : public QWidget {
public:
    AutomationEllipsisLabel()
    {
        setFixedSize(sizeHint());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return { 24, 28 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(&painter, QRectF(6.5, 8.5, 11, 11), QStringLiteral("ellipsis"),
            ZelmorPalette::foregroundTertiary().color(), ZelmorSymbols::Weight::medium);
    }
};

} // namespace

AutomationDetailView::AutomationDetailView(AutomationsStore& store, QString automationId, std::function<void()> edit,
    std::function<void()> remove, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_automationId(std::move(automationId))
    , m_onEdit(std::move(edit))
    , m_onRemove(std::move(remove))
{
    setObjectName(QStringLiteral("automationDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page's controls take the focus, not the page; whatever takes it
    // (Tab, a screen reader, a click) is scrolled into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_scroll);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_scroll->widget() && m_scroll->widget()->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 8, 8);
    });
    // A change of the store often arrives while one of the page's controls is
    // still handling the event that caused it (a click on "Run now", the name
    // field losing the focus): the busy state changes the page in place and
    // every other change rebuilds it on a later turn.
    connect(&m_store, &AutomationsStore::automationsChanged, this, &AutomationDetailView::scheduleRebuild);
    connect(&m_store, &AutomationsStore::busyIdsChanged, this, &AutomationDetailView::applyBusy);
    connect(&m_store, &AutomationsStore::rowFailuresChanged, this, &AutomationDetailView::scheduleRebuild);
    connect(&m_store, &AutomationsStore::teamsChanged, this, &AutomationDetailView::scheduleRebuild);
    connect(&m_store, &AutomationsStore::historyRevisionChanged, this, &AutomationDetailView::startHistoryTask);
    rebuild();
    startHistoryTask();
}

AutomationDetailView::~AutomationDetailView()
{
    m_historyCancel.cancel();
    m_pollCancel.cancel();
}

void AutomationDetailView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &AutomationDetailView::rebuild, Qt::QueuedConnection);
}

void AutomationDetailView::applyBusy()
{
    const std::optional<Automation> found = m_store.automation(m_automationId);
    if (!found || !m_page)
        return;
    const bool busy = m_store.busyIds().contains(found->id);
    QWidget* focused = QApplication::focusWidget();
    const QList<QWidget*> controls { m_switch, m_runNow, m_edit, m_more };
    if (busy && focused && controls.contains(focused))
        m_focusBeforeBusy = focused->objectName();
    if (m_name)
        m_name->setReadOnly(!found->canManage || busy);
    for (QWidget* control : controls) {
        if (control)
            control->setEnabled(!busy);
    }
    if (m_busyIndicator)
        m_busyIndicator->setVisible(busy);
    if (busy || m_focusBeforeBusy.isEmpty())
        return;
    // The control that started the action gets the focus back, with its ring
    // when the action came from a key, unless the user has moved it out of
    // the page or the page no longer shows. A neighbour in the page that Qt
    // handed the focus to as the control was disabled gives it up.
    const QString name = std::exchange(m_focusBeforeBusy, QString());
    focused = QApplication::focusWidget();
    const QWidget* neighbour = focused && m_page->isAncestorOf(focused) ? focused : nullptr;
    if (auto* control = m_page->findChild<QWidget*>(name); mayGiveFocusBack(control, neighbour, window()))
        giveFocusBack(control);
}

void AutomationDetailView::rebuild()
{
    m_rebuildPending = false;
    const std::optional<Automation> found = m_store.automation(m_automationId);
    const bool nameHadFocus = m_name && m_name->hasFocus();
    if (nameHadFocus && found && m_name->isModified())
        return; // keep the user's typing; the next change after the edit redraws
    // The control under the keyboard focus keeps it on the new page.
    QString focusedName;
    if (QWidget* focused = QApplication::focusWidget(); focused && m_page && m_page->isAncestorOf(focused))
        focusedName = focused->objectName();
    m_name = nullptr;
    m_switch = nullptr;
    m_runNow = nullptr;
    m_edit = nullptr;
    m_more = nullptr;
    m_history = nullptr;
    m_historyBox = nullptr;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("automationDetailPage"));
    auto* column = new QVBoxLayout(page);
    if (!found) {
        column->addWidget(new EmptyStateView(QStringLiteral("bolt"), QStringLiteral("Automation unavailable"),
            QStringLiteral("It may have been deleted. Return to the list and try again."), std::nullopt, nullptr,
            std::nullopt, nullptr, page));
        QWidget* old = m_scroll->takeWidget();
        m_scroll->setWidget(page);
        m_page = page;
        retirePage(old, QString());
        return;
    }
    const Automation automation = *found;
    const bool busy = m_store.busyIds().contains(automation.id);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // Header: name, status, failure, controls.
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    auto* nameField = new AutomationNameLineEdit(page);
    nameField->original = automation.name;
    nameField->setObjectName(QStringLiteral("automationNameField"));
    nameField->setAccessibleName(QStringLiteral("Automation name"));
    // Help for the pointer: the name is also the way to rename.
    nameField->setToolTip(automation.canManage ? QStringLiteral("Click to rename") : QString());
    nameField->setText(automation.name);
    nameField->setFrame(false);
    // The name's ink follows the appearance, also after a switch while shown.
    const auto paintName = [nameField] {
        QPalette namePalette = nameField->palette();
        namePalette.setColor(QPalette::Base, Qt::transparent);
        namePalette.setColor(QPalette::Text, ZelmorPalette::foreground().color());
        nameField->setPalette(namePalette);
    };
    paintName();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, nameField, paintName);
    nameField->setReadOnly(!automation.canManage || busy);
    nameField->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    m_name = nameField;
    connect(nameField, &QLineEdit::editingFinished, this, &AutomationDetailView::commitName);
    // Title row: the name, then a progress indicator while an action for the automation runs.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(nameField, 1);
    m_busyIndicator = new ZelmorSpinner(page);
    m_busyIndicator->setObjectName(QStringLiteral("automationBusyIndicator"));
    m_busyIndicator->setVisible(busy);
    titleRow->addWidget(m_busyIndicator, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);
    const bool attention = hasPausedReason(automation);
    header->addWidget(detailLabel((attention ? QStringLiteral("⚠ ") : QString()) + statusText(automation),
        ZelmorFonts::TextStyle::callout, attention ? ZelmorPalette::warning() : ZelmorPalette::foregroundSecondary(),
        page));
    if (const auto failure = m_store.rowFailures().constFind(automation.id); failure != m_store.rowFailures().cend())
        header->addWidget(detailLabel(*failure, ZelmorFonts::TextStyle::callout, ZelmorPalette::danger(), page));
    if (automation.canManage) {
        auto* controls = new QHBoxLayout;
        controls->setSpacing(8);
        m_switch = new ZelmorSwitch(QString(), automation.enabled, page);
        m_switch->setObjectName(QStringLiteral("automationScheduleSwitch"));
        m_switch->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
        m_switch->setAccessibleName(QStringLiteral("Runs on schedule"));
        m_switch->setAccessibleDescription(automation.enabled ? QStringLiteral("On") : QStringLiteral("Paused"));
        m_switch->setEnabled(!busy);
        connect(m_switch, &QAbstractButton::clicked, this, [this, automation, toggle = m_switch] {
            toggle->setChecked(automation.enabled);
            m_store.setEnabled(automation, !automation.enabled);
        });
        m_runNow
            = new ZelmorCompactButton(QStringLiteral("Run now"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, page);
        m_runNow->setObjectName(QStringLiteral("automationRunNowButton"));
        m_runNow->setAccessibleName(QStringLiteral("Run now"));
        m_runNow->setEnabled(!busy);
        connect(m_runNow, &QAbstractButton::clicked, this, [this, automation] { m_store.runNow(automation); });
        m_edit
            = new ZelmorCompactButton(QStringLiteral("Edit"), ZelmorCompactButtonStyle::Emphasis::borderless, 28, page);
        m_edit->setObjectName(QStringLiteral("automationEditButton"));
        m_edit->setAccessibleName(QStringLiteral("Edit"));
        m_edit->setEnabled(!busy);
        connect(m_edit, &QAbstractButton::clicked, this, [this] { m_onEdit(); });
        m_more = new ZelmorMenu(ZelmorMenuChrome::runtime, new AutomationEllipsisLabel, page);
        m_more->setObjectName(QStringLiteral("automationMoreActions"));
        m_more->setAccessibleName(QStringLiteral("More actions"));
        m_more->setToolTip(QStringLiteral("More actions"));
        m_more->setFocusPolicy(Qt::StrongFocus);
        m_more->setOptions({ ZelmorMenuOption(QStringLiteral("delete"), QStringLiteral("Delete automation"))
                                 .withSymbol(QStringLiteral("trash"))
                                 .withTone(ZelmorMenuTone::danger) });
        m_more->setPanelWidth(200);
        m_more->setMaxListHeight(288);
        m_more->setArrowEdge(ZelmorArrowEdge::bottom);
        m_more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_more->setEnabled(!busy);
        connect(m_more, &ZelmorMenu::selected, this, [this](const ZelmorMenuOption&) { m_onRemove(); });
        controls->addWidget(m_switch);
        controls->addWidget(m_runNow);
        controls->addWidget(m_edit);
        controls->addWidget(m_more);
        controls->addStretch();
        header->addLayout(controls);
    }
    column->addLayout(header);

    // Prompt.
    auto* promptBox = new QVBoxLayout;
    promptBox->setSpacing(8);
    promptBox->addWidget(new ZelmorSectionLabel(QStringLiteral("Prompt"), page));
    QWidget* promptSurface = surfaceBox(QStringLiteral("automationPromptBox"), page);
    auto* promptLayout = new QVBoxLayout(promptSurface);
    promptLayout->setContentsMargins(12, 12, 12, 12);
    auto* prompt = new QLabel(promptSurface);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setText(automation.prompt);
    prompt->setWordWrap(true);
    prompt->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // Its ink follows the appearance, as the name's does.
    const auto paintPrompt = [prompt] {
        QPalette promptPalette = prompt->palette();
        promptPalette.setColor(QPalette::WindowText, ZelmorPalette::foreground().color());
        prompt->setPalette(promptPalette);
    };
    paintPrompt();
    connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, prompt, paintPrompt);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Read by its text, as shown; the heading above names it.
    prompt->setObjectName(QStringLiteral("automationPrompt"));
    prompt->setAccessibleDescription(QStringLiteral("Prompt"));
    promptLayout->addWidget(prompt);
    promptBox->addWidget(promptSurface);
    column->addLayout(promptBox);

    // Settings.
    const AutomationsPorts& ports = m_store.ports();
    const QList<Repo> repos = ports.repos();
    QStringList repoNames;
    for (const QString& id : automation.repoIds) {
        for (const Repo& repo : repos) {
            if (repo.id == id) {
                repoNames.append(repo.name);
                break;
            }
        }
    }
    QList<AutomationWorkerCluster> clusters;
    for (const WorkerInfo& worker : ports.workers()) {
        if (!worker.clusterId.isEmpty() && !worker.clusterName.isEmpty())
            clusters.append({ worker.clusterId, worker.clusterName });
    }
    QString agent = titleCasedIdentifier(automation.provider.providerId.rawValue);
    if (automation.provider.model) {
        // The display name of the first worker, in order, whose entry for the
        // provider (its first) lists the model; else the model's id.
        std::optional<QString> modelName;
        for (const WorkerInfo& worker : ports.workers()) {
            if (!worker.capabilities)
                continue;
            const QList<ProviderStatusInfo>& providers = worker.capabilities->providers;
            const auto entry
                = std::find_if(providers.cbegin(), providers.cend(), [&](const ProviderStatusInfo& provider) {
                      return provider.providerId == automation.provider.providerId;
                  });
            if (entry == providers.cend())
                continue;
            for (const ProviderModelInfo& model : entry->models) {
                if (model.id == *automation.provider.model) {
                    modelName = model.displayName;
                    break;
                }
            }
            if (modelName)
                break;
        }
        agent += QStringLiteral(" · ") + modelName.value_or(*automation.provider.model);
    }
    if (automation.provider.reasoningEffort)
        agent += QStringLiteral(" · ") + automationCapitalizedWords(*automation.provider.reasoningEffort);
    const QString orgName
        = ports.selectedOrgName().isEmpty() ? QStringLiteral("this organization") : ports.selectedOrgName();
    struct Row {
        QString title;
        QString value;
        QString detail;
    };
    const QList<Row> rows {
        { QStringLiteral("Schedule"),
            automationScheduleText(automation.schedule.kind, automation.schedule.time, automation.schedule.daysOfWeek),
            automationTimezoneText(automation.schedule.timezone) },
        { QStringLiteral("Repositories"),
            repoNames.isEmpty() ? QStringLiteral("No repositories available") : repoNames.join(QStringLiteral(", ")),
            {} },
        { QStringLiteral("Agent"), agent, {} },
        { QStringLiteral("Routing"), automationWorkerLabel(automation.clusterId, clusters),
            automationWorkerDescription(automation.clusterId, clusters) },
        { QStringLiteral("Sharing"),
            automationSharingLabel(automation.scope, automation.teamId, m_store.teams(), orgName),
            automationSharingDescription(automation.scope, automation.teamId, m_store.teams()) },
    };
    auto* settings = new QVBoxLayout;
    settings->setSpacing(8);
    settings->addWidget(new ZelmorSectionLabel(QStringLiteral("Settings"), page));
    // One box of rows with a divider between each two neighbours.
    QWidget* settingsSurface = surfaceBox(QStringLiteral("automationSettingsBox"), page);
    auto* settingsRows = new QVBoxLayout(settingsSurface);
    settingsRows->setContentsMargins(12, 0, 12, 0);
    settingsRows->setSpacing(0);
    for (const Row& row : rows) {
        if (settingsRows->count() > 0)
            settingsRows->addWidget(new RowDivider(settingsSurface));
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        auto* title = detailLabel(
            row.title, ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundTertiary(), settingsSurface);
        title->setFixedWidth(104);
        auto* values = new QVBoxLayout;
        values->setSpacing(2);
        auto* value
            = detailLabel(row.value, ZelmorFonts::TextStyle::body, ZelmorPalette::foreground(), settingsSurface);
        value->setAccessibleName(row.title + QStringLiteral(": ") + row.value);
        values->addWidget(value);
        if (!row.detail.isEmpty())
            values->addWidget(detailLabel(
                row.detail, ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundTertiary(), settingsSurface));
        line->addWidget(title, 0, Qt::AlignTop);
        line->addLayout(values, 1);
        settingsRows->addLayout(line);
    }
    settings->addWidget(settingsSurface);
    column->addLayout(settings);

    // Run history.
    m_history = new QWidget(page);
    m_historyBox = new QVBoxLayout(m_history);
    m_historyBox->setContentsMargins(0, 0, 0, 0);
    m_historyBox->setSpacing(8);
    column->addWidget(m_history);
    column->addStretch();
    page->setMaximumWidth(820 + 40);
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_page = page;
    rebuildHistory();
    retirePage(old, focusedName);
}

void AutomationDetailView::retirePage(QWidget* old, const QString& focusedName)
{
    // The control of that name on the new page takes the focus before the old
    // page hides, so the focus does not wander off on the way; it shows the
    // ring when the user last pressed a key, as the old one did.
    if (!focusedName.isEmpty())
        if (auto* control = m_page->findChild<QWidget*>(focusedName); mayGiveFocusBack(control, old, window()))
            giveFocusBack(control);
    // The old page goes on a later turn: one of its controls may be the one
    // whose event led here.
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

void AutomationDetailView::rebuildHistory()
{
    if (!m_historyBox)
        return;
    // A slot opened with Space, a refresh or a poll makes the history again
    // under the keyboard: the control that had the focus hands it, with its
    // ring when it showed one, to the control of its name.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const bool focusInside = focused && m_history->isAncestorOf(focused) && !focused->objectName().isEmpty();
    QList<QWidget*> old;
    while (QLayoutItem* item = m_historyBox->takeAt(0)) {
        if (QWidget* widget = item->widget())
            old.append(widget);
        delete item;
    }
    fillHistory();
    if (focusInside && focused && focused->hasFocus()) {
        for (QWidget* candidate : m_history->findChildren<QWidget*>(focused->objectName())) {
            const bool isOld = std::any_of(old.cbegin(), old.cend(),
                [candidate](const QWidget* widget) { return widget == candidate || widget->isAncestorOf(candidate); });
            if (isOld || !candidate->isEnabled())
                continue;
            // The layout shows what it was given on the next turn; the
            // control shows now, so that the focus lands where it is seen.
            for (QWidget* at = candidate; at && at != m_history; at = at->parentWidget()) {
                if (at->isHidden() && !at->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    at->show();
            }
            passFocusOn(focused, candidate);
            break;
        }
    }
    for (QWidget* widget : std::as_const(old))
        widget->deleteLater();
}

void AutomationDetailView::fillHistory()
{
    auto* header = new QWidget(m_history);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new ZelmorSectionLabel(QStringLiteral("Run history"), header));
    headerRow->addStretch();
    auto* refresh = new QToolButton(header);
    refresh->setObjectName(QStringLiteral("automationRunHistoryRefresh"));
    refresh->setAutoRaise(true);
    refresh->setFixedSize(20, 20);
    refresh->setFocusPolicy(Qt::StrongFocus);
    // Its raised fill is too faint to show the focus: the ring does.
    ZelmorFocusRing::attach(refresh, 5);
    const bool refreshing = m_runRefreshes > 0;
    m_refreshGlyph = new ZelmorRefreshGlyph(12, refresh);
    m_refreshGlyph->move(4, 4);
    m_refreshGlyph->setSpinning(refreshing);
    refresh->setToolTip(refreshing ? QStringLiteral("Refreshing run history…") : QStringLiteral("Refresh run history"));
    refresh->setAccessibleName(
        refreshing ? QStringLiteral("Refreshing run history") : QStringLiteral("Refresh run history"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (m_runsLoaded && m_runRefreshes <= 0)
            refreshRuns();
    });
    headerRow->addWidget(refresh);
    m_historyBox->addWidget(header);

    if (!m_runsLoaded) {
        auto* spinner = new ZelmorDelayedSpinner(std::nullopt, m_history);
        spinner->setContentsMargins(0, 8, 0, 8);
        m_historyBox->addWidget(spinner, 0, Qt::AlignLeft);
        return;
    }
    // A failure replaces the list, even when earlier occurrences are held.
    if (m_historyFailure) {
        m_historyBox->addWidget(
            detailLabel(*m_historyFailure, ZelmorFonts::TextStyle::callout, ZelmorPalette::danger(), m_history));
        return;
    }
    if (m_occurrences.isEmpty()) {
        m_historyBox->addWidget(new InlineEmptyState(
            QStringLiteral("No runs yet. Use Run now or wait for the next schedule."), 0, m_history));
        return;
    }
    const std::optional<Automation> automation = m_store.automation(m_automationId);
    const QString zone = automation ? automation->schedule.timezone : QString();
    const QList<Repo> repos = m_store.ports().repos();
    for (const AutomationOccurrence& occurrence : m_occurrences) {
        const bool expanded = m_expanded.contains(occurrence.scheduledFor);
        QString title
            = AutomationOccurrence::headerText(zone, occurrence.scheduledFor, occurrence.runs, occurrence.counts);
        if (occurrence.trigger == AutomationRunTrigger::manual)
            title += QStringLiteral(" · Run now");
        auto* toggle = new QPushButton((expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title, m_history);
        toggle->setObjectName(QStringLiteral("automationRunOccurrence:") + QString::number(occurrence.scheduledFor));
        toggle->setFlat(true);
        setAdaptiveStyleSheet(toggle, [] { return historyButtonStyle(historyInset); });
        ZelmorFocusRing::attach(toggle, 6);
        toggle->setAccessibleName(title);
        toggle->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
        const qint64 slot = occurrence.scheduledFor;
        connect(toggle, &QPushButton::clicked, this, [this, slot] {
            if (!m_expanded.remove(slot))
                m_expanded.insert(slot);
            rebuildHistory();
        });
        m_historyBox->addWidget(toggle);
        if (!expanded)
            continue;
        for (const AutomationRun& run : occurrence.runs) {
            QString repoName = QStringLiteral("Repository");
            for (const Repo& repo : repos) {
                if (repo.id == run.repoId)
                    repoName = repo.name;
            }
            const QString line = repoName + QStringLiteral("    ") + automationRunStatusWord(run.status)
                + QStringLiteral("    ") + compactRelativeTime(run.createdAt, QDateTime::currentMSecsSinceEpoch());
            auto* row = new QPushButton(line, m_history);
            row->setObjectName(QStringLiteral("automationRun:") + run.id);
            row->setFlat(true);
            setAdaptiveStyleSheet(row, [] { return historyButtonStyle(historyInset + 20); });
            ZelmorFocusRing::attach(row, 6);
            row->setAccessibleName(repoName + QStringLiteral(", ") + automationRunStatusWord(run.status));
            row->setAccessibleDescription(
                run.worktreeId ? QStringLiteral("Opens the task this run created") : QString());
            row->setEnabled(run.worktreeId.has_value());
            AutomationsStore* store = &m_store;
            connect(row, &QPushButton::clicked, this, [store, run] { store->ports().openAutomationRun(run); });
            m_historyBox->addWidget(row);
            // The run's error shows as received, in the danger colour when the run failed.
            if (const std::optional<QString> detail = detailText(run)) {
                auto* detailLine = detailLabel(*detail, ZelmorFonts::TextStyle::callout,
                    run.status == AutomationRunStatus::failed ? ZelmorPalette::danger()
                                                              : ZelmorPalette::foregroundTertiary(),
                    m_history);
                detailLine->setObjectName(QStringLiteral("automationRunDetail"));
                detailLine->setContentsMargins(28, 0, 12, 8);
                m_historyBox->addWidget(detailLine);
            }
        }
    }
}

QCoro::Task<> AutomationDetailView::loadRuns()
{
    const std::optional<Automation> automation = m_store.automation(m_automationId);
    if (!automation)
        co_return;
    const QPointer<AutomationDetailView> self(this);
    const CancellationToken token = m_historyCancel.token();
    AutomationsPorts& ports = m_store.ports();
    try {
        QCoro::Task<QList<AutomationRun>> call = ports.loadAutomationRuns(automation->orgId, automation->id);
        const QList<AutomationRun> runs = co_await std::move(call);
        if (!self)
            co_return;
        m_occurrences = AutomationOccurrence::grouped(runs);
        m_historyFailure.reset();
        if (!m_occurrences.isEmpty() && m_expanded.isEmpty())
            m_expanded.insert(m_occurrences.front().scheduledFor);
        m_runsLoaded = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self || token.isCancelled() || isCancellationError(error))
            co_return;
        m_historyFailure = localizedDescription(error);
        m_runsLoaded = true;
    }
    rebuildHistory();
    updatePolling();
}

QCoro::Task<> AutomationDetailView::refreshRuns()
{
    const QPointer<AutomationDetailView> self(this);
    const CancellationToken token = m_historyCancel.token();
    m_runRefreshes += 1;
    rebuildHistory();
    QElapsedTimer started;
    started.start();
    QCoro::Task<> load = loadRuns();
    co_await std::move(load);
    if (!self)
        co_return;
    // The glyph turns for at least a moment, so a quick answer is still seen
    // to have been fetched.
    if (const qint64 left = minimumRefreshMs - started.elapsed(); left > 0) {
        try {
            QCoro::Task<> pause = sleepFor(std::chrono::milliseconds(left), token);
            co_await std::move(pause);
        } catch (const OperationCancelled&) {
            // A newer load took over: the pause simply ends.
        }
        if (!self)
            co_return;
    }
    m_runRefreshes -= 1;
    rebuildHistory();
}

void AutomationDetailView::startHistoryTask()
{
    // A new revision supersedes the load in flight.
    m_historyCancel.cancel();
    m_historyCancel = CancellationSource();
    if (m_runsLoaded)
        refreshRuns();
    else
        loadRuns();
}

void AutomationDetailView::updatePolling()
{
    const bool active = !m_occurrences.isEmpty() && AutomationOccurrence::isInProgress(m_occurrences.front().counts);
    const QString key = m_automationId + (active ? QStringLiteral(":true") : QStringLiteral(":false"));
    if (m_pollKey == key || (!active && !m_pollKey))
        return;
    m_pollCancel.cancel();
    m_pollCancel = CancellationSource();
    m_pollKey.reset();
    if (!active || isAutomationUiTestingLaunch())
        return;
    m_pollKey = key;
    const QPointer<AutomationDetailView> self(this);
    runAutomationRefreshLoop(m_pollInterval, m_pollCancel.token(),
        [self]() -> QCoro::Task<> { return self ? self->loadRuns() : automationNothingToLoad(); });
}

void AutomationDetailView::commitName()
{
    const std::optional<Automation> automation = m_store.automation(m_automationId);
    if (!automation || !m_name)
        return;
    const QString typed = m_name->text();
    m_name->clearFocus();
    if (typed.trimmed().isEmpty())
        m_name->setText(automation->name);
    m_store.rename(*automation, typed);
}

} // namespace zelmor
