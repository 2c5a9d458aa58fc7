// The automation detail in the demo window, driven as a person drives it:
// every way its actions start (a rename ended by Tab, a click elsewhere or
// another window; run now; delete from the actions menu) leaves the window
// standing, and closing the editor gives the focus back to "Edit".

#include "AccessibleEvents.h"
#include "DemoScreens.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSwitch.h"
#include "features/automations/AutomationsStore.h"
#include "features/automations/ui/AutomationDetailView.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Answers the next confirmation with its "Delete automation" button, by a
// click or by Return on the focused button.
void confirmDeletionWhenAsked(bool byKey, QObject* owner)
{
    // The box is answered from a timer, not by code placed after the click that raises it, since
    // that click may not return until the box has closed. The timer belongs to `owner`, so it goes
    // with the window if no box ever comes.
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, byKey] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no modal widget, another kind of dialog or a box not yet on screen, this tick does
        // nothing and the next one, 10 ms later, looks again.
        if (!box || !box->isVisible())
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() != QStringLiteral("Delete automation"))
                continue;
            // Stopped before the press, because the press can run an event loop in which the timer
            // would fire again and press a second time. The timer is deleted later, not here, as
            // this lambda is running from its own signal.
            poll->stop();
            poll->deleteLater();
            if (byKey) {
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Return);
            } else {
                QTest::mouseClick(button, Qt::LeftButton);
            }
            return;
        }
    });
    poll->start();
}

