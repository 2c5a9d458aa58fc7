/*
 * Checks what the model shows and requests when a worktree or a chat is selected, when the sidebar
 * loads a worktree's detail, and when the settings are closed. Replies are routed before the call
 * under test, which runs as a coroutine task; the tests then compare the model's state, the log of
 * neighbour calls and the request counts. A task runs to its first suspension when called and goes
 * on while finish() waits. Tests of overlapping work therefore hold several tasks and choose the
 * order in which they are finished.
 */
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class WorktreeSelectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectingAnUnloadedWorktreeAppliesItsDetail()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ a });
        PullRequestInfo pr { 7, QStringLiteral("https://x/7"), QStringLiteral("open"), QStringLiteral("u1"), 5 };
        // Two chats and no remembered one, so the selection has to settle on the first, "c1".
        world.routeDetail(a, { makeChat(QStringLiteral("c1"), a.id), makeChat(QStringLiteral("c2"), a.id) }, pr);
        world.routeSummary(a.id, makeSummary(QStringLiteral("s1"), a.id, { makeFile(QStringLiteral("x.txt")) }));

        finish(world.model->area<WorktreesArea>().selectWorktree(a));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, a.id);
        QCOMPARE(world.model->area<ChatsArea>().chatsByWorktree().value(a.id).size(), 2);
        QVERIFY(world.model->area<WorktreesArea>().selectedChat());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(a.id), pr);
        QVERIFY(world.model->area<WorktreesArea>().snapshot());
        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, QStringLiteral("s1"));
        // The one file in the routed summary, x.txt, matches a count of 1. The list and the
        // selected worktree are read separately because both have to show the new figure.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().diffStat.files, 1);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->diffStat.files, 1);
        QVERIFY(world.neighbours->calls.contains(QStringLiteral("restore wa")));
        QVERIFY(world.neighbours->calls.contains(QStringLiteral("events c1")));
    }

    // A task opened while the sidebar is still fetching its chats shows its
    // chat once they arrive, not a new-chat draft.
    void aWorktreeOpenedWhileItsChatsAreFetchedShowsItsChat()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ a });
        // The final argument holds the detail back, so the selection below begins while the
        // sidebar's request is still unanswered.
        world.routeDetail(a, { makeChat(QStringLiteral("c1"), a.id) }, std::nullopt, 150);
        world.routeSummary(a.id, makeSummary(QStringLiteral("s1"), a.id));

        QCoro::Task<> enriching = world.model->area<WorktreesArea>().enrichSidebarWorktree(a);
        // Makes sure that the sidebar's request has really gone out before the worktree is
        // selected; otherwise the two would not overlap.
        QVERIFY(world.fixture.service.waitForRequests(1));
        finish(world.model->area<WorktreesArea>().selectWorktree(a));
        finish(std::move(enriching));

        QVERIFY(!world.model->area<WorktreesArea>().isDraftChatSelected());
        QVERIFY(world.model->area<WorktreesArea>().selectedChat());
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
    }

    void aNewerSelectionDropsTheOlderDetail()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        const Worktree b = makeWorktree(QStringLiteral("wb"));
        // Both of A's replies are held back while B's come at once, so A's arrive when B is
        // already selected.
        world.routeDetail(a, { makeChat(QStringLiteral("ca"), a.id) }, std::nullopt, 150);
        world.routeSummary(a.id, makeSummary(QStringLiteral("sa"), a.id), 150);
        world.routeDetail(b, { makeChat(QStringLiteral("cb"), b.id) });
        world.routeSummary(b.id, makeSummary(QStringLiteral("sb"), b.id));

        QCoro::Task<> first = world.model->area<WorktreesArea>().selectWorktree(a);
        // A's detail and summary requests are under way before B is chosen.
        QVERIFY(world.fixture.service.waitForRequests(2));
        QCoro::Task<> second = world.model->area<WorktreesArea>().selectWorktree(b);
        // B is finished first and A after it, so A's late replies are handled last and would
        // overwrite B's state if they were not dropped.
        finish(std::move(second));
        finish(std::move(first));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, b.id);
        QCOMPARE(world.model->area<WorktreesArea>().snapshot()->id, QStringLiteral("sb"));
        // The dropped detail is not even kept for A in the background: its chats are absent, not
        // merely hidden.
        QVERIFY(!world.model->area<ChatsArea>().chatsByWorktree().contains(a.id));
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("cb"));
        // A's requests were sent but only B's detail was applied.
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/wa")), 1);
    }

    void aSelectionOvertakenBeforeItsYieldLoadsNothing()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        const Worktree b = makeWorktree(QStringLiteral("wb"));
        world.routeDetail(b, { makeChat(QStringLiteral("cb"), b.id) });

        QCoro::Task<> first = world.model->area<WorktreesArea>().selectWorktree(a);
        // Called with no wait in between, so the first selection is still suspended before it has
        // loaded anything. When it resumes, B is selected and it has to stop.
        QCoro::Task<> second = world.model->area<WorktreesArea>().selectWorktree(b);
        finish(std::move(second));
        finish(std::move(first));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, b.id);
        QVERIFY(!world.neighbours->calls.contains(QStringLiteral("restore wa")));
        QVERIFY(world.neighbours->calls.contains(QStringLiteral("restore wb")));
        // Here A sends no request at all, whereas in aNewerSelectionDropsTheOlderDetail it sends
        // one because the test waits for it before choosing B.
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/wa")), 0);
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/wb")), 1);
    }

    void aPendingTaskWorktreeIsShownWithoutLoading()
    {
        WorktreeWorld world;
        const Worktree pending = makeWorktree(QStringLiteral("pending-task-1"));
        world.area().setPendingTaskWorktreeIDs({ pending.id });
        // A snapshot of another worktree is put in place first, so that its absence afterwards
        // shows it was cleared by the selection.
        world.area().setSnapshot(makeSummary(QStringLiteral("old"), QStringLiteral("other")));
        const QUuid before = world.area().session().worktreeRequestID;

        finish(world.model->area<WorktreesArea>().selectWorktree(pending));

        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, pending.id);
        QVERIFY(!world.model->area<WorktreesArea>().snapshot());
        // The request id is unchanged, so showing a pending task does not count as the start of a
        // new load.
        QCOMPARE(world.area().session().worktreeRequestID, before);
        QCOMPARE(world.fixture.service.requests().size(), 0);
    }

    void frontOfAWorktree_data()
    {
        // `setup` picks what is remembered about the worktree beforehand. `expected` is the front
        // as the test spells it: the kind, followed by the chat id for a hand-off or a chat, as in
        // "handoff c2".
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("open hand-off with its source chat") << "handoff"
                                                            << "handoff c2";
        // The hand-off is still parked in front but not noted as open, so it is passed over and
        // the remembered chat "c2" is used.
        QTest::newRow("closed hand-off falls back to the chat") << "closed-handoff"
                                                                << "chat c2";
        QTest::newRow("new-chat draft left in front") << "draft"
                                                      << "draft";
        QTest::newRow("remembered chat") << "remembered"
                                         << "chat c2";
        // The remembered id is "c9", which is not among c1 and c2, so the first chat of the list
        // is taken.
        QTest::newRow("remembered chat gone: first chat") << "gone"
                                                          << "chat c1";
        // This row and the next differ only in whether the worktree is marked as enriched. An
        // empty chat list means that there are no chats once the detail has been loaded; before
        // that it says nothing, and no draft may be shown.
        QTest::newRow("loaded, no chats: draft") << "loaded-empty"
                                                 << "draft";
        QTest::newRow("not loaded, no chats: nothing yet") << "unloaded-empty"
                                                           << "nothing";
    }

    void frontOfAWorktree()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        const QList<Chat> chats { makeChat(QStringLiteral("c1"), a.id), makeChat(QStringLiteral("c2"), a.id) };
        // True for both "loaded-empty" and "unloaded-empty", which share the suffix and get no
        // chats.
        const bool empty = setup.endsWith(QLatin1String("empty"));
        if (!empty)
            world.model->area<ChatsArea>().setChatsByWorktree({ { a.id, chats } });
        const DraftHandoffState handoff { a.id, QStringLiteral("c2") };
        if (setup == QLatin1String("handoff") || setup == QLatin1String("closed-handoff")) {
            world.area().parkHandoffInFront(handoff);
            // Remembering "c2" makes the closed hand-off distinguishable from the plain default,
            // which would be "c1".
            world.area().rememberLastSelectedChat(a.id, QStringLiteral("c2"));
            if (setup == QLatin1String("handoff"))
                world.area().noteHandoffOpen(handoff);
        }
        if (setup == QLatin1String("draft")) {
            world.area().noteDraftChatOpen(a.id);
            // The draft is noted as open and also put in front, the two facts this row needs for
            // the draft to win over the chats c1 and c2.
            world.area().putDraftInFront(a.id);
        }
        if (setup == QLatin1String("remembered"))
            world.area().rememberLastSelectedChat(a.id, QStringLiteral("c2"));
        if (setup == QLatin1String("gone"))
            world.area().rememberLastSelectedChat(a.id, QStringLiteral("c9"));
        if (setup != QLatin1String("unloaded-empty"))
            world.area().markSidebarWorktreesEnriched({ a });
        // Held back so that the front shown is the one chosen from memory.
        world.routeDetail(a, empty ? QList<Chat> {} : chats, std::nullopt, 5000);

        // Not finished on purpose: the front has to be chosen in the part of selectWorktree that
        // runs before its first suspension, without waiting for the detail.
        QCoro::Task<> selecting = world.model->area<WorktreesArea>().selectWorktree(a);
        // Checked in the order hand-off, draft, chat, so one name results even if a chat is still
        // selected behind a hand-off or a draft.
        QString shown = QStringLiteral("nothing");
        if (world.model->area<WorktreesArea>().draftHandoff())
            shown = QStringLiteral("handoff ") + world.model->area<WorktreesArea>().draftHandoff()->sourceChatId;
        else if (world.model->area<WorktreesArea>().isDraftChatSelected())
            shown = QStringLiteral("draft");
        else if (world.model->area<WorktreesArea>().selectedChat())
            shown = QStringLiteral("chat ") + world.model->area<WorktreesArea>().selectedChat()->id;
        QCOMPARE(shown, expected);
        // Once shown, the hand-off is taken out of the remembered fronts.
        if (setup == QLatin1String("handoff"))
            QVERIFY(!world.area().session().frontHandoffByWorktree.contains(a.id));
        Q_UNUSED(selecting)
    }

    void selectingAChatKeepsTheUnreadSet_data()
    {
        // `stored` is what the settings hold and `inMemory` what the model holds before the chat
        // is selected. `written` says whether the stored value must change.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("inMemory");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("expectedUnread");
        QTest::addColumn<bool>("written");
        // The model's own set is empty here, so the remaining "c2" can only come from the stored
        // list: {c1, c2} less c1 leaves {c2}, which is saved.
        QTest::newRow("unread chat is removed and saved")
            << QVariant(QStringList { "c1", "c2" }) << QStringList {} << "c1" << QStringList { "c2" } << true;
        QTest::newRow("read chat writes nothing")
            << QVariant(QStringList { "c2" }) << QStringList {} << "c1" << QStringList { "c2" } << false;
        // An empty stored list does not wipe the set in memory. {c3} stays, and as c1 is not in it
        // there is nothing to save.
        QTest::newRow("empty stored array keeps chats marked before")
            << QVariant(QStringList {}) << QStringList { "c3" } << "c1" << QStringList { "c3" } << false;
        // The set in memory holds c1, so selecting c1 leaves it empty. Saving that replaces the
        // stored string, which is why `written` is true.
        QTest::newRow("a value that is no array reads as empty")
            << QVariant(QStringLiteral("c1")) << QStringList { "c1" } << "c1" << QStringList {} << true;
    }

    void selectingAChatKeepsTheUnreadSet()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, inMemory);
        QFETCH(QString, chat);
        QFETCH(QStringList, expectedUnread);
        QFETCH(bool, written);
        WorktreeWorld world;
        world.fixture.defaults->setValue(QStringLiteral("ZelmorUnreadChats"), stored);
        world.area().setUnreadChatIds(QSet<QString>(inMemory.cbegin(), inMemory.cend()));
        // Read back from the settings instead of using `stored`, so both sides of the later
        // comparison have passed through the same store and differ only if selectChat wrote
        // something.
        const QVariant before = world.fixture.defaults->value(QStringLiteral("ZelmorUnreadChats"));

        finish(world.model->area<WorktreesArea>().selectChat(makeChat(chat, QStringLiteral("wa"))));

        QStringList unread(world.model->area<WorktreesArea>().unreadChatIds().cbegin(),
            world.model->area<WorktreesArea>().unreadChatIds().cend());
        // A QSet has no fixed order, so both this list and the saved one are sorted before they
        // are compared.
        unread.sort();
        QCOMPARE(unread, expectedUnread);
        const QVariant after = world.fixture.defaults->value(QStringLiteral("ZelmorUnreadChats"));
        QCOMPARE(after != before, written);
        if (written) {
            QStringList saved = after.toStringList();
            saved.sort();
            QCOMPARE(saved, expectedUnread);
        }
    }

    void selectingAChatLoadsOrReusesItsTranscript()
    {
        WorktreeWorld world;
        // Marks c2 as a chat whose transcript is already held, while c1 has to load its own.
        world.neighbours->heldTranscripts.insert(QStringLiteral("c2"));
        const Chat c1 = makeChat(QStringLiteral("c1"), QStringLiteral("wa"));
        const Chat c2 = makeChat(QStringLiteral("c2"), QStringLiteral("wa"));
        world.area().setDraftWorktreeId(QStringLiteral("wa"));

        finish(world.model->area<WorktreesArea>().selectChat(c1));
        finish(world.model->area<WorktreesArea>().selectChat(c1));
        finish(world.model->area<WorktreesArea>().selectChat(c2));
        // Gives work still queued on the event loop a chance to run before the log of calls is
        // compared.
        QCoreApplication::processEvents();

        // Selecting c1 twice loads its events and history both times, without unsubscribing from
        // the chat that stays selected. Moving to c2 first unsubscribes c1, then asks for activity
        // and history but no events, since the transcript is held.
        const QStringList expected { QStringLiteral("events c1"), QStringLiteral("history c1"),
            QStringLiteral("events c1"), QStringLiteral("history c1"), QStringLiteral("unsubscribe c1"),
            QStringLiteral("activity c2"), QStringLiteral("history c2") };
        QCOMPARE(world.neighbours->calls, expected);
        // The draft set at the start gives way as soon as a real chat is selected.
        QVERIFY(!world.model->area<WorktreesArea>().draftWorktreeId());
        QCOMPARE(world.area().session().lastSelectedChatIDByWorktree.value(QStringLiteral("wa")), QStringLiteral("c2"));
    }

    void closeSettingsReturnsOnlyFromSettings()
    {
        WorktreeWorld world;
        WorkspaceArea& workspace = world.model->area<WorkspaceArea>();
        workspace.setSectionBeforeSettings(PrimarySection::automations);
        workspace.setSelectedSection(PrimarySection::repos);
        // Outside the settings this must change nothing, and it must not use up the section
        // remembered for the return: the second call still goes back to automations.
        world.model->area<WorkspaceArea>().closeSettings();
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::repos);
        workspace.setSelectedSection(PrimarySection::settings);
        world.model->area<WorkspaceArea>().closeSettings();
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::automations);
    }

    void detailLinksAndEnrichment()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        PullRequestInfo pr { 7, QStringLiteral("https://x/7"), QStringLiteral("open"), QStringLiteral("u1"), 5 };
        world.area().setPullRequest(a.id, pr);
        // Routed without a pull request, so the same reply serves both halves of the test and only
        // the caller decides what becomes of the stored link.
        world.routeDetail(a, { makeChat(QStringLiteral("c1"), a.id) });

        // The sidebar's detail without a link leaves the stored link in place.
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(a));
        QCOMPARE(world.model->area<WorktreesArea>().pullRequestsByWorktree().value(a.id), pr);
        // The chat did arrive, so the link above was kept although the detail was applied, not
        // because it was ignored.
        QCOMPARE(world.model->area<ChatsArea>().chatsByWorktree().value(a.id).size(), 1);
        // Asked again in the same generation: no second request.
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(a));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/wa")), 1);

        // The selection's detail without a link removes it.
        world.area().setSelectedWorktree(a);
        // The detail is loaded directly here, so the test has to supply what a selection would:
        // the worktree as the selected one, the current epoch and a freshly started request id. A
        // stale id would mark the reply as overtaken.
        const QUuid request = world.area().startWorktreeRequest();
        finish(world.model->area<WorktreesArea>().loadWorktreeDetail(a, world.model->epochBox()->read(), request));
        QVERIFY(!world.model->area<WorktreesArea>().pullRequestsByWorktree().contains(a.id));
    }

    void failedEnrichmentIsAskedAgainAndOtherOrganisationsAreDropped()
    {
        WorktreeWorld world;
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        // The first request gets a 500 and the second the real detail, so the two calls below see
        // a failure followed by a success.
        world.fixture.service.routeSequence("GET", QStringLiteral("/api/worktrees/wa"),
            { FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("busy") } }, 500),
                FakeReply::json(detailJson(a, { makeChat(QStringLiteral("c1"), a.id) })) });
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(a));
        // A failed load must not mark the worktree as loaded, or the next call would be skipped
        // like the repeated one in detailLinksAndEnrichment. The failure also stays silent, with
        // no notice.
        QVERIFY(!world.area().session().sidebarLoadedWorktreeIDs.contains(a.id));
        QVERIFY(!world.model->notice());
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(a));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/wa")), 2);
        QCOMPARE(world.model->area<ChatsArea>().chatsByWorktree().value(a.id).size(), 1);

        const Worktree foreign = makeWorktree(QStringLiteral("wf"), 10, QStringLiteral("o2"));
        // The detail is routed with a chat, so the empty result below does not come from a request
        // without an answer: chats of organisation "o2" are dropped.
        world.routeDetail(foreign, { makeChat(QStringLiteral("cf"), foreign.id) });
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(foreign));
        QVERIFY(!world.model->area<ChatsArea>().chatsByWorktree().contains(foreign.id));

        // A pending task is known by its id being in the pending set, and the sidebar sends no
        // request for it.
        const Worktree pending = makeWorktree(QStringLiteral("pending-task-2"));
        world.area().setPendingTaskWorktreeIDs({ pending.id });
        finish(world.model->area<WorktreesArea>().enrichSidebarWorktree(pending));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/worktrees/pending-task-2")), 0);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreeSelectionTest)
#include "features/chats/ChatsArea.h"
#include "tst_WorktreeSelection.moc"
