#include "features/automations/ui/AutomationsView.h"

#include "app/AppModel.h"
#include "design_system/EmptyStateView.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDelayedSpinner.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationRefreshLoop.h"
#include "features/automations/AutomationsStore.h"
#include "features/automations/ui/AutomationDetailView.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/organisation/OrganisationArea.h"
#include "networking/APIError.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zelmor {

AutomationsView::AutomationsView(AutomationsStore& store, AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(model)
{
    setObjectName(QStringLiteral("automationsView"));
    // A click on the screen's empty parts gives it the focus, for Escape; a
    // reader names it then (mousePressEvent). A click on a button that takes
    // no focus leaves the focus where it was: what the button opens takes it
    // in one move, and gives it back there.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Automations"));
    m_editor = new AutomationEditorPresenter(store.ports(), this, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->setSpacing(12);
    auto* title = new ZelmorText(QStringLiteral("Automations"), header);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title3, QFont::DemiBold));
    title->setAccessibleName(QStringLiteral("Automations"));
    setZelmorAccessibleRole(title, QAccessible::Heading);
    headerRow->addWidget(title);
    headerRow->addStretch();
    m_newButton = new ZelmorCompactButton(
        QStringLiteral("New automation"), ZelmorCompactButtonStyle::Emphasis::primary, 28, header);
    m_newButton->setSymbol(QStringLiteral("plus"));
    m_newButton->setObjectName(QStringLiteral("newAutomationButton"));
    m_newButton->setAccessibleName(QStringLiteral("New automation"));
    m_newButton->setEnabled(!store.ports().isDemo());
    if (store.ports().isDemo()) {
        // A disabled button says why it is.
        m_newButton->setToolTip(QStringLiteral("Unavailable with demo data."));
        m_newButton->setAccessibleDescription(QStringLiteral("Unavailable with demo data."));
    }
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt, std::nullopt); });
    headerRow->addWidget(m_newButton);
    column->addWidget(header);
    column->addWidget(new RowDivider(this));

    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("automationWarningBand"));
    m_band->setMinimumHeight(40);
    m_band->setAutoFillBackground(false);
    auto* bandRow = new QHBoxLayout(m_band);
    bandRow->setContentsMargins(16, 0, 16, 0);
    bandRow->setSpacing(8);
    auto* bandIcon = new ZelmorText(QStringLiteral("⚠"), m_band);
    bandIcon->setColor(ZelmorPalette::warning());
    m_bandText = new ZelmorText(QString(), m_band);
    m_bandText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_bandText->setColor(ZelmorPalette::foregroundSecondary());
    m_bandText->setWordWrap(true);
    auto* retry
        = new ZelmorCompactButton(QStringLiteral("Retry"), ZelmorCompactButtonStyle::Emphasis::borderless, 28, m_band);
    retry->setAccessibleName(QStringLiteral("Retry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { m_store.load(true); });
    bandRow->addWidget(bandIcon);
    bandRow->addWidget(m_bandText, 1);
    bandRow->addWidget(retry);
    column->addWidget(m_band);

    m_content = new QStackedWidget(this);
    m_loading = new ZelmorDelayedSpinner(std::nullopt, m_content);
    m_failed = makeFailurePanel(m_content);
    m_emptyPage = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->addStretch();
    emptyColumn->addWidget(makeHome(m_emptyPage));
    emptyColumn->addStretch();

    m_listPage = new QWidget(m_content);
    auto* split = new QHBoxLayout(m_listPage);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    m_listScroll = new QScrollArea(m_listPage);
    m_listScroll->setObjectName(QStringLiteral("automationList"));
    m_listScroll->setAccessibleName(QStringLiteral("Automations"));
    setZelmorAccessibleRole(m_listScroll, QAccessible::List);
    // The rows take the focus (arrows move between them), not the area that scrolls them.
    m_listScroll->setFocusPolicy(Qt::NoFocus);
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(m_rowsHolder);
    m_rows->setContentsMargins(0, 8, 0, 8);
    m_rows->setSpacing(0);
    m_rows->addStretch();
    m_listScroll->setWidget(m_rowsHolder);
    new ZelmorScrollFade(m_listScroll, Qt::Vertical, 14);
    split->addWidget(m_listScroll);
    m_detailPane = new QWidget(m_listPage);
    auto* detailColumn = new QVBoxLayout(m_detailPane);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    // Below the split the detail takes the list's place; this leads back to it.
    m_backBar = new QWidget(m_detailPane);
    auto* backRow = new QHBoxLayout(m_backBar);
    backRow->setContentsMargins(12, 8, 12, 0);
    m_backButton = new ZelmorCompactButton(
        QStringLiteral("Automations"), ZelmorCompactButtonStyle::Emphasis::borderless, 28, m_backBar);
    m_backButton->setSymbol(QStringLiteral("chevron.left"));
    m_backButton->setObjectName(QStringLiteral("automationBackButton"));
    m_backButton->setAccessibleName(QStringLiteral("Back to automations"));
    m_backButton->setToolTip(QStringLiteral("Back to automations"));
    connect(m_backButton, &QAbstractButton::clicked, this, [this] { m_store.setSelectedId(std::nullopt); });
    backRow->addWidget(m_backButton);
    backRow->addStretch();
    m_backBar->hide();
    detailColumn->addWidget(m_backBar);
    auto* detailHolder = new QWidget(m_detailPane);
    m_detailLayout = new QVBoxLayout(detailHolder);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(detailHolder, 1);
    auto* divider = new PaneDivider(m_listPage);
    divider->setObjectName(QStringLiteral("automationSplitDivider"));
    split->addWidget(divider);
    split->addWidget(m_detailPane, 1);

    m_content->addWidget(m_loading);
    m_content->addWidget(m_failed);
    m_content->addWidget(m_listPage);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);

    connect(&m_store, &AutomationsStore::automationsChanged, this, &AutomationsView::rebuild);
    connect(&m_store, &AutomationsStore::loadingChanged, this, &AutomationsView::rebuild);
    connect(&m_store, &AutomationsStore::failureChanged, this, &AutomationsView::rebuild);
    connect(&m_store, &AutomationsStore::busyIdsChanged, this, &AutomationsView::rebuildRows);
    connect(&m_store, &AutomationsStore::rowFailuresChanged, this, &AutomationsView::rebuildRows);
    connect(&m_store, &AutomationsStore::selectedIdChanged, this, &AutomationsView::rebuild);
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(automationsHomeNotification), this,
        [this](const QVariant&) { m_store.setSelectedId(std::nullopt); });
    if (m_model)
        connect(&m_model->area<OrganisationArea>(), &OrganisationArea::selectedOrgChanged, this,
            &AutomationsView::restartRefresh);
    rebuild();
    restartRefresh();
}

