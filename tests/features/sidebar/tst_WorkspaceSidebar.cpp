/*
 * Drives the sidebar through posted commands, clicks, keys, drags, menus and accessibility
 * actions, and checks what reaches the model, the signals and the rows. The tests fill a
 * SidebarWorld from the fixture; those about the whole sidebar then put a WorkspaceSidebar over
 * its model, while some menu tests call the menu code directly. Model changes come back to the
 * list through the model's signals, and a test that depends on painting or focus waits for the
 * window first. The helpers find rows by id, because row numbers shift whenever a repository
 * collapses or moves.
 */
#include "SidebarFixture.h"
#include "TestRegistry.h"
#include "core/DefaultsStore.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorPalette.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/sidebar/ui/WorktreeContextMenuItems.h"
#include "features/sidebar/ui/WorktreeRenameField.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The tasks form one flat list in this order: a1 and a2 at indexes 0 and 1, b1 to b5 at 2 to 6.
// Some tests below edit tasks by these indexes, so a change of order or count here breaks them.
QList<Worktree> twoAndFive()
{
    QList<Worktree> list;
    for (int i = 1; i <= 2; ++i)
        list << sidebarTask(QStringLiteral("a%1").arg(i), "A");
    for (int i = 1; i <= 5; ++i)
        list << sidebarTask(QStringLiteral("b%1").arg(i), "B");
    return list;
}

// The row index of a task or repository in the list.
int rowOf(SidebarProjectList* list, const QString& id, AppModel& model)
{
    // Searches only the rows now in the list, so a task whose repository is collapsed gives -1. A
    // repository row holds just an index into the model's repositories, which is why the model is
    // needed to learn its id.
    const auto& rows = list->rows();
    for (int i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.kind == SidebarProjectList::Row::Kind::task
                ? row.worktree.id == id
                : model.area<OrganisationArea>().repos().value(row.repoIndex).id == id)
            return i;
    }
    return -1;
}

// Clicks at the row's middle height, x pixels from the viewport's left edge. The default of 60
// lands on the body of the row; callers pass another x to reach the plus button or the leading
// glyph.
void clickRow(SidebarProjectList* list, int row, int x = 60)
{
    const QRect rect = list->rowRect(row);
    // The click goes to the viewport, not to the list, because a scroll area gets its mouse events
    // there and rowRect uses the same coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
}

// Turns a menu into plain strings so that one comparison covers its order, its dividers and what
// is enabled. A disabled "Archive task" reads "Archive task (off)".
QStringList menuTexts(const QList<WorktreeContextMenuItems::Entry>& entries)
{
    QStringList texts;
    for (const auto& entry : entries) {
        if (entry.kind == WorktreeContextMenuItems::Entry::Kind::divider)
            texts << QStringLiteral("—");
        else
            texts << (entry.enabled ? entry.title : entry.title + QStringLiteral(" (off)"));
    }
    return texts;
}

} // namespace

