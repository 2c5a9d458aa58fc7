/*
 * Drives LocalKeyEventMonitor with simulated key clicks, then checks how Qt key events are read
 * and how keycaps are laid out. The monitor tests share one pattern: build a window, wait until it
 * is active, attach a monitor to a host widget beside the focused text field, and click keys into
 * that field. A handler that returns true keeps the press from going further, while false lets it
 * through. Results are read from the handler's own record and, where it matters, from the text or
 * action the press did or did not reach.
 */
#include "TestRegistry.h"
#include "features/shortcuts/ui/LocalKeyEventMonitor.h"
#include "features/shortcuts/ui/ShortcutKeycaps.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Type = ShortcutKeyEvent::Type;

namespace {

// A window with a focused text field and a host for the monitor.
struct MonitorWindow {
    // Owns both widgets below through Qt parenting, so the raw pointers stay valid as long as this
    // struct. Declare it before a stack monitor: the monitor is then destroyed first, and the host
    // no longer has it to delete when the window goes.
    QWidget window;
    QLineEdit* field;
    QWidget* host;

    MonitorWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        host = new QWidget(&window);
        layout->addWidget(field);
        layout->addWidget(host);
        window.show();
        window.activateWindow();
        // The window may not be active yet. Qt remembers the choice and hands over focus on
        // activation, which is why the tests wait for an active window before the first key.
        field->setFocus();
    }
};

} // namespace

class KeyEventMonitorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void claimedEventsAreSwallowedOthersPassOn()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QList<ShortcutKeyEvent> seen;
        // Claims X alone but logs everything it is shown, so clicking A, X, B logs three events
        // and types only "ab". The list is captured by reference and has to outlive the monitor,
        // hence its earlier declaration.
        LocalKeyEventMonitor monitor(w.host, Type::keyDown, [&seen](const ShortcutKeyEvent& event) {
            seen.append(event);
            return event.key == Qt::Key_X;
        });
        QVERIFY(monitor.isInstalled());
        QTest::keyClick(w.field, Qt::Key_A);
        QTest::keyClick(w.field, Qt::Key_X);
        QTest::keyClick(w.field, Qt::Key_B);
        QCOMPARE(w.field->text(), u"ab"_s);
        // Each press reaches the handler once; key-up is not in the mask.
        QCOMPARE(seen.size(), 3);
        // Without Shift the text is lower case, although the key code is Key_X.
        QCOMPARE(seen.at(1).characters, u"x"_s);
    }

    void handlerSeesAPressOnceWhileItTravelsToParents()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        int calls = 0;
        // Qt offers an ignored press to the parent widget next, so one press is delivered to
        // several widgets in turn. The count must still be 1, or a handler's action would run
        // again for every parent.
        LocalKeyEventMonitor monitor(w.host, Type::keyDown, [&calls](const ShortcutKeyEvent&) {
            ++calls;
            return false;
        });
        // The text field ignores F5, so the press climbs to the window.
        QTest::keyClick(w.field, Qt::Key_F5);
        QCOMPARE(calls, 1);
    }

    void claimedPressDoesNotTriggerAnApplicationShortcut()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QAction action(&w.window);
        action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        w.window.addAction(&action);
        QSignalSpy triggered(&action, &QAction::triggered);
        bool claim = true;
        // Qt looks for a matching shortcut before it delivers the key press, so a claim has to
        // take effect at that earlier stage. The flag is read through a reference on each call,
        // which lets one monitor claim the first Ctrl+J and pass the second.
        LocalKeyEventMonitor monitor(w.host, Type::keyDown, [&claim](const ShortcutKeyEvent&) { return claim; });
        QTest::keyClick(w.field, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(triggered.size(), 0);
        // The same keys now trigger the action once, which shows that the zero above came from the
        // claim and not from a shortcut that could not fire.
        claim = false;
        QTest::keyClick(w.field, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(triggered.size(), 1);
    }

    void disabledMonitorNeverCallsItsHandler()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        int calls = 0;
        LocalKeyEventMonitor monitor(w.host, Type::keyDown, [&calls](const ShortcutKeyEvent&) {
            ++calls;
            return true;
        });
        // Disabling keeps the handler but takes the monitor out of the event path, so the first A
        // is typed. Once enabled again, the handler claims the second A and the text stays at a
        // single "a".
        monitor.setEnabled(false);
        QVERIFY(!monitor.isInstalled());
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(calls, 0);
        QCOMPARE(w.field->text(), u"a"_s);
        monitor.setEnabled(true);
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(calls, 1);
        QCOMPARE(w.field->text(), u"a"_s);
    }

    void replacedHandlerTakesTheNextEvent()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QStringList calls;
        LocalKeyEventMonitor monitor(w.host, Type::keyDown, [&calls](const ShortcutKeyEvent&) {
            calls << u"old"_s;
            return false;
        });
        // Swapped before any key arrives. Comparing the whole list below also rules out both
        // handlers running for one press.
        monitor.setHandler([&calls](const ShortcutKeyEvent&) {
            calls << u"new"_s;
            return false;
        });
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(calls, QStringList { u"new"_s });
    }

    void hiddenOrRemovedHostSeesNothing()
    {
        MonitorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        int calls = 0;
        // A separate host, because the test deletes it. The monitor is on the heap as well, since
        // deleting the host deletes it too; a stack object would be destroyed twice.
        auto* host = new QWidget(&w.window);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        host->show();
        auto* monitor = new LocalKeyEventMonitor(host, Type::keyDown, [&calls](const ShortcutKeyEvent&) {
            ++calls;
            return true;
        });
        QVERIFY(monitor->isInstalled());
        host->hide();
        QVERIFY(!monitor->isInstalled());
        // Typed, because the host is hidden. The next A is claimed, and B is typed once the host
        // is gone, which gives "ab" and one call in total.
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(calls, 0);
        host->show();
        QTest::keyClick(w.field, Qt::Key_A);
        QCOMPARE(calls, 1);
        delete host; // the monitor goes with it
        QTest::keyClick(w.field, Qt::Key_B);
        QCOMPARE(calls, 1);
        QCOMPARE(w.field->text(), u"ab"_s);
    }

    void keyEventsAsTheScreensReadThem_data()
    {
        // The first three columns build the event and the last three are the expected reading.
        // Enums are carried as int and cast back in the test.
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("heldAfter");
        QTest::addColumn<QString>("characters");
        QTest::newRow("letter with ctrl") << int(QEvent::KeyPress) << int(Qt::Key_K) << int(Qt::ControlModifier)
                                          << int(Type::keyDown) << int(Qt::ControlModifier) << u"k"_s;
        QTest::newRow("shifted punctuation") << int(QEvent::KeyPress) << int(Qt::Key_Question) << int(Qt::ShiftModifier)
                                             << int(Type::keyDown) << int(Qt::ShiftModifier) << u"?"_s;
        QTest::newRow("arrow types nothing") << int(QEvent::KeyPress) << int(Qt::Key_Up) << int(Qt::ControlModifier)
                                             << int(Type::keyDown) << int(Qt::ControlModifier) << QString();
        QTest::newRow("release") << int(QEvent::KeyRelease) << int(Qt::Key_K) << 0 << int(Type::keyUp) << 0 << u"k"_s;
        // A modifier key reads as flagsChanged for press and release alike, and the key itself
        // corrects the reported flags: Ctrl pressed with no flags counts as held, and Ctrl
        // released with Ctrl and Shift set leaves only Shift.
        QTest::newRow("ctrl down without its flag") << int(QEvent::KeyPress) << int(Qt::Key_Control) << 0
                                                    << int(Type::flagsChanged) << int(Qt::ControlModifier) << QString();
        QTest::newRow("ctrl up with its flag")
            << int(QEvent::KeyRelease) << int(Qt::Key_Control) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << int(Type::flagsChanged) << int(Qt::ShiftModifier) << QString();
        QTest::newRow("super down") << int(QEvent::KeyPress) << int(Qt::Key_Super_L) << 0 << int(Type::flagsChanged)
                                    << int(Qt::MetaModifier) << QString();
    }
    void keyEventsAsTheScreensReadThem()
    {
        QFETCH(int, eventType);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // No text is passed to the event, so the expected "k" and "?" have to come from the key
        // code, not from text().
        const QKeyEvent event(QEvent::Type(eventType), key, Qt::KeyboardModifiers(modifiers));
        const ShortcutKeyEvent read = ShortcutKeyEvent::from(event);
        QTEST(int(read.type), "type");
        QTEST(int(read.modifiers.toInt()), "heldAfter");
        QTEST(read.characters, "characters");
    }

    void keycapSizes()
    {
        for (const bool large : { false, true }) {
            const ShortcutKeycapLabels::Metrics m = ShortcutKeycapLabels::metrics(large);
            ShortcutKeycapLabels caps({ u"Ctrl"_s, u"Shift"_s, u"K"_s }, large);
            caps.resize(caps.sizeHint());
            const QList<QRectF> rects = caps.capRects();
            QCOMPARE(rects.size(), 3);
            // A one-character cap is exactly the minimum frame.
            QCOMPARE(rects.at(2).size(), QSizeF(m.minimumWidth, m.minimumHeight));
            // Longer labels get the padding on top of their text or the minimum.
            QVERIFY(rects.at(0).width() >= m.minimumWidth + 2 * m.padding);
            QVERIFY(rects.at(1).width() > rects.at(0).width());
            // QRectF::right() is left plus width, without the off-by-one of QRect, so this
            // distance is the gap itself.
            QCOMPARE(rects.at(1).left() - rects.at(0).right(), m.gap);
            // The hint rounds up so that a fractional last edge still fits: a right edge of 70.2
            // asks for 71.
            QCOMPARE(caps.sizeHint().width(), int(std::ceil(rects.last().right())));
        }
        ShortcutKeycapLabels empty({}, false);
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
        QVERIFY(empty.capRects().isEmpty());
    }
};

ZELMOR_REGISTER_TEST(KeyEventMonitorTest)

} // namespace zelmor::test

#include "tst_KeyEventMonitor.moc"
