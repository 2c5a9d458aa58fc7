#include "features/automations/ui/AutomationDetailView.h"

#include "app/ModelErrors.h"
#include "core/CancellableSleep.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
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

// The settings rows' titles, in the order the rows show.
QStringList automationSettingTitles()
{
    return { QStringLiteral("Schedule"), QStringLiteral("Repositories"), QStringLiteral("Agent"),
        QStringLiteral("Routing"), QStringLiteral("Sharing") };
}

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
    // The page sits in a holder that stays, so that a new page shows beside
    // the old one for the moment the focus passes from one to the other.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("automationDetailPages"));
    m_pages = new QVBoxLayout(holder);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_pages->setSpacing(0);
    m_scroll->setWidget(holder);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_page && m_page->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 8, 8);
    });
    // A change of the store often arrives while one of the page's controls is
    // still handling the event that caused it (a click on "Run now", the name
    // field losing the focus): the busy state changes the page at once and
    // every other change on a later turn, in place where it can.
    connect(&m_store, &AutomationsStore::automationsChanged, this, &AutomationDetailView::scheduleRefresh);
    connect(&m_store, &AutomationsStore::busyIdsChanged, this, &AutomationDetailView::applyBusy);
    connect(&m_store, &AutomationsStore::rowFailuresChanged, this, &AutomationDetailView::scheduleRefresh);
    connect(&m_store, &AutomationsStore::teamsChanged, this, &AutomationDetailView::scheduleRefresh);
    connect(&m_store, &AutomationsStore::historyRevisionChanged, this, &AutomationDetailView::startHistoryTask);
    refreshPage();
    startHistoryTask();
}

AutomationDetailView::~AutomationDetailView()
{
    m_historyCancel.cancel();
    m_pollCancel.cancel();
}

void AutomationDetailView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &AutomationDetailView::refreshPage, Qt::QueuedConnection);
}

void AutomationDetailView::applyBusy()
{
    const std::optional<Automation> found = m_store.automation(m_automationId);
    if (!found || !m_page)
        return;
    const bool busy = m_store.busyIds().contains(found->id);
    QWidget* focused = QApplication::focusWidget();
    const QList<QWidget*> controls { m_switch, m_runNow, m_edit, m_more };
    if (busy && focused && controls.contains(focused)) {
        m_focusBeforeBusy = focused->objectName();
        // Disabled with the focus in it, a control hands the focus to the
        // next one, which is disabled in turn and hands it on, each move told
        // to a reader: the focus waits instead, for nowhere, until the action
        // ends and it comes back.
        releaseFocus(focused);
    }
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
    // when the action came from a key, unless the user has put it somewhere
    // meanwhile or the page no longer shows.
    const QString name = std::exchange(m_focusBeforeBusy, QString());
    if (auto* control = m_page->findChild<QWidget*>(name); mayGiveFocusBack(control, nullptr, window()))
        giveFocusBack(control);
}

AutomationDetailView::Content AutomationDetailView::currentContent() const
{
    Content content;
    const std::optional<Automation> found = m_store.automation(m_automationId);
    if (!found)
        return content;
    const Automation& automation = *found;
    content.found = true;
    content.canManage = automation.canManage;
    content.name = automation.name;
    content.attention = hasPausedReason(automation);
    content.status = statusText(automation);
    if (const auto failure = m_store.rowFailures().constFind(automation.id); failure != m_store.rowFailures().cend())
        content.failure = *failure;
    content.enabled = automation.enabled;
    content.prompt = automation.prompt;
    content.timezone = automation.schedule.timezone;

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
    // In the order of automationSettingTitles.
    content.settingValues = {
        automationScheduleText(automation.schedule.kind, automation.schedule.time, automation.schedule.daysOfWeek),
        repoNames.isEmpty() ? QStringLiteral("No repositories available") : repoNames.join(QStringLiteral(", ")),
        agent,
        automationWorkerLabel(automation.clusterId, clusters),
        automationSharingLabel(automation.scope, automation.teamId, m_store.teams(), orgName),
    };
    content.settingDetails = {
        automationTimezoneText(automation.schedule.timezone),
        QString(),
        QString(),
        automationWorkerDescription(automation.clusterId, clusters),
        automationSharingDescription(automation.scope, automation.teamId, m_store.teams()),
    };
    return content;
}

