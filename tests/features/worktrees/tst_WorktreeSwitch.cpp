/*
 * Drives a model through changes of the selected worktree, and through the helpers around them,
 * and compares what is left behind. Tests that need a model build their own SyncWorld, seed the
 * session through world.area() and then call the WorktreesArea of that same model. Results are
 * read back from the area, from its session, from the calls recorded in world.neighbours or from
 * the requests the fake service has counted. Seeding has to come first, and signal spies are made
 * after it, so that they count only what the tested call causes.
 */
#include "SyncTestWorld.h"
#include "TestRegistry.h"
#include "app/ModelListOrdering.h"
#include "features/files/FileViewsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

using Activity = QMap<QString, quint64>;
using ActivityOrder = QList<std::pair<QString, quint64>>;

// Keeps the order and any repeated ids, so comparing the result with an expected list also catches
// a reordered or doubled entry.
QStringList worktreeIds(const QList<Worktree>& worktrees)
{
    QStringList ids;
    for (const Worktree& worktree : worktrees)
        ids << worktree.id;
    return ids;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Renaming one of a pair without the other leaves the test without its rows.
class WorktreeSwitchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- draft tabs and hand-offs ---------------------------------------------------

    void openDraftParksAHandoffOfAnotherWorktreeOnly_data()
    {
        // The name and type of each column must match a QFETCH in the test below, because Qt Test
        // looks the values up by name at run time.
        QTest::addColumn<QString>("handoffWorktree");
        QTest::addColumn<bool>("parkedForB");

        // The draft is opened in wA while a hand-off of wB is on screen, so that hand-off must be
        // found under wB in frontHandoffByWorktree afterwards.
        QTest::newRow("hand-off of another worktree is parked") << wB << true;
        // Here the hand-off on screen belongs to wA itself. The draft takes its place, so neither
        // wA nor wB may have an entry in frontHandoffByWorktree.
        QTest::newRow("hand-off of the same worktree is not") << wA << false;
    }

    void openDraftParksAHandoffOfAnotherWorktreeOnly()
    {
        QFETCH(QString, handoffWorktree);
        QFETCH(bool, parkedForB);

        SyncWorld world;
        const DraftHandoffState handoff { handoffWorktree, QStringLiteral("c1") };
        // The hand-off is both the one on screen and one noted as open, the state a user is in who
        // opens a draft from there.
        world.area().setDraftHandoff(handoff);
        world.area().noteHandoffOpen(handoff);
        // An older hand-off waits in front of wA already. Without it, the check that wA has no
        // entry left would pass even if openDraft cleared nothing.
        world.area().parkHandoffInFront(DraftHandoffState { wA, QStringLiteral("old") });

        finish(world.model->area<WorktreesArea>().openDraft(wA));

        QVERIFY(!world.model->area<WorktreesArea>().draftHandoff());
        QCOMPARE(world.model->area<WorktreesArea>().draftWorktreeId(), std::optional<QString>(wA));
        QVERIFY(world.model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(wA));
        // The draft is tracked in two places: as an open draft tab of wA, and as what stands in
        // front when wA is shown again.
        QVERIFY(world.area().session().draftFrontWorktreeIds.contains(wA));
        QVERIFY(!world.area().session().frontHandoffByWorktree.contains(wA));
        QCOMPARE(world.area().session().frontHandoffByWorktree.contains(wB), parkedForB);
    }

    void openingADraftReleasesThePreviousChat_data()
    {
        QTest::addColumn<bool>("handoff");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QStringList>("calls");

        // Both kinds of draft must release the chat exactly once, so the expected list holds a
        // single "unsubscribe c1".
        QTest::newRow("draft after a chat") << false << "c1" << QStringList { QStringLiteral("unsubscribe c1") };
        QTest::newRow("hand-off after a chat") << true << "c1" << QStringList { QStringLiteral("unsubscribe c1") };
        // An empty id means that no chat is seeded, and then no call at all may be recorded.
        QTest::newRow("draft, no previous chat") << false << "" << QStringList {};
        QTest::newRow("hand-off, no previous chat") << true << "" << QStringList {};
    }

    void openingADraftReleasesThePreviousChat()
    {
        QFETCH(bool, handoff);
        QFETCH(QString, previous);
        QFETCH(QStringList, calls);

        SyncWorld world;
        world.show(syncWorktree(wA));
        if (!previous.isEmpty()) {
            // The chat is seeded both as the remembered previous one and as the selected one,
            // since the test expects both to be cleared.
            world.area().rememberPreviousChat(previous);
            world.area().setSelectedChat(syncChat(previous, wA));
        }
        if (handoff)
            finish(world.model->area<WorktreesArea>().openHandoff(DraftHandoffState { wA, QStringLiteral("c1") }));
        else
            finish(world.model->area<WorktreesArea>().openDraft(wA));

        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(!world.area().session().previousChatId);
        // Waits for at least the expected number of calls, as they may arrive after the task has
        // finished. With no calls expected this holds at once, so the events processed next give a
        // stray call its chance to show up before the exact comparison.
        QVERIFY(QTest::qWaitFor([&] { return world.neighbours->calls.size() >= calls.size(); }, 2000));
        QCoreApplication::processEvents();
        QCOMPARE(world.neighbours->calls, calls);
    }

    void openHandoffBringsItToTheFront()
    {
        SyncWorld world;
        world.show(syncWorktree(wA));
        const DraftHandoffState handoff { wA, QStringLiteral("c1") };
        // The hand-off is first parked and then covered by a draft of the same worktree, so
        // opening it has to undo both entries as well as the draft on screen.
        world.area().parkHandoffInFront(handoff);
        world.area().putDraftInFront(wA);
        world.area().setDraftWorktreeId(wA);
        // A selected document preview is part of the starting state because opening the hand-off
        // must also deselect it.
        world.fileViews().setIsDocumentPreviewSelected(true);

        finish(world.model->area<WorktreesArea>().openHandoff(handoff));

        QCOMPARE(world.model->area<WorktreesArea>().draftHandoff(), std::optional<DraftHandoffState>(handoff));
        // The hand-off stays listed as open. Only its entry among the parked ones goes, because it
        // is now on screen itself.
        QVERIFY(world.area().session().openHandoffs.contains(handoff));
        QVERIFY(!world.model->area<WorktreesArea>().draftWorktreeId());
        QVERIFY(!world.area().session().frontHandoffByWorktree.contains(wA));
        QVERIFY(!world.area().session().draftFrontWorktreeIds.contains(wA));
        QVERIFY(!world.model->area<FileViewsArea>().isDocumentPreviewSelected());
    }

    // ---- the switch to a worktree being created ----------------------------------------

    void switchToAWorktreeBeingCreated()
    {
        SyncWorld world;
        world.show(syncWorktree(wA), { syncChat(QStringLiteral("c1"), wA) });
        // From here on, the chat, snapshot, hand-off and document preview are all filled in for
        // wA. Each has a check below that it is gone, which would prove nothing if it had been
        // empty from the start.
        world.area().setSelectedChat(syncChat(QStringLiteral("c1"), wA));
        world.area().setSnapshot(syncSummary(QStringLiteral("s1"), wA, QStringLiteral("old")));
        world.area().setDraftHandoff(DraftHandoffState { wA, QStringLiteral("c1") });
        WorkspaceDocumentPreview preview;
        preview.path = QStringLiteral("README.md");
        world.fileViews().setDocumentPreviews({ preview });
        // Starts in another section, so the switch must also bring the worktrees section back.
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        const Worktree pending = syncWorktree(wB, QStringLiteral("being created"));
        // Listing wB among the pending ids is what marks it as a placeholder. It has to happen
        // before the selection, which otherwise would meet an ordinary worktree.
        world.area().setPendingTaskWorktreeIDs({ wB });

        // Through worktree selection, the one road to a placeholder.
        finish(world.model->area<WorktreesArea>().selectWorktree(pending));

        // Terminals are suspended while the worktree being left is still on screen.
        QCOMPARE(world.neighbours->calls, QStringList { QStringLiteral("suspend wB while wA shown") });
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, wB);
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(!world.model->area<WorktreesArea>().draftHandoff());
        QVERIFY(!world.model->area<WorktreesArea>().draftWorktreeId());
        QVERIFY(!world.model->area<WorktreesArea>().snapshot());
        QVERIFY(world.model->area<FileViewsArea>().documentPreviews().isEmpty());
        // Nothing is loaded for a placeholder.
        QTest::qWait(20);
        // The short wait gives a load that starts late the time to be seen. The list covers the
        // whole life of this world, so the seeding above must not cause requests either.
        QVERIFY(world.fixture.service.requests().isEmpty());
    }

    // ---- the preview state of the worktree left ----------------------------------------

    void everyWayToAnotherWorktreeForgetsItsPreviews_data()
    {
        QTest::addColumn<QString>("way");
        // Each value names a branch in the test below. The last branch has no comparison of its
        // own, so a new way added here without a branch would silently run as "erase".
        QTest::newRow("selecting a listed worktree") << QStringLiteral("select");
        QTest::newRow("selecting a worktree being created") << QStringLiteral("pending");
        QTest::newRow("preparing the switch to a worktree") << QStringLiteral("prepare");
        QTest::newRow("erasing the local session") << QStringLiteral("erase");
    }

    void everyWayToAnotherWorktreeForgetsItsPreviews()
    {
        QFETCH(QString, way);
        SyncWorld world;
        world.show(syncWorktree(wA));
        WorktreesArea& worktrees = world.model->area<WorktreesArea>();
        PreviewServiceInfo service;
        service.id = QStringLiteral("web");
        service.worktreeId = wA;
        // All four preview fields get a value other than the default, so that every reset is a
        // real change and has a signal to send.
        worktrees.setPreviewServices({ service });
        worktrees.setSelectedPreviewServiceID(QStringLiteral("web"));
        worktrees.setPreviewAvailability(PreviewAvailability::of(PreviewAvailability::Kind::ready));
        NativePreviewHandoff handoff;
        handoff.cookieName = QStringLiteral("preview");
        handoff.url = QUrl(QStringLiteral("https://preview.invalid/"));
        worktrees.setPreviewHandoff(handoff);
        // The spies are made after the seeding. Made earlier, they would already hold the signals
        // of the setters above, and the checks at the end could not fail.
        QSignalSpy services(&worktrees, &WorktreesModelHooks::previewServicesChanged);
        QSignalSpy chosen(&worktrees, &WorktreesModelHooks::selectedPreviewServiceIDChanged);
        QSignalSpy availability(&worktrees, &WorktreesModelHooks::previewAvailabilityChanged);
        QSignalSpy handoffs(&worktrees, &WorktreesModelHooks::previewHandoffChanged);

        const Worktree other = syncWorktree(wB);
        if (way == QLatin1String("select")) {
            finish(worktrees.selectWorktree(other));
        } else if (way == QLatin1String("pending")) {
            // The same selectWorktree call as above, but with wB marked as pending first, which
            // takes it down the road for placeholders.
            world.area().setPendingTaskWorktreeIDs({ wB });
            finish(worktrees.selectWorktree(other));
        } else if (way == QLatin1String("prepare")) {
            // Called without finish, so the previews must be gone as soon as the call returns.
            worktrees.prepareWorktreeSwitch(other);
        } else {
            // No other worktree is selected here. The previews must go with the session itself.
            world.model->eraseLocalSession(false, false);
        }

        QVERIFY(worktrees.previewServices().isEmpty());
        QVERIFY(!worktrees.selectedPreviewServiceID());
        QCOMPARE(worktrees.previewAvailability(), PreviewAvailability {});
        // The comparison above only says that the value is the default one. This pins down that
        // the default means idle.
        QCOMPARE(worktrees.previewAvailability().kind, PreviewAvailability::Kind::idle);
        QVERIFY(!worktrees.previewHandoff());
        // Each view that shows them hears of it.
        QVERIFY(!services.isEmpty());
        QVERIFY(!chosen.isEmpty());
        QVERIFY(!availability.isEmpty());
        QVERIFY(!handoffs.isEmpty());
    }

    // ---- re-selection tasks -----------------------------------------------------------

    void chatReselectionRunsOnlyInItsWorktree_data()
    {
        QTest::addColumn<QString>("selectedNow");
        QTest::addColumn<QString>("expectedChat");

        // The re-selection is for c1 of wA. With wA still shown, c1 becomes the selected chat.
        // With wB shown, it must be dropped and no chat be selected.
        QTest::newRow("still in the worktree") << wA << "c1";
        QTest::newRow("user moved to another worktree") << wB << "";
    }

    void chatReselectionRunsOnlyInItsWorktree()
    {
        QFETCH(QString, selectedNow);
        QFETCH(QString, expectedChat);

        SyncWorld world;
        world.show(syncWorktree(selectedNow));
        // Not awaited: the selected chat is compared right after the call returns.
        world.model->area<WorktreesArea>().startReselectChat(syncWorktree(wA), syncChat(QStringLiteral("c1"), wA));
        // No selected chat is turned into an empty string, which equals the empty id in the second
        // row. This also avoids reading an optional without a value.
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()
                ? world.model->area<WorktreesArea>().selectedChat()->id
                : QString(),
            expectedChat);
    }

    void worktreeReselectionShowsTheFreshRecord()
    {
        SyncWorld world;
        world.show(syncWorktree(wA, QStringLiteral("old name")));
        // Same id, new name: the record shown must be replaced even though the selection stays on
        // the same worktree.
        world.model->area<WorktreesArea>().startReselectWorktree(syncWorktree(wA, QStringLiteral("fresh name")));
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("fresh name"));
        // Re-selecting the shown worktree still goes through the suspend step. value(0) gives an
        // empty string when nothing was recorded, so that case fails the comparison instead of
        // reading past the end.
        QCOMPARE(world.neighbours->calls.value(0), QStringLiteral("suspend wA while wA shown"));
    }

    // ---- model helpers -----------------------------------------------------------------

    void removeWorktreeEntry_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("writes");

        // Removing "a" from a, b, a, c leaves b, c. Two entries go, but the list is written once,
        // so one signal is expected and not two.
        QTest::newRow("every occurrence goes, the order stays")
            << QStringList { "a", "b", "a", "c" } << "a" << QStringList { "b", "c" } << 1;
        // An id that is not listed must not cause a write, so views are not told of a change that
        // did not happen.
        QTest::newRow("unknown id: nothing changes")
            << QStringList { "a", "b" } << "z" << QStringList { "a", "b" } << 0;
    }

    void removeWorktreeEntry()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, removed);
        QFETCH(QStringList, expected);
        QFETCH(int, writes);

        SyncWorld world;
        QList<Worktree> worktrees;
        for (const QString& id : listed)
            worktrees << syncWorktree(id);
        world.area().replaceWorktrees(worktrees);
        // Made after the list is filled, so the count covers the removal alone.
        QSignalSpy spy(&world.model->area<WorktreesArea>(), &WorktreesArea::worktreesChanged);
        world.model->area<WorktreesArea>().removeWorktreeEntry(removed);
        QCOMPARE(worktreeIds(world.model->area<WorktreesArea>().worktrees()), expected);
        QCOMPARE(spy.size(), writes);
    }

    void chatsByRecentActivity_data()
    {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<ActivityOrder>("expected");

        QTest::newRow("most recent first")
            << Activity { { "a", 3 }, { "b", 7 }, { "c", 5 } } << ActivityOrder { { "b", 7 }, { "c", 5 }, { "a", 3 } };
        // x and z both have 2. A QMap iterates in key order, so x comes before z, and the ranking
        // has to keep that order for equal counters.
        QTest::newRow("equal counters keep the map's order")
            << Activity { { "x", 2 }, { "y", 9 }, { "z", 2 } } << ActivityOrder { { "y", 9 }, { "x", 2 }, { "z", 2 } };
        QTest::newRow("empty") << Activity {} << ActivityOrder {};
    }

    void chatsByRecentActivity()
    {
        // The aliases are needed here: QFETCH is a macro, and the comma in QMap<QString, quint64>
        // would split its first argument in two.
        QFETCH(Activity, activity);
        QFETCH(ActivityOrder, expected);
        QCOMPARE(chatActivityRanking(activity), expected);
    }

    void listMemoKeyFollowsTheEnrichmentGeneration()
    {
        SyncWorld world;
        // Three listings: the third generation of the sidebar's enrichment.
        for (int listing = 0; listing < 3; ++listing)
            world.area().noteWorktreesListed();
        // The key joins the worktree id and the generation. Three listings give 3, so "w1|3"
        // changes with the next listing and whatever was stored under it is no longer found.
        QCOMPARE(
            world.model->area<WorktreesArea>().listMemoKey(syncWorktree(QStringLiteral("w1"))), QStringLiteral("w1|3"));
    }

    void endLoading_data()
    {
        QTest::addColumn<bool>("startedLoading");
        QTest::addColumn<bool>("epochMoved");
        QTest::addColumn<bool>("stillLoading");

        // Loading ends only if the caller started it and its epoch is still the current one. Each
        // of the other rows breaks one of these two conditions and expects loading to go on.
        QTest::newRow("ends the loading of this epoch") << true << false << false;
        QTest::newRow("leaves another epoch's loading") << true << true << true;
        QTest::newRow("did not start it") << false << false << true;
    }

    void endLoading()
    {
        QFETCH(bool, startedLoading);
        QFETCH(bool, epochMoved);
        QFETCH(bool, stillLoading);

        SyncWorld world;
        // Taken before the epoch may advance, as a task would when it starts. In the second row it
        // is out of date by the time endLoading receives it.
        const quint64 epoch = world.epoch();
        world.model->setLoading(true);
        if (epochMoved)
            world.model->epochBox()->advance();
        world.model->endLoading(startedLoading, epoch);
        QCOMPARE(world.model->isLoading(), stillLoading);
    }

    void snapshotChildUsesAKnownSummary()
    {
        SyncWorld world;
        // The service could answer in both cases. Its branch is named differently from the known
        // summary's, so the branch of the result tells which of the two was used.
        world.routeSummary(wA, syncSummary(QStringLiteral("s2"), wA, QStringLiteral("service")));
        const auto known = settle(world.model->area<WorktreesArea>().snapshotChild(
            syncWorktree(wA), syncSummary(QStringLiteral("s1"), wA, QStringLiteral("known"))));
        QCOMPARE(known.value->value().branch, QStringLiteral("known"));
        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 0);

        // Without a summary the service has to be asked. The count goes from 0 to 1, so the first
        // call is shown to have left no request behind.
        const auto fetched = settle(world.model->area<WorktreesArea>().snapshotChild(syncWorktree(wA), std::nullopt));
        QCOMPARE(fetched.value->value().branch, QStringLiteral("service"));
        QCOMPARE(world.requestCount(SyncWorld::snapshotPath(wA)), 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreeSwitchTest)
#include "tst_WorktreeSwitch.moc"