// In each test the world is declared before the widgets that take its raw model pointer. Locals
// are destroyed in reverse order, so the widgets go while the model still exists; keep that order
// in new tests.
class WorkspaceSidebarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Task numbers start at 1 and run on through the repositories, counting only tasks that have a
    // row. Number 3 is b1 after a1 and a2, but b3 once A is collapsed; 7 is the last of two plus
    // five.
    void selectTaskCommand_data()
    {
        QTest::addColumn<bool>("collapseFirst");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("third of two and five") << false << 3 << "b1";
        QTest::newRow("third with the first collapsed") << true << 3 << "b3";
        QTest::newRow("last") << false << 7 << "b5";
        // Collapsing A leaves five tasks, so number 6 names none and the selection stays empty.
        QTest::newRow("beyond the listed tasks") << true << 6 << "";
    }
    void selectTaskCommand()
    {
        QFETCH(bool, collapseFirst);
        QFETCH(int, number);
        QFETCH(QString, expected);
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        if (collapseFirst)
            sidebar.projectList()->setExpanded("A", false);
        // Only an integer object is a task number.
        for (const QVariant& object : { QVariant(), QVariant(QString::number(number)), QVariant(double(number)) }) {
            // The name of the command already holds the number, yet the command counts only with
            // an integer object. The same number as a string or a double, or no object at all,
            // must leave the selection empty.
            NotificationCenter::defaultCenter().post(
                QStringLiteral("zelmorapp.command.selectTask%1").arg(number), object);
            QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        }
        // Posted last, with a real int. The result is read right after the post, so the command
        // has to be handled before post returns.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.selectTask%1").arg(number), number);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()
                ? world.model->area<WorktreesArea>().selectedWorktree()->id
                : QString(),
            expected);
    }

    void selectTaskCommandIgnoresTheSelectedTask()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        world.model->area<WorktreesArea>().setSelectedWorktree(sidebarTask("a1", "A"));
        // The selected section serves as a probe. The selected task looks the same whether or not
        // it is selected again, but a new selection would also switch the section away from
        // automations.
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.selectTask1"), 1);
        // A selection would have brought the worktrees section back.
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::automations);
    }

    // Follows the list through three states: nothing loaded yet, loaded but empty, and loaded with
    // a repository. The connect button may show only in the middle one, so an organisation still
    // loading is not taken for an empty one.
    void skeletonThenEmptyCard()
    {
        SidebarWorld world;
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 700);
        // isVisible() is true only when the parents are shown as well, so the sidebar must be on
        // screen before the button checks mean anything.
        sidebar.show();
        auto* connect = sidebar.projectList()->viewport()->findChild<ZelmorCompactButton*>();
        QVERIFY(connect);
        QVERIFY(!sidebar.projectList()->projectsLoaded());
        QVERIFY(!connect->isVisible());
        world.load({}, {});
        QVERIFY(sidebar.projectList()->projectsLoaded());
        QVERIFY(connect->isVisible());
        // No repositories gives an empty count text, not "0"; a single one gives "1".
        QCOMPARE(sidebar.projectCountText(), QString());
        QSignalSpy requests(&sidebar, &WorkspaceSidebar::createTaskRequested);
        connect->click();
        QCOMPARE(requests.size(), 1);
        // The request carries the repository id and the kind of thing to create. The id is empty
        // here because there is no repository yet to create in.
        QCOMPARE(requests.at(0), (QVariantList { QString(), QStringLiteral("repository") }));
        // Loading again with one repository must take the card away from a list that already
        // showed it.
        world.load({ sidebarRepo("A") }, {});
        QVERIFY(!connect->isVisible());
        QCOMPARE(sidebar.projectCountText(), QStringLiteral("1"));
    }

    // The button and the posted command end in the same signal with the same arguments, an empty
    // repository id and "task". The second half checks that the command's effect depends on the
    // section in view.
    void newTaskButtonAndCommand()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        QSignalSpy requests(&sidebar, &WorkspaceSidebar::createTaskRequested);
        sidebar.newTaskButton()->click();
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.newTask"));
        QCOMPARE(requests.size(), 2);
        for (const auto& arguments : requests)
            QCOMPARE(arguments, (QVariantList { QString(), QStringLiteral("task") }));
        QCOMPARE(sidebar.newTaskButton()->objectName(), QStringLiteral("New task"));
        // Over settings the window leaves settings first and opens the sheet
        // itself; the sidebar leaves the command to it.
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::settings);
        // The count stays at 2 over settings and rises to 3 over automations, so only the settings
        // section holds the command back.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.newTask"));
        QCOMPARE(requests.size(), 2);
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.newTask"));
        QCOMPARE(requests.size(), 3);
    }

    void commandPaletteButtonPosts()
    {
        SidebarWorld world;
        WorkspaceSidebar sidebar(world.model.get());
        // The notification center is shared by the whole program. The spy starts just before the
        // click, so posts made while the sidebar was being built do not count.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        sidebar.searchButton()->click();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), QStringLiteral("zelmorapp.command.commandPalette"));
    }

    // Both a task and a chat are selected first, since Home has to clear the two of them. Clearing
    // only the task would leave a chat open with nothing selected around it.
    void homeClearsTheSelection()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("a1", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        world.model->area<WorktreesArea>().setSelectedWorktree(sidebarTask("a1", "A"));
        Chat chat;
        chat.id = "c1";
        world.model->area<WorktreesArea>().setSelectedChat(chat);
        QVERIFY(!sidebar.homeRow()->isActive());
        sidebar.homeRow()->click();
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(sidebar.homeRow()->isActive());
    }

    // The first click opens automations and posts nothing. The second finds the section already
    // open, so it leaves the section alone and posts the notification that leads back to its start
    // page.
    void automationsTwiceReturnsHome()
    {
        SidebarWorld world;
        WorkspaceSidebar sidebar(world.model.get());
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        sidebar.automationsRow()->click();
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::automations);
        QVERIFY(sidebar.automationsRow()->isActive());
        // Zero posts after the first click matters as much as one after the second: it shows that
        // opening the section and returning to its start are separate actions.
        QCOMPARE(posted.size(), 0);
        sidebar.automationsRow()->click();
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::automations);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), QStringLiteral("zelmorapp.automations-home"));
    }

    // The row's state is handed in from outside, and a click only asks for a toggle through the
    // signal. The unread mark is part of the accessible name, so it can be heard as well as seen.
    void assistantRowState()
    {
        SidebarWorld world;
        WorkspaceSidebar sidebar(world.model.get());
        QSignalSpy toggles(&sidebar, &WorkspaceSidebar::assistantToggleRequested);
        sidebar.setAssistantState(true, true);
        QVERIFY(sidebar.assistantRow()->isActive());
        QCOMPARE(sidebar.assistantRow()->accessibleName(), QStringLiteral("Zelmor assistant, unread"));
        sidebar.setAssistantState(false, false);
        QCOMPARE(sidebar.assistantRow()->accessibleName(), QStringLiteral("Zelmor assistant"));
        sidebar.setAssistantShortcut(QStringLiteral("Ctrl+J"));
        // The tool tip takes on the shortcut given to the sidebar, in brackets after the name.
        QCOMPARE(sidebar.assistantRow()->toolTip(), QStringLiteral("Zelmor assistant (Ctrl+J)"));
        sidebar.assistantRow()->click();
        QCOMPARE(toggles.size(), 1);
    }

    // The click has two effects: it saves the setting in the model's defaults and emits a signal,
    // once. Back and forward are off because nothing has been visited yet in this world.
    void collapseButtonWritesTheSetting()
    {
        SidebarWorld world;
        WorkspaceSidebar sidebar(world.model.get());
        QSignalSpy collapsed(&sidebar, &WorkspaceSidebar::collapseRequested);
        sidebar.collapseButton()->click();
        QCOMPARE(world.model->defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")), std::optional(true));
        QCOMPARE(collapsed.size(), 1);
        QVERIFY(!sidebar.backButton()->isEnabled());
        QVERIFY(!sidebar.forwardButton()->isEnabled());
    }

    // One list is clicked in three kinds of places: a task, the body of a repository row and that
    // row's plus button. The order matters, as collapsing A moves the rows that the last part
    // looks up.
    void clickingRows()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 900);
        sidebar.show();
        SidebarProjectList* list = sidebar.projectList();
        clickRow(list, rowOf(list, "b2", *world.model));
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("b2"));
        // Created after the first click, so it counts only what the second click on the same task
        // does. Selecting the selected task again must not signal a change.
        QSignalSpy selections(&world.model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged);
        clickRow(list, rowOf(list, "b2", *world.model));
        QCOMPARE(selections.size(), 0);
        // A click on the repository row collapses it.
        clickRow(list, rowOf(list, "A", *world.model));
        QVERIFY(list->collapsedRepos().contains("A"));
        QCOMPARE(rowOf(list, "a1", *world.model), -1);
        // The plus button asks for a new task in that repository.
        QSignalSpy requests(&sidebar, &WorkspaceSidebar::createTaskRequested);
        // Looked up afresh because A has just collapsed: B's row was number 3 under A, a1 and a2,
        // and is now number 1.
        const QRect rect = list->rowRect(rowOf(list, "B", *world.model));
        clickRow(list, rowOf(list, "B", *world.model), rect.right() - 12);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0), (QVariantList { QStringLiteral("B"), QStringLiteral("task") }));
        // The plus button lies inside the repository row. B still being open shows that the click
        // was taken by the button and did not toggle the row as well.
        QVERIFY(!list->collapsedRepos().contains("B"));
    }

    void clickOnARenamingRowDoesNotSelect()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("a1", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("a1"));
        // Row 0 is the repository, so row 1 is a1, the task under rename. Activating it must not
        // select it, or the rename would be disturbed.
        sidebar.projectList()->activateRow(1);
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
    }

    // Each row is a series of pointer distances from the start of the drag, given to the list one
    // after another. "suppressed" tells whether the click that ends such a gesture has to be
    // ignored.
    void dragReorders_data()
    {
        QTest::addColumn<QList<double>>("translations");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("suppressed");
        // Blocks: A is 3 rows (110 points), B and C one row each.
        QTest::newRow("A below C") << QList<double> { 20, 80 } << QStringList { "B", "C", "A" } << true;
        // B and C are 36 points high each. A drag of 37 gets A past B but not past C, while the 80
        // in the row above lies beyond both, 72 points together.
        QTest::newRow("A below B") << QList<double> { 37 } << QStringList { "B", "A", "C" } << true;
        // A movement of 1.5 points is too small to count as a drag, so the click that follows must
        // still work. The list does hold a drag record meanwhile, since its heights are compared
        // for this row too.
        QTest::newRow("never moved") << QList<double> { 1.5 } << QStringList { "A", "B", "C" } << false;
        // The block ends where it began, but it did travel 40 points on the way. The gesture was a
        // drag, so the click at its end is ignored although the order is unchanged.
        QTest::newRow("moved and back home") << QList<double> { 40, 0 } << QStringList { "A", "B", "C" } << true;
    }
    void dragReorders()
    {
        QFETCH(QList<double>, translations);
        QFETCH(QStringList, order);
        QFETCH(bool, suppressed);
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B"), sidebarRepo("C") },
            { sidebarTask("a1", "A"), sidebarTask("a2", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        qint64 now = 1000;
        // The list reads its time from the test's variable, so the period in which clicks are
        // ignored can be crossed by adding to it, with no real waiting.
        list->setClock([&now] { return now; });
        for (double translation : translations)
            list->dragChanged(0, translation);
        // The heights belong to whole blocks, a repository with its visible tasks: three rows for
        // A, one each for B and C.
        QCOMPARE(list->repoDrag()->heights, (QList<double> { 110, 36, 36 }));
        list->dragEnded();
        QVERIFY(!list->repoDrag());
        QCOMPARE(world.repoIds(), order);
        QCOMPARE(list->shouldIgnoreTap(), suppressed);
        // By 301 after the drop a click counts again. The period must end by itself, or the list
        // would go on ignoring clicks after a drag.
        now += 301;
        QVERIFY(!list->shouldIgnoreTap());
    }

    // Plays the same rule through activateRow: 200 after the drop the click on A does nothing, 400
    // after it the same click collapses A.
    void clickAfterADragIsIgnored()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        qint64 now = 1000;
        list->setClock([&now] { return now; });
        list->dragChanged(0, 10);
        list->dragEnded();
        now += 200;
        list->activateRow(rowOf(list, "A", *world.model));
        QVERIFY(list->collapsedRepos().isEmpty());
        now += 200;
        list->activateRow(rowOf(list, "A", *world.model));
        QVERIFY(list->collapsedRepos().contains("A"));
    }

    // With one repository there is nowhere to move it. The drag does not start, and the menu
    // leaves the move entries out instead of showing them disabled.
    void singleRepositoryCannotReorder()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("a1", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        list->dragChanged(0, 50);
        QVERIFY(!list->repoDrag());
        // The menu is taken over by the unique_ptr, which deletes it when the test ends.
        std::unique_ptr<QMenu> menu(list->contextMenuForRow(0));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList { "New task in A" });
    }

    // The first two entries move the repository up and down. At the top only down is enabled, at
    // the bottom only up, and the middle row is not looked at.
    void repositoryMenuMoves()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B"), sidebarRepo("C") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        std::unique_ptr<QMenu> first(list->contextMenuForRow(0));
        QCOMPARE(first->actions().size(), 3);
        QVERIFY(!first->actions().at(0)->isEnabled());
        QVERIFY(first->actions().at(1)->isEnabled());
        // Triggers the move down on row 0, which takes A below B. There are no tasks here, so row
        // numbers and repository numbers are the same.
        first->actions().at(1)->trigger();
        QCOMPARE(world.repoIds(), (QStringList { "B", "A", "C" }));
        // A new menu is built after the move, because which entries are enabled depends on the
        // order at the time it is made. Row 2 is C.
        std::unique_ptr<QMenu> last(list->contextMenuForRow(2));
        QVERIFY(last->actions().at(0)->isEnabled());
        QVERIFY(!last->actions().at(1)->isEnabled());
    }

    // The rows start as A, a1, a2, B, b1 and so on. Two Downs from row 0 reach a2; the current row
    // moves alone, and the selection follows only with Return.
    void keyboardNavigation()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 500);
        sidebar.show();
        SidebarProjectList* list = sidebar.projectList();
        list->setFocus();
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("a2"));
        // Left has two meanings. On a task it goes to its repository's row, and on an open
        // repository row it collapses it, so the two presses have different effects.
        QTest::keyClick(list, Qt::Key_Left); // to the repository row
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_Left); // collapses it
        QVERIFY(list->collapsedRepos().contains("A"));
        QCOMPARE(list->accessibleDescription(), QStringLiteral("A, collapsed"));
        QTest::keyClick(list, Qt::Key_Right);
        QVERIFY(list->collapsedRepos().isEmpty());
        // Alt with Down moves the repository itself rather than the current row. The current row
        // is still A's, so A goes below B.
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(world.repoIds(), (QStringList { "B", "A" }));
        QTest::keyClick(list, Qt::Key_End);
        // A has been opened again by then, so all nine rows are listed and End must land on row 8.
        QCOMPARE(list->currentRow(), int(list->rows().size()) - 1);
    }

    // Each row gives a task, the model state around it and the texts expected in order. An entry
    // that does not apply at the moment stays in place, marked "(off)", while the source entry is
    // left out when there is no link.
    void contextMenuEntries_data()
    {
        QTest::addColumn<Worktree>("worktree");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("runningChat");
        QTest::addColumn<QStringList>("texts");
        Worktree plain = sidebarTask("t", "A");
        QTest::newRow("sidebar configuration")
            << plain << false << false
            << QStringList { "New chat", "Rename task", "Copy branch name", "—", "Archive task" };
        // A task still being created can be renamed but takes no chat and cannot be archived yet.
        QTest::newRow("being created") << plain << true << false
                                       << QStringList { "New chat (off)", "Rename task", "Copy branch name", "—",
                                              "Archive task (off)" };
        // For an archived task it is rename and archive that are off; a new chat stays possible.
        QTest::newRow("archived") << sidebarTask("t", "A", WorktreeStatus::archived) << false << false
                                  << QStringList { "New chat", "Rename task (off)", "Copy branch name", "—",
                                         "Archive task (off)" };
        // A running chat blocks only the archive entry, unlike a pending task, which loses the new
        // chat as well.
        QTest::newRow("running chat") << plain << false << true
                                      << QStringList { "New chat", "Rename task", "Copy branch name", "—",
                                             "Archive task (off)" };
        Worktree linear = plain;
        linear.source = TaskSource { "linear", "ENG-1", QStringLiteral("https://linear.app/acme/issue/ENG-1") };
        // The source entry takes its title from the source kind, "linear" here, and stands above
        // the divider with the other task entries.
        QTest::newRow("source with a link")
            << linear << false << false
            << QStringList { "New chat", "Rename task", "Copy branch name", "Open Linear", "—", "Archive task" };
        // A source without a web address gives the same menu as a task without a source, as there
        // would be nothing to open.
        Worktree noUrl = plain;
        noUrl.source = TaskSource { "pull-request", "PR 4", std::nullopt };
        QTest::newRow("source without a link")
            << noUrl << false << false
            << QStringList { "New chat", "Rename task", "Copy branch name", "—", "Archive task" };
    }
    void contextMenuEntries()
    {
        QFETCH(Worktree, worktree);
        QFETCH(bool, pending);
        QFETCH(bool, runningChat);
        QFETCH(QStringList, texts);
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { worktree });
        // Pending and running are states of the model, not fields of the task, so they are set on
        // the model by the task's id before the menu is asked for.
        if (pending)
            world.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({ worktree.id });
        if (runningChat) {
            Chat chat;
            chat.id = "c1";
            chat.worktreeId = worktree.id;
            chat.status = ChatStatus::running;
            world.model->area<ChatsArea>().setChatsByWorktree({ { worktree.id, { chat } } });
        }
        QCOMPARE(menuTexts(WorktreeContextMenuItems::entries(*world.model, worktree, {})), texts);
    }

    // The options decide which entries exist: includeOpen adds "Open task", a localFolder answer
    // adds the two folder entries, and the settings callback adds its own entry.
    void contextMenuHostItems()
    {
        SidebarWorld world;
        // Only B is loaded while the task belongs to A. That leaves no repository name for a "New
        // task in" entry, even though its callback is set.
        world.load({ sidebarRepo("B") }, {});
        const Worktree worktree = sidebarTask("t", "A");
        WorktreeContextMenuItems::Options options;
        options.includeOpen = true;
        options.onNewTaskInRepo = [] {};
        options.onRepositorySettings = [] {};
        options.localFolder = [](const Worktree&) { return std::optional<QString>("/home/me/my work"); };
        // The repository is not listed: no "New task in", but the divider stays.
        QCOMPARE(menuTexts(WorktreeContextMenuItems::entries(*world.model, worktree, options)),
            (QStringList { "Open task", "New chat", "Rename task", "Copy branch name", "—", "Show in Files",
                "Copy path", "—", "Repository settings", "—", "Archive task" }));
        // Gets the same options as the menu, because the path to copy comes from the localFolder
        // callback and not from the task.
        WorktreeContextMenuItems::perform(*world.model, worktree, "copyPath", options);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/home/me/my work"));
    }

    // Runs the actions by id without a menu or a sidebar, and checks the model, the clipboard and
    // the callback after each one.
    void contextMenuActions()
    {
        SidebarWorld world;
        const Worktree worktree = sidebarTask("t", "A");
        world.load({ sidebarRepo("A") }, { worktree });
        // Rename changes no name by itself. It only marks the task as being renamed, and a list
        // that watches this id then shows the field.
        WorktreeContextMenuItems::perform(*world.model, worktree, "rename", {});
        QCOMPARE(world.model->area<WorktreesArea>().renamingWorktreeID(), std::optional<QString>("t"));
        WorktreeContextMenuItems::perform(*world.model, worktree, "copyBranch", {});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("zelmor/t"));
        QString drafted;
        WorktreeContextMenuItems::Options options;
        // The callback receives the task's id. The new chat action both selects the task and asks
        // for a draft in it, so the selection and the callback are checked together.
        options.openDraft = [&drafted](const QString& id) { drafted = id; };
        WorktreeContextMenuItems::perform(*world.model, worktree, "newChat", options);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t"));
        QCOMPARE(drafted, QStringLiteral("t"));
        WorktreeContextMenuItems::perform(*world.model, worktree, "archive", {});
        // The status is read without waiting, so archiving has to show in the model at once.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().status, WorktreeStatus::archived);
        // The archive toast offers the task back.
        QVERIFY(world.model->area<WorktreesArea>().archivedToast());
        QCOMPARE(world.model->area<WorktreesArea>().archivedToast()->id, QStringLiteral("t"));
    }

    // A kind is split at its dashes, and each word gets a capital first letter with the rest in
    // lower case: "pull-request" becomes "Open Pull Request" and "GITHUB" becomes "Open Github".
    void sourceTitles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("linear") << "linear"
                                << "Open Linear";
        QTest::newRow("two dashed words") << "pull-request"
                                          << "Open Pull Request";
        QTest::newRow("upper case") << "GITHUB"
                                    << "Open Github";
    }
    void sourceTitles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QCOMPARE(WorktreeContextMenuItems::sourceTitle(kind), title);
    }

    // Three ways to end an edit: Return with text commits it trimmed, Return with only blanks
    // keeps the old name, and Escape drops what was typed. In all three the field must go away.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("return commits, trimmed by the model")
            << "  Better name " << int(Qt::Key_Return) << "Better name";
        QTest::newRow("return with blanks keeps the name") << "   " << int(Qt::Key_Return) << "Task t";
        QTest::newRow("escape abandons") << "Other" << int(Qt::Key_Escape) << "Task t";
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, name);
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        // Waits for the window before the rename starts, so that the field is created in a list
        // that has its layout.
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("t"));
        // A QPointer turns null when the field is deleted, which lets the last check see that it
        // is gone without touching freed memory.
        QPointer<WorktreeRenameField> field = sidebar.projectList()->renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Task t"));
        // The old name is selected from the start, so typing replaces it as a whole.
        QCOMPARE(field->selectedText(), QStringLiteral("Task t"));
        field->setText(typed);
        QTest::keyClick(field, Qt::Key(key));
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, name);
        // The end of the edit shows in the model at once, but the field itself may go only in a
        // later turn of the event loop, so this check waits.
        QTRY_VERIFY(!field);
    }

    // Leaving the field saves the text, just as Return does. Closing the field can cost it the
    // focus again, so a second commit has to be held off; the change count of 1 guards that.
    void renameCommitsOnFocusLossOnlyOnce()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QSignalSpy changes(&world.model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged);
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("t"));
        WorktreeRenameField* field = sidebar.projectList()->renameField();
        // The field must really have the focus first. Otherwise moving it to the list would not be
        // a loss of focus, and nothing would be saved.
        QTRY_VERIFY(field->hasFocus());
        field->setText(QStringLiteral("Kept"));
        sidebar.projectList()->setFocus(); // clicking elsewhere
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Kept"));
        QCOMPARE(changes.size(), 1);
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
    }

    // Setting the rename id to another task replaces the field and throws the typed text away.
    // This differs from a loss of focus, which saves it.
    void renameMovesToAnotherTaskDropsTheEdit()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A"), sidebarTask("u", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("t"));
        sidebar.projectList()->renameField()->setText(QStringLiteral("Dropped"));
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("u"));
        // The new field must belong to u and start from u's name; text carried over from t would
        // rename the wrong task.
        QCOMPARE(sidebar.projectList()->renameField()->worktree().id, QStringLiteral("u"));
        QCOMPARE(sidebar.projectList()->renameField()->text(), QStringLiteral("Task u"));
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Task t"));
    }

    // The visible title stays the organisation's name whatever the connection does. Trouble is
    // told only in the accessible name, which gains a part after a comma.
    void orgMenu_data()
    {
        QTest::addColumn<bool>("hasOrg");
        QTest::addColumn<ConnectionState>("connection");
        QTest::addColumn<WorkspaceFreshness>("freshness");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("connected") << true << ConnectionState::connected << WorkspaceFreshness::live << "Acme"
                                   << "Switch organization";
        QTest::newRow("reconnecting") << true << ConnectionState::reconnecting << WorkspaceFreshness::live << "Acme"
                                      << "Switch organization, Reconnecting";
        // When offline data is on show, the text speaks of saved data and does not mention the
        // lost connection.
        QTest::newRow("offline with saved data")
            << true << ConnectionState::offline << WorkspaceFreshness::cached << "Acme"
            << "Switch organization, Showing saved data";
        QTest::newRow("no organisation") << false << ConnectionState::connected << WorkspaceFreshness::live
                                         << "No organization"
                                         << "Switch organization";
    }
    void orgMenu()
    {
        QFETCH(bool, hasOrg);
        QFETCH(ConnectionState, connection);
        QFETCH(WorkspaceFreshness, freshness);
        QFETCH(QString, title);
        QFETCH(QString, accessible);
        SidebarWorld world;
        world.load({}, {});
        // The world has an organisation selected by now, so the row without one has to clear it.
        // Title and selected id must then fall back to "No organization" and an empty string.
        if (!hasOrg)
            world.model->area<OrganisationArea>().setSelectedOrg(std::nullopt);
        world.model->area<RealtimeArea>().setConnection(connection);
        world.model->area<OrganisationArea>().setWorkspaceFreshness(freshness);
        OrgAccountMenu menu(world.model.get(), 28, true, false);
        QCOMPARE(menu.title(), title);
        QCOMPARE(menu.accessibleName(), accessible);
        QCOMPARE(menu.selectedId(), hasOrg ? QStringLiteral("o1") : QString());
        QCOMPARE(menu.objectName(), QStringLiteral("orgAccountMenu"));
    }

    // Calls optionsFor without building a menu: what it offers follows from the organisations, the
    // user and the flag for an available settings screen, which is false unless given.
    void orgMenuOptions()
    {
        User user;
        user.email = "me@acme.test";
        const auto options = OrgAccountMenu::optionsFor({ sidebarOrg("o1", "Acme") }, user);
        QStringList ids;
        for (const auto& option : options)
            ids << option.id;
        QCOMPARE(ids, (QStringList { "settings", "members", "switch", "logout" }));
        // The switch entry has two children for one organisation, because the user's e-mail
        // address comes first as a disabled heading. With neither user nor organisations it has
        // none.
        QCOMPARE(options[2].children.size(), 2);
        QVERIFY(!options[2].children[0].isEnabled);
        QCOMPARE(options[2].children[0].title, QStringLiteral("me@acme.test"));
        QCOMPARE(options[3].tone, ZelmorMenuTone::danger);
        QVERIFY(OrgAccountMenu::optionsFor({}, std::nullopt)[2].children.isEmpty());
        // Without a settings screen, settings and members say why they are off.
        for (int i : { 0, 1 }) {
            QVERIFY(!options[i].isEnabled);
            QCOMPARE(options[i].detail, std::optional<QString>(OrgAccountMenu::settingsUnavailableReason));
        }
        // The same entries with the settings flag on: both must be enabled, and the reason for
        // being off must be gone with it.
        const auto available = OrgAccountMenu::optionsFor({}, std::nullopt, true);
        QVERIFY(available[0].isEnabled && available[1].isEnabled);
        QVERIFY(!available[0].detail && !available[1].detail);
    }

    // Feeds ids to choose() as if they were picked in the menu. Five choices are made, and two
    // have an effect: "members" once settings are available, and "o2".
    void orgMenuChoices()
    {
        SidebarWorld world;
        world.load({}, {});
        OrgAccountMenu menu(world.model.get(), 28, true, false);
        int actions = 0;
        menu.setOnAction([&actions] { ++actions; });
        QSignalSpy settings(&menu, &OrgAccountMenu::settingsRequested);
        menu.choose("members");
        QVERIFY(settings.isEmpty()); // disabled while no settings screen is shown
        menu.setSettingsAvailable(true);
        menu.choose("members");
        QCOMPARE(settings.at(0).at(0).toString(), QStringLiteral("members"));
        menu.choose("o1"); // the current organisation
        menu.choose("gone");
        // Neither the current organisation nor an id that is not known may start a switch, so the
        // recorded calls hold no "select:" yet.
        QCOMPARE(world.fixture.neighbours->calls.filter("select:").size(), 0);
        menu.choose("o2");
        QCOMPARE(world.fixture.neighbours->calls.filter("select:").size(), 1);
        // The action callback ran for all five choices, including the disabled and the ignored
        // ones. It reports that a choice was made, not that it changed something.
        QCOMPARE(actions, 5);
    }

    // The edit number picks a case of the switch in the test below. Cases 0 to 2 change values in
    // place, so only the touched rows are painted; 3 to 5 change which rows exist or where they
    // stand, so all of them are.
    void realtimeUpdatesReachTheRows_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("changedTask");
        QTest::addColumn<int>("paintedRows"); // -1: every row of the list
        const QStringList all { "A", "a1", "a2", "B", "b1", "b2", "b3", "b4", "b5" };
        QTest::newRow("one task's totals") << 0 << all << "b2" << 1;
        QTest::newRow("one task's name") << 1 << all << "a1" << 1;
        QTest::newRow("two tasks' totals") << 2 << all << "b5" << 2;
        // b2 loses its row when archived, which leaves eight rows. No task is named as changed,
        // since the one that changed can no longer be looked up in the list.
        QTest::newRow("task archived") << 3 << QStringList { "A", "a1", "a2", "B", "b1", "b3", "b4", "b5" } << QString()
                                       << -1;
        // b1 is listed after a2 because tasks keep the order of the flat list within their
        // repository, and b1 comes after a1 and a2 there.
        QTest::newRow("task moved to another repository")
            << 4 << QStringList { "A", "a1", "a2", "b1", "B", "b2", "b3", "b4", "b5" } << "b1" << -1;
        QTest::newRow("tasks swap places")
            << 5 << QStringList { "A", "a2", "a1", "B", "b1", "b2", "b3", "b4", "b5" } << QString() << -1;
    }

    // A realtime change of task values reaches its rows; only changed rows
    // are painted again when nothing moved.
    void realtimeUpdatesReachTheRows()
    {
        QFETCH(int, edit);
        QFETCH(QStringList, rows);
        QFETCH(QString, changedTask);
        QFETCH(int, paintedRows);
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // Lets the first paint finish, so that later counts come from the update alone.
        QCoreApplication::processEvents();
        SidebarProjectList* list = sidebar.projectList();
        const int wholeList = list->paintedRows();
        // Two repositories and seven tasks make nine rows, all painted in the tall window. This
        // proves that the counter works before small numbers are expected from it.
        QCOMPARE(wholeList, 9);

        // A copy of the model's list. The edits below stay in the copy until replaceWorktrees
        // hands it back, so the model sees them as one change.
        QList<Worktree> worktrees = world.model->area<WorktreesArea>().worktrees();
        // Returns a reference into the copy, so assigning through it edits the list. The id must
        // exist: the search result is used without a check for the end.
        const auto at = [&worktrees](const QString& id) -> Worktree& {
            return *std::find_if(worktrees.begin(), worktrees.end(), [&](const Worktree& w) { return w.id == id; });
        };
        switch (edit) {
        case 0:
            at("b2").diffStat.additions = 12;
            break;
        case 1:
            at("a1").name = QStringLiteral("Renamed");
            break;
        case 2:
            at("b1").diffStat.deletions = 3;
            at("b5").diffStat.additions = 4;
            break;
        case 3:
            at("b2").status = WorktreeStatus::archived;
            break;
        case 4:
            // The task changes its repository and its name in one update, so the moved row must
            // also carry the new name.
            at("b1").repoId = QStringLiteral("A");
            at("b1").name = QStringLiteral("Moved");
            break;
        case 5:
            worktrees.swapItemsAt(0, 1);
            break;
        }
        world.model->area<WorktreesArea>().replaceWorktrees(worktrees);
        // Repaints are queued, so the events are processed here for the paint counter to show this
        // update.
        QCoreApplication::processEvents();

        QStringList shown;
        for (const auto& row : list->rows())
            shown << (row.kind == SidebarProjectList::Row::Kind::task
                    ? row.worktree.id
                    : world.model->area<OrganisationArea>().repos().value(row.repoIndex).id);
        QCOMPARE(shown, rows);
        // Every task row carries the model's value.
        for (const auto& row : list->rows()) {
            if (row.kind == SidebarProjectList::Row::Kind::task)
                QCOMPARE(row.worktree, at(row.worktree.id));
        }
        // Looks up the row by id after the update, as its number may have changed, and compares
        // its name with the edited copy.
        if (!changedTask.isEmpty())
            QCOMPARE(list->rowName(rowOf(list, changedTask, *world.model)), at(changedTask).name);
        QCOMPARE(list->paintedRows(), paintedRows < 0 ? int(list->rows().size()) : paintedRows);
    }

    // A list longer than its view fades its lower edge; a task's update still
    // repaints only that task's row.
    void anUpdateRepaintsOnlyItsRowWhileTheEdgeFades()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        // At 380 high the nine rows do not fit, so the list can scroll; the check on the scroll
        // bar below makes sure of it, since otherwise there would be no fade to test.
        sidebar.resize(280, 380);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCoreApplication::processEvents();
        SidebarProjectList* list = sidebar.projectList();
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QVERIFY(list->paintedRows() > 1);

        QList<Worktree> worktrees = world.model->area<WorktreesArea>().worktrees();
        const auto a1 = std::find_if(
            worktrees.begin(), worktrees.end(), [](const Worktree& w) { return w.id == QStringLiteral("a1"); });
        QVERIFY(a1 != worktrees.end());
        a1->diffStat.additions = 42;
        world.model->area<WorktreesArea>().replaceWorktrees(worktrees);
        QCoreApplication::processEvents();
        // One row painted, where a fade redrawn over the whole view would have painted the others
        // again.
        QCOMPARE(list->paintedRows(), 1);
    }

    // Whoever reads the grouped tasks first, the rows follow the new list.
    void rowsFollowAListAnotherReaderTookFirst()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        SidebarProjectList* list = nullptr;
        QList<Worktree> orderSeen;
        // Connected before the sidebar exists, and Qt calls slots in the order they were
        // connected. This reader therefore gets the grouped tasks before the list's own handler
        // runs, which is the case under test.
        connect(&world.model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged, this, [&] {
            // The pointer stays null until the sidebar has been built, so a signal sent before
            // that is passed over.
            if (list)
                orderSeen = list->taskOrder();
        });
        WorkspaceSidebar sidebar(world.model.get());
        list = sidebar.projectList();
        QList<Worktree> worktrees = world.model->area<WorktreesArea>().worktrees();
        worktrees[3].diffStat.additions = 9; // b2
        world.model->area<WorktreesArea>().replaceWorktrees(worktrees);
        // Both sides must see the 9: the early reader in its order, where index 3 is b2 as in the
        // flat list, and the row that the list updated afterwards.
        QCOMPARE(orderSeen.value(3).diffStat.additions, 9);
        QCOMPARE(list->rows().value(rowOf(list, "b2", *world.model)).worktree.diffStat.additions, 9);
    }

    // Tasks of a collapsed repository change while hidden and show their new
    // values when it opens.
    void collapsedRepositoryShowsNewValuesWhenOpened()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B") }, twoAndFive());
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        // Collapsed before the update, so a2 has no row that could take the new name while it is
        // hidden.
        list->setExpanded("A", false);
        QList<Worktree> worktrees = world.model->area<WorktreesArea>().worktrees();
        worktrees[1].name = QStringLiteral("Renamed while hidden"); // a2
        world.model->area<WorktreesArea>().replaceWorktrees(worktrees);
        QCOMPARE(rowOf(list, "a2", *world.model), -1);
        // Opening A has to build its rows from the present tasks; values kept from before the
        // collapse would bring back the old name.
        list->setExpanded("A", true);
        QCOMPARE(list->rowName(rowOf(list, "a2", *world.model)), QStringLiteral("Renamed while hidden"));
        // The rows below it still line up with their tasks.
        QCOMPARE(list->rows().value(rowOf(list, "b1", *world.model)).worktree.id, QStringLiteral("b1"));
    }

    // A click on the task being renamed must leave the edit alone, wherever on the row it falls.
    // The second half clicks another task and expects the opposite: the name is saved and the
    // other task selected.
    void clickOnTheRenamedRowKeepsTheEdit()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, { sidebarTask("t", "A"), sidebarTask("u", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarProjectList* list = sidebar.projectList();
        QSignalSpy changes(&world.model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged);
        world.model->area<WorktreesArea>().setRenamingWorktreeID(QStringLiteral("t"));
        QPointer<WorktreeRenameField> field = list->renameField();
        // The focus must have arrived before the clicks, because the test is about whether they
        // take it away.
        QTRY_VERIFY(field && field->hasFocus());
        field->setText(QStringLiteral("Still typing"));
        // The glyph at the row's leading edge is outside the field.
        clickRow(list, rowOf(list, "t", *world.model), 28);
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        QCOMPARE(world.model->area<WorktreesArea>().renamingWorktreeID(), std::optional<QString>(QStringLiteral("t")));
        // The field is still there with the focus, and no change was reported, so the click
        // neither saved nor dropped the text.
        QVERIFY(field && field->hasFocus());
        QCOMPARE(changes.size(), 0);
        // A click on another row ends the edit as leaving the field does, and selects that row.
        clickRow(list, rowOf(list, "u", *world.model));
        // The half-typed name is saved by the click on u, and the lines below show that the
        // selection still goes through: one click does both.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Still typing"));
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("u"));
    }

    void theSourceBadgeIsNamed()
    {
        SidebarWorld world;
        Worktree task = sidebarTask("t", "A");
        // The label contains angle brackets to show how the badge handles text that looks like
        // markup. The source has no link, so a badge must not depend on one.
        task.source = TaskSource { QStringLiteral("linear"), QStringLiteral("ENG-12 <Fix>"), std::nullopt };
        task.diffStat.additions = 1200;
        task.diffStat.deletions = 7;
        world.load({ sidebarRepo("A") }, { task, sidebarTask("u", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarProjectList* list = sidebar.projectList();
        const int row = rowOf(list, "t", *world.model);
        const QRectF badge = list->sourceBadgeRect(row);
        QVERIFY(!badge.isEmpty());
        QVERIFY(list->rowRect(row).contains(badge.toRect()));
        // A task without a source has no badge, and its rectangle is the empty QRectF(), not a
        // zero-width spot somewhere in the row.
        QCOMPARE(list->sourceBadgeRect(rowOf(list, "u", *world.model)), QRectF());
        // Sends the tool tip event directly, so no mouse has to rest over the row for a time. It
        // gives an empty text when no tip is shown.
        const auto tipAt = [list](QPoint point) {
            QHelpEvent help(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
            QCoreApplication::sendEvent(list->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QString badgeTip = tipAt(badge.center().toPoint());
        QVERIFY2(badgeTip.contains(QStringLiteral("Source: ENG-12")), qPrintable(badgeTip));
        // Away from the badge the same row shows its branch instead, so the tip depends on the
        // point and not only on the row.
        QVERIFY(tipAt(QPoint(60, list->rowRect(row).center().y())).contains(QStringLiteral("zelmor/t")));
        QToolTip::hideText();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        // Accessible children are numbered like the rows. The description is plain text, so the
        // brackets stay as they are, and 1200 is written without a separator.
        QCOMPARE(face->child(row)->text(QAccessible::Description),
            QStringLiteral("Task, 1200 additions, 7 deletions, Source: ENG-12 <Fix>"));
        QCOMPARE(face->child(rowOf(list, "u", *world.model))->text(QAccessible::Description), QStringLiteral("Task"));
    }

    // The diff totals a task row paints are read with it, both counts always.
    void aTaskRowReadsItsDiffTotals_data()
    {
        QTest::addColumn<int>("additions");
        QTest::addColumn<int>("deletions");
        QTest::addColumn<QString>("description");
        QTest::newRow("both") << 401 << 9 << "Task, 401 additions, 9 deletions";
        // Each count chooses its own singular or plural, and zero takes the plural: 1 and 0 give
        // "1 addition, 0 deletions". The counts are left out only when both are zero.
        QTest::newRow("one addition") << 1 << 0 << "Task, 1 addition, 0 deletions";
        QTest::newRow("deletions only") << 0 << 1 << "Task, 0 additions, 1 deletion";
        QTest::newRow("none") << 0 << 0 << "Task";
    }
    void aTaskRowReadsItsDiffTotals()
    {
        QFETCH(int, additions);
        QFETCH(int, deletions);
        QFETCH(QString, description);
        SidebarWorld world;
        Worktree task = sidebarTask("t", "A");
        task.diffStat.additions = additions;
        task.diffStat.deletions = deletions;
        world.load({ sidebarRepo("A") }, { task });
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        // The accessible texts come from the rows, so this works although the sidebar is not
        // shown.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(face->child(rowOf(list, "t", *world.model))->text(QAccessible::Description), description);
    }

    // The repository row's "+" is a button of its own for assistive
    // technologies, inside the row, known by the repository's id wherever
    // the row moves.
    void theNewTaskButtonIsAnElementOfItsRow()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B", "Beta") }, { sidebarTask("t", "A") });
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarProjectList* list = sidebar.projectList();
        QSignalSpy requests(&sidebar, &WorkspaceSidebar::createTaskRequested);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        // The rows are A, t and B, so this is row 2. The number is kept for the checks before the
        // move and is out of date after it.
        const int betaRow = list->rowOfRepo(QStringLiteral("B"));
        QAccessibleInterface* beta = face->child(betaRow);
        QCOMPARE(beta->childCount(), 1);
        QAccessibleInterface* button = beta->child(0);
        QVERIFY(button && button->isValid());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("New task in Beta"));
        // The object name is built from the id B, while the spoken name uses the title "Beta". A
        // tool that searches by object name is not affected by a new title.
        QCOMPARE(button->object()->objectName(), QStringLiteral("newTaskIn-B"));
        QCOMPARE(button->parent(), beta);
        // Parent to child, child to parent, and index of child must agree, since assistive tools
        // walk the tree in each direction.
        QCOMPARE(beta->indexOfChild(button), 0);
        QVERIFY(beta->rect().contains(button->rect()));
        // childAt takes screen coordinates, as rect() does. The middle of the button must lead to
        // the button itself and not stop at the row.
        QCOMPARE(beta->childAt(button->rect().center().x(), button->rect().center().y()), button);
        // Found by its name, as a test or a tool finds an element.
        QObject* byName = list->findChild<QObject*>(QStringLiteral("newTaskIn-B"));
        // Asking for the interface of the object that was found must give the very same pointer as
        // the walk through the row; a second interface would make one button look like two.
        QCOMPARE(QAccessible::queryAccessibleInterface(byName), button);
        // A task row has no such button.
        QCOMPARE(face->child(rowOf(list, "t", *world.model))->childCount(), 0);

        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0), (QVariantList { QStringLiteral("B"), QStringLiteral("task") }));

        // The repository moves up: its button goes with it.
        face->child(betaRow)->actionInterface()->doAction(QStringLiteral("Move up"));
        QCOMPARE(world.repoIds(), (QStringList { "B", "A" }));
        QTRY_COMPARE(list->rowOfRepo(QStringLiteral("B")), 0);
        // The pointer taken before the move must still be usable and now belong to row 0. The
        // button follows the repository's id; one tied to a row number would answer for A from
        // here on.
        QCOMPARE(button->parent(), face->child(0));
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("New task in Beta"));
        // Pressed again after the move, the button must still ask for a task in B.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).at(0).toString(), QStringLiteral("B"));
    }

    void repositoryRowsOfferTheirActionsToAssistiveTechnology()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B", "Beta") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        SidebarProjectList* list = sidebar.projectList();
        QSignalSpy requests(&sidebar, &WorkspaceSidebar::createTaskRequested);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        // Neither repository has tasks, so row 1 is B. The same interface is used for its new task
        // and its move.
        QAccessibleActionInterface* actions = face->child(1)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QStringLiteral("Move up")));
        QVERIFY(actions->actionNames().contains(QStringLiteral("New task in Beta")));
        // The action's name contains the repository's title, but the request that follows carries
        // its id.
        actions->doAction(QStringLiteral("New task in Beta"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("B"));
        actions->doAction(QStringLiteral("Move up"));
        QCOMPARE(world.repoIds(), (QStringList { "B", "A" }));
        // The first repository cannot move up: the action does nothing.
        face->child(0)->actionInterface()->doAction(QStringLiteral("Move up"));
        QCOMPARE(world.repoIds(), (QStringList { "B", "A" }));
    }

    void repositoryIconsLoadIntoTheirTiles()
    {
        // Needed for the colour check at the end. In dark appearance icons are toned and pure red
        // becomes 161, 3, 3, which would fail the test for more than 200.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        SidebarWorld world;
        Repo withIcon = sidebarRepo("A");
        withIcon.icon = RepoIcon { QStringLiteral("icon-1"), QStringLiteral("image/png") };
        world.load({ withIcon, sidebarRepo("B") }, {});
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(red.save(&buffer, "PNG"));
        // Declared before the sidebar, whose list is given a pointer to it, so the store is
        // destroyed after the list that uses it.
        AttachmentImageStore images(8 * 1024 * 1024, 400, 512);
        QStringList asked;
        images.setLoader(
            AttachmentImageStore::SimpleLoader([&asked, png](QString orgId, QString iconId) -> QCoro::Task<QByteArray> {
                // Notes each request as organisation/icon, so the test can compare which icons
                // were asked for and how often.
                asked << orgId + QLatin1Char('/') + iconId;
                co_return png;
            }));
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        SidebarProjectList* list = sidebar.projectList();
        list->setRepoImages(&images);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTRY_VERIFY(!list->repoIconFor(withIcon).isNull());
        // Exactly one request: B has no icon, so the list must not ask the store for it, and its
        // image stays null.
        QCOMPARE(asked, QStringList { "o1/icon-1" });
        QVERIFY(list->repoIconFor(world.model->area<OrganisationArea>().repos().at(1)).isNull());
        // The tile shows the icon: its centre is red, not the letter tile.
        const QRect row = list->viewportRowRect(0);
        const QImage shot = list->viewport()->grab().toImage();
        sidebar.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/sidebar-repository-icon.png"));
        // The five eights add up to x = 40, which lies inside the tile. The point is scaled by the
        // pixel ratio because the grabbed picture is in device pixels.
        const QColor centre = shot.pixelColor(QPoint(8 + 8 + 8 + 8 + 8, row.center().y()) * shot.devicePixelRatio());
        QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));
        // Painting again asks for nothing more.
        list->viewport()->repaint();
        // repaint() draws before it returns, so a paint that asked for the icon again would
        // already show as a second entry.
        QCOMPARE(asked.size(), 1);
    }

    // Light appearance leaves colours as they are. Dark lowers them: white drops from 255 to 237,
    // and red falls to 161 while its other channels rise from 0 to 3. Black has nothing to lose
    // and stays.
    void darkIconsAreToned_data()
    {
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("light keeps the colour") << QColor(255, 0, 0) << false << QColor(255, 0, 0);
        QTest::newRow("dark white is darkened") << QColor(255, 255, 255) << true << QColor(237, 237, 237);
        QTest::newRow("dark red is desaturated") << QColor(255, 0, 0) << true << QColor(161, 3, 3);
        QTest::newRow("dark black stays black") << QColor(0, 0, 0) << true << QColor(0, 0, 0);
    }
    void darkIconsAreToned()
    {
        QFETCH(QColor, pixel);
        QFETCH(bool, dark);
        QFETCH(QColor, shown);
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(pixel);
        // One pixel stands for the image, which has a single colour. The values must match
        // exactly, so a change in rounding shows here too.
        QCOMPARE(tonedRepoIcon(image, dark).pixelColor(1, 1), shown);
    }

    void displacedRepositoriesEaseToTheirPlaces()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A"), sidebarRepo("B"), sidebarRepo("C") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarProjectList* list = sidebar.projectList();
        list->dragChanged(0, 10);
        // At 10 points A has not passed B, so nothing is displaced and nothing has to ease.
        QVERIFY(!list->isEasing());
        // A passes B: B is displaced upwards, starting from where it was drawn.
        list->dragChanged(0, 30);
        // Index 1 is B: until the drop, offsets are counted in the order the drag began with. A
        // negative offset means that B moves up into the space A has left.
        const double target = list->repoDrag()->offsets.at(1);
        QVERIFY(target < 0);
        QVERIFY(list->isEasing());
        QVERIFY(list->displayedBlockOffset(1) > target);
        // The dragged block follows the pointer exactly, with no easing, while its neighbour is
        // still on the way to its target.
        QCOMPARE(list->displayedBlockOffset(0), 30.0);
        QTRY_COMPARE(list->displayedBlockOffset(1), target);
        // Dropped: the dragged block eases from under the pointer into its new place.
        list->dragEnded();
        QCOMPARE(world.repoIds(), (QStringList { "B", "A", "C" }));
        QVERIFY(list->isEasing());
        // After the drop index 1 is A. It was drawn 30 points down, while B's block alone is 36
        // high, so it starts above its new place and the offset is negative.
        QVERIFY(list->displayedBlockOffset(1) < 0);
        QTRY_VERIFY(!list->isEasing());
        QCOMPARE(list->displayedBlockOffset(1), 0.0);
        // A move from the menu eases both blocks that trade places.
        list->moveRepository(0, 1);
        QCOMPARE(world.repoIds(), (QStringList { "A", "B", "C" }));
        QVERIFY(list->isEasing());
        // A came up from below, so it starts with a positive offset and eases upwards. B came down
        // and starts with a negative one.
        QVERIFY(list->displayedBlockOffset(0) > 0);
        QVERIFY(list->displayedBlockOffset(1) < 0);
        QTRY_VERIFY(!list->isEasing());
    }

    // Opening and closing the menu must not change the size of its trigger in the layout, so the
    // size from before the first use is compared after each round.
    void theOrganisationTriggerKeepsItsSizeAfterUse()
    {
        SidebarWorld world;
        world.load({ sidebarRepo("A") }, {});
        WorkspaceSidebar sidebar(world.model.get());
        sidebar.resize(280, 600);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        OrgAccountMenu* menu = sidebar.orgMenu();
        const QSize before = menu->size();
        QVERIFY(before.width() > 160);
        // Two rounds, because a size that changes a little with each use, or only on reopening,
        // could pass after one.
        for (int round = 0; round < 2; ++round) {
            menu->setPresented(true);
            QTRY_VERIFY(menu->isPresented());
            menu->setPresented(false);
            QTRY_VERIFY(!menu->isPresented());
            // Lets layout work that was put off by the closing run before the size policy is read.
            QCoreApplication::processEvents();
            QCOMPARE(menu->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QTRY_COMPARE(menu->size(), before);
        }
    }

    // Branch and organisation names come from outside and may look like markup. Qt shows a tool
    // tip as rich text when it looks like it, so the tags must arrive escaped: "<b>" becomes
    // "&lt;b&gt;".
    void outsideTextStaysPlain()
    {
        SidebarWorld world;
        Worktree task = sidebarTask("t", "A");
        task.branch = "<b>bold</b>";
        world.load({ sidebarRepo("A") }, { task });
        QCOMPARE(plainToolTip(task.branch).contains("&lt;b&gt;"), true);
        world.model->area<OrganisationArea>().setSelectedOrg(sidebarOrg("o1", "<i>Acme</i>"));
        OrgAccountMenu menu(world.model.get(), 28, true, false);
        QVERIFY(menu.toolTip().contains("&lt;i&gt;Acme&lt;/i&gt;"));
    }
};

// Both enums are columns of the organisation menu's test data, which QTest stores through meta
// types. The macros take the full names because they stand at global scope.
Q_DECLARE_METATYPE(zelmor::ConnectionState)
Q_DECLARE_METATYPE(zelmor::WorkspaceFreshness)

ZELMOR_REGISTER_TEST(WorkspaceSidebarTest)
#include "tst_WorkspaceSidebar.moc"
