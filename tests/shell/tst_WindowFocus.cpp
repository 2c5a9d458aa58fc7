// The demo window where keyboard focus and modal cards meet the rest of it:
// focus lands where the user is after a pane changes or a card or the
// assistant closes; a card blurs everything behind it alike, leaves no paint
// warnings and greys the menu bar it blocks; and the smaller screens around
// them (a new terminal's first line, the connect-repository sheet's Tab
// order, the start picker's rows, the sidebar's header).

#include "AccessibleEvents.h"
#include "DemoScreens.h"
#include "KeysOutOfSight.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/automations/ui/AutomationDetailView.h"
#include "features/automations/ui/AutomationEditor.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskModalOverlay.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/ui/PaneResizeHandle.h"
#include "shell/AppRootView.h"
#include "shell/CommandPaletteOverlay.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/ModalBackdrop.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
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

// Wide enough for the inspector beside the chat.
constexpr QSize wideWindow(1440, 900);

// The shown button of the window with that object name.
QAbstractButton* shownNamedButton(QWidget& window, const QString& name)
{
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>(name)) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

// How sharp a picture is: the mean step of grey between neighbouring pixels.
// Text and edges make it high; a blur of a few points brings it well down.
double sharpness(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double total = 0;
    qint64 steps = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 1; x < grey.width(); ++x) {
            total += std::abs(int(line[x]) - int(line[x - 1]));
            ++steps;
        }
    }
    return steps ? total / double(steps) : 0;
}

// The card shown over the window, by whichever overlay shows it.
QRect shownCard(QWidget& window)
{
    QWidget* card = nullptr;
    if (auto* palette = shown<CommandPaletteOverlay>(window))
        card = palette->card();
    else if (auto* task = shown<CreateTaskModalOverlay>(window))
        card = task->card();
    else if (auto* editor = shown<AutomationEditorOverlay>(window))
        card = editor->card();
    return card ? QRect(card->mapTo(&window, QPoint(0, 0)), card->size()) : QRect();
}

// The pieces of the window's picture, outside the card and its shadow, that
// are as sharp behind the card as the screen is without it.
QStringList sharpPatches(QWidget& window, const QImage& shown, const QImage& screen, QPoint screenAt, QRect card)
{
    QStringList sharp;
    constexpr int tile = 48;
    const QRect shadowed = card.adjusted(-40, -40, 40, 40);
    for (int y = 0; y + tile <= screen.height(); y += tile) {
        for (int x = 0; x + tile <= screen.width(); x += tile) {
            const QRect piece(x, y, tile, tile);
            const QRect inWindow = piece.translated(screenAt);
            if (inWindow.intersects(shadowed))
                continue;
            const double alone = sharpness(screen.copy(piece));
            if (alone < 1)
                continue; // little to blur
            const double behind = sharpness(shown.copy(inWindow));
            if (behind > alone * 0.45) {
                QWidget* under = window.childAt(inWindow.center());
                sharp << QStringLiteral("%1,%2 %3 (%4 of %5)")
                             .arg(inWindow.x())
                             .arg(inWindow.y())
                             .arg(under ? QString::fromLatin1(under->metaObject()->className()) : QStringLiteral("-"))
                             .arg(behind, 0, 'f', 1)
                             .arg(alone, 0, 'f', 1);
            }
        }
    }
    return sharp;
}

// The ink of a menu bar's titles: the colour of its pixels that stands
// furthest from its background.
QColor strongestInk(QWidget& bar)
{
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image);
    const QColor ground = image.pixelColor(1, 1);
    QColor ink = ground;
    int furthest = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor at = image.pixelColor(x, y);
            const int distance = std::abs(at.red() - ground.red()) + std::abs(at.green() - ground.green())
                + std::abs(at.blue() - ground.blue());
            if (distance > furthest) {
                furthest = distance;
                ink = at;
            }
        }
    }
    return ink;
}

// The focus changes a reader is told of, as "name (role)".
QStringList toldFocus(const AccessibleEventRecorder& recorder)
{
    QStringList told;
    for (const RecordedAccessibleEvent& event : recorder.events()) {
        if (event.type == QAccessible::Focus)
            told << QStringLiteral("%1 (%2)").arg(event.name).arg(int(event.role), 0, 16);
    }
    return told;
}

// Whether the control's focus ring shows: the ring laid over it (or over
// the control it lies in), or the one a list draws itself.
bool ringShows(QWidget* control)
{
    for (QWidget* at = control; at; at = at->parentWidget()) {
        if (ZelmorFocusRing* ring = ZelmorFocusRing::of(at))
            return ring->isShowing();
    }
    return false;
}

// The shown control of the window that takes the focus by Tab and is named so.
QWidget* shownStop(QWidget& window, const QString& name)
{
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && accessibleName(widget) == name)
            return widget;
    }
    return nullptr;
}

// Waits until no card's return of the focus is pending and every call
// queued meanwhile (a page that shows, a field that takes the focus) has run.
void waitForFocusToSettle()
{
    QTRY_COMPARE(focusReturnsPending(), 0);
    bool settled = false;
    QObject context;
    whenFocusSettles(&context, [&settled] { settled = true; });
    QTRY_VERIFY(settled);
}

