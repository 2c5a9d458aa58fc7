// A terminal in the demo window: the selected task's shell in the inspector,
// and a terminal opened as a tab in the centre, which takes the keyboard.
// Pictures of both, light and dark, 1x and 2x, go to the build folder.

#include "DemoAppInputs.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "design_system/ZelmorPalette.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The shown terminal panes of the window: the inspector's and the centre's.
QList<TerminalSessionPane*> shownPanes(QWidget& window)
{
    // findChildren searches the whole widget tree, so panes that exist but are hidden turn up too;
    // only those visible at the moment of the call are kept. Callers ask again on each poll rather
    // than hold on to an old list.
    QList<TerminalSessionPane*> panes;
    for (TerminalSessionPane* pane : window.findChildren<TerminalSessionPane*>()) {
        if (pane->isVisible())
            panes.append(pane);
    }
    return panes;
}

// Climbs the parent chain, starting with the widget itself, until it meets the inspector or runs
// out of parents. A null widget gives false.
bool insideInspector(QWidget* widget)
{
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (qobject_cast<WorkspaceInspector*>(up))
            return true;
    }
    return false;
}

void save(QWidget& window, const QString& name, bool dark, qreal scale)
{
    // The pixmap grows with the scale while the device pixel ratio keeps the layout the same: a
    // 1280x800 window at 2.0 gives 2560x1600 pixels, still painted in 1280x800 logical units.
    QPixmap pixmap(window.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    window.render(&pixmap);
    // Saving an image does not create directories, so the folder has to exist first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    const QString file = QStringLiteral(ZELMOR_SCREENSHOT_DIR "/") + name
        + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + (scale > 1 ? QStringLiteral("@2x") : QString())
        + QStringLiteral(".png");
    // A failure here marks the test as failed but returns only from this helper; the calling test
    // carries on.
    QVERIFY(pixmap.toImage().save(file));
}

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end of the file, or the slots have no
// meta-object code.
class TerminalWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row. Column names and types must match its QFETCH lines.
    void demoTerminalInTheInspectorAndTheCentre_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light") << false << 1.0;
        QTest::newRow("dark") << true << 1.0;
        QTest::newRow("light@2x") << false << 2.0;
        QTest::newRow("dark@2x") << true << 2.0;
    }

    void demoTerminalInTheInspectorAndTheCentre()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        // Declared before the app so that it is destroyed after it: the directory outlives
        // everything that was given its path.
        QTemporaryDir cache;
        ZelmorApplication app(demoAppInputs(cache.path()));
        QWidget& window = app.window();
        window.resize(1280, 800);
        app.show();
        QApplication::setActiveWindow(&window);
        // A widget has keyboard focus only in an active window, so the focus check further down
        // depends on this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AppModel& model = app.model();
        QTRY_VERIFY_WITH_TIMEOUT(model.area<WorktreesArea>().selectedWorktree().has_value(), 10000);
        TerminalsArea& terminals = model.area<TerminalsArea>();

        // The first task's inspector shows its shell, not "No terminal open".
        model.area<WorkspaceArea>().setInspectorTab(InspectorTab::terminal);
        QTRY_COMPARE(shownPanes(window).size(), 1);
        TerminalSessionPane* inspector = shownPanes(window).first();
        QVERIFY(insideInspector(inspector));
        QTRY_VERIFY(inspector->terminalView()->screenText().contains(QLatin1String("3 passed")));
        QTest::qWait(50);
        save(window, QStringLiteral("window-inspector"), dark, scale);

        // "Terminal" in the centre: a tab of its own that takes the keyboard.
        QCoro::waitFor(terminals.openTerminal(100, 32, std::nullopt, true));
        TerminalSessionPane* centre = nullptr;
        // The lambda runs again on each poll, with a fresh list of panes. The centre pane is
        // recognised by not sitting under the inspector, so it makes no difference whether the
        // inspector's pane is still shown.
        QTRY_VERIFY([&] {
            for (TerminalSessionPane* pane : shownPanes(window)) {
                if (!insideInspector(pane))
                    centre = pane;
            }
            return centre != nullptr;
        }());
        QTRY_VERIFY(centre->terminalView()->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(centre->terminalView())->role(), QAccessible::Terminal);
        // These keys are sent straight to the view whatever has focus, so only the hasFocus check
        // above proves that the tab took the keyboard.
        QTest::keyClicks(centre->terminalView(), QStringLiteral("ls"));
        QTest::keyClick(centre->terminalView(), Qt::Key_Return);
        QTRY_VERIFY(centre->terminalView()->screenText().contains(QLatin1String("Demo terminal received")));
        QTest::qWait(50);
        save(window, QStringLiteral("window-centre-tab"), dark, scale);
        // The appearance object is shared beyond this app instance, so the setting is cleared for
        // whatever runs next.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

ZELMOR_REGISTER_TEST(TerminalWindowTest)

#include "tst_TerminalWindow.moc"
