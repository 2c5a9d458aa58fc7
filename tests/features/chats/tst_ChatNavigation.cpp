// Going back and forward through places, the worktree helpers the views ask,
// and the prefetch of a worktree the pointer rests on.

#include "ChatTestWorld.h"
#include "TestRegistry.h"
#include "app/ZelmorLocation.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/localworker/LocalFeedArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The id doubles as the name, so a test that compares ids has identified the whole record.
WorkerInfo workerRecord(const QString& id)
{
    WorkerInfo worker;
    worker.id = id;
    worker.orgId = QStringLiteral("o1");
    worker.name = id;
    return worker;
}

// Lists the worktrees and their chats, and shows the workspace.
void listWorktrees(ChatWorld& world, const QList<Worktree>& worktrees, const QList<Chat>& chats)
{
    // Replaces the list instead of adding to it: a second call in the same test drops the
    // worktrees of the first, as the worker test does when it goes from wt1 to wt3.
    world.model->area<WorktreesArea>().replaceWorktrees(worktrees);
    // A worktree without chats gets no key here at all, not an empty list. Tests that pass no
    // chats therefore hand over an empty map.
    QMap<QString, QList<Chat>> byWorktree;
    // QMap's operator[] creates the list on the first chat of a worktree, and append keeps the
    // given order. The prefetch tests depend on that order, because chatA has to stay ahead of
    // chatB.
    for (const Chat& chat : chats)
        byWorktree[chat.worktreeId].append(chat);
    world.model->area<ChatsArea>().setChatsByWorktree(byWorktree);
    // The phase is set here, so a test that needs another phase must set it after this call, or it
    // is overwritten.
    world.model->setPhase(AppPhase::workspace);
}

// Works on its own copy of the chat, so the record passed in stays as it was.
Chat withStatus(Chat chat, ChatStatus status)
{
    chat.status = status;
    return chat;
}
} // namespace

