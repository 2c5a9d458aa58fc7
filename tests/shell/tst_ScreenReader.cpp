// The demo window as a screen reader meets it: what the terminal tells while
// the user types and output arrives, one focused control where a search field
// leads a list, the account menu's first item, and page titles as headings.

#include "AccessibleEvents.h"
#include "DemoScreens.h"
#include "TestRegistry.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorMenuPanelList.h"
#include "features/files/ui/ChangesPane.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/tasks/ui/TaskStartPanelView.h"
#include "features/tasks/ui/TaskStartPicker.h"
#include "features/terminals/TerminalSurfaceStore.h"
#include "features/terminals/ui/TerminalView.h"
#include "features/workspace/WorkspaceArea.h"
#include "shell/CommandPaletteOverlay.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

#include <functional>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Every interface under `face` that is not hidden, depth first.
void walk(QAccessibleInterface* face, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0)
{
    // A hidden interface is skipped with everything below it. The null and validity checks matter
    // because child() may return nothing, and the depth limit ends the walk if the tree is very
    // deep or loops.
    if (!face || !face->isValid() || face->state().invisible || depth > 60)
        return;
    visit(face);
    const int count = face->childCount();
    for (int index = 0; index < count; ++index)
        walk(face->child(index), visit, depth + 1);
}

QAccessibleInterface* applicationFace()
{
    return QAccessible::queryAccessibleInterface(qApp);
}

bool isAncestorOrSelf(QAccessibleInterface* ancestor, QAccessibleInterface* face)
{
    // Climbs from face towards the root, starting with face itself, so equal arguments give true
    // and a null face gives false.
    for (; face; face = face->parent()) {
        if (face == ancestor)
            return true;
    }
    return false;
}

QString describeReaderNode(QAccessibleInterface* face)
{
    // The role is printed in hex: a list item named General reads 22 "General".
    return face ? QStringLiteral("%1 \"%2\"").arg(int(face->role()), 0, 16).arg(face->text(QAccessible::Name))
                : QStringLiteral("none");
}

// What reports the focus in the application's tree: empty when it is one
// element and those that contain it (a list and its focused row), else the
// elements that compete.
QString competingFocus(QAccessibleInterface* expected)
{
    // Collected first and judged afterwards, so that the last check can also tell when expected
    // itself does not report the focus.
    QList<QAccessibleInterface*> focused;
    walk(applicationFace(), [&](QAccessibleInterface* face) {
        if (face->state().focused)
            focused.append(face);
    });
    QStringList competing;
    for (QAccessibleInterface* face : std::as_const(focused)) {
        // With a row as expected, the list around it may report focus too; with a search field as
        // expected, a focused row elsewhere counts as competing.
        if (!isAncestorOrSelf(face, expected))
            competing << describeReaderNode(face);
    }
    if (!focused.contains(expected))
        competing << QStringLiteral("(not focused: %1)").arg(describeReaderNode(expected));
    return competing.join(QStringLiteral(", "));
}

// Replays the text events on the text a reader had before them.
QString replayed(QString text, const QList<RecordedAccessibleEvent>& events)
{
    for (const RecordedAccessibleEvent& event : events) {
        // Caret moves change no text.
        if (event.type == QAccessible::TextCaretMoved)
            continue;
        // The removed text must really stand at the event's position. Otherwise the marker
        // returned here makes the caller's comparison fail and shows what did not fit.
        if (text.mid(event.position, event.removed.size()) != event.removed)
            return QStringLiteral("<%1 not at %2>").arg(event.removed).arg(event.position);
        // One replace covers all three kinds: with "$ " before, inserting "l" at 2 gives "$ l"; a
        // removal has an empty inserted part, an update has both.
        text.replace(event.position, event.removed.size(), event.inserted);
    }
    return text;
}

// The whole text as a reader gets it, through the accessible interface and not from the terminal's
// own buffer.
QString readableText(TerminalView* view)
{
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view)->textInterface();
    return text->text(0, text->characterCount());
}

// Filters a recorder down to what concerns the text; the caret is included because the tests check
// where it ends up.
const QList<QAccessible::Event> textEvents { QAccessible::TextInserted, QAccessible::TextRemoved,
    QAccessible::TextUpdated, QAccessible::TextCaretMoved };

} // namespace

