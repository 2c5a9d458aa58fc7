#include "AccessibleEvents.h"
#include "AutomationsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "core/CancellableSleep.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorDividers.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRefreshGlyph.h"
#include "design_system/ZelmorSwitch.h"
#include "design_system/ZelmorText.h"
#include "features/automations/AutomationRefreshLoop.h"
#include "features/automations/AutomationsStore.h"
#include "features/automations/ui/AutomationDetailView.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace zelmor;
using namespace zelmor::test;

namespace {

ProviderStatusInfo readyProvider()
{
    ProviderStatusInfo provider;
    provider.providerId = ProviderID { QStringLiteral("claude-code") };
    provider.displayName = QStringLiteral("Claude Code");
    provider.readiness = QStringLiteral("ready");
    return provider;
}

WorkerInfo onlineWorker()
{
    WorkerInfo worker;
    worker.id = QStringLiteral("w1");
    worker.status = WorkerStatus::online;
    worker.clusterId = QStringLiteral("c1");
    worker.clusterName = QStringLiteral("Build farm");
    WorkerCapabilities capabilities;
    capabilities.providers = { readyProvider() };
    worker.capabilities = capabilities;
    return worker;
}

struct ScreenWorld {
    FakeService service;
    std::shared_ptr<FakeAutomationsPorts> ports;
    std::unique_ptr<AutomationsStore> store;

    ScreenWorld()
    {
        [[maybe_unused]] const bool started = service.start();
        ports = std::make_shared<FakeAutomationsPorts>(service.baseUrl());
        ports->workerList = { onlineWorker() };
        store = std::make_unique<AutomationsStore>(ports);
    }

    void serve(const QJsonArray& automations)
    {
        service.route("GET", "/api/orgs/o1/automations", automationsReply(automations));
        service.route("GET", "/api/orgs/o1/automations/options", teamsReply({ teamJson("t1", "Platform") }));
    }
};

// A save operation that answers after `delayMs`.
AutomationEditorPresentation::Save slowSave(int delayMs, int* calls)
{
    return [delayMs, calls](SaveAutomationRequest, std::optional<QString>) -> QCoro::Task<> {
        ++*calls;
        QCoro::Task<> wait = sleepFor(std::chrono::milliseconds(delayMs));
        co_await std::move(wait);
    };
}

void makeSavable(AutomationEditorCard* card)
{
    card->promptField()->setPlainText(QStringLiteral("Check the build"));
    card->setRepoSelected(QStringLiteral("r1"), true);
}

// The contrast ratio of two opaque colours, from their relative luminance.
double contrast(QRgb one, QRgb other)
{
    const auto luminance = [](QRgb colour) {
        const auto linear = [](int channel) {
            const double value = channel / 255.0;
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
    };
    const double first = luminance(one);
    const double second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The contrast at which the focus shows on a control: of the pixels its
// focus changed, the contrast against what they were that an outline's
// worth of them (the control's perimeter) reach; 1 when fewer changed.
double focusContrast(const QImage& focused, const QImage& unfocused, QSize control)
{
    QList<double> ratios;
    for (int y = 0; y < focused.height() && focused.size() == unfocused.size(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                ratios.append(contrast(focused.pixel(x, y), unfocused.pixel(x, y)));
        }
    }
    const auto outline = qsizetype(2 * (control.width() + control.height()) * focused.devicePixelRatio());
    if (outline <= 0 || ratios.size() < outline)
        return 1;
    std::nth_element(ratios.begin(), ratios.begin() + (outline - 1), ratios.end(), std::greater<>());
    return ratios.at(outline - 1);
}

// The detail of automation "a" in a window, shown and made active: alone,
// or with a button beside it that would take the focus if the page let go
// of it on the way.
struct DetailWindow {
    explicit DetailWindow(AutomationsStore& store, bool withNeighbour = false)
    {
        window.resize(700, 900);
        ZelmorAppearance::shared().applyTo(&window);
        view = new AutomationDetailView(
            store, QStringLiteral("a"), [] {}, [] {}, &window);
        if (withNeighbour) {
            auto* row = new QHBoxLayout(&window);
            row->addWidget(view, 1);
            neighbour = new QPushButton(QStringLiteral("Beside"), &window);
            row->addWidget(neighbour);
        } else {
            view->resize(window.size());
        }
        window.show();
        window.activateWindow();
    }
    // Presses Tab until a control whose name starts with `prefix` has the
    // focus; nullptr when none does within 40 presses.
    QWidget* tabTo(const QString& prefix)
    {
        for (int i = 0; i < 40; ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : &window, Qt::Key_Tab);
            if (QWidget* focus = QApplication::focusWidget(); focus && focus->objectName().startsWith(prefix))
                return focus;
        }
        return nullptr;
    }

    QWidget window;
    AutomationDetailView* view = nullptr;
    QPushButton* neighbour = nullptr;
};

// Clicks `widget` once it is laid out where it shows: a row added to the
// list is placed by the list's layout a turn later, and a click before that
// lands on whatever lies there.
void clickLaidOut(QWidget* widget)
{
    QVERIFY(widget);
    QTRY_VERIFY(widget->isVisible() && !widget->visibleRegion().isEmpty());
    QTest::mouseClick(widget, Qt::LeftButton);
}

// The focus changes a reader was told of, as the names of their controls.
QStringList toldFocus(const AccessibleEventRecorder& recorder)
{
    QStringList told;
    for (const RecordedAccessibleEvent& event : recorder.events()) {
        if (event.type == QAccessible::Focus)
            told << (event.object ? event.object->objectName() : QStringLiteral("(gone)")) + QStringLiteral(" \"")
                    + event.name + QLatin1Char('"');
    }
    return told;
}

// Runs what is queued now, what that queues in turn and the deletions due.
void settleQueued()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The page the detail shows now.
QWidget* shownPage(const AutomationDetailView* view)
{
    for (QWidget* page : view->findChildren<QWidget*>(QStringLiteral("automationDetailPage"))) {
        if (page->isVisible())
            return page;
    }
    return nullptr;
}

bool ringShows(const QWidget* control)
{
    const ZelmorFocusRing* ring = control ? ZelmorFocusRing::of(control) : nullptr;
    return ring && ring->isShowing();
}

} // namespace

class TestAutomationsScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapeClosesTheEditorAndFocusReturns_data();
    void escapeClosesTheEditorAndFocusReturns();
    void tabStaysInTheEditor();
    void belowTheSplitAnAutomationOpensInPlace();
    void thePromptIsReadByItsText();
    void lateSaveClosesOnlyItsOwnEditor();
    void saveFailureStaysInTheCard();
    void createRunAndOpenTheRunsTask();
    void splitFromWideWidth();
    void aRowOpenedWhileTheScreenIsLaidOutKeepsTheListsWidth();
    void theRunHistoryShowsTheFocus_data();
    void theRunHistoryShowsTheFocus();
    void theHeadersFocusKeepsItsRing_data();
    void theHeadersFocusKeepsItsRing();
    void aReloadChangesThePageOnlyWhereItChanged_data();
    void aReloadChangesThePageOnlyWhereItChanged();
    void aPollChangesTheHistoryOnlyWhereItChanged_data();
    void aPollChangesTheHistoryOnlyWhereItChanged();
    void spaceOnRunNowLeavesTheFocusThere();
    void aClickOnARowPutsTheFocusOnTheRow();
    void placingThePanesCannotSpin();
    void theSchedulePickerShowsTheFocus_data();
    void theSchedulePickerShowsTheFocus();
    void homeNotificationClearsTheSelection();
    void demoModeOffersNoNewAutomation();
    void startersAreDrawnAtEveryWidth_data();
    void startersAreDrawnAtEveryWidth();
    void rowColumns_data();
    void rowColumns();
    void pollingStopsWhenTheRunEndsAndEndsWithTheView();
    void refreshGlyphTurnsWhileTheHistoryReloads();
    void detailShowsBusySettingsAndTheLastHistoryFailure();
    void theNameFollowsTheAppearance();
    void theNameOffersRenamingOnlyToItsManagers_data();
    void theNameOffersRenamingOnlyToItsManagers();
    void cancelledLoopEndsWithoutLoading();
    void screenshots_data();
    void screenshots();
};

