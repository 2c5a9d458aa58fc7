/*
 * Runs list loading, renaming, team saving and automation opening against a fake HTTP service and
 * checks what the model holds afterwards. A test first routes replies by method and path, then
 * starts an area or port call and drives it to its end with settle, which hands back an outcome,
 * or with finish, where only the model's state and notice matter. Holding a started task before
 * finishing it opens a window in which the optimistic state can be read, a competing update stored
 * or the session ended. Request counts then tell a refused call from one whose answer was ignored.
 */
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/AppModelAutomationsPorts.h"
#include "wiring/AppModelSettingsPorts.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Builds the reply body of the worktree list route: the array sits under the key "worktrees", and
// an empty list still yields that key with an empty array.
QJsonObject worktreesJson(const QList<Worktree>& worktrees)
{
    QJsonArray list;
    for (const Worktree& worktree : worktrees)
        list.append(worktree.toJson());
    return QJsonObject { { QStringLiteral("worktrees"), list } };
}

// Only the id is filled in, since the routes below are keyed by it: repo("r1") leads to a request
// for /api/repos/r1/worktrees.
Repo repo(const QString& id)
{
    Repo value;
    value.id = id;
    return value;
}

// Keeps the order of the list, so comparing the result checks the sequence of the worktrees as
// well as which ones are present.
QStringList ids(const QList<Worktree>& worktrees)
{
    QStringList result;
    for (const Worktree& worktree : worktrees)
        result << worktree.id;
    return result;
}

} // namespace

