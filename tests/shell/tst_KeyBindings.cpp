// The demo window's keys: each key sequence has one binding wherever the
// focus is (two that match at once make Qt fire neither, and one that starts
// another leaves the longer one out of reach), Ctrl+F reaches the
// transcript's find bar from the composer and from the transcript, and an
// edit of the pull request's title is kept in the demo with nothing sent.

#include "DemoScreens.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/conversation/ui/TranscriptFindBar.h"
#include "features/pullrequests/PrEditor.h"
#include "features/pullrequests/PullRequestEditorArea.h"
#include "features/pullrequests/ui/PrWorkspaceView.h"
#include "features/worktrees/WorktreesArea.h"
#include "shell/AppRootView.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// One key sequence bound in the window: by an action or a shortcut, with the
// context it is live in and the widget that context is taken from.
struct WindowKeyBinding {
    QKeySequence sequence;
    Qt::ShortcutContext context = Qt::WindowShortcut;
    QWidget* widget = nullptr;
    QString owner;
};

QString bindingContextName(Qt::ShortcutContext context)
{
    switch (context) {
    case Qt::WidgetShortcut:
        return QStringLiteral("widget");
    case Qt::WidgetWithChildrenShortcut:
        return QStringLiteral("widget with children");
    case Qt::WindowShortcut:
        return QStringLiteral("window");
    case Qt::ApplicationShortcut:
        return QStringLiteral("application");
    }
    return QString();
}

// The widgets a menu's actions answer in: those its own action is placed on
// (a menu bar, or the menu holding it as a submenu), followed up to widgets
// that are not menus. A menu placed nowhere is a popup whose keys live only
// while it is open; it gives none.
QList<QWidget*> menuHosts(QMenu* menu, int depth = 0)
{
    QList<QWidget*> hosts;
    if (depth > 8)
        return hosts;
    for (QObject* object : menu->menuAction()->associatedObjects()) {
        if (auto* outer = qobject_cast<QMenu*>(object))
            hosts += menuHosts(outer, depth + 1);
        else if (auto* widget = qobject_cast<QWidget*>(object))
            hosts.append(widget);
    }
    return hosts;
}

// Every key sequence of the window's actions (its own, its widgets', its
// menus') and of its shortcuts whose widget is shown.
QList<WindowKeyBinding> windowKeyBindings(QWidget& window)
{
    QList<QAction*> actions = window.findChildren<QAction*>();
    actions += window.actions();
    for (QWidget* widget : window.findChildren<QWidget*>())
        actions += widget->actions();
    QList<WindowKeyBinding> bindings;
    QSet<QAction*> seen;
    for (QAction* action : std::as_const(actions)) {
        if (seen.contains(action) || action->shortcuts().isEmpty())
            continue;
        seen.insert(action);
        QList<QWidget*> hosts;
        for (QObject* object : action->associatedObjects()) {
            if (auto* menu = qobject_cast<QMenu*>(object))
                hosts += menuHosts(menu);
            else if (auto* widget = qobject_cast<QWidget*>(object))
                hosts.append(widget);
        }
        QSet<QWidget*> counted;
        for (QWidget* host : std::as_const(hosts)) {
            if (counted.contains(host) || !host->isVisible() || host->window() != &window)
                continue;
            counted.insert(host);
            const QString owner = QStringLiteral("action \"%1\" on %2").arg(action->text(), describe(host));
            for (const QKeySequence& sequence : action->shortcuts())
                bindings.append({ sequence, action->shortcutContext(), host, owner });
        }
    }
    // A button's key (its mnemonic too) is a shortcut of the button's window.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->shortcut().isEmpty() || !button->isVisible())
            continue;
        bindings.append({ button->shortcut(), Qt::WindowShortcut, button,
            QStringLiteral("button \"%1\" %2").arg(button->text(), describe(button)) });
    }
    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        auto* widget = qobject_cast<QWidget*>(shortcut->parent());
        if (!widget || !widget->isVisible())
            continue;
        const QString owner = QStringLiteral("shortcut on %1").arg(describe(widget));
        for (const QKeySequence& sequence : shortcut->keys())
            bindings.append({ sequence, shortcut->context(), widget, owner });
    }
    bindings.removeIf([](const WindowKeyBinding& binding) { return binding.sequence.isEmpty(); });
    return bindings;
}

// Whether one sequence is the other or begins it ("Ctrl+K" begins
// "Ctrl+K, Ctrl+S"): Qt then fires neither of the same two, and a key that
// begins a longer sequence takes its first chord, so the longer one is never
// reached.
bool sequencesCollide(const QKeySequence& a, const QKeySequence& b)
{
    return a.matches(b) != QKeySequence::NoMatch || b.matches(a) != QKeySequence::NoMatch;
}

// Whether some focus in the window matches both bindings' contexts.
bool bindingsOverlap(const WindowKeyBinding& a, const WindowKeyBinding& b)
{
    if (a.context == Qt::ApplicationShortcut || b.context == Qt::ApplicationShortcut)
        return true;
    if (a.widget->window() != b.widget->window())
        return false;
    if (a.context == Qt::WindowShortcut || b.context == Qt::WindowShortcut)
        return true;
    const auto covers = [](const WindowKeyBinding& outer, const WindowKeyBinding& inner) {
        return outer.widget == inner.widget
            || (outer.context == Qt::WidgetWithChildrenShortcut && outer.widget->isAncestorOf(inner.widget));
    };
    return covers(a, b) || covers(b, a);
}