void TestAutomationsScreens::escapeClosesTheEditorAndFocusReturns_data()
{
    QTest::addColumn<bool>("textField");
    QTest::addColumn<bool>("clickNext"); // the user clicks on at once
    QTest::newRow("a text field") << true << false;
    // The detail's Edit: a button, with other controls after it in the window.
    QTest::newRow("a button") << false << false;
    QTest::newRow("a button, then the next one clicked") << false << true;
}

void TestAutomationsScreens::escapeClosesTheEditorAndFocusReturns()
{
    QFETCH(bool, textField);
    QFETCH(bool, clickNext);
    ScreenWorld world;
    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    QWidget* opener = textField ? static_cast<QWidget*>(new QLineEdit(&window))
                                : static_cast<QWidget*>(new QPushButton(QStringLiteral("Edit"), &window));
    layout->addWidget(opener);
    auto* next = new QPushButton(QStringLiteral("Next"), &window);
    layout->addWidget(next);
    AutomationEditorPresenter presenter(*world.ports, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    opener->setFocus();
    QTRY_VERIFY(opener->hasFocus());

    presenter.present(AutomationEditorPresentation {});
    QVERIFY(presenter.overlay());
    QTRY_VERIFY(presenter.overlay()->card()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!presenter.presentedId());
    QTRY_COMPARE(QApplication::focusWidget(), opener);
    // And it stays there, or where the user moves it next.
    QWidget* expected = opener;
    if (clickNext) {
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), next);
        expected = next;
    }
    QTest::qWait(cardFocusReturnDelayMs + 50);
    QCOMPARE(QApplication::focusWidget(), expected);
}

// Tab and Shift+Tab go round the card's controls, Save included, and never
// behind the dimmed window; focus given behind it comes back.
void TestAutomationsScreens::tabStaysInTheEditor()
{
    ScreenWorld world;
    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* behind = new QPushButton(QStringLiteral("Behind"), &window);
    layout->addWidget(behind);
    AutomationEditorPresenter presenter(*world.ports, &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter.present(AutomationEditorPresentation {});
    AutomationEditorCard* card = presenter.overlay()->card();
    makeSavable(card);
    QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
        bool sawSave = false;
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && card->isAncestorOf(focus),
                qPrintable(focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none")));
            sawSave = sawSave || focus == card->saveButton();
        }
        QVERIFY(sawSave);
    }
    behind->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
}

// At the window's least size the list is narrower than the split: opening a
// row shows its detail in the list's place with a way back, which returns to
// the row.
void TestAutomationsScreens::belowTheSplitAnAutomationOpensInPlace()
{
    ScreenWorld world;
    world.serve({ automationJson("a"), automationJson("b") });
    AutomationsView view(*world.store, nullptr);
    view.resize(720, 600);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_COMPARE(view.rows().size(), 2);
    QVERIFY(!view.isSplit());
    QVERIFY(!view.backButton()->isVisible());

    clickLaidOut(view.rows().at(1));
    QCOMPARE(world.store->selectedId(), QStringLiteral("b"));
    QVERIFY(view.detailView());
    QTRY_VERIFY(view.detailView()->isVisible());
    QCOMPARE(view.detailView()->automationId(), QStringLiteral("b"));
    QVERIFY(!view.rows().at(1)->isVisible());
    QVERIFY(view.detailView()->editButton()->isVisible());
    QVERIFY(view.detailView()->runNowButton()->isVisible());
    QTRY_VERIFY(view.detailView()->width() > 600);
    QVERIFY(view.backButton()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.backButton()));
    QCOMPARE(QAccessible::queryAccessibleInterface(view.backButton())->text(QAccessible::Name),
        QStringLiteral("Back to automations"));

    // Back: the list again, the focus on the row that was open.
    QTest::keyClick(view.backButton(), Qt::Key_Space);
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QVERIFY(view.rows().at(1)->isVisible());
    QVERIFY(!view.backButton()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.rows().at(1)));

    // Escape leads back too; a window widened past the split shows both.
    clickLaidOut(view.rows().at(0));
    QTRY_VERIFY(view.detailView()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.backButton()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.rows().at(0)));
    clickLaidOut(view.rows().at(0));
    view.resize(900, 600);
    QVERIFY(view.isSplit());
    QTRY_VERIFY(view.rows().at(0)->isVisible());
    QTRY_VERIFY(view.detailView()->isVisible());
    QVERIFY(!view.backButton()->isVisible());
}

// A screen reader reads the prompt's text, not a name that hides it.
void TestAutomationsScreens::thePromptIsReadByItsText()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    AutomationsView view(*world.store, nullptr);
    view.resize(1000, 600);
    view.show();
    QTRY_COMPARE(view.rows().size(), 1);
    world.store->setSelectedId(QStringLiteral("a"));
    QVERIFY(view.detailView());
    QWidget* prompt = view.detailView()->findChild<QWidget*>(QStringLiteral("automationPrompt"));
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->isVisible());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(prompt);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Check the tests"));
    QCOMPARE(face->text(QAccessible::Description), QStringLiteral("Prompt"));
}

void TestAutomationsScreens::lateSaveClosesOnlyItsOwnEditor()
{
    ScreenWorld world;
    QWidget window;
    window.resize(1000, 700);
    AutomationEditorPresenter presenter(*world.ports, &window);
    int calls = 0;
    AutomationEditorPresentation first;
    first.save = slowSave(150, &calls);
    presenter.present(first);
    AutomationEditorCard* card = presenter.overlay()->card();
    makeSavable(card);
    QVERIFY(card->saveEnabled());
    card->save();
    QCOMPARE(calls, 1);
    presenter.dismiss();
    AutomationEditorPresentation second;
    presenter.present(second);
    QCOMPARE(presenter.presentedId(), second.id);
    QTest::qWait(300);
    QCOMPARE(presenter.presentedId(), second.id);
}

void TestAutomationsScreens::saveFailureStaysInTheCard()
{
    ScreenWorld world;
    QWidget window;
    window.resize(1000, 700);
    AutomationEditorPresenter presenter(*world.ports, &window);
    AutomationEditorPresentation presentation;
    presentation.save = [](SaveAutomationRequest, std::optional<QString>) -> QCoro::Task<> {
        QCoro::Task<> wait = sleepFor(std::chrono::milliseconds(10));
        co_await std::move(wait);
        throw APIError::http(400, QStringLiteral("The schedule is not valid."));
    };
    presenter.present(presentation);
    AutomationEditorCard* card = presenter.overlay()->card();
    makeSavable(card);
    card->save();
    QVERIFY(card->isSaving());
    QVERIFY(!card->saveEnabled());
    QTRY_VERIFY(card->failure().has_value());
    QVERIFY(card->saveEnabled());
    QCOMPARE(presenter.presentedId(), presentation.id);
    QCOMPARE(card->form().prompt, QStringLiteral("Check the build"));
}

