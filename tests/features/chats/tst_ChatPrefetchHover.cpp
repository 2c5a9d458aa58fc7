// Resting the pointer on a task row of the sidebar prefetches the task: its
// detail, then its first chat's latest turns into the event cache.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/worktrees/WorktreesArea.h"

#include <QScrollBar>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The workspace with two unselected tasks, each with one chat, in a shown sidebar list.
struct HoverWorld : ChatWorld {
    // The model and the replies are filled in before the list is built and shown, so the first
    // hover already finds both task rows and an answer for either chat.
    HoverWorld()
    {
        model->setPhase(AppPhase::workspace);
        Repo repo;
        repo.id = QStringLiteral("r1");
        repo.name = QStringLiteral("repo");
        model->area<OrganisationArea>().setRepos({ repo });
        model->area<WorktreesArea>().replaceWorktrees(
            { makeWorktree(QStringLiteral("wt1")), makeWorktree(QStringLiteral("wt2")) });
        model->area<ChatsArea>().setChatsByWorktree(
            { { QStringLiteral("wt1"), { chatRecord(QStringLiteral("chat-1"), QStringLiteral("wt1")) } },
                { QStringLiteral("wt2"), { chatRecord(QStringLiteral("chat-2"), QStringLiteral("wt2")) } } });
        for (const QString& id : { QStringLiteral("1"), QStringLiteral("2") }) {
            const QString chatId = QStringLiteral("chat-") + id;
            // chatId is captured by value because the handler runs when a request arrives, long
            // after this pass of the loop has ended.
            routeEvents(chatId, [chatId](const RecordedRequest&) {
                return FakeReply::json(pageJson(agentTexts(chatId, 1, 3), 3, ChatEventsCoverage { 1, 3 }));
            });
        }
        list = std::make_unique<SidebarProjectList>(model.get());
        list->resize(300, 400);
        list->show();
        // Stored, not verified here: a QVERIFY would leave just the constructor, and the test
        // would go on without a window. The tests check the flag themselves before they move the
        // pointer.
        exposed = QTest::qWaitForWindowExposed(list.get());
    }
    // The list was given a plain pointer to the model, which belongs to the base ChatWorld, so the
    // list has to be destroyed first.
    ~HoverWorld() { list.reset(); }

    void hover(const QString& worktreeId)
    {
        for (int i = 0; i < list->rows().size(); ++i) {
            // The kind is checked first because the list holds other kinds of row than tasks,
            // whose worktree does not identify them.
            if (list->rows()[i].kind == SidebarProjectList::Row::Kind::task
                && list->rows()[i].worktree.id == worktreeId) {
                // Row rectangles are in content coordinates while the mouse event needs viewport
                // ones, so the scroll offset is taken off: a row centred at 500 with the list
                // scrolled by 120 is hit at 380.
                QTest::mouseMove(
                    list->viewport(), list->rowRect(i).center() - QPoint(0, list->verticalScrollBar()->value()));
                return;
            }
        }
        QFAIL("no row for the task");
    }
    std::unique_ptr<SidebarProjectList> list;
    bool exposed = false;
};

} // namespace

class TestChatPrefetchHover : public QObject {
    Q_OBJECT

private slots:
    void restingOnATaskRowWarmsItsChatIntoTheCache()
    {
        HoverWorld world;
        QVERIFY(world.exposed);
        world.hover(QStringLiteral("wt1"));

        // The prefetch begins once the pointer has rested for a while, so the request is waited
        // for, not expected at once.
        QTRY_COMPARE(world.eventRequests(QStringLiteral("chat-1")).size(), 1);
        QVERIFY(world.model->area<ChatsArea>().prefetchedWorktreeIds().contains(QStringLiteral("wt1")));
        QCOMPARE(
            world.eventRequests(QStringLiteral("chat-1")).first().query.queryItemValue(QStringLiteral("tailTurns")),
            QStringLiteral("10"));
        QTRY_COMPARE(world.cached(QStringLiteral("chat-1")).events.size(), 3);
        // Only the cache was warmed: nothing entered the chat's window.
        QVERIFY(world.events(QStringLiteral("chat-1")).isEmpty());
    }

    void passingOverARowWithoutRestingPrefetchesNothing()
    {
        HoverWorld world;
        QVERIFY(world.exposed);
        world.hover(QStringLiteral("wt2"));
        // Follows the first move without a wait, so the pointer has left wt2 before it could count
        // as resting there.
        world.hover(QStringLiteral("wt1"));

        // Waits for wt1 before looking at wt2: wt2 was hovered earlier, so its prefetch would have
        // started by now if the second move had not cancelled it.
        QTRY_VERIFY(world.model->area<ChatsArea>().prefetchedWorktreeIds().contains(QStringLiteral("wt1")));
        QTRY_COMPARE(world.eventRequests(QStringLiteral("chat-1")).size(), 1);
        QVERIFY(!world.model->area<ChatsArea>().prefetchedWorktreeIds().contains(QStringLiteral("wt2")));
        QVERIFY(world.eventRequests(QStringLiteral("chat-2")).isEmpty());
    }

    void leavingTheListBeforeTheRestCancelsThePrefetch()
    {
        HoverWorld world;
        QVERIFY(world.exposed);
        world.hover(QStringLiteral("wt1"));
        // sendEvent delivers synchronously and does not take ownership, so the event may live on
        // the stack.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(world.list->viewport(), &leave);

        // Something that must not happen cannot be polled for. Three times the rest period is long
        // enough for a timer that was left running to fire.
        QTest::qWait(SidebarProjectList::prefetchRestMilliseconds * 3);
        QVERIFY(!world.model->area<ChatsArea>().prefetchedWorktreeIds().contains(QStringLiteral("wt1")));
        QVERIFY(world.eventRequests(QStringLiteral("chat-1")).isEmpty());
    }
};

ZELMOR_REGISTER_TEST(TestChatPrefetchHover)
#include "tst_ChatPrefetchHover.moc"
