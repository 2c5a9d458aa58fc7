// Where the keyboard goes in the demo window when the user gives a command
// or presses Tab: a command that moves the focus puts it only in a control
// that shows in front, never behind settings, the assistant, a card or a tab
// that hides it, and a reader is told only of controls in sight; Tab and
// Shift+Tab go round the whole window on every screen, through the sidebar,
// the tab strip and every pane, and come back to where they started, passing
// nothing the assistant's panel is drawn over.

#include "../features/browser/FakeBrowserPage.h"
#include "AccessibleEvents.h"
#include "DemoScreens.h"
#include "KeysOutOfSight.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorFocusOrder.h"
#include "features/assistant/AssistantArea.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/browser/BrowserArea.h"
#include "features/browser/WorkspaceBrowserSession.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/terminals/TerminalWorkspaceSession.h"
#include "features/terminals/TerminalsArea.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/workspace/ui/ChatTabRow.h"
#include "features/workspace/ui/WorkspaceContainerView.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The text fields of the window that hold `text` while they are out of sight.
QStringList hiddenFieldsHolding(QWidget& window, const QString& text)
{
    QStringList holding;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible())
            continue;
        QString content;
        if (auto* edit = qobject_cast<QTextEdit*>(widget))
            content = edit->toPlainText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            content = plain->toPlainText();
        else if (auto* line = qobject_cast<QLineEdit*>(widget))
            content = line->text();
        if (content.contains(text))
            holding << describe(widget);
    }
    return holding;
}

// The part of `widget` its parents leave in sight, in the window's coordinates.
QRect shownRect(QWidget* widget)
{
    QRect rect = widget->rect();
    for (QWidget* at = widget; at->parentWidget() && !at->isWindow(); at = at->parentWidget())
        rect = rect.translated(at->pos()) & at->parentWidget()->rect();
    return rect;
}

// Whether the user sees `widget`: it shows, and what the pointer finds at
// the middle of it is the widget itself (or a part of it), not something
// drawn over it.
bool inSight(QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return false;
    const QRect shown = shownRect(widget);
    if (shown.isEmpty())
        return false;
    QWidget* hit = widget->window()->childAt(shown.center());
    return hit == widget || widget->isAncestorOf(hit);
}

// The controls a reader is told the focus came to while it lives (after an
// AccessibleEventRecorder made before it), and those of them out of sight
// both when told of and once the change has settled (or gone by then): a
// control told of as the assistant leaves over it, or before its new screen
// is laid out, is in sight by then.
class ToldOutOfSight {
public:
    ToldOutOfSight()
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&check);
    }
    ~ToldOutOfSight()
    {
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    ToldOutOfSight(const ToldOutOfSight&) = delete;
    ToldOutOfSight& operator=(const ToldOutOfSight&) = delete;
    QStringList outOfSight() const
    {
        QStringList out;
        for (const Told& told : m_told) {
            if (!told.seen && (!told.widget || !inSight(told.widget)))
                out << told.name;
        }
        return out;
    }

private:
    static void check(QAccessibleEvent* event)
    {
        if (!s_current)
            return;
        if (event->type() == QAccessible::Focus) {
            if (auto* widget = qobject_cast<QWidget*>(event->object()))
                s_current->m_told.append({ widget, describe(widget), inSight(widget) });
        }
        if (s_current->m_previous)
            s_current->m_previous(event);
    }
    static inline ToldOutOfSight* s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
    struct Told {
        QPointer<QWidget> widget;
        QString name;
        bool seen = false;
    };
    QList<Told> m_told;
};

// The assistant's panel, opened in `state` (floating or maximised) over the
// demo window, once it stands still: null when it does not show.
QWidget* openAssistant(ZelmorApplication& app, AssistantStore::PanelState state)
{
    auto* assistant = app.model().areaRegistry().find<AssistantArea>();
    if (!assistant)
        return nullptr;
    assistant->store().writePanelState(state);
    QWidget* overlay = nullptr;
    const bool shows = QTest::qWaitFor([&] {
        overlay = shown<AssistantPopupOverlay>(app.window());
        return overlay && shown<AssistantPanel>(*overlay)
            && !static_cast<AssistantPopupOverlay*>(overlay)->isEntering();
    });
    return shows ? overlay : nullptr;
}