void TestAutomationsScreens::createRunAndOpenTheRunsTask()
{
    ScreenWorld world;
    world.serve({});
    QJsonObject created = automationJson("n1", 500, true, "Test health");
    world.service.route("POST", "/api/orgs/o1/automations", FakeReply::json(QJsonObject { { "automation", created } }));
    world.service.route(
        "GET", "/api/orgs/o1/automations/n1/runs", FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }));

    AutomationsView view(*world.store, nullptr);
    view.resize(1200, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.contentState(), QStringLiteral("empty"));

    // A starter opens the editor with its prompt; the user picks a repository and creates it.
    view.openEditor(std::nullopt, AutomationStarter::all().at(1));
    AutomationEditorCard* card = view.editor().overlay()->card();
    QCOMPARE(card->saveButton()->accessibleName(), QStringLiteral("Create"));
    card->setRepoSelected(QStringLiteral("r1"), true);
    QVERIFY(card->saveEnabled());
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!view.editor().presentedId());
    const QJsonObject body = world.service.requests("POST", "/api/orgs/o1/automations").value(0).json().toObject();
    QCOMPARE(body.value("name").toString(), QStringLiteral("Test health"));
    QCOMPARE(body.value("repoIds").toArray(), QJsonArray { "r1" });
    QCOMPARE(body.value("provider").toObject().value("providerId").toString(), QStringLiteral("claude-code"));
    QCOMPARE(world.store->selectedId(), QStringLiteral("n1"));
    QTRY_VERIFY(view.detailView());

    // Run now: the history reloads and shows the run, which opens its task.
    world.service.route("POST", "/api/orgs/o1/automations/n1/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("run1", "n1", 1000, "succeeded", "wt1") } } }));
    world.service.route("GET", "/api/orgs/o1/automations/n1/runs",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("run1", "n1", 1000, "succeeded", "wt1") } } }));
    QTRY_VERIFY(view.detailView()->runNowButton());
    QTest::mouseClick(view.detailView()->runNowButton(), Qt::LeftButton);
    QTRY_COMPARE(view.detailView()->occurrences().size(), 1);
    QPushButton* runRow = nullptr;
    QTRY_VERIFY((runRow = [&]() -> QPushButton* {
        for (QPushButton* button : view.detailView()->findChildren<QPushButton*>()) {
            if (button->accessibleDescription() == QStringLiteral("Opens the task this run created"))
                return button;
        }
        return nullptr;
    }()));
    QTest::mouseClick(runRow, Qt::LeftButton);
    QCOMPARE(world.ports->openedRuns.size(), 1);
    QCOMPARE(world.ports->openedRuns[0].worktreeId, QStringLiteral("wt1"));
}

void TestAutomationsScreens::splitFromWideWidth()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    AutomationsView view(*world.store, nullptr);
    view.resize(759, 600);
    view.show();
    QTRY_COMPARE(view.rows().size(), 1);
    QVERIFY(!view.isSplit());
    view.resize(760, 600);
    QVERIFY(view.isSplit());

    // A click selects, a second click deselects; Escape clears the selection.
    clickLaidOut(view.rows().at(0));
    QCOMPARE(world.store->selectedId(), QStringLiteral("a"));
    clickLaidOut(view.rows().at(0));
    QCOMPARE(world.store->selectedId(), std::nullopt);
    clickLaidOut(view.rows().at(0));
    // The open row holds the focus, named for a reader, and takes Escape.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.rows().at(0)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(world.store->selectedId(), std::nullopt);
}

// A row clicked as soon as the list appears, while the window still gives
// the screen the width of the page it replaced: the window lays the screen
// out anew, wide, in the middle of opening the row. The list keeps its
// width beside the detail instead of shrinking to a sliver.
void TestAutomationsScreens::aRowOpenedWhileTheScreenIsLaidOutKeepsTheListsWidth()
{
    ScreenWorld world;
    world.serve({ automationJson("a"), automationJson("b") });
    QWidget window;
    window.resize(1300, 700);
    auto* view = new AutomationsView(*world.store, nullptr, &window);
    view->resize(700, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(view->rows().size(), 2);
    QVERIFY(!view->isSplit());
    auto* list = view->findChild<QWidget*>(QStringLiteral("automationList"));
    QVERIFY(list && list->isVisible());

    // The list goes from its narrow place as the row opens; the window
    // answers with the screen's real width there and then.
    struct LaysOutAnew : QObject {
        QWidget* screen = nullptr;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && !done) {
                done = true;
                screen->resize(1200, 600);
            }
            return false;
        }
    } layout;
    layout.screen = view;
    list->installEventFilter(&layout);
    clickLaidOut(view->rows().first());
    QVERIFY(layout.done);
    QCOMPARE(world.store->selectedId(), QStringLiteral("a"));
    QVERIFY(view->isSplit());
    QTRY_VERIFY(view->detailView() && view->detailView()->isVisible());
    QVERIFY(list->isVisible());
    QTRY_COMPARE(list->width(), 400);
    QTest::qWait(50);
    QCOMPARE(list->width(), 400);
    QCOMPARE(view->rows().first()->width(), list->width());
}

// Tab through the run history: the refresh button, a slot of runs and a run
// that opens its task each show the focus ring, at 3:1 or more against what
// it covers (their flat look alone would hide where the keyboard is); Space
// on the slot or the refresh button changes the history and the focus, ring
// and all, stays on that control.
void TestAutomationsScreens::theRunHistoryShowsTheFocus_data()
{
    QTest::addColumn<Appearance>("appearance");
    QTest::newRow("light") << Appearance::light;
    QTest::newRow("dark") << Appearance::dark;
}

void TestAutomationsScreens::theRunHistoryShowsTheFocus()
{
    QFETCH(Appearance, appearance);
    ZelmorAppearance::shared().setAppearanceSetting(appearance);
    const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route("GET", "/api/orgs/o1/automations/a/runs",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "a", 10, "succeeded", "wt1") } } }));
    DetailWindow shown(*world.store);
    QWidget& window = shown.window;
    AutomationDetailView* view = shown.view;
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(view->runsLoaded());
    const auto named = [view](const QString& prefix) -> QWidget* {
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            if (widget->objectName().startsWith(prefix) && widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    // The newest slot opens by itself and shows its run.
    QTRY_VERIFY(named(QStringLiteral("automationRun:")));
    const QString refresh = QStringLiteral("automationRunHistoryRefresh");
    const QString slot = QStringLiteral("automationRunOccurrence:");
    const QString run = QStringLiteral("automationRun:");
    for (const QString& prefix : { refresh, slot, run }) {
        QWidget* control = shown.tabTo(prefix);
        QVERIFY2(control, qPrintable(prefix + QStringLiteral(" is not reached by Tab")));
        const QRect area = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4);
        const QImage focused = window.grab(area).toImage();
        control->clearFocus();
        const QImage unfocused = window.grab(area).toImage();
        const double shows = focusContrast(focused, unfocused, control->size());
        qInfo().noquote() << prefix << "shows its focus at" << QString::number(shows, 'f', 2) << ": 1";
        QVERIFY2(shows >= 3.0, qPrintable(QStringLiteral("%1 shows its focus at %2 : 1").arg(prefix).arg(shows)));
        control->setFocus(Qt::TabFocusReason);
    }

    // Space on the slot closes it: the slot keeps the focus and its ring.
    QWidget* slotControl = shown.tabTo(slot);
    QVERIFY(slotControl);
    const QPointer<QWidget> pressed(slotControl);
    QTest::keyClick(slotControl, Qt::Key_Space);
    QTRY_VERIFY(!named(run));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && focus == pressed.data() && focus->isVisible(),
        qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))));
    QVERIFY(ringShows(focus));

    // Space on the refresh button: the focus stays on it while the history
    // reloads and after.
    QWidget* refreshControl = shown.tabTo(refresh);
    QVERIFY(refreshControl);
    QTest::keyClick(refreshControl, Qt::Key_Space);
    QTRY_VERIFY(view->refreshGlyph() && view->refreshGlyph()->isSpinning());
    QTRY_VERIFY(!view->refreshGlyph()->isSpinning());
    focus = QApplication::focusWidget();
    QVERIFY2(focus && focus->objectName() == refresh && focus->isVisible(),
        qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))));
    QVERIFY(ringShows(focus));
}

