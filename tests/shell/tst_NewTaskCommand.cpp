// The new-task command in the demo window: whichever screen it comes from,
// and whether it is posted or typed, the create-task sheet opens once.

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/tasks/CreateTaskPresenter.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/workspace/WorkspaceArea.h"
#include "shell/AppRootView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class tst_NewTaskCommand : public QObject {
    Q_OBJECT

private slots:
    // Three things vary: the screen the command starts from, whether the sidebar is collapsed
    // first, and whether the command is typed as Ctrl+N or posted in code.
    void theSheetOpensOnce_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("sidebarCollapsed");
        QTest::addColumn<bool>("typed");
        QTest::newRow("over settings") << QStringLiteral("settings general") << false << false;
        QTest::newRow("over settings, typed") << QStringLiteral("settings general") << false << true;
        QTest::newRow("over settings, sidebar collapsed") << QStringLiteral("settings general") << true << false;
        QTest::newRow("over home") << QStringLiteral("home") << false << false;
        QTest::newRow("over home, typed") << QStringLiteral("home") << false << true;
    }

    // Opens a task, optionally collapses the sidebar, goes to the screen, then sends the command
    // and checks presenter, section and widgets.
    void theSheetOpensOnce()
    {
        QFETCH(QString, screen);
        QFETCH(bool, sidebarCollapsed);
        QFETCH(bool, typed);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppModel& model = demo.app->model();
        // The keys need the window in front; a posted command does not (under
        // X11 without a window manager, no window comes in front).
        QApplication::setActiveWindow(&window);
        if (typed || sidebarCollapsed)
            QVERIFY(QTest::qWaitForWindowActive(&window));
        if (sidebarCollapsed) {
            // The key goes to the widget with the focus, as real typing would, or to the window
            // when nothing has it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_S,
                Qt::ControlModifier | Qt::AltModifier);
            // The stored default shows that the shortcut took effect; a missing value counts as
            // not collapsed.
            QTRY_VERIFY(model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false));
        }
        QVERIFY(openScreen(*demo.app, screen));
        const CreateTaskPresenter& presenter = model.areaRegistry().get<TasksArea>().presenter();
        QVERIFY(!presenter.presentation());
        // Set up only after the screen is open and no presentation exists, so the count below
        // belongs to the command alone.
        QSignalSpy presented(&presenter, &CreateTaskPresenter::presentationChanged);

        if (typed)
            QTest::keyClick(
                QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_N, Qt::ControlModifier);
        else
            ZelmorAppCommand(ZelmorAppCommand::Kind::newTask).post();

        QTRY_VERIFY(demo.app->root()->createTaskShown());
        // A command handled twice, say by two shortcut receivers, would give 2 here.
        QCOMPARE(presented.size(), 1);
        QVERIFY(presenter.presentation());
        QCOMPARE(presenter.presentation()->initialKind, QStringLiteral("task"));
        QVERIFY(presenter.presentation()->repoId.isEmpty());
        // When the command starts in settings, it must leave them as well as open the sheet.
        QVERIFY(model.area<WorkspaceArea>().selectedSection() != PrimarySection::settings);
        QTRY_VERIFY(!shownNamed(window, "zelmor::SettingsScreen"));
        // One sheet, the one of the first presentation, stays on screen.
        QTest::qWait(50);
        // A late second presentation would have come during the wait.
        QCOMPARE(presented.size(), 1);
        QList<CreateTaskSheet*> sheets;
        // findChildren also returns hidden sheets, so only the visible ones are counted.
        for (CreateTaskSheet* sheet : window.findChildren<CreateTaskSheet*>())
            if (sheet->isVisible())
                sheets << sheet;
        // The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(sheets.size(), qsizetype(1));
    }
};

ZELMOR_REGISTER_TEST(tst_NewTaskCommand)
#include "tst_NewTaskCommand.moc"
