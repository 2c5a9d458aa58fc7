/*
 * Checks the demo fixtures against one another, then checks that an AppModel running on them shows
 * that data without sending requests to the fake service. The fixture tests call the free demo
 * functions directly and compare ids, counts, order and byte lengths across them. The model tests
 * build an AppModel on a ModelFixture of their own, pass launch() through finish(), and then read
 * the state back from the model's areas. Navigation records arrive late, so the test that reads
 * them settles the event loop first. Several expected numbers depend on each other, so a change to
 * one fixture usually means changing the counts in more than one test.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/LaunchOptions.h"
#include "app/NavigationHistory.h"
#include "features/automations/AutomationsDemoData.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/HomeStatsResponse.h"
#include "models/PresenceUser.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Builds a model that works out demo mode for itself from the given arguments. The lambda captures
// the arguments by reference, so it must not be kept beyond this call.
std::unique_ptr<AppModel> demoModel(ModelFixture& fixture, const QStringList& arguments)
{
    fixture.fakeNeighbours = false;
    return fixture.makeModel([&arguments](AppModel::Inputs& inputs) {
        // With the preset answer cleared, the arguments decide. A preset value left here would
        // stop the tests from exercising that decision.
        inputs.isDemo.reset();
        // The program name goes first, as in a real argument list, so the options under test start
        // at index 1.
        inputs.arguments = QStringList { QStringLiteral("zelmor") } + arguments;
    });
}

// Finds a demo worktree by id. The result refers into the list that demoWorktrees() hands out, so
// that list has to outlive the call.
const Worktree& worktreeNamed(const QString& id)
{
    for (const Worktree& worktree : demoWorktrees()) {
        if (worktree.id == id)
            return worktree;
    }
    // A mistyped id ends the whole test run here, with the id in the message. qFatal does not
    // return, which is why no value follows it.
    qFatal("no demo worktree %s", qPrintable(id));
}

// Lets the deferred work of the model (navigation records) run.
void settleEvents()
{
    // The second pass gives work that was queued during the first one its turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class DemoModeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ties the chat list, the build transcript, the unread set and the sidebar chat together by
    // id. Renaming a chat in one of them breaks this test.
    void chatsAgreeWithTheirTranscriptAndUnreadSet()
    {
        const QList<Chat>& chats = demoChats();
        QCOMPARE(chats.size(), 11);
        const QList<ChatEvent>& transcript = demoBuildTranscript();
        QCOMPARE(transcript.size(), 18);
        // Sequence numbers start at 1 and have no gaps: index 0 holds seq 1 and index 17 holds seq
        // 18.
        for (qsizetype i = 0; i < transcript.size(); ++i) {
            QCOMPARE(transcript.at(i).seq, i + 1);
            QCOMPARE(transcript.at(i).chatId, chats.first().id);
        }
        // The running chat's last event is the reply still arriving.
        QCOMPARE(chats.first().lastEventAt, transcript.last().ts);
        QCOMPARE(transcript.last().ts, demoNow() - 8'000);
        // A failed QVERIFY leaves the test function, so the dereference on the next line is
        // reached only when the payload is an agent event.
        QVERIFY(transcript.last().payload.agent());
        QCOMPARE(transcript.last().payload.agent()->type, QStringLiteral("text.delta"));

        // Ids are collected and compared as whole lists, so a second running chat fails the test
        // just as a missing one does, and the failure output concerns the ids themselves.
        QStringList running;
        QStringList elsewhere;
        for (const Chat& chat : chats) {
            if (chat.status == ChatStatus::running)
                running << chat.id;
            else
                QCOMPARE(chat.status, ChatStatus::idle);
            // One of the 11 chats lies outside wt-native, which leaves the 10 that the seeding
            // test expects under that worktree.
            if (chat.worktreeId != QStringLiteral("wt-native"))
                elsewhere << chat.id;
        }
        QCOMPARE(running, QStringList { QStringLiteral("chat-build") });
        QCOMPARE(elsewhere, QStringList { QStringLiteral("chat-auth") });
        QCOMPARE(demoUnreadChatIds(), QSet<QString> { QStringLiteral("chat-auth") });
        QCOMPARE(demoSidebarChatId(), QStringLiteral("chat-sidebar"));
    }

    // Pins individual events by index, so inserting an event into the build transcript shifts the
    // positions used here. Index 9 is seq 10 and index 17 is the last of the 18 events.
    void transcriptRepliesHaveTheirLengths()
    {
        const QList<ChatEvent>& transcript = demoBuildTranscript();
        const AgentEvent* done = transcript.at(9).payload.agent();
        const AgentEvent* partial = transcript.at(17).payload.agent();
        QVERIFY(done && partial);
        QCOMPARE(done->type, QStringLiteral("text.done"));
        QVERIFY(done->text->startsWith(QStringLiteral("The shared native foundation is in place:")));
        // The length is counted in UTF-8 bytes, not in QString's UTF-16 units, so a character
        // outside ASCII adds more than one.
        QCOMPARE(done->text->toUtf8().size(), 267);
        QVERIFY(
            partial->text->startsWith(QStringLiteral("Agreed. The workspace now uses compact semantic activity rows")));
        QCOMPARE(partial->text->toUtf8().size(), 155);
        // Job status events carry no user and no turn; the two user messages no job.
        QVERIFY(!transcript.at(1).userId && !transcript.at(1).turnId);
        QVERIFY(!transcript.at(0).jobId && !transcript.at(11).jobId);
        // Comparing with a filled optional also rejects an absent flag, which a plain test for
        // "not false" would let through.
        QCOMPARE(transcript.at(16).payload.agent()->isError, std::optional<bool>(true));
    }

    // The column names must match those that the test fetches. The count is stated in each row
    // instead of being taken from the list, so a lost event is noticed.
    void bothTranscriptsKeepTheirShape_data()
    {
        QTest::addColumn<QList<ChatEvent>>("events");
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<int>("count");
        QTest::newRow("build") << demoBuildTranscript() << QStringLiteral("chat-build") << 18;
        QTest::newRow("background") << demoBackgroundTranscript() << QStringLiteral("chat-sidebar") << 23;
    }

    // Walks a transcript once and checks which ids each kind of event carries, then goes over it
    // again for the turn left open.
    void bothTranscriptsKeepTheirShape()
    {
        QFETCH(QList<ChatEvent>, events);
        QFETCH(QString, chatId);
        QFETCH(int, count);
        QCOMPARE(events.size(), count);
        // Starting from 0 also requires the first timestamp to be positive. The comparison below
        // is strict, so two events with the same time fail.
        qint64 previous = 0;
        int failedTools = 0;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const ChatEvent& event = events.at(i);
            QCOMPARE(event.seq, i + 1);
            QCOMPARE(event.chatId, chatId);
            QVERIFY(event.ts > previous);
            previous = event.ts;
            QVERIFY(!event.eventId);
            // The three branches cover the three kinds of payload. A job status has a job but no
            // user or turn, a user message has a user and a turn but no job, and an agent event
            // has all three.
            if (const auto* status = event.payload.jobStatus()) {
                QVERIFY(event.jobId && !event.userId && !event.turnId);
                QCOMPARE(status->workerId, std::optional<QString>(QStringLiteral("worker-studio")));
            } else if (event.payload.userMessage()) {
                QVERIFY(!event.jobId && event.userId && event.turnId);
            } else {
                QVERIFY(event.jobId && event.userId && event.turnId);
                const AgentEvent* agent = event.payload.agent();
                // Whatever is neither a job status nor a user message has to be an agent event, so
                // an unknown kind of payload fails here.
                QVERIFY(agent);
                // An absent isError does not equal true, so a completed tool without the flag is
                // not counted as failed.
                if (agent->type == QStringLiteral("tool.completed") && agent->isError == true)
                    ++failedTools;
            }
        }
        QCOMPARE(failedTools, chatId == QStringLiteral("chat-build") ? 1 : 0);
        // The second turn of both is still open.
        const QString lastTurn = *events.last().turnId;
        // The turn id compared here comes from the last event, which must therefore not be a job
        // status. Events without a turn do not match it, and a user message in that turn passes
        // because it has no agent payload.
        for (const ChatEvent& event : events) {
            if (event.turnId == lastTurn)
                QVERIFY(!event.payload.agent() || event.payload.agent()->type != QStringLiteral("turn.completed"));
        }
    }

    // Follows the background task list through fixed positions of the 23 events: emptied at index
    // 10 (seq 11), a failure reported at index 11, and two tasks again at index 21, just before
    // the closing text.
    void backgroundTaskListsChange()
    {
        const QList<ChatEvent>& events = demoBackgroundTranscript();
        // An emptied list is a list, not an absent one.
        const AgentEvent* cleared = events.at(10).payload.agent();
        QCOMPARE(cleared->type, QStringLiteral("background.tasks"));
        // Both halves matter: the optional must be filled and the list inside it empty. An absent
        // list would fail the first half.
        QVERIFY(cleared->tasks && cleared->tasks->isEmpty());
        const AgentEvent* failed = events.at(11).payload.agent();
        QCOMPARE(failed->status, std::optional<QString>(QStringLiteral("failed")));
        QVERIFY(failed->summary->startsWith(QStringLiteral("tsc exited with code 2.")));
        QCOMPARE(failed->summary->toUtf8().size(), 377);
        QCOMPARE(events.last().payload.agent()->type, QStringLiteral("text.done"));
        QCOMPARE(events.at(21).payload.agent()->tasks->size(), 2);
    }

    // Each row names a chat, says whether events are already held for it and whether the streaming
    // option is on, and gives the index of the expected outcome.
    void eventsOfASelectedChat_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("streamStress");
        QTest::addColumn<int>("expected"); // 0 none, 1 build, 2 background, 3 held

        // Without streaming, the build transcript replaces what the first chat already holds. The
        // sidebar chat differs: its own events win over the fixture, as a later row shows.
        QTest::newRow("first chat") << QStringLiteral("chat-build") << true << false << 1;
        QTest::newRow("first chat, streaming") << QStringLiteral("chat-build") << true << true << 3;
        // With streaming on and nothing held, the first chat gets an empty list and not the build
        // transcript.
        QTest::newRow("first chat, streaming, nothing held") << QStringLiteral("chat-build") << false << true << 0;
        QTest::newRow("sidebar chat") << QStringLiteral("chat-sidebar") << false << false << 2;
        QTest::newRow("sidebar chat keeps its own") << QStringLiteral("chat-sidebar") << true << false << 3;
        QTest::newRow("another chat") << QStringLiteral("chat-review") << false << false << 0;
    }

    void eventsOfASelectedChat()
    {
        QFETCH(QString, chatId);
        QFETCH(bool, held);
        QFETCH(bool, streamStress);
        QFETCH(int, expected);
        ChatEvent own;
        // Seq 99 lies beyond both transcripts, which end at 18 and 23, so a held event cannot be
        // mistaken for one from a fixture.
        own.seq = 99;
        own.chatId = chatId;
        // The order here is what the expected column indexes: 0 is empty, 1 build, 2 background
        // and 3 the single held event.
        const QList<QList<ChatEvent>> outcomes { {}, demoBuildTranscript(), demoBackgroundTranscript(), { own } };
        const std::optional<QList<ChatEvent>> holding
            = held ? std::optional<QList<ChatEvent>>(QList<ChatEvent> { own }) : std::nullopt;
        QCOMPARE(demoEventsForChat(chatId, holding, streamStress), outcomes.at(expected));
    }

    // Checks links between fixtures that the compiler cannot check: worktrees to workers, the
    // snapshot to its diffs, and automations to repositories.
    void worktreesWorkersAndSnapshotAgree()
    {
        for (const Worktree& worktree : demoWorktrees()) {
            QCOMPARE(worktree.workerId, QStringLiteral("worker-studio"));
            // The archive time and the archived status must go together, so setting one without
            // the other fails in either direction.
            QCOMPARE(worktree.archivedAt.has_value(), worktree.status == WorktreeStatus::archived);
            const bool native = worktree.id == QStringLiteral("wt-native");
            QCOMPARE(worktree.snapshotId.has_value(), native);
            // Only wt-native has a snapshot and a diff stat that differs from the default. The
            // snapshot totals are compared with that stat further down.
            QCOMPARE(worktree.diffStat != DiffStat {}, native);
            // No worktree may be newer than wt-launch. Equality is allowed because the loop also
            // meets wt-launch itself.
            QVERIFY(worktree.createdAt <= worktreeNamed(QStringLiteral("wt-launch")).createdAt);
        }
        const Worktree& launch = worktreeNamed(QStringLiteral("wt-launch"));
        QVERIFY(launch.source);
        QCOMPARE(launch.source->kind, QStringLiteral("linear"));
        QCOMPARE(launch.source->label, QStringLiteral("ZEL-142 · Review launch checklist"));

        const QList<WorkerInfo>& workers = demoWorkers();
        QCOMPARE(workers.size(), 3);
        QCOMPARE(workers.at(0).status, WorkerStatus::online);
        QCOMPARE(workers.at(0).clusterId, QStringLiteral("cluster-local"));
        // The cluster of this computer's worker is named for this computer, not a Mac.
        QCOMPARE(workers.at(0).clusterName, QStringLiteral("This Computer"));
        QCOMPARE(workers.at(0).capabilities->providers.size(), 2);
        QCOMPARE(workers.at(1).status, WorkerStatus::offline);
        QCOMPARE(workers.at(1).capabilities->providers.size(), 1);
        QCOMPARE(workers.at(2).status, WorkerStatus::online);
        QVERIFY(workers.at(2).deliveryStall);
        QVERIFY(!workers.at(0).deliveryStall && !workers.at(1).deliveryStall);
        // The runner's claude shows its own usage.
        QCOMPARE(workers.at(2).capabilities->providers.first().providerId.rawValue, QStringLiteral("claude"));
        QVERIFY(
            workers.at(2).capabilities->providers.first().usage != workers.at(0).capabilities->providers.first().usage);
        // List order counts: the Codex efforts are the Claude ones in the same order with one more
        // at the end.
        QCOMPARE(demoCodexEfforts(), demoClaudeEfforts() + QStringList { QStringLiteral("ultra") });

        const SnapshotSummary& snapshot = demoSnapshot();
        QCOMPARE(snapshot.changes.size(), 5);
        // The path count is one higher than the number of listed changes, so neither may be
        // derived from the other.
        QCOMPARE(snapshot.pathsCount, 6);
        QCOMPARE(snapshot.totals, worktreeNamed(QStringLiteral("wt-native")).diffStat);
        // Equal sizes together with the lookups below mean that, as long as the changed paths are
        // distinct, no diff is left over without a listed file.
        QCOMPARE(demoDiffsByPath().size(), 5);
        for (const SnapshotFileSummary& file : snapshot.changes) {
            QVERIFY(demoDiffsByPath().contains(file.path));
            // The recorded size is the UTF-8 byte count of the diff text, so editing a demo diff
            // means its size has to follow.
            QCOMPARE(file.diffBytes, demoDiffsByPath().value(file.path).toUtf8().size());
            QVERIFY(file.diffHash.startsWith(QStringLiteral("demo-")));
        }

        // The demo's automations and their runs work in the demo's repositories.
        QStringList repoIds;
        for (const Repo& repo : demoRepos())
            repoIds.append(repo.id);
        // An automation needs at least one repository, and both its repositories and those of its
        // runs must be among the demo ones. The id is passed as the message so that a failure
        // names the stray one.
        for (const Automation& automation : demoAutomations(QStringLiteral("org-demo"), 1'780'000'000'000)) {
            QVERIFY(!automation.repoIds.isEmpty());
            for (const QString& id : automation.repoIds)
                QVERIFY2(repoIds.contains(id), qPrintable(id));
            for (const AutomationRun& run : demoAutomationRuns(automation.id))
                QVERIFY2(repoIds.contains(run.repoId), qPrintable(run.repoId));
        }
    }

    // Checks that exactly one pull request comes from a fork and exactly one is a draft, and that
    // each link ends in its own number or identifier.
    void pickerOptions()
    {
        QStringList forks;
        QStringList drafts;
        for (const RepoPullRequestOption& option : demoPullRequestOptions()) {
            if (option.fromFork)
                forks << QString::number(option.number);
            if (option.draft)
                drafts << QString::number(option.number);
            QVERIFY(
                option.url.endsWith(QStringLiteral("/quillon-sh/zelmor-v3/pull/") + QString::number(option.number)));
        }
        QCOMPARE(forks, QStringList { QStringLiteral("131") });
        QCOMPARE(drafts, QStringList { QStringLiteral("139") });
        for (const LinearIssueOption& issue : demoLinearIssues())
            QVERIFY(issue.url.endsWith(QStringLiteral("/issue/") + issue.identifier));
    }

    void seedingShowsThePhaseAsked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<AppPhase>("phase");

        QTest::newRow("no phase") << QStringList {} << AppPhase::workspace;
        QTest::newRow("signed out") << QStringList { "--demo-phase", "signedOut" } << AppPhase::signedOut;
        QTest::newRow("two factor") << QStringList { "--demo-phase", "twoFactor" } << AppPhase::twoFactor;
        QTest::newRow("onboarding") << QStringList { "--demo-phase", "onboarding" } << AppPhase::onboarding;
        QTest::newRow("offline") << QStringList { "--demo-phase", "offline" } << AppPhase::offline;
        // This name is not accepted as a choice, so it ends in the workspace just like an unknown
        // word.
        QTest::newRow("launching cannot be named")
            << QStringList { "--demo-phase", "launching" } << AppPhase::workspace;
        QTest::newRow("case matters") << QStringList { "--demo-phase", "Offline" } << AppPhase::workspace;
        // The option is the last argument here, so there is no value to read after it, and the
        // default phase applies.
        QTest::newRow("phase last") << QStringList { "--demo-phase" } << AppPhase::workspace;
        // The value has to be a separate argument. Joined with an equals sign it is not
        // recognised, although the phase itself is a valid one.
        QTest::newRow("joined form") << QStringList { "--demo-phase=offline" } << AppPhase::workspace;
        QTest::newRow("first wins") << QStringList { "--demo-phase", "offline", "--demo-phase", "signedOut" }
                                    << AppPhase::offline;
        // The first occurrence settles the matter even when its value is unknown: "nowhere" gives
        // the workspace, and the later "signedOut" is not tried.
        QTest::newRow("first wins even unknown")
            << QStringList { "--demo-phase", "nowhere", "--demo-phase", "signedOut" } << AppPhase::workspace;
    }

    void seedingShowsThePhaseAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(AppPhase, phase);
        // The fixture is declared before the model and so is destroyed after it, which keeps the
        // fakes alive for as long as the model may use them.
        ModelFixture fixture;
        auto model = demoModel(fixture, QStringList { QStringLiteral("--demo-data") } + arguments);
        QVERIFY(model->isDemo());
        finish(model->launch());
        QCOMPARE(model->phase(), phase);
        // Every phase gets the same data, connected.
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::connected);
        QCOMPARE(model->area<WorktreesArea>().worktrees(), demoWorktrees());
        QVERIFY(fixture.service.requests().isEmpty());
    }

    // Turns demo mode on through the environment instead of an argument, then compares the seeded
    // state with the fixtures area by area. It sets up its own inputs because demoModel() changes
    // only the arguments.
    void seedFillsTheSignedInPicture()
    {
        ModelFixture fixture;
        // A default-constructed environment is empty, so variables of the machine running the
        // tests have no influence.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZELMOR_DEMO"), QStringLiteral("1"));
        fixture.fakeNeighbours = false;
        auto model = fixture.makeModel([&environment](AppModel::Inputs& inputs) {
            inputs.isDemo.reset();
            inputs.environment = environment;
        });
        QVERIFY(model->isDemo());
        // Taken after the model is built and before launch, so the later comparison shows just the
        // keys that launching and seeding would add or remove.
        const QStringList keysBefore = fixture.defaults->keys();
        finish(model->launch());

        QCOMPARE(model->user()->id, QStringLiteral("user-demo"));
        QCOMPARE(model->user()->twoFactorEnabled, std::optional<bool>(true));
        QCOMPARE(model->area<OrganisationArea>().orgs(), demoOrgs());
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->id, QStringLiteral("org-demo"));
        QCOMPARE(model->area<OrganisationArea>().orgDetail()->members, demoMembers());
        QCOMPARE(model->area<OrganisationArea>().orgDetail()->role, OrgRole::owner);
        QVERIFY(model->keyboardShortcutPreferences());
        QVERIFY(model->keyboardShortcutPreferences()->bindings.isEmpty());
        // Two of the five demo worktrees are archived.
        QCOMPARE(model->area<OrganisationArea>().homeStats()->activeTasks, 3);
        QCOMPARE(model->area<OrganisationArea>().homeStats()->tasksLast7Days, 5);
        QCOMPARE(model->area<OrganisationArea>().repos(), demoRepos());
        QCOMPARE(model->area<OrganisationArea>().workers(), demoWorkers());
        QVERIFY(model->area<WorktreesArea>().worktreesLoaded());
        // The two worktrees hold 10 and 1 chats, which together make the 11 demo chats.
        QCOMPARE(model->area<ChatsArea>().chatsByWorktree().value(QStringLiteral("wt-native")).size(), 10);
        QCOMPARE(model->area<ChatsArea>().chatsByWorktree().value(QStringLiteral("wt-auth")).size(), 1);
        QCOMPARE(model->area<ChatsArea>().chatsByWorktree().value(QStringLiteral("wt-native")).first().id,
            QStringLiteral("chat-build"));
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("wt-native"));
        QCOMPARE(model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("chat-build"));
        QCOMPARE(model->area<ChatsArea>().eventsByChat().value(QStringLiteral("chat-build")), demoBuildTranscript());
        QCOMPARE(model->area<WorktreesArea>().snapshot(), std::optional<SnapshotSummary>(demoSnapshot()));
        // The snapshot must be in the summary cache as well as on show, so both places are
        // compared with the same fixture.
        QCOMPARE(
            model->area<WorktreesArea>().session().summaryCache.value(QStringLiteral("wt-native")), demoSnapshot());
        QCOMPARE(model->area<WorktreesArea>().session().sidebarLoadedWorktreeIDs.size(), 5);
        // The fallback of -1 keeps a missing entry from passing as generation 0, which is what a
        // default value would give.
        QCOMPARE(
            model->area<WorktreesArea>().session().sidebarEnrichedGeneration.value(QStringLiteral("wt-billing"), -1),
            model->area<WorktreesArea>().sidebarEnrichmentGeneration());
        // The size is checked first because first() must not be called on an empty list.
        QCOMPARE(model->area<ChatsArea>().presenceByChat().value(QStringLiteral("chat-build")).size(), 1);
        QCOMPARE(model->area<ChatsArea>().presenceByChat().value(QStringLiteral("chat-build")).first().userId,
            QStringLiteral("user-teammate"));
        QCOMPARE(model->area<WorktreesArea>().unreadChatIds(), QSet<QString> { QStringLiteral("chat-auth") });
        QVERIFY(model->area<ChatsArea>().chatActivity().contains(QStringLiteral("chat-build")));

        // Nothing is stored and nothing is sent; the token box stays empty.
        QCOMPARE(fixture.defaults->keys(), keysBefore);
        QVERIFY(fixture.credentials->items().isEmpty());
        QVERIFY(!model->tokenBox()->read());
        QVERIFY(fixture.service.requests().isEmpty());

        // Selecting the worktree and then its chat leaves one record, of where it ended.
        settleEvents();
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(model->area<WorkspaceArea>().navigationHistory().entries(),
            (QList<ZelmorLocation> {
                ZelmorLocation::ofWorktree(QStringLiteral("wt-native"), QStringLiteral("chat-build")) }));
    }

    // Empties two seeded values and changes the section, then seeds again. The worktrees and
    // unread chats must come back, while the chosen section must stay.
    void seedingAgainReplacesOnlyWhatItSeeds()
    {
        ModelFixture fixture;
        auto model = demoModel(fixture, { QStringLiteral("--demo-data") });
        finish(model->launch());
        model->area<WorktreesArea>().replaceWorktrees({});
        model->area<WorktreesArea>().setUnreadChatIds({});
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::repos);
        model->seedDemoState();
        QCOMPARE(model->area<WorktreesArea>().worktrees(), demoWorktrees());
        QCOMPARE(model->area<WorktreesArea>().unreadChatIds(), demoUnreadChatIds());
        QCOMPARE(model->area<WorkspaceArea>().selectedSection(), PrimarySection::repos);
        // Presence was not cleared before the second seeding, so a count of 1 shows that the
        // teammate is replaced and not added twice.
        QCOMPARE(model->area<ChatsArea>().presenceByChat().value(QStringLiteral("chat-build")).size(), 1);
    }

    // Launches into the signed-out phase and signs in with made-up credentials. The fake auth must
    // see no call, and no credential may be stored.
    void signingInSeedsAgainAndSendsNothing()
    {
        ModelFixture fixture;
        auto model = demoModel(
            fixture, { QStringLiteral("--demo-data"), QStringLiteral("--demo-phase"), QStringLiteral("signedOut") });
        finish(model->launch());
        QCOMPARE(model->phase(), AppPhase::signedOut);
        // Launch has already filled this list. Emptying it first means that the worktrees found
        // after signing in must come from a new seeding.
        model->area<WorktreesArea>().replaceWorktrees({});
        finish(model->signIn(QStringLiteral("a@b.example"), QStringLiteral("secret")));
        QCOMPARE(model->area<WorktreesArea>().worktrees(), demoWorktrees());
        QVERIFY(fixture.auth->calls.isEmpty());
        QVERIFY(fixture.service.requests().isEmpty());
        QVERIFY(fixture.credentials->items().isEmpty());
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
ZELMOR_REGISTER_GUILESS_TEST(DemoModeTest)
#include "tst_DemoMode.moc"