// Space on Run now, or a change of the page under the focus, leaves the
// focus on the control of that name with its ring, where a key put it.
void TestAutomationsScreens::theHeadersFocusKeepsItsRing_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("runNow"); // Space on it; else the page is made again
    QTest::addColumn<bool>("leave"); // the user leaves the page before it ends
    QTest::newRow("Run now, Space") << QStringLiteral("automationRunNowButton") << true << false;
    QTest::newRow("Run now, Space, page left") << QStringLiteral("automationRunNowButton") << true << true;
    QTest::newRow("Edit, page changed") << QStringLiteral("automationEditButton") << false << false;
}

void TestAutomationsScreens::theHeadersFocusKeepsItsRing()
{
    QFETCH(QString, control);
    QFETCH(bool, runNow);
    QFETCH(bool, leave);
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route(
        "GET", "/api/orgs/o1/automations/a/runs", FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }));
    world.service.route("POST", "/api/orgs/o1/automations/a/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }).withDelay(100));
    DetailWindow shown(*world.store);
    AutomationDetailView* view = shown.view;
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QTRY_VERIFY(view->runsLoaded());
    const QPointer<QWidget> target = shown.tabTo(control);
    QVERIFY2(target, qPrintable(control + QStringLiteral(" is not reached by Tab")));
    QVERIFY(ringShows(target));

    if (runNow) {
        QTest::keyClick(target, Qt::Key_Space);
        QTRY_VERIFY(view->busyIndicator() && view->busyIndicator()->isVisible());
        if (leave) {
            // Another screen takes the view's place while the run starts,
            // with the focus let go for nowhere: when the run ends, the focus
            // goes back to nothing out of sight.
            view->hide();
            if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
            QTRY_VERIFY(!view->busyIndicator() || view->busyIndicator()->isHidden());
            QTRY_VERIFY(!world.store->busyIds().contains(QStringLiteral("a")));
            QCoreApplication::sendPostedEvents();
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(!focus || focus->isVisible(),
                qPrintable(QStringLiteral("the focus is on the hidden ") + (focus ? focus->objectName() : QString())));
            return;
        }
        QTRY_VERIFY(!view->busyIndicator() || !view->busyIndicator()->isVisible());
    } else {
        world.serve({ automationJson("a", 200, true, QStringLiteral("Renamed elsewhere")) });
        QVERIFY(settle(world.store->load(true)).succeeded());
        QTRY_COMPARE(view->nameField()->text(), QStringLiteral("Renamed elsewhere"));
    }
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == control);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus->isVisible());
    QVERIFY2(ringShows(focus), qPrintable(control + QStringLiteral(" holds the focus without its ring")));
}

// The list's quiet reload every 30 s under the focus, in a window with a
// button beside the page: a reload that changes nothing changes nothing a
// user sees or hears; one that changes texts or states changes them in
// place; one that brings or takes the header's controls makes the page
// again, and the focus goes in one move to the control of its name on the
// new page, or lets go for nowhere, never to the button beside.
void TestAutomationsScreens::aReloadChangesThePageOnlyWhereItChanged_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("samePage");
    QTest::addColumn<bool>("silent"); // nothing at all told to a reader
    QTest::addColumn<QString>("focusAfter"); // empty: nowhere
    const QJsonObject managed = automationJson("a", 100);
    QJsonObject paused = automationJson("a", 200, true, QStringLiteral("Nightly audit"));
    paused["enabled"] = false;
    paused["pausedReason"] = "Repository access was revoked";
    const QJsonObject watched = automationJson("a", 100, false);
    const QJsonObject nowManaged = automationJson("a", 200, true);
    const QJsonObject nowWatched = automationJson("a", 200, false);
    const QString edit = QStringLiteral("automationEditButton");
    const QString name = QStringLiteral("automationNameField");
    QTest::newRow("nothing changed") << managed << managed << edit << true << true << edit;
    QTest::newRow("renamed and paused elsewhere") << managed << paused << edit << true << false << edit;
    QTest::newRow("the controls came") << watched << nowManaged << name << false << false << name;
    QTest::newRow("the controls went") << managed << nowWatched << edit << false << false << QString();
}

void TestAutomationsScreens::aReloadChangesThePageOnlyWhereItChanged()
{
    const ReaderListening reader;
    if (!reader.on)
        QSKIP("accessibility cannot be switched on for this platform");
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    QFETCH(QString, focused);
    QFETCH(bool, samePage);
    QFETCH(bool, silent);
    QFETCH(QString, focusAfter);
    ScreenWorld world;
    world.serve({ before });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route(
        "GET", "/api/orgs/o1/automations/a/runs", FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }));
    DetailWindow shown(*world.store, true);
    AutomationDetailView* view = shown.view;
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QTRY_VERIFY(view->runsLoaded());
    settleQueued();
    const QPointer<QWidget> control = view->findChild<QWidget*>(focused);
    QVERIFY(control);
    control->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control.data());
    const QPointer<QWidget> page = shownPage(view);
    QVERIFY(page);

    AccessibleEventRecorder recorder;
    world.serve({ after });
    QVERIFY(settle(world.store->load(false)).succeeded());
    settleQueued();

    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus != shown.neighbour, "the focus went to the button beside the page");
    if (focusAfter.isEmpty()) {
        QVERIFY2(!focus, qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QString())));
    } else {
        QVERIFY2(focus && focus->objectName() == focusAfter,
            qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))));
        QVERIFY(focus->isVisible());
    }
    QCOMPARE(shownPage(view) == page.data(), samePage);
    if (focus)
        QCOMPARE(focus == control.data(), samePage);
    // The page shows what the store holds.
    QCOMPARE(view->nameField()->text(), after.value("name").toString());
    QCOMPARE(view->scheduleSwitch() != nullptr, after.value("canManage").toBool());
    if (view->scheduleSwitch())
        QCOMPARE(view->scheduleSwitch()->isChecked(), after.value("enabled").toBool());
    // One focus event when the focus moved to a namesake, none otherwise.
    const QStringList told = toldFocus(recorder);
    QCOMPARE(told.size(), !samePage && !focusAfter.isEmpty() ? 1 : 0);
    for (const RecordedAccessibleEvent& event : recorder.events()) {
        if (event.type == QAccessible::Focus)
            QCOMPARE(event.object.data(), static_cast<QObject*>(focus));
    }
    if (silent) {
        QStringList kinds;
        for (const RecordedAccessibleEvent& event : recorder.events())
            kinds << QString::number(int(event.type), 16) + QLatin1Char(' ')
                    + (event.object ? event.object->objectName() : QStringLiteral("(gone)"));
        QVERIFY2(kinds.isEmpty(), qPrintable(QStringLiteral("a reader was told: ") + kinds.join(", ")));
    }
}

