/*
 * Drives the shortcuts sheet, its recorder and the command dispatcher with real key and mouse
 * events. The filter is tested first as a plain function. The sheet tests then go through a
 * harness that holds a store, a sheet and a saver that accepts whatever it gets, and they check
 * the selection, the visible rows and the recorder being opened or closed. Key tests wait for the
 * window to become active, since keys follow the focus. The last tests press shortcuts in a plain
 * window and save pictures of the sheet and the recorder.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "features/shortcuts/ui/KeyboardShortcutsView.h"
#include "features/shortcuts/ui/ShortcutCommandDispatcher.h"
#include "features/shortcuts/ui/ShortcutKeycaps.h"
#include "features/shortcuts/ui/ShortcutRecorderView.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Modifier = ZelmorShortcutBinding::Modifier;
using Kind = ZelmorAppCommand::Kind;
using Store = ZelmorKeyboardShortcutStore;
using BindingMap = Store::BindingMap;
using Sheet = KeyboardShortcutsView;

namespace {

// Turns commands into their ids, so a failed comparison prints readable names.
QStringList ids(const QList<ZelmorAppCommand>& commands)
{
    QStringList list;
    for (const ZelmorAppCommand& command : commands)
        list.append(command.id());
    return list;
}

// Answers at once with the same bindings and a fixed time, which lets the store turn clean after a
// change. The map is taken by value, so the coroutine owns its copy.
QCoro::Task<std::optional<KeyboardShortcutPreferences>> acceptEverything(BindingMap bindings)
{
    co_return KeyboardShortcutPreferences { bindings, 9000 };
}

// Member order is part of the design: the store is built from the defaults and the sheet from a
// pointer to the store. Destruction runs the other way, so the sheet is gone before the store it
// points to.
struct SheetHarness {
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    Store store { defaults };
    Sheet sheet { &store, acceptEverything };

    SheetHarness()
    {
        store.setUser(u"u1"_s, {}, 1000);
        sheet.show();
        // This merely asks for activation. Tests still wait with qWaitForWindowActive before they
        // send keys.
        sheet.activateWindow();
    }
    // Sends the text straight to the search field, whichever widget has the focus.
    void type(const QString& text) { QTest::keyClicks(sheet.searchField(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to the widget that has the focus, as they would from a real keyboard, and to the
        // sheet itself when none has it. This way the tests also cover the sheet taking arrows and
        // Return while the search field is focused.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &sheet;
        QTest::keyClick(target, key, modifiers);
    }
};

} // namespace

class ShortcutsSheetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filtering_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("commands");
        // The blanks around the query are dropped before matching: "  tab " finds the same titles
        // as "tab".
        QTest::newRow("blanks around a word") << u"  tab "_s << QStringList { u"Chats"_s }
                                              << QStringList { u"previousChat"_s, u"nextChat"_s, u"closeChatTab"_s };
        QTest::newRow("capitals") << u"TASK"_s << QStringList { u"Create"_s, u"Tasks"_s }
                                  << QStringList { u"newTask"_s, u"selectTask1"_s, u"selectTask2"_s, u"selectTask3"_s,
                                         u"selectTask4"_s, u"selectTask5"_s, u"selectTask6"_s, u"selectTask7"_s,
                                         u"selectTask8"_s, u"selectTask9"_s };
        // The id commandPalette contains this word, yet nothing is found, because ids are not
        // searched.
        QTest::newRow("titles only, not identifiers") << u"palette"_s << QStringList {} << QStringList {};
        QTest::newRow("nothing") << u"zzz"_s << QStringList {} << QStringList {};
    }
    void filtering()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, sections);
        QStringList titles;
        QList<ZelmorAppCommand> commands;
        // The commands of all sections are joined into one list, so the expected column is flat
        // and in sheet order. A section without a match must be absent, or its title would show up
        // in titles.
        for (const Sheet::SectionCommands& entry : Sheet::filteredSections(query)) {
            titles.append(shortcutSectionTitle(entry.section));
            commands.append(entry.commands);
        }
        QCOMPARE(titles, sections);
        QTEST(ids(commands), "commands");
    }

    void blankQueryListsEverythingInSheetOrder()
    {
        // A query of blanks alone counts as no query and hides nothing.
        const QList<Sheet::SectionCommands> sections = Sheet::filteredSections(u"   "_s);
        QCOMPARE(sections.size(), 4);
        // Mostly the first or last command of a section is pinned, so a command added in the
        // middle does not break the test. The second section is spelled out in full.
        QCOMPARE(ids(sections.at(0).commands).last(), u"openSettings"_s);
        QCOMPARE(ids(sections.at(1).commands), (QStringList { u"newTask"_s, u"newChat"_s }));
        QCOMPARE(ids(sections.at(2).commands).first(), u"findInTranscript"_s);
        QCOMPARE(ids(sections.at(3).commands).first(), u"openInEditor"_s);
        QCOMPARE(ids(sections.at(3).commands).last(), u"selectTask9"_s);
    }

    void opensWithSearchFocusedAndPaletteSelected()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        // Focus can arrive a little after activation, so this check is retried and not made once.
        QTRY_VERIFY(h.sheet.searchField()->hasFocus());
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::commandPalette));
        // One row per listed command. Adding a command to the sheet means changing this count, and
        // the number of key presses in arrowsStopAtTheEnds may need another look.
        QCOMPARE(h.sheet.rows().size(), 27);
        QVERIFY(h.sheet.row(ZelmorAppCommand(Kind::commandPalette))->isSelected());
        QCOMPARE(h.sheet.objectName(), u"keyboardShortcutsSheet"_s);
        QCOMPARE(h.sheet.doneButton()->accessibleName(), u"Close keyboard shortcuts"_s);
        QCOMPARE(h.sheet.searchField()->accessibleName(), u"Search shortcuts"_s);
        QCOMPARE(h.sheet.searchField()->placeholderText(), u"Search shortcuts…"_s);
    }

    void searchingMovesTheSelectionIntoView()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        h.type(u" tab "_s);
        QCOMPARE(h.sheet.searchField()->text(), u" tab "_s); // typing reaches the field
        QCOMPARE(ids(h.sheet.visibleCommands()), (QStringList { u"previousChat"_s, u"nextChat"_s, u"closeChatTab"_s }));
        // The palette command, selected on opening, is not among the matches, so the selection
        // moves to the first one that is.
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::previousChat));
        // A selection already among the matches stays.
        h.key(Qt::Key_Down);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::nextChat));
        // "Chat" also matches newChat, which stands in an earlier section. The selection staying
        // on nextChat shows that it is not reset to the first match.
        h.sheet.searchField()->setText(u"Chat"_s);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::nextChat));
    }

    void noMatchKeepsTheSelection()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        // Moves off the command that is selected on opening, so that a kept selection can be told
        // from a reset one.
        h.key(Qt::Key_Down);
        h.sheet.searchField()->setText(u"Zq "_s);
        // The message quotes the query as typed, with its capital and trailing blank, although
        // matching ignores both.
        QCOMPARE(h.sheet.emptyMessage(), u"No shortcuts match “Zq ”."_s);
        QVERIFY(h.sheet.rows().isEmpty());
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::showKeyboardShortcuts));
        // A selection is still held but its row is not shown, so Return must not open the recorder
        // for it.
        h.key(Qt::Key_Return);
        QVERIFY(!h.sheet.customizingCommand());
        h.key(Qt::Key_Down);
        h.key(Qt::Key_Up);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::showKeyboardShortcuts));
        QCOMPARE(h.sheet.searchField()->text(), u"Zq "_s); // the arrows were consumed
    }

    void arrowsStopAtTheEnds()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        h.key(Qt::Key_Up);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::commandPalette));
        // From the first of 27 rows, 26 presses reach the last. The other four check that the
        // selection stays there and does not wrap round.
        for (int i = 0; i < 30; ++i)
            h.key(Qt::Key_Down);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand::selectTask(9));
        // The last row was scrolled into view.
        QScrollBar* bar = h.sheet.listArea()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        // If the list fitted without scrolling, value and maximum would both be 0 and the
        // comparison above would prove nothing.
        QVERIFY(bar->maximum() > 0);
    }

    void modifiersDecideWhatTheListTakes()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        // Shift does not stop an arrow from moving the selection. Control with an arrow leaves it
        // where it is, and Alt with Return does not open the recorder.
        h.key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::showKeyboardShortcuts));
        h.key(Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::showKeyboardShortcuts));
        h.key(Qt::Key_Return, Qt::AltModifier);
        QVERIFY(!h.sheet.customizingCommand());
    }

    void pointerSelectsOnlyCustomiseOpens()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        // The same row pointer is used to the end of the test, so it relies on a change of
        // selection updating the rows in place and not rebuilding them.
        ShortcutReferenceRow* row = h.sheet.row(ZelmorAppCommand(Kind::newChat));
        QVERIFY(!row->customiseButton()->isVisible());
        // Clicks near the left edge, on the row itself and not on its button. The button appears
        // once the row is selected.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::newChat));
        QVERIFY(row->isSelected());
        QVERIFY(!h.sheet.customizingCommand());
        QVERIFY(row->customiseButton()->isVisible());
        QCOMPARE(row->customiseButton()->accessibleName(), u"Customise New chat"_s);
        QTest::mouseClick(row->customiseButton(), Qt::LeftButton);
        QCOMPARE(h.sheet.customizingCommand(), std::optional(ZelmorAppCommand(Kind::newChat)));
        QVERIFY(h.sheet.recorder());
        QCOMPARE(h.sheet.recorder()->command(), ZelmorAppCommand(Kind::newChat));
    }

    void hoveringSelects()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        ShortcutReferenceRow* row = h.sheet.row(ZelmorAppCommand(Kind::goBack));
        // The events are made by hand and sent directly, so the test does not depend on where the
        // real pointer is. The three points are the local, window and global positions.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(row, &enter);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::goBack));
        QVERIFY(row->isHovering());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QVERIFY(!row->isHovering());
        // Leaving ends the hover but keeps the selection, so the keyboard carries on from the row
        // last pointed at.
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::goBack));
    }

    void recordingFromTheKeyboardEndToEnd()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        h.type(u"new task"_s);
        h.key(Qt::Key_Return);
        QCOMPARE(h.sheet.customizingCommand(), std::optional(ZelmorAppCommand(Kind::newTask)));
        ShortcutRecorderView* recorder = h.sheet.recorder();
        QVERIFY(recorder);
        QVERIFY(QTest::qWaitForWindowActive(recorder));
        // While the recorder is open the sheet's key monitor is taken out, so that recorded keys
        // cannot also move the list. It must be back once the recorder closes, which is checked
        // further down.
        QVERIFY(!h.sheet.monitor()->isInstalled());

        // Keys go to the recorder alone: the list and the search stay as they were.
        QTest::keyPress(recorder, Qt::Key_Down);
        QTest::keyRelease(recorder, Qt::Key_Down);
        // The combination is sent as separate presses and releases, as a keyboard would. The
        // confirming message is checked after both keys are up, and the binding is taken over with
        // Return.
        QTest::keyPress(recorder, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(recorder, Qt::Key_G, Qt::ControlModifier);
        QTest::keyRelease(recorder, Qt::Key_G, Qt::ControlModifier);
        QTest::keyRelease(recorder, Qt::Key_Control);
        QCOMPARE(recorder->message(), ShortcutRecorderView::confirmedMessage);
        QCOMPARE(h.sheet.searchField()->text(), u"new task"_s);
        QCOMPARE(h.sheet.selectedCommand(), ZelmorAppCommand(Kind::newTask));
        QTest::keyClick(recorder, Qt::Key_Return);

        QTRY_VERIFY(!h.sheet.customizingCommand());
        QVERIFY(h.sheet.isVisible());
        QVERIFY(h.sheet.monitor()->isInstalled());
        // Qt's Control modifier is recorded as Modifier::command, hence command in a binding
        // called ctrlG.
        const ZelmorShortcutBinding ctrlG { u"g"_s, { Modifier::command } };
        QCOMPARE(h.store.binding(ZelmorAppCommand(Kind::newTask)), ctrlG);
        // The change makes the store dirty until the saver's answer has been taken in, so this too
        // is retried.
        QTRY_VERIFY(!h.store.dirty());
        // The rebuilt row shows the new binding.
        QCOMPARE(h.sheet.row(ZelmorAppCommand(Kind::newTask))->binding(), ctrlG);
    }

    void escapeClosesTheRecorderThenTheSheet()
    {
        SheetHarness h;
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        h.key(Qt::Key_Return);
        // Closing may delete the recorder. A QPointer turns null then, where a plain pointer would
        // dangle.
        QPointer<ShortcutRecorderView> recorder = h.sheet.recorder();
        QVERIFY(recorder);
        QVERIFY(QTest::qWaitForWindowActive(recorder));
        QTest::keyClick(recorder, Qt::Key_Escape);
        QTRY_VERIFY(!h.sheet.customizingCommand());
        QVERIFY(h.sheet.isVisible());
        // Leaving with Escape records nothing, so there is nothing to upload.
        QVERIFY(!h.store.dirty());
        // The second Escape goes to whichever widget has the focus, so the sheet has to be active
        // again first.
        QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
        h.key(Qt::Key_Escape);
        QVERIFY(!h.sheet.isVisible());
        QCOMPARE(h.sheet.result(), int(QDialog::Rejected));
    }

    void pressedShortcutsPostTheirCommands()
    {
        auto defaults = std::make_shared<MemoryDefaultsStore>();
        Store store(defaults);
        QWidget window;
        ShortcutCommandDispatcher dispatcher(&window, &store);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QObject context;
        QStringList posted;
        // Listens for every command and not just the three pressed below, so a key that sets off
        // the wrong command, or two at once, shows up in the list.
        for (const ZelmorAppCommand& command : ZelmorAppCommand::allCommands()) {
            NotificationCenter::defaultCenter().addObserver(
                command.commandNotificationName(), &context, [&posted, command](const QVariant& object) {
                    // Writes the id, followed by a colon and the value if the notification carries
                    // one. Control+3 therefore gives "selectTask3:3", while the palette gives its
                    // id alone. The command is captured by copy because the callback outlives this
                    // turn of the loop.
                    posted << command.id() + (object.isValid() ? u":"_s + object.toString() : QString());
                });
        }
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(posted, (QStringList { u"commandPalette"_s, u"selectTask3:3"_s, u"goBack"_s }));

        // A rebinding takes over at once; the old combination is free.
        posted.clear();
        store.setBinding({ u"p"_s, { Modifier::command, Modifier::option } }, ZelmorAppCommand(Kind::newTask));
        // The former combination must now post nothing. If it still worked, newTask would be
        // listed twice.
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(posted, QStringList { u"newTask"_s });
        QCOMPARE(dispatcher.action(ZelmorAppCommand(Kind::newTask))->shortcut(),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    }

    // Pictures of the sheet and the recorder, light and dark, for looking at.
    void screenshots()
    {
        // The pictures land next to the test program, so they do not depend on the working
        // directory.
        const QString folder = QCoreApplication::applicationDirPath() + u"/shortcut-screens"_s;
        QVERIFY(QDir().mkpath(folder));
        QList<QImage> sheets;
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            // The appearance setting is shared by the whole process, which is why it is set back
            // to none after the loop.
            ZelmorAppearance::shared().setAppearanceSetting(appearance);
            SheetHarness h;
            ZelmorAppearance::shared().applyTo(&h.sheet);
            h.store.setBinding({ u"p"_s, { Modifier::command, Modifier::option } }, ZelmorAppCommand(Kind::newTask));
            QVERIFY(QTest::qWaitForWindowActive(&h.sheet));
            // Moves the selection down two rows, so the picture shows a selected row other than
            // the first.
            h.key(Qt::Key_Down);
            h.key(Qt::Key_Down);
            const QString name = appearance == Appearance::dark ? u"dark"_s : u"light"_s;
            const qreal ratio = h.sheet.devicePixelRatioF();
            const QString scale = ratio > 1 ? u"@2x"_s : QString();
            const QImage sheet = h.sheet.grab().toImage();
            QVERIFY(sheet.save(folder + u"/sheet-"_s + name + scale + u".png"_s));
            // Light is appended first and dark second. The comparison at the end relies on these
            // two positions.
            sheets.append(sheet);
            // Matches no title, which brings up the empty message for the second picture.
            h.type(u"qqq"_s);
            QVERIFY(h.sheet.grab().save(folder + u"/sheet-empty-"_s + name + scale + u".png"_s));

            // Built without the sheet and with an empty saver, since nothing is confirmed here and
            // so nothing needs saving.
            ShortcutRecorderView recorder(ZelmorAppCommand(Kind::newTask), &h.store, {});
            ZelmorAppearance::shared().applyTo(&recorder);
            recorder.show();
            QVERIFY(QTest::qWaitForWindowActive(&recorder));
            QVERIFY(recorder.grab().save(folder + u"/recorder-"_s + name + scale + u".png"_s));
            // Control+T is answered with a warning, and the picture has to be taken while that
            // warning is showing.
            QTest::keyPress(&recorder, Qt::Key_Control, Qt::ControlModifier);
            QTest::keyPress(&recorder, Qt::Key_T, Qt::ControlModifier);
            QTest::keyRelease(&recorder, Qt::Key_T, Qt::ControlModifier);
            QVERIFY(recorder.messageIsWarning());
            QVERIFY(recorder.grab().save(folder + u"/recorder-conflict-"_s + name + scale + u".png"_s));
        }
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
        // The appearance reaches the sheet's background.
        QVERIFY(sheets.at(0).pixelColor(5, 5) != sheets.at(1).pixelColor(5, 5));
    }
};

ZELMOR_REGISTER_TEST(ShortcutsSheetTest)

} // namespace zelmor::test

#include "tst_ShortcutsSheet.moc"
