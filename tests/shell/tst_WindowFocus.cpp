// The demo window where keyboard focus and modal cards meet the rest of it:
// focus lands where the user is after a pane changes or a card or the
// assistant closes; a card dims and blurs everything behind it alike and
// leaves no paint warnings; and the smaller screens around them (a new
// terminal's first line, the demo's prompts, the connect-repository sheet,
// the start picker's rows, the sidebar's header).

#include "DemoScreens.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/ui/PaneResizeHandle.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"

#include <QAccessible>
#include <QMainWindow>
#include <QMenuBar>
#include <QtTest>

#include <algorithm>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Every widget that takes the focus while it is recorded.
class FocusTrail : public QObject {
public:
    FocusTrail()
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now)
                m_stops.append(describe(now));
            m_widgets.append(now);
        });
    }
    const QStringList& stops() const { return m_stops; }
    const QList<QPointer<QWidget>>& widgets() const { return m_widgets; }

private:
    QStringList m_stops;
    QList<QPointer<QWidget>> m_widgets;
};

// Whether the widget that has the focus is `expected` or inside it.
bool focusIsIn(QWidget* expected)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && expected && (focus == expected || expected->isAncestorOf(focus));
}

// The window's picture at 1x and 2x, light and dark, beside the test program.
void pictureWindow(QWidget& window, const QString& name)
{
    const Appearance was = ZelmorAppearance::shared().appearance();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        QTest::qWait(50);
        for (const int ratio : { 1, 2 }) {
            QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            window.render(&image);
            image.save(QCoreApplication::applicationDirPath()
                + QStringLiteral("/focus-%1-%2@%3x.png")
                      .arg(name, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                      .arg(ratio));
        }
    }
    ZelmorAppearance::shared().setAppearanceSetting(was);
}