// The run history's poll every 10 s while a run goes on, with the focus in
// the history: a poll that changes nothing changes nothing a user sees or
// hears; one that changes the history changes it in place, and the focus
// stays on the control it was on (the refresh button, the slot of the run,
// the run), told to a reader no more.
void TestAutomationsScreens::aPollChangesTheHistoryOnlyWhereItChanged_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QJsonArray>("after");
    QTest::addColumn<bool>("silent"); // nothing at all told to a reader
    const QJsonArray running { runJson("r1", "a", 10, "running", "wt1") };
    const QJsonArray ended { runJson("r1", "a", 10, "succeeded", "wt1") };
    const QJsonArray another { runJson("r2", "a", 20, "queued"), runJson("r1", "a", 10, "running", "wt1") };
    const QString refresh = QStringLiteral("automationRunHistoryRefresh");
    const QString slot = QStringLiteral("automationRunOccurrence:10");
    const QString run = QStringLiteral("automationRun:r1");
    for (const QString& focused : { refresh, slot, run }) {
        const QString where = focused == refresh ? QStringLiteral("refresh")
            : focused == slot                    ? QStringLiteral("slot")
                                                 : QStringLiteral("run");
        QTest::newRow(qPrintable(where + QStringLiteral(", nothing changed"))) << focused << running << true;
        QTest::newRow(qPrintable(where + QStringLiteral(", the run ended"))) << focused << ended << false;
        QTest::newRow(qPrintable(where + QStringLiteral(", another run came"))) << focused << another << false;
    }
}

void TestAutomationsScreens::aPollChangesTheHistoryOnlyWhereItChanged()
{
    const ReaderListening reader;
    if (!reader.on)
        QSKIP("accessibility cannot be switched on for this platform");
    QFETCH(QString, focused);
    QFETCH(QJsonArray, after);
    QFETCH(bool, silent);
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    const QString runs = QStringLiteral("/api/orgs/o1/automations/a/runs");
    world.service.route("GET", runs,
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "a", 10, "running", "wt1") } } }));
    DetailWindow shown(*world.store, true);
    AutomationDetailView* view = shown.view;
    view->setPollInterval(std::chrono::milliseconds(40));
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QTRY_VERIFY(view->runsLoaded());
    QTRY_VERIFY(view->isPolling());
    QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("automationRun:r1")));
    settleQueued();
    const QPointer<QWidget> control = view->findChild<QWidget*>(focused);
    QVERIFY(control);
    control->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control.data());
    // A poll or two with the same answer first, then the answer of the row.
    const qsizetype asked = world.service.requests("GET", runs).size();
    QTRY_VERIFY(world.service.requests("GET", runs).size() >= asked + 1);
    settleQueued();

    AccessibleEventRecorder recorder;
    world.service.route("GET", runs, FakeReply::json(QJsonObject { { "runs", after } }));
    const qsizetype before = world.service.requests("GET", runs).size();
    // Two polls: the second certainly answered with the new history (or,
    // once the run ended, the one poll there is).
    QTRY_VERIFY(world.service.requests("GET", runs).size() >= before + (view->isPolling() ? 2 : 1));
    QTRY_VERIFY(view->occurrences() == AutomationOccurrence::grouped([&after] {
        QList<AutomationRun> list;
        for (const QJsonValue& value : after)
            list << AutomationRun::fromJson(value.toObject());
        return list;
    }()));
    settleQueued();

    QWidget* focus = QApplication::focusWidget();
    const QStringList told = toldFocus(recorder);
    QVERIFY2(focus == control.data() && told.isEmpty(),
        qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))
            + (focus == control.data() ? QString() : QStringLiteral(", a new control")) + QStringLiteral("; told: ")
            + told.join(QStringLiteral(", "))));
    QVERIFY(focus->isVisible());
    if (silent) {
        QStringList kinds;
        for (const RecordedAccessibleEvent& event : recorder.events())
            kinds << QString::number(int(event.type), 16) + QLatin1Char(' ')
                    + (event.object ? event.object->objectName() : QStringLiteral("(gone)"));
        QVERIFY2(kinds.isEmpty(), qPrintable(QStringLiteral("a reader was told: ") + kinds.join(", ")));
    }
    // The history shows the new answer.
    if (after.size() == 2)
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("automationRunOccurrence:20")));
    if (auto* row = qobject_cast<QAbstractButton*>(view->findChild<QWidget*>(QStringLiteral("automationRun:r1"))))
        QCOMPARE(row->accessibleName().endsWith(QLatin1String("Completed")),
            after.first().toObject().value("status") == QLatin1String("succeeded"));
}

// Space on Run now: the header is disabled while the run starts and the
// focus waits, for nowhere, instead of passing through Edit, More actions
// and the history's refresh; when the run has started it is back on Run
// now, in one move, told to a reader once.
void TestAutomationsScreens::spaceOnRunNowLeavesTheFocusThere()
{
    const ReaderListening reader;
    if (!reader.on)
        QSKIP("accessibility cannot be switched on for this platform");
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route(
        "GET", "/api/orgs/o1/automations/a/runs", FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }));
    world.service.route("POST", "/api/orgs/o1/automations/a/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }).withDelay(100));
    DetailWindow shown(*world.store, true);
    AutomationDetailView* view = shown.view;
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QTRY_VERIFY(view->runsLoaded());
    QWidget* runNow = shown.tabTo(QStringLiteral("automationRunNowButton"));
    QVERIFY(runNow);
    settleQueued();

    AccessibleEventRecorder recorder;
    QStringList landed;
    const QMetaObject::Connection watch
        = connect(qApp, &QApplication::focusChanged, this, [&landed](QWidget*, QWidget* now) {
              if (now)
                  landed << now->objectName();
          });
    QTest::keyClick(runNow, Qt::Key_Space);
    QTRY_VERIFY(view->busyIndicator() && view->busyIndicator()->isVisible());
    QTRY_VERIFY(!world.store->busyIds().contains(QStringLiteral("a")));
    QTRY_VERIFY(!view->refreshGlyph() || !view->refreshGlyph()->isSpinning());
    settleQueued();
    disconnect(watch);

    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && focus->objectName() == QStringLiteral("automationRunNowButton") && focus->isVisible(),
        qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))));
    QVERIFY(ringShows(focus));
    QVERIFY2(landed.size() <= 1, qPrintable(QStringLiteral("the focus went to ") + landed.join(", ")));
    const QStringList told = toldFocus(recorder);
    QVERIFY2(told.size() <= 1, qPrintable(QStringLiteral("a reader was told of ") + told.join(", ")));
    for (const RecordedAccessibleEvent& event : recorder.events()) {
        if (event.type == QAccessible::Focus)
            QCOMPARE(event.name, QStringLiteral("Run now"));
    }
}