void AutomationDetailView::refreshPage()
{
    m_refreshPending = false;
    const Content content = currentContent();
    if (m_shown && *m_shown == content) {
        showName(content.name);
        return;
    }
    if (m_page && m_shown && m_shown->found == content.found && m_shown->canManage == content.canManage) {
        fillPage(content);
        return;
    }
    // The user's typing stays: the page is made again once the edit ends.
    if (content.found && m_name && m_name->hasFocus() && m_name->isModified())
        return;
    m_shown.reset();
    QWidget* page = buildPage(content);
    fillPage(content);
    showHistory();
    swapPage(page);
}

QWidget* AutomationDetailView::buildPage(const Content& content)
{
    m_name = nullptr;
    m_status = nullptr;
    m_failure = nullptr;
    m_prompt = nullptr;
    m_settings.clear();
    m_switch = nullptr;
    m_runNow = nullptr;
    m_edit = nullptr;
    m_more = nullptr;
    m_history = nullptr;
    m_historyBox = nullptr;
    m_historyItems.clear();
    m_refreshButton = nullptr;
    m_historyShown.reset();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("automationDetailPage"));
    auto* column = new QVBoxLayout(page);
    if (!content.found) {
        column->addWidget(new EmptyStateView(QStringLiteral("bolt"), QStringLiteral("Automation unavailable"),
            QStringLiteral("It may have been deleted. Return to the list and try again."), std::nullopt, nullptr,
            std::nullopt, nullptr, page));
        return page;
    }
    const bool busy = m_store.busyIds().contains(m_automationId);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // Header: name, status, failure, controls.
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    auto* nameField = new AutomationNameLineEdit(page);
    nameField->setObjectName(QStringLiteral("automationNameField"));
    nameField->setAccessibleName(QStringLiteral("Automation name"));
    // Help for the pointer: the name is also the way to rename.
    nameField->setToolTip(content.canManage ? QStringLiteral("Click to rename") : QString());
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
    nameField->setReadOnly(!content.canManage || busy);
    nameField->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    m_name = nameField;
    // Only the field shown commits: the one of a page going lets go of the
    // focus as its namesake takes it, and has nothing typed to commit (a
    // page is not made again under the user's typing).
    connect(nameField, &QLineEdit::editingFinished, this, [this, nameField] {
        if (nameField == m_name)
            commitName();
    });
    // Title row: the name, then a progress indicator while an action for the automation runs.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(nameField, 1);
    m_busyIndicator = new ZelmorSpinner(page);
    m_busyIndicator->setObjectName(QStringLiteral("automationBusyIndicator"));
    m_busyIndicator->setVisible(busy);
    titleRow->addWidget(m_busyIndicator, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);
    m_status = detailLabel(QString(), ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundSecondary(), page);
    m_status->setObjectName(QStringLiteral("automationStatus"));
    header->addWidget(m_status);
    m_failure = detailLabel(QString(), ZelmorFonts::TextStyle::callout, ZelmorPalette::danger(), page);
    m_failure->setObjectName(QStringLiteral("automationFailure"));
    m_failure->hide();
    header->addWidget(m_failure);
    if (content.canManage) {
        auto* controls = new QHBoxLayout;
        controls->setSpacing(8);
        m_switch = new ZelmorSwitch(QString(), content.enabled, page);
        m_switch->setObjectName(QStringLiteral("automationScheduleSwitch"));
        m_switch->setLabelsVisibility(ZelmorSwitchToggleStyle::LabelsVisibility::hidden);
        m_switch->setAccessibleName(QStringLiteral("Runs on schedule"));
        m_switch->setEnabled(!busy);
        // The switch moves only when the store's automation does.
        connect(m_switch, &QAbstractButton::clicked, this, [this, toggle = m_switch] {
            const std::optional<Automation> current = m_store.automation(m_automationId);
            toggle->setChecked(current && current->enabled);
            if (current)
                m_store.setEnabled(*current, !current->enabled);
        });
        m_runNow
            = new ZelmorCompactButton(QStringLiteral("Run now"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, page);
        m_runNow->setObjectName(QStringLiteral("automationRunNowButton"));
        m_runNow->setAccessibleName(QStringLiteral("Run now"));
        m_runNow->setEnabled(!busy);
        connect(m_runNow, &QAbstractButton::clicked, this, [this] {
            if (const std::optional<Automation> current = m_store.automation(m_automationId))
                m_store.runNow(*current);
        });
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
    m_prompt = prompt;
    promptLayout->addWidget(prompt);
    promptBox->addWidget(promptSurface);
    column->addLayout(promptBox);

    // Settings.
    auto* settings = new QVBoxLayout;
    settings->setSpacing(8);
    settings->addWidget(new ZelmorSectionLabel(QStringLiteral("Settings"), page));
    // One box of rows with a divider between each two neighbours.
    QWidget* settingsSurface = surfaceBox(QStringLiteral("automationSettingsBox"), page);
    auto* settingsRows = new QVBoxLayout(settingsSurface);
    settingsRows->setContentsMargins(12, 0, 12, 0);
    settingsRows->setSpacing(0);
    for (const QString& rowTitle : automationSettingTitles()) {
        if (settingsRows->count() > 0)
            settingsRows->addWidget(new RowDivider(settingsSurface));
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        auto* title = detailLabel(
            rowTitle, ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundTertiary(), settingsSurface);
        title->setFixedWidth(104);
        auto* values = new QVBoxLayout;
        values->setSpacing(2);
        SettingLine setting;
        setting.value
            = detailLabel(QString(), ZelmorFonts::TextStyle::body, ZelmorPalette::foreground(), settingsSurface);
        setting.detail = detailLabel(
            QString(), ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundTertiary(), settingsSurface);
        setting.detail->hide();
        values->addWidget(setting.value);
        values->addWidget(setting.detail);
        m_settings.append(setting);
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
    return page;
}

void AutomationDetailView::fillPage(const Content& content)
{
    const std::optional<Content> before = std::exchange(m_shown, content);
    if (!content.found)
        return;
    // Each part is touched only when what it shows changed: setting a text,
    // even the same one, tells a reader of it again.
    const auto changed
        = [&before](auto Content::*field, const auto& now) { return !before || (*before).*field != now; };
    showName(content.name);
    if (m_status && (changed(&Content::status, content.status) || changed(&Content::attention, content.attention))) {
        m_status->setText((content.attention ? QStringLiteral("⚠ ") : QString()) + content.status);
        m_status->setColor(content.attention ? ZelmorPalette::warning() : ZelmorPalette::foregroundSecondary());
    }
    if (m_failure && changed(&Content::failure, content.failure)) {
        m_failure->setText(content.failure.value_or(QString()));
        m_failure->setVisible(content.failure.has_value());
    }
    if (m_switch && changed(&Content::enabled, content.enabled)) {
        m_switch->setChecked(content.enabled);
        m_switch->setAccessibleDescription(content.enabled ? QStringLiteral("On") : QStringLiteral("Paused"));
    }
    if (m_prompt && changed(&Content::prompt, content.prompt))
        m_prompt->setText(content.prompt);
    const QStringList titles = automationSettingTitles();
    for (qsizetype at = 0; at < m_settings.size() && at < content.settingValues.size(); ++at) {
        const SettingLine& setting = m_settings.at(at);
        const QString& value = content.settingValues.at(at);
        const QString& detail = content.settingDetails.at(at);
        if (!before || before->settingValues.value(at) != value) {
            setting.value->setText(value);
            setting.value->setAccessibleName(titles.value(at) + QStringLiteral(": ") + value);
        }
        if (!before || before->settingDetails.value(at) != detail) {
            setting.detail->setText(detail);
            setting.detail->setVisible(!detail.isEmpty());
        }
    }
    // The run history shows its times in the schedule's zone.
    if (before && changed(&Content::timezone, content.timezone))
        showHistory();
}

void AutomationDetailView::showName(const QString& name)
{
    if (!m_name)
        return;
    static_cast<AutomationNameLineEdit*>(m_name)->original = name;
    // The user's typing stays; the name shows once the edit ends (also a
    // name typed that the store did not take).
    if (m_name->text() != name && !(m_name->hasFocus() && m_name->isModified()))
        m_name->setText(name);
}

void AutomationDetailView::swapPage(QWidget* page)
{
    QWidget* old = m_page;
    m_pages->addWidget(page);
    m_page = page;
    page->show();
    QWidget* focused = QApplication::focusWidget();
    if (old && focused && old->isAncestorOf(focused)) {
        // The control of that name on the new page takes the focus before the
        // old page hides, in one move and with the ring the old one showed;
        // without one, the focus lets go of the old page for nowhere rather
        // than pass through its neighbours, and the window puts it where the
        // user is once the change has settled.
        QWidget* namesake
            = focused->objectName().isEmpty() ? nullptr : page->findChild<QWidget*>(focused->objectName());
        if (mayGiveFocusBack(namesake, old, window())) {
            passFocusOn(focused, namesake);
        } else {
            releaseFocus(old);
            whenFocusSettles(this, [top = QPointer<QWidget>(window())] { giveFocusToFront(top); });
        }
    }
    // The old page goes on a later turn: one of its controls may be the one
    // whose event led here.
    if (old) {
        m_pages->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

AutomationDetailView::History AutomationDetailView::currentHistory() const
{
    return { m_occurrences, m_expanded, m_runsLoaded, m_historyFailure };
}

void AutomationDetailView::showHistory()
{
    if (!m_historyBox)
        return;
    m_historyShown = currentHistory();
    showRefreshing();
    // Each part of the history is kept while it stays (the header, a slot
    // by its time, a run by its id) and changed in place where what it
    // shows changed: the control with the focus keeps it, and a reader is
    // told of nothing that did not change.
    QHash<QString, QWidget*> unused = std::exchange(m_historyItems, {});
    QList<QPair<QWidget*, Qt::Alignment>> shown;
    const auto keep
        = [&](const QString& key, const std::function<QWidget*()>& make, Qt::Alignment alignment = {}) -> QWidget* {
        QWidget* item = unused.take(key);
        if (!item)
            item = make();
        m_historyItems.insert(key, item);
        shown.append({ item, alignment });
        return item;
    };
    if (!m_runsLoaded) {
        keep(
            QStringLiteral("loading"),
            [this] {
                auto* spinner = new ZelmorDelayedSpinner(std::nullopt, m_history);
                spinner->setContentsMargins(0, 8, 0, 8);
                return spinner;
            },
            Qt::AlignLeft);
    } else if (m_historyFailure) {
        // A failure replaces the list, even when earlier occurrences are held.
        auto* failure = static_cast<ZelmorText*>(keep(QStringLiteral("failure"), [this] {
            return detailLabel(QString(), ZelmorFonts::TextStyle::callout, ZelmorPalette::danger(), m_history);
        }));
        if (failure->text() != *m_historyFailure)
            failure->setText(*m_historyFailure);
    } else if (m_occurrences.isEmpty()) {
        keep(QStringLiteral("empty"), [this] {
            return new InlineEmptyState(
                QStringLiteral("No runs yet. Use Run now or wait for the next schedule."), 0, m_history);
        });
    } else {
        const std::optional<Automation> automation = m_store.automation(m_automationId);
        const QString zone = automation ? automation->schedule.timezone : QString();
        const QList<Repo> repos = m_store.ports().repos();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const AutomationOccurrence& occurrence : m_occurrences) {
            const bool expanded = m_expanded.contains(occurrence.scheduledFor);
            QString title
                = AutomationOccurrence::headerText(zone, occurrence.scheduledFor, occurrence.runs, occurrence.counts);
            if (occurrence.trigger == AutomationRunTrigger::manual)
                title += QStringLiteral(" · Run now");
            const qint64 slot = occurrence.scheduledFor;
            auto* toggle = static_cast<QPushButton*>(
                keep(QStringLiteral("slot:") + QString::number(slot), [this, slot] { return makeSlot(slot); }));
            setIfChanged(toggle, (expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title, title,
                expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
            if (!expanded)
                continue;
            for (const AutomationRun& run : occurrence.runs) {
                QString repoName = QStringLiteral("Repository");
                for (const Repo& repo : repos) {
                    if (repo.id == run.repoId)
                        repoName = repo.name;
                }
                const QString line = repoName + QStringLiteral("    ") + automationRunStatusWord(run.status)
                    + QStringLiteral("    ") + compactRelativeTime(run.createdAt, now);
                const QString id = run.id;
                auto* row = static_cast<QPushButton*>(
                    keep(QStringLiteral("run:") + id, [this, id] { return makeRunRow(id); }));
                setIfChanged(row, line, repoName + QStringLiteral(", ") + automationRunStatusWord(run.status),
                    run.worktreeId ? QStringLiteral("Opens the task this run created") : QString());
                if (row->isEnabled() != run.worktreeId.has_value())
                    row->setEnabled(run.worktreeId.has_value());
                // The run's error shows as received, in the danger colour when the run failed.
                if (const std::optional<QString> detail = detailText(run)) {
                    auto* detailLine = static_cast<ZelmorText*>(keep(QStringLiteral("detail:") + id, [this] {
                        auto* label = detailLabel(
                            QString(), ZelmorFonts::TextStyle::callout, ZelmorPalette::foregroundTertiary(), m_history);
                        label->setObjectName(QStringLiteral("automationRunDetail"));
                        label->setContentsMargins(28, 0, 12, 8);
                        return label;
                    }));
                    detailLine->setColor(run.status == AutomationRunStatus::failed
                            ? ZelmorPalette::danger()
                            : ZelmorPalette::foregroundTertiary());
                    if (detailLine->text() != *detail)
                        detailLine->setText(*detail);
                }
            }
        }
    }
    // What no longer shows goes; one that held the focus lets go of it for
    // nowhere first (hidden with the focus, it would hand it to a neighbour),
    // and the pane in front takes it once the change has settled.
    for (QWidget* gone : std::as_const(unused)) {
        if (gone->isAncestorOf(QApplication::focusWidget()) || gone->hasFocus()) {
            releaseFocus(gone);
            whenFocusSettles(this, [top = QPointer<QWidget>(window())] { giveFocusToFront(top); });
        }
        m_historyBox->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // In the order the history gives, below the header.
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const auto& [item, alignment] = shown.at(at);
        const int index = int(at) + 1;
        if (m_historyBox->indexOf(item) != index) {
            m_historyBox->removeWidget(item);
            m_historyBox->insertWidget(index, item, 0, alignment);
        }
        if (item->isHidden() && !item->testAttribute(Qt::WA_WState_ExplicitShowHide))
            item->show();
    }
}

void AutomationDetailView::setIfChanged(
    QAbstractButton* button, const QString& text, const QString& name, const QString& description)
{
    // Setting a text, even the same one, tells a reader of it again.
    if (button->text() != text)
        button->setText(text);
    if (button->accessibleName() != name)
        button->setAccessibleName(name);
    if (button->accessibleDescription() != description)
        button->setAccessibleDescription(description);
}

void AutomationDetailView::showRefreshing()
{
    if (!m_history)
        return;
    if (!m_refreshButton) {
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
        m_refreshGlyph = new ZelmorRefreshGlyph(12, refresh);
        m_refreshGlyph->move(4, 4);
        connect(refresh, &QToolButton::clicked, this, [this] {
            if (m_runsLoaded && m_runRefreshes <= 0)
                refreshRuns();
        });
        headerRow->addWidget(refresh);
        m_historyBox->insertWidget(0, header);
        m_refreshButton = refresh;
    }
    const bool refreshing = m_runRefreshes > 0;
    m_refreshGlyph->setSpinning(refreshing);
    const QString help = refreshing ? QStringLiteral("Refreshing run history…") : QStringLiteral("Refresh run history");
    if (m_refreshButton->toolTip() != help)
        m_refreshButton->setToolTip(help);
    const QString name = refreshing ? QStringLiteral("Refreshing run history") : QStringLiteral("Refresh run history");
    if (m_refreshButton->accessibleName() != name)
        m_refreshButton->setAccessibleName(name);
}

QPushButton* AutomationDetailView::makeSlot(qint64 slot)
{
    auto* toggle = new QPushButton(m_history);
    toggle->setObjectName(QStringLiteral("automationRunOccurrence:") + QString::number(slot));
    toggle->setFlat(true);
    setAdaptiveStyleSheet(toggle, [] { return historyButtonStyle(historyInset); });
    ZelmorFocusRing::attach(toggle, 6);
    connect(toggle, &QPushButton::clicked, this, [this, slot] {
        if (!m_expanded.remove(slot))
            m_expanded.insert(slot);
        showHistory();
    });
    return toggle;
}

QPushButton* AutomationDetailView::makeRunRow(const QString& runId)
{
    auto* row = new QPushButton(m_history);
    row->setObjectName(QStringLiteral("automationRun:") + runId);
    row->setFlat(true);
    setAdaptiveStyleSheet(row, [] { return historyButtonStyle(historyInset + 20); });
    ZelmorFocusRing::attach(row, 6);
    // The run as the history holds it when the row is pressed.
    connect(row, &QPushButton::clicked, this, [this, runId] {
        for (const AutomationOccurrence& occurrence : std::as_const(m_occurrences)) {
            for (const AutomationRun& run : occurrence.runs) {
                if (run.id == runId) {
                    m_store.ports().openAutomationRun(run);
                    return;
                }
            }
        }
    });
    return row;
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
    // A load that brought nothing new (a poll while a run goes on) changes
    // nothing the user sees or hears.
    if (m_historyShown != currentHistory())
        showHistory();
    updatePolling();
}

QCoro::Task<> AutomationDetailView::refreshRuns()
{
    const QPointer<AutomationDetailView> self(this);
    const CancellationToken token = m_historyCancel.token();
    m_runRefreshes += 1;
    showRefreshing();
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
    showRefreshing();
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
    // What changed while the user typed shows now.
    scheduleRefresh();
}

} // namespace zelmor