// Each test function builds its own ChatWorld, so no selection, cache or recorded request carries
// over from one test or data row to the next.
class TestChatNavigation : public QObject {
    Q_OBJECT

private slots:
    void goingBackToASectionClearsTheSelection_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("fromSettings");
        // The section travels as an int and is cast back to PrimarySection where the location is
        // built and compared.
        QTest::newRow("automations") << int(PrimarySection::automations) << false;
        // Starts with settings in front, so this row also proves that going back leaves them: the
        // section must end as workers, not settings.
        QTest::newRow("workers, leaving settings") << int(PrimarySection::workers) << true;
    }
    void goingBackToASectionClearsTheSelection()
    {
        QFETCH(int, section);
        QFETCH(bool, fromSettings);
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, { chatRecord(chatA) });
        // A worktree and one of its chats are both selected first; without them the two checks for
        // an empty selection at the end would pass with nothing having been cleared.
        world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        world.model->area<ChatsArea>().setSelectedChat(chatRecord(chatA));
        if (fromSettings)
            world.model->area<WorkspaceArea>().openSettings();
        // Navigation is a coroutine. waitFor runs the event loop until it has finished, so the
        // checks below see the final state and need no polling.
        QCoro::waitFor(
            world.model->area<WorkspaceArea>().navigateToLocation(ZelmorLocation::ofSection(PrimarySection(section))));
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection(section));
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
    }

    void goingBackToSettingsOpensThemWithoutAPage()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, {});
        world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        QCoro::waitFor(
            world.model->area<WorkspaceArea>().navigateToLocation(ZelmorLocation::ofSection(PrimarySection::settings)));
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::settings);
        // An empty optional means that no particular settings page was asked for.
        QCOMPARE(world.model->area<WorkspaceArea>().takeSettingsLandingSection(), std::optional<MacSettingsSection>());
        // Settings stand in front; what was selected stays for the way back.
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree(), std::optional(worktree));
    }

    void goingBackToARemovedWorktreeChangesNothing()
    {
        ChatWorld world;
        listWorktrees(world, { worktreeRecord(QStringLiteral("wt1")) }, {});
        // Starts from settings, so that a navigation that wrongly switched to the worktrees
        // section would show up in the section check.
        world.model->area<WorkspaceArea>().openSettings();
        // Neither the worktree "gone" nor chatA is listed. The missing worktree decides: the
        // location is dropped as a whole, without falling back to wt1, the one worktree there is.
        QCoro::waitFor(world.model->area<WorkspaceArea>().navigateToLocation(
            ZelmorLocation::ofWorktree(QStringLiteral("gone"), chatA)));
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::settings);
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
    }

    void goingBackToARemovedChatSelectsItsWorktreeOnly()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        // The chat list is empty, so chatA in the location below names a chat that no longer
        // exists while its worktree still does.
        listWorktrees(world, { worktree }, {});
        world.model->area<WorkspaceArea>().openSettings();
        QCoro::waitFor(
            world.model->area<WorkspaceArea>().navigateToLocation(ZelmorLocation::ofWorktree(worktree.id, chatA)));
        // Unlike a missing worktree, a missing chat does not stop the navigation: section and
        // worktree change and just the chat stays empty.
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree(), std::optional(worktree));
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
    }

    void goingBackToTheSelectedWorktreeOnlySwitchesTheSection()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, {});
        world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        // Read after both setup steps, so a different id at the end can come from nothing but the
        // navigation itself.
        const QUuid request = world.model->area<WorktreesArea>().session().worktreeRequestID;
        QCoro::waitFor(world.model->area<WorkspaceArea>().navigateToLocation(ZelmorLocation::ofWorktree(worktree.id)));
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        // Not selected again: no new selection request was made.
        QCOMPARE(world.model->area<WorktreesArea>().session().worktreeRequestID, request);
    }

    void goingBackToAChatOpensIt()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, { chatRecord(chatA), chatRecord(chatB) });
        world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        // Starting on chatA makes the result meaningful: the navigation has to move the selection
        // to chatB, not merely leave one in place.
        world.model->area<ChatsArea>().setSelectedChat(chatRecord(chatA));
        QCoro::waitFor(
            world.model->area<WorkspaceArea>().navigateToLocation(ZelmorLocation::ofWorktree(worktree.id, chatB)));
        // Guards the next line, which dereferences the optional. QVERIFY returns from the test
        // when it fails.
        QVERIFY(world.model->area<WorktreesArea>().selectedChat());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, chatB);
    }

    void aWorktreeHasAnActiveRunOnlyWhileAChatIsQueuedOrRunning_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("active");
        QTest::newRow("no chats") << QList<int> {} << false;
        // Failed and archived chats count as finished work, just like idle ones.
        QTest::newRow("idle, failed, archived")
            << QList<int> { int(ChatStatus::idle), int(ChatStatus::failed), int(ChatStatus::archived) } << false;
        // The queued chat comes second, behind an idle one, so looking at the first chat alone
        // would give the wrong answer.
        QTest::newRow("one queued") << QList<int> { int(ChatStatus::idle), int(ChatStatus::queued) } << true;
        QTest::newRow("one running") << QList<int> { int(ChatStatus::running) } << true;
    }
    void aWorktreeHasAnActiveRunOnlyWhileAChatIsQueuedOrRunning()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, active);
        ChatWorld world;
        QList<Chat> chats;
        // Gives each chat its own id from its position: three statuses become c0, c1 and c2. The
        // worktree is chatRecord's default, which the check below expects to be wt1.
        for (qsizetype i = 0; i < statuses.size(); ++i)
            chats << withStatus(chatRecord(QStringLiteral("c%1").arg(i)), ChatStatus(statuses.at(i)));
        // A running chat of another worktree does not count.
        chats << withStatus(chatRecord(QStringLiteral("other"), QStringLiteral("wt2")), ChatStatus::running);
        listWorktrees(world, { worktreeRecord(QStringLiteral("wt1")) }, chats);
        QCOMPARE(world.model->area<ChatsArea>().worktreeHasActiveRun(QStringLiteral("wt1")), active);
        // An id that is not listed answers false, although a running chat exists elsewhere in the
        // model.
        QVERIFY(!world.model->area<ChatsArea>().worktreeHasActiveRun(QStringLiteral("unknown")));
    }

    void theWorkerOfAWorktreeComesFromTheSelectionFirst()
    {
        ChatWorld world;
        world.model->area<OrganisationArea>().setWorkers(
            { workerRecord(QStringLiteral("w1")), workerRecord(QStringLiteral("w2")) });
        listWorktrees(world, { worktreeRecord(QStringLiteral("wt1"), QStringLiteral("w1")) }, {});
        // Nothing is selected yet, so the answer comes from the list, where wt1 belongs to w1.
        QCOMPARE(world.model->area<ChatsArea>().workerForWorktree(QStringLiteral("wt1"))->id, QStringLiteral("w1"));
        // The selected copy moved to another worker before the list caught up.
        world.model->area<WorktreesArea>().setSelectedWorktree(
            worktreeRecord(QStringLiteral("wt1"), QStringLiteral("w2")));
        // The list still says w1 and the selected copy says w2, so w2 proves that the selection is
        // asked before the list.
        QCOMPARE(world.model->area<ChatsArea>().workerForWorktree(QStringLiteral("wt1"))->id, QStringLiteral("w2"));
        QVERIFY(!world.model->area<ChatsArea>().workerForWorktree(QStringLiteral("unknown")));
        // The worktree is found this time, but its worker id matches neither w1 nor w2. The lookup
        // must come back empty instead of offering some other worker.
        listWorktrees(world, { worktreeRecord(QStringLiteral("wt3"), QStringLiteral("gone")) }, {});
        QVERIFY(!world.model->area<ChatsArea>().workerForWorktree(QStringLiteral("wt3")));
    }

    void theChatToPrefetchIsTheLastSelectedOneStillListed()
    {
        ChatWorld world;
        listWorktrees(world, { worktreeRecord(QStringLiteral("wt1")) }, { chatRecord(chatA), chatRecord(chatB) });
        // With no chat remembered for the worktree, the first one in list order is taken.
        QCOMPARE(world.model->area<ChatsArea>().chatToPrefetch(QStringLiteral("wt1"))->id, chatA);
        world.model->area<WorktreesArea>().rememberLastSelectedChat(QStringLiteral("wt1"), chatB);
        QCOMPARE(world.model->area<ChatsArea>().chatToPrefetch(QStringLiteral("wt1"))->id, chatB);
        // A remembered id that is no longer listed must not win: the choice falls back to the
        // first listed chat, chatA, and does not stay with chatB from the step before.
        world.model->area<WorktreesArea>().rememberLastSelectedChat(QStringLiteral("wt1"), QStringLiteral("gone"));
        QCOMPARE(world.model->area<ChatsArea>().chatToPrefetch(QStringLiteral("wt1"))->id, chatA);
        // No chats were listed under wt2, so there is nothing to choose and the result is empty.
        QVERIFY(!world.model->area<ChatsArea>().chatToPrefetch(QStringLiteral("wt2")));
    }

    void prefetchingWritesTheLatestTurnsIntoTheCacheOnce()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, { chatRecord(chatA) });
        // The reply holds events 5 to 7 and a coverage of the same range, which makes the three
        // events expected in the cache below.
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 5, 7), 7, ChatEventsCoverage { 5, 7 }));
        });
        world.model->area<ChatsArea>().prefetchWorktree(worktree);
        // Called again straight away, before the first fetch can have been answered. The second
        // call must notice that the worktree was already taken up, not rely on a filled cache.
        world.model->area<ChatsArea>().prefetchWorktree(worktree);
        // prefetchWorktree is not awaited here, so the cache is polled until the page has been
        // written. The request count is read after that, when a second request would have been
        // recorded too.
        QTRY_COMPARE(world.cached(chatA).events.size(), 3);
        const QList<RecordedRequest> requests = world.eventRequests(chatA);
        QCOMPARE(requests.size(), 1);
        // The request is limited to the last ten turns; a prefetch does not load the whole
        // history.
        QCOMPARE(requests.first().query.queryItemValue(QStringLiteral("tailTurns")), QStringLiteral("10"));
        // Only the cache holds it: the transcript is left alone.
        QVERIFY(world.events(chatA).isEmpty());
        QVERIFY(!world.store().holdsBlocks(chatA));
    }

    void restingOnAWorktreeThatMayNotBePrefetchedSendsNothing_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("selected") << QStringLiteral("selected");
        QTest::newRow("still being created") << QStringLiteral("pending");
        QTest::newRow("not in the workspace") << QStringLiteral("phase");
    }
    void restingOnAWorktreeThatMayNotBePrefetchedSendsNothing()
    {
        QFETCH(QString, reason);
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, { chatRecord(chatA) });
        // Each branch breaks one condition and leaves the rest of the setup as in the test where
        // prefetching works, so the refusal can be put down to that condition.
        if (reason == QStringLiteral("selected"))
            world.model->area<WorktreesArea>().setSelectedWorktree(worktree);
        else if (reason == QStringLiteral("pending"))
            world.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({ worktree.id });
        else
            world.model->setPhase(AppPhase::onboarding);
        world.model->area<ChatsArea>().prefetchWorktree(worktree);
        // The mark is set during the call itself, as the last test of this class shows, so an
        // empty set can be checked at once without waiting.
        QVERIFY(world.model->area<ChatsArea>().prefetchedWorktreeIds().isEmpty());
    }

    void restingOnAWorktreeInDemoModeSendsNothing()
    {
        // The second argument starts the world in demo mode; everything after it is a setup that
        // would otherwise allow the prefetch.
        ChatWorld world({}, true);
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, { chatRecord(chatA) });
        world.model->area<ChatsArea>().prefetchWorktree(worktree);
        QVERIFY(world.model->area<ChatsArea>().prefetchedWorktreeIds().isEmpty());
    }

    void aChatAlreadyCachedIsNotFetchedAgain()
    {
        ChatWorld world;
        // Seeds the cache directly with events 1 and 2 and leaves the model's memory alone, so the
        // cached copy is what has to stop the fetch.
        QCoro::waitFor(world.cache->mergeEvents(agentTexts(chatA, 1, 2), chatA, coverageScope(1, 2)));
        world.routeEvents(chatA, [](const RecordedRequest&) {
            return FakeReply::json(pageJson(agentTexts(chatA, 5, 7), 7, ChatEventsCoverage { 5, 7 }));
        });
        // Calls the chat-level step directly and waits for it, with the current epoch, so neither
        // the worktree checks nor an expired session can be why nothing is sent.
        QCoro::waitFor(world.model->area<ChatsArea>().prefetchChatHistory(chatA, world.model->epochBox()->read()));
        QVERIFY(world.eventRequests(chatA).isEmpty());
        // Still the two seeded events; if the routed page had been merged in there would be five.
        QCOMPARE(world.cached(chatA).events.size(), 2);
    }

    void aChatHeldInMemoryIsNotPrefetched()
    {
        ChatWorld world;
        // The result is checked because the test needs the events to be really held in memory; a
        // rejected batch would leave nothing to prevent the fetch.
        QVERIFY(
            world.model->area<ChatHistoryArea>().applyEventBatch(agentTexts(chatA, 1, 2), chatA, coverageScope(1, 2)));
        QCoro::waitFor(world.model->area<ChatsArea>().prefetchChatHistory(chatA, world.model->epochBox()->read()));
        QVERIFY(world.eventRequests(chatA).isEmpty());
    }

    void aPageWithoutCoverageIsNotWritten()
    {
        ChatWorld world;
        world.routeEvents(chatA,
            [](const RecordedRequest&) { return FakeReply::json(pageJson(agentTexts(chatA, 5, 7), 7, std::nullopt)); });
        QCoro::waitFor(world.model->area<ChatsArea>().prefetchChatHistory(chatA, world.model->epochBox()->read()));
        // The request does go out: the missing coverage shows only in the reply, so the page is
        // turned away between fetching and writing.
        QCOMPARE(world.eventRequests(chatA).size(), 1);
        QVERIFY(world.cached(chatA).events.isEmpty());
    }

    void aPrefetchThatOutlivedItsSessionWritesNothing()
    {
        ChatWorld world;
        // Read before the handler advances the box, so this is the epoch of the session that
        // starts the prefetch and is out of date when the reply arrives.
        const quint64 epoch = world.model->epochBox()->read();
        world.routeEvents(chatA, [&world](const RecordedRequest&) {
            // The user signs out while the page is on its way.
            world.model->epochBox()->advance();
            return FakeReply::json(pageJson(agentTexts(chatA, 5, 7), 7, ChatEventsCoverage { 5, 7 }));
        });
        QCoro::waitFor(world.model->area<ChatsArea>().prefetchChatHistory(chatA, epoch));
        // One request proves that the epoch was still valid at the start and that the write was
        // stopped by a check made after the fetch.
        QCOMPARE(world.eventRequests(chatA).size(), 1);
        QVERIFY(world.cached(chatA).events.isEmpty());
    }

    void anOrganisationLoadAllowsPrefetchingAgain()
    {
        ChatWorld world;
        const Worktree worktree = worktreeRecord(QStringLiteral("wt1"));
        listWorktrees(world, { worktree }, {});
        world.model->area<ChatsArea>().prefetchWorktree(worktree);
        // The worktree is marked although it has no chat to fetch, so the mark stands for the
        // attempt and not for a stored page.
        QCOMPARE(world.model->area<ChatsArea>().prefetchedWorktreeIds(), QSet<QString> { worktree.id });
        // Closing the local worker sessions is the call that empties the set of marks.
        world.model->area<LocalFeedArea>().closeLocalWorkerSessions();
        QVERIFY(world.model->area<ChatsArea>().prefetchedWorktreeIds().isEmpty());
    }
};

// No widget is created in these tests, so they can run without a GUI application.
ZELMOR_REGISTER_GUILESS_TEST(TestChatNavigation)
#include "tst_ChatNavigation.moc"