// A click on a row puts the focus on that row, also the click that closes
// it again, never first on the screen around it; every control of the
// screen that can take the focus has a name to be read by.
void TestAutomationsScreens::aClickOnARowPutsTheFocusOnTheRow()
{
    ScreenWorld world;
    world.serve({ automationJson("a"), automationJson("b") });
    world.service.route(
        "GET", "/api/orgs/o1/automations/a/runs", FakeReply::json(QJsonObject { { "runs", QJsonArray {} } }));
    AutomationsView view(*world.store, nullptr);
    view.resize(1000, 600);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_COMPARE(view.rows().size(), 2);
    AutomationRow* row = view.rows().first();
    QList<QWidget*> landed;
    const QMetaObject::Connection watch
        = connect(qApp, &QApplication::focusChanged, this, [&landed](QWidget*, QWidget* now) {
              if (now)
                  landed << now;
          });
    clickLaidOut(row);
    QCOMPARE(world.store->selectedId(), QStringLiteral("a"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row));
    QTRY_VERIFY(view.detailView() && view.detailView()->runsLoaded());
    clickLaidOut(row);
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row));
    disconnect(watch);
    for (QWidget* at : std::as_const(landed))
        QVERIFY2(at == row, qPrintable(QStringLiteral("the focus went to a ") + at->metaObject()->className()));

    // With an automation open, every control that takes the focus is named.
    clickLaidOut(row);
    QTRY_VERIFY(view.detailView() && view.detailView()->runsLoaded());
    QList<QWidget*> all = view.findChildren<QWidget*>();
    all.prepend(&view);
    for (QWidget* widget : std::as_const(all)) {
        if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus)
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(),
            qPrintable(QStringLiteral("a %1 (%2) takes the focus without a name")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())));
    }
}

// A window that answers every change of panes with a resize across the
// split's threshold: placing the panes ends after a few passes instead of
// spinning with it.
void TestAutomationsScreens::placingThePanesCannotSpin()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    AutomationsView view(*world.store, nullptr);
    view.resize(700, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.rows().size(), 1);
    world.store->setSelectedId(QStringLiteral("a"));
    auto* list = view.findChild<QWidget*>(QStringLiteral("automationList"));
    QVERIFY(list && !list->isVisible());

    struct SwingingWindow : QObject {
        QWidget* screen = nullptr;
        int resizes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Stops after many, so that a loop without end still ends here.
            if (resizes >= 100 || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
                return false;
            ++resizes;
            screen->resize(event->type() == QEvent::Show ? 700 : 900, 600);
            return false;
        }
    } swinging;
    swinging.screen = &view;
    list->installEventFilter(&swinging);
    view.resize(900, 600);
    list->removeEventFilter(&swinging);
    QVERIFY2(swinging.resizes <= 3, qPrintable(QStringLiteral("%1 passes").arg(swinging.resizes)));
    QVERIFY(swinging.resizes >= 1);
    // The next resize of the window's own places the panes for its width.
    view.resize(1000, 600);
    QVERIFY(view.isSplit());
    QVERIFY(list->isVisible());
    QTRY_VERIFY(view.detailView() && view.detailView()->isVisible());
}

// The editor's schedule picker shows the keyboard focus as its neighbours
// do: a ring at 3:1 or more against what it covers, light and dark.
void TestAutomationsScreens::theSchedulePickerShowsTheFocus_data()
{
    QTest::addColumn<Appearance>("appearance");
    QTest::newRow("light") << Appearance::light;
    QTest::newRow("dark") << Appearance::dark;
}

void TestAutomationsScreens::theSchedulePickerShowsTheFocus()
{
    QFETCH(Appearance, appearance);
    ZelmorAppearance::shared().setAppearanceSetting(appearance);
    const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
    ScreenWorld world;
    QWidget window;
    window.resize(1000, 700);
    ZelmorAppearance::shared().applyTo(&window);
    AutomationEditorPresenter presenter(*world.ports, &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    presenter.present(AutomationEditorPresentation {});
    AutomationEditorCard* card = presenter.overlay()->card();
    QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
    auto* schedule = card->findChild<QToolButton*>(QStringLiteral("automationSchedulePicker"));
    QVERIFY(schedule);
    QTRY_VERIFY(schedule->isVisible());
    schedule->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(schedule->hasFocus());
    const QRect area = QRect(schedule->mapTo(&window, QPoint(0, 0)), schedule->size()).adjusted(-4, -4, 4, 4);
    const QImage focused = window.grab(area).toImage();
    card->promptField()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!schedule->hasFocus());
    const QImage unfocused = window.grab(area).toImage();
    const double shows = focusContrast(focused, unfocused, schedule->size());
    qInfo().noquote() << "the schedule picker shows its focus at" << QString::number(shows, 'f', 2) << ": 1";
    QVERIFY2(shows >= 3.0, qPrintable(QStringLiteral("the schedule picker shows its focus at %1 : 1").arg(shows)));
}

void TestAutomationsScreens::homeNotificationClearsTheSelection()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    AutomationsView view(*world.store, nullptr);
    view.resize(1000, 600);
    QTRY_COMPARE(view.rows().size(), 1);
    world.store->setSelectedId(QStringLiteral("a"));
    QVERIFY(view.detailView());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(automationsHomeNotification));
    QCOMPARE(world.store->selectedId(), std::nullopt);
    QVERIFY(!view.detailView());
}

void TestAutomationsScreens::demoModeOffersNoNewAutomation()
{
    ScreenWorld world;
    world.ports->demo = true;
    world.serve({});
    AutomationsView view(*world.store, nullptr);
    view.resize(1000, 600);
    QTRY_COMPARE(view.contentState(), QStringLiteral("empty"));
    QVERIFY(!view.newButton()->isEnabled());
    // The disabled button says why, to the pointer and to a screen reader.
    QCOMPARE(view.newButton()->toolTip(), QStringLiteral("Unavailable with demo data."));
    QCOMPARE(QAccessible::queryAccessibleInterface(view.newButton())->text(QAccessible::Description),
        QStringLiteral("Unavailable with demo data."));
    QVERIFY(view.findChildren<ZelmorCompactButton*>(QStringLiteral("automationStarter")).isEmpty());
}

void TestAutomationsScreens::startersAreDrawnAtEveryWidth_data()
{
    QTest::addColumn<bool>("withAutomation");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stacked");
    // The content beside the sidebar at the window's minimum size of 1040 × 680.
    QTest::newRow("empty page, smallest window") << false << 720 << false;
    QTest::newRow("empty page, too narrow for a row") << false << 260 << true;
    QTest::newRow("beside the list, nothing selected") << true << 1100 << false;
}