// The demo window at its least size, active, with a task open.
struct FocusWindow {
    FocusWindow() { demo.app->window().resize(1040, 680); }
    bool open()
    {
        if (!demo.openTask())
            return false;
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget& window() { return demo.app->window(); }
    AppModel& model() { return demo.app->model(); }
    DemoWindow demo;
};

// The shown button of the window with that object name.
QAbstractButton* shownNamedButton(QWidget& window, const QString& name)
{
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>(name)) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

class tst_WindowFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // Opening Home or Automations from the sidebar puts the focus in the
    // pane that opened, from wherever it was; no other control (a divider,
    // the sidebar's first button) takes it on the way.
    void openingAPaneGivesItTheFocus_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        for (const char* from : { "composer", "transcript", "changes", "files" }) {
            for (const char* to : { "home", "automations" })
                QTest::newRow(qPrintable(QStringLiteral("%1 to %2").arg(QLatin1String(from), QLatin1String(to))))
                    << QString::fromLatin1(from) << QString::fromLatin1(to);
        }
    }
    void openingAPaneGivesItTheFocus()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        FocusWindow demo;
        // Wide enough for the inspector beside the chat.
        demo.window().resize(1440, 900);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* start = nullptr;
        if (from == QLatin1String("composer")) {
            start = shown<ComposerView>(window)->findChild<QTextEdit*>();
        } else if (from == QLatin1String("transcript")) {
            start = shown<ChatTranscriptView>(window);
        } else {
            QWidget* screen = openScreen(*demo.demo.app, from);
            QVERIFY(screen);
            QTRY_VERIFY((start = shownNamed(*screen, "QListView")) != nullptr);
        }
        QVERIFY(start && start->isVisible());
        start->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), start);

        FocusTrail trail;
        auto* sidebar = shown<WorkspaceSidebar>(window);
        QTest::mouseClick(
            to == QLatin1String("home") ? static_cast<QWidget*>(sidebar->homeRow()) : sidebar->automationsRow(),
            Qt::LeftButton);
        QWidget* pane = to == QLatin1String("home") ? shownNamed(window, "zelmor::WorktreeOverviewView")
                                                    : shownNamed(window, "zelmor::AutomationsView");
        QTRY_VERIFY(pane = to == QLatin1String("home") ? shownNamed(window, "zelmor::WorktreeOverviewView")
                                                       : shownNamed(window, "zelmor::AutomationsView"));
        QTRY_VERIFY2(focusIsIn(pane), qPrintable(trail.stops().join(QStringLiteral(" > "))));
        QTest::qWait(50);
        QVERIFY(focusIsIn(pane));
        QVERIFY(!accessibleName(QApplication::focusWidget()).isEmpty());
        // Every control that had the focus on the way is in the opened pane.
        for (const QPointer<QWidget>& stop : trail.widgets()) {
            QVERIFY2(!stop || pane->isAncestorOf(stop), qPrintable(trail.stops().join(QStringLiteral(" > "))));
        }
    }

    // A card or the assistant that closes gives the focus back to where it
    // was before it opened, and nothing else has it in between.
    void closingACardOrTheAssistantGivesTheFocusBack_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("palette by Escape") << "palette";
        QTest::newRow("create-task sheet by Escape") << "create task";
        QTest::newRow("assistant by its close button") << "assistant";
        QTest::newRow("minimised assistant by its close button") << "assistant pill";
    }
    void closingACardOrTheAssistantGivesTheFocusBack()
    {
        QFETCH(QString, what);
        FocusWindow demo;
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* editor = shown<ComposerView>(window)->findChild<QTextEdit*>();
        QVERIFY(editor);
        editor->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), editor);

        const bool assistant = what.startsWith(QLatin1String("assistant"));
        QWidget* opened = openScreen(*demo.demo.app, assistant ? QStringLiteral("assistant") : what);
        QVERIFY(opened);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != editor);
        QAbstractButton* close = nullptr;
        if (what == QLatin1String("assistant pill")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(close = shownNamedButton(window, QStringLiteral("assistantClose")));
        } else if (assistant) {
            QTRY_VERIFY(close = shownNamedButton(window, QStringLiteral("assistantClose")));
        }
        QTest::qWait(50);

        FocusTrail trail;
        if (close) {
            close->setFocus(Qt::TabFocusReason);
            QTest::keyClick(close, Qt::Key_Space);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        // Past the cards' own delayed return too.
        QTest::qWait(400);
        QCOMPARE(QApplication::focusWidget(), editor);
        for (const QPointer<QWidget>& stop : trail.widgets()) {
            QVERIFY2(!stop || stop == editor || (close && stop == close) || !window.isAncestorOf(stop)
                    || !shown<WorkspaceSidebar>(window)->isAncestorOf(stop),
                qPrintable(trail.stops().join(QStringLiteral(" > "))));
        }
        QVERIFY2(!trail.stops().join(QLatin1Char('|')).contains(QStringLiteral("Collapse navigation")),
            qPrintable(trail.stops().join(QStringLiteral(" > "))));
    }

    // A new terminal tab's first line is written at the width the terminal
    // shows at, not at the size of a view not yet laid out.
    void aNewTerminalWritesItsFirstLineAtItsWidth()
    {
        FocusWindow demo;
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        auto* terminals = demo.model().areaRegistry().find<TerminalsArea>();
        QVERIFY(terminals);
        const QString worktree = demo.model().area<WorktreesArea>().selectedWorktree()->name;
        auto opening = terminals->openTerminal(100, 32, std::nullopt, true);
        TerminalView* view = nullptr;
        QTRY_VERIFY((view = shown<TerminalView>(window)) != nullptr);
        QTRY_VERIFY2(view->screenText().contains(worktree), qPrintable(view->screenText()));
        const auto firstLine = [view] { return view->screenText().split(QLatin1Char('\n')).first(); };
        QVERIFY2(firstLine().startsWith(QLatin1String("Zelmor terminal ")) && firstLine().endsWith(worktree),
            qPrintable(view->screenText()));
        // Wider and narrower again, the line stays whole.
        window.resize(1440, 900);
        QTest::qWait(100);
        QVERIFY2(firstLine().endsWith(worktree), qPrintable(view->screenText()));
        pictureWindow(window, QStringLiteral("terminal"));
    }

    // The start picker's pull-request rows tell a reader their branch and
    // author, as the rows show them.
    void startPickerRowsSayWhatTheyShow()
    {
        FocusWindow demo;
        QVERIFY(demo.open());
        QWidget* popover = openSheetScreen(*demo.demo.app, QStringLiteral("task start picker"));
        QVERIFY(popover);
        auto* panel = qobject_cast<TaskStartPanelView*>(popover);
        if (!panel)
            panel = popover->findChild<TaskStartPanelView*>();
        QVERIFY(panel);
        QTRY_VERIFY(!panel->rowButtons().isEmpty());
        int pullRequests = 0;
        for (TaskStartRowButton* row : panel->rowButtons()) {
            const RepoPullRequestOption* pr = row->row().value.pullRequestOption();
            if (!pr)
                continue;
            ++pullRequests;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
            QVERIFY(face->text(QAccessible::Description).startsWith(pr->headBranch));
            if (pr->author)
                QVERIFY(face->text(QAccessible::Description).contains(*pr->author));
            QCOMPARE(face->text(QAccessible::Name).endsWith(QLatin1String(", Draft")), pr->draft);
        }
        QVERIFY(pullRequests > 0);
        pictureWindow(demo.window(), QStringLiteral("start-picker"));
    }

    // The sidebar's header starts at the pane's edge: no empty strip is kept
    // for window buttons the window manager draws in its own title bar.
    void theSidebarHeaderStartsAtItsEdge()
    {
        FocusWindow demo;
        QVERIFY(demo.open());
        auto* sidebar = shown<WorkspaceSidebar>(demo.window());
        QVERIFY(sidebar);
        const QPoint at = sidebar->collapseButton()->mapTo(sidebar, QPoint(0, 0));
        QVERIFY2(at.x() <= 8, qPrintable(QString::number(at.x())));
        pictureWindow(demo.window(), QStringLiteral("sidebar"));
    }
};

ZELMOR_REGISTER_TEST(tst_WindowFocus)
#include "tst_WindowFocus.moc"