// Qt Test calls the private slots by itself, and a slot whose name ends in _data supplies the rows
// for its namesake. Every test builds its own WorktreeWorld, so routes, request counts and model
// state never carry over from one test or row to the next.
class WorktreeListsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void worktreesOfSeveralRepositoriesKeepTheRepositoryOrder()
    {
        WorktreeWorld world;
        // The delays make the reply times differ from the repository order: r2 takes longest at
        // 120 ms, r1 takes 80 ms and r3 has no delay. A result assembled in order of arrival from
        // parallel requests would begin with c and d instead of a.
        world.fixture.service.route("GET", QStringLiteral("/api/repos/r1/worktrees"),
            FakeReply::json(worktreesJson({ makeWorktree(QStringLiteral("a")) })).withDelay(80));
        world.fixture.service.route("GET", QStringLiteral("/api/repos/r2/worktrees"),
            FakeReply::json(worktreesJson({ makeWorktree(QStringLiteral("b")) })).withDelay(120));
        world.fixture.service.route("GET", QStringLiteral("/api/repos/r3/worktrees"),
            FakeReply::json(worktreesJson({ makeWorktree(QStringLiteral("c")), makeWorktree(QStringLiteral("d")) })));
        const auto outcome
            = settle(world.model->area<WorktreesArea>().fetchRepoWorktrees({ repo("r1"), repo("r2"), repo("r3") }));
        QVERIFY(outcome.succeeded());
        QCOMPARE(ids(*outcome.value), (QStringList { "a", "b", "c", "d" }));

        // No repositories is a success with an empty list, not a failure, which is why the value
        // can be dereferenced here.
        QCOMPARE(settle(world.model->area<WorktreesArea>().fetchRepoWorktrees({})).value->size(), 0);
        // Routing r2 again replaces its earlier reply, while r1 and r3 still answer well. One
        // failing repository fails the whole call, and the outcome carries no partial list.
        world.fixture.service.route(
            "GET", QStringLiteral("/api/repos/r2/worktrees"), FakeReply::json(QJsonObject { { "error", "no" } }, 500));
        const auto failed
            = settle(world.model->area<WorktreesArea>().fetchRepoWorktrees({ repo("r1"), repo("r2"), repo("r3") }));
        QVERIFY(!failed.succeeded());
        QVERIFY(!failed.value);
    }

    void applyingAChatListFromTheService()
    {
        WorktreeWorld world;
        const Chat kept = makeChat(QStringLiteral("c1"), QStringLiteral("wa"));
        const Chat dropped = makeChat(QStringLiteral("c2"), QStringLiteral("wa"));
        world.model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("wa"), { kept, dropped } } });
        // The incoming list covers each case at once: c1 is present with a new title, c2 is
        // missing, c3 is new and c4 belongs to the worktree wb. Applied to wa, this updates c1,
        // drops c2, adds c3 and skips c4.
        const Chat renamed = makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("new title"));
        const Chat added = makeChat(QStringLiteral("c3"), QStringLiteral("wa"));
        const Chat foreign = makeChat(QStringLiteral("c4"), QStringLiteral("wb"));
        const QList<Chat> stored
            = world.model->area<ChatsArea>().applyWorktreeChats({ renamed, added, foreign }, QStringLiteral("wa"));
        QStringList shown;
        for (const Chat& chat : stored)
            shown << chat.id + QLatin1Char(':') + chat.title;
        QCOMPARE(shown, (QStringList { "c1:new title", "c3:chat" }));
        // The foreign chat is not filed under its own worktree either; a list fetched for wa may
        // only touch the entry of wa.
        QVERIFY(!world.model->area<ChatsArea>().chatsByWorktree().contains(QStringLiteral("wb")));

        // An identical list writes nothing.
        int writes = 0;
        // Connected after the first call, so the counter sees only the second one. That call
        // leaves out c4, which was never stored, and therefore equals the current content.
        connect(&world.model->area<ChatsArea>(), &ChatsArea::chatsByWorktreeChanged, [&writes] { ++writes; });
        world.model->area<ChatsArea>().applyWorktreeChats({ renamed, added }, QStringLiteral("wa"));
        QCOMPARE(writes, 0);
    }

    void renamingAChat_data()
    {
        // Column names and types must match the QFETCH lines of the test. The requests column does
        // double duty: it is the expected PATCH count, and zero also skips the checks on the
        // optimistic title and the request body.
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("serviceUpdatesMeanwhile");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("notice");
        QTest::newRow("trimmed and sent") << "  New\n" << 200 << false << "from service" << 1 << false;
        QTest::newRow("white space only sends nothing") << " \n " << 200 << false << "old" << 0 << false;
        QTest::newRow("unchanged sends nothing") << "old" << 200 << false << "old" << 0 << false;
        QTest::newRow("failure rolls back") << "New" << 500 << false << "old" << 1 << true;
        // The rollback may only undo the rename's own value. Here "pushed" has replaced "New"
        // before the 500 arrives, so restoring "old" would lose a newer title; the notice still
        // appears.
        QTest::newRow("failure after a newer update keeps it") << "New" << 500 << true << "pushed" << 1 << true;
    }

    void renamingAChat()
    {
        QFETCH(QString, title);
        QFETCH(int, status);
        QFETCH(bool, serviceUpdatesMeanwhile);
        QFETCH(QString, expectedTitle);
        QFETCH(int, requests);
        QFETCH(bool, notice);
        WorktreeWorld world;
        const Chat chat = makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("old"));
        world.model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("wa"), { chat } } });
        world.area().setSelectedChat(chat);
        // On success the service answers with a title unlike the requested one, so the final check
        // shows that the returned chat is stored and not merely the optimistic title kept.
        const QJsonObject reply = status == 200
            ? QJsonObject { { QStringLiteral("chat"),
                makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("from service")).toJson() } }
            : QJsonObject { { QStringLiteral("error"), QStringLiteral("Rename refused") } };
        // The delay keeps the answer back while the optimistic title is checked and the newer chat
        // is stored.
        world.fixture.service.route(
            "PATCH", QStringLiteral("/api/chats/c1"), FakeReply::json(reply, status).withDelay(30));

        // A QCoro task starts running at the call and returns here at its first suspension. The
        // optimistic title is thus already set, although no answer has been handled yet.
        QCoro::Task<> renaming = world.model->area<ChatsArea>().renameChat(chat, title);
        if (requests > 0)
            QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->title, title.trimmed());
        if (serviceUpdatesMeanwhile)
            world.model->area<ChatsArea>().storeChat(
                makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("pushed")));
        finish(std::move(renaming));

        // The title is held in two places, the list by worktree and the selected chat. Both must
        // end up equal, whether the rename was confirmed, rolled back or overtaken.
        QCOMPARE(
            world.model->area<ChatsArea>().chatsByWorktree().value(QStringLiteral("wa")).first().title, expectedTitle);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->title, expectedTitle);
        QCOMPARE(world.requestCount("PATCH", QStringLiteral("/api/chats/c1")), requests);
        if (requests > 0)
            QCOMPARE(world.fixture.service.lastRequest().json().toObject().value("title").toString(), title.trimmed());
        QCOMPARE(world.model->notice().has_value(), notice);
        if (notice)
            QVERIFY(world.model->notice()->message.startsWith(QStringLiteral("Could not rename the chat: ")));
    }

    // The chats' fields outlive no session: its end empties every one of them
    // at once, and a rename the service answers afterwards stores nothing.
    void theEndOfASessionForgetsTheChats()
    {
        WorktreeWorld world;
        ChatsArea& chats = world.model->area<ChatsArea>();
        Chat chat = makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("old"));
        chat.participantIds = QStringList { QStringLiteral("u2") };
        // Each field of the area gets a value before the session ends; a field left at its default
        // would pass the later emptiness checks without proving anything.
        chats.upsertChat(chat, false);
        chats.setPresenceByChat(
            { { chat.id, { PresenceUser { QStringLiteral("u2"), QStringLiteral("Ann"), false } } } });
        chats.setHistoryTrimmedByChat({ chat.id });
        chats.setCreatingChatWorktreeIds({ chat.worktreeId });
        chats.setHandingOffChatIds({ chat.id });
        chats.setIsSending(true);
        // The chat lists only u2 as a participant, yet u1 is expected as well, so this map is more
        // than a copy of participantIds.
        QCOMPARE(chats.participantIdsByWorktree().value(QStringLiteral("wa")),
            (QStringList { QStringLiteral("u1"), QStringLiteral("u2") }));
        const Chat answered = makeChat(QStringLiteral("c1"), QStringLiteral("wa"), QStringLiteral("from service"));
        world.fixture.service.route("PATCH", QStringLiteral("/api/chats/c1"),
            FakeReply::json(QJsonObject { { QStringLiteral("chat"), answered.toJson() } }).withDelay(30));
        QCoro::Task<> renaming = chats.renameChat(chat, QStringLiteral("New"));
        // The spies are created after the rename has started, so the optimistic title change is
        // not counted and the signals they record come from the end of the session.
        QSignalSpy listChanged(&chats, &ChatsArea::chatsByWorktreeChanged);
        QSignalSpy sendingChanged(&chats, &ChatsArea::isSendingChanged);

        // The rename is still waiting for its delayed answer when the epoch advances and the
        // session is erased.
        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);
        QVERIFY(!listChanged.isEmpty());
        QVERIFY(!sendingChanged.isEmpty());
        QVERIFY(chats.chatsByWorktree().isEmpty());
        QVERIFY(chats.participantIdsByWorktree().isEmpty());
        QVERIFY(chats.presenceByChat().isEmpty());
        QVERIFY(chats.historyTrimmedByChat().isEmpty());
        QVERIFY(chats.creatingChatWorktreeIds().isEmpty());
        QVERIFY(chats.handingOffChatIds().isEmpty());
        QVERIFY(!chats.isSending());

        finish(std::move(renaming));
        // The count proves that the rename did reach the service, so the empty list below means
        // its answer was discarded. Storing "from service" would have brought the entry for wa
        // back.
        QCOMPARE(world.requestCount("PATCH", QStringLiteral("/api/chats/c1")), 1);
        QVERIFY(chats.chatsByWorktree().isEmpty());
        QVERIFY(!world.model->notice());
    }

    void renamingATaskRollsBackAFailure()
    {
        WorktreeWorld world;
        const Worktree worktree = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ worktree });
        world.area().setSelectedWorktree(worktree);
        world.area().setRenamingWorktreeID(worktree.id);
        world.fixture.service.route(
            "PATCH", QStringLiteral("/api/worktrees/wa"), FakeReply::json(QJsonObject { { "error", "no" } }, 500));
        QCoro::Task<> renaming
            = world.model->area<WorktreesArea>().renameWorktree(worktree, QStringLiteral(" Better "));
        // Checked before the task is finished: the rename mark is cleared and the trimmed name is
        // shown without waiting for the service.
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Better"));
        finish(std::move(renaming));
        // The rollback has to reach both the list and the selected worktree, which hold the name
        // separately.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, worktree.name);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->name, worktree.name);
        QVERIFY(world.model->notice()->message.startsWith(QStringLiteral("Could not rename the task: ")));

        // A name of white space only still clears the rename mark but sends nothing, so the count
        // stays at the one request of the failed rename above.
        world.area().setRenamingWorktreeID(worktree.id);
        finish(world.model->area<WorktreesArea>().renameWorktree(worktree, QStringLiteral("  ")));
        QVERIFY(!world.model->area<WorktreesArea>().renamingWorktreeID());
        QCOMPARE(world.requestCount("PATCH", QStringLiteral("/api/worktrees/wa")), 1);
    }

    void aRenameAnsweredAfterTheSessionMovedOnChangesNothing_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void aRenameAnsweredAfterTheSessionMovedOnChangesNothing()
    {
        QFETCH(bool, accepted);
        WorktreeWorld world;
        const Worktree worktree = makeWorktree(QStringLiteral("wa"));
        world.area().replaceWorktrees({ worktree });
        Worktree answered = worktree;
        answered.name = QStringLiteral("Named by the service");
        const QJsonObject reply = accepted ? QJsonObject { { QStringLiteral("worktree"), answered.toJson() } }
                                           : QJsonObject { { QStringLiteral("error"), QStringLiteral("no") } };
        world.fixture.service.route(
            "PATCH", QStringLiteral("/api/worktrees/wa"), FakeReply::json(reply, accepted ? 200 : 500).withDelay(30));

        QCoro::Task<> renaming = world.model->area<WorktreesArea>().renameWorktree(worktree, QStringLiteral("Better"));
        // Only the epoch moves here and nothing is erased, so the worktree is still in the list
        // and a late write would show.
        world.model->epochBox()->advance();
        finish(std::move(renaming));

        QCOMPARE(world.requestCount("PATCH", QStringLiteral("/api/worktrees/wa")), 1);
        // "Better" is the optimistic name. An accepted answer would have put "Named by the
        // service" there and a refused one would have restored the old name; after the epoch
        // change neither happens, and the refusal raises no notice.
        QCOMPARE(world.model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("Better"));
        QVERIFY(!world.model->notice());
    }

    void savingATeamChoosesItsMethod()
    {
        WorktreeWorld world;
        const QJsonObject team { { "id", "t1" }, { "orgId", "o1" }, { "name", "Core" }, { "access", "all" },
            { "memberIds", QJsonArray {} }, { "repoIds", QJsonArray {} }, { "createdAt", 1 } };
        // Routes are written with decoded paths, in which the id "t/1" looks like two segments.
        // Only the raw path compared below shows whether the slash and the space were escaped.
        world.fixture.service.route(
            "POST", QStringLiteral("/api/orgs/o 1/teams"), FakeReply::json(QJsonObject { { "team", team } }));
        world.fixture.service.route(
            "PUT", QStringLiteral("/api/orgs/o 1/teams/t/1"), FakeReply::json(QJsonObject { { "team", team } }));
        SaveTeamBody body;
        body.name = QStringLiteral("Core");
        body.access = QStringLiteral("all");
        AppModelSettingsPorts settings(world.model.get());
        // Without a team id the save is a POST to the collection; with one it is a PUT to that
        // team. The id t1 comes from the reply, as the body holds none.
        QCOMPARE(settle(settings.saveTeam(QStringLiteral("o 1"), std::nullopt, body)).value->id, QStringLiteral("t1"));
        QCOMPARE(world.fixture.service.lastRequest().rawPath, QByteArray("/api/orgs/o%201/teams"));
        QVERIFY(settle(settings.saveTeam(QStringLiteral("o 1"), QStringLiteral("t/1"), body)).succeeded());
        // The team id stays one path segment.
        QCOMPARE(world.fixture.service.lastRequest().rawPath, QByteArray("/api/orgs/o%201/teams/t%2F1"));
    }

    void automationsNeedAnOrganisation()
    {
        WorktreeWorld world;
        // With no organisation selected the call fails before it reaches the network, hence the
        // request count of zero.
        world.model->area<OrganisationArea>().setSelectedOrg(std::nullopt);
        AppModelAutomationsPorts automations(*world.model);
        const auto outcome = settle(automations.loadAutomations());
        QCOMPARE(outcome.errorAs<APIError>()->kind(), APIError::Kind::missingCredentials);
        QCOMPARE(world.fixture.service.requests().size(), 0);
    }

    void openingAnAutomationRun()
    {
        WorktreeWorld world;
        AppModelAutomationsPorts automations(*world.model);
        AutomationRun run;
        // The run has no worktree id yet, so it ends in a notice. The same run object is then
        // filled in step by step for the later cases.
        finish(automations.openAutomationRun(run));
        QCOMPARE(world.model->notice()->message, QStringLiteral("This run did not create a task."));

        // A worktree of another organisation is refused and not stored.
        run.worktreeId = QStringLiteral("wf");
        world.routeDetail(makeWorktree(QStringLiteral("wf"), 10, QStringLiteral("o2")), {});
        finish(automations.openAutomationRun(run));
        QCOMPARE(world.model->notice()->message,
            QStringLiteral("Could not open this automation run: ") + APIError::invalidResponse().errorDescription());
        QVERIFY(world.model->area<WorktreesArea>().worktrees().isEmpty());

        // A fetched worktree is appended with its chats, and the run's chat is selected.
        world.model->area<WorkspaceArea>().setSectionBeforeSettings(PrimarySection::repos);
        world.model->area<WorkspaceArea>().setSelectedSection(PrimarySection::settings);
        const Worktree a = makeWorktree(QStringLiteral("wa"));
        run.worktreeId = a.id;
        run.chatId = QStringLiteral("c2");
        // The run points at the second chat, so selecting the first one by default would fail the
        // test. As c2 already comes with the worktree detail, no separate request for it is
        // expected.
        world.routeDetail(a, { makeChat(QStringLiteral("c1"), a.id), makeChat(QStringLiteral("c2"), a.id) });
        finish(automations.openAutomationRun(run));
        QCOMPARE(ids(world.model->area<WorktreesArea>().worktrees()), QStringList { "wa" });
        QCOMPARE(world.model->area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QCOMPARE(world.model->area<WorktreesArea>().selectedWorktree()->id, a.id);
        QCOMPARE(world.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c2"));
        QCOMPARE(world.requestCount("GET", QStringLiteral("/api/chats/c2")), 0);
    }
};

// The moc file included below is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
ZELMOR_REGISTER_GUILESS_TEST(WorktreeListsTest)
#include "tst_WorktreeLists.moc"