// Each starter is placed inside the page, clear of the others, and actually
// painted on screen, in a row or stacked.
void TestAutomationsScreens::startersAreDrawnAtEveryWidth()
{
    QFETCH(bool, withAutomation);
    QFETCH(int, width);
    QFETCH(bool, stacked);
    ScreenWorld world;
    world.serve(withAutomation ? QJsonArray { automationJson("a") } : QJsonArray {});
    QWidget window;
    window.resize(width, 680);
    auto* view = new AutomationsView(*world.store, nullptr, &window);
    view->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (withAutomation)
        QTRY_COMPARE(view->rows().size(), 1);
    else
        QTRY_COMPARE(view->contentState(), QStringLiteral("empty"));
    AutomationStarterButtons* starters = nullptr;
    for (auto* candidate : view->findChildren<AutomationStarterButtons*>())
        if (candidate->isVisible())
            starters = candidate;
    QVERIFY(starters);
    QTRY_COMPARE(starters->isStacked(), stacked);
    const QList<QWidget*> buttons = starters->buttons();
    QCOMPARE(buttons.size(), AutomationStarter::all().size());
    QList<QRect> placed;
    for (QWidget* button : buttons) {
        QVERIFY(button->isVisible());
        QVERIFY2(!button->visibleRegion().isEmpty(), qPrintable(button->accessibleName()));
        const QRect rect(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(window.rect().contains(rect), qPrintable(button->accessibleName()));
        QVERIFY(rect.width() >= button->sizeHint().width());
        for (const QRect& other : placed)
            QVERIFY(!rect.intersects(other));
        placed.append(rect);
    }
    for (const QRect& rect : placed) {
        if (stacked)
            QVERIFY(qAbs(rect.center().x() - placed.first().center().x()) <= 1);
        else
            QCOMPARE(rect.top(), placed.first().top());
    }
    if (stacked)
        QVERIFY(placed.last().top() > placed.first().bottom());
}

void TestAutomationsScreens::rowColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("ideal");
    QTest::addColumn<int>("leading");
    QTest::addColumn<int>("trailing");
    QTest::newRow("status gives way to the name") << 318 << 250 << 96 << 210;
    QTest::newRow("too narrow for a status") << 100 << 80 << 88 << 0;
    QTest::newRow("short status") << 318 << 80 << 226 << 80;
    QTest::newRow("status at its maximum") << 600 << 300 << 374 << 214;
}

void TestAutomationsScreens::rowColumns()
{
    QFETCH(int, width);
    QFETCH(int, ideal);
    const auto [leading, trailing] = AutomationRow::columnWidths(width, ideal);
    QTEST(leading, "leading");
    QTEST(trailing, "trailing");
}

void TestAutomationsScreens::pollingStopsWhenTheRunEndsAndEndsWithTheView()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.routeSequence("GET", "/api/orgs/o1/automations/a/runs",
        { FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "a", 10, "running") } } }),
            FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "a", 10, "succeeded") } } }) });
    auto* view = new AutomationDetailView(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    view->setPollInterval(std::chrono::milliseconds(20));
    QTRY_VERIFY(view->runsLoaded());
    // The first answer is in progress: a poll follows, whose answer ends the polling.
    QTRY_COMPARE(world.service.requests("GET", "/api/orgs/o1/automations/a/runs").size(), 2);
    QTRY_VERIFY(!view->isPolling());
    QTest::qWait(100);
    QCOMPARE(world.service.requests("GET", "/api/orgs/o1/automations/a/runs").size(), 2);

    // Polling that starts and then loses its view asks for nothing more.
    world.service.route("GET", "/api/orgs/o1/automations/a/runs",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r2", "a", 20, "queued") } } }));
    delete view;
    view = new AutomationDetailView(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    view->setPollInterval(std::chrono::milliseconds(50));
    QTRY_VERIFY(view->isPolling());
    const qsizetype before = world.service.requests("GET", "/api/orgs/o1/automations/a/runs").size();
    delete view;
    QTest::qWait(150);
    QCOMPARE(world.service.requests("GET", "/api/orgs/o1/automations/a/runs").size(), before);
}

// The name's ink follows a switch of appearance made while the detail shows.
void TestAutomationsScreens::theNameFollowsTheAppearance()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    AutomationDetailView view(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    auto* name = view.findChild<QLineEdit*>(QStringLiteral("automationNameField"));
    QVERIFY(name);
    QCOMPARE(name->palette().color(QPalette::Text), ZelmorPalette::foreground().resolve(Appearance::light));
    ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
    QCOMPARE(name->palette().color(QPalette::Text), ZelmorPalette::foreground().resolve(Appearance::dark));
    ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
}

void TestAutomationsScreens::theNameOffersRenamingOnlyToItsManagers_data()
{
    QTest::addColumn<bool>("canManage");
    QTest::addColumn<QString>("help");
    QTest::newRow("may manage") << true << QStringLiteral("Click to rename");
    QTest::newRow("may not manage") << false << QString();
}

void TestAutomationsScreens::theNameOffersRenamingOnlyToItsManagers()
{
    QFETCH(bool, canManage);
    QFETCH(QString, help);
    ScreenWorld world;
    world.serve({ automationJson("a", 100, canManage) });
    QVERIFY(settle(world.store->load(true)).succeeded());
    AutomationDetailView view(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    QCOMPARE(view.nameField()->toolTip(), help);
    QCOMPARE(view.nameField()->isReadOnly(), !canManage);
}

void TestAutomationsScreens::refreshGlyphTurnsWhileTheHistoryReloads()
{
    ScreenWorld world;
    world.serve({ automationJson("a") });
    QVERIFY(settle(world.store->load(true)).succeeded());
    world.service.route("GET", "/api/orgs/o1/automations/a/runs",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { runJson("r1", "a", 10, "succeeded") } } }));
    AutomationDetailView view(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    view.resize(700, 600);
    view.show();
    QTRY_VERIFY(view.runsLoaded());
    QVERIFY(view.refreshGlyph() && !view.refreshGlyph()->isSpinning());
    auto* refresh = view.findChild<QToolButton*>(QStringLiteral("automationRunHistoryRefresh"));
    QVERIFY(refresh);
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh run history"));

    // The pressed button stays, its name and glyph changed in place.
    const QPointer<QToolButton> pressed(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(view.refreshGlyph()->isSpinning());
    QTRY_VERIFY(view.refreshGlyph()->isTurning());
    QCOMPARE(view.findChild<QToolButton*>(QStringLiteral("automationRunHistoryRefresh")), pressed.data());
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refreshing run history"));
    QTRY_COMPARE(world.service.requests("GET", "/api/orgs/o1/automations/a/runs").size(), 2);
    QTRY_VERIFY(!view.refreshGlyph()->isSpinning());
    QCOMPARE(view.findChild<QToolButton*>(QStringLiteral("automationRunHistoryRefresh"))->accessibleName(),
        QStringLiteral("Refresh run history"));

    // With reduce motion on the glyph says it is refreshing without turning.
    ZelmorAppearance::shared().setReduceMotion(true);
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("automationRunHistoryRefresh")), Qt::LeftButton);
    QVERIFY(view.refreshGlyph()->isSpinning());
    QTRY_VERIFY(view.refreshGlyph()->isVisible());
    QVERIFY(!view.refreshGlyph()->isTurning());
    QCOMPARE(view.refreshGlyph()->angle(), 0.0);
    ZelmorAppearance::shared().setReduceMotion(false);
    QTRY_VERIFY(!view.refreshGlyph()->isSpinning());
}