// The window's picture at 1x and at 2x, as <name>@<N>x.png beside the test program.
bool saveAutomationPictures(QWidget& window, const QString& name)
{
    for (const int ratio : { 1, 2 }) {
        // The pixels grow with the ratio while the device pixel ratio set next keeps the logical
        // size: a 1040 by 680 window at 2x fills 2080 by 1360 pixels, drawn with sharper detail
        // and not only in one quarter.
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage holds uninitialised memory, so whatever the window leaves unpainted would
        // otherwise show as noise.
        image.fill(Qt::transparent);
        window.render(&image);
        if (!image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1@%2x.png").arg(name).arg(ratio)))
            return false;
    }
    return true;
}

// Runs what is queued now, what that queues in turn and the deletions due.
void settleQueued()
{
    // A call run in one round may post another, which the next round picks up; a chain longer than
    // three rounds is not drained. Deletions are asked for by type because the plain call leaves
    // those posted at the current loop level for later.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Each test builds its own DemoWindow, opens the task and then the screen it needs, so nothing in
// the store carries over from one row to the next. The appearance is the exception: it is shared
// by the whole process, so a test that changes it has to put it back. Slots ending in `_data`
// supply the rows of the test they are named after.
class tst_AutomationDetailWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void actionsFromThePageLeaveTheWindowStanding_data()
    {
        // The test branches on this string: "tab", "assistant" and "window" take the rename path,
        // "run" the run, and whatever else is given ends in the deletion path. A new way needs its
        // own branch, or it will delete the automation.
        QTest::addColumn<QString>("way");
        QTest::newRow("a new name, then Tab") << "tab";
        QTest::newRow("a new name, then the sidebar's Assistant row") << "assistant";
        QTest::newRow("a new name, then another window") << "window";
        QTest::newRow("run now") << "run";
        QTest::newRow("delete, chosen with Return") << "delete key";
        QTest::newRow("delete, chosen with a click") << "delete click";
    }

    void actionsFromThePageLeaveTheWindowStanding()
    {
        QFETCH(QString, way);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        // Qt reports a focus widget only in the active window, so the waits on focus below depend
        // on the window being active first.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* detail = qobject_cast<AutomationDetailView*>(openScreen(*demo.app, QStringLiteral("automation")));
        QVERIFY(detail);
        auto* automations = shown<AutomationsView>(window);
        QVERIFY(automations);
        AutomationsStore& store = automations->store();
        // The id and the automation are copied because the action may remove both the page and the
        // stored automation. After the action the test no longer uses `detail`; it asks the view
        // for its current page instead.
        const QString id = detail->automationId();
        const Automation before = *store.automation(id);
        QVERIFY(before.canManage);
        // The store's answer to the action, whatever it is: a failure line,
        // a change of the automation, or its removal.
        const auto answered = [&store, &id, &before] {
            const std::optional<Automation> now = store.automation(id);
            // Not being busy is not enough, since that also holds before the request has begun.
            // With no failure line and an automation equal to `before`, the result stays false and
            // the wait goes on.
            return !store.busyIds().contains(id) && (store.rowFailures().contains(id) || !now || *now != before);
        };

        if (way == QLatin1String("tab") || way == QLatin1String("assistant") || way == QLatin1String("window")) {
            QLineEdit* name = detail->nameField();
            QTest::mouseClick(name, Qt::LeftButton);
            QTRY_VERIFY(name->hasFocus());
            // With the old name selected, the typed letters replace it instead of being added to
            // it.
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Nightly audit"));
            // Typing sets this flag and setText() clears it, so it also shows that the page did
            // not write the old name back over the letters.
            QVERIFY(name->isModified());
            if (way == QLatin1String("tab")) {
                QTest::keyClick(name, Qt::Key_Tab);
            } else if (way == QLatin1String("assistant")) {
                auto* sidebar = shown<WorkspaceSidebar>(window);
                QVERIFY(sidebar);
                QTest::mouseClick(sidebar->assistantRow(), Qt::LeftButton);
            } else {
                QWidget other;
                other.resize(300, 200);
                other.show();
                QApplication::setActiveWindow(&other);
                QVERIFY(QTest::qWaitForWindowActive(&other));
                // The answer is awaited while the other window is still active, so it comes from
                // leaving the demo window and not from returning to it.
                QTRY_VERIFY(answered());
                other.close();
                QApplication::setActiveWindow(&window);
            }
        } else if (way == QLatin1String("run")) {
            QTest::mouseClick(detail->runNowButton(), Qt::LeftButton);
        } else {
            ZelmorMenu* more = detail->moreActionsMenu();
            QVERIFY(more);
            const bool byKey = way == QLatin1String("delete key");
            // Armed before the menu opens, because choosing "Delete automation" below may already
            // be waiting on the box when it returns no sooner than the answer.
            confirmDeletionWhenAsked(byKey, &window);
            if (byKey) {
                more->setFocus(Qt::TabFocusReason);
                QTest::keyClick(more, Qt::Key_Space);
                QTRY_VERIFY(more->panel());
                QTest::keyClick(more->panel(), Qt::Key_Down);
                // One press of Down has to land on "delete". If another row came first, the test
                // would stop here instead of carrying out that row's action with Return.
                QCOMPARE(more->panel()->highlightedId(), std::optional<QString>(QStringLiteral("delete")));
                QTest::keyClick(more->panel(), Qt::Key_Return);
            } else {
                QTest::mouseClick(more, Qt::LeftButton);
                QTRY_VERIFY(more->panel() && more->panel()->isVisible());
                ZelmorMenuPanel* panel = more->panel();
                const QRect row = panel->rowRect(QStringLiteral("delete"));
                QVERIFY(!row.isEmpty());
                // QTest sends the click to exactly the widget it is given, so the child lying at
                // the row's centre is looked up first; where no child lies there, the panel takes
                // the click itself. The point is then mapped to the child: for a child at (10,
                // 40), a centre of (100, 55) becomes (90, 15).
                QWidget* target = panel->childAt(row.center());
                QTest::mouseClick(target ? target : panel, Qt::LeftButton, {},
                    target ? target->mapFrom(panel, row.center()) : row.center());
            }
        }
        QTRY_VERIFY(answered());
        // What was deleted on a later turn has gone by now, the window stands
        // and shows what the store holds.
        QTest::qWait(50);
        QVERIFY(window.isVisible());
        if (store.automation(id)) {
            // The page is fetched anew, as the store's answer may have led to a new one.
            QPointer<AutomationDetailView> shownDetail = automations->detailView();
            QVERIFY(shownDetail);
            QTRY_VERIFY(shownDetail->runNowButton() && shownDetail->runNowButton()->isEnabled());
            // Compared with the store's name and not with "Nightly audit": a rename that was
            // refused passes too, provided the field shows the name the store kept.
            QCOMPARE(shownDetail->nameField()->text(), store.automation(id)->name);
        }
    }

    // A row's switch is named for what pressing it does; what a reader hears
    // of its state agrees with that name instead of contradicting it.
    void theRowSwitchSaysWhatItDoes()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto* automations = qobject_cast<AutomationsView*>(openScreen(*demo.app, QStringLiteral("automations")));
        QVERIFY(automations);
        // The rows may arrive after the view does, and the loop below would check nothing on an
        // empty list.
        QTRY_VERIFY(!automations->rows().isEmpty());
        bool sawOn = false;
        bool sawOff = false;
        for (AutomationRow* row : automations->rows()) {
            const Automation& automation = row->automation();
            auto* toggle = row->findChild<ZelmorSwitch*>();
            QVERIFY(toggle);
            QAccessibleInterface* said = QAccessible::queryAccessibleInterface(toggle);
            QVERIFY(said);
            // A checkable role would have a reader add "checked" or "not checked" to a name that
            // already states the action, as in "Pause, checked".
            QCOMPARE(said->role(), QAccessible::Button);
            QVERIFY(!said->state().checkable);
            QVERIFY(!said->state().checked);
            // For an automation called "Backup", an enabled one must read "Pause Backup" with
            // "Runs on schedule", a paused one "Resume Backup" with "Paused". The name gives the
            // action and the description the present state.
            QCOMPARE(said->text(QAccessible::Name),
                (automation.enabled ? QStringLiteral("Pause ") : QStringLiteral("Resume ")) + automation.name);
            QCOMPARE(said->text(QAccessible::Description),
                automation.enabled ? QStringLiteral("Runs on schedule") : QStringLiteral("Paused"));
            QVERIFY(said->actionInterface());
            QVERIFY(said->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            (automation.enabled ? sawOn : sawOff) = true;
        }
        // Shows that the loop met at least one enabled automation, so the "Pause" wording was
        // really checked.
        QVERIFY(sawOn);
    }

    // The detail and its editor at the window's least size, light and dark:
    // every control of the header and of the editor's footer is wholly on
    // screen. The pictures (1x and 2x) go beside the test program.
    void detailAndEditorAtTheLeastSize_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void detailAndEditorAtTheLeastSize()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        // The guard also runs when a failed check returns early, so later tests start in light.
        // Being declared before the demo window, it runs after that window is destroyed.
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        window.resize(1040, 680);
        // The window system may apply the size later, hence the wait. A minimum size larger than
        // this would keep the two from ever matching and fail the test here.
        QTRY_COMPARE(window.size(), QSize(1040, 680));
        auto* detail = qobject_cast<AutomationDetailView*>(openScreen(*demo.app, QStringLiteral("automation")));
        QVERIFY(detail);
        // The runs are awaited so that the page is measured and pictured with its content in
        // place.
        QTRY_VERIFY(detail->runsLoaded());
        // The page fits the width it is given: no sideways scrolling.
        auto* scroll = detail->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
        const auto wholly = [](QWidget* within, QWidget* control) {
            // The control's rectangle is taken in the coordinates of `within` and must lie inside
            // it: a button 90 wide at x 980 ends at 1069, past the last column, 1039, of a 1040
            // wide window. The visible region is compared as well, because a parent such as a
            // scroll area can clip a control that still lies within the window.
            const QRect place(control->mapTo(within, QPoint(0, 0)), control->size());
            return control->isVisible() && within->rect().contains(place)
                && control->visibleRegion().boundingRect() == control->rect();
        };
        // The casts give the braced list a single element type, which the loop needs as the
        // accessors return different widget classes.
        for (QWidget* control :
            { static_cast<QWidget*>(detail->scheduleSwitch()), static_cast<QWidget*>(detail->runNowButton()),
                static_cast<QWidget*>(detail->editButton()), static_cast<QWidget*>(detail->moreActionsMenu()) })
            QVERIFY2(wholly(&window, control), qPrintable(control->objectName()));
        // The prompt reads in the appearance's text colour.
        auto* prompt = detail->findChild<QLabel*>(QStringLiteral("automationPrompt"));
        QVERIFY(prompt);
        // WindowText is the role a QLabel draws its text with, so a colour kept from the other
        // appearance would show up here.
        QCOMPARE(prompt->palette().color(QPalette::WindowText), ZelmorPalette::foreground().color());
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(saveAutomationPictures(window, QStringLiteral("automation-detail-") + suffix));

        auto* automations = shown<AutomationsView>(window);
        automations->openEditor(automations->store().automation(detail->automationId()), std::nullopt);
        AutomationEditorCard* card = nullptr;
        // The assignment sits inside the condition because the macro evaluates it again at each
        // try; `card` ends up holding the card that was found.
        QTRY_VERIFY((card = shown<AutomationEditorCard>(window)) != nullptr);
        // The footer is measured against the card, not the window, so a control pushed past the
        // card's edge fails even where the window has room for it.
        for (QWidget* control : { static_cast<QWidget*>(card->sharingMenu()), static_cast<QWidget*>(card->agentMenu()),
                 static_cast<QWidget*>(card->clusterMenu()), static_cast<QWidget*>(card->saveButton()),
                 static_cast<QWidget*>(card->cancelButton()) })
            QVERIFY2(wholly(card, control), qPrintable(control->objectName()));
        QVERIFY(saveAutomationPictures(window, QStringLiteral("automation-editor-") + suffix));
    }

    // The list's quiet reload every 30 s, and Space on Run now, under the
    // focus in the window: the focus stays on its control, a reload that
    // brings nothing new tells a reader of nothing, and Run now is told of
    // once, when the focus comes back to it after the run started.
    void theFocusStaysOnItsControl_data()
    {
        // The control is given by object name and not by pointer, since the page may put a new
        // widget of the same name in its place.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("runNow");
        QTest::newRow("the quiet reload, on Edit") << QStringLiteral("automationEditButton") << false;
        QTest::newRow("Space on Run now") << QStringLiteral("automationRunNowButton") << true;
    }

    void theFocusStaysOnItsControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, runNow);
        if (!setAccessibilityActive(true))
            QSKIP("accessibility cannot be switched on for this platform");
        // Accessibility is switched off again on every way out of the test, a failed check
        // included.
        const auto quiet = qScopeGuard([] { setAccessibilityActive(false); });
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* detail = qobject_cast<AutomationDetailView*>(openScreen(*demo.app, QStringLiteral("automation")));
        QVERIFY(detail);
        QTRY_VERIFY(detail->runsLoaded());
        auto* automations = shown<AutomationsView>(window);
        QVERIFY(automations);
        AutomationsStore& store = automations->store();
        const QString id = detail->automationId();
        // A guarded pointer, as the run or the reload may delete this widget; it then turns null,
        // which the comparison at the end can detect.
        const QPointer<QWidget> focused = detail->findChild<QWidget*>(control);
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focused.data());
        // The notices caused by opening the page and setting the focus are delivered before the
        // recorder exists, so they are not counted against the action under test.
        settleQueued();

        AccessibleEventRecorder recorder;
        QStringList landed;
        const QMetaObject::Connection watch
            = connect(qApp, &QApplication::focusChanged, this, [&landed](QWidget*, QWidget* now) {
                  // Only arrivals are noted; a change that leaves no widget focused adds nothing
                  // to the list.
                  if (now)
                      landed << now->objectName();
              });
        if (runNow) {
            // "Not busy" is already true before the run starts, so the wait also needs proof that
            // it did start. The signal supplies it even when the run begins and ends between two
            // looks, and it is connected before the key is pressed so that the start is not
            // missed.
            bool wasBusy = false;
            const QMetaObject::Connection busy = connect(&store, &AutomationsStore::busyIdsChanged, this,
                [&store, &wasBusy, id] { wasBusy = wasBusy || store.busyIds().contains(id); });
            QTest::keyClick(focused, Qt::Key_Space);
            QTRY_VERIFY(wasBusy && !store.busyIds().contains(id));
            disconnect(busy);
        } else {
            // The reload has to finish and succeed; otherwise the silence checked below could
            // simply mean that nothing was reloaded.
            QVERIFY(settle(store.load(false)).succeeded());
        }
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == control);
        // Notices still queued are delivered now, so a late one is judged with the rest.
        settleQueued();
        disconnect(watch);

        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && focus->objectName() == control && focus->isVisible(),
            qPrintable(QStringLiteral("the focus is on ") + (focus ? focus->objectName() : QStringLiteral("nothing"))));
        QStringList told;
        for (const RecordedAccessibleEvent& event : recorder.events()) {
            // The suffix makes a notice about a deleted control fail: "Run now (gone)" does not
            // equal the "Run now" expected below.
            if (event.type == QAccessible::Focus)
                told << event.name + (event.object ? QString() : QStringLiteral(" (gone)"));
        }
        if (runNow) {
            // No landing means the button kept the focus throughout, and one means it came back
            // after the run; a second would mean a detour over another control.
            QVERIFY2(landed.size() <= 1, qPrintable(QStringLiteral("the focus went to ") + landed.join(", ")));
            QVERIFY2(told.size() <= 1 && (told.isEmpty() || told.first() == QStringLiteral("Run now")),
                qPrintable(QStringLiteral("a reader was told of ") + told.join(", ")));
        } else {
            QVERIFY2(told.isEmpty(), qPrintable(QStringLiteral("a reader was told of ") + told.join(", ")));
            QVERIFY2(landed.isEmpty(), qPrintable(QStringLiteral("the focus went to ") + landed.join(", ")));
            // The name alone would accept a replacement button, so here the very same widget must
            // still hold the focus.
            QCOMPARE(focus, focused.data());
        }
    }

    // Escape in the editor opened by "Edit" puts the focus back on "Edit",
    // ringed, also when the page was redrawn while the editor was open.
    void escapeFromTheEditorReturnsToEdit_data()
    {
        QTest::addColumn<bool>("redrawn");
        QTest::newRow("page unchanged") << false;
        QTest::newRow("page redrawn meanwhile") << true;
    }

    void escapeFromTheEditorReturnsToEdit()
    {
        QFETCH(bool, redrawn);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* detail = qobject_cast<AutomationDetailView*>(openScreen(*demo.app, QStringLiteral("automation")));
        QVERIFY(detail);
        auto* automations = shown<AutomationsView>(window);
        ZelmorCompactButton* edit = detail->editButton();
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Space);
        AutomationEditorCard* card = nullptr;
        QTRY_VERIFY((card = shown<AutomationEditorCard>(window)) != nullptr);
        // The editor may show before it takes the focus, and Escape is sent below to whichever
        // widget has it. While nothing has the focus, isAncestorOf() gives false and the wait
        // continues.
        QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
        if (redrawn) {
            // The list's periodic reload brings the same automations again.
            automations->store().load(false);
            // Gives the reload time to redraw the page while the editor is still open, which is
            // the case this row is about.
            QTest::qWait(50);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!shown<AutomationEditorCard>(window));
        QWidget* focused = nullptr;
        // Found by name, because after a redraw "Edit" may be a new button; `edit` from above is
        // not used again once the editor has opened.
        QTRY_VERIFY((focused = QApplication::focusWidget()) != nullptr
            && focused->objectName() == QStringLiteral("automationEditButton"));
        QCOMPARE(focused->accessibleName(), QStringLiteral("Edit"));
        QVERIFY(focused->isVisible());
        // The button must belong to the page shown now, not to one that a redraw has replaced.
        QVERIFY(automations->detailView()->isAncestorOf(focused));
    }
};

// The class is declared in a source file, so the code moc generates for its Q_OBJECT is included
// after it, at the end.
ZELMOR_REGISTER_TEST(tst_AutomationDetailWindow)
#include "tst_AutomationDetailWindow.moc"