AutomationsView::~AutomationsView()
{
    m_refresh.cancel();
}

void AutomationsView::restartRefresh()
{
    m_refresh.cancel();
    m_refresh = CancellationSource();
    const CancellationToken token = m_refresh.token();
    const QPointer<AutomationsStore> store(&m_store);
    // The first load shows the spinner; the periodic ones do not.
    m_store.load(true);
    if (isAutomationUiTestingLaunch())
        return;
    runAutomationRefreshLoop(std::chrono::milliseconds(refreshIntervalMs), token, [store]() -> QCoro::Task<> {
        if (store)
            co_await store->load(false);
    });
}

QString AutomationsView::contentState() const
{
    if (m_content->currentWidget() == m_loading)
        return QStringLiteral("loading");
    if (m_content->currentWidget() == m_failed)
        return QStringLiteral("failed");
    if (m_content->currentWidget() == m_listPage)
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

AutomationDetailView* AutomationsView::detailView() const
{
    return m_detail.data();
}

bool AutomationsView::isSplit() const
{
    return width() >= wideWidth;
}

QList<AutomationRow*> AutomationsView::rows() const
{
    return m_rowList;
}

void AutomationsView::rebuild()
{
    const bool empty = m_store.automations().isEmpty();
    m_band->setVisible(m_store.failure().has_value() && !empty);
    m_bandText->setText(m_store.failure().value_or(QString()));
    if (m_store.loading() && empty) {
        m_content->setCurrentWidget(m_loading);
    } else if (m_store.failure() && empty) {
        m_failedText->setText(*m_store.failure());
        m_content->setCurrentWidget(m_failed);
    } else if (!empty) {
        m_content->setCurrentWidget(m_listPage);
    } else {
        m_content->setCurrentWidget(m_emptyPage);
    }
    rebuildRows();
    rebuildDetail();
}

void AutomationsView::rebuildRows()
{
    const QList<Automation>& automations = m_store.automations();
    // A row that goes may be the one whose event led here: it goes on a
    // later turn.
    while (m_rowList.size() > automations.size()) {
        AutomationRow* gone = m_rowList.takeLast();
        m_rows->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (qsizetype i = 0; i < automations.size(); ++i) {
        const Automation& automation = automations[i];
        AutomationRow* row = i < m_rowList.size() ? m_rowList[i] : nullptr;
        if (!row) {
            row = new AutomationRow(m_rowsHolder);
            m_rows->insertWidget(m_rows->count() - 1, row);
            m_rowList.append(row);
            // The row holds the focus, from the click or the key that opened
            // or closed it; beside the detail it keeps it, named for a reader,
            // and Escape on it reaches this view. Below the split the list
            // gives way to the detail, and the focus to the way back.
            connect(row, &AutomationRow::openRequested, this, [this, row] {
                const QString id = row->automation().id;
                m_store.setSelectedId(m_store.selectedId() == id ? std::nullopt : std::optional<QString>(id));
            });
            connect(row, &AutomationRow::enabledToggled, this,
                [this, row](bool enabled) { m_store.setEnabled(row->automation(), enabled); });
        }
        const auto failure = m_store.rowFailures().constFind(automation.id);
        row->setContent(automation,
            failure != m_store.rowFailures().cend() ? std::optional<QString>(*failure) : std::nullopt,
            m_store.selectedId() == automation.id, m_store.busyIds().contains(automation.id));
    }
}

void AutomationsView::rebuildDetail()
{
    // Showing and hiding the panes can have the window lay this view out
    // anew, and so resize it, before this pass ends (the list appears while
    // the view still has the width of the page it replaced). The pass that
    // resize asks for runs after this one, with the width the view then has:
    // a pass nested inside it would be undone by what this one still sets
    // from the old width.
    if (m_placingDetail) {
        m_detailOutdated = true;
        return;
    }
    // The panes may be placed again once the window has laid this view out
    // anew (the list appears while the view still has the width of the page
    // it replaced): the focus moves once, when that has settled, from where
    // it was before the first of these passes.
    if (!m_focusBeforePlacing) {
        QWidget* focused = QApplication::focusWidget();
        m_focusBeforePlacing = PanesFocus { m_backBar->isVisibleTo(this), m_detailFor, focused,
            focused && m_listScroll->isAncestorOf(focused), focused && m_detailPane->isAncestorOf(focused),
            focused && m_backBar->isAncestorOf(focused) };
        whenFocusSettles(this, [this] { placeFocus(); });
    }
    // Three passes settle it: the first at the width the view had; the
    // second at the width the window gave it for the panes the first one
    // showed; the third for when that width crossed the split's threshold, so
    // that the second pass swapped the panes and the window answered once
    // more. The width the window gives depends only on which of the two
    // arrangements shows, so a resize still due after that can only be the
    // window swinging between them; the next resize of its own places the
    // panes again, and this pass ends instead of spinning.
    constexpr int placingPasses = 3;
    m_placingDetail = true;
    for (int pass = 0; pass < placingPasses; ++pass) {
        m_detailOutdated = false;
        placeDetail();
        if (!m_detailOutdated)
            break;
    }
    m_detailOutdated = false;
    m_placingDetail = false;
}

void AutomationsView::placeDetail()
{
    const bool wide = isSplit();
    const std::optional<QString> selected = m_store.selectedId();
    const bool showDetail = selected && m_store.automation(*selected);
    // Below the split an open automation shows in the list's place, with the way back above it.
    const bool inPlace = !wide && showDetail;
    // What comes shows first; what goes hides with the focus, which waits
    // out of sight for placeFocus.
    if (!inPlace)
        m_listScroll->show();
    if (inPlace)
        m_backBar->show();
    if (wide || inPlace)
        m_detailPane->show();
    m_listScroll->setVisible(!inPlace);
    m_backBar->setVisible(inPlace);
    m_detailPane->setVisible(wide || inPlace);
    m_listPage->findChild<PaneDivider*>(QStringLiteral("automationSplitDivider"))->setVisible(wide);
    if (wide)
        m_listScroll->setFixedWidth(std::min(static_cast<int>(0.38 * width()), 400));
    else
        m_listScroll->setMaximumWidth(QWIDGETSIZE_MAX), m_listScroll->setMinimumWidth(0);
    if (showDetail && m_detail && m_detailFor == *selected)
        return;
    if (!showDetail && !m_detail && m_homeInDetail)
        return;
    while (QLayoutItem* item = m_detailLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_detail.clear();
    m_homeInDetail = false;
    if (showDetail) {
        const Automation automation = *m_store.automation(*selected);
        m_detailFor = automation.id;
        const QString id = automation.id;
        m_detail = new AutomationDetailView(
            m_store, id,
            [this, id] {
                if (const std::optional<Automation> current = m_store.automation(id))
                    openEditor(current, std::nullopt);
            },
            [this, id] {
                // The question waits for the menu that asked it to close: the
                // answer may take the detail away with the menu in it.
                QMetaObject::invokeMethod(
                    this,
                    [this, id] {
                        if (const std::optional<Automation> current = m_store.automation(id))
                            confirmDelete(*current);
                    },
                    Qt::QueuedConnection);
            },
            m_detailLayout->parentWidget());
        m_detailLayout->addWidget(m_detail);
    } else {
        m_detailFor.clear();
        m_homeInDetail = true;
        m_detailLayout->addStretch();
        m_detailLayout->addWidget(makeHome(m_detailLayout->parentWidget()));
        m_detailLayout->addStretch();
    }
}

void AutomationsView::placeFocus()
{
    const std::optional<PanesFocus> before = std::exchange(m_focusBeforePlacing, std::nullopt);
    if (!before)
        return;
    const bool wide = isSplit();
    const bool inPlace = m_backBar->isVisibleTo(this);
    if (inPlace && !before->inPlace && before->inList) {
        // The list gave way to the detail: the focus goes to the way back.
        if (mayGiveFocusBack(m_backButton, m_listScroll, window()))
            giveFocusBack(m_backButton);
    } else if (before->inPlace && !inPlace
        && ((before->inDetail && (!wide || before->inBackBar)) || !before->focused)) {
        // Back in the list, the focus returns to the row that was open (from
        // the way back, or the detail when it went too).
        for (AutomationRow* row : rows()) {
            if (row->automation().id == before->showing) {
                if (mayGiveFocusBack(row, m_detailPane, window()))
                    giveFocusBack(row);
                break;
            }
        }
    }
    // A control that hid with the focus and did not come back leaves it to
    // the place in front.
    if (QWidget* focus = QApplication::focusWidget(); focus && !focus->isVisible() && isAncestorOf(focus))
        giveFocusToFront(window());
}

bool AutomationsView::focusNextPrevChild(bool next)
{
    if (m_focusBeforePlacing) {
        if (QWidget* focus = QApplication::focusWidget(); focus && !focus->isVisible() && isAncestorOf(focus))
            return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// ---- starter buttons ------------------------------------------------------------------

AutomationStarterButtons::AutomationStarterButtons(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("automationStarters"));
    // As narrow as the widest button; as high as the arrangement needs.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AutomationStarterButtons::addButton(QWidget* button)
{
    button->setParent(this);
    m_buttons.append(button);
    if (isVisible())
        button->show();
    arrange();
    updateGeometry();
}

int AutomationStarterButtons::rowWidth() const
{
    int total = 0;
    for (const QWidget* button : m_buttons)
        total += button->sizeHint().width();
    return total + spacing * std::max(0, int(m_buttons.size()) - 1);
}

int AutomationStarterButtons::rowHeight() const
{
    int tallest = 0;
    for (const QWidget* button : m_buttons)
        tallest = std::max(tallest, button->sizeHint().height());
    return tallest;
}

int AutomationStarterButtons::columnHeight() const
{
    int total = 0;
    for (const QWidget* button : m_buttons)
        total += button->sizeHint().height();
    return total + spacing * std::max(0, int(m_buttons.size()) - 1);
}

QSize AutomationStarterButtons::sizeHint() const
{
    return { rowWidth(), m_stacked ? columnHeight() : rowHeight() };
}

QSize AutomationStarterButtons::minimumSizeHint() const
{
    int widest = 0;
    for (const QWidget* button : m_buttons)
        widest = std::max(widest, button->sizeHint().width());
    return { widest, m_stacked ? columnHeight() : rowHeight() };
}

void AutomationStarterButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void AutomationStarterButtons::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    arrange();
}

void AutomationStarterButtons::arrange()
{
    const bool stacked = width() < rowWidth();
    if (stacked != m_stacked) {
        // Only the height follows the arrangement, so the width that chose it stays.
        m_stacked = stacked;
        updateGeometry();
    }
    if (m_stacked) {
        int y = 0;
        for (QWidget* button : m_buttons) {
            const QSize hint = button->sizeHint();
            button->setGeometry((width() - hint.width()) / 2, y, hint.width(), hint.height());
            y += hint.height() + spacing;
        }
    } else {
        int x = (width() - rowWidth()) / 2;
        const int height = rowHeight();
        for (QWidget* button : m_buttons) {
            const QSize hint = button->sizeHint();
            button->setGeometry(x, (height - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + spacing;
        }
    }
}

// ---- the page ---------------------------------------------------------------------------

QWidget* AutomationsView::makeHome(QWidget* parent)
{
    auto* home = new QWidget(parent);
    auto* column = new QVBoxLayout(home);
    const bool noRepos = m_store.ports().repos().isEmpty();
    const bool demo = m_store.ports().isDemo();
    const bool offers = !demo && !noRepos;
    auto* empty = new EmptyStateView(QStringLiteral("bolt"),
        noRepos ? QStringLiteral("Connect a repository first") : QStringLiteral("Put recurring work on a schedule"),
        noRepos ? QStringLiteral("Automations need at least one repository to work in.")
                : QStringLiteral("Choose a prompt, repositories, and a schedule. Zelmor creates a task for every run."),
        offers ? std::optional<QString>(QStringLiteral("New automation")) : std::nullopt,
        offers ? std::function<void()>([this] { openEditor(std::nullopt, std::nullopt); }) : nullptr, std::nullopt,
        nullptr, home);
    column->addWidget(empty);
    if (offers) {
        auto* label = new ZelmorText(QStringLiteral("Or start with"), home);
        label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
        label->setColor(ZelmorPalette::foregroundTertiary());
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        auto* starters = new AutomationStarterButtons(home);
        for (const AutomationStarter& starter : AutomationStarter::all()) {
            auto* button
                = new ZelmorCompactButton(starter.name, ZelmorCompactButtonStyle::Emphasis::borderless, 28, starters);
            button->setAccessibleName(starter.name);
            button->setObjectName(QStringLiteral("automationStarter"));
            connect(button, &QAbstractButton::clicked, this, [this, starter] { openEditor(std::nullopt, starter); });
            starters->addButton(button);
        }
        column->addWidget(starters);
        column->addSpacing(48);
    }
    return home;
}

QWidget* AutomationsView::makeFailurePanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addStretch();
    auto* icon = new ZelmorText(QStringLiteral("⚠"), panel);
    icon->setColor(ZelmorPalette::warning());
    icon->setAlignment(Qt::AlignHCenter);
    auto* title = new ZelmorText(QStringLiteral("Automations could not be loaded"), panel);
    title->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::title2, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    m_failedText = new ZelmorText(QString(), panel);
    m_failedText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_failedText->setColor(ZelmorPalette::foregroundSecondary());
    m_failedText->setAlignment(Qt::AlignHCenter);
    m_failedText->setWordWrap(true);
    auto* retry
        = new ZelmorCompactButton(QStringLiteral("Try again"), ZelmorCompactButtonStyle::Emphasis::quiet, 28, panel);
    retry->setAccessibleName(QStringLiteral("Try again"));
    connect(retry, &QAbstractButton::clicked, this, [this] { m_store.load(true); });
    column->addWidget(icon);
    column->addWidget(title);
    column->addWidget(m_failedText);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch();
    return panel;
}

void AutomationsView::openEditor(
    const std::optional<Automation>& automation, const std::optional<AutomationStarter>& starter)
{
    AutomationEditorPresentation presentation;
    presentation.automation = automation;
    presentation.starter = starter;
    presentation.teams = m_store.teams();
    const QPointer<AutomationsStore> store(&m_store);
    presentation.save = [store](SaveAutomationRequest request, std::optional<QString> id) -> QCoro::Task<> {
        if (!store)
            throw APIError::missingCredentials();
        QCoro::Task<> call = store->save(std::move(request), std::move(id));
        co_await std::move(call);
    };
    m_editor->present(std::move(presentation));
}

void AutomationsView::confirmDelete(const Automation& automation)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete automation?"),
        QStringLiteral("\u201C") + automation.name
            + QStringLiteral("\u201D will stop running. Tasks it already created stay."),
        QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QMessageBox::Cancel);
    QAbstractButton* remove = box.addButton(QStringLiteral("Delete automation"), QMessageBox::DestructiveRole);
    box.exec();
    if (box.clickedButton() == remove)
        m_store.deleteAutomation(automation);
}

void AutomationsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuildDetail();
}

void AutomationsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_store.selectedId()) {
        m_store.setSelectedId(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AutomationsView::mousePressEvent(QMouseEvent* event)
{
    // A press no control took comes here, also one on a row that took the
    // focus as it was pressed: the focus stays there.
    const QWidget* focus = QApplication::focusWidget();
    if (event->button() == Qt::LeftButton && focus != this && !isAncestorOf(focus))
        setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void AutomationsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelmorPalette::windowBackground().color());
    if (m_band->isVisible())
        painter.fillRect(m_band->geometry(), ZelmorPalette::warningBackground().color());
}

} // namespace zelmor