// Each pair of bindings of one key sequence, or of a sequence and one it
// begins, that a focus matches at once.
QStringList bindingClashes(QWidget& window)
{
    const QList<WindowKeyBinding> bindings = windowKeyBindings(window);
    QStringList clashes;
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        for (qsizetype j = i + 1; j < bindings.size(); ++j) {
            const WindowKeyBinding& a = bindings.at(i);
            const WindowKeyBinding& b = bindings.at(j);
            if (!sequencesCollide(a.sequence, b.sequence) || !bindingsOverlap(a, b))
                continue;
            clashes << QStringLiteral("%1: %2 (%3) and %4: %5 (%6)")
                           .arg(a.sequence.toString(), a.owner, bindingContextName(a.context), b.sequence.toString(),
                               b.owner, bindingContextName(b.context));
        }
    }
    return clashes;
}

// The window's picture, light and dark, beside the test program.
void pictureKeyWindow(QWidget& window, const QString& name)
{
    const Appearance was = ZelmorAppearance::shared().appearance();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        QTest::qWait(50);
        const QImage image = window.grab().toImage();
        image.save(QCoreApplication::applicationDirPath()
            + QStringLiteral("/keys-%1-%2.png")
                  .arg(name, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    ZelmorAppearance::shared().setAppearanceSetting(was);
}

// The demo window with a task open, active.
bool openActiveTask(DemoWindow& demo)
{
    if (!demo.openTask())
        return false;
    QWidget& window = demo.app->window();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

class tst_KeyBindings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // No two bindings of the window share a key, and none begins another's
    // sequence, where a focus matches both, with each screen of the demo
    // window shown in turn.
    void eachKeyHasOneBinding_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("workspace") << QString();
        for (const QString& screen : everyScreen())
            QTest::newRow(qPrintable(screen)) << screen;
    }
    void eachKeyHasOneBinding()
    {
        QFETCH(QString, screen);
        DemoWindow demo;
        QVERIFY(openActiveTask(demo));
        if (!screen.isEmpty())
            QVERIFY2(openScreen(*demo.app, screen), qPrintable(screen + QStringLiteral(" does not show")));
        const QStringList clashes = bindingClashes(demo.app->window());
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    }

    // Ctrl+F opens the transcript's find bar with the keyboard in its field,
    // from the composer and from the transcript.
    void ctrlFOpensTheFindBar_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("composer") << QStringLiteral("composer");
        QTest::newRow("transcript") << QStringLiteral("transcript");
    }
    void ctrlFOpensTheFindBar()
    {
        QFETCH(QString, from);
        DemoWindow demo;
        QVERIFY(openActiveTask(demo));
        QWidget& window = demo.app->window();
        auto* conversation = shown<ConversationView>(window);
        auto* composer = shown<ComposerView>(window);
        QVERIFY(conversation && composer);
        QWidget* start = from == QLatin1String("composer") ? static_cast<QWidget*>(composer->editor())
                                                           : static_cast<QWidget*>(conversation->transcript());
        start->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(QApplication::focusWidget()
            && (QApplication::focusWidget() == start || start->isAncestorOf(QApplication::focusWidget())));
        QVERIFY(!conversation->isFindVisible());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(conversation->findBar()->isVisible());
        QVERIFY(conversation->isFindVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(conversation->findBar()->field()));
        pictureKeyWindow(window, QStringLiteral("find-from-") + from);
    }

    // Demo data has no service: an edit of the pull request's title stays in
    // the field and the editor, and its save (the one each edit's autosave
    // runs once due) sends nothing and ends nothing.
    void theDemoKeepsAnEditedPullRequestTitle()
    {
        DemoWindow demo;
        QVERIFY(openActiveTask(demo));
        QWidget& window = demo.app->window();
        AppModel& model = demo.app->model();
        const std::optional<Worktree> worktree = model.area<WorktreesArea>().selectedWorktree();
        QVERIFY(worktree);
        PrEditor& editor = model.area<PullRequestEditorArea>().pullRequestEditor(*worktree);
        editor.autosaveDelay = std::chrono::milliseconds(5);
        QVERIFY(openScreen(*demo.app, QStringLiteral("checks")));
        PrWorkspaceView* pane = nullptr;
        QTRY_VERIFY((pane = shown<PrWorkspaceView>(window)) != nullptr);
        QLineEdit* title = pane->titleField();
        QTRY_VERIFY(!title->text().isEmpty());
        const QString edited = title->text() + QStringLiteral(" now");

        title->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(title->hasFocus());
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, QStringLiteral(" now"));
        QTest::keyClick(title, Qt::Key_Tab);
        QTRY_VERIFY(!title->hasFocus());
        const TaskOutcome<bool> saved = settle(editor.save());
        QVERIFY(saved.succeeded());
        QCOMPARE(*saved.value, false);

        QVERIFY(window.isVisible());
        QCOMPARE(title->text(), edited);
        QCOMPARE(editor.state().draft.title, edited);
        QVERIFY(editor.state().dirty);
        QVERIFY(!editor.state().saving);
    }
};

ZELMOR_REGISTER_TEST(tst_KeyBindings)
#include "tst_KeyBindings.moc"