// Waits until every call queued by what just changed has run and the focus
// has stopped moving.
void settle()
{
    QWidget* before = nullptr;
    int still = 0;
    for (int turn = 0; turn < 100 && still < 5; ++turn) {
        QTest::qWait(10);
        QWidget* now = QApplication::focusWidget();
        still = now == before ? still + 1 : 0;
        before = now;
    }
}

// The catalogue's commands whose default keys this test presses, and the
// window menu's Rename Task, which has none.
QStringList focusCommands()
{
    return { QStringLiteral("focusPromptComposer"), QStringLiteral("findInTranscript"), QStringLiteral("newChat"),
        QStringLiteral("previousChat"), QStringLiteral("nextChat"), QStringLiteral("closeChatTab"),
        QStringLiteral("selectTask1"), QStringLiteral("selectTask2"), QStringLiteral("goBack"),
        QStringLiteral("goForward"), QStringLiteral("toggleSidebar"), QStringLiteral("toggleInspector"),
        QStringLiteral("openSettings"), QStringLiteral("toggleAssistant"), QStringLiteral("commandPalette"),
        QStringLiteral("newTask"), QStringLiteral("copyConciseTranscript"), QStringLiteral("cancelRun"),
        QStringLiteral("Rename Task\u2026") };
}

// Gives one command as the user would: its default keys where the focus is,
// or the menu item that carries it.
bool giveCommand(QWidget& window, const QString& command)
{
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        for (QAction* action : main->menuBar()->findChildren<QAction*>(command)) {
            action->trigger();
            return true;
        }
    }
    const std::optional<ZelmorAppCommand> found = ZelmorAppCommand::fromID(command);
    if (!found)
        return false;
    const QKeySequence keys = shortcut_keys::keySequence(found->defaultBinding());
    if (keys.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    QTest::keySequence(focus ? focus : &window, keys);
    return true;
}

// A web page's widgets as the engine makes them: a view whose focus goes to
// an inner widget that takes every key, walks the page's own stops with Tab
// and, past the last of them, hands the focus on from the view.
class PageLikeView : public QWidget {
public:
    static constexpr int pageStops = 3;

