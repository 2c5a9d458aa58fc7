// The create-task modal driven as a user would: by keyboard alone, with the
// banner that explains why a task cannot be created, and pictures of it in
// light and dark (create-task-<state>-<appearance>@<N>x.png).

#include "FakeTaskRoutes.h"
#include "TasksFixture.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/ui/ComposerAttachmentTray.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/orgadmin/OrganizationAdminArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/ui/RepositorySheets.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskModalOverlay.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskPromptEditor.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/tasks/ui/TaskStartPicker.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelSettingsPorts.h"
#include "wiring/AppModelTasksPorts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <cmath>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The starting point most tests share: two repositories (r1 with a token, r2 with the GitHub app),
// one online worker whose agent has "sonnet" as its default model, and the modal overlay inside a
// shown window. A test that needs other workers, branches or preferences replaces them after
// construction and before it calls open().
struct SheetWorld : WorktreeWorld {
    SheetWorld()
    {
        tasks = makeTasksArea(*model);
        model->area<OrganisationArea>().setRepos(
            { taskRepo(QStringLiteral("r1"), QStringLiteral("token")), taskRepo(QStringLiteral("r2")) });
        model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1"), QStringLiteral("c1"), true,
            { agent(QStringLiteral("claude"), { agentModel(QStringLiteral("sonnet"), true) }) }, true,
            QStringLiteral("Laptop")) });
        // A new task appears under a pending id first and takes the server's id later. The delay
        // keeps the two states apart, so a test can see the first one.
        routes.script().delayMs = 100;
        routes.install(fixture.service);
        // "main" is the default branch of r1 and gets no row in the start picker, so these two
        // branches give a list with the single row "develop". The row counts in the tests below
        // depend on this.
        FakeTaskRoutes::routeBranches(
            fixture.service, QStringLiteral("r1"), { QStringLiteral("main"), QStringLiteral("develop") });
        host.resize(1100, 760);
        overlay = new CreateTaskModalOverlay(model.get(), tasks.get(), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    // With an empty repoId the sheet picks the repository itself, which is r1 here. The sheet is
    // read straight after present() with no event loop in between, so the tests rely on the
    // overlay having it ready when that call returns.
    CreateTaskSheet* open(const QString& repoId = QString())
    {
        tasks->presenter().present(repoId, QStringLiteral("task"));
        return overlay->sheet();
    }

    // Members are destroyed in reverse order, so the window goes before the tasks area, and both
    // go before the model held by the base. Keep host below tasks, because the overlay in the
    // window was given pointers to the area and the model.
    FakeTaskRoutes routes;
    std::unique_ptr<TasksArea> tasks;
    QWidget host;
    CreateTaskModalOverlay* overlay = nullptr;
};

// Grabs the open start picker in light and dark, checking that its list shows
// the panel's own surface in both.
void savePickerPictures(TaskStartPanelView* panel, const QString& step)
{
    QVERIFY(QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR)));
    // Each look is applied to the picker that is already open, so the colour checks also cover a
    // change of appearance under an open panel.
    for (const Appearance look : { Appearance::light, Appearance::dark }) {
        ZelmorAppearance::shared().setAppearanceSetting(look);
        // Gives the event loop time to restyle and repaint before the window is grabbed.
        QTest::qWait(30);
        const QImage image = panel->window()->grab().toImage();
        // Beside the rows, in the list's own padding.
        QWidget* list = panel->list();
        // One pixel in from the list's left edge, at half its height, in window coordinates
        // because the grab is of the whole window. The image counts device pixels, so the point is
        // scaled before it is read: at a ratio of 2 the point (300, 200) is read at (600, 400).
        const QPoint emptyEnd = list->mapTo(panel->window(), QPoint(1, list->height() / 2));
        QCOMPARE(image.pixelColor(emptyEnd * image.devicePixelRatio()), ZelmorPalette::surface().color());
        QCOMPARE(panel->searchField()->palette().color(QPalette::Base), ZelmorPalette::surface().color());
        QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/start-picker-%1-%2@%3x.png")
                               .arg(step, look == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .arg(image.devicePixelRatio())));
    }
    // The appearance is shared by the whole process, so it is put back to light for the tests that
    // run afterwards.
    ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
}

// Every interface from `face` up to the application is listed by its parent:
// a screen reader walking down from the application finds it.
bool inAccessibleTree(QAccessibleInterface* face)
{
    // The walk goes upwards but checks each link downwards as well. An interface may name a parent
    // that does not list it as a child, and a reader coming from the application would then never
    // reach it.
    while (face && face->role() != QAccessible::Application) {
        QAccessibleInterface* parent = face->parent();
        if (!parent || parent->indexOfChild(face) < 0)
            return false;
        face = parent;
    }
    // False for a null starting interface, which skips the loop; otherwise the loop ends here only
    // at the application.
    return face != nullptr;
}

} // namespace

