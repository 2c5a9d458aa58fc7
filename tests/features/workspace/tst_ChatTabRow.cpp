// The workspace tab strip on a demo model: closing, reordering, renaming,
// marking unread, copying and the tab commands.

#include "TestRegistry.h"
#include "WorkspaceFixture.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPinnedTabStrip.h"
#include "features/browser/BrowserArea.h"
#include "features/chats/ChatsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/terminals/TerminalsArea.h"
#include "features/workspace/ui/ChatTabRow.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/workspace/ui/WorkspaceTabChip.h"
#include "features/workspace/ui/WorkspaceTabEntry.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"
#include "wiring/AppModelBrowserPorts.h"
#include "wiring/AppModelTerminalsPorts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Separators become "-", so one list comparison checks the grouping of a menu as well as the order
// of its titles.
QStringList actionTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Matches the exact title and returns the first hit, or nullptr when there is none. The callers
// here use the result at once, so the titles they pass must be spelled as the menu spells them.
QAction* actionNamed(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Loads `count` chats, "c1" on, and selects the first: more tabs than a
// narrow row shows.
void loadChats(WorkspaceWorld& world, int count)
{
    // The index serves as both the id suffix and the creation order, so "c1" is the oldest chat
    // and stands leftmost in the strip. The count must be at least 1, because first() may not be
    // called on an empty list.
    QList<Chat> chats;
    for (int index = 1; index <= count; ++index)
        chats.append(workspaceChat(QStringLiteral("c") + QString::number(index), index));
    world.load(chats);
    world.select(chats.first());
}

} // namespace

