/*
 * Drives the shortcut recorder dialog with scripted key events and checks what it shows, which
 * candidate it holds and what it saves. A harness owns an in-memory store, the dialog and a fake
 * saver, and turns short scripts into key presses and releases. Tests then read the dialog's
 * labels, message and candidate, and after that the store and the list of saved maps. Unless a
 * test rebinds it, newTask starts from its default, Ctrl N, which is why that value turns up
 * whenever a script confirms nothing.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "features/shortcuts/ui/ShortcutRecorderView.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Modifier = ZelmorShortcutBinding::Modifier;
using Kind = ZelmorAppCommand::Kind;
using Store = ZelmorKeyboardShortcutStore;
using BindingMap = Store::BindingMap;
using Recorder = ShortcutRecorderView;

namespace {

struct KeyName {
    QString name;
    Qt::Key key;
};

const QList<KeyName> modifierKeys { { u"ctrl"_s, Qt::Key_Control }, { u"alt"_s, Qt::Key_Alt },
    { u"shift"_s, Qt::Key_Shift }, { u"super"_s, Qt::Key_Super_L } };

// Names outside the table fall back to their first character in upper case, because Qt's key codes
// for letters equal the character codes: "k" gives 0x4B, which is Qt::Key_K. A longer name must be
// in the table, or "home" would silently become H. The name must not be empty, since at(0) needs a
// character.
Qt::Key keyNamed(const QString& name)
{
    static const QHash<QString, Qt::Key> named { { u"return"_s, Qt::Key_Return }, { u"enter"_s, Qt::Key_Enter },
        { u"escape"_s, Qt::Key_Escape }, { u"up"_s, Qt::Key_Up }, { u"f5"_s, Qt::Key_F5 }, { u"tab"_s, Qt::Key_Tab } };
    if (named.contains(name))
        return named.value(name);
    return Qt::Key(name.toUpper().at(0).unicode());
}

QString describe(const std::optional<ZelmorShortcutBinding>& binding)
{
    return binding ? shortcut_keys::keycapLabels(*binding).join(u' ') : u"none"_s;
}

// A recorder for one command over an in-memory store, with a saver that
// records what it was asked and answers with a record stamped 9000.
struct RecorderHarness {
    // Declaration order matters from here on: the store is built from defaults, and the recorder,
    // which points to the store and whose saver captures this harness, is destroyed before both
    // the store and saved.
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    Store store { defaults };
    QList<BindingMap> saved;
    std::unique_ptr<Recorder> recorder;
    Qt::KeyboardModifiers held;

    explicit RecorderHarness(ZelmorAppCommand command = ZelmorAppCommand(Kind::newTask))
    {
        // The user is set before the dialog exists, with no overrides and stamp 1000, so newTask
        // starts from its default and the answer's 9000 is newer.
        store.setUser(u"u1"_s, {}, 1000);
        recorder = std::make_unique<Recorder>(command, &store, [this](BindingMap bindings) {
            saved.append(bindings);
            return answer(bindings);
        });
        recorder->show();
        recorder->activateWindow();
    }

    // The map is passed by value, so the coroutine frame keeps its own copy, and as a static
    // function it refers to nothing in the harness.
    static QCoro::Task<std::optional<KeyboardShortcutPreferences>> answer(BindingMap bindings)
    {
        co_return KeyboardShortcutPreferences { bindings, 9000 };
    }

    // Steps separated by blanks: "+ctrl" and "-ctrl" press and release a
    // modifier; "dk" and "uk" press and release a key with the modifiers held.
    void play(const QString& script)
    {
        for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
            // Return or Escape may close the dialog partway through; the remaining steps are then
            // dropped.
            if (!recorder->isVisible())
                return;
            // Only the first character is the action, so "dup" presses the Up key, while "up"
            // releases P.
            const QString name = step.mid(1);
            const auto modifier = std::find_if(modifierKeys.cbegin(), modifierKeys.cend(),
                [&name](const KeyName& entry) { return entry.name == name; });
            if (modifier != modifierKeys.cend()) {
                const Qt::KeyboardModifier flag = ShortcutKeyEvent::modifierOfKey(modifier->key);
                if (step.startsWith(u'+')) {
                    // The flag is added before the press and removed before the release, so a
                    // modifier's press event carries its own flag and its release event doesn't.
                    // Later keys get whatever is still held.
                    held |= flag;
                    QTest::keyPress(recorder.get(), modifier->key, held);
                } else {
                    held &= ~flag;
                    QTest::keyRelease(recorder.get(), modifier->key, held);
                }
            } else if (step.startsWith(u'd')) {
                QTest::keyPress(recorder.get(), keyNamed(name), held);
            } else {
                QTest::keyRelease(recorder.get(), keyNamed(name), held);
            }
        }
    }
};

} // namespace

// Qt Test runs the private slots as tests, with scripts_data supplying the rows for scripts. Each
// test and each row builds its own harness, so no binding or saved map carries over.
class ShortcutRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithTheBindingInForce()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        QCOMPARE(h.recorder->displayedLabels(), (QStringList { u"Ctrl"_s, u"N"_s }));
        QCOMPARE(h.recorder->messageLine(), Recorder::initialMessage);
        QVERIFY(!h.recorder->candidateConfirmed());
        QVERIFY(h.recorder->saveButton()->isEnabled());
    }

    // Follows one recording through its states: a held modifier, a pending combination once K is
    // pressed, and confirmation when K is released. Letting go of Ctrl afterwards must not undo
    // it.
    void recordingAsTheMessagesGo()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        h.play(u"+ctrl"_s);
        QCOMPARE(h.recorder->displayedLabels(), QStringList { u"Ctrl"_s });
        QCOMPARE(h.recorder->message(), Recorder::modifierMessage);
        h.play(u"dk"_s);
        QCOMPARE(h.recorder->displayedLabels(), (QStringList { u"Ctrl"_s, u"K"_s }));
        QCOMPARE(h.recorder->message(), Recorder::pendingMessage);
        QCOMPARE(describe(h.recorder->candidate()), u"Ctrl N"_s); // not before the release
        h.play(u"uk"_s);
        QCOMPARE(h.recorder->message(), Recorder::confirmedMessage);
        QCOMPARE(h.recorder->candidate(), (ZelmorShortcutBinding { u"k"_s, { Modifier::command } }));
        h.play(u"-ctrl"_s);
        QCOMPARE(h.recorder->message(), Recorder::confirmedMessage);
        QCOMPARE(h.recorder->displayedLabels(), (QStringList { u"Ctrl"_s, u"K"_s }));
    }

    // caps is what the dialog shows and candidate is the binding it holds for saving; they part
    // when a combination is refused or still pending. For "dk" the dialog shows K, but the
    // candidate stays Ctrl N.
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("caps");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("candidate");
        // The combination is fixed when G goes down, so letting go of Ctrl first still confirms
        // Ctrl G.
        QTest::newRow("modifier released first")
            << u"+ctrl dg -ctrl ug"_s << u"Ctrl G"_s << Recorder::confirmedMessage << u"Ctrl G"_s;
        QTest::newRow("order of held modifiers is fixed") << u"+shift +super +alt dp up"_s << u"Alt Shift Super P"_s
                                                          << Recorder::confirmedMessage << u"Alt Shift Super P"_s;
        QTest::newRow("shift alone is refused")
            << u"+shift dk"_s << u"Shift K"_s << Recorder::needsModifierMessage << u"Ctrl N"_s;
        QTest::newRow("no modifier is refused") << u"dk"_s << u"K"_s << Recorder::needsModifierMessage << u"Ctrl N"_s;
        QTest::newRow("key that types nothing")
            << u"+ctrl dup"_s << u"Ctrl"_s << Recorder::needsCharacterMessage << u"Ctrl N"_s;
        QTest::newRow("refusal keeps the last confirmed")
            << u"+ctrl dg ug dup"_s << u"Ctrl"_s << Recorder::needsCharacterMessage << u"Ctrl G"_s;
        // Q with Ctrl alone isn't taken as a combination: labels and message stay as the Ctrl
        // press left them. Adding Shift, as in the next row, makes it recordable.
        QTest::newRow("ctrl-q keeps its meaning")
            << u"+ctrl dq"_s << u"Ctrl"_s << Recorder::modifierMessage << u"Ctrl N"_s;
        QTest::newRow("ctrl-shift-q is recorded")
            << u"+ctrl +shift dq uq"_s << u"Ctrl Shift Q"_s << Recorder::confirmedMessage << u"Ctrl Shift Q"_s;
        QTest::newRow("modifier tapped alone shows the candidate again")
            << u"+alt -alt"_s << u"Ctrl N"_s << Recorder::initialMessage << u"Ctrl N"_s;
        QTest::newRow("modifier clears a confirmation, candidate stays")
            << u"+ctrl dg ug -ctrl +alt -alt"_s << u"Ctrl G"_s << Recorder::initialMessage << u"Ctrl G"_s;
        QTest::newRow("return with ctrl is a combination")
            << u"+ctrl dreturn"_s << u"Ctrl"_s << Recorder::needsCharacterMessage << u"Ctrl N"_s;
        QTest::newRow("release of another key confirms nothing")
            << u"+ctrl dg uj"_s << u"Ctrl G"_s << Recorder::pendingMessage << u"Ctrl N"_s;
        QTest::newRow("taken combination warns")
            << u"+ctrl dt ut"_s << u"Ctrl T"_s << u"Already used by “New chat”"_s << u"Ctrl T"_s;
    }
    void scripts()
    {
        QFETCH(QString, script);
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        h.play(script);
        QTEST(h.recorder->displayedLabels().join(u' '), "caps");
        QTEST(h.recorder->messageLine(), "message");
        QTEST(describe(h.recorder->candidate()), "candidate");
        QVERIFY(h.recorder->isVisible());
    }

    void autoRepeatChangesNothing()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        h.play(u"+ctrl dk uk"_s);
        // Built by hand because QTest::keyPress can't mark an event as auto-repeat. J differs from
        // the recorded K, so a repeat that got through would show in the labels.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, u"j"_s, true);
        QApplication::sendEvent(h.recorder.get(), &repeat);
        QCOMPARE(h.recorder->displayedLabels(), (QStringList { u"Ctrl"_s, u"K"_s }));
        QCOMPARE(h.recorder->message(), Recorder::confirmedMessage);
    }

    void returnSavesAndUploadsWithTheRevision()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        // Ctrl is released before Return, since Return with Ctrl held is treated as a combination
        // and doesn't save.
        h.play(u"+ctrl dg ug -ctrl dreturn"_s);
        QVERIFY(!h.recorder->isVisible());
        QCOMPARE(h.recorder->result(), int(QDialog::Accepted));
        const ZelmorShortcutBinding ctrlG { u"g"_s, { Modifier::command } };
        QCOMPARE(h.saved, (QList<BindingMap> { { { u"newTask"_s, ctrlG } } }));
        // The saver has been called by the time the dialog is hidden, but its answer may be
        // applied later through the event loop, so this check polls.
        QTRY_VERIFY(!h.store.dirty()); // the answer was applied
        QCOMPARE(h.store.updatedAt(), qint64(9000));
        QCOMPARE(h.store.binding(ZelmorAppCommand(Kind::newTask)), ctrlG);
    }

    void savingTheBindingInForceStillUploads()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        QTest::mouseClick(h.recorder->saveButton(), Qt::LeftButton);
        QVERIFY(!h.recorder->isVisible());
        // One upload with an empty map, not an empty list of uploads: Ctrl N is newTask's default,
        // so saving it leaves no override to send.
        QCOMPARE(h.saved, QList<BindingMap> { BindingMap {} });
    }

    // Return must meet the same block as the disabled button, so the script presses it after the
    // warning and expects the dialog to stay open with nothing stored.
    void conflictBlocksSaving()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        h.play(u"+ctrl dt ut -ctrl"_s);
        QVERIFY(h.recorder->messageIsWarning());
        QVERIFY(!h.recorder->saveButton()->isEnabled());
        h.play(u"dreturn"_s);
        QVERIFY(h.recorder->isVisible());
        QVERIFY(h.saved.isEmpty());
        QVERIFY(!h.store.dirty());
    }

    void restoreDefaultTakenByAnotherCommand()
    {
        RecorderHarness h;
        const ZelmorShortcutBinding ctrlN { u"n"_s, { Modifier::command } };
        // Sets up the clash: newTask moves to Ctrl Alt P, which frees Ctrl N for newChat.
        // Restoring newTask's default then asks for a combination that is taken.
        h.store.setBinding({ u"p"_s, { Modifier::command, Modifier::option } }, ZelmorAppCommand(Kind::newTask));
        h.store.setBinding(ctrlN, ZelmorAppCommand(Kind::newChat));
        Recorder recorder(ZelmorAppCommand(Kind::newTask), &h.store, {});
        recorder.show();
        QCOMPARE(recorder.messageLine(), Recorder::initialMessage);
        QVERIFY(recorder.saveButton()->isEnabled());
        QTest::mouseClick(recorder.restoreButton(), Qt::LeftButton);
        QCOMPARE(recorder.candidate(), std::optional(ctrlN));
        QVERIFY(recorder.candidateConfirmed());
        QCOMPARE(recorder.messageLine(), u"Already used by “New chat”"_s);
        QVERIFY(recorder.messageIsWarning());
        QVERIFY(!recorder.saveButton()->isEnabled());
        // The warning follows the store: once New chat moves away, Save is possible.
        h.store.setBinding({ u"y"_s, { Modifier::command } }, ZelmorAppCommand(Kind::newChat));
        QCOMPARE(recorder.messageLine(), Recorder::confirmedMessage);
        QVERIFY(recorder.saveButton()->isEnabled());
    }

    void escapeClosesEvenWhilePending()
    {
        RecorderHarness h;
        QVERIFY(QTest::qWaitForWindowActive(h.recorder.get()));
        h.play(u"+ctrl dk"_s);
        QCOMPARE(h.recorder->message(), Recorder::pendingMessage);
        // Ctrl is still held and K is still pending, yet Escape closes the dialog as a rejection
        // instead of being read as a combination.
        h.play(u"descape"_s);
        QVERIFY(!h.recorder->isVisible());
        QCOMPARE(h.recorder->result(), int(QDialog::Rejected));
        QVERIFY(h.saved.isEmpty());
        QVERIFY(!h.store.dirty());
    }

    void closeAndCancelStoreNothing()
    {
        for (const bool viaClose : { true, false }) {
            RecorderHarness h;
            // The recording is confirmed before the click, so there is a new candidate that both
            // buttons must discard.
            h.play(u"+ctrl dk uk -ctrl"_s);
            QTest::mouseClick(viaClose ? h.recorder->closeButton() : h.recorder->cancelButton(), Qt::LeftButton);
            QVERIFY(!h.recorder->isVisible());
            QVERIFY(!h.store.dirty());
            QVERIFY(h.saved.isEmpty());
        }
    }

    void controlsAreNamed()
    {
        RecorderHarness h;
        QCOMPARE(h.recorder->closeButton()->accessibleName(), u"Cancel shortcut customisation"_s);
        QCOMPARE(h.recorder->saveButton()->accessibleName(), u"Save shortcut"_s);
        QCOMPARE(h.recorder->restoreButton()->accessibleName(), u"Restore default"_s);
    }
};

ZELMOR_REGISTER_TEST(ShortcutRecorderTest)

} // namespace zelmor::test

#include "tst_ShortcutRecorder.moc"