// Each slot builds its own world, so no model, route or window is carried from one test to the
// next; the empty-paste test builds only a bare editor. The appearance, the clipboard and the
// start-options cache do outlive a slot, so slots that change them finish by setting them to a
// plain state. A slot whose name ends in _data supplies the rows that its namesake fetches by
// column name.
class CreateTaskSheetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Goes from an untouched sheet to a created task in three steps: round the Tab order, through
    // the start picker, then prompt and submit. At the end the posted body is read, to show that
    // what was chosen on screen is what was sent.
    void aTaskIsCreatedWithTheKeyboardAlone()
    {
        SheetWorld world;
        CreateTaskSheet* sheet = world.open();
        QVERIFY(sheet);
        QVERIFY(world.overlay->isVisible());
        // The first repository is chosen and the prompt has the focus.
        QCOMPARE(sheet->form().repoId, QStringLiteral("r1"));
        // Polled, because the focus may arrive only once the event loop has run.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet->promptEditor()));
        QVERIFY(!sheet->createButton()->isEnabled());

        // Every stop of the Tab order is named.
        QSet<QWidget*> seen;
        // Each stop is checked before Tab is pressed on it. If the sheet has fewer than 14 stops,
        // the walk simply goes round again and the set drops the repeats.
        for (int i = 0; i < 14; ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QVERIFY2(!focused->accessibleName().isEmpty(), qPrintable(focused->metaObject()->className()));
            QVERIFY(sheet->isAncestorOf(focused));
            seen.insert(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // The prompt is still empty, so Create is disabled and Tab passes over it. The second half
        // of the condition allows for that; an enabled button would have to be among the stops.
        QVERIFY(seen.contains(sheet->createButton()) || !sheet->createButton()->isEnabled());
        QVERIFY(seen.contains(sheet->startPicker()->trigger()));

        // Choose a branch from the start picker with the keys.
        sheet->startPicker()->trigger()->setFocus();
        QTest::keyClick(sheet->startPicker()->trigger(), Qt::Key_Space);
        QTRY_VERIFY(sheet->startPicker()->panel());
        QLineEdit* search = sheet->startPicker()->panel()->searchField();
        // Rows can arrive after the panel opens, so Return is pressed only once the row is there;
        // before that there would be nothing to choose.
        QTRY_COMPARE(sheet->startPicker()->panel()->rowButtons().size(), 1);
        // No arrow key is needed first: the first row is already the current one, and Return in
        // the search field takes it.
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_VERIFY(sheet->startPicker()->selection());
        QCOMPARE(sheet->startPicker()->selection()->id(), QStringLiteral("branch:develop"));
        QCOMPARE(sheet->startPicker()->trigger()->accessibleName(), QStringLiteral("Start from: develop"));

        sheet->promptEditor()->setFocus();
        QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Fix the flaky test"));
        QVERIFY(sheet->createButton()->isEnabled());
        // Ctrl+Return creates the task from inside the prompt, so the focus never has to move to
        // the button.
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!world.overlay->isVisible());
        // Read as soon as the overlay has closed, before the server's answer is in: the task
        // already stands in the list under a temporary id, named after the prompt. When the answer
        // arrives the same first entry becomes "wt-1".
        QVERIFY(world.model->area<WorktreesArea>().worktrees().first().id.startsWith(QStringLiteral("pending-task-")));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Fix the flaky test"));
        QTRY_COMPARE(world.model->area<WorktreesArea>().worktrees().first().id, QStringLiteral("wt-1"));
        const QJsonObject body
            = world.fixture.service.requests("POST", QStringLiteral("/api/repos/r1/tasks")).first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("start")).toObject().value(QStringLiteral("branch")).toString(),
            QStringLiteral("develop"));
        // No model was chosen in this test. "sonnet" is sent because the world's agent marks it as
        // its default.
        QCOMPARE(body.value(QStringLiteral("provider")).toObject().value(QStringLiteral("model")).toString(),
            QStringLiteral("sonnet"));
    }

    // The start picker opens from the keyboard (Space or Return) or the
    // pointer into a panel drawn in the window: in the accessibility tree, the
    // focus on its search field, its rows the named items of a list, and no
    // taller than its content.
    void theStartPickerOpensAsANamedListInTheWindow_data()
    {
        // A key of 0 stands for the mouse click; the other rows hold a real key code. Return and
        // Enter are separate keys in Qt, the second usually on the keypad, so each has its own
        // row.
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("click") << 0;
    }
    void theStartPickerOpensAsANamedListInTheWindow()
    {
        QFETCH(int, key);
        SheetWorld world;
        // Qt reports a focus widget only while one of its windows is active. Without this step the
        // focus checks below would see null.
        QApplication::setActiveWindow(&world.host);
        QVERIFY(QTest::qWaitForWindowActive(&world.host));
        CreateTaskSheet* sheet = world.open();
        TaskStartPicker* picker = sheet->startPicker();
        QAbstractButton* trigger = picker->trigger();
        // The trigger can be disabled for a moment after the sheet opens, and a disabled button
        // ignores both keys and clicks.
        QTRY_VERIFY(trigger->isEnabled());
        // The interface is fetched once but state() is asked afresh each time, so the same pointer
        // shows the trigger collapsed, then expanded, then collapsed again.
        QAccessibleInterface* triggerFace = QAccessible::queryAccessibleInterface(trigger);
        QVERIFY(triggerFace->state().hasPopup);
        QVERIFY(!triggerFace->state().expanded);
        if (key) {
            trigger->setFocus(Qt::TabFocusReason);
            QTest::keyClick(trigger, Qt::Key(key));
        } else {
            QTest::mouseClick(trigger, Qt::LeftButton);
        }
        QTRY_VERIFY(picker->panel());
        TaskStartPanelView* panel = picker->panel();
        QVERIFY(triggerFace->state().expanded);
        // The panel shares the sheet's top-level window instead of opening one of its own, which
        // is also why the accessibility walk from its field can pass through the sheet's window.
        QCOMPARE(panel->window(), sheet->window());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->searchField()));
        QVERIFY(inAccessibleTree(QAccessible::queryAccessibleInterface(panel->searchField())));

        QTRY_COMPARE(panel->rowButtons().size(), 1);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->list());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Start points"));
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(panel->rowButtons().first());
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("develop"));
        QVERIFY(inAccessibleTree(row));
        // The field keeps the focus; the row is the list's selection.
        QVERIFY(row->state().selected);
        QVERIFY(!row->state().focused);
        QVERIFY(row->actionInterface()
            && row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // One row: the panel ends below it, inside the window, with no blank list hanging on.
        QVERIFY(panel->listViewHeight() < TaskStartPanelView::listHeight);
        QVERIFY(panel->listViewHeight() >= panel->rowButtons().first()->height());
        QVERIFY(world.overlay->rect().contains(picker->popover()->geometry()));

        QTest::keyClick(panel->searchField(), Qt::Key_Return);
        QTRY_VERIFY(!picker->isPresented());
        QCOMPARE(picker->selection()->id(), QStringLiteral("branch:develop"));
        // The focus goes back to the control that opened the panel, so Tab carries on from there.
        // It is checked without waiting, as part of closing.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(trigger));
        QVERIFY(!triggerFace->state().expanded);
    }

    // While the search field keeps the focus, the arrow keys move the list's
    // selection for screen readers: the row they stand on reads as selected,
    // and only the field as focused.
    void theArrowKeysMoveTheSelectedRow()
    {
        SheetWorld world;
        // Routed again over the world's own two branches, and before the sheet opens, so the
        // picker receives three. "main" has no row, which leaves "develop" and "fix/login".
        FakeTaskRoutes::routeBranches(world.fixture.service, QStringLiteral("r1"),
            { QStringLiteral("main"), QStringLiteral("develop"), QStringLiteral("fix/login") });
        QApplication::setActiveWindow(&world.host);
        QVERIFY(QTest::qWaitForWindowActive(&world.host));
        CreateTaskSheet* sheet = world.open();
        QTRY_VERIFY(sheet->startPicker()->trigger()->isEnabled());
        sheet->startPicker()->present();
        // Read directly after present(), which has to create the panel before it returns; only the
        // rows may come later.
        TaskStartPanelView* panel = sheet->startPicker()->panel();
        QTRY_COMPARE(panel->rowButtons().size(), 2);
        // Rows that arrived after the panel opened count in its height: both show whole.
        QVERIFY(panel->listViewHeight() >= 2 * panel->rowButtons().first()->sizeHint().height());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->searchField()));
        // The first row is selected before any key is pressed, so one press of Down has to land on
        // the second.
        QVERIFY(QAccessible::queryAccessibleInterface(panel->rowButtons().at(0))->state().selected);
        QTest::keyClick(panel->searchField(), Qt::Key_Down);
        TaskStartRowButton* second = panel->rowButtons().at(1);
        QVERIFY(second->isHighlighted());
        QVERIFY(QAccessible::queryAccessibleInterface(second)->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(second)->state().focused);
        // The selection moves rather than grows: the row left behind no longer reads as selected.
        QVERIFY(!QAccessible::queryAccessibleInterface(panel->rowButtons().at(0))->state().selected);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->searchField()));
    }

    // A click outside the panel closes it and goes no further; Escape too.
    void aClickOutsideOrEscapeClosesThePickerOnly()
    {
        SheetWorld world;
        QApplication::setActiveWindow(&world.host);
        QVERIFY(QTest::qWaitForWindowActive(&world.host));
        CreateTaskSheet* sheet = world.open();
        QTRY_VERIFY(sheet->startPicker()->trigger()->isEnabled());
        sheet->startPicker()->present();
        QVERIFY(sheet->startPicker()->isPresented());
        // The point (5, 5) is a corner of the overlay, outside the card and the panel. The same
        // click closes the whole sheet when no picker is open, so the picker has to use it up.
        QTest::mouseClick(world.overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!sheet->startPicker()->isPresented());
        QVERIFY(world.overlay->isVisible());
        sheet->startPicker()->present();
        // Escape is sent to whichever widget has the focus, so the test waits until that is the
        // panel's field; sent to the prompt it would close the sheet instead.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet->startPicker()->panel()->searchField()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->startPicker()->isPresented());
        QVERIFY(world.overlay->isVisible());
        // Dismissing the panel, by either route, chooses nothing.
        QVERIFY(!sheet->startPicker()->selection());
    }

    // Opened by a click on a control behind it, or from the keyboard, the
    // sheet takes the focus and keeps it: Tab and Shift+Tab go round it, and
    // focus given behind it comes back.
    void aSheetOpenedByAClickTakesAndKeepsTheFocus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("click");
        // Two kinds of sheet times two ways to open them gives four rows. The kind is passed
        // unchanged to present(), as in the connection the test makes below.
        for (const char* kind : { "task", "repository" }) {
            QTest::addRow("%s by click", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s by keyboard", kind) << QString::fromLatin1(kind) << false;
        }
    }
    void aSheetOpenedByAClickTakesAndKeepsTheFocus()
    {
        QFETCH(QString, kind);
        QFETCH(bool, click);
        SheetWorld world;
        auto* behind = new QPushButton(QStringLiteral("Open"), &world.host);
        behind->move(20, 20);
        behind->show();
        // The lambda refers to the local world. With the tasks area as the context object, Qt
        // drops the connection when the area is destroyed, so it cannot run after that.
        QObject::connect(behind, &QAbstractButton::clicked, world.tasks.get(),
            [&world, kind] { world.tasks->presenter().present(QString(), kind); });
        auto* other = new QPushButton(QStringLiteral("Other"), &world.host);
        other->move(20, 60);
        other->show();
        // The two buttons were made after the overlay, and Qt stacks later siblings above earlier
        // ones. Raising the overlay puts them behind it, as they would be in the real window.
        world.overlay->raise();
        QApplication::setActiveWindow(&world.host);
        QVERIFY(QTest::qWaitForWindowActive(&world.host));
        // Both ways leave the focus on the button behind at the moment the sheet opens, so the
        // sheet has to take it away from there.
        if (click) {
            QTest::mouseClick(behind, Qt::LeftButton);
        } else {
            behind->setFocus(Qt::TabFocusReason);
            QTest::keyClick(behind, Qt::Key_Space);
        }
        QTRY_VERIFY(world.overlay->isVisible());
        const auto inside = [&world] {
            QWidget* focus = QApplication::focusWidget();
            return focus && world.overlay->isAncestorOf(focus);
        };
        // Only used for failure messages: the class and accessible name of the focused widget show
        // where the focus went.
        const auto where = [] {
            QWidget* focus = QApplication::focusWidget();
            return focus
                ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->accessibleName()
                : QStringLiteral("no focus");
        };
        QTRY_VERIFY2(inside(), qPrintable(where()));
        QVERIFY(!QApplication::focusWidget()->accessibleName().isEmpty());
        // Eight steps forwards, then eight backwards, checked after each one, so a stop that lets
        // the focus out is caught even if a later Tab would bring it back in. The focused widget
        // is looked up again for each key.
        for (const Qt::KeyboardModifiers modifiers :
            { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                QVERIFY2(inside(), qPrintable(where()));
            }
        }
        // This bypasses the Tab order: a widget behind the sheet is given the focus directly. The
        // return is polled, since it may need a turn of the event loop.
        other->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY2(inside(), qPrintable(where()));
    }

    void escapeAndTheBackdropClose()
    {
        SheetWorld world;
        CreateTaskSheet* sheet = world.open();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet->promptEditor()));
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!world.overlay->isVisible());
        // Opened a second time in the same world, which also shows that a closed overlay can be
        // used again. The sheet is not needed, because the click goes to the overlay.
        world.open();
        QTest::mouseClick(world.overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!world.overlay->isVisible());
        // Neither way of closing leaves a task behind, not even a pending one.
        QVERIFY(world.model->area<WorktreesArea>().worktrees().isEmpty());
    }

    // The typed prompt stays legible when the appearance changes under an open sheet.
    void thePromptFollowsLightAndDark()
    {
        // Set before the world is built, so the first comparison has a known starting colour
        // whatever appearance an earlier test left.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        SheetWorld world;
        CreateTaskSheet* sheet = world.open();
        QCOMPARE(sheet->promptEditor()->palette().color(QPalette::Text), ZelmorPalette::textPrimary().light());
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        // The open sheet hears of the change through the event loop, so the new colour is waited
        // for. Going back to light afterwards shows that it follows in both directions.
        QTRY_COMPARE(sheet->promptEditor()->palette().color(QPalette::Text), ZelmorPalette::textPrimary().dark());
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QTRY_COMPARE(sheet->promptEditor()->palette().color(QPalette::Text), ZelmorPalette::textPrimary().light());
    }

    // Return submits only while Create is on; while it is off, or when the
    // preference sends with Ctrl+Return, Return starts a new line.
    void returnWhileCreateIsOffStartsANewLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("workersOnline");
        QTest::addColumn<QString>("submitShortcut");
        QTest::addColumn<bool>("creates");
        // An empty submitShortcut leaves the preferences as they are, and plain Return then
        // submits. These rows therefore fail to create because of the prompt or the workers, not
        // because of the shortcut.
        QTest::newRow("nothing typed") << QString() << true << QString() << false;
        QTest::newRow("only white space typed") << QStringLiteral("  ") << true << QString() << false;
        QTest::newRow("no worker online") << QStringLiteral("Fix it") << false << QString() << false;
        // Create is on in this row, with text typed and a worker online; only the preference keeps
        // plain Return from submitting.
        QTest::newRow("Ctrl+Return sends") << QStringLiteral("Fix it") << true << QStringLiteral("modEnter") << false;
        QTest::newRow("Create on") << QStringLiteral("Fix it") << true << QStringLiteral("enter") << true;
    }
    void returnWhileCreateIsOffStartsANewLine()
    {
        QFETCH(QString, typed);
        QFETCH(bool, workersOnline);
        QFETCH(QString, submitShortcut);
        QFETCH(bool, creates);
        SheetWorld world;
        // Replaces the world's online worker, with the sheet not yet open, so Create is off from
        // the start even though there is text.
        if (!workersOnline)
            world.model->area<OrganisationArea>().setWorkers(
                { worker(QStringLiteral("w1"), QStringLiteral("c1"), false) });
        if (!submitShortcut.isEmpty()) {
            UserPreferences preferences;
            preferences.submitShortcut = submitShortcut;
            world.model->setPreferences(preferences);
        }
        CreateTaskSheet* sheet = world.open();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet->promptEditor()));
        QTest::keyClicks(sheet->promptEditor(), typed);
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Return);
        const QString tasksPath = QStringLiteral("/api/repos/r1/tasks");
        // The creating row ends here. The checks after this block describe a sheet that stayed
        // open, which would not hold for it.
        if (creates) {
            QTRY_COMPARE(world.fixture.service.requests("POST", tasksPath).size(), 1);
            QCOMPARE(world.fixture.service.requests("POST", tasksPath).first().json()["prompt"].toString(), typed);
            return;
        }
        // Return has to add exactly one line break to what was typed: two spaces become two spaces
        // and a break, and an empty prompt becomes a single break.
        QCOMPARE(sheet->promptEditor()->toPlainText(), typed + QLatin1Char('\n'));
        QVERIFY(world.overlay->isVisible());
        QVERIFY(world.fixture.service.requests("POST", tasksPath).isEmpty());
    }

    // A picture uploaded from the sheet is kept in the image cache under its
    // organisation, so the new task's message shows it at once; a file that
    // is no picture leaves the cache alone.
    void anUploadedPictureIsKeptForTheTranscript_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("a pasted picture") << true;
        QTest::newRow("a pasted text file") << false;
    }
    void anUploadedPictureIsKeptForTheTranscript()
    {
        QFETCH(bool, picture);
        SheetWorld world;
        AttachmentImageStore images(1 << 20, 10, 10);
        world.overlay->setAttachmentImages(&images);
        world.fixture.service.route(
            "POST", QStringLiteral("/api/orgs/o1/attachments"), [](const RecordedRequest& request) {
                AttachmentRef reference;
                reference.id = QStringLiteral("att-1");
                reference.mediaType = QString::fromUtf8(request.header("content-type"));
                reference.size = request.body.size();
                reference.name = request.query.queryItemValue(QStringLiteral("name"));
                return FakeReply::json(QJsonObject { { QStringLiteral("attachment"), reference.toJson() } });
            });
        const QString key = AttachmentImageStore::key(QStringLiteral("o1"), QStringLiteral("att-1"));
        // The key is marked as missing first, so the test can tell the two outcomes apart: keeping
        // the picture has to lift the mark, and a text file has to leave it in place.
        images.rememberMissing(key);
        CreateTaskSheet* sheet = world.open();
        // The folder deletes its files when it goes out of scope, so it lives to the end of the
        // test and the upload can still read from it.
        QTemporaryDir folder;
        auto* mime = new QMimeData;
        // The picture is put on the clipboard as bare image data with no file behind it, while the
        // text file is given only by its URL. The two rows thus also take different ways into the
        // tray.
        if (picture) {
            QImage image(24, 16, QImage::Format_ARGB32);
            image.fill(Qt::red);
            mime->setImageData(image);
        } else {
            QFile file(folder.filePath(QStringLiteral("notes.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text\n");
            // Closing writes out the buffered text, so the whole file is on disk before the paste
            // reads it.
            file.close();
            mime->setUrls({ QUrl::fromLocalFile(file.fileName()) });
        }
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(mime);
        sheet->promptEditor()->setFocus();
        QTest::keyClick(sheet->promptEditor(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(sheet->attachments()->items().size(), 1);
        QTRY_VERIFY(!sheet->attachments()->isUploading());
        QVERIFY(!sheet->attachments()->hasFailedUploads());
        // With a picture the cached image is not null and the mark is gone; with a text file the
        // image is null and the mark stays. Both expectations are therefore the opposite of the
        // column.
        QCOMPARE(images.cachedImage(key).isNull(), !picture);
        QCOMPARE(images.isMissing(key), !picture);
        if (picture)
            QCOMPARE(images.cachedImage(key).size(), QSize(24, 16));
        QApplication::clipboard()->clear();
    }

    // The backdrop dims the window at 0.62, and at 0.9 with reduced
    // transparency, also when the setting changes while the sheet is open.
    void theBackdropDimsTheWindow_data()
    {
        // The opacity expected follows the second column, the setting in force when the window is
        // grabbed. The last two rows change it with the sheet open, one in each direction.
        QTest::addColumn<bool>("reducedBeforeOpening");
        QTest::addColumn<bool>("reducedAfterOpening");
        QTest::addColumn<double>("opacity");
        QTest::newRow("normal") << false << false << 0.62;
        QTest::newRow("reduced transparency") << true << true << 0.9;
        QTest::newRow("reduced while open") << false << true << 0.9;
        QTest::newRow("back to normal while open") << true << false << 0.62;
    }
    void theBackdropDimsTheWindow()
    {
        QFETCH(bool, reducedBeforeOpening);
        QFETCH(bool, reducedAfterOpening);
        QFETCH(double, opacity);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        ZelmorAppearance::shared().setReduceTransparency(reducedBeforeOpening);
        SheetWorld world;
        // An opaque white window gives the scrim a known background, so the expected colour can be
        // worked out from the opacity alone.
        world.host.setAutoFillBackground(true);
        QPalette palette = world.host.palette();
        palette.setColor(QPalette::Window, Qt::white);
        world.host.setPalette(palette);
        world.open();
        ZelmorAppearance::shared().setReduceTransparency(reducedAfterOpening);
        QTest::qWait(20);
        const QImage image = world.host.grab().toImage();
        // Put back before the checks: a failing check leaves the function at once, and the reduced
        // setting would otherwise carry over into later tests.
        ZelmorAppearance::shared().setReduceTransparency(false);
        QVERIFY(QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR)));
        QVERIFY(image.save(
            QStringLiteral(ZELMOR_SCREENSHOT_DIR "/create-task-backdrop-%1@%2x.png")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')))
                .arg(image.devicePixelRatio())));
        // A corner of the window, away from the card and its shadow: the
        // scrim's colour over white.
        const QColor seen = image.pixelColor(int(4 * image.devicePixelRatio()), int(4 * image.devicePixelRatio()));
        const QColor scrim(0x04, 0x06, 0x09);
        // Ordinary alpha blending over white. For the scrim's red of 4, an opacity of 0.62 gives
        // 2.48 + 96.9, rounded to 99, and 0.9 gives 3.6 + 25.5, rounded to 29. The two are far
        // apart, so the tolerance of 2 allows for rounding without confusing them.
        const auto over = [opacity](int ink) { return int(std::lround(opacity * ink + (1 - opacity) * 255)); };
        QVERIFY2(std::abs(seen.red() - over(scrim.red())) <= 2 && std::abs(seen.green() - over(scrim.green())) <= 2
                && std::abs(seen.blue() - over(scrim.blue())) <= 2,
            qPrintable(seen.name()));
    }

    // Replaces the world's worker with an offline one and tries to create a task anyway. Text in
    // the prompt must not turn the button on, and the shortcut must not get round a button that is
    // off.
    void offlineWorkersShowTheBannerAndKeepCreateOff()
    {
        SheetWorld world;
        world.model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1"), QStringLiteral("c1"), false) });
        CreateTaskSheet* sheet = world.open(QStringLiteral("r2"));
        QCOMPARE(sheet->bannerTitle(), QStringLiteral("No workers connected"));
        QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Something"));
        QVERIFY(!sheet->createButton()->isEnabled());
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(world.overlay->isVisible());
        // The list would show a pending entry as soon as a task was started, so an empty list
        // means that nothing was begun.
        QVERIFY(world.model->area<WorktreesArea>().worktrees().isEmpty());
    }

    // Both rows make the same drop and differ only in the server's answer to the upload. With 200
    // the file has to travel with the task; with 422 it has to hold the task back.
    void aFileDroppedOnThePromptGoesWithTheTask_data()
    {
        QTest::addColumn<int>("uploadStatus");
        QTest::newRow("uploaded") << 200;
        QTest::newRow("upload refused") << 422;
    }
    void aFileDroppedOnThePromptGoesWithTheTask()
    {
        QFETCH(int, uploadStatus);
        SheetWorld world;
        world.fixture.service.route(
            "POST", QStringLiteral("/api/orgs/o1/attachments"), [uploadStatus](const RecordedRequest& request) {
                // Any status but 200 is returned with an error body and no attachment, so the
                // sheet gets no id that it could send.
                if (uploadStatus != 200)
                    return FakeReply::json(
                        QJsonObject { { QStringLiteral("error"), QStringLiteral("refused") } }, uploadStatus);
                AttachmentRef reference;
                reference.id = QStringLiteral("att-1");
                reference.mediaType = QString::fromUtf8(request.header("content-type"));
                reference.size = request.body.size();
                reference.name = request.query.queryItemValue(QStringLiteral("name"));
                return FakeReply::json(QJsonObject { { QStringLiteral("attachment"), reference.toJson() } });
            });
        CreateTaskSheet* sheet = world.open();
        // Typed before the drop, so the prompt alone would allow Create; if it is off later, the
        // upload is the reason.
        QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Summarise the notes"));
        QVERIFY(!sheet->attachmentTrayView()->isVisible());

        // Dropped over the typed text, as a file manager would.
        QTemporaryDir folder;
        QFile notes(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Every merged change, newest first.\n");
        notes.close();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(notes.fileName()) });
        // The prompt is a scroll area, and Qt delivers drag and drop to the viewport of such a
        // widget, not to its frame.
        QWidget* target = sheet->promptEditor()->viewport();
        const QPoint centre = target->rect().center();
        // The drag is imitated by sending the events directly, in the order Qt would: the enter
        // event makes the sheet show itself as the target, and the drop has to end that. Without
        // an accepted enter, a real drag would never reach the drop.
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(sheet->isDropTargeted());
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!sheet->isDropTargeted());
        QTRY_COMPARE(sheet->attachments()->items().size(), 1);
        QTRY_VERIFY(sheet->attachmentTrayView()->isVisible());

        const QString tasksPath = QStringLiteral("/api/repos/r1/tasks");
        // The refused row stays on the sheet and ends in this block; what follows it is about the
        // task that does get sent.
        if (uploadStatus != 200) {
            QTRY_COMPARE(sheet->inlineMessage(),
                QStringLiteral("A file failed to upload. Retry or remove it to create the task."));
            QVERIFY(!sheet->createButton()->isEnabled());
            QTest::keyClick(sheet->promptEditor(), Qt::Key_Return);
            // Nothing can be waited for when no request is expected, so a wrong one is given 50 ms
            // to show up before the list is checked.
            QTest::qWait(50);
            QVERIFY(world.fixture.service.requests("POST", tasksPath).isEmpty());
            QVERIFY(world.overlay->isVisible());
            return;
        }
        // The order matters here: the upload has to finish before Create can come on, and Return
        // would only add a line break before that.
        QTRY_VERIFY(!sheet->attachments()->isUploading());
        QCOMPARE(sheet->inlineMessage(), QString());
        QTRY_VERIFY(sheet->createButton()->isEnabled());
        QTest::keyClick(sheet->promptEditor(), Qt::Key_Return);
        QTRY_COMPARE(world.fixture.service.requests("POST", tasksPath).size(), 1);
        const QJsonArray sent = world.fixture.service.requests("POST", tasksPath)
                                    .first()
                                    .json()
                                    .toObject()
                                    .value(QStringLiteral("attachments"))
                                    .toArray();
        QCOMPARE(sent.size(), 1);
        // The id comes from the upload's answer, and the name has made a round trip: the sheet
        // sent it as a query item and the fake server echoed it.
        QCOMPARE(sent.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("att-1"));
        QCOMPARE(sent.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("notes.txt"));
    }

    // Pasting into the prompt: files named by the paste join the tray one by
    // one (before any picture of them), a bare picture joins as "Pasted
    // image", what is no regular file is skipped, the tray keeps its limit,
    // and none of it becomes text.
    void pastedFilesAndImagesJoinTheTray_data()
    {
        // The names column lists what the tray should hold after the paste, which differs from the
        // pasted files when something is skipped, cut off or preferred.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("text only") << QStringList() << false << QStringList();
        QTest::newRow("a screenshot") << QStringList() << true << QStringList { "Pasted image" };
        QTest::newRow("a file with its picture, once as the file")
            << QStringList { "notes.txt" } << true << QStringList { "notes.txt" };
        QTest::newRow("two files, one each")
            << QStringList { "a.txt", "b.txt" } << false << QStringList { "a.txt", "b.txt" };
        // A trailing slash tells the test to create a directory instead of a file.
        QTest::newRow("a folder is skipped, the file beside it kept")
            << QStringList { "folder/", "a.txt" } << false << QStringList { "a.txt" };
        // Gives f1.txt to f9.txt. The expected names are cut at the tray's own limit rather than
        // at a written number, so the row still fits if the limit changes, as long as it stays
        // below nine.
        QStringList nine;
        for (int i = 1; i <= 9; ++i)
            nine << QStringLiteral("f%1.txt").arg(i);
        QTest::newRow("more than the tray holds") << nine << false << nine.mid(0, ComposerAttachmentTray::maxItems);
    }
    void pastedFilesAndImagesJoinTheTray()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, image);
        QFETCH(QStringList, names);
        SheetWorld world;
        CreateTaskSheet* sheet = world.open();
        QTemporaryDir folder;
        QList<QUrl> urls;
        for (const QString& name : files) {
            if (name.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir(folder.path()).mkpath(name));
            } else {
                // The file object is closed and its text written out at the end of this block,
                // before the clipboard is filled.
                QFile file(folder.filePath(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("text\n");
            }
            urls << QUrl::fromLocalFile(folder.filePath(name));
        }
        auto* mime = new QMimeData;
        // URLs and the picture are added only where the row asks for them, so the text-only paste
        // offers neither format and is treated as plain text.
        if (!urls.isEmpty())
            mime->setUrls(urls);
        if (image) {
            QImage picture(24, 16, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            mime->setImageData(picture);
        }
        // Every paste also carries text, even the ones with files or a picture. Only then does the
        // last check prove that such a paste leaves its text out of the prompt.
        mime->setText(QStringLiteral("pasted words"));
        QApplication::clipboard()->setMimeData(mime);
        sheet->promptEditor()->setFocus();
        QTest::keyClick(sheet->promptEditor(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(sheet->attachments()->items().size(), names.size());
        QStringList shown;
        for (const ComposerAttachment& item : sheet->attachments()->items())
            shown << item.payload.name.value_or(QString());
        // Both lists are sorted, so the test checks which attachments joined but not the order
        // they came in.
        std::sort(shown.begin(), shown.end());
        QStringList expected = names;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shown, expected);
        // Text alone pastes as text; a paste carrying attachments adds none.
        QCOMPARE(sheet->promptEditor()->toPlainText(), names.isEmpty() ? QStringLiteral("pasted words") : QString());
        QApplication::clipboard()->clear();
    }

    // Pasting from an empty clipboard changes nothing and does not crash
    // (Qt's own text edit reads a format such a paste does not have).
    void anEmptyPasteIsIgnored_data()
    {
        // Two editors times three ways to paste gives six rows. With clipboardCleared off the
        // clipboard holds a mime object without any format; with it on the clipboard itself has
        // been cleared.
        QTest::addColumn<bool>("composer");
        QTest::addColumn<bool>("clipboardCleared");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const bool composer : { false, true }) {
            const QString editor = composer ? QStringLiteral("the composer, ") : QStringLiteral("the task prompt, ");
            QTest::newRow(qPrintable(editor + QStringLiteral("nothing on the clipboard, Ctrl+V")))
                << composer << false << int(Qt::Key_V) << int(Qt::ControlModifier);
            QTest::newRow(qPrintable(editor + QStringLiteral("nothing on the clipboard, Shift+Insert")))
                << composer << false << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
            QTest::newRow(qPrintable(editor + QStringLiteral("a cleared clipboard, Ctrl+V")))
                << composer << true << int(Qt::Key_V) << int(Qt::ControlModifier);
        }
    }
    void anEmptyPasteIsIgnored()
    {
        QFETCH(bool, composer);
        QFETCH(bool, clipboardCleared);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // The editor is created on its own, without a sheet or a model, and shown as its own
        // window, so only its handling of the paste is tested.
        std::unique_ptr<QWidget> editor;
        if (composer)
            editor = std::make_unique<ComposerEditor>();
        else
            editor = std::make_unique<TaskPromptEditor>();
        // The two editors share no text class below QWidget that offers toPlainText(), so the cast
        // follows the same flag that chose the type. A static cast is not checked at run time; the
        // two choices have to stay in step.
        const auto text = [&editor, composer] {
            return composer ? static_cast<QTextEdit*>(editor.get())->toPlainText()
                            : static_cast<QPlainTextEdit*>(editor.get())->toPlainText();
        };
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        editor->setFocus();
        // Existing text makes any change visible, whether the empty paste were to add something or
        // to wipe the prompt.
        QTest::keyClicks(editor.get(), QStringLiteral("kept"));
        if (clipboardCleared)
            QApplication::clipboard()->clear();
        else
            QApplication::clipboard()->setMimeData(new QMimeData);
        QTest::keyClick(editor.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(text(), QStringLiteral("kept"));
        // Text pasted afterwards still comes in.
        QApplication::clipboard()->setText(QStringLiteral(" and more"));
        // Shows that ignoring the empty paste did not leave the editor unable to paste. The cursor
        // is still behind "kept", so the new words land at the end.
        QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(text(), QStringLiteral("kept and more"));
        QApplication::clipboard()->clear();
    }

    // The sheet's Repository tab holds the add-repository form: the added
    // repository comes back chosen on the task form, its start point kept.
    void aRepositoryAddedInTheSheetIsChosenForTheTask()
    {
        SheetWorld world;
        world.model->areaRegistry().add(makeOrganizationAdminArea(*world.model));
        world.model->areaRegistry().add(makeSettingsArea(*world.model));
        world.fixture.service.route("GET", QStringLiteral("/api/orgs/o1/github"),
            FakeReply::json(QJsonObject { { "installUrl", "https://github.com/apps/zelmor/installations/new" },
                { "installation",
                    QJsonObject { { "installationId", 7 }, { "accountLogin", "acme" }, { "status", "active" },
                        { "createdAt", 1 } } } }));
        // The list offers one repository with the id 11, the number the request to add it has to
        // carry at the end of the test.
        world.fixture.service.route("GET", QStringLiteral("/api/orgs/o1/github/repos"),
            FakeReply::json(QJsonObject { { "repos",
                QJsonArray { QJsonObject { { "githubRepoId", 11 }, { "fullName", "acme/web" }, { "private", true },
                    { "defaultBranch", "main" } } } } }));
        // The server answers with r9, whose name is not that of the row clicked. The id on the
        // task form can thus only come from this answer, not from the list.
        Repo added = taskRepo(QStringLiteral("r9"));
        world.fixture.service.route(
            "POST", QStringLiteral("/api/orgs/o1/repos"), FakeReply::json(QJsonObject { { "repo", added.toJson() } }));
        // Opens straight on the Repository tab with r1 as the repository, so a later r9 is a real
        // change of choice.
        world.tasks->presenter().present(QStringLiteral("r1"), QStringLiteral("repository"));
        CreateTaskSheet* sheet = world.overlay->sheet();
        QVERIFY(sheet->repositoryForm()->isVisible());
        QVERIFY(sheet->addRepositoryForm());
        // The row is found by its object name, which contains the full repository name. It is
        // waited for, because the list is there only once the fake GitHub replies have been read.
        QTRY_VERIFY(sheet->addRepositoryForm()->findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/web")));
        sheet->addRepositoryForm()->findChild<QAbstractButton*>(QStringLiteral("githubRepoRow:acme/web"))->click();
        QVERIFY(QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR)));
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            ZelmorAppearance::shared().setAppearanceSetting(look);
            QTest::qWait(30);
            const QImage image = world.host.grab().toImage();
            QVERIFY(image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/create-task-repository-%1@%2x.png")
                                   .arg(look == Appearance::dark ? "dark" : "light")
                                   .arg(image.devicePixelRatio())));
        }
        // Clears the setting altogether, where the other tests go back to light.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
        sheet->addRepositoryForm()->addButton()->click();
        // The sheet returns to the task form by itself after the repository is added, so this wait
        // also covers the answer to the request.
        QTRY_VERIFY(sheet->taskForm()->isVisible());
        QCOMPARE(sheet->form().repoId, QStringLiteral("r9"));
        // One click has to make one request; a second would add the repository twice.
        QCOMPARE(world.fixture.service.requests("POST", QStringLiteral("/api/orgs/o1/repos")).size(), 1);
        QCOMPARE(world.fixture.service.requests("POST", QStringLiteral("/api/orgs/o1/repos"))
                     .first()
                     .json()
                     .toObject()
                     .value(QStringLiteral("githubRepoId"))
                     .toInteger(),
            11);
    }

    void screenshots_data()
    {
        // Two appearances times two states gives four rows, whose names match the state and look
        // used in the picture's file name.
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<bool>("available");
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            const QString tone = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            QTest::newRow(qPrintable(QStringLiteral("ready-") + tone)) << appearance << true;
            QTest::newRow(qPrintable(QStringLiteral("unavailable-") + tone)) << appearance << false;
        }
    }
    void screenshots()
    {
        QFETCH(Appearance, appearance);
        QFETCH(bool, available);
        // Set before the world is built, so the sheet is created in this look and no change of
        // appearance is part of the picture.
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        SheetWorld world;
        // No worker at all, where the banner test above has one that is offline.
        if (!available)
            world.model->area<OrganisationArea>().setWorkers({});
        CreateTaskSheet* sheet = world.open();
        QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Make the sidebar remember its width"));
        QTest::qWait(50);
        QVERIFY(QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR)));
        const QImage image = world.host.grab().toImage();
        const QString name = QStringLiteral(ZELMOR_SCREENSHOT_DIR "/create-task-%1-%2@%3x.png")
                                 .arg(available ? QStringLiteral("ready") : QStringLiteral("unavailable"),
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        // The card is drawn in the panel colour over the dimmed window.
        const QRect card = world.overlay->card()->geometry();
        // Compares a corner of the window with a point on the card's vertical middle line, 60
        // pixels below its top. Only a difference is required, not an exact colour, so the check
        // holds in both looks; the points are scaled to device pixels first.
        QVERIFY(image.pixelColor(int(4 * image.devicePixelRatio()), int(4 * image.devicePixelRatio()))
            != image.pixelColor(
                int(card.center().x() * image.devicePixelRatio()), int((card.top() + 60) * image.devicePixelRatio())));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // The start picker over a few branches: the first highlighted, a name too
    // long for its row cut in the middle, then narrowed by a search.
    void pickerScreenshots()
    {
        SheetWorld world;
        const QString longName = QStringLiteral("feature/remember-the-sidebar-width-between-launches-and-windows-too");
        // Four branches are routed and three rows expected, as "main" again has no row. The long
        // name is there to be shortened in the picture.
        FakeTaskRoutes::routeBranches(world.fixture.service, QStringLiteral("r1"),
            { QStringLiteral("main"), QStringLiteral("develop"), QStringLiteral("fix/login-redirect"), longName });
        CreateTaskSheet* sheet = world.open();
        sheet->startPicker()->present();
        TaskStartPanelView* panel = sheet->startPicker()->panel();
        QVERIFY(panel);
        QTRY_COMPARE(panel->rowButtons().size(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(panel->window()));
        savePickerPictures(panel, QStringLiteral("branches"));
        // Typed in capitals while the branch is in lower case, so the search has to ignore case.
        // The count is checked without waiting: the rows are narrowed as the keys are handled,
        // with no new request to wait for.
        QTest::keyClicks(panel->searchField(), QStringLiteral("LOGIN"));
        QCOMPARE(panel->rowButtons().size(), 1);
        QCOMPARE(panel->rowButtons().first()->row().id(), QStringLiteral("branch:fix/login-redirect"));
        savePickerPictures(panel, QStringLiteral("search"));
    }

    // Pull requests take two lines each: number, title and draft mark above,
    // head branch and author below.
    void pullRequestPickerScreenshots()
    {
        SheetWorld world;
        // The three entries cover different second lines: a draft with an author, an ordinary
        // request with an author, and one from a fork with none. All three are expected as rows.
        RepoPullRequestOption draft = pullRequest(
            42, QStringLiteral("Remember the sidebar width between launches"), QStringLiteral("sidebar-width"));
        draft.draft = true;
        draft.author = QStringLiteral("ada");
        // The shared cache is filled for r2 before the sheet opens, so the list can be shown
        // without a route for pull requests in this test.
        TaskStartOptionsCache::shared().pullRequestsByRepo.insert(QStringLiteral("r2"),
            { draft,
                pullRequest(7, QStringLiteral("Fix the login redirect"), QStringLiteral("fix/login"), false,
                    QStringLiteral("grace")),
                pullRequest(3, QStringLiteral("From a fork"), QStringLiteral("fork/x"), true) });
        CreateTaskSheet* sheet = world.open(QStringLiteral("r2"));
        sheet->startPicker()->present();
        TaskStartPanelView* panel = sheet->startPicker()->panel();
        QVERIFY(panel);
        QTRY_COMPARE(panel->rowButtons().size(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(panel->window()));
        savePickerPictures(panel, QStringLiteral("pull-requests"));
        // The cache outlives this test, so it is emptied; otherwise r2 would still have these
        // three in any later test.
        TaskStartOptionsCache::shared().clear();
    }
};

ZELMOR_REGISTER_TEST(CreateTaskSheetTest)
#include "tst_CreateTaskSheet.moc"
