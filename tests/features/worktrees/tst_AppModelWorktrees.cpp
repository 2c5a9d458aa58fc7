/*
 * Drives the worktree list, its selection and its pending optimistic writes through an AppModel,
 * checking the stored values and which change signals a write emits. Each test makes its own
 * fixture and model, so the tests share no state. They seed the list and selection first and
 * attach signal spies afterwards, so that seeding is not counted. Optimistic writes hand out a
 * token which a later rollback must present, and an authoritative upsert settles them. The last
 * test covers queued mutations, which run as coroutines and are judged by the order of their log
 * entries.
 */
#include "ModelTestDoubles.h"
#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;

namespace {

// "id@createdAt:name" for each worktree.
QStringList describe(const QList<Worktree>& worktrees)
{
    // Keeps the list order, so comparing two results checks sorting as well as content. A
    // difference in a field other than id, creation time or name does not show here.
    QStringList result;
    for (const auto& value : worktrees)
        result << QStringLiteral("%1@%2:%3").arg(value.id).arg(value.createdAt).arg(value.name);
    return result;
}

// A mutation that leaves a trace on both sides of its wait. The name is taken by value because the
// coroutine outlives the call that made it; the log is only pointed to, so it must outlive the
// task.
QCoro::Task<bool> recordedStep(QStringList* log, QString name, std::chrono::milliseconds wait, bool result)
{
    *log << name + QStringLiteral(" start");
    co_await QCoro::sleepFor(wait);
    *log << name + QStringLiteral(" end");
    co_return result;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name; upsert is the one test
// here that runs from such a table.
class AppModelWorktreesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void upsert_data()
    {
        QTest::addColumn<QList<Worktree>>("stored");
        QTest::addColumn<Worktree>("incoming");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("published");
        // Newest creation first, which is the order an upsert has to preserve. Most rows below
        // start from this list.
        const QList<Worktree> three { repoWorktree(QStringLiteral("c"), QStringLiteral("r1"), 30),
            repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 20),
            repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10) };
        QTest::newRow("into an empty list")
            << QList<Worktree> {} << repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10)
            << QStringList { QStringLiteral("a@10:task") } << true;
        // The incoming b equals the stored one in full, so the list stays as it is and no change
        // signal is allowed, sparing the views a redraw.
        QTest::newRow("equal value publishes nothing")
            << three << repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 20) << describe(three) << false;
        // The creation time is still 20, so b keeps its place in the middle and only its name
        // changes.
        QTest::newRow("changed value in place")
            << three << repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 20, QStringLiteral("renamed"))
            << QStringList { QStringLiteral("c@30:task"), QStringLiteral("b@20:renamed"), QStringLiteral("a@10:task") }
            << true;
        // The creation time of a rises from 10 to 40. Replacing it in place would leave it last
        // and break the order, so it has to move ahead of c at 30.
        QTest::newRow("newer creation moves forward")
            << three << repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 40)
            << QStringList { QStringLiteral("a@40:task"), QStringLiteral("c@30:task"), QStringLiteral("b@20:task") }
            << true;
        // On a tie the stored entry stays in front: n at 20 goes behind b at 20 and before a at
        // 10.
        QTest::newRow("new one after its equals")
            << three << repoWorktree(QStringLiteral("n"), QStringLiteral("r1"), 20)
            << QStringList { QStringLiteral("c@30:task"), QStringLiteral("b@20:task"), QStringLiteral("n@20:task"),
                   QStringLiteral("a@10:task") }
            << true;
        // No stored entry is older than -5, so the search for a place runs off the end of the
        // list. A negative time is ordered like any other number.
        QTest::newRow("new oldest is appended")
            << three << repoWorktree(QStringLiteral("n"), QStringLiteral("r1"), -5)
            << QStringList { QStringLiteral("c@30:task"), QStringLiteral("b@20:task"), QStringLiteral("a@10:task"),
                   QStringLiteral("n@-5:task") }
            << true;
        // The id d occurs twice, at 40 and at 10. An upsert of d at 25 must remove both and insert
        // one entry between y at 30 and z at 20, so five entries become four.
        const QList<Worktree> duplicated { repoWorktree(QStringLiteral("x"), QStringLiteral("r1"), 50),
            repoWorktree(QStringLiteral("d"), QStringLiteral("r1"), 40),
            repoWorktree(QStringLiteral("y"), QStringLiteral("r1"), 30),
            repoWorktree(QStringLiteral("z"), QStringLiteral("r1"), 20),
            repoWorktree(QStringLiteral("d"), QStringLiteral("r1"), 10) };
        QTest::newRow("duplicate ids collapse to the new value")
            << duplicated << repoWorktree(QStringLiteral("d"), QStringLiteral("r1"), 25, QStringLiteral("new"))
            << QStringList { QStringLiteral("x@50:task"), QStringLiteral("y@30:task"), QStringLiteral("d@25:new"),
                   QStringLiteral("z@20:task") }
            << true;
    }

    void upsert()
    {
        QFETCH(QList<Worktree>, stored);
        QFETCH(Worktree, incoming);
        QFETCH(QStringList, expected);
        QFETCH(bool, published);
        ModelFixture fixture;
        auto model = fixture.makeModel();
        model->area<WorktreesArea>().replaceWorktrees(stored);
        // Leaves a write pending under the incoming id, so the last check has something to see
        // settled. It comes before the spy, which should hear the upsert alone.
        model->area<WorktreesArea>().beginOptimisticWorktreeWrite(incoming);
        QSignalSpy changes(&model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged);
        const Worktree returned = model->area<WorktreesArea>().upsertWorktree(incoming);
        QCOMPARE(returned, incoming);
        QCOMPARE(describe(model->area<WorktreesArea>().worktrees()), expected);
        // Checks whether a signal came, not how many, so the number of emissions is left open.
        QCOMPARE(changes.isEmpty(), !published);
        // The authoritative value settles the optimistic write, whatever its token.
        QVERIFY(!model->area<WorktreesArea>().session().optimisticWrites().contains(incoming.id));
    }

    void upsertKeepsTheSelectionCurrent()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        const Worktree selected = repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10);
        model->area<WorktreesArea>().replaceWorktrees(
            { selected, repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 5) });
        // The selection is held as a worktree value beside the list, not looked up in it, so an
        // upsert has to refresh both or they drift apart.
        model->area<WorktreesArea>().setSelectedWorktree(selected);
        QSignalSpy selection(&model->area<WorktreesArea>(), &WorktreesArea::selectedWorktreeChanged);

        model->area<WorktreesArea>().upsertWorktree(
            repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 5, QStringLiteral("other")));
        // Changing b, which is not selected, must neither announce the selection nor schedule a
        // navigation record. The latter also makes sure the flag is still down before the next
        // step expects it up.
        QCOMPARE(selection.count(), 0);
        QVERIFY(!model->area<WorkspaceArea>().navigationRecordScheduled());

        model->area<WorktreesArea>().upsertWorktree(selected); // equal: still assigned and recorded
        QCOMPARE(selection.count(), 1);
        QVERIFY(model->area<WorkspaceArea>().navigationRecordScheduled());
        model->area<WorktreesArea>().upsertWorktree(
            repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10, QStringLiteral("renamed")));
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("renamed"));
    }

    // The fields' values are the session's and their signals the area's: the
    // views, which watch the area, redraw when a session's state goes.
    void theEndOfASessionIsAnnouncedOnTheArea()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        const Worktree selected = repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10);
        Chat chat;
        chat.id = QStringLiteral("c1");
        chat.worktreeId = selected.id;
        // The list, the selected worktree and the selected chat are all filled, so that ending the
        // session has something to clear behind each of the three signals.
        model->area<WorktreesArea>().replaceWorktrees({ selected });
        model->area<WorktreesArea>().setSelectedWorktree(selected);
        model->area<ChatsArea>().setSelectedChat(chat);
        // The same reference serves before and after the erasure: the area has to outlive the
        // session's state, or the spies attached to it would have nothing to hear.
        WorktreesArea& area = model->area<WorktreesArea>();
        QSignalSpy list(&area, &WorktreesArea::worktreesChanged);
        QSignalSpy selection(&area, &WorktreesArea::selectedWorktreeChanged);
        QSignalSpy chatSelection(&area, &WorktreesArea::selectedChatChanged);

        model->eraseLocalSession(false, false);

        QVERIFY(area.worktrees().isEmpty());
        QVERIFY(!area.selectedWorktree());
        QVERIFY(!area.selectedChat());
        QVERIFY(!list.isEmpty());
        QVERIFY(!selection.isEmpty());
        QVERIFY(!chatSelection.isEmpty());
    }

    void rollbackRestoresOnlyItsOwnWrite()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        // The value passed to the begin call is the one to restore later. The list is seeded with
        // the optimistic name by hand, as the test expects the begin call itself to leave the list
        // alone.
        const Worktree before = repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10, QStringLiteral("before"));
        model->area<WorktreesArea>().replaceWorktrees(
            { repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10, QStringLiteral("optimistic")) });
        const quint64 first = model->area<WorktreesArea>().beginOptimisticWorktreeWrite(before);
        // A second write on the same worktree takes over the pending entry, and the mutation
        // sequence then holds its token. A late failure of the first write must not undo what the
        // second one shows.
        const quint64 second = model->area<WorktreesArea>().beginOptimisticWorktreeWrite(before);
        QVERIFY(second > first);
        QCOMPARE(model->area<WorktreesArea>().session().mutationSequence().value(QStringLiteral("a")), second);
        model->area<WorktreesArea>().rollbackOptimisticWorktreeWrite(
            first, QStringLiteral("a")); // replaced by the second write
        QCOMPARE(model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("optimistic"));
        // This token is the current one, so the saved value returns to the list and the pending
        // entry is dropped.
        model->area<WorktreesArea>().rollbackOptimisticWorktreeWrite(second, QStringLiteral("a"));
        QCOMPARE(model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("before"));
        QVERIFY(model->area<WorktreesArea>().session().optimisticWrites().isEmpty());
    }

    // Chat statuses and worktree writes take their tokens from one counter:
    // a rollback carrying the other kind's token undoes nothing.
    void optimisticTokensOfChatsAndWorktreesNeverCollide()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        ChatsArea& chats = model->area<ChatsArea>();
        WorktreesArea& worktrees = model->area<WorktreesArea>();
        const Worktree before = repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10, QStringLiteral("before"));
        worktrees.replaceWorktrees(
            { repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10, QStringLiteral("optimistic")) });
        Chat chat;
        chat.id = QStringLiteral("c1");
        chat.worktreeId = QStringLiteral("a");
        // Starts as idle so that the optimistic running status and the rollback to idle can be
        // told apart.
        chat.status = ChatStatus::idle;
        chats.setChatsByWorktree({ { QStringLiteral("a"), { chat } } });

        // Unlike the worktree call below, this one applies the new status itself and takes the
        // chat with its old status along for the rollback.
        const quint64 chatToken = chats.setOptimisticChatStatus(ChatStatus::running, chat);
        const quint64 worktreeToken = worktrees.beginOptimisticWorktreeWrite(before);
        QVERIFY(chatToken != worktreeToken);

        // The tokens are crossed on purpose. With separate counters both first tokens could be 1,
        // and each rollback would then accept the other's token and undo a change that is still
        // pending.
        chats.rollbackOptimisticChatStatus(worktreeToken, chat.id, chat.worktreeId);
        QCOMPARE(chats.chatsByWorktree().value(QStringLiteral("a")).first().status, ChatStatus::running);
        worktrees.rollbackOptimisticWorktreeWrite(chatToken, QStringLiteral("a"));
        QCOMPARE(worktrees.worktrees().first().name, QStringLiteral("optimistic"));

        // Each rollback with its own token still undoes its own change.
        chats.rollbackOptimisticChatStatus(chatToken, chat.id, chat.worktreeId);
        QCOMPARE(chats.chatsByWorktree().value(QStringLiteral("a")).first().status, ChatStatus::idle);
        worktrees.rollbackOptimisticWorktreeWrite(worktreeToken, QStringLiteral("a"));
        QCOMPARE(worktrees.worktrees().first().name, QStringLiteral("before"));
    }

    // Every announcement redraws the views: the writes that mark a state
    // announce it only when it changes, the plain setter on every write.
    void bookkeepingWritesAnnounceWhatTheyChange()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        WorktreesArea& area = model->area<WorktreesArea>();
        // Puts the area in the not-loaded state before the spies attach, so the first change to
        // loaded is a real one and is counted from zero.
        area.clearWorktrees();
        QSignalSpy loaded(&area, &WorktreesArea::worktreesLoadedChanged);
        QSignalSpy generation(&area, &WorktreesArea::sidebarEnrichmentGenerationChanged);
        QSignalSpy drafts(&area, &WorktreesArea::openDraftChatWorktreeIdsChanged);
        const qint64 firstGeneration = area.sidebarEnrichmentGeneration();

        area.noteWorktreesListed();
        area.noteWorktreesListed();
        area.markWorktreesLoaded();
        QVERIFY(area.worktreesLoaded());
        // Two listings and a mark give one loaded signal in total, as the state flips just once.
        // The generation still moves by two, matching the two listings, with nothing added for the
        // mark.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(generation.count(), 2);
        QCOMPARE(area.sidebarEnrichmentGeneration(), firstGeneration + 2);
        // The value is already true, yet the plain setter announces it, taking the count from 1 to
        // 2. Clearing then really changes it to false, which makes 3.
        area.setWorktreesLoaded(true);
        QCOMPARE(loaded.count(), 2);
        area.clearWorktrees();
        QVERIFY(!area.worktreesLoaded());
        QCOMPARE(loaded.count(), 3);

        // Closing a draft that was never open removes nothing from the set and stays silent.
        // Opening w1 twice then announces once, and closing it brings the count to 2.
        area.noteDraftChatClosed(QStringLiteral("w1"));
        QCOMPARE(drafts.count(), 0);
        area.noteDraftChatOpen(QStringLiteral("w1"));
        area.noteDraftChatOpen(QStringLiteral("w1"));
        QCOMPARE(drafts.count(), 1);
        area.noteDraftChatClosed(QStringLiteral("w1"));
        QCOMPARE(drafts.count(), 2);
        QVERIFY(area.openDraftChatWorktreeIds().isEmpty());
    }

    // A realtime diff stat writes the listed worktree and the selection once;
    // the same stat again, or one for an unlisted worktree, changes nothing.
    void diffStatWritesTheListedWorktreeAndTheSelection()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        WorktreesArea& area = model->area<WorktreesArea>();
        const Worktree selected = repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 10);
        area.replaceWorktrees({ selected, repoWorktree(QStringLiteral("b"), QStringLiteral("r1"), 5) });
        area.setSelectedWorktree(selected);
        QSignalSpy list(&area, &WorktreesArea::worktreesChanged);
        QSignalSpy selection(&area, &WorktreesArea::selectedWorktreeChanged);
        const DiffStat stat { 1, 2, 3 };

        // The stat would be new, but there is no listed worktree to carry it, so the answer is no.
        QVERIFY(!area.diffStatChangesWorktree(QStringLiteral("gone"), QStringLiteral("s2"), stat));
        // Purely a question: the signal counts of 1 further down leave room for the apply call
        // alone.
        QVERIFY(area.diffStatChangesWorktree(QStringLiteral("a"), QStringLiteral("s2"), stat));
        area.applyWorktreeDiffStat(QStringLiteral("a"), QStringLiteral("s2"), stat);
        QCOMPARE(area.worktrees().first().snapshotId, std::optional<QString>(QStringLiteral("s2")));
        QCOMPARE(area.selectedWorktree()->diffStat, stat);
        QCOMPARE(list.count(), 1);
        // One apply reaches two places, the entry in the list and the selected copy of it, and
        // announces each of them once.
        QCOMPARE(selection.count(), 1);

        QVERIFY(!area.diffStatChangesWorktree(QStringLiteral("a"), QStringLiteral("s2"), stat));
        area.applyWorktreeDiffStat(QStringLiteral("a"), QStringLiteral("s2"), stat);
        // The repeat for a just before adds no signal. This one changes b, so the list count goes
        // from 1 to 2 while the selection, still on a, stays at 1.
        area.applyWorktreeDiffStat(QStringLiteral("b"), QStringLiteral("s3"), stat);
        QCOMPARE(list.count(), 2);
        QCOMPARE(selection.count(), 1);
        QCOMPARE(area.worktrees().last().diffStat, stat);
    }

    void mutationsOfOneWorktreeRunInOrder()
    {
        ModelFixture fixture;
        auto model = fixture.makeModel();
        // Declared before the tasks so that it is destroyed after them; the running steps keep a
        // pointer to it.
        QStringList log;
        // The first step is made slow at 60ms and the other two quick at 1ms. Without queuing,
        // second would end well before first, so the timing exposes a missing wait.
        auto first = model->area<WorktreesArea>().enqueueWorktreeMutation(
            QStringLiteral("w"), [&log] { return recordedStep(&log, QStringLiteral("first"), 60ms, false); });
        auto second = model->area<WorktreesArea>().enqueueWorktreeMutation(
            QStringLiteral("w"), [&log] { return recordedStep(&log, QStringLiteral("second"), 1ms, true); });
        auto other = model->area<WorktreesArea>().enqueueWorktreeMutation(
            QStringLiteral("v"), [&log] { return recordedStep(&log, QStringLiteral("other"), 1ms, true); });
        // Waiting for second first is deliberate: it can finish only once first has. The tasks
        // keep their results, so first and other can still be collected afterwards, each with the
        // value its own step returned.
        QCOMPARE(QCoro::waitFor(std::move(second)), true);
        QCOMPARE(QCoro::waitFor(std::move(first)), false);
        // Once all three have been awaited, every end entry is in the log. This matters for the
        // comparisons below, as indexOf gives -1 for a missing entry. The expected order has other
        // ending inside first's wait and second starting after it.
        QCOMPARE(QCoro::waitFor(std::move(other)), true);
        // The refused first mutation does not stop the second, which starts only after it.
        QVERIFY(log.indexOf(QStringLiteral("second start")) > log.indexOf(QStringLiteral("first end")));
        // Another worktree's mutation does not wait.
        QVERIFY(log.indexOf(QStringLiteral("other end")) < log.indexOf(QStringLiteral("first end")));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(AppModelWorktreesTest)
#include "tst_AppModelWorktrees.moc"