void TestAutomationsScreens::detailShowsBusySettingsAndTheLastHistoryFailure()
{
    ScreenWorld world;
    // Two workers list the automation's model under different names: the first one's shows.
    WorkerInfo other = onlineWorker();
    other.id = QStringLiteral("w2");
    ProviderModelInfo model;
    model.id = QStringLiteral("opus");
    model.displayName = QStringLiteral("Opus 4");
    world.ports->workerList[0].capabilities->providers[0].models = { model };
    model.displayName = QStringLiteral("Opus (old)");
    other.capabilities->providers[0].models = { model };
    world.ports->workerList.append(other);
    QJsonObject automation = automationJson("a");
    automation.insert("provider", QJsonObject { { "providerId", "claude-code" }, { "model", "opus" } });
    world.serve({ automation });
    QVERIFY(settle(world.store->load(true)).succeeded());
    const QString runs = QStringLiteral("/api/orgs/o1/automations/a/runs");
    QJsonObject failedRun = runJson("r1", "a", 10, "failed");
    failedRun.insert("error", "  Tests failed\n");
    world.service.route("GET", runs, FakeReply::json(QJsonObject { { "runs", QJsonArray { failedRun } } }));
    AutomationDetailView view(
        *world.store, QStringLiteral("a"), [] {}, [] {});
    view.resize(700, 900);
    view.show();
    QTRY_VERIFY(view.runsLoaded());
    const auto occurrenceToggles = [&view] {
        int count = 0;
        for (QPushButton* button : view.findChildren<QPushButton*>())
            count += button->accessibleDescription() == QStringLiteral("Expanded")
                || button->accessibleDescription() == QStringLiteral("Collapsed");
        return count;
    };
    const auto showsText = [&view](const QString& text) {
        for (ZelmorText* label : view.findChildren<ZelmorText*>())
            if (label->text() == text)
                return true;
        return false;
    };

    // The settings box: five rows with a divider between each two neighbours.
    QWidget* settings = view.findChild<QWidget*>(QStringLiteral("automationSettingsBox"));
    QVERIFY(settings);
    QCOMPARE(settings->findChildren<RowDivider*>().size(), 4);
    bool agentShown = false;
    for (ZelmorText* label : settings->findChildren<ZelmorText*>())
        agentShown = agentShown || label->accessibleName() == QStringLiteral("Agent: Claude Code \u00B7 Opus 4");
    QVERIFY(agentShown);
    // A failed run's error shows as received, its white space kept.
    QTRY_COMPARE(occurrenceToggles(), 1);
    auto* detail = view.findChild<ZelmorText*>(QStringLiteral("automationRunDetail"));
    QVERIFY(detail);
    QCOMPARE(detail->text(), QStringLiteral("  Tests failed\n"));
    QCOMPARE(detail->resolvedColor(), ZelmorPalette::danger().color());

    // Run now: the title row shows progress while the request is in flight.
    QVERIFY(!view.busyIndicator());
    world.service.route("POST", "/api/orgs/o1/automations/a/run",
        FakeReply::json(QJsonObject { { "runs", QJsonArray { failedRun } } }).withDelay(200));
    world.service.route("GET", runs, FakeReply::json(QJsonObject { { "error", "History is unavailable" } }, 500));
    QTest::mouseClick(view.runNowButton(), Qt::LeftButton);
    QTRY_VERIFY(view.busyIndicator() && view.busyIndicator()->isVisible());
    QTRY_VERIFY(!view.busyIndicator());

    // The reload after the run fails: its text replaces the list held from before.
    QTRY_COMPARE(view.historyFailure(), std::optional<QString>(QStringLiteral("History is unavailable")));
    QTRY_VERIFY(showsText(QStringLiteral("History is unavailable")));
    QTRY_COMPARE(occurrenceToggles(), 0);
    QCOMPARE(view.occurrences().size(), 1);

    // The next successful load brings the list back.
    world.service.route("GET", runs, FakeReply::json(QJsonObject { { "runs", QJsonArray { failedRun } } }));
    QTRY_VERIFY(!view.refreshGlyph()->isSpinning());
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("automationRunHistoryRefresh")), Qt::LeftButton);
    QTRY_VERIFY(!view.historyFailure());
    QTRY_COMPARE(occurrenceToggles(), 1);
    QTRY_VERIFY(!showsText(QStringLiteral("History is unavailable")));
}

void TestAutomationsScreens::cancelledLoopEndsWithoutLoading()
{
    CancellationSource source;
    auto loads = std::make_shared<int>(0);
    QCoro::Task<> loop
        = runAutomationRefreshLoop(std::chrono::milliseconds(30), source.token(), [loads]() -> QCoro::Task<> {
              return [](std::shared_ptr<int> count) -> QCoro::Task<> {
                  ++*count;
                  co_return;
              }(loads);
          });
    QTRY_VERIFY(*loads >= 1);
    const int seen = *loads;
    source.cancel();
    QVERIFY(settle(std::move(loop)).succeeded());
    QCOMPARE(*loads, seen);
}

void TestAutomationsScreens::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("light-1x") << false << 1.0;
    QTest::newRow("dark-1x") << true << 1.0;
    QTest::newRow("light-2x") << false << 2.0;
    QTest::newRow("dark-2x") << true << 2.0;
}

void TestAutomationsScreens::screenshots()
{
    QFETCH(bool, dark);
    QFETCH(qreal, scale);
    ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
    ScreenWorld world;
    QJsonObject paused = automationJson("b", 200, true, "Test health");
    paused["enabled"] = false;
    paused["pausedReason"] = "Paused after three failed runs";
    QJsonObject next = automationJson("a", 300, true, "Dependency check");
    next["nextRunAt"] = QJsonValue(qint64(1772546400000));
    world.serve({ next, paused, automationJson("c", 100, false, "Weekly code review") });
    world.service.route("GET", "/api/orgs/o1/automations/a/runs",
        FakeReply::json(QJsonObject { { "runs",
            QJsonArray { runJson("r1", "a", 1772546400000, "succeeded", "wt1"),
                runJson("r2", "a", 1772546400000, "failed"), runJson("r3", "a", 1771941600000, "skipped") } } }));
    QWidget window;
    window.resize(1200, 760);
    ZelmorAppearance::shared().applyTo(&window);
    auto* view = new AutomationsView(*world.store, nullptr, &window);
    view->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(view->rows().size(), 3);
    world.store->setSelectedId(QStringLiteral("a"));
    QTRY_VERIFY(view->detailView() && view->detailView()->runsLoaded());
    QTest::qWait(50);
    QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    const QString suffix
        = (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + (scale > 1 ? QStringLiteral("@2x") : QString());
    QImage image(window.size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    window.render(&image);
    QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/automations") + suffix + QStringLiteral(".png")));

    view->openEditor(world.store->automation(QStringLiteral("a")), std::nullopt);
    QTest::qWait(50);
    QImage editor(window.size() * scale, QImage::Format_ARGB32);
    editor.setDevicePixelRatio(scale);
    window.render(&editor);
    QVERIFY(editor.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/editor") + suffix + QStringLiteral(".png")));
    view->editor().dismiss();

    // The empty page beside the sidebar at the smallest window, starters included.
    ScreenWorld empty;
    empty.serve({});
    QWidget small;
    small.resize(720, 680);
    ZelmorAppearance::shared().applyTo(&small);
    auto* emptyView = new AutomationsView(*empty.store, nullptr, &small);
    emptyView->resize(small.size());
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QTRY_COMPARE(emptyView->contentState(), QStringLiteral("empty"));
    QTest::qWait(50);
    QImage starters(small.size() * scale, QImage::Format_ARGB32);
    starters.setDevicePixelRatio(scale);
    small.render(&starters);
    QVERIFY(starters.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/starters") + suffix + QStringLiteral(".png")));
    ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
}

ZELMOR_REGISTER_TEST(TestAutomationsScreens)
#include "tst_AutomationsScreens.moc"