// Opens the palette from the keyboard, types `entry` and chooses it with
// Return; the reader's record starts at Return.
void choose(ActiveDemoWindow& demo, const QString& entry, AccessibleEventRecorder& recorder)
{
    QWidget& window = demo.window();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(demo.demo.app->root()->commandPalette()->isPresented());
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("QLineEdit"));
    QTest::keyClicks(QApplication::focusWidget(), entry);
    recorder.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// A key pressed where the focus is, as a person would.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, key, modifiers);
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
        ActiveDemoWindow demo(wideWindow);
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
        ActiveDemoWindow demo;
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
        waitForFocusToSettle();
        QCOMPARE(QApplication::focusWidget(), editor);
        for (const QPointer<QWidget>& stop : trail.widgets()) {
            QVERIFY2(!stop || stop == editor || (close && stop == close) || !window.isAncestorOf(stop)
                    || !shown<WorkspaceSidebar>(window)->isAncestorOf(stop),
                qPrintable(trail.stops().join(QStringLiteral(" > "))));
        }
        QVERIFY2(!trail.stops().join(QLatin1Char('|')).contains(QStringLiteral("Collapse navigation")),
            qPrintable(trail.stops().join(QStringLiteral(" > "))));
    }

    // Each step that closes or replaces what holds the focus moves it once,
    // straight to where it goes: a reader is told of that control alone, and
    // the control shows its ring when the step came from the keyboard.
    void eachStepMovesTheFocusOnce_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("ring");
        const int button = QAccessible::Button;
        const int field = QAccessible::EditableText;
        QTest::newRow("palette, Escape") << "New tab"
                                         << "New tab" << button << true;
        QTest::newRow("palette, click on the scrim") << "New tab"
                                                     << "New tab" << button << false;
        QTest::newRow("settings, Escape") << "New tab"
                                          << "New tab" << button << true;
        QTest::newRow("settings from the composer, Escape") << "Attach files"
                                                            << "Attach files" << button << true;
        QTest::newRow("account menu, Escape") << "account menu"
                                              << "account menu" << button << true;
        QTest::newRow("chat tab, Ctrl+W") << "transcript"
                                          << "Message the agent" << field << false;
        QTest::newRow("centre terminal, Ctrl+W") << "terminal"
                                                 << "Steer the running agent" << field << false;
        QTest::newRow("automation detail, Ctrl+2") << "Edit"
                                                   << "Message the agent" << field << false;
        QTest::newRow("New tab, Ctrl+,") << "New tab"
                                         << "General" << int(QAccessible::ListItem) << true;
        QTest::newRow("inspector, Ctrl+Alt+B") << "files"
                                               << "Build native companion apps, Codex, Running" << button << true;
        QTest::newRow("account menu, Log out") << "account menu"
                                               << "Email" << field << false;
        QTest::newRow("automation editor, Escape") << "Edit"
                                                   << "Edit" << button << true;
        QTest::newRow("create-task sheet, Escape") << "New tab"
                                                   << "New tab" << button << true;
        QTest::newRow("create-task sheet, Ctrl+Return") << "New tab"
                                                        << "Steer the running agent" << field << false;
        QTest::newRow("new chat draft, Ctrl+W") << "New tab"
                                                << "Message the agent" << field << false;
        QTest::newRow("find bar, Escape") << "New tab"
                                          << "New tab" << button << true;
        QTest::newRow("assistant, Escape") << "New tab"
                                           << "New tab" << button << true;
        QTest::newRow("rename field from the palette, Escape") << "New tab"
                                                               << "New tab" << button << true;
        QTest::newRow("Rename task from the palette") << "New tab"
                                                      << "Rename task" << field << false;
        QTest::newRow("Rename task from the palette over settings") << "New tab"
                                                                    << "Rename task" << field << false;
        QTest::newRow("New chat from the palette") << "New tab"
                                                   << "Describe the task" << field << false;
        QTest::newRow("Ctrl+2 over settings") << "New tab"
                                              << "Message the agent" << field << false;
        // The control the step ends on is named by the step itself.
        QTest::newRow("Escape in the connect-repository search") << "New tab"
                                                                 << "the prompt" << field << false;
        QTest::newRow("Escape in a rename begun over the assistant") << "New tab"
                                                                     << "where the assistant had it" << 0 << true;
        QTest::newRow("a row clicked as Automations first shows") << "New tab"
                                                                  << "the row" << int(QAccessible::ListItem) << false;
        // The transcript walks its own controls; the focus coming to its
        // last one and leaving it is told once, by where it lands.
        QTest::newRow("Shift+Tab from the composer into the transcript")
            << "Steer the running agent"
            << "the transcript" << int(QAccessible::List) << false;
        QTest::newRow("Tab from the transcript's last control") << "Steer the running agent"
                                                                << "Steer the running agent" << field << false;
        // A click on a button that opens something: what opens takes the
        // focus, not the page behind the button first.
        QTest::newRow("a click on an automation's Edit") << "the automation's row"
                                                         << "Prompt" << field << false;
        QTest::newRow("a click on the create-task sheet's Repository tab") << "New tab"
                                                                           << "the search" << field << false;
    }
    void eachStepMovesTheFocusOnce()
    {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, ring);
        const ReaderListening reader;
        if (!reader.on)
            QSKIP("accessibility cannot be switched on for this platform");
        const QString step = QString::fromLatin1(QTest::currentDataTag());
        ActiveDemoWindow demo(wideWindow);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        AppModel& model = demo.model();
        if (auto* palette = demo.demo.app->root()->commandPalette())
            palette->setRestoreDelay(20);

        // The place the step starts from, and the control that has the focus
        // there, reached as a keyboard user would.
        QWidget* start = nullptr;
        if (step.startsWith(QLatin1String("automation "))) {
            QVERIFY(openScreen(*demo.demo.app, QStringLiteral("automation")));
            QTRY_VERIFY((start = shownStop(window, from)) != nullptr);
        } else if (from == QLatin1String("the automation's row")) {
            QVERIFY(openScreen(*demo.demo.app, QStringLiteral("automation")));
            AutomationsView* automations = nullptr;
            QTRY_VERIFY((automations = qobject_cast<AutomationsView*>(shownNamed(window, "zelmor::AutomationsView")))
                && !automations->rows().isEmpty() && automations->rows().first()->isVisible());
            start = automations->rows().first();
        } else if (from == QLatin1String("account menu")) {
            start = shown<OrgAccountMenu>(window);
        } else if (from == QLatin1String("transcript")) {
            start = shown<ChatTranscriptView>(window);
        } else if (from == QLatin1String("terminal")) {
            auto* terminals = model.areaRegistry().find<TerminalsArea>();
            QVERIFY(terminals);
            auto opening = terminals->openTerminal(100, 32, std::nullopt, true);
            QTRY_VERIFY((start = shown<TerminalView>(window)) != nullptr);
        } else if (from == QLatin1String("files")) {
            QWidget* files = openScreen(*demo.demo.app, from);
            QVERIFY(files);
            QTRY_VERIFY((start = shownNamed(*files, "QListView")) != nullptr);
        } else {
            QTRY_VERIFY((start = shownStop(window, from)) != nullptr);
        }
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focusIsIn(start));
        QTest::qWait(50);

        // Whatever opens first, then the step itself, told from its key on.
        AccessibleEventRecorder recorder;
        // The control the step ends on, where its name alone does not say.
        QPointer<QWidget> expected;
        if (step.startsWith(QLatin1String("palette"))) {
            press(window, Qt::Key_K, Qt::ControlModifier);
            QTRY_VERIFY(demo.demo.app->root()->commandPalette()->isPresented());
            QTRY_VERIFY(QApplication::focusWidget() && !focusIsIn(start));
            recorder.clear();
            if (step.endsWith(QLatin1String("scrim"))) {
                auto* overlay = shown<CommandPaletteOverlay>(window);
                QVERIFY(overlay);
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(8, overlay->height() - 8));
            } else {
                press(window, Qt::Key_Escape);
            }
        } else if (step.startsWith(QLatin1String("settings"))) {
            press(window, Qt::Key_Comma, Qt::ControlModifier);
            QTRY_VERIFY(shown<SettingsScreen>(window));
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step == QLatin1String("account menu, Escape")) {
            press(window, Qt::Key_Space);
            QTRY_VERIFY(static_cast<OrgAccountMenu*>(start)->isPresented());
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step == QLatin1String("account menu, Log out")) {
            press(window, Qt::Key_Space);
            QTRY_VERIFY(static_cast<OrgAccountMenu*>(start)->isPresented());
            QTest::qWait(50);
            for (int row = 0; row < 10; ++row)
                press(window, Qt::Key_Down);
            recorder.clear();
            press(window, Qt::Key_Return);
            QTRY_VERIFY(model.phase() != AppPhase::workspace);
        } else if (step.startsWith(QLatin1String("automation editor"))) {
            press(window, Qt::Key_Space);
            QTRY_VERIFY(shownNamed(window, "zelmor::AutomationEditorCard"));
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step.startsWith(QLatin1String("create-task"))) {
            press(window, Qt::Key_N, Qt::ControlModifier);
            CreateTaskSheet* sheet = nullptr;
            QTRY_VERIFY((sheet = qobject_cast<CreateTaskSheet*>(shownNamed(window, "zelmor::CreateTaskSheet"))));
            QTest::qWait(50);
            if (step.endsWith(QLatin1String("Ctrl+Return"))) {
                // A task started from the sheet: its chat's composer takes the focus.
                sheet->promptEditor()->setFocus(Qt::TabFocusReason);
                QTRY_COMPARE(QApplication::focusWidget(), sheet->promptEditor());
                QTest::keyClicks(sheet->promptEditor(), QStringLiteral("Check the build"));
                recorder.clear();
                press(window, Qt::Key_Return, Qt::ControlModifier);
                QTRY_VERIFY(!shownNamed(window, "zelmor::CreateTaskSheet"));
            } else {
                recorder.clear();
                press(window, Qt::Key_Escape);
            }
        } else if (step.startsWith(QLatin1String("new chat draft"))) {
            press(window, Qt::Key_T, Qt::ControlModifier);
            QTRY_VERIFY(model.area<WorktreesArea>().isDraftChatSelected());
            waitForFocusToSettle();
            recorder.clear();
            press(window, Qt::Key_W, Qt::ControlModifier);
            QTRY_VERIFY(!model.area<WorktreesArea>().isDraftChatSelected());
        } else if (step.endsWith(QLatin1String("Ctrl+W"))) {
            press(window, Qt::Key_W, Qt::ControlModifier);
        } else if (step.endsWith(QLatin1String("Ctrl+2"))) {
            press(window, Qt::Key_2, Qt::ControlModifier);
        } else if (step.endsWith(QLatin1String("Ctrl+,"))) {
            press(window, Qt::Key_Comma, Qt::ControlModifier);
        } else if (step.endsWith(QLatin1String("Ctrl+Alt+B"))) {
            press(window, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        } else if (step.startsWith(QLatin1String("find bar"))) {
            ZelmorAppCommand(ZelmorAppCommand::Kind::findInTranscript).post();
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("QLineEdit"));
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step.startsWith(QLatin1String("assistant"))) {
            press(window, Qt::Key_J, Qt::ControlModifier);
            QTRY_VERIFY(shownNamed(window, "zelmor::AssistantPanel"));
            QTRY_VERIFY(QApplication::focusWidget() && !focusIsIn(start));
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step.startsWith(QLatin1String("rename field"))) {
            press(window, Qt::Key_K, Qt::ControlModifier);
            QTRY_VERIFY(demo.demo.app->root()->commandPalette()->isPresented());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Rename task"));
            press(window, Qt::Key_Return);
            QTRY_VERIFY(QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == QLatin1String("worktreeRenameField"));
            QTest::qWait(50);
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step.startsWith(QLatin1String("Rename task from the palette"))) {
            if (step.endsWith(QLatin1String("over settings"))) {
                press(window, Qt::Key_Comma, Qt::ControlModifier);
                QTRY_VERIFY(shown<SettingsScreen>(window));
                waitForFocusToSettle();
            }
            choose(demo, QStringLiteral("Rename task"), recorder);
            QTRY_VERIFY(QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == QLatin1String("worktreeRenameField"));
        } else if (step == QLatin1String("New chat from the palette")) {
            choose(demo, QStringLiteral("New chat"), recorder);
            QTRY_VERIFY(model.area<WorktreesArea>().isDraftChatSelected());
        } else if (step == QLatin1String("Ctrl+2 over settings")) {
            press(window, Qt::Key_Comma, Qt::ControlModifier);
            QTRY_VERIFY(shown<SettingsScreen>(window));
            waitForFocusToSettle();
            const std::optional<Worktree> before = model.area<WorktreesArea>().selectedWorktree();
            recorder.clear();
            press(window, Qt::Key_2, Qt::ControlModifier);
            QTRY_VERIFY(!shown<SettingsScreen>(window));
            QTRY_VERIFY(model.area<WorktreesArea>().selectedWorktree() != before);
        } else if (step == QLatin1String("Escape in the connect-repository search")) {
            QVERIFY(openSheetScreen(*demo.demo.app, QStringLiteral("connect repository by keyboard")));
            auto* search = window.findChild<QLineEdit*>(QStringLiteral("repoSearch"));
            QTRY_VERIFY(search && search->isVisible());
            search->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(search->hasFocus());
            waitForFocusToSettle();
            recorder.clear();
            press(window, Qt::Key_Escape);
            QTRY_VERIFY(!search->isVisible());
            auto* sheet = qobject_cast<CreateTaskSheet*>(shownNamed(window, "zelmor::CreateTaskSheet"));
            QVERIFY(sheet);
            expected = sheet->promptEditor();
        } else if (step == QLatin1String("Escape in a rename begun over the assistant")) {
            // The sidebar collapsed, the rename opens in the chat's header.
            ZelmorAppCommand(ZelmorAppCommand::Kind::toggleSidebar).post();
            QTRY_VERIFY(!shown<WorkspaceSidebar>(window));
            press(window, Qt::Key_J, Qt::ControlModifier);
            QTRY_VERIFY(shownNamed(window, "zelmor::AssistantPanel"));
            QTRY_VERIFY(QApplication::focusWidget()
                && shownNamed(window, "zelmor::AssistantPanel")->isAncestorOf(QApplication::focusWidget()));
            waitForFocusToSettle();
            expected = QApplication::focusWidget();
            choose(demo, QStringLiteral("Rename task"), recorder);
            QTRY_VERIFY(QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == QLatin1String("worktreeRenameField"));
            waitForFocusToSettle();
            recorder.clear();
            press(window, Qt::Key_Escape);
        } else if (step == QLatin1String("a row clicked as Automations first shows")) {
            QTest::mouseClick(shown<WorkspaceSidebar>(window)->automationsRow(), Qt::LeftButton);
            AutomationsView* automations = nullptr;
            QTRY_VERIFY((automations = qobject_cast<AutomationsView*>(shownNamed(window, "zelmor::AutomationsView")))
                && !automations->rows().isEmpty() && automations->rows().first()->isVisible());
            recorder.clear();
            expected = automations->rows().first();
            QTest::mouseClick(automations->rows().first(), Qt::LeftButton);
            QTRY_VERIFY(shownNamed(window, "zelmor::AutomationDetailView"));
        } else if (step == QLatin1String("Shift+Tab from the composer into the transcript")) {
            expected = shown<ChatTranscriptView>(window);
            recorder.clear();
            press(window, Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (step == QLatin1String("Tab from the transcript's last control")) {
            press(window, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY(focusIsIn(shown<ChatTranscriptView>(window)));
            waitForFocusToSettle();
            expected = start;
            recorder.clear();
            press(window, Qt::Key_Tab);
        } else if (step == QLatin1String("a click on an automation's Edit")) {
            QWidget* edit = nullptr;
            QTRY_VERIFY(
                (edit = window.findChild<QWidget*>(QStringLiteral("automationEditButton"))) && edit->isVisible());
            waitForFocusToSettle();
            recorder.clear();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTRY_VERIFY(shownNamed(window, "zelmor::AutomationEditorCard"));
        } else if (step == QLatin1String("a click on the create-task sheet's Repository tab")) {
            press(window, Qt::Key_N, Qt::ControlModifier);
            QTRY_VERIFY(shownNamed(window, "zelmor::CreateTaskSheet"));
            waitForFocusToSettle();
            QWidget* tab = nullptr;
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (widget->inherits("zelmor::ZelmorSegmentTab") && widget->isVisible()
                    && accessibleName(widget) == QLatin1String("Repository"))
                    tab = widget;
            }
            QVERIFY(tab);
            recorder.clear();
            QTest::mouseClick(tab, Qt::LeftButton);
            auto* search = window.findChild<QLineEdit*>(QStringLiteral("repoSearch"));
            QTRY_VERIFY(search && search->isVisible());
            expected = search;
        } else {
            QFAIL("no such step");
        }
        // Past every delayed return of the cards, and whatever they set off.
        // A screen that takes another's place (sign-in after Log out) shows a
        // turn after it is put in place and focuses its field a turn after
        // that, which can be past the settling under load: the focus is
        // awaited, then whatever it sets off.
        waitForFocusToSettle();
        QTRY_VERIFY2(QApplication::focusWidget(),
            qPrintable(
                QStringLiteral("no control has the focus; told: ") + toldFocus(recorder).join(QStringLiteral(" > "))));
        waitForFocusToSettle();
        const QStringList told = toldFocus(recorder);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(
            focus, qPrintable(QStringLiteral("no control has the focus; told: ") + told.join(QStringLiteral(" > "))));
        qInfo().noquote() << step << "told:" << told.join(QStringLiteral(" > ")) << "| focus:" << describe(focus)
                          << "ring:" << ringShows(focus);
        QVERIFY2(told.size() == 1, qPrintable(told.join(QStringLiteral(" > "))));
        if (expected)
            QCOMPARE(focus, expected.data());
        else
            QCOMPARE(accessibleName(focus), name == QLatin1String("account menu") ? accessibleName(start) : name);
        if (!role)
            role = int(QAccessible::queryAccessibleInterface(focus)->role());
        QCOMPARE(told.constFirst(), QStringLiteral("%1 (%2)").arg(accessibleName(focus)).arg(role, 0, 16));
        QCOMPARE(ringShows(focus), ring);
    }

    // Keys typed after a card closed go only where the user sees them: the
    // card's late return of the focus leaves it where a screen or popup
    // opened meanwhile put it, and no key reaches a control out of sight
    // (the composer, or a terminal's shell, behind settings).
    void keysTypedAfterACardClosesReachOnlyWhatShows_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("then");
        QTest::newRow("settings opened as the sheet closes") << false << "settings";
        QTest::newRow("settings opened as the sheet closes, a terminal in front") << true << "settings";
        QTest::newRow("the assistant opened as the sheet closes") << false << "assistant";
    }
    void keysTypedAfterACardClosesReachOnlyWhatShows()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, then);
        const ReaderListening reader;
        if (!reader.on)
            QSKIP("accessibility cannot be switched on for this platform");
        ActiveDemoWindow demo(wideWindow);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* start = nullptr;
        if (terminal) {
            auto* terminals = demo.model().areaRegistry().find<TerminalsArea>();
            QVERIFY(terminals);
            auto opening = terminals->openTerminal(100, 32, std::nullopt, true);
            QTRY_VERIFY((start = shown<TerminalView>(window)) != nullptr);
        } else {
            start = shown<ComposerView>(window)->findChild<QTextEdit*>();
        }
        QVERIFY(start);
        start->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(focusIsIn(start));
        press(window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(shownNamed(window, "zelmor::CreateTaskSheet"));
        waitForFocusToSettle();

        KeysOutOfSight outOfSight;
        AccessibleEventRecorder recorder;
        QElapsedTimer sinceEscape;
        sinceEscape.start();
        press(window, Qt::Key_Escape);
        // At once, while the sheet's return of the focus still waits.
        QVERIFY(focusReturnsPending() > 0);
        QWidget* place = nullptr;
        if (then == QLatin1String("settings")) {
            press(window, Qt::Key_Comma, Qt::ControlModifier);
            QTRY_VERIFY((place = shown<SettingsScreen>(window)) != nullptr);
        } else {
            press(window, Qt::Key_J, Qt::ControlModifier);
            QTRY_VERIFY((place = shownNamed(window, "zelmor::AssistantPanel")) != nullptr);
        }
        waitForFocusToSettle();
        // The keys come once the sheet's moment to give the focus back has
        // passed, whichever way it would have come: then nothing late can
        // take them elsewhere.
        QTRY_VERIFY(sinceEscape.elapsed() > cardFocusReturnDelayMs);
        waitForFocusToSettle();
        qInfo().noquote() << "told:" << toldFocus(recorder).join(QStringLiteral(" > "));
        QVERIFY2(focusIsIn(place), qPrintable(describe(QApplication::focusWidget())));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
        QVERIFY2(focusIsIn(place), qPrintable(describe(QApplication::focusWidget())));
        QVERIFY2(outOfSight.reached().isEmpty(), qPrintable(outOfSight.reached().join(QStringLiteral(", "))));
        for (QTextEdit* field : window.findChildren<QTextEdit*>()) {
            if (!field->isVisible())
                QVERIFY2(!field->toPlainText().contains(QStringLiteral("hello")), qPrintable(describe(field)));
        }
        // What opened meanwhile closes: the focus goes back to where the
        // user was before the sheet, as if the sheet had given it back first.
        press(window, Qt::Key_Escape);
        waitForFocusToSettle();
        QVERIFY2(focusIsIn(start), qPrintable(describe(QApplication::focusWidget())));
    }

    // The palette closing when the control it remembered went meanwhile (a
    // terminal tab came in front and hid the composer) leaves the focus
    // neither nowhere nor in its own hidden search field: the place in front
    // takes it, in one move.
    void aPaletteWhoseControlWentLeavesTheFocusInFront()
    {
        const ReaderListening reader;
        if (!reader.on)
            QSKIP("accessibility cannot be switched on for this platform");
        ActiveDemoWindow demo(wideWindow);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* editor = shown<ComposerView>(window)->findChild<QTextEdit*>();
        QVERIFY(editor);
        editor->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        press(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(demo.demo.app->root()->commandPalette()->isPresented());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != editor);
        auto* terminals = demo.model().areaRegistry().find<TerminalsArea>();
        QVERIFY(terminals);
        auto opening = terminals->openTerminal(100, 32, std::nullopt, true);
        QTRY_VERIFY(shown<TerminalView>(window));
        QTRY_VERIFY(!editor->isVisible());
        waitForFocusToSettle();

        AccessibleEventRecorder recorder;
        press(window, Qt::Key_Escape);
        waitForFocusToSettle();
        QWidget* focus = QApplication::focusWidget();
        const QStringList told = toldFocus(recorder);
        qInfo().noquote() << "told:" << told.join(QStringLiteral(" > "));
        QVERIFY2(focus && focus->isVisible(),
            qPrintable(describe(focus) + QStringLiteral("; told: ") + told.join(QStringLiteral(" > "))));
        QVERIFY(!shown<CommandPaletteOverlay>(window));
        QVERIFY2(told.size() == 1, qPrintable(told.join(QStringLiteral(" > "))));
        QVERIFY(told.constFirst().startsWith(accessibleName(focus)));
    }

    // The automation editor and the create-task sheet give the focus back
    // once they have faded, 0.23 s after they close, in one move: until
    // then no control has it, so no neighbour takes it on the way.
    void aCardGivesTheFocusBackOnceItHasFaded_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("from");
        QTest::newRow("automation editor") << "automation editor"
                                           << "Edit";
        QTest::newRow("create-task sheet") << "create-task sheet"
                                           << "New tab";
    }
    void aCardGivesTheFocusBackOnceItHasFaded()
    {
        QFETCH(QString, card);
        QFETCH(QString, from);
        const ReaderListening reader;
        if (!reader.on)
            QSKIP("accessibility cannot be switched on for this platform");
        ActiveDemoWindow demo(wideWindow);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        const bool editor = card == QLatin1String("automation editor");
        if (editor)
            QVERIFY(openScreen(*demo.demo.app, QStringLiteral("automation")));
        QWidget* start = nullptr;
        QTRY_VERIFY((start = shownStop(window, from)) != nullptr);
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focusIsIn(start));
        if (editor)
            press(window, Qt::Key_Space);
        else
            press(window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(shownNamed(window, editor ? "zelmor::AutomationEditorCard" : "zelmor::CreateTaskSheet"));
        waitForFocusToSettle();

        AccessibleEventRecorder recorder;
        qint64 cameBackAfter = -1;
        QElapsedTimer clock;
        QObject watch;
        connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget*, QWidget* now) {
            if (now == start && cameBackAfter < 0)
                cameBackAfter = clock.elapsed();
        });
        clock.start();
        press(window, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), nullptr);
        waitForFocusToSettle();
        QCOMPARE(QApplication::focusWidget(), start);
        QVERIFY2(cameBackAfter >= cardFocusReturnDelayMs, qPrintable(QString::number(cameBackAfter)));
        const QStringList told = toldFocus(recorder);
        qInfo().noquote() << "told:" << told.join(QStringLiteral(" > ")) << "after" << cameBackAfter << "ms";
        QVERIFY2(told.size() == 1, qPrintable(told.join(QStringLiteral(" > "))));
        QVERIFY(ringShows(start));
    }

    // A return of the focus due while the user is in another window, or
    // while the window is hidden (a card closed with Escape, a rename field
    // left for another window), waits for the window: once it is active
    // again the focus is back where the user was, in one move, and the
    // window's own first stop (the sidebar's first button) never has it.
    void aReturnDueWhileTheWindowIsAwayWaitsForIt_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("hide");
        for (const bool hide : { false, true }) {
            const QString away = hide ? QStringLiteral(", window hidden") : QStringLiteral(", other window");
            QTest::newRow(qPrintable(QStringLiteral("create-task sheet") + away)) << "create-task sheet"
                                                                                  << "New tab" << hide;
            QTest::newRow(qPrintable(QStringLiteral("automation editor") + away)) << "automation editor"
                                                                                  << "Edit" << hide;
            QTest::newRow(qPrintable(QStringLiteral("rename field") + away)) << "rename field"
                                                                             << "New tab" << hide;
        }
    }
    void aReturnDueWhileTheWindowIsAwayWaitsForIt()
    {
        QFETCH(QString, what);
        QFETCH(QString, from);
        QFETCH(bool, hide);
        const ReaderListening reader;
        if (!reader.on)
            QSKIP("accessibility cannot be switched on for this platform");
        ActiveDemoWindow demo(wideWindow);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        const bool editor = what == QLatin1String("automation editor");
        if (editor)
            QVERIFY(openScreen(*demo.demo.app, QStringLiteral("automation")));
        QWidget* start = nullptr;
        QTRY_VERIFY((start = shownStop(window, from)) != nullptr);
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focusIsIn(start));
        if (editor) {
            press(window, Qt::Key_Space);
            QTRY_VERIFY(shownNamed(window, "zelmor::AutomationEditorCard"));
        } else if (what == QLatin1String("create-task sheet")) {
            press(window, Qt::Key_N, Qt::ControlModifier);
            QTRY_VERIFY(shownNamed(window, "zelmor::CreateTaskSheet"));
        } else {
            press(window, Qt::Key_K, Qt::ControlModifier);
            QTRY_VERIFY(demo.demo.app->root()->commandPalette()->isPresented());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Rename task"));
            press(window, Qt::Key_Return);
            QTRY_VERIFY(QApplication::focusWidget()
                && QApplication::focusWidget()->objectName() == QLatin1String("worktreeRenameField"));
        }
        waitForFocusToSettle();

        // The card closes and, before it has faded, the user leaves the
        // window (the rename field is left as the window goes).
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        other.resize(300, 200);
        QElapsedTimer sinceClose;
        if (what != QLatin1String("rename field")) {
            press(window, Qt::Key_Escape);
            QVERIFY(focusReturnsPending() > 0);
        }
        sinceClose.start();
        if (hide) {
            window.hide();
            QTRY_VERIFY(!window.isVisible());
        } else {
            other.show();
            QApplication::setActiveWindow(&other);
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QVERIFY2(sinceClose.elapsed() < cardFocusReturnDelayMs, qPrintable(QString::number(sinceClose.elapsed())));
        QVERIFY(!window.isActiveWindow());
        // Past the card's moment, and whatever it set off.
        QTRY_VERIFY(sinceClose.elapsed() > cardFocusReturnDelayMs + 50);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!window.isActiveWindow());

        // Back in the window.
        FocusTrail trail;
        AccessibleEventRecorder recorder;
        if (hide)
            window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        waitForFocusToSettle();
        const QStringList told = toldFocus(recorder);
        qInfo().noquote() << "back in the window, told:" << told.join(QStringLiteral(" > "))
                          << "| focus:" << describe(QApplication::focusWidget());
        QVERIFY2(QApplication::focusWidget() == start,
            qPrintable(describe(QApplication::focusWidget()) + QStringLiteral("; trail: ")
                + trail.stops().join(QStringLiteral(" > "))));
        QVERIFY2(told.size() == 1, qPrintable(told.join(QStringLiteral(" > "))));
        QCOMPARE(told.constFirst(),
            QStringLiteral("%1 (%2)").arg(accessibleName(start)).arg(int(QAccessible::Button), 0, 16));
        QVERIFY2(!trail.stops().join(QLatin1Char('|')).contains(QStringLiteral("Collapse navigation")),
            qPrintable(trail.stops().join(QStringLiteral(" > "))));
    }

    // A new terminal tab's first line is written at the width the terminal
    // shows at, not at the size of a view not yet laid out.
    void aNewTerminalWritesItsFirstLineAtItsWidth()
    {
        ActiveDemoWindow demo;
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
        ActiveDemoWindow demo;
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

    // A modal card blurs the whole screen behind it: the inspector, a
    // terminal, the diff and Home's cards as much as the rest, also after
    // each of them repaints itself while the card shows. No paint warning is
    // written meanwhile.
    void aCardBlursEverythingBehindIt_data()
    {
        QTest::addColumn<QString>("behind");
        QTest::addColumn<QString>("card");
        QTest::newRow("task, palette") << ""
                                       << "palette";
        QTest::newRow("task, create task") << ""
                                           << "create task";
        QTest::newRow("home, palette") << "home"
                                       << "palette";
        QTest::newRow("diff, palette") << "diff"
                                       << "palette";
        QTest::newRow("automation, editor") << ""
                                            << "automation editor";
    }
    void aCardBlursEverythingBehindIt()
    {
        QFETCH(QString, behind);
        QFETCH(QString, card);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Pp]ainter|QWidgetEffectSource")));
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppRootView* root = demo.app->root();
        if (!behind.isEmpty())
            QVERIFY(openScreen(*demo.app, behind));
        // The screen as it is without a card, on the window too.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        QWidget* screen = root->phaseScreen();
        const QImage alone = screen->grab().toImage();
        QVERIFY(openScreen(*demo.app, card));
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        QCOMPARE(root->phaseScreen(), screen);
        QVERIFY(root->modalBackdrop());
        QTRY_VERIFY(root->modalBackdrop()->isVisible());
        QCOMPARE(root->modalBackdrop()->geometry(), screen->geometry());
        QVERIFY(!screen->graphicsEffect());

        // Every opaque part of the screen asks to be painted again, as a
        // terminal's caret or a list's row does, and so does the whole of it;
        // the window paints them on its next turn.
        for (QWidget* part : screen->findChildren<QWidget*>()) {
            if (part->isVisible() && (part->autoFillBackground() || part->testAttribute(Qt::WA_OpaquePaintEvent)))
                part->update();
        }
        screen->parentWidget()->update();
        QCoreApplication::processEvents();

        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        QCOMPARE(shown.devicePixelRatio(), 1.0);
        const QStringList sharp
            = sharpPatches(window, shown, alone, screen->mapTo(&window, QPoint(0, 0)), shownCard(window));
        QVERIFY2(sharp.isEmpty(), qPrintable(sharp.join(QStringLiteral("; "))));
        pictureWindow(window,
            QStringLiteral("card-%1").arg(QString::fromLatin1(QTest::currentDataTag())
                                              .replace(QStringLiteral(", "), QStringLiteral("-"))
                                              .replace(QLatin1Char(' '), QLatin1Char('-'))));

        // A window resized under the card is grabbed again at its new size.
        window.resize(1200, 760);
        QTRY_COMPARE(root->modalBackdrop()->geometry(), screen->geometry());
        // The blur is kept at half a pixel per point: an odd side is a point over.
        const auto blurCovers = [&] {
            const QSize blurred = root->modalBackdrop()->blurredStill().deviceIndependentSize().toSize();
            return blurred.width() >= screen->width() && blurred.width() <= screen->width() + 1
                && blurred.height() >= screen->height() && blurred.height() <= screen->height() + 1;
        };
        QTRY_VERIFY(blurCovers());
    }

    // While a card shows, the menu bar cannot be used and looks it: its
    // titles are drawn in the tertiary ink, in light and dark alike.
    void theMenuBarBehindACardLooksOff_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theMenuBarBehindACardLooksOff()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto& window = static_cast<QMainWindow&>(demo.app->window());
        QWidget* bar = window.menuWidget();
        QVERIFY(bar);
        const Appearance appearance = dark ? Appearance::dark : Appearance::light;
        const QColor usable = strongestInk(*bar);
        QCOMPARE(usable.rgb(), ZelmorPalette::textPrimary().resolve(appearance).rgb());

        QVERIFY(openScreen(*demo.app, QStringLiteral("palette")));
        QVERIFY(!bar->isEnabled());
        QCOMPARE(strongestInk(*bar).rgb(), ZelmorPalette::textTertiary().resolve(appearance).rgb());
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // Tab walks the connect-repository sheet as it is laid out: the search
    // field, each repository row, then Cancel; Shift+Tab walks back.
    void theConnectRepositorySheetTabsInReadingOrder()
    {
        ActiveDemoWindow demo;
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QVERIFY(openSheetScreen(*demo.demo.app, QStringLiteral("connect repository by click")));
        QScrollArea* list = nullptr;
        QTRY_VERIFY((list = window.findChild<QScrollArea*>(QStringLiteral("githubRepoList"))) && list->isVisible());
        QList<QAbstractButton*> rows;
        for (QAbstractButton* row : list->widget()->findChildren<QAbstractButton*>()) {
            if (row->isVisibleTo(list) && (row->focusPolicy() & Qt::TabFocus))
                rows.append(row);
        }
        QVERIFY(rows.size() >= 2);
        QAbstractButton* cancel = shownNamedButton(window, QStringLiteral("cancelAdd"));
        QVERIFY(cancel);
        auto* search = window.findChild<QLineEdit*>(QStringLiteral("repoSearch"));
        QVERIFY(search && search->isVisible());

        search->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(search->hasFocus());
        for (QAbstractButton* row : std::as_const(rows)) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == row, qPrintable(describe(QApplication::focusWidget())));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() == cancel, qPrintable(describe(QApplication::focusWidget())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(QApplication::focusWidget() == rows.last(), qPrintable(describe(QApplication::focusWidget())));
        for (qsizetype i = 0; i < rows.size(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(focusIsIn(search), qPrintable(describe(QApplication::focusWidget())));
    }

    // The window shown again, restored after it was minimised or shown after
    // it was hidden, lives on: as it shows, its root sets the window's last
    // resort for focus whose control went again while Qt walks the window's
    // children, and none of them may go meanwhile (under the tests freed
    // memory is overwritten, so a child read after it went ends the run).
    // After it, focus whose control went still comes to the pane in front,
    // through the window's one last resort.
    void theWindowShownAgainKeepsItsLastResort_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("minimised and restored") << true;
        QTest::newRow("hidden and shown") << false;
    }
    void theWindowShownAgainKeepsItsLastResort()
    {
        QFETCH(bool, minimise);
        ActiveDemoWindow demo;
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        const auto fallbacks = [&window] {
            return window.findChildren<QObject*>(QStringLiteral("zelmorFocusFallback"), Qt::FindDirectChildrenOnly);
        };
        QCOMPARE(fallbacks().size(), 1);
        const QPointer<QObject> fallback = fallbacks().constFirst();
        for (int round = 0; round < 2; ++round) {
            if (minimise) {
                window.showMinimized();
                QTRY_VERIFY(window.isMinimized());
                window.showNormal();
            } else {
                window.hide();
                QTRY_VERIFY(!window.isVisible());
                window.show();
            }
            QTRY_VERIFY(window.isVisible() && !window.isMinimized());
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        // Focus whose control went comes to the pane in front, shown.
        waitForFocusToSettle();
        QWidget* front = shownNamed(window, "zelmor::MainWorkspaceView");
        QVERIFY(front);
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        QVERIFY(!QApplication::focusWidget());
        giveFocusToFront(&window);
        QTRY_VERIFY2(focusIsIn(front) && QApplication::focusWidget()->isVisible(),
            qPrintable(describe(QApplication::focusWidget())));
        QVERIFY(window.isVisible() && window.isActiveWindow());
        // The window kept the one last resort it had.
        QVERIFY(fallback);
        QCOMPARE(fallbacks().size(), 1);
        QCOMPARE(fallbacks().constFirst(), fallback.data());
    }

    // The sidebar's header starts at the pane's edge: no empty strip is kept
    // for window buttons the window manager draws in its own title bar.
    void theSidebarHeaderStartsAtItsEdge()
    {
        ActiveDemoWindow demo;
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