// Each test builds its own WorkspaceWorld, puts the model into the starting state, and only then
// creates the row, which takes its tabs from the model. The world is declared before the row, so
// the row is destroyed while the model it points to still exists. Slots ending in _data supply the
// rows for the test of the same name.
class ChatTabRowTest : public QObject {
    Q_OBJECT

private:
    // Chats created at 3, 1 and 2: the strip reads c1, c2, c3.
    QList<Chat> threeChats() const
    {
        // The model keeps this load order while the strip sorts by creation, so the two indexes
        // differ: in selectedWorktreeChats() c1 is at 1 and c2 at 2, whereas in the strip they
        // stand first and second.
        return { workspaceChat("c3", 3), workspaceChat("c1", 1), workspaceChat("c2", 2) };
    }

private Q_SLOTS:
    // All the state exists before the row does, so this checks what a new row reads from the model
    // rather than how it follows later changes. Documents come after the chats, and the draft
    // comes last.
    void stripShowsOpenChatsOldestFirstWithDocumentsAndDraft()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.openDocument("src/main.cpp", false);
        finish(world.model->area<WorktreesArea>().openDraft("w1"));
        ChatTabRow row(world.model.get(), {});
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c1", "chat:c2", "chat:c3", "document:file:src/main.cpp", "draft" }));
        QVERIFY(row.chip("draft")->state().inFront);
        QCOMPARE(row.chip("draft")->state().label, QStringLiteral("New chat"));
    }

    // With c2 closed, c1 (created at 1) and c3 (created at 3) remain, and the later one, c3, is
    // selected.
    void closingTheCurrentChatSelectsTheNewestRemaining()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c2", 2));
        ChatTabRow row(world.model.get(), {});
        // Closing removes only the tab. The model must still hold all three chats afterwards,
        // which is why the size check below expects 3 while the strip shows 2.
        row.closeChatTab(world.model->area<WorktreesArea>().selectedChat().value());
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c1", "chat:c3" }));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c3"));
        // The chat itself stays in the model.
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktreeChats().size(), 3);
    }

    // Here the newest chat is the one being closed, so a row that reselected after each close
    // would have to move off c2. The chat passed in is a newly built value, not the object that
    // was loaded.
    void closingAChatThatIsNotCurrentKeepsTheSelection()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c2", 2));
        ChatTabRow row(world.model.get(), {});
        row.closeChatTab(workspaceChat("c3", 3));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c2"));
        QVERIFY(!row.tabIDs().contains("chat:c3"));
    }

    // With no chat left to fall back on, the strip doesn't go empty: the draft is selected and
    // becomes the single tab.
    void closingTheOnlyChatOpensTheDraft()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        row.closeChatTab(workspaceChat("c1", 1));
        QVERIFY(world.model->area<WorktreesArea>().isDraftChatSelected());
        QCOMPARE(row.tabIDs(), QStringList({ "draft" }));
    }

    // The close command acts on what is in front. While a document covers the selected chat, the
    // document goes and the chat keeps both its tab and its selection.
    void closeCommandClosesTheDocumentInFrontFirst()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        world.openDocument("README.md", true);
        ChatTabRow row(world.model.get(), {});
        // The row must be visible before the command is posted, since a hidden strip ignores tab
        // commands.
        row.show();
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.closeChatTab"));
        QVERIFY(world.model->area<FileViewsArea>().documentPreviews().isEmpty());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QVERIFY(row.tabIDs().contains("chat:c1"));
    }

    void closingTheCurrentDraft_data()
    {
        QTest::addColumn<bool>("withChats");
        QTest::addColumn<QString>("selectedAfter"); // empty: none
        // The chats are "b" created at 2 and "a" created at 1, so the newest is "b" although it
        // isn't last by name.
        QTest::newRow("selects the newest open chat") << true << "b";
        QTest::newRow("no chat leaves none selected") << false << "";
    }
    void closingTheCurrentDraft()
    {
        QFETCH(bool, withChats);
        QFETCH(QString, selectedAfter);
        WorkspaceWorld world;
        // The ternary needs the same type on both sides, hence the explicit QList<Chat>. The empty
        // list gives a worktree with no chats at all, where the draft is the only tab.
        world.load(withChats ? QList<Chat> { workspaceChat("b", 2), workspaceChat("a", 1) } : QList<Chat> {});
        finish(world.model->area<WorktreesArea>().openDraft("w1"));
        ChatTabRow row(world.model.get(), {});
        // The draft is the current tab at this point, so this goes through the general close path
        // rather than closeDraftTab().
        row.closeSelectedTab();
        QVERIFY(!world.model->area<WorktreesArea>().isDraftChatSelected());
        QVERIFY(!row.tabIDs().contains("draft"));
        // A missing selection is turned into an empty string, so a single comparison serves both
        // data rows.
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()
                ? world.model->area<WorktreesArea>().selectedChat()->id
                : QString(),
            selectedAfter);
    }

    void closingTheDraftBehindAChatKeepsTheChat()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        finish(world.model->area<WorktreesArea>().openDraft("w1"));
        // Selecting a chat after opening the draft puts the draft behind it without removing its
        // tab. The order matters: opening the draft last would make it the current tab, which is
        // the case tested above.
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        QVERIFY(row.tabIDs().contains("draft"));
        row.closeDraftTab();
        QVERIFY(!row.tabIDs().contains("draft"));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
    }

    void closeOthersKeepsOneTabAndSelectsIt()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        world.openDocument("a.txt", false);
        ChatTabRow row(world.model.get(), {});
        // The kept tab is neither the selected chat nor the document, so the row has to close the
        // current tab and also move the selection to c3.
        row.closeOtherTabs(WorkspaceTabEntry::forChat(workspaceChat("c3", 3)));
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c3" }));
        // The remembered order must lose the closed tabs as well as the visible list. The tab
        // opened at the end of this test then lands directly after c3.
        QCOMPARE(row.orderedTabIDs(), QStringList({ "chat:c3" }));
        QVERIFY(world.model->area<FileViewsArea>().documentPreviews().isEmpty());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c3"));
        QVERIFY(!row.hasOtherTabs(WorkspaceTabEntry::forChat(workspaceChat("c3", 3))));
        // New tabs come after the kept one.
        world.openDocument("b.txt", false);
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c3", "document:file:b.txt" }));
    }

    void draggingReordersLiveAndKeepsTheOrderForNewTabs()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        // A drag runs as begin, then enter for each tab passed over, then drop. The order changes
        // on enter, before the drop, so the strip shows the result while the drag is still under
        // way.
        row.beginTabDrag("chat:c1");
        // Moving right puts the dragged tab after the one it enters: c1, c2, c3 becomes c2, c3,
        // c1.
        row.dragEnteredTab("chat:c1", "chat:c3");
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c2", "chat:c3", "chat:c1" }));
        // During a drag only the dragged chip is highlighted and no close button shows.
        QVERIFY(row.chip("chat:c1")->state().highlighted);
        QVERIFY(!row.chip("chat:c1")->state().closeVisible);
        // The drop ends the drag and leaves the order as the last enter made it.
        row.dropOnTab();
        QVERIFY(!row.draggingTabID());
        // A drag from outside the strip moves nothing.
        row.dragEnteredTab("chat:c2", "chat:c1");
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c2", "chat:c3", "chat:c1" }));
        QList<Chat> more = threeChats();
        // A creation time of 0 makes c4 the oldest chat, so sorting by creation would put it
        // first. Once the user has arranged the strip, a new tab goes to the end and the chosen
        // order stays.
        more << workspaceChat("c4", 0);
        world.model->area<ChatsArea>().setChatsByWorktree({ { "w1", more } });
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c2", "chat:c3", "chat:c1", "chat:c4" }));
    }

    void renameCommitsTheTypedTitleOnReturn()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        row.show();
        // The chat being renamed is not the selected one, so a tab can be edited while another
        // chat stays current.
        row.beginRename(workspaceChat("c2", 2));
        QLineEdit* field = row.chip("chat:c2")->renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Chat c2"));
        // The field starts with the current title. Selecting all of it makes the typed text
        // replace the title instead of adding to it.
        field->selectAll();
        // The spaces at both ends must be trimmed: "  Better name " is stored as "Better name".
        QTest::keyClicks(field, QStringLiteral("  Better name "));
        QTest::keyClick(field, Qt::Key_Return);
        // The editor closes at once, but the new title may reach the model later, so the model
        // check below retries. Index 2 is c2 in the load order c3, c1, c2.
        QVERIFY(!row.renamingChatID());
        QVERIFY(!row.chip("chat:c2")->renameField());
        QTRY_COMPARE(
            world.model->area<WorktreesArea>().selectedWorktreeChats().at(2).title, QStringLiteral("Better name"));
        QCOMPARE(row.chip("chat:c2")->state().label, QStringLiteral("Better name"));
    }

    void escapeAndFocusLossDiscardTheEdit_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("focus loss") << false;
    }
    void escapeAndFocusLossDiscardTheEdit()
    {
        QFETCH(bool, escape);
        WorkspaceWorld world;
        world.load(threeChats());
        QWidget window;
        // The row and the second field are children of the window, which deletes them. The window
        // is declared after the world, so it is destroyed first and the row never outlives its
        // model.
        auto* row = new ChatTabRow(world.model.get(), {}, &window);
        auto* other = new QLineEdit(&window);
        // Placed below the row so that the two don't overlap in the window.
        other->move(0, 60);
        window.show();
        // The field can take keyboard focus only in a window that is really on screen, so the test
        // waits for that before it begins the rename.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        row->beginRename(workspaceChat("c1", 1));
        QLineEdit* field = row->chip("chat:c1")->renameField();
        // Losing focus means something only if the field had it, so the focus-loss row depends on
        // this wait.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("x"));
        if (escape)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            other->setFocus(Qt::MouseFocusReason);
        // Either way out must end the rename and clear the typed text, so that a later rename
        // doesn't start from the abandoned edit.
        QTRY_VERIFY(!row->renamingChatID());
        QCOMPARE(row->renameText(), QString());
        // Lets queued events run first, so that a title change still on its way would show up in
        // the comparison. Index 1 is c1 in the load order.
        QCoreApplication::processEvents();
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktreeChats().at(1).title, QStringLiteral("Chat c1"));
    }

    void copyShowsCopiedUntilTheLastCopyExpires()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        ChatTabRow::Options options;
        // The timing below depends on this value. c1 is copied at 0 ms and c2 at about 100 ms; the
        // check at about 200 ms falls after c1's expiry at 150 but before c2's at 250. The badge
        // must still be on c2 then, so an older copy may not end a newer one's feedback.
        options.copyFeedbackMs = 150;
        options.transcriptText = [](const Chat& chat, bool full) {
            return chat.id + (full ? QStringLiteral(" full") : QStringLiteral(" concise"));
        };
        ChatTabRow row(world.model.get(), options);
        row.show();
        // The command names no chat, so the selected one, c1, is copied.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.copyConciseTranscript"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("c1 concise"));
        QCOMPARE(row.chip("chat:c1")->state().label, QStringLiteral("Copied"));
        // The badge replaces only the visible label. The accessible name keeps the chat's title
        // and status.
        QCOMPARE(row.chip("chat:c1")->accessibleName(), QStringLiteral("Chat c1, Claude, Idle"));
        QTest::qWait(100);
        row.copyTranscript(workspaceChat("c2", 2), true);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("c2 full"));
        // One badge exists at a time: copying c2 gives c1 its title back at once, before c1's own
        // 150 ms are over.
        QCOMPARE(row.chip("chat:c1")->state().label, QStringLiteral("Chat c1"));
        QTest::qWait(100);
        QCOMPARE(row.copiedChatID().value_or(QString()), QStringLiteral("c2"));
        QTRY_VERIFY(!row.copiedChatID());
        // Beginning a rename right after a copy drops the badge at once.
        row.copyTranscript(workspaceChat("c1", 1), false);
        row.beginRename(workspaceChat("c1", 1));
        QVERIFY(!row.copiedChatID());
    }

    void copyCommandDoesNothingWhileTheDraftIsCurrent()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        finish(world.model->area<WorktreesArea>().openDraft("w1"));
        ChatTabRow row(world.model.get(), {});
        row.show();
        // The clipboard is shared beyond this test, so it gets a known text first. Without that,
        // text left by an earlier test could hide or fake a change.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.copyConciseTranscript"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    void nextAndPreviousCommandsWalkChatTabs()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.openDocument("between.txt", false);
        // The tabs now read c1, c2, c3, between.txt, draft. Opening the draft makes it current, so
        // c3 is selected afterwards to give the walk its starting point.
        finish(world.model->area<WorktreesArea>().openDraft("w1"));
        world.select(workspaceChat("c3", 3));
        ChatTabRow row(world.model.get(), {});
        row.show();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.post(QStringLiteral("zelmorapp.command.previousChat"));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c2"));
        // From c2 the first step goes to c3 and the second passes over between.txt to the draft:
        // documents are skipped, while the draft counts as a chat tab.
        center.post(QStringLiteral("zelmorapp.command.nextChat"));
        center.post(QStringLiteral("zelmorapp.command.nextChat"));
        QVERIFY(world.model->area<WorktreesArea>().isDraftChatSelected());
        // The draft is the last stop. Another step stays there and doesn't wrap round to c1.
        center.post(QStringLiteral("zelmorapp.command.nextChat"));
        QVERIFY(world.model->area<WorktreesArea>().isDraftChatSelected());
        // A hidden strip answers nothing.
        row.hide();
        center.post(QStringLiteral("zelmorapp.command.previousChat"));
        QVERIFY(world.model->area<WorktreesArea>().isDraftChatSelected());
    }

    void markingTheCurrentChatUnreadMovesOn()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c3", 3));
        ChatTabRow row(world.model.get(), {});
        // The selection has to leave the chat, but not by the rule for closing: that would pick
        // the newest remaining chat, c2, and here c1 is expected.
        row.markChatUnread(workspaceChat("c3", 3));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QVERIFY(world.model->area<WorktreesArea>().unreadChatIds().contains("c3"));
        QVERIFY(row.chip("chat:c3")->state().unread);
        // The unread mark is also part of the accessible name, so it isn't conveyed by looks
        // alone.
        QVERIFY(row.chip("chat:c3")->accessibleName().endsWith(QStringLiteral(", unread")));
    }

    // With no other chat to move to, the chat stays selected and is still recorded as unread. The
    // draft isn't opened in its place, unlike when the only chat is closed.
    void markingTheOnlyChatUnreadKeepsItInFront()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        row.markChatUnread(workspaceChat("c1", 1));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QVERIFY(world.model->area<WorktreesArea>().unreadChatIds().contains("c1"));
    }

    void chatTabMenuListsTheActions()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        QMenu* menu = row.chatTabMenu(workspaceChat("c1", 1), &row);
        QCOMPARE(actionTitles(menu),
            QStringList({ "Mark as unread", "Rename chat", "-", "Copy concise transcript", "Copy full transcript", "-",
                "Close tab", "Close others" }));
        // The entry stays in the menu when there is nothing else to close and is only disabled, so
        // the menu has the same shape for a single tab.
        QVERIFY(!actionNamed(menu, "Close others")->isEnabled());
        actionNamed(menu, "Rename chat")->trigger();
        // The rename may begin after trigger() has returned, so the check retries.
        QTRY_COMPARE(row.renamingChatID().value_or(QString()), QStringLiteral("c1"));
        // A draft has no transcript, title or unread state to act on, so its menu keeps only the
        // two closing actions.
        QMenu* draft = row.draftTabMenu(&row);
        QCOMPARE(actionTitles(draft), QStringList({ "Close tab", "Close others" }));
    }

    void keysMoveAlongTheStripAndOpenATab()
    {
        WorkspaceWorld world;
        world.load(threeChats());
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        // Wide enough for three tabs, so scrolling plays no part in this test.
        row.resize(900, 40);
        row.show();
        row.activateWindow();
        // Key focus needs an active window. Without this wait the hasFocus() check below could
        // fail for reasons that have nothing to do with the strip.
        QVERIFY(QTest::qWaitForWindowActive(&row));
        row.chip("chat:c1")->setFocus(Qt::TabFocusReason);
        // Right moves the focus to the next chip, and Return then opens the chip that has it.
        QTest::keyClick(row.chip("chat:c1"), Qt::Key_Right);
        QTRY_VERIFY(row.chip("chat:c2")->hasFocus());
        QTest::keyClick(row.chip("chat:c2"), Qt::Key_Return);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c2"));
        // Delete closes the focused tab. c2 is also the current chat, so the closing rule applies:
        // of c1 and c3, the newest, c3, is selected.
        QTest::keyClick(row.chip("chat:c2"), Qt::Key_Delete);
        QVERIFY(!row.tabIDs().contains("chat:c2"));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c3"));
    }

    void documentChipIsInFrontWhileItsPreviewShows()
    {
        WorkspaceWorld world;
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        world.openDocument("docs/guide.md", true);
        ChatTabRow row(world.model.get(), {});
        // A copy of the state as it is now, so the checks on it aren't affected by the click
        // further down.
        const WorkspaceTabChip::State document = row.chip("document:file:docs/guide.md")->state();
        QVERIFY(document.inFront);
        // The object name and identifier use their own "fileTab:" prefix with the path, not the
        // tab id "document:file:..." by which chip() finds the chip.
        QCOMPARE(row.chip("document:file:docs/guide.md")->objectName(), QStringLiteral("fileTab:docs/guide.md"));
        QCOMPARE(document.identifier, QStringLiteral("fileTab:docs/guide.md"));
        const WorkspaceTabChip::State chat = row.chip("chat:c1")->state();
        QVERIFY(!chat.inFront);
        // The chat behind the document is still the selected conversation. It loses the front look
        // but keeps the primary text colour flag that sets it apart from other tabs.
        QVERIFY(chat.primaryText);
        // Clicking the chat brings the conversation back.
        row.chip("chat:c1")->click();
        QVERIFY(!world.model->area<FileViewsArea>().isDocumentPreviewSelected());
        QVERIFY(row.chip("chat:c1")->state().inFront);
    }

    // "Terminal" in the new-tab menu opens a terminal tab after the other
    // kinds, in front of the chat; the chat's chip brings the conversation
    // back without closing it, and the close command closes the terminal in
    // front, not the chat behind it.
    void terminalTabOpensInFrontAndTheCloseCommandClosesIt()
    {
        WorkspaceWorld world;
        // The terminals area has to be in the registry before the row is created and the menu
        // entry chosen.
        world.model->areaRegistry().add(makeTerminalsArea(*world.model));
        TerminalsArea& terminals = *world.model->areaRegistry().find<TerminalsArea>();
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        world.openDocument("docs/guide.md", false);
        ChatTabRow row(world.model.get(), {});
        row.newTabMenu()->choose(QStringLiteral("Terminal"));
        // The session opens asynchronously, so nothing may read the selected terminal until this
        // wait has passed.
        QTRY_VERIFY(terminals.selectedWorkspaceTerminal());
        TerminalWorkspaceSession* session = terminals.selectedWorkspaceTerminal();
        // QUuid writes lowercase hex digits and the tab id uses uppercase, hence toUpper().
        const QString id = QStringLiteral("terminal:") + session->id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c1", "document:file:docs/guide.md", id }));
        QVERIFY(row.chip(id)->state().inFront);
        QCOMPARE(row.chip(id)->state().title, session->title());
        QCOMPARE(row.chip(id)->state().identifier,
            QStringLiteral("workspaceTerminalTab") + QString::number(session->number));
        QVERIFY(!row.chip("chat:c1")->state().inFront);

        row.chip("chat:c1")->click();
        // Only the terminal's selection is cleared. Its tab stays in the strip, and the pointer
        // comparison further down shows that the same session comes back.
        QTRY_VERIFY(!terminals.selectedWorkspaceTerminal());
        QVERIFY(row.chip("chat:c1")->state().inFront);
        QVERIFY(row.tabIDs().contains(id));

        row.chip(id)->click();
        QCOMPARE(terminals.selectedWorkspaceTerminal(), session);
        row.closeSelectedTab();
        // Closing ends the session asynchronously, so the tab list is read only once the session
        // list is empty.
        QTRY_VERIFY(terminals.workspaceTerminalSessions().isEmpty());
        QCOMPARE(row.tabIDs(), QStringList({ "chat:c1", "document:file:docs/guide.md" }));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QVERIFY(row.chip("chat:c1")->state().inFront);
    }

    void selectingATerminalTabWritesTheSelectionInOrder_data()
    {
        QTest::addColumn<QString>("inFront");
        QTest::addColumn<QStringList>("seen");
        // Each state as "document|terminal|browser" at every change signal.
        QTest::newRow("a document in front") << "document" << QStringList { "-|-|-", "-|T|-" };
        QTest::newRow("a browser tab in front") << "browser" << QStringList { "-|T|B", "-|T|-" };
    }

    // A terminal chip brings its tab in front by writing the document
    // selection, then the terminal, then the browser: observers see the
    // states of that order and no other (never the chat in front between).
    void selectingATerminalTabWritesTheSelectionInOrder()
    {
        QFETCH(QString, inFront);
        QFETCH(QStringList, seen);
        WorkspaceWorld world;
        world.model->areaRegistry().add(makeTerminalsArea(*world.model));
        world.model->areaRegistry().add(makeBrowserArea(*world.model));
        TerminalsArea& terminals = *world.model->areaRegistry().find<TerminalsArea>();
        BrowserArea& browsers = *world.model->areaRegistry().find<BrowserArea>();
        FileViewsArea& files = world.model->area<FileViewsArea>();
        world.load({ workspaceChat("c1", 1) });
        world.select(workspaceChat("c1", 1));
        ChatTabRow row(world.model.get(), {});
        row.newTabMenu()->choose(QStringLiteral("Terminal"));
        QTRY_VERIFY(terminals.selectedWorkspaceTerminal());
        // The id is kept because the terminal is about to lose the selection, after which it can
        // no longer be read from there.
        const QUuid terminal = terminals.selectedWorkspaceTerminal()->id;
        if (inFront == QLatin1String("document")) {
            // Opening the document has to leave it alone in front, so the terminal's selection is
            // cleared by hand here. In the other branch the check after the if shows that opening
            // a browser tab takes the terminal out of front.
            terminals.clearWorkspaceTerminalSelection();
            world.openDocument("docs/guide.md", true);
        } else {
            browsers.openWorkspaceBrowser(QStringLiteral("w1"));
        }
        QVERIFY(!terminals.selectedWorkspaceTerminal());
        // Empty in the document row, where no browser was opened. The recorder therefore tests for
        // a missing selection before it compares ids.
        const std::optional<QUuid> browser = browsers.selectedWorkspaceBrowserID();

        QStringList states;
        // Reads all three selections whenever one of them signals a change. A "?" stands for a
        // selected terminal or browser other than the expected one, so a wrong id can't pass as
        // "T" or "B".
        const auto record = [&] {
            states << (files.isDocumentPreviewSelected() ? QStringLiteral("yes") : QStringLiteral("-")) + u'|'
                    + (terminals.selectedWorkspaceTerminalID() == terminal ? QStringLiteral("T")
                            : terminals.selectedWorkspaceTerminalID()      ? QStringLiteral("?")
                                                                           : QStringLiteral("-"))
                    + u'|'
                    + (!browsers.selectedWorkspaceBrowserID()                  ? QStringLiteral("-")
                            : browsers.selectedWorkspaceBrowserID() == browser ? QStringLiteral("B")
                                                                               : QStringLiteral("?"));
        };
        // Connected only after the setup, so the list starts with the first change made by the
        // click. With the row as context object, the connections end when it is destroyed.
        QObject::connect(&files, &FileViewsArea::isDocumentPreviewSelectedChanged, &row, record);
        QObject::connect(&terminals, &TerminalsArea::selectionChanged, &row, record);
        QObject::connect(&browsers, &BrowserArea::selectedWorkspaceBrowserIDChanged, &row, record);

        // The states are compared straight after the click without waiting, so all the selection
        // writes must happen within it.
        row.chip(WorkspaceTabEntry::terminalID(terminal))->click();

        QCOMPARE(states, seen);
    }

    // A terminal opened in a strip too narrow for its tabs is brought into view.
    void selectedTerminalTabIsScrolledIntoView()
    {
        WorkspaceWorld world;
        world.model->areaRegistry().add(makeTerminalsArea(*world.model));
        TerminalsArea& terminals = *world.model->areaRegistry().find<TerminalsArea>();
        loadChats(world, 8);
        ChatTabRow row(world.model.get(), {});
        // Eight chats don't fit in 420 pixels, so a terminal added at the end starts out of sight.
        row.resize(420, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        row.newTabMenu()->choose(QStringLiteral("Terminal"));
        QTRY_VERIFY(terminals.selectedWorkspaceTerminal());
        const QString id = QStringLiteral("terminal:")
            + terminals.selectedWorkspaceTerminal()->id.toString(QUuid::WithoutBraces).toUpper();
        // The chip may not exist yet and the scroll may come later still, so the null check comes
        // first and the whole condition is retried.
        QTRY_VERIFY(row.chip(id) && !row.chip(id)->visibleRegion().isEmpty());
        // The first chat being fully out of sight proves that the strip really scrolled and didn't
        // simply have room for every tab.
        QVERIFY(row.chip("chat:c1")->visibleRegion().isEmpty());
    }

    // A file or diff opened in front in a strip too narrow for its tabs is
    // scrolled into view, whole and clear of the edge fade; a later
    // selection of a chat does not move the strip.
    void aNewDocumentTabIsScrolledIntoView_data()
    {
        QTest::addColumn<bool>("diff");
        QTest::newRow("file") << false;
        QTest::newRow("diff") << true;
    }
    void aNewDocumentTabIsScrolledIntoView()
    {
        QFETCH(bool, diff);
        WorkspaceWorld world;
        loadChats(world, 8);
        ChatTabRow row(world.model.get(), {});
        row.resize(420, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // Gives pending layout and scrolling time to finish, so the next check sees the resting
        // position: c1 in view, with the strip not yet scrolled.
        QTest::qWait(20);
        QVERIFY(row.chip("chat:c1") && !row.chip("chat:c1")->visibleRegion().isEmpty());
        SnapshotFileSummary changed;
        changed.path = QStringLiteral("apps/web/src/a-rather-long-file-name.ts");
        const WorkspaceDocumentPreview preview = diff
            ? WorkspaceDocumentPreview::diff(changed, SnapshotDiffScope::branch)
            : WorkspaceDocumentPreview::file(changed.path);
        FileViewsArea& files = world.model->area<FileViewsArea>();
        QList<WorkspaceDocumentPreview> previews = files.documentPreviews();
        previews << preview;
        // The preview joins the list before it is selected, so the selected id names an existing
        // preview by the time the flag brings it to the front.
        files.setDocumentPreviews(previews);
        files.setSelectedDocumentPreviewID(preview.id());
        files.setIsDocumentPreviewSelected(true);
        const QString id = QStringLiteral("document:") + preview.id();
        QTRY_VERIFY(row.chip(id) && row.chip(id)->state().inFront);
        WorkspaceTabChip* chip = row.chip(id);
        // The visible part equals the chip's own rectangle only when nothing is clipped on either
        // side.
        QTRY_COMPARE(chip->visibleRegion().boundingRect(), chip->rect());
        const QPoint left = chip->mapTo(&row, QPoint(0, 0));
        // c1 is out of view, so the row continues past the leading edge and a fade is drawn there.
        // The chip must start to the right of it.
        QVERIFY(left.x() >= ZelmorPinnedTabStrip::fadeWidth);
        // The trailing fade is drawn only while the row goes on past the strip.
        const QScrollBar* bar = row.strip()->scroller()->horizontalScrollBar();
        const qreal trailingFade = bar->value() < bar->maximum() ? ZelmorPinnedTabStrip::fadeWidth : 0;
        // The chip's right edge, plus the fade if there is one, must end before the trailing area.
        // One pixel of tolerance is allowed.
        QVERIFY(left.x() + chip->width() + trailingFade <= row.strip()->trailingAreaLeft() + 1);
        QVERIFY(row.chip("chat:c1")->visibleRegion().isEmpty());
        // Going back to a chat moves nothing.
        const int offset = bar->value();
        row.chip("chat:c8")->click();
        // Gives an unwanted scroll time to happen, since one that ran later would otherwise go
        // unnoticed.
        QTest::qWait(20);
        // (The tab that leaves the front narrows, which can shorten the row.)
        QCOMPARE(bar->value(), std::min(offset, bar->maximum()));
    }

    // A tab the keyboard reaches out of sight is scrolled into view, whole
    // and clear of the pinned "+"; a tab chosen with the pointer leaves the
    // strip where it is.
    void aTabFocusedFromTheKeyboardScrollsIntoView()
    {
        WorkspaceWorld world;
        loadChats(world, 12);
        ChatTabRow row(world.model.get(), {});
        row.resize(420, 40);
        row.show();
        row.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&row));
        QScrollBar* bar = row.strip()->scroller()->horizontalScrollBar();
        // The overflow exists only once the layout has run. Before that the maximum is 0, and
        // scrolling to the end would do nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        // Finds the chip that has the focus itself or contains the widget that has it. Returns
        // nullptr when the focus is elsewhere, such as on the "+" button.
        const auto holder = [&row]() -> WorkspaceTabChip* {
            QWidget* focus = QApplication::focusWidget();
            for (const QString& id : row.tabIDs()) {
                WorkspaceTabChip* chip = row.chip(id);
                if (chip && focus && (chip == focus || chip->isAncestorOf(focus)))
                    return chip;
            }
            return nullptr;
        };
        // An unclipped chip isn't enough: its right edge, in the row's coordinates, must also end
        // before the trailing area begins.
        const auto wholeInView = [&row](WorkspaceTabChip* chip) {
            return chip->visibleRegion().boundingRect() == chip->rect()
                && chip->mapTo(&row, QPoint(chip->width(), 0)).x() <= row.strip()->trailingAreaLeft();
        };

        // From the "+" at the strip's end, Tab comes round to the first tab,
        // far out of view at the other end.
        bar->setValue(bar->maximum());
        QVERIFY(row.chip("chat:c1")->visibleRegion().isEmpty());
        QWidget* add = row.newTabMenu()->button();
        add->setFocus(Qt::TabFocusReason);
        // The "+" is the last stop in the window, so Tab wraps to the start of the focus chain and
        // reaches the first chip.
        QTest::keyClick(add, Qt::Key_Tab);
        QTRY_VERIFY(holder());
        QCOMPARE(holder(), row.chip("chat:c1"));
        QTRY_VERIFY2(wholeInView(holder()), qPrintable(QString::number(bar->value())));

        // Out of view again, the next tabs are brought back into view as Tab
        // reaches them.
        for (int step = 0; step < 3; ++step) {
            // Scrolls to the far end again before each step. Otherwise the next tab could already
            // be in view and the check would pass without any scrolling.
            bar->setValue(bar->maximum());
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from, Qt::Key_Tab);
            // Waits until the focus has really moved, as holder() would otherwise report the chip
            // from the step before.
            QTRY_VERIFY(QApplication::focusWidget() != from);
            WorkspaceTabChip* chip = holder();
            QVERIFY2(chip,
                QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
            QTRY_VERIFY2(wholeInView(chip), qPrintable(chip->objectName()));
        }

        // A tab half out of view, clicked: the strip stays.
        WorkspaceTabChip* third = row.chip("chat:c3");
        // Puts the left edge of the view at the middle of c3, which hides its left half. The next
        // check confirms that the tab is partly visible and not whole.
        bar->setValue(third->x() + third->width() / 2);
        const int offset = bar->value();
        QVERIFY(!third->visibleRegion().isEmpty() && !wholeInView(third));
        // The click must land in the visible right half. For a chip 120 wide the view starts at
        // 60, and the click at 90 is 30 pixels inside it.
        QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() * 3 / 4, third->height() / 2));
        QTRY_COMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c3"));
        // Allows time for a scroll that should not come before the offset is compared.
        QTest::qWait(20);
        // (The tab that leaves the front narrows, which can shorten the row.)
        QCOMPARE(bar->value(), std::min(offset, bar->maximum()));
    }

    // A chip keeps its label's measured width; a change of label, weight or
    // text scale must size it as a new chip would be sized.
    void chipSizeFollowsWhatItShows_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : { "label", "in front", "text scale" })
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void chipSizeFollowsWhatItShows()
    {
        QFETCH(QString, change);
        WorkspaceTabChip::State state;
        // Between the chip's narrowest and widest, so every change shows.
        state.title = state.label = QStringLiteral("Review the streaming code");
        WorkspaceTabChip chip(QStringLiteral("chat:c1"));
        chip.setState(state);
        // Asking for the size before the change makes the chip measure its label, so a width kept
        // from then would show up as a wrong size afterwards.
        const QSize before = chip.sizeHint();

        if (change == QLatin1String("label"))
            state.label = QStringLiteral("Fix");
        else if (change == QLatin1String("in front"))
            state.inFront = true;
        else
            ZelmorFonts::setTextScale(1.5);
        // In the text scale row the state is the same as before, so the chip has to notice the new
        // scale without any difference in its state.
        chip.setState(state);
        // Created after the change, so it has no earlier measurement to hold on to and gives the
        // correct size for comparison.
        WorkspaceTabChip fresh(QStringLiteral("chat:c2"));
        fresh.setState(state);
        const QSize after = chip.sizeHint();
        const QSize expected = fresh.sizeHint();
        // The scale is shared by the whole process. It is put back before the comparisons because
        // a failing QCOMPARE returns from the test at once and would leave 1.5 in force for later
        // tests.
        ZelmorFonts::setTextScale(1.0);
        QCOMPARE(after, expected);
        // Guards against a change that has no effect on the size, where an outdated width would
        // match the new chip's by chance.
        QVERIFY(after != before);
    }

    // A hover highlight fades in and out; the tab in front fills at once;
    // with reduce motion on the highlight jumps too.
    void hoverHighlightFades_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }

    void hoverHighlightFades()
    {
        QFETCH(bool, reduceMotion);
        ZelmorAppearance::shared().setReduceMotion(reduceMotion);
        WorkspaceTabChip::State state;
        state.title = state.label = QStringLiteral("Preview");
        WorkspaceTabChip chip(QStringLiteral("browser:b1"));
        chip.setState(state);
        QCOMPARE(chip.fillAmount(), 0.0);

        state.highlighted = true;
        chip.setState(state);
        // Read directly after setState(): with animation the fill is still below 1, while with
        // reduce motion it is already there. Comparing with !reduceMotion expresses both rows in
        // one line.
        QCOMPARE(chip.fillAmount() < 1.0, !reduceMotion);
        QTRY_COMPARE(chip.fillAmount(), 1.0);
        state.highlighted = false;
        chip.setState(state);
        // The same test in the other direction: the fade out must still show some fill at this
        // moment, and reduce motion must show none.
        QCOMPARE(chip.fillAmount() > 0.0, !reduceMotion);
        QTRY_COMPARE(chip.fillAmount(), 0.0);

        state.inFront = true;
        chip.setState(state);
        // Expected in both rows without a retry, since coming to the front doesn't fade even when
        // animation is on.
        QCOMPARE(chip.fillAmount(), 1.0);
        // The setting belongs to a shared object, so it is put back for the tests that follow.
        ZelmorAppearance::shared().setReduceMotion(false);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included below, after
// the complete class definition it refers to.
ZELMOR_REGISTER_TEST(ChatTabRowTest)
#include "tst_ChatTabRow.moc"