// Each test opens a DemoWindow with a task, brings up a screen or menu and reads the result
// through QAccessible. AccessibleEventRecorder gives the events told since it was made or last
// cleared, and replayed() and competingFocus() turn events and tree into something that can be
// compared.
class tst_ScreenReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, since without accessibility no events
        // would be told.
        if (!setAccessibilityActive(true))
            QSKIP("accessibility cannot be switched on for this platform");
    }

    void cleanupTestCase() { setAccessibilityActive(false); }

    // Keys typed into the terminal come back from the shell (the demo's
    // echoes) and are told as inserted text, once, with the caret after them;
    // so is the output of the command. Replaying the events on the text a reader had gives
    // the text the terminal shows.
    void theTerminalTellsTypingAndOutput()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QVERIFY(openScreen(*demo.app, QStringLiteral("terminal")));
        TerminalView* view = nullptr;
        // The assignment sits inside the condition so that each retry looks for the view again.
        QTRY_VERIFY((view = shown<TerminalView>(demo.app->window())) != nullptr);
        TerminalSurfaceStore* store = view->surface();
        QTRY_VERIFY(store->session() && store->isAttached());
        QTRY_VERIFY(!readableText(view).isEmpty());
        view->setFocus(Qt::TabFocusReason);
        // Announcements are delayed, so one left from opening the screen has to be out before the
        // snapshot; told later, it would be replayed on text that already contains it.
        QTRY_VERIFY(!view->announcementPending());
        const QString before = readableText(view);

        AccessibleEventRecorder recorder;
        // Asks the recorder anew on each call, so the waits below see events as they arrive.
        const auto told = [&] { return recorder.of(view, textEvents); };
        const auto insertedText = [&] {
            QString all;
            for (const RecordedAccessibleEvent& event : told())
                all += event.inserted;
            return all;
        };
        QTest::keyClicks(view, QStringLiteral("ls"));
        // The s is typed last, so its arrival means both echoes were told.
        QTRY_VERIFY2(insertedText().contains(QLatin1String("s")), qPrintable(insertedText()));
        QTRY_VERIFY(!view->announcementPending());
        // Exact equality catches a key told twice, which the contains() above would let through.
        QCOMPARE(insertedText(), QStringLiteral("ls"));
        // Nothing may be missing or misplaced: the old text plus the events must equal what is
        // readable now.
        QCOMPARE(replayed(before, told()), readableText(view));
        QCOMPARE(told().last().type, QAccessible::TextCaretMoved);
        // The last event must carry the caret's final place, not one from the middle of the
        // output.
        QCOMPARE(told().last().cursor, QAccessible::queryAccessibleInterface(view)->textInterface()->cursorPosition());
        QCOMPARE(told().last().role, QAccessible::Terminal);

        QTest::keyClick(view, Qt::Key_Return);
        // Plays the part of the command's output, written straight to the surface and ending in a
        // new prompt.
        store->writeOrQueue("README.md  src\r\n$ ", {});
        QTRY_VERIFY2(insertedText().contains(QLatin1String("README.md  src")), qPrintable(insertedText()));
        QTRY_VERIFY(!view->announcementPending());
        QCOMPARE(replayed(before, told()), readableText(view));
        QCOMPARE(told().last().cursor, QAccessible::queryAccessibleInterface(view)->textInterface()->cursorPosition());
    }

    // Output that floods the screen in one turn is told as one change (the
    // lines that scrolled away, then what is new), not line by line, and
    // still adds up to what the terminal shows.
    void aFloodOfOutputIsToldAsOneChange()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QVERIFY(openScreen(*demo.app, QStringLiteral("terminal")));
        TerminalView* view = nullptr;
        QTRY_VERIFY((view = shown<TerminalView>(demo.app->window())) != nullptr);
        TerminalSurfaceStore* store = view->surface();
        QTRY_VERIFY(store->session() && store->isAttached());
        QTRY_VERIFY(!readableText(view).isEmpty());
        QTRY_VERIFY(!view->announcementPending());
        const QString before = readableText(view);

        AccessibleEventRecorder recorder;
        const auto told = [&] { return recorder.of(view, textEvents); };
        // The loop never returns to the event loop, so the 500 writes can be gathered into a
        // single announcement.
        for (int index = 0; index < 500; ++index)
            store->writeOrQueue("line " + QByteArray::number(index) + "\r\n", {});
        // Indexes run from 0 to 499, so this is the last line written.
        QTRY_VERIFY(readableText(view).contains(QLatin1String("line 499")));
        // Without a first event, nothing pending could also mean that nothing has been told yet.
        QTRY_VERIFY(!told().isEmpty());
        QTRY_VERIFY(!view->announcementPending());
        QCOMPARE(replayed(before, told()), readableText(view));
        QStringList kinds;
        // For the failure message only: type in hex, position, then the lengths removed and
        // inserted, as in type@0-120+80.
        for (const RecordedAccessibleEvent& event : told())
            kinds << QStringLiteral("%1@%2-%3+%4")
                         .arg(int(event.type), 0, 16)
                         .arg(event.position)
                         .arg(event.removed.size())
                         .arg(event.inserted.size());
        // One change: the lines that scrolled away, what is new, the caret.
        QVERIFY2(told().size() <= 3, qPrintable(kinds.join(QLatin1Char(' '))));
    }

    // A search field leading a list keeps the focus: the list's current row
    // is told as its selection, and no row reports the focus the field holds.
    // A list that lost the focus keeps no focused row either, and finds its
    // row again when the focus comes back.
    void oneControlHoldsTheFocus_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("palette") << "palette";
        QTest::newRow("task start picker") << "task start picker";
        QTest::newRow("changes list") << "changes";
    }
    void oneControlHoldsTheFocus()
    {
        QFETCH(QString, screen);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        AccessibleEventRecorder recorder;
        QVERIFY(openScreen(*demo.app, screen));
        QWidget& window = demo.app->window();

        if (screen == QLatin1String("changes")) {
            // shownNamed finds by class name and returns a plain widget, so the name and the cast
            // have to agree.
            auto* changes = static_cast<ChangesPane*>(shownNamed(window, "zelmor::ChangesPane"));
            QVERIFY(changes);
            QListView* list = changes->list();
            // With a single row, Down could not move.
            QTRY_VERIFY(list->model()->rowCount() > 1);
            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            QTest::keyClick(list, Qt::Key_Down);
            const int row = list->currentIndex().row();
            QVERIFY(row >= 0);
            QAccessibleInterface* listFace = QAccessible::queryAccessibleInterface(list);
            // While the list has the focus, its current row is told as the focused child.
            QVERIFY(listFace->focusChild());
            QVERIFY(listFace->focusChild()->state().focused);

            // The focus leaves for the inspector's tab strip.
            QWidget* elsewhere = window.findChild<QWidget*>(QStringLiteral("inspectorTabs"));
            QVERIFY(elsewhere && elsewhere->isVisible());
            // The strip itself if Tab can reach it, else the first visible child that Tab can
            // reach.
            QWidget* stop = elsewhere->focusPolicy() & Qt::TabFocus ? elsewhere : nullptr;
            for (QWidget* child : elsewhere->findChildren<QWidget*>()) {
                if (!stop && child->isVisible() && (child->focusPolicy() & Qt::TabFocus))
                    stop = child;
            }
            QVERIFY(stop);
            stop->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(stop->hasFocus());
            QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(stop);
            // A list row that still reports the focus would be listed here.
            const QString competing = competingFocus(holder);
            QVERIFY2(competing.isEmpty(), qPrintable(competing));

            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            // Losing the focus must not reset the current row, and the same row reports the focus
            // again.
            QCOMPARE(list->currentIndex().row(), row);
            QVERIFY(listFace->focusChild() && listFace->focusChild()->state().focused);
            // The rest concerns search fields that lead a list, which this screen does not test.
            return;
        }

        QLineEdit* field = nullptr;
        QWidget* list = nullptr;
        // Looks up the marked row afresh at each call, so it can be asked before and after a key
        // press. The two screens need different ways: palette rows are child interfaces of one
        // list widget, picker rows are button widgets of their own.
        std::function<QAccessibleInterface*()> highlighted;
        if (screen == QLatin1String("palette")) {
            auto* overlay = static_cast<CommandPaletteOverlay*>(shownNamed(window, "zelmor::CommandPaletteOverlay"));
            QVERIFY(overlay && overlay->panel());
            field = overlay->panel()->searchField();
            auto* rows = overlay->panel()->findChild<ZelmorMenuPanelList*>();
            list = rows;
            highlighted = [rows]() -> QAccessibleInterface* {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rows);
                for (int index = 0; index < face->childCount(); ++index) {
                    // The row is marked active, not focused, because the focus belongs to the
                    // field.
                    if (face->child(index)->state().active)
                        return face->child(index);
                }
                return nullptr;
            };
        } else {
            auto* picker = shown<TaskStartPicker>(window);
            QVERIFY(picker && picker->panel());
            TaskStartPanelView* panel = picker->panel();
            field = panel->searchField();
            list = panel->list();
            // Down needs a second row to go to.
            QTRY_VERIFY(panel->rowButtons().size() > 1);
            highlighted = [panel]() -> QAccessibleInterface* {
                for (TaskStartRowButton* row : panel->rowButtons()) {
                    if (row->isVisible() && row->isHighlighted())
                        return QAccessible::queryAccessibleInterface(row);
                }
                return nullptr;
            };
        }
        QVERIFY(field && list);
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY(highlighted() != nullptr);
        QAccessibleInterface* fieldFace = QAccessible::queryAccessibleInterface(field);
        QVERIFY(!fieldFace->text(QAccessible::Name).isEmpty());
        QString competing = competingFocus(fieldFace);
        QVERIFY2(competing.isEmpty(), qPrintable(competing));

        // The arrow keys move the selection; the field keeps the focus.
        recorder.clear();
        // Taken before the key press, to show that Down really changed the row.
        QAccessibleInterface* first = highlighted();
        QTest::keyClick(field, Qt::Key_Down);
        QAccessibleInterface* second = highlighted();
        QVERIFY(second && second != first);
        QVERIFY(second->state().selected);
        QVERIFY(!second->state().focused);
        QVERIFY(!first->state().selected);
        QVERIFY(field->hasFocus());
        competing = competingFocus(fieldFace);
        QVERIFY2(competing.isEmpty(), qPrintable(competing));
        bool toldSelection = false;
        for (const RecordedAccessibleEvent& event : recorder.events()) {
            // The focus never leaves the field, so any focus event here would pull a reader away
            // from it.
            QVERIFY2(event.type != QAccessible::Focus, qPrintable(QStringLiteral("focus told to ") + event.name));
            // Recorded events are matched to the row by its name.
            if (event.type == QAccessible::Selection && event.name == second->text(QAccessible::Name))
                toldSelection = true;
        }
        QVERIFY(toldSelection);
    }

    // The account menu opens on its first item: focused, named, and found in
    // the application's tree (the menu hangs under the control that opened it).
    void theAccountMenuOpensOnItsFirstItem()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto* menu = shown<OrgAccountMenu>(demo.app->window());
        QVERIFY(menu);
        // Made before the click, so the focus events of the opening are recorded.
        AccessibleEventRecorder recorder;
        QTest::mouseClick(menu, Qt::LeftButton);
        QTRY_VERIFY(menu->popover() && menu->popover()->isVisible());
        auto* list = menu->panel()->findChild<ZelmorMenuPanelList*>();
        QVERIFY(list);
        // The cast keeps both sides of QTRY_COMPARE of one type.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));

        QAccessibleInterface* listFace = QAccessible::queryAccessibleInterface(list);
        QVERIFY(!listFace->text(QAccessible::Name).isEmpty());
        QAccessibleInterface* item = listFace->focusChild();
        QVERIFY(item);
        const QString firstTitle = menu->options().constFirst().title;
        QCOMPARE(item->text(QAccessible::Name), firstTitle);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QVERIFY(item->state().focused);
        const QString competing = competingFocus(item);
        QVERIFY2(competing.isEmpty(), qPrintable(competing));

        // The last focus told is the item.
        QList<RecordedAccessibleEvent> focus;
        for (const RecordedAccessibleEvent& event : recorder.events()) {
            if (event.type == QAccessible::Focus)
                focus.append(event);
        }
        QVERIFY(!focus.isEmpty());
        // Focus may pass through other elements while the menu opens; what counts is where it
        // ends.
        QCOMPARE(focus.last().name, firstTitle);
        QCOMPARE(focus.last().role, QAccessible::ListItem);

        // Walking down from the application reaches it.
        bool found = false;
        // Compares pointers, so it must be the same interface that the list gave as its focus
        // child.
        walk(applicationFace(), [&](QAccessibleInterface* face) { found = found || face == item; });
        QVERIFY(found);
        QVERIFY(!QAccessible::queryAccessibleInterface(menu->popover())->text(QAccessible::Name).isEmpty());

        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isPresented());
    }

    // A page's title is a heading a reader can jump to.
    void pageTitlesAreHeadings_data()
    {
        // A section of -1 means the page is opened by its screen name; otherwise the number is
        // cast back to PrimarySection and screen stays empty.
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::newRow("automations") << int(PrimarySection::automations) << ""
                                     << "Automations";
        QTest::newRow("repositories") << int(PrimarySection::repos) << ""
                                      << "Repositories";
        QTest::newRow("workers") << int(PrimarySection::workers) << ""
                                 << "Workers";
        QTest::newRow("settings") << -1 << "settings general"
                                  << "General";
        QTest::newRow("settings members") << -1 << "settings members"
                                          << "Members";
    }
    void pageTitlesAreHeadings()
    {
        QFETCH(int, section);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        if (section >= 0)
            demo.app->model().area<WorkspaceArea>().setSelectedSection(PrimarySection(section));
        else
            QVERIFY(openScreen(*demo.app, screen));
        QStringList headings;
        // Starts over on each retry, because the page may still be building; headings then holds
        // the last pass for the failure message.
        const auto collect = [&] {
            headings.clear();
            walk(QAccessible::queryAccessibleInterface(&demo.app->window()), [&](QAccessibleInterface* face) {
                if (face->role() == QAccessible::Heading)
                    headings << face->text(QAccessible::Name);
            });
            return headings.contains(title);
        };
        QTRY_VERIFY2(collect(), qPrintable(headings.join(QStringLiteral(", "))));
    }
};

ZELMOR_REGISTER_TEST(tst_ScreenReader)
#include "tst_ScreenReader.moc"
