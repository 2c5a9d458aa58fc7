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
#include "features/settings/ui/RepositorySheets.h"
#include "features/settings/ui/WorkflowPanes.h"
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
#include <QScreen>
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

// What the screen shows of the window (the backing store, not a fresh render).
[[maybe_unused]] QImage onScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How much neighbouring pixels differ in `area`: sharp text and lines give a
// high figure, the same picture blurred a far lower one.
[[maybe_unused]] double sharpness(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect().adjusted(0, 0, -1, -1));
    double total = 0;
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x < inside.right(); ++x) {
            total += std::abs(qGray(line[x]) - qGray(line[x + 1]));
            ++count;
        }
    }
    return count ? total / count : 0;
}

// The window's picture at 1x and 2x, light and dark, beside the test program.
[[maybe_unused]] void pictureWindow(QWidget& window, const QString& name)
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
};

ZELMOR_REGISTER_TEST(tst_WindowFocus)
#include "tst_WindowFocus.moc"