    PageLikeView()
    {
        setObjectName(QStringLiteral("pageLikeView"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_inner = new Inner(this);
        column->addWidget(m_inner);
        setFocusProxy(m_inner);
    }
    QWidget* inner() const { return m_inner; }

private:
    class Inner : public QWidget {
    public:
        explicit Inner(PageLikeView* view)
            : QWidget(view)
            , m_view(view)
        {
            setObjectName(QStringLiteral("pageLikeInner"));
            setAccessibleName(QStringLiteral("Page"));
            setFocusPolicy(Qt::StrongFocus);
        }

    protected:
        bool event(QEvent* event) override
        {
            if (event->type() == QEvent::FocusIn)
                m_stop = 0;
            if (event->type() == QEvent::KeyPress) {
                auto* key = static_cast<QKeyEvent*>(event);
                const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
                if (tab && !(key->modifiers() & Qt::ControlModifier)) {
                    if (++m_stop < PageLikeView::pageStops)
                        return true;
                    m_stop = 0;
                    const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                    m_view->passOn(next);
                    return true;
                }
            }
            return QWidget::event(event);
        }

    private:
        PageLikeView* m_view;
        int m_stop = 0;
    };

    void passOn(bool next) { focusNextPrevChild(next); }

    Inner* m_inner;
};

// The browser tab's page, shown: `view` behind a loaded address. The page
// shows the view; the test keeps it.
QWidget* showPageLikeView(ZelmorApplication& app, PageLikeView* view)
{
    auto log = std::make_shared<FakePageLog>();
    log->view = view;
    auto session = std::make_shared<QPointer<WorkspaceBrowserSession>>();
    app.model().area<BrowserArea>().setPageFactory(
        [log, session](WorkspaceBrowserSession& made) -> std::unique_ptr<BrowserPage> {
            *session = &made;
            return std::make_unique<FakeBrowserPage>(log);
        });
    if (!openScreen(app, QStringLiteral("browser tab")))
        return nullptr;
    auto* address = app.window().findChild<QLineEdit*>(QStringLiteral("browserAddress"));
    if (!address)
        return nullptr;
    address->setFocus(Qt::MouseFocusReason);
    address->setText(QStringLiteral("http://127.0.0.1:9/"));
    QTest::keyClick(address, Qt::Key_Return);
    // The page commits the navigation, as an engine's does: the tab's
    // welcome gives way to it.
    if (!QTest::qWaitFor([session] { return !session->isNull(); }, 5000))
        return nullptr;
    (*session)->setURL(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    if (!QTest::qWaitFor([view] { return view->isVisible() && !view->visibleRegion().isEmpty(); }, 5000))
        return nullptr;
    return view->inner();
}

// A stop of the window a round of Tab passes: where it lies.
QString placeOf(WorkspaceContainerView* workspace, QWidget* stop)
{
    if (!workspace || !stop)
        return QStringLiteral("elsewhere");
    if (workspace->sidebar()->isAncestorOf(stop))
        return QStringLiteral("sidebar");
    if (workspace->mainView()->tabRow() && workspace->mainView()->tabRow()->isAncestorOf(stop))
        return QStringLiteral("tab strip");
    if (workspace->mainView()->isAncestorOf(stop))
        return QStringLiteral("main");
    if (workspace->inspector() && workspace->inspector()->isAncestorOf(stop))
        return QStringLiteral("inspector");
    if (workspace->settingsPlace() && workspace->settingsPlace()->isAncestorOf(stop))
        return QStringLiteral("settings");
    return QStringLiteral("elsewhere");
}

} // namespace

class tst_CommandFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // Each command that can move the focus, given while settings, the
    // assistant, a card or a terminal tab is in front, then letters typed:
    // none of them reaches a control out of sight (the composer behind
    // settings or a terminal tab, the find field behind settings, a rename
    // field in a hidden sidebar or under a card), a reader is told of no
    // control out of sight, and the focus is on a control that shows. Also
    // two changes that put the focus in a control without a key: the task's
    // rename asked for from elsewhere (the sidebar's menu, the palette),
    // which the chat header's field takes when no list edits the name, and
    // a terminal tab that comes live once a card has opened over it.
    void aCommandPutsTheFocusOnlyWhereItShows_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("command");
        for (const char* front : { "settings", "assistant", "card", "terminal tab" }) {
            for (const QString& command : focusCommands())
                QTest::addRow("%s, %s", front, qPrintable(command)) << QString::fromLatin1(front) << command;
        }
        for (const char* front : { "settings", "card", "assistant", "assistant maximised" })
            QTest::addRow("%s, rename asked for", front)
                << QString::fromLatin1(front) << QStringLiteral("rename asked for");
        QTest::addRow("card, terminal comes live") << QStringLiteral("card") << QStringLiteral("terminal comes live");
    }
    void aCommandPutsTheFocusOnlyWhereItShows()
    {
        QFETCH(QString, front);
        QFETCH(QString, command);
        ActiveDemoWindow demo;
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        // A terminal tab that is not live yet, whose pane claims the focus.
        QPointer<TerminalWorkspaceSession> late;
        if (command == QLatin1String("terminal comes live")) {
            auto* terminals = demo.model().areaRegistry().find<TerminalsArea>();
            QVERIFY(terminals);
            auto opening = terminals->openTerminal(100, 32, std::nullopt, true);
            TerminalSessionPane* pane = nullptr;
            QTRY_VERIFY((pane = shown<TerminalSessionPane>(window)) != nullptr);
            late = pane->session();
            QVERIFY(late);
            settle();
            late->setStatus(TerminalStatus::opening());
            settle();
        }
        // With the sidebar hidden no list of it edits the task's name: the
        // chat header's field takes the rename.
        if (command == QLatin1String("rename asked for") && shown<WorkspaceSidebar>(window)) {
            ZelmorAppCommand(ZelmorAppCommand::Kind::toggleSidebar).post();
            QTRY_VERIFY(!shown<WorkspaceSidebar>(window));
        }
        const QString screen = front == QLatin1String("settings") ? QStringLiteral("settings general")
            : front == QLatin1String("card")                      ? QStringLiteral("create task")
            : front.startsWith(QLatin1String("assistant"))        ? QStringLiteral("assistant")
                                                                  : front;
        QWidget* place = openScreen(*demo.demo.app, screen);
        QVERIFY(place);
        if (front == QLatin1String("assistant maximised"))
            QVERIFY((place = openAssistant(*demo.demo.app, AssistantStore::PanelState::maximized)) != nullptr);
        settle();
        // The place in front holds the focus, as it does for the user.
        if (!QApplication::focusWidget() || !place->isAncestorOf(QApplication::focusWidget())) {
            const QList<QWidget*> stops = focusStopsInReadingOrder(place);
            QVERIFY(!stops.isEmpty());
            stops.constFirst()->setFocus(Qt::TabFocusReason);
        }
        QTRY_VERIFY(QApplication::focusWidget());

        const ReaderListening reader;
        AccessibleEventRecorder recorder;
        const ToldOutOfSight toldOutOfSight;
        KeysOutOfSight outOfSight;
        if (command == QLatin1String("rename asked for")) {
            const std::optional<Worktree> task = demo.model().area<WorktreesArea>().selectedWorktree();
            QVERIFY(task);
            demo.model().area<WorktreesArea>().setRenamingWorktreeID(task->id);
        } else if (command == QLatin1String("terminal comes live")) {
            QVERIFY(late);
            late->setStatus(TerminalStatus::open());
        } else {
            QVERIFY(giveCommand(window, command));
        }
        settle();
        // The keys go where the user sees them.
        QWidget* typedInto = QApplication::focusWidget();
        QVERIFY2(!typedInto || inSight(typedInto), qPrintable(QStringLiteral("typing into ") + describe(typedInto)));
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &window, QStringLiteral("zq"));
        settle();
        QWidget* focus = QApplication::focusWidget();
        QStringList told;
        for (const RecordedAccessibleEvent& event : recorder.events()) {
            if (event.type == QAccessible::Focus)
                told << event.name;
        }
        qInfo().noquote() << "told:" << told.join(QStringLiteral(" > ")) << "| focus:" << describe(focus);
        QVERIFY2(toldOutOfSight.outOfSight().isEmpty(),
            qPrintable(QStringLiteral("told out of sight: ") + toldOutOfSight.outOfSight().join(QStringLiteral(", "))));
        QVERIFY2(outOfSight.reached().isEmpty(), qPrintable(outOfSight.reached().join(QStringLiteral(", "))));
        const QStringList hidden = hiddenFieldsHolding(window, QStringLiteral("zq"));
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
        QVERIFY2(!focus || focus->isVisible(), qPrintable(describe(focus)));
    }

    // Tab, and Shift+Tab, from the first stop of the window go round every
    // stop of the screen and come back to it: through the sidebar, the chat
    // tab strip and every pane that shows, the web page of a browser tab
    // too, at the window's least size and a roomy one. With the assistant's
    // panel open over a task, floating or maximised, they pass no stop it is
    // drawn over: round the panel and what it leaves uncovered, and while it
    // is maximised round the sidebar and the panel alone.
    void tabGoesRoundTheWholeWindow_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        const QStringList screens { QStringLiteral("task"), QStringLiteral("browser tab"), QStringLiteral("web page"),
            QStringLiteral("terminal tab"), QStringLiteral("document tab"), QStringLiteral("diff"),
            QStringLiteral("files"), QStringLiteral("changes"), QStringLiteral("terminal"), QStringLiteral("home"),
            QStringLiteral("automations"), QStringLiteral("repositories"), QStringLiteral("workers"),
            QStringLiteral("settings general"), QStringLiteral("assistant floating"),
            QStringLiteral("assistant maximised") };
        // The inspector's screens show beside the chat only in a roomy window.
        const QStringList inspector { QStringLiteral("document tab"), QStringLiteral("diff"), QStringLiteral("files"),
            QStringLiteral("changes"), QStringLiteral("terminal") };
        for (const QString& screen : screens) {
            for (const QSize size : { QSize(1040, 680), QSize(1440, 900) }) {
                if (size.width() < 1440 && inspector.contains(screen))
                    continue;
                QTest::addRow("%s, %dx%d", qPrintable(screen), size.width(), size.height()) << screen << size;
            }
        }
    }
    void tabGoesRoundTheWholeWindow()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        ActiveDemoWindow demo(size);
        QVERIFY(demo.open());
        QWidget& window = demo.window();
        QWidget* page = nullptr;
        const QPointer<PageLikeView> pageView = new PageLikeView;
        const auto dropPage = qScopeGuard([pageView] { delete pageView.data(); });
        QWidget* assistant = nullptr;
        if (screen == QLatin1String("web page"))
            QVERIFY((page = showPageLikeView(*demo.demo.app, pageView)) != nullptr);
        else if (screen.startsWith(QLatin1String("assistant ")))
            QVERIFY((assistant = openAssistant(*demo.demo.app,
                         screen.endsWith(QLatin1String("maximised")) ? AssistantStore::PanelState::maximized
                                                                     : AssistantStore::PanelState::open))
                != nullptr);
        else if (screen != QLatin1String("task"))
            QVERIFY(openScreen(*demo.demo.app, screen));
        settle();
        auto* workspace = shown<WorkspaceContainerView>(window);
        QVERIFY(workspace);
        // Where a keyboard user starts: the first stop of the window.
        const QList<QWidget*> stops = focusStopsInReadingOrder(&window);
        QVERIFY(!stops.isEmpty());
        QWidget* start = stops.constFirst();

        // The places a round must pass: each pane that shows a stop.
        QSet<QString> expected;
        for (QWidget* stop : stops) {
            if (!stop->visibleRegion().isEmpty())
                expected << placeOf(workspace, stop);
        }
        expected.remove(QStringLiteral("elsewhere"));
        // Where a stop lies under the assistant's panel, or outside the
        // sidebar and the panel while it is maximised.
        const auto hidden = [&](QWidget* stop) -> QString {
            if (!assistant || !stop || assistant->isAncestorOf(stop))
                return {};
            if (QRect(assistant->mapTo(&window, QPoint(0, 0)), assistant->size()).contains(shownRect(stop).center()))
                return QStringLiteral("under the assistant");
            // The sidebar and its divider lie before the panel's leading edge.
            if (screen.endsWith(QLatin1String("maximised"))
                && shownRect(stop).right() >= assistant->mapTo(&window, QPoint(0, 0)).x())
                return QStringLiteral("beside the sidebar and the panel");
            return {};
        };

        for (const bool forward : { true, false }) {
            start->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), start);
            const Qt::KeyboardModifiers modifiers = forward ? Qt::NoModifier : Qt::ShiftModifier;
            // What a reader is told on the way round, printed for the
            // assistant's rows.
            const ReaderListening reader;
            AccessibleEventRecorder recorder;
            int presses = 0;
            QStringList trail;
            QStringList covered;
            QSet<QString> passed;
            bool inAssistant = false;
            bool back = false;
            for (int press = 0; press < 400 && !back; ++press) {
                QWidget* from = QApplication::focusWidget();
                QVERIFY2(from, qPrintable(trail.join(QStringLiteral(" > "))));
                ++presses;
                QTest::keyClick(from, Qt::Key_Tab, modifiers);
                // A web page walks its own stops first.
                for (int inPage = 1;
                     from == page && QApplication::focusWidget() == from && inPage < 2 * PageLikeView::pageStops;
                     ++inPage)
                    QTest::keyClick(from, Qt::Key_Tab, modifiers);
                // A terminal keeps Tab for its shell: Ctrl+Tab is its way out.
                if (QApplication::focusWidget() == from)
                    QTest::keyClick(from, Qt::Key_Tab, modifiers | Qt::ControlModifier);
                QWidget* now = QApplication::focusWidget();
                back = now == start;
                trail << describe(now);
                passed << placeOf(workspace, now);
                if (const QString where = hidden(now); !where.isEmpty())
                    covered << describe(now) + QLatin1Char(' ') + where;
                inAssistant |= assistant && now && assistant->isAncestorOf(now);
            }
            const QString way = forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab");
            if (assistant) {
                QStringList told;
                for (const RecordedAccessibleEvent& event : recorder.events()) {
                    if (event.type == QAccessible::Focus)
                        told << event.name;
                }
                qInfo().noquote() << way << presses << "presses, told" << told.size()
                                  << "focus events:" << told.join(QStringLiteral(" > "));
            }
            if (page)
                QVERIFY2(trail.contains(describe(page)),
                    qPrintable(way + QStringLiteral(" never reaches the page: ") + trail.join(" > ")));
            QVERIFY2(back,
                qPrintable(QStringLiteral("%1 never back at %2: %3").arg(way, describe(start), trail.join(" > "))));
            for (const QString& place : std::as_const(expected))
                QVERIFY2(passed.contains(place),
                    qPrintable(QStringLiteral("%1 passes no stop of the %2: %3").arg(way, place, trail.join(" > "))));
            QVERIFY2(covered.isEmpty(),
                qPrintable(QStringLiteral("%1 lands out of sight: %2").arg(way, covered.join(QStringLiteral(", ")))));
            if (assistant)
                QVERIFY2(inAssistant,
                    qPrintable(way + QStringLiteral(" never reaches the assistant: ") + trail.join(" > ")));
        }
    }
};

ZELMOR_REGISTER_TEST(tst_CommandFocus)
#include "tst_CommandFocus.moc"
