#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "features/chats/ChatsArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

// The worktrees area outlives sessions while the state it writes is the
// session's: what one session started must not reach the next.
class WorktreesAreaSessionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The detail and summary of a selection answer after its session ended
    // and the next one shows the same worktree: nothing of them is applied.
    void aSelectionOfAnEndedSessionWritesNothingIntoTheNext()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ a });
        const PullRequestInfo pr { 7, QStringLiteral("https://x/7"), QStringLiteral("open"), QStringLiteral("u1"), 5 };
        world.routeDetail(a, { makeChat(QStringLiteral("c1"), a.id) }, pr, 150);
        world.routeSummary(a.id, makeSummary(QStringLiteral("s1"), a.id, { makeFile(QStringLiteral("x.txt")) }), 150);
        WorktreesArea& area = world.model->area<WorktreesArea>();

        QCoro::Task<> selecting = area.selectWorktree(a);
        QVERIFY(world.fixture.service.waitForRequests(2));
        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);
        world.area().replaceWorktrees({ a });
        world.area().setSelectedWorktree(a);
        settle(std::move(selecting));

        QCOMPARE(area.selectedWorktree()->id, a.id);
        QVERIFY(!area.selectedChat());
        QVERIFY(!area.snapshot());
        QVERIFY(area.pullRequestsByWorktree().isEmpty());
        QCOMPARE(area.worktrees().first().diffStat.files, a.diffStat.files);
        QVERIFY(!world.model->area<ChatsArea>().chatsByWorktree().contains(a.id));
    }

    // A sign-out replaces the session's worktree state with a fresh one:
    // what the ended session published through the area and what it only
    // kept for itself are gone, and the fields are announced on the area so
    // the views redraw.
    void aSignOutReplacesTheSessionsWorktreeStateWhole()
    {
        ModelFixture fixture;
        fixture.storeToken(QStringLiteral("token-1"), QStringLiteral("u1"));
        fixture.service.route(
            "GET", QStringLiteral("/api/me"), FakeReply::json(meJson(QStringLiteral("u1"), { QStringLiteral("o1") })));
        auto model = fixture.makeModel();
        finish(model->launch());
        WorktreesArea& area = model->area<WorktreesArea>();
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        area.setLoadedWorktrees({ a });
        area.setSelectedWorktree(a);
        area.setArchivedToast(a);
        area.setUnreadChatIds({ QStringLiteral("c1") });
        area.setRenamingWorktreeID(a.id);
        area.rememberLastSelectedChat(a.id, QStringLiteral("c1"));
        const QPointer<const WorktreesState> ended(&area.session());
        QSignalSpy list(&area, &WorktreesArea::worktreesChanged);
        QSignalSpy loaded(&area, &WorktreesArea::worktreesLoadedChanged);
        QSignalSpy selection(&area, &WorktreesArea::selectedWorktreeChanged);
        QSignalSpy toast(&area, &WorktreesArea::archivedToastChanged);
        QSignalSpy unread(&area, &WorktreesArea::unreadChatIdsChanged);
        QSignalSpy renaming(&area, &WorktreesArea::renamingWorktreeIDChanged);

        finish(model->signOut());

        QCOMPARE(model->phase(), AppPhase::signedOut);
        QVERIFY(!ended);
        QVERIFY(area.worktrees().isEmpty());
        QVERIFY(!area.worktreesLoaded());
        QVERIFY(!area.selectedWorktree());
        QVERIFY(!area.archivedToast());
        QVERIFY(area.unreadChatIds().isEmpty());
        QVERIFY(!area.renamingWorktreeID());
        QVERIFY(area.session().lastSelectedChatIDByWorktree.isEmpty());
        for (const QSignalSpy* spy : { &list, &loaded, &selection, &toast, &unread, &renaming })
            QVERIFY(!spy->isEmpty());
    }

    // A late rollback of an optimistic write of an ended session leaves the
    // current session's write of the same worktree alone.
    void optimisticWriteTokensCountOnAcrossSessions()
    {
        WorktreeWorld world;
        WorktreesArea& area = world.model->area<WorktreesArea>();
        Worktree earlier = makeWorktree(QStringLiteral("wa"));
        earlier.name = QStringLiteral("earlier");
        world.area().replaceWorktrees({ earlier });
        const quint64 ended = area.beginOptimisticWorktreeWrite(earlier);

        world.model->eraseLocalSession(false, false);
        Worktree before = earlier;
        before.name = QStringLiteral("before");
        Worktree optimistic = earlier;
        optimistic.name = QStringLiteral("optimistic");
        world.area().replaceWorktrees({ optimistic });
        const quint64 current = area.beginOptimisticWorktreeWrite(before);

        area.rollbackOptimisticWorktreeWrite(ended, earlier.id);
        QCOMPARE(area.worktrees().first().name, QStringLiteral("optimistic"));
        area.rollbackOptimisticWorktreeWrite(current, earlier.id);
        QCOMPARE(area.worktrees().first().name, QStringLiteral("before"));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreesAreaSessionsTest)
#include "tst_WorktreesAreaSessions.moc"
