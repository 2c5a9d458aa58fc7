/*
 * Tests how an AppModel keeps an organisation in step with its service. init() builds a model over
 * a fake service and registers recording doubles for the neighbouring areas; these write into one
 * shared Dispatched record, which tests read beside the areas' own state. A test primes routes,
 * drives an area through selectOrg, dispatch() or apply(), and settles the task. Two guards run
 * through the cases: the epoch, which voids work begun under another epoch, and the realtime
 * revision, which shields records changed while a fetch was out. So routes must precede requests,
 * and the starting revision must be read before the local change.
 */
#include "../chats/ChatTestWorld.h"
#include "FakeRealtimePeer.h"
#include "Gate.h"
#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/OrgAdminModelHooks.h"
#include "app/OrgShellFetch.h"
#include "app/OrganisationModelHooks.h"
#include "app/TerminalModelHooks.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/chats/ChatsArea.h"
#include "features/chats/ChatsState.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIError.h"
#include "networking/OrganizationBodies.h"
#include "networking/RealtimeClient.h"
#include "networking/RealtimeFrame.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;

namespace {

// Several tests write these ids out in full, as o1 in route paths and in the access revision key.
// Changing a value here means changing those strings too.
const QString orgA = QStringLiteral("o1");
const QString orgB = QStringLiteral("o2");

// An organisation as the service lists it.
Org listedOrg(const QString& id)
{
    return Org::fromJson(orgJson(id));
}

// The owner is orgA whichever shell the repository is served in, so "rb" in orgB's shell carries
// o1 as well. The tests tell repositories apart by id and name and do not compare the owner.
Repo repo(const QString& id, const QString& name = QStringLiteral("repo"))
{
    Repo value;
    value.id = id;
    value.orgId = orgA;
    value.name = name;
    value.gitUrl = QStringLiteral("git@example.invalid:") + id;
    value.defaultBranch = QStringLiteral("main");
    value.auth = QStringLiteral("none");
    return value;
}

// Status and capabilities stay at their defaults. Two calls with the same id and name therefore
// give equal records, which the "equal worker" case relies on to show that an unchanged update
// raises no revision.
WorkerInfo worker(const QString& id, const QString& name = QStringLiteral("worker"))
{
    WorkerInfo value;
    value.id = id;
    value.orgId = orgA;
    value.name = name;
    value.clusterId = QStringLiteral("c1");
    value.clusterName = QStringLiteral("cluster");
    return value;
}

Chat chat(const QString& id)
{
    Chat value;
    value.id = id;
    return value;
}

// The input order is kept, so comparing the result checks the sorting and merging of a list as
// well as which records are in it.
template <typename Record> QStringList ids(const QList<Record>& records)
{
    QStringList result;
    for (const Record& record : records)
        result << record.id;
    return result;
}

// Joins id and name, as in "w1:old", so that a merge test can tell which of two records with the
// same id won. Comparing ids alone would pass with either one.
QStringList names(const QList<WorkerInfo>& workers)
{
    QStringList result;
    for (const WorkerInfo& value : workers)
        result << value.id + u':' + value.name;
    return result;
}

// What the model's neighbours were asked by the dispatcher and the sync.
struct Dispatched {
    // One call of applyEventBatch. The events are reduced to their number; the context is kept
    // whole because the gap, the coverage and the page kind worked out by the dispatcher are what
    // chatBatchContext() checks.
    struct Batch {
        QString chatId;
        int events = 0;
        EventBatchContext context;
    };

    // Whether the chat history merges the batches it is given.
    bool acceptBatches = true;
    // While set and closed, every recovery waits for it.
    test::Gate* recoveryGate = nullptr;
    // Batches and terminal frames have lists of their own, since they are checked by content. The
    // other recorded calls share one list of strings, which keeps the order of calls across
    // different neighbours.
    QList<Batch> batches;
    // Holds the frame case as a number, in order of arrival.
    QList<int> terminalFrames;
    // Each entry is a verb followed by its arguments, such as "recover c7 gap" or "close browsers
    // of t1". The tests match these strings exactly or by a filter, so a changed wording in a
    // double must be changed in the tests too.
    QStringList calls;
};

// The chat history as the dispatcher sees it: batches, writes, folds,
// recoveries and clears recorded; the selection's loads go to the real one.
class DispatchChatHistory final : public ChatHistoryModelHooks {
public:
    DispatchChatHistory(AppModel& model, std::shared_ptr<Dispatched> seen)
        : m_model(model)
        , m_seen(std::move(seen))
    { }

    // The returned value steers the dispatcher: when acceptBatches is false, the batch is still
    // recorded here but must not go on to persistChatEvents, which rejectedBatchIsNotPersisted()
    // checks.
    bool applyEventBatch(QList<ChatEvent> events, QString chatId, EventBatchContext scope) override
    {
        m_seen->batches.append({ chatId, int(events.size()), scope });
        return m_seen->acceptBatches;
    }
    SharedTask<bool> persistChatEvents(QList<ChatEvent>, QString chatId, EventBatchContext) override
    {
        m_seen->calls << QStringLiteral("persist ") + chatId;
        return {};
    }
    void scheduleTranscriptFold(const QString& chatId) override { m_seen->calls << QStringLiteral("fold ") + chatId; }
    // Chat id and reason are taken by value because this is a coroutine: they live in its frame
    // while it waits at the gate, after the caller's own strings may be gone.
    QCoro::Task<> recoverChatHistory(QString chatId, QString reason) override
    {
        // Recorded before the wait, so a test sees a recovery as soon as it starts.
        // recoveriesOfOneChatAreMerged() counts the runs in progress this way while the gate is
        // still closed.
        m_seen->calls << QStringLiteral("recover %1 %2").arg(chatId, reason);
        // Without a gate, or with one already open, the recovery ends at once. That is what lets a
        // request made after the gate was opened run straight through.
        if (m_seen->recoveryGate && !m_seen->recoveryGate->isOpen()) {
            auto wait = m_seen->recoveryGate->wait();
            co_await wait;
        }
    }
    // Recorded and not passed on to the real area. The number of entries matters: selecting an
    // organisation clears once, and twice when the stored event cache belongs to another
    // organisation.
    void clearChatState() override { m_seen->calls << QStringLiteral("clear chats"); }

    void noteChatActivity(const QString& chatId) override { real().noteChatActivity(chatId); }
    QCoro::Task<> loadChatHistory(QString chatId, quint64 epoch, QUuid requestId, CancellationToken cancel) override
    {
        // The real area's task is returned as it is, without a coroutine in between, so
        // cancellation, the epoch check and errors behave as they do in the real area.
        return real().loadChatHistory(std::move(chatId), epoch, requestId, cancel);
    }
    void subscribeChatUpdates(const QString& chatId) override { real().subscribeChatUpdates(chatId); }
    QCoro::Task<> unsubscribePreviousChat(QString chatId) override
    {
        return real().unsubscribePreviousChat(std::move(chatId));
    }
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) override
    {
        return real().loadChatEvents(std::move(chatId), epoch, std::move(isCurrent));
    }
    bool holdsTranscript(const QString& chatId) const override { return real().holdsTranscript(chatId); }
    void showDemoChat(const QString& chatId) override { real().showDemoChat(chatId); }

private:
    // The session's own chat history, registered after this one.
    ChatHistoryArea& real() const { return m_model.area<ChatHistoryArea>(); }

    AppModel& m_model;
    std::shared_ptr<Dispatched> m_seen;
};

// The terminals as the dispatcher sees them: frames, failures, capability
// changes (with the capability the model holds then) and the connection's ups and downs.
class DispatchTerminals final : public TerminalModelHooks {
public:
    DispatchTerminals(AppModel& model, std::shared_ptr<Dispatched> seen)
        : m_model(model)
        , m_seen(std::move(seen))
    { }

    // Shares the record with realtimeDisconnected(), which lets connectionState() check that
    // pending frames are cleared before the terminals are detached.
    void clearPendingTerminalFrames() override { m_seen->calls << QStringLiteral("clear frames"); }
    void resetTerminalSessions() override { }
    void suspendWorktreeTerminals(const QString&) override { }
    void restoreWorktreeTerminals(const QString&) override { }
    void handleTerminalFrame(const RealtimeFrame& frame) override { m_seen->terminalFrames << int(frame.frameCase()); }
    void failOpeningTerminals(const QString& message) override
    {
        // The message is part of the entry, so errorFrameRouting() can look for "fail terminals
        // Slow down" and know that the server's own text came through.
        m_seen->calls << QStringLiteral("fail terminals ") + message;
    }
    void terminalCapabilitiesChanged() override
    {
        // The flag is read from the model at the time of the call and written as a number: "direct
        // 0" means the capability was off when the terminals were told.
        m_seen->calls << QStringLiteral("direct %1").arg(m_model.area<RealtimeArea>().serverTerminalV2());
    }
    // One entry per report, repeats included. connectionState() relies on this to show that two
    // equal reports attach the terminals twice while the state is published once.
    void realtimeConnected() override { m_seen->calls << QStringLiteral("reattach"); }
    void realtimeDisconnected() override { m_seen->calls << QStringLiteral("detach"); }
    void forgetCachedTerminals(const QStringList&) override { }

private:
    AppModel& m_model;
    std::shared_ptr<Dispatched> m_seen;
};

// Records the closing of browsers, both for the whole workspace and for a single worktree, and
// reports that no browser is selected. The two kinds of closing use different strings, so a count
// of "close browsers" does not take in "close browsers of t1".
class DispatchBrowsers final : public BrowserModelHooks {
public:
    explicit DispatchBrowsers(std::shared_ptr<Dispatched> seen)
        : m_seen(std::move(seen))
    { }
    void closeWorkspaceBrowsers() override { m_seen->calls << QStringLiteral("close browsers"); }
    void closeWorktreeBrowsers(const QString& worktreeId) override
    {
        m_seen->calls << QStringLiteral("close browsers of ") + worktreeId;
    }
    void clearBrowserSelection() override { }
    bool isBrowserSelected() const override { return false; }

private:
    std::shared_ptr<Dispatched> m_seen;
};

// The organisation administration, as far as the open worktree's refresh
// (the last step of a reconciliation) reloads the GitHub status.
class DispatchGitHubStatus final : public OrgAdminModelHooks {
public:
    explicit DispatchGitHubStatus(std::shared_ptr<Dispatched> seen)
        : m_seen(std::move(seen))
    { }
    QCoro::Task<> handleDeepLink(QUrl) override { co_return; }
    QCoro::Task<> consumeIntegrationCallbacks() override { co_return; }
    QCoro::Task<bool> openPendingPushRoute() override { co_return false; }
    QCoro::Task<> flushPushCleanupTombstone(quint64) override { co_return; }
    // The flag tells whether errors would be shown to the user. It is written as 0 or 1, so
    // "github notice=0" stands for a quiet refresh.
    QCoro::Task<> refreshGitHubStatus(bool reportsErrors) override
    {
        m_seen->calls << QStringLiteral("github notice=%1").arg(reportsErrors);
        co_return;
    }

private:
    std::shared_ptr<Dispatched> m_seen;
};

// A provisional event a local worker pushed for the chat.
// The fake service answering an organisation's shell.
struct Shell {
    QList<Repo> repos;
    QList<WorkerInfo> workers;
    QMap<QString, QList<Worktree>> worktrees;

    // Replies are turned into JSON here, so later changes to the Shell do not reach the service: a
    // test must edit the lists first and call serve() afterwards. A test that wants one path to
    // fail or lag sets that route again after this call, and the later route takes the earlier
    // one's place.
    void serve(FakeService& service, const QString& orgId) const
    {
        OrgDetailResponse detail;
        detail.org = listedOrg(orgId);
        service.route("GET", QStringLiteral("/api/orgs/") + orgId, FakeReply::json(detail.toJson()));
        service.route(
            "GET", QStringLiteral("/api/orgs/%1/repos").arg(orgId), FakeReply::json(ReposResponse { repos }.toJson()));
        service.route("GET", QStringLiteral("/api/orgs/%1/workers").arg(orgId),
            FakeReply::json(WorkersResponse { workers }.toJson()));
        // The home statistics fail in every served shell. Tests that expect the selection to
        // succeed thereby also show that these statistics are not needed for a complete shell
        // load.
        service.route(
            "GET", QStringLiteral("/api/orgs/%1/home-stats").arg(orgId), FakeReply::json(QJsonObject {}, 500));
        // Routes come from the entries of the map and not from the repository list. A repository
        // without worktrees therefore needs an entry with an empty list, as "rb" has, and an id
        // that is missing from the list can still be given an answer, as "gone" is.
        for (auto it = worktrees.cbegin(); it != worktrees.cend(); ++it)
            service.route("GET", QStringLiteral("/api/repos/%1/worktrees").arg(it.key()),
                FakeReply::json(WorktreesResponse { it.value() }.toJson()));
    }
};

// The creation times are chosen to show the order of the merged list. t2 at 30 comes first; t1 and
// t3 tie at 10 and follow the order of their repositories, r1 before r2. The result is t2, t1, t3,
// although the replies hold t1 and then t2, t3.
Shell twoRepoShell()
{
    Shell shell;
    shell.repos = { repo(QStringLiteral("r1")), repo(QStringLiteral("r2")) };
    shell.workers = { worker(QStringLiteral("w1")) };
    shell.worktrees.insert(QStringLiteral("r1"), { repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10) });
    shell.worktrees.insert(QStringLiteral("r2"),
        { repoWorktree(QStringLiteral("t2"), QStringLiteral("r2"), 30),
            repoWorktree(QStringLiteral("t3"), QStringLiteral("r2"), 10) });
    return shell;
}

// Processes events while it waits and returns false after five seconds, so it has to be wrapped in
// QVERIFY. The limit is spent in full only when the condition does not come true.
bool wait(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

RealtimeFrame orgUpdateFrame(RealtimeOrgUpdate update)
{
    return { RealtimeFrame::OrgUpdate { 1, std::move(update) } };
}

} // namespace

class AppModelOrgSyncTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelFixture> fixture;
    // Shared with the doubles, which the model owns. Each test gets a new record, so no call
    // carries over from the test before.
    std::shared_ptr<Dispatched> seen;
    std::unique_ptr<AppModel> model;

    // Read afresh at each call because the epoch can move during a test, for example when access
    // to the organisation changes. A test that needs the earlier value must store it first.
    quint64 epoch() const { return model->epochBox()->read(); }

    // A model with `orgA` selected as far as the dispatcher cares, without a load.
    void selectDirectly(const QString& orgId = orgA)
    {
        // Setting the organisation this way starts no shell load and opens no socket. Tests that
        // expect the service to have received no request depend on that.
        model->area<OrganisationArea>().setSelectedOrg(listedOrg(orgId));
    }

    // Sends a frame the way the socket client would, with the epoch and organisation it was opened
    // for. Left out, they default to the current epoch and orgA, so the frame is accepted; passing
    // others tests that it is dropped.
    void dispatch(RealtimeFrame frame, std::optional<quint64> frameEpoch = std::nullopt, const QString& orgId = orgA)
    {
        QCoro::Task<> task
            = model->area<RealtimeArea>().handleRealtimeFrame(std::move(frame), frameEpoch.value_or(epoch()), orgId);
        // A failing QVERIFY in a helper returns from the helper and not from the test. The test is
        // marked as failed, but its remaining lines still run.
        QVERIFY(settle(std::move(task)).succeeded());
    }

    // Goes straight to the update handler and skips the dispatcher's check of the frame's
    // organisation. Tests can therefore apply updates with no organisation selected, as
    // workerRemovedDuringFetchStaysRemoved() does.
    void apply(RealtimeOrgUpdate update)
    {
        QCoro::Task<> task = model->area<RealtimeArea>().applyOrgUpdate(std::move(update), epoch());
        QVERIFY(settle(std::move(task)).succeeded());
    }

private Q_SLOTS:
    void init()
    {
        fixture = std::make_unique<ModelFixture>();
        seen = std::make_shared<Dispatched>();
        // The callback puts the doubles into the registry while the model is being made, before
        // the session's own areas are registered. Each one is added under its hook interface,
        // because that is the type the other areas look up.
        model = fixture->makeAppModel({}, [this](AppModel& made) {
            AreaRegistry& neighbours = made.areaRegistry();
            neighbours.add(std::unique_ptr<ChatHistoryModelHooks>(std::make_unique<DispatchChatHistory>(made, seen)));
            neighbours.add(std::unique_ptr<TerminalModelHooks>(std::make_unique<DispatchTerminals>(made, seen)));
            neighbours.add(std::unique_ptr<BrowserModelHooks>(std::make_unique<DispatchBrowsers>(seen)));
            neighbours.add(std::unique_ptr<OrgAdminModelHooks>(std::make_unique<DispatchGitHubStatus>(seen)));
        });
        // The token goes into both the stored credentials and the model's box. Without a sign-in
        // to carry it over, the model has to be given the same value directly.
        fixture->storeToken(QStringLiteral("token-1"));
        model->tokenBox()->write(QStringLiteral("token-1"));
    }

    void cleanup()
    {
        // The socket client is stopped, and its task settled, while the model and the event loop
        // are still there to finish the work. The guard covers a test whose init() did not get as
        // far as making a model.
        if (model) {
            if (const auto realtime = model->area<RealtimeArea>().realtimeState().client) {
                QCoro::Task<> stop = realtime->stop();
                settle(std::move(stop));
            }
        }
        // The model goes first: it owns the doubles that write to the record, and it was built on
        // the fixture's service, defaults and clock.
        model.reset();
        seen.reset();
        fixture.reset();
    }

    // ---- the shell fetch --------------------------------------------------------

    void fetchShellRequests_data()
    {
        // The known ids are asked for their worktrees as a first batch, without being checked
        // against the repository list. What the list names beyond them follows in a second batch.
        // The two request counts show which batch a repository was served by, and whether it had
        // to be asked again.
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("failingRepos");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("r1Requests");
        QTest::addColumn<int>("r2Requests");
        QTest::addColumn<QStringList>("worktrees");

        // Newest first: t2 was created at 30. t1 and t3 share the time 10, so r1's worktree comes
        // before r2's.
        const QStringList all { QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t3") };
        QTest::newRow("nothing known: one batch after the list")
            << QStringList {} << QStringList {} << true << 1 << 1 << all;
        QTest::newRow("all known: no second batch")
            << QStringList { QStringLiteral("r1"), QStringLiteral("r2") } << QStringList {} << true << 1 << 1 << all;
        QTest::newRow("one known: the other in a second batch")
            << QStringList { QStringLiteral("r2") } << QStringList {} << true << 1 << 1 << all;
        QTest::newRow("a known repository gone from the list is dropped")
            << QStringList { QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("gone") } << QStringList {}
            << true << 1 << 1 << all;
        // "gone" answers 500, so the whole first batch is discarded, r1's good answer included.
        // The second batch then asks for both listed repositories, which makes two requests for r1
        // and one for r2, and the load still succeeds.
        QTest::newRow("a failed known batch is made good by the second")
            << QStringList { QStringLiteral("r1"), QStringLiteral("gone") } << QStringList { QStringLiteral("gone") }
            << true << 2 << 1 << all;
        // With nothing known, both repositories are in the second batch, and there is no later one
        // to make up for r2's failure. r1 is still asked once.
        QTest::newRow("a failure in the second batch fails the load")
            << QStringList {} << QStringList { QStringLiteral("r2") } << false << 1 << 1 << QStringList {};
    }

    void fetchShellRequests()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, failingRepos);
        QFETCH(bool, succeeds);
        QFETCH(int, r1Requests);
        QFETCH(int, r2Requests);
        QFETCH(QStringList, worktrees);

        Shell shell = twoRepoShell();
        // Gives "gone" a good, empty answer, so that in the row where it is merely missing from
        // the list the first batch succeeds. The loop below replaces this answer where the row
        // wants a failure.
        shell.worktrees.insert(QStringLiteral("gone"), {});
        shell.serve(fixture->service, orgA);
        for (const QString& repoId : failingRepos)
            fixture->service.route("GET", QStringLiteral("/api/repos/%1/worktrees").arg(repoId),
                FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("boom") } }, 500));

        const auto outcome = settle(fetchOrgShell(model->api(), orgA, known));
        QCOMPARE(outcome.succeeded(), succeeds);
        QCOMPARE(fixture->service.requests("GET", QStringLiteral("/api/repos/r1/worktrees")).size(), r1Requests);
        QCOMPARE(fixture->service.requests("GET", QStringLiteral("/api/repos/r2/worktrees")).size(), r2Requests);
        // A failed outcome carries no shell, so the lists can be read only after a success. The
        // list of repositories leaves out "gone" in each of these rows.
        if (succeeds) {
            QCOMPARE(ids(outcome.value->worktrees), worktrees);
            QCOMPARE(ids(outcome.value->repos), (QStringList { QStringLiteral("r1"), QStringLiteral("r2") }));
        }
    }

    // Two lists fail with different codes, 502 for the repositories and 503 for the workers. The
    // error reported must be the repositories' one, so what the user sees is set by a fixed order
    // and not by which reply happens to come in first.
    void fetchShellFailsWithTheFirstFailingListInOrder()
    {
        twoRepoShell().serve(fixture->service, orgA);
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1/workers"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("workers down") } }, 503));
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1/repos"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("repos down") } }, 502));
        const auto outcome = settle(fetchOrgShell(model->api(), orgA, {}));
        const auto error = outcome.errorAs<APIError>();
        QVERIFY(error);
        QCOMPARE(error->status(), 502);
    }

    // The repositories are listed as r2, r1 and the three worktrees share the time 5. The result
    // c, b, a keeps the listed order of repositories, and within r2 the order of its own reply.
    // Sorting by id would give a, b, c, and an unstable sort could change between loads.
    void equalCreationTimesKeepRepositoryOrder()
    {
        Shell shell;
        shell.repos = { repo(QStringLiteral("r2")), repo(QStringLiteral("r1")) };
        shell.worktrees.insert(QStringLiteral("r1"), { repoWorktree(QStringLiteral("a"), QStringLiteral("r1"), 5) });
        shell.worktrees.insert(QStringLiteral("r2"),
            { repoWorktree(QStringLiteral("c"), QStringLiteral("r2"), 5),
                repoWorktree(QStringLiteral("b"), QStringLiteral("r2"), 5) });
        shell.serve(fixture->service, orgA);
        const auto outcome = settle(fetchOrgShell(model->api(), orgA, {}));
        QVERIFY(outcome.succeeded());
        QCOMPARE(ids(outcome.value->worktrees),
            (QStringList { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") }));
    }

    // ---- revision-guarded lists -----------------------------------------------------

    void workerMerge_data()
    {
        // A record counts as changed during the fetch when its own revision is above the revision
        // read at the start of the fetch. The two rows differ in nothing else, so they show what
        // such a change does to the same published and fetched lists.
        QTest::addColumn<bool>("changedDuringFetch");
        QTest::addColumn<QStringList>("expected");
        // Published: w1:old, w2, w9 (w9 added by an update during the fetch when changed).
        // Fetched: w3, w1:new, w2:renamed.
        QTest::newRow("quiet: the fetched list as it came")
            << false
            << QStringList { QStringLiteral("w3:worker"), QStringLiteral("w1:new"), QStringLiteral("w2:renamed") };
        // Changed records switch the result from replacing to merging. w1 keeps its local name
        // because it was changed; w2 was not, so it takes the fetched name. w9 is missing from the
        // fetched list but survives as a local change, and the new w3 goes to the end.
        QTest::newRow("changed: local records kept, order kept, new appended")
            << true
            << QStringList { QStringLiteral("w1:old"), QStringLiteral("w2:renamed"), QStringLiteral("w9:worker"),
                   QStringLiteral("w3:worker") };
    }

    void workerMerge()
    {
        QFETCH(bool, changedDuringFetch);
        QFETCH(QStringList, expected);
        OrganisationArea& organisation = model->area<OrganisationArea>();
        organisation.setWorkers({ worker(QStringLiteral("w1"), QStringLiteral("old")), worker(QStringLiteral("w2")),
            worker(QStringLiteral("w9")) });
        // w9 was changed before the fetch began: that does not protect it.
        model->area<OrganisationArea>().bumpRevision(
            QStringLiteral("w9"), OrganisationModelHooks::RevisionList::workers);
        // Stands for the moment the request is sent. The earlier bump of w9 is already counted in
        // this number, so in the quiet row w9 is dropped when the fetched list does not name it.
        const quint64 start = organisation.realtimeRevision();
        if (changedDuringFetch) {
            model->area<OrganisationArea>().bumpRevision(
                QStringLiteral("w1"), OrganisationModelHooks::RevisionList::workers);
            model->area<OrganisationArea>().bumpRevision(
                QStringLiteral("w9"), OrganisationModelHooks::RevisionList::workers);
        }
        // The fetched list comes in an order of its own, w3, w1, w2. The quiet row must take over
        // exactly that order, while the merging row keeps the published one.
        model->area<OrganisationArea>().applyWorkers(
            { worker(QStringLiteral("w3")), worker(QStringLiteral("w1"), QStringLiteral("new")),
                worker(QStringLiteral("w2"), QStringLiteral("renamed")) },
            start);
        QCOMPARE(names(model->area<OrganisationArea>().workers()), expected);
    }

    // The fetched list was put together before the removal and still names w2. The removal has to
    // leave a revision behind even though the record is gone, or applying the list would bring the
    // worker back until the next load.
    void workerRemovedDuringFetchStaysRemoved()
    {
        OrganisationArea& organisation = model->area<OrganisationArea>();
        organisation.setWorkers({ worker(QStringLiteral("w1")), worker(QStringLiteral("w2")) });
        const quint64 start = organisation.realtimeRevision();
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorkerRemoved { QStringLiteral("w2") } });
        model->area<OrganisationArea>().applyWorkers(
            { worker(QStringLiteral("w1")), worker(QStringLiteral("w2")) }, start);
        QCOMPARE(ids(model->area<OrganisationArea>().workers()), QStringList { QStringLiteral("w1") });
    }

    // Covers three fates in one merge. r2 was changed locally and keeps its local record, but at
    // the place the fetched list gives it. r4 was added locally and is appended although the list
    // lacks it. r3 was left untouched and is absent from the list, so it goes.
    void repoMergeKeepsLocalRecordAtFetchedPosition()
    {
        OrganisationArea& organisation = model->area<OrganisationArea>();
        organisation.setRepos({ repo(QStringLiteral("r1")), repo(QStringLiteral("r2")), repo(QStringLiteral("r3")) });
        const quint64 start = organisation.realtimeRevision();
        apply(RealtimeOrgUpdate {
            RealtimeOrgUpdate::RepoUpdated { repo(QStringLiteral("r2"), QStringLiteral("local")) } });
        apply(RealtimeOrgUpdate {
            RealtimeOrgUpdate::RepoUpdated { repo(QStringLiteral("r4"), QStringLiteral("added")) } });
        // The spy is set up after the two updates, which publish on their own account. It then
        // counts the merge alone, which must publish once and not once per repository.
        QSignalSpy published(&model->area<OrganisationArea>(), &OrganisationArea::reposChanged);
        model->area<OrganisationArea>().applyRepos(
            { repo(QStringLiteral("r2"), QStringLiteral("fetched")), repo(QStringLiteral("r1")) }, start);
        QCOMPARE(published.size(), 1);
        QCOMPARE(ids(model->area<OrganisationArea>().repos()),
            (QStringList { QStringLiteral("r2"), QStringLiteral("r1"), QStringLiteral("r4") }));
        QCOMPARE(model->area<OrganisationArea>().repos().first().name, QStringLiteral("local"));
    }

    void worktreeMergeKeepsLocalRecordAndSelection()
    {
        WorktreesArea& area = model->area<WorktreesArea>();
        area.replaceWorktrees({ repoWorktree(QStringLiteral("t2"), QStringLiteral("r1"), 20),
            repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10) });
        // Selects t1, the last in the list, since t1 at 10 sorts behind t2 at 20. It is the
        // worktree that both fetched lists below still contain.
        area.setSelectedWorktree(area.worktrees().last());
        const quint64 start = model->area<OrganisationArea>().realtimeRevision();

        // Quiet fetch: a plain replacement; the selection keeps its old record.
        model->area<OrganisationArea>().applyWorktrees(
            { repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10, QStringLiteral("fresh")) }, start);
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()), QStringList { QStringLiteral("t1") });
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("task"));

        // With a local change the fetched records go through the upsert.
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeUpdated {
            repoWorktree(QStringLiteral("t5"), QStringLiteral("r1"), 50, QStringLiteral("local")) } });
        // The revision from before t5's update is used on purpose: this fetch counts as begun
        // before the local change. With the current revision t5 would not be seen as changed, and
        // the fetched name would win.
        const quint64 later = start;
        model->area<OrganisationArea>().applyWorktrees(
            { repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10, QStringLiteral("again")),
                repoWorktree(QStringLiteral("t5"), QStringLiteral("r1"), 50, QStringLiteral("fetched")) },
            later);
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()),
            (QStringList { QStringLiteral("t5"), QStringLiteral("t1") }));
        QCOMPARE(model->area<WorktreesArea>().worktrees().first().name, QStringLiteral("local"));
        // In a merge the selected worktree follows the fetched record, here to the name "again".
        // This differs from the plain replacement above, which left the selection on its old
        // record.
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("again"));
    }

    // ---- selection and shell load -------------------------------------------------------

    void selectOrgLoadsShellAndConnects()
    {
        // The peer must be in place before the selection, which opens the socket once the shell
        // has loaded.
        FakeRealtimePeer peer(fixture->service);
        twoRepoShell().serve(fixture->service, orgA);
        // Marks the stored events as belonging to another organisation. This is what makes the
        // selection clear the chat state a second time and erase the cache.
        fixture->defaults->setValue(defaults_keys::eventCacheOrg, orgB);
        const auto outcome = settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA)));
        QVERIFY(outcome.succeeded());
        QVERIFY(*outcome.value);
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->id, orgA);
        QCOMPARE(
            ids(model->area<OrganisationArea>().repos()), (QStringList { QStringLiteral("r1"), QStringLiteral("r2") }));
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()),
            (QStringList { QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t3") }));
        QVERIFY(model->area<WorktreesArea>().worktreesLoaded());
        QCOMPARE(model->area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live);
        QCOMPARE(fixture->defaults->value(defaults_keys::selectedOrg).toString(), orgA);
        // Another organisation's history: chat state cleared twice and the cache wiped.
        QCOMPARE(seen->calls.count(QStringLiteral("clear chats")), 2);
        // Waited for and not compared at once, because the erasure may end after the selection
        // does.
        QVERIFY(wait([&] { return fixture->eventCache->erasures == 1; }));
        QVERIFY(peer.waitForConnections(1));
        QVERIFY(fixture->service.webSocketHandshakes().last().path.startsWith(QStringLiteral("/api/ws/org/o1")));
        QVERIFY(model->area<RealtimeArea>().realtimeState().client);
        // Selecting the same organisation again does not close the browsers.
        seen->calls.clear();
        // Set to orgA so that the second selection finds a cache of its own organisation. The chat
        // state is then cleared once, and no browsers are closed.
        fixture->defaults->setValue(defaults_keys::eventCacheOrg, orgA);
        QVERIFY(*settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA))).value);
        QCOMPARE(seen->calls.count(QStringLiteral("close browsers")), 0);
        QCOMPARE(seen->calls.count(QStringLiteral("clear chats")), 1);
    }

    // The epoch is read and then advanced, as if the session had changed between the decision to
    // select and the selection itself. The check has to come first: no stored choice, no selected
    // organisation and no request may be left behind.
    void selectOrgWithStaleEpochChangesNothing()
    {
        twoRepoShell().serve(fixture->service, orgA);
        const quint64 stale = epoch();
        model->epochBox()->advance();
        const auto outcome = settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA), stale));
        QVERIFY(!*outcome.value);
        QVERIFY(!model->area<OrganisationArea>().selectedOrg());
        QVERIFY(!fixture->defaults->value(defaults_keys::selectedOrg).isValid());
        QVERIFY(fixture->service.requests().isEmpty());
    }

    void overlappingSelectionsApplyOnlyTheNewest()
    {
        // orgA's detail is delayed by 300 ms, so its load is still out when the one for orgB
        // finishes. Without the delay both could end in order, and the test would prove nothing.
        Shell shellA = twoRepoShell();
        shellA.serve(fixture->service, orgA);
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1"),
            FakeReply::json(
                QJsonObject { { QStringLiteral("org"), orgJson(orgA) }, { QStringLiteral("members"), QJsonArray {} },
                    { QStringLiteral("invites"), QJsonArray {} }, { QStringLiteral("role"), QStringLiteral("owner") } })
                .withDelay(300));
        Shell shellB;
        shellB.repos = { repo(QStringLiteral("rb")) };
        shellB.worktrees.insert(QStringLiteral("rb"), {});
        shellB.serve(fixture->service, orgB);

        // A QCoro task starts running when it is called, so both selections are under way after
        // these two lines, the second having overtaken the first. Settling the second before the
        // first lets the late reply arrive after orgB is in place.
        QCoro::Task<bool> first = model->area<OrganisationArea>().selectOrg(listedOrg(orgA));
        QCoro::Task<bool> second = model->area<OrganisationArea>().selectOrg(listedOrg(orgB));
        const auto secondOutcome = settle(std::move(second));
        const auto firstOutcome = settle(std::move(first));
        QVERIFY(*secondOutcome.value);
        // The overtaken selection ends normally with false. It does not throw, so callers have to
        // look at the value to learn whether their organisation was taken.
        QVERIFY(!*firstOutcome.value);
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->id, orgB);
        QCOMPARE(ids(model->area<OrganisationArea>().repos()), QStringList { QStringLiteral("rb") });
    }

    // A superseded load that fails must not show its error nor take the newer
    // connection offline.
    void supersededFailureIsDropped()
    {
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("old failure") } }, 500)
                .withDelay(300));
        twoRepoShell().serve(fixture->service, orgB);
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("old failure") } }, 500)
                .withDelay(300));
        // orgA's load fails after 300 ms, when orgB has already been selected. Both tasks are
        // settled before the checks, so the late failure has been handled by then and had its
        // chance to set a notice.
        QCoro::Task<bool> first = model->area<OrganisationArea>().selectOrg(listedOrg(orgA));
        QCoro::Task<bool> second = model->area<OrganisationArea>().selectOrg(listedOrg(orgB));
        QVERIFY(*settle(std::move(second)).value);
        QVERIFY(!*settle(std::move(first)).value);
        QVERIFY(!model->notice());
        QVERIFY(model->area<RealtimeArea>().connection() != ConnectionState::offline);
    }

    // Only the repository list fails here, while the other routes answer. The load is all or
    // nothing: no part of the shell is applied and the worktrees stay marked as not loaded, so
    // that a later reconciliation knows it has to fetch them.
    void failedSelectionShowsTheErrorAndGoesOffline()
    {
        twoRepoShell().serve(fixture->service, orgA);
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1/repos"),
            FakeReply::json(
                QJsonObject { { QStringLiteral("error"), QStringLiteral("Repositories unavailable") } }, 500));
        QVERIFY(!*settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA))).value);
        QVERIFY(model->notice());
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::offline);
        QVERIFY(model->area<OrganisationArea>().repos().isEmpty());
        QVERIFY(!model->area<WorktreesArea>().worktreesLoaded());
    }

    // What belonged to the organisation left is gone the moment another is
    // selected, before its shell answers: nothing of it shows under the new one.
    void switchingOrganisationLeavesNothingOfTheOld()
    {
        twoRepoShell().serve(fixture->service, orgA);
        QVERIFY(*settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA))).value);
        OrganisationArea& organisation = model->area<OrganisationArea>();
        // The home statistics fail in the served shell, and the restored shell and the revisions
        // are not set by a plain load. They are filled by hand so that the checks below have
        // something to see disappear.
        organisation.setHomeStats(HomeStatsResponse { 3, 1, 100, 4 });
        organisation.setRestoredShellOrgId(orgA);
        organisation.bumpRevision(QStringLiteral("t1"), OrganisationModelHooks::RevisionList::worktrees);
        organisation.bumpRevision(QStringLiteral("w1"), OrganisationModelHooks::RevisionList::workers);
        QVERIFY(organisation.orgDetail());
        QVERIFY(!organisation.repos().isEmpty());

        Shell shellB;
        shellB.repos = { repo(QStringLiteral("rb")) };
        shellB.worktrees.insert(QStringLiteral("rb"), {});
        shellB.serve(fixture->service, orgB);
        QSignalSpy detailChanged(&organisation, &OrganisationArea::orgDetailChanged);
        // The task runs at once up to its first wait for a reply. No event has been processed when
        // the next lines are reached, so they see exactly the state between the switch and the
        // first answer.
        QCoro::Task<bool> switching = organisation.selectOrg(listedOrg(orgB));
        // The shell of the new organisation is still out.
        QCOMPARE(organisation.selectedOrg()->id, orgB);
        QVERIFY(!organisation.orgDetail());
        QVERIFY(!organisation.homeStats());
        QVERIFY(organisation.repos().isEmpty());
        QVERIFY(organisation.workers().isEmpty());
        QCOMPARE(organisation.workspaceFreshness(), WorkspaceFreshness::live);
        QVERIFY(!organisation.restoredShellOrgId());
        // The revision starts again from zero together with the revisions of the single records.
        // If one of the two were kept, records of the old organisation could count as changed
        // during the new one's fetch.
        QCOMPARE(organisation.realtimeRevision(), quint64(0));
        QCOMPARE(
            organisation.revisionOf(QStringLiteral("t1"), OrganisationModelHooks::RevisionList::worktrees), quint64(0));
        QCOMPARE(
            organisation.revisionOf(QStringLiteral("w1"), OrganisationModelHooks::RevisionList::workers), quint64(0));
        // Published once for the clearing. The new detail has not arrived yet and does not count
        // here.
        QCOMPARE(detailChanged.size(), 1);
        QVERIFY(model->area<WorktreesArea>().worktrees().isEmpty());

        QVERIFY(*settle(std::move(switching)).value);
        QCOMPARE(organisation.orgDetail()->org.id, orgB);
        QCOMPARE(ids(organisation.repos()), QStringList { QStringLiteral("rb") });
    }

    // The end of a session leaves no organisation behind for the next user.
    void theEndOfASessionForgetsTheOrganisations()
    {
        twoRepoShell().serve(fixture->service, orgA);
        OrganisationArea& organisation = model->area<OrganisationArea>();
        organisation.setOrgs({ listedOrg(orgA), listedOrg(orgB) });
        QVERIFY(*settle(organisation.selectOrg(listedOrg(orgA))).value);
        // Raises the revision so that the final check for zero is a real one.
        organisation.bumpRevision(QStringLiteral("r1"), OrganisationModelHooks::RevisionList::repos);
        // Stopped and settled before the session is erased, so that no socket callback is still
        // running when the model drops its organisation.
        if (const auto realtime = model->area<RealtimeArea>().realtimeState().client) {
            QCoro::Task<> stop = realtime->stop();
            settle(std::move(stop));
        }
        // Set up after the selection, so it counts the change made by the erasure alone.
        QSignalSpy selectionChanged(&organisation, &OrganisationArea::selectedOrgChanged);
        model->eraseLocalSession(false, false);
        QCOMPARE(selectionChanged.size(), 1);
        QVERIFY(organisation.orgs().isEmpty());
        QVERIFY(!organisation.selectedOrg());
        QVERIFY(!organisation.orgDetail());
        QVERIFY(organisation.repos().isEmpty());
        QVERIFY(organisation.workers().isEmpty());
        QCOMPARE(organisation.realtimeRevision(), quint64(0));
    }

    void refreshRepairsTheSelection_data()
    {
        // Both rows return the selected worktree from the service, once as live and once as
        // archived. An archived worktree stays in the fetched list but must not stay open, and the
        // chat selected with it goes too.
        QTest::addColumn<bool>("archived");
        QTest::addColumn<bool>("kept");
        QTest::newRow("came back live") << false << true;
        QTest::newRow("came back archived") << true << false;
    }

    void refreshRepairsTheSelection()
    {
        QFETCH(bool, archived);
        QFETCH(bool, kept);
        Shell shell = twoRepoShell();
        if (archived)
            shell.worktrees[QStringLiteral("r1")].first().status = WorktreeStatus::archived;
        // The new name tells the fetched record from the one selected by hand below. Without it
        // the test could not show that the selection was refreshed and not merely left alone. It
        // has to be set before serve(), which fixes the replies.
        shell.worktrees[QStringLiteral("r1")].first().name = QStringLiteral("fresh");
        shell.serve(fixture->service, orgA);
        selectDirectly();
        model->area<OrganisationArea>().setRepos({ repo(QStringLiteral("r1")) });
        model->area<WorktreesArea>().setSelectedWorktree(repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10));
        // The chat on screen is one the worktree lists: selecting the worktree again keeps it.
        model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("t1"), { chat(QStringLiteral("c1")) } } });
        model->area<ChatsArea>().setSelectedChat(chat(QStringLiteral("c1")));
        QVERIFY(*settle(model->area<OrganisationArea>().refreshOrgShell(listedOrg(orgA), epoch())).value);
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree().has_value(), kept);
        QCOMPARE(model->area<WorktreesArea>().selectedChat().has_value(), kept);
        if (kept)
            QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->name, QStringLiteral("fresh"));
        QCOMPARE(model->area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::live);
    }

    // orgB is selected, so a refresh for orgA is out of date from the start. It must be refused
    // before any request goes out, not when the reply comes in.
    void refreshOfAnotherOrganisationMakesNoRequest()
    {
        selectDirectly(orgB);
        QVERIFY(!*settle(model->area<OrganisationArea>().refreshOrgShell(listedOrg(orgA), epoch())).value);
        QVERIFY(fixture->service.requests().isEmpty());
    }

    // ---- connection state ---------------------------------------------------------------

    void connectionState()
    {
        selectDirectly();
        model->area<ChatsArea>().setPresenceByChat(
            { { QStringLiteral("c1"), { PresenceUser { QStringLiteral("u2"), QStringLiteral("Ann"), false } } } });
        // Marks the lists as fresh, so that the checks below can show which change of state takes
        // that mark away: going offline keeps it, and reconnecting removes it.
        model->area<RealtimeArea>().markListsFresh();
        QSignalSpy published(&model->area<RealtimeArea>(), &RealtimeArea::connectionChanged);

        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::connected, epoch(), orgA));
        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::connected, epoch(), orgA));
        // Published once; the terminals attach again on each report.
        QCOMPARE(published.size(), 1);
        QCOMPARE(seen->calls, (QStringList { QStringLiteral("reattach"), QStringLiteral("reattach") }));
        QVERIFY(!model->area<ChatsArea>().presenceByChat().isEmpty());

        // Emptied so that the exact comparison below holds nothing but the calls made by going
        // offline. The order in that comparison counts.
        seen->calls.clear();
        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::offline, epoch(), orgA));
        QVERIFY(model->area<ChatsArea>().presenceByChat().isEmpty());
        QVERIFY(model->area<RealtimeArea>().realtimeState().listsFreshAt);
        QCOMPARE(seen->calls, (QStringList { QStringLiteral("clear frames"), QStringLiteral("detach") }));

        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::reconnecting, epoch(), orgA));
        QVERIFY(!model->area<RealtimeArea>().realtimeState().listsFreshAt);
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::reconnecting);

        // A client of another organisation or an older session changes nothing.
        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::connected, epoch(), orgB));
        // An epoch other than the current one is refused. The type is unsigned, so with a current
        // epoch of 0 this value wraps round to the largest quint64, which still differs from the
        // current one.
        settle(model->area<RealtimeArea>().handleRealtimeState(ConnectionState::connected, epoch() - 1, orgA));
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::reconnecting);
    }

    // ---- frame dispatch -----------------------------------------------------------------

    void chatBatchContext_data()
    {
        // The replay covers the events from 10 to 12. A gap is noted when the replay reports one
        // and it does not adjoin the last event held without a break. Holding up to 4 leaves 5 to
        // 9 open, so the gap is noted from 10. Holding up to 9 leaves nothing open, since 10
        // follows directly.
        QTest::addColumn<bool>("replayed");
        QTest::addColumn<bool>("gapBefore");
        QTest::addColumn<qint64>("contiguous");
        QTest::addColumn<std::optional<qint64>>("gapFrom");
        QTest::newRow("live batch") << false << false << qint64(4) << std::optional<qint64>();
        QTest::newRow("replay after a gap") << true << true << qint64(4) << std::optional<qint64>(10);
        QTest::newRow("replay adjoining what is held") << true << true << qint64(9) << std::optional<qint64>();
        // The replay itself reports no gap, so none is noted, even though the chat holds events
        // only up to 4.
        QTest::newRow("replay without gap") << true << false << qint64(4) << std::optional<qint64>();
    }

    void chatBatchContext()
    {
        QFETCH(bool, replayed);
        QFETCH(bool, gapBefore);
        QFETCH(qint64, contiguous);
        QFETCH(std::optional<qint64>, gapFrom);
        selectDirectly();
        model->area<ChatsArea>().setContiguousSeq(QStringLiteral("c1"), contiguous);
        // The provisional event has to be stored before the frame is sent. Otherwise the list
        // would be empty in the live rows as well, and the check that a live batch leaves it alone
        // would fail.
        QVERIFY(model->area<ChatsArea>().recordProvisionalEvents(
            QStringLiteral("c1"), { provisionalEvent(QStringLiteral("c1")) }, fixture->clock.nowMilliseconds()));
        RealtimeFrame::ChatEvents events { QStringLiteral("c1"), { ChatEvent {} }, std::nullopt };
        if (replayed)
            events.replay = ChatReplay { ChatEventsCoverage { 10, 12 }, gapBefore };
        dispatch({ events });
        QCOMPARE(seen->batches.size(), 1);
        const Dispatched::Batch batch = seen->batches.first();
        QCOMPARE(batch.chatId, QStringLiteral("c1"));
        QCOMPARE(batch.events, 1);
        QCOMPARE(batch.context.gapFrom, gapFrom);
        QVERIFY(!batch.context.olderPage);
        // The coverage is handed on with a replay and left out for a live batch, so the chat
        // history can tell the two apart from the context alone.
        QCOMPARE(batch.context.coverage.has_value(), replayed);
        // A replay drops what the local worker pushed ahead of it, and the transcript folds again.
        QCOMPARE(model->area<ChatsArea>().chatsState().provisional.events(QStringLiteral("c1")).isEmpty(), replayed);
        QCOMPARE(seen->calls.contains(QStringLiteral("fold c1")), replayed);
        QVERIFY(seen->calls.contains(QStringLiteral("persist c1")));
    }

    void rejectedBatchIsNotPersisted()
    {
        selectDirectly();
        seen->acceptBatches = false;
        // The batch is refused by the chat history, not by the dispatcher: it reaches the double
        // once and stops there. Storing it all the same would put events into the cache that the
        // transcript does not hold.
        dispatch({ RealtimeFrame::ChatEvents { QStringLiteral("c1"), {}, std::nullopt } });
        QCOMPARE(seen->batches.size(), 1);
        QVERIFY(!seen->calls.contains(QStringLiteral("persist c1")));
    }

    void framesOfAnotherSessionOrOrganisationAreDropped()
    {
        selectDirectly();
        const RealtimeFrame frame { RealtimeFrame::ChatEvents { QStringLiteral("c1"), {}, std::nullopt } };
        dispatch(frame, epoch() + 1);
        dispatch(frame, std::nullopt, orgB);
        // A demand to upgrade would otherwise show a notice. It goes through the same check as the
        // other frames, so a connection from another session cannot disturb the current one.
        dispatch({ RealtimeFrame::UpgradeRequired { QStringLiteral("m"), QStringLiteral("g") } }, epoch() + 1);
        QVERIFY(seen->batches.isEmpty());
        QVERIFY(!model->notice());
    }

    void presenceIsKeptOnlyForShownChats()
    {
        selectDirectly();
        ChatsArea& chats = model->area<ChatsArea>();
        // Two kinds of chat count as shown: the selected one, c1, and an assistant chat that is
        // subscribed, a1. "old" is neither, so its new report is dropped and its earlier entry is
        // cleared out as well.
        chats.setSelectedChat(chat(QStringLiteral("c1")));
        chats.setAssistantChatSubscribed(QStringLiteral("a1"), true);
        chats.setPresenceByChat({ { QStringLiteral("old"), {} } });
        // Marks c1 as replaying, so that the check below can show that a presence report for a
        // chat ends its replay.
        chats.setChatReplaying(QStringLiteral("c1"), true);
        const QList<PresenceUser> users { PresenceUser { QStringLiteral("u2"), QStringLiteral("Ann"), true } };
        dispatch({ RealtimeFrame::Presence { QStringLiteral("c1"), users } });
        dispatch({ RealtimeFrame::Presence { QStringLiteral("a1"), users } });
        dispatch({ RealtimeFrame::Presence { QStringLiteral("old"), users } });
        QCOMPARE(model->area<ChatsArea>().presenceByChat().keys(),
            (QStringList { QStringLiteral("a1"), QStringLiteral("c1") }));
        QVERIFY(!chats.isReplayingChat(QStringLiteral("c1")));
        // Set up after the first reports. The same users are then sent again, and an equal list
        // must not be published a second time, which spares the views a needless update.
        QSignalSpy published(&model->area<ChatsArea>(), &ChatsArea::presenceByChatChanged);
        dispatch({ RealtimeFrame::Presence { QStringLiteral("c1"), users } });
        QCOMPARE(published.size(), 0);
    }

    void protocolReadyWithinFreshnessOnlyMarksReplay()
    {
        selectDirectly();
        model->area<ChatsArea>().setSelectedChat(chat(QStringLiteral("c1")));
        // The lists were fetched a moment less than the freshness window ago.
        model->area<RealtimeArea>().markListsFresh();
        // Moves the fake clock and not real time, which makes the edge of the window exact. One
        // call of markListsFresh() and 4,999 ms later the lists still count as fresh, so the frame
        // causes no request.
        fixture->clock.advance(4'999);
        QVERIFY(model->area<ChatsArea>().recordProvisionalEvents(
            QStringLiteral("c1"), { provisionalEvent(QStringLiteral("c1")) }, fixture->clock.nowMilliseconds()));
        dispatch({ RealtimeFrame::ProtocolReady {} });
        QVERIFY(model->area<ChatsArea>().chatsState().replayingChats.contains(QStringLiteral("c1")));
        // The replay takes the place of what the local worker pushed.
        QVERIFY(model->area<ChatsArea>().chatsState().provisional.events(QStringLiteral("c1")).isEmpty());
        QVERIFY(seen->calls.contains(QStringLiteral("fold c1")));
        QVERIFY(fixture->service.requests().isEmpty());
    }

    // Neither a fetch nor a mark of freshness has happened, so the frame has to fetch everything.
    // dispatch() returns when the handler's task has ended, and the worktrees are already loaded
    // at that point, with no further waiting.
    void protocolReadyWithoutListsReconciles()
    {
        twoRepoShell().serve(fixture->service, orgA);
        selectDirectly();
        dispatch({ RealtimeFrame::ProtocolReady {} });
        // Worktrees were not loaded: the reconciliation is awaited.
        QVERIFY(model->area<WorktreesArea>().worktreesLoaded());
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()),
            (QStringList { QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t3") }));
    }

    void upgradeRequired()
    {
        selectDirectly();
        // Starts from a connected state, so that the check for offline shows a change made by the
        // frame. The notice puts the server's message between a fixed sentence and the server
        // generation.
        model->area<RealtimeArea>().setConnection(ConnectionState::connected);
        dispatch({ RealtimeFrame::UpgradeRequired { QStringLiteral("Please update."), QStringLiteral("g42") } });
        QCOMPARE(model->area<RealtimeArea>().connection(), ConnectionState::offline);
        QCOMPARE(model->notice()->message,
            QStringLiteral("Zelmor must be updated before it can reconnect. Please update. Server generation: g42."));
    }

    void errorFrameRouting_data()
    {
        // Two things decide where an error goes. A missing code, or one that begins a terminal
        // error such as "terminal_busy", sends it to the terminals that are opening. Another code
        // makes a notice, but only while connected: the same kind of error during negotiation
        // stays silent.
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("terminalsFail");
        QTest::newRow("coded, connected") << std::optional<QString>(QStringLiteral("rate_limited")) << true
                                          << QStringLiteral("Slow down (rate_limited)") << false;
        QTest::newRow("coded, not connected")
            << std::optional<QString>(QStringLiteral("protocol_not_negotiated")) << false << QString() << false;
        QTest::newRow("terminal code") << std::optional<QString>(QStringLiteral("terminal_busy")) << true << QString()
                                       << true;
        QTest::newRow("no code") << std::optional<QString>() << false << QString() << true;
    }

    void errorFrameRouting()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, connected);
        QFETCH(QString, notice);
        QFETCH(bool, terminalsFail);
        selectDirectly();
        if (connected)
            model->area<RealtimeArea>().setConnection(ConnectionState::connected);
        dispatch({ RealtimeFrame::Error { code, QStringLiteral("Slow down") } });
        // An absent notice is compared as an empty string, so the rows without one need no
        // separate check.
        QCOMPARE(model->notice() ? model->notice()->message : QString(), notice);
        QCOMPARE(seen->calls.contains(QStringLiteral("fail terminals Slow down")), terminalsFail);
    }

    void socketAuthErrorChecksAccess_data()
    {
        // The error frame makes the model ask for the organisation again. Only 403 and 404 count
        // as lost access. 402 and 500 say nothing about membership, so the session must go on as
        // before.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accessLost");
        QTest::newRow("refused") << 403 << true;
        QTest::newRow("gone") << 404 << true;
        QTest::newRow("payment") << 402 << false;
        QTest::newRow("server") << 500 << false;
    }

    void socketAuthErrorChecksAccess()
    {
        QFETCH(int, status);
        QFETCH(bool, accessLost);
        selectDirectly();
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("no") } }, status));
        const quint64 before = epoch();
        dispatch({ RealtimeFrame::Error { QStringLiteral("socket_auth_check"), QStringLiteral("auth") } });
        // A new epoch is the sign that access was given up, since it voids the work begun under
        // the old one. The value is stored before the dispatch because epoch() reads the current
        // one.
        QCOMPARE(epoch() != before, accessLost);
    }

    void terminalFramesReachTheTerminals()
    {
        selectDirectly();
        dispatch({ RealtimeFrame::TerminalClosed { QStringLiteral("t") } });
        dispatch(
            { RealtimeFrame::TerminalError { QStringLiteral("t"), {}, QStringLiteral("c"), QStringLiteral("m") } });
        dispatch({ RealtimeFrame::ScriptState { QStringLiteral("wt"), {}, {} } });
        QCOMPARE(seen->terminalFrames,
            (QList<int> { int(RealtimeFrame::Case::terminalClosed), int(RealtimeFrame::Case::terminalError),
                int(RealtimeFrame::Case::scriptState) }));
    }

    void recoveryWithoutChatReconcilesOrRecoversSelected()
    {
        selectDirectly();
        model->area<ChatsArea>().setSelectedChat(chat(QStringLiteral("c7")));
        // The frame names no chat, so the recovery falls to the selected one, and the reason is
        // passed on unchanged.
        dispatch(RealtimeFrame::recoveryRequired(std::nullopt, QStringLiteral("gap")));
        QVERIFY(seen->calls.contains(QStringLiteral("recover c7 gap")));
    }

    // A flood of recovery requests for one chat while its recovery runs ends
    // in one more run, with the latest reason; another chat's recovery is not
    // held up by it.
    void recoveriesOfOneChatAreMerged()
    {
        selectDirectly();
        model->area<ChatsArea>().setSelectedChat(chat(QStringLiteral("c7")));
        test::Gate gate;
        // With the gate closed, the first recovery of a chat stays open for as long as the test
        // needs.
        seen->recoveryGate = &gate;
        // Each dispatch settles although the recovery is still waiting, so the dispatcher does not
        // hold up later frames for it. The first request starts a run; the 49 that follow leave
        // just their latest reason behind.
        for (int i = 1; i <= 50; ++i)
            dispatch(RealtimeFrame::recoveryRequired(QStringLiteral("c7"), QStringLiteral("gap %1").arg(i)));
        dispatch(RealtimeFrame::recoveryRequired(QStringLiteral("c8"), QStringLiteral("other")));
        QCOMPARE(seen->calls.filter(QStringLiteral("recover")),
            (QStringList { QStringLiteral("recover c7 gap 1"), QStringLiteral("recover c8 other") }));

        gate.open();
        // Three runs in total: "gap 1" and "other", which were waiting at the gate, and one more
        // for c7 with the reason "gap 50".
        QTRY_COMPARE(seen->calls.filter(QStringLiteral("recover")).size(), 3);
        QCOMPARE(seen->calls.filter(QStringLiteral("recover")).last(), QStringLiteral("recover c7 gap 50"));
        // Gives a wrongly queued extra run the time to show itself. Without the wait, the count
        // could be checked before such a run had started.
        QTest::qWait(20);
        QCOMPARE(seen->calls.filter(QStringLiteral("recover")).size(), 3);
        QVERIFY(model->area<ChatsArea>().chatsState().chatRecoveries.isEmpty());

        // Once it has ended, the next request runs again.
        dispatch(RealtimeFrame::recoveryRequired(QStringLiteral("c7"), QStringLiteral("later")));
        QCOMPARE(seen->calls.filter(QStringLiteral("recover")).last(), QStringLiteral("recover c7 later"));
        // The gate is a local of this test, while the record lives on until cleanup(), so the
        // pointer is taken back before the gate goes.
        seen->recoveryGate = nullptr;
    }

    // ---- organisation updates ---------------------------------------------------------------

    void updateRevisions_data()
    {
        // The revision tells how many records an update marked as changed. It rises for changes
        // that a running fetch could undo and stays at 0 for updates that change nothing in the
        // lists. The workers are compared too, so a row can show a raised revision beside an
        // unchanged list.
        QTest::addColumn<RealtimeOrgUpdate>("update");
        QTest::addColumn<quint64>("revision");
        QTest::addColumn<QStringList>("workers");

        WorkerInfo online = worker(QStringLiteral("w1"));
        online.status = WorkerStatus::online;
        WorkerCapabilities capabilities;
        QTest::newRow("equal worker") << RealtimeOrgUpdate {
            RealtimeOrgUpdate::WorkerUpdated { worker(QStringLiteral("w1")) }
        } << quint64(0) << QStringList { QStringLiteral("w1:worker") };
        QTest::newRow("new worker appended")
            << RealtimeOrgUpdate { RealtimeOrgUpdate::WorkerUpdated { worker(QStringLiteral("w2")) } } << quint64(1)
            << QStringList { QStringLiteral("w1:worker"), QStringLiteral("w2:worker") };
        // The revision rises although w9 is not in the list. A fetch under way may still name it,
        // and without the mark the worker would appear after it was removed.
        QTest::newRow("unknown worker removed")
            << RealtimeOrgUpdate { RealtimeOrgUpdate::WorkerRemoved { QStringLiteral("w9") } } << quint64(1)
            << QStringList { QStringLiteral("w1:worker") };
        // Counts twice: once for the status and once for the capabilities that came with it. Id
        // and name stay the same, so the printed list does not change.
        QTest::newRow("status and capabilities") << RealtimeOrgUpdate {
            RealtimeOrgUpdate::WorkerStatusChanged { QStringLiteral("w1"), WorkerStatus::online, capabilities }
        } << quint64(2) << QStringList { QStringLiteral("w1:worker") };
        // Nothing is marked here, unlike for a removal: a bare status is not enough to make up a
        // worker record.
        QTest::newRow("status of an unknown worker") << RealtimeOrgUpdate {
            RealtimeOrgUpdate::WorkerStatusChanged { QStringLiteral("w9"), WorkerStatus::online, std::nullopt }
        } << quint64(0) << QStringList { QStringLiteral("w1:worker") };
        QTest::newRow("job") << RealtimeOrgUpdate { RealtimeOrgUpdate::JobUpdated {} } << quint64(0)
                             << QStringList { QStringLiteral("w1:worker") };
        QTest::newRow("scope hidden") << RealtimeOrgUpdate { RealtimeOrgUpdate::ScopeHidden {} } << quint64(0)
                                      << QStringList { QStringLiteral("w1:worker") };
        // A worktree from this source belongs to an assistant and is not one of the user's tasks.
        // Its update is left out entirely, without even a revision.
        Worktree assistant = repoWorktree(QStringLiteral("t9"), QStringLiteral("r1"), 1);
        assistant.source = TaskSource { QStringLiteral("assistant-workspace"), QStringLiteral("a"), std::nullopt };
        QTest::newRow("assistant workspace ignored")
            << RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeUpdated { assistant } } << quint64(0)
            << QStringList { QStringLiteral("w1:worker") };
        QTest::newRow("unknown worktree removed")
            << RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeRemoved { QStringLiteral("t9"), QStringLiteral("r1") } }
            << quint64(1) << QStringList { QStringLiteral("w1:worker") };
    }

    void updateRevisions()
    {
        QFETCH(RealtimeOrgUpdate, update);
        QFETCH(quint64, revision);
        QFETCH(QStringList, workers);
        selectDirectly();
        model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1")) });
        dispatch(orgUpdateFrame(update));
        QCOMPARE(model->area<OrganisationArea>().realtimeRevision(), revision);
        QCOMPARE(names(model->area<OrganisationArea>().workers()), workers);
    }

    void workerStatusWithoutCapabilitiesKeepsThem()
    {
        WorkerInfo stored = worker(QStringLiteral("w1"));
        // Empty capabilities are still a value and differ from none at all. An update without
        // capabilities means that nothing was said about them, so the stored ones must outlast the
        // change of status.
        stored.capabilities = WorkerCapabilities {};
        model->area<OrganisationArea>().setWorkers({ stored });
        apply(RealtimeOrgUpdate {
            RealtimeOrgUpdate::WorkerStatusChanged { QStringLiteral("w1"), WorkerStatus::online, std::nullopt } });
        QVERIFY(model->area<OrganisationArea>().workers().first().capabilities.has_value());
        QCOMPARE(model->area<OrganisationArea>().workers().first().status, WorkerStatus::online);
    }

    void selectedWorkerCheckRunsEvenWhenUnchanged()
    {
        model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1")) });
        model->area<WorktreesArea>().setSelectedWorktree(repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 1));
        // The update equals the stored worker, so the list does not change. The terminals are told
        // all the same, because a worktree is open and what its worker can do is looked at again.
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorkerUpdated { worker(QStringLiteral("w1")) } });
        QVERIFY(seen->calls.contains(QStringLiteral("direct 0")));
    }

    void worktreeUpdatesAndRemoval()
    {
        selectDirectly();
        WorktreesArea& area = model->area<WorktreesArea>();
        area.replaceWorktrees({ repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10) });
        area.setSelectedWorktree(area.worktrees().first());
        // Gives t1 a chat, so that the removal at the end can show that the chats of a worktree go
        // with it.
        model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("t1"), { chat(QStringLiteral("c1")) } } });

        apply(RealtimeOrgUpdate {
            RealtimeOrgUpdate::WorktreeUpdated { repoWorktree(QStringLiteral("t2"), QStringLiteral("r1"), 20) } });
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()),
            (QStringList { QStringLiteral("t2"), QStringLiteral("t1") }));
        QCOMPARE(model->area<OrganisationArea>().revisionOf(
                     QStringLiteral("t2"), OrganisationModelHooks::RevisionList::worktrees),
            quint64(1));

        // Archiving and removing differ: an archived worktree is no longer selected but stays in
        // the list with its new status, while a removed one leaves the list together with its
        // chats.
        Worktree archived = repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10);
        archived.status = WorktreeStatus::archived;
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeUpdated { archived } });
        QVERIFY(!model->area<WorktreesArea>().selectedWorktree());
        QCOMPARE(model->area<WorktreesArea>().worktrees().last().status, WorktreeStatus::archived);

        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeRemoved { QStringLiteral("t1"), QStringLiteral("r1") } });
        QCOMPARE(ids(model->area<WorktreesArea>().worktrees()), QStringList { QStringLiteral("t2") });
        QVERIFY(model->area<ChatsArea>().chatsByWorktree().isEmpty());
        // One step for each of the three updates: t2 added, t1 archived, t1 removed.
        QCOMPARE(model->area<OrganisationArea>().realtimeRevision(), quint64(3));
    }

    // A task the service archives or removes closes its in-app browser tabs,
    // whether it is on screen or not.
    void aTaskTheServiceArchivesOrRemovesClosesItsBrowserTabs_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("selected");
        QTest::newRow("removed while on screen") << true << QStringLiteral("t1");
        QTest::newRow("removed while another is on screen") << true << QStringLiteral("t2");
        QTest::newRow("removed with none on screen") << true << QString();
        QTest::newRow("archived while another is on screen") << false << QStringLiteral("t2");
    }

    void aTaskTheServiceArchivesOrRemovesClosesItsBrowserTabs()
    {
        QFETCH(bool, removed);
        QFETCH(QString, selected);
        selectDirectly();
        WorktreesArea& area = model->area<WorktreesArea>();
        area.replaceWorktrees({ repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10),
            repoWorktree(QStringLiteral("t2"), QStringLiteral("r1"), 20) });
        // The empty string stands for no selection. Otherwise the selected record is built with
        // the same creation time as its twin in the list, 10 for t1 and 20 for t2.
        if (!selected.isEmpty())
            area.setSelectedWorktree(repoWorktree(selected, QStringLiteral("r1"), selected == "t1" ? 10 : 20));
        // Selecting a worktree may itself reach the doubles, so the record is emptied before the
        // update under test.
        seen->calls.clear();

        if (removed) {
            apply(RealtimeOrgUpdate {
                RealtimeOrgUpdate::WorktreeRemoved { QStringLiteral("t1"), QStringLiteral("r1") } });
        } else {
            Worktree archived = repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10);
            archived.status = WorktreeStatus::archived;
            apply(RealtimeOrgUpdate { RealtimeOrgUpdate::WorktreeUpdated { archived } });
        }

        // Exactly one closing is wanted. A task that is on screen could be closed twice, once for
        // leaving the screen and once for being removed.
        QCOMPARE(seen->calls.count(QStringLiteral("close browsers of t1")), qsizetype(1));
        QVERIFY(!seen->calls.contains(QStringLiteral("close browsers of t2")));
        // The task on screen stays there unless it is the one that went.
        const std::optional<Worktree> shown = area.selectedWorktree();
        QCOMPARE(shown ? shown->id : QString(), selected == QStringLiteral("t1") ? QString() : selected);
    }

    void snapshotUpdateStoresDiffStat()
    {
        WorktreesArea& area = model->area<WorktreesArea>();
        area.replaceWorktrees({ repoWorktree(QStringLiteral("t1"), QStringLiteral("r1"), 10) });
        area.setSelectedWorktree(area.worktrees().first());
        const RealtimeOrgUpdate update { RealtimeOrgUpdate::SnapshotUpdated {
            QStringLiteral("t1"), QStringLiteral("s2"), DiffStat { 1, 2, 3 } } };
        // The same snapshot is applied twice. The second one changes nothing, so the revision ends
        // at 1 and not at 2.
        apply(update);
        apply(update);
        QCOMPARE(
            model->area<WorktreesArea>().worktrees().first().snapshotId, std::optional<QString>(QStringLiteral("s2")));
        // The selection is a record of its own beside the list, so the new figures have to reach
        // both. The list is checked for the snapshot id and the selection for the changed lines.
        QCOMPARE(model->area<WorktreesArea>().selectedWorktree()->diffStat, (DiffStat { 1, 2, 3 }));
        QCOMPARE(model->area<OrganisationArea>().realtimeRevision(), quint64(1));
    }

    void accessVersion_data()
    {
        // The update carries version 7. A stored 7 is the one case without a change; a missing
        // value or a 6 counts as changed access.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("changes");
        QTest::newRow("first seen") << QVariant() << true;
        QTest::newRow("same") << QVariant(qint64(7)) << false;
        QTest::newRow("different") << QVariant(qint64(6)) << true;
        // The text "7" would convert to the number 7, but a stored value of another type counts as
        // unknown. Treating it as changed costs one reload, and the value is then stored as a
        // number.
        QTest::newRow("not an integer") << QVariant(QStringLiteral("7")) << true;
    }

    void accessVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, changes);
        twoRepoShell().serve(fixture->service, orgA);
        selectDirectly();
        const QString key = QStringLiteral("ZelmorAccessRevision.o1");
        if (stored.isValid())
            fixture->defaults->setValue(key, stored);
        // Stored before the update, because a changed version moves the epoch by exactly one.
        const quint64 before = epoch();
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessVersion { 7 } });
        QCOMPARE(fixture->defaults->value(key).toLongLong(), qint64(7));
        QCOMPARE(epoch(), changes ? before + 1 : before);
        // The organisation is selected again under the new epoch, its shell reloaded.
        QCOMPARE(model->area<WorktreesArea>().worktreesLoaded(), changes);
        QCOMPARE(seen->calls.contains(QStringLiteral("close browsers")), changes);
    }

    void accessChangeWithoutOrganisationDoesNothing()
    {
        // The version is stored per organisation, so with none selected there is no key to write
        // to. Nothing is stored, and the epoch keeps its first value, 0.
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::AccessVersion { 3 } });
        QVERIFY(fixture->defaults->keys().filter(QStringLiteral("ZelmorAccessRevision")).isEmpty());
        QCOMPARE(epoch(), quint64(0));
    }

    // ---- reconciliation -------------------------------------------------------------------

    void reconciliationKeepsRealtimeChanges()
    {
        Shell shell = twoRepoShell();
        shell.serve(fixture->service, orgA);
        // The workers' reply takes 200 ms, and the live update below comes in after 50 ms, in the
        // middle of the fetch. The fetched name must then lose, because w1's revision is above the
        // one read when the run began.
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1/workers"),
            FakeReply::json(WorkersResponse { { worker(QStringLiteral("w1"), QStringLiteral("fetched")) } }.toJson())
                .withDelay(200));
        selectDirectly();
        model->area<OrganisationArea>().setWorkers({ worker(QStringLiteral("w1")) });
        QCoro::Task<> run = model->area<RealtimeArea>().reconcileOrgState(epoch(), std::nullopt, false);
        // The model is the timer's context, so the callback is not called once the model is gone.
        // It runs the update detached, since nobody waits for it there.
        QTimer::singleShot(50, model.get(), [this] {
            QCoro::Task<> update = model->area<RealtimeArea>().applyOrgUpdate(
                RealtimeOrgUpdate {
                    RealtimeOrgUpdate::WorkerUpdated { worker(QStringLiteral("w1"), QStringLiteral("live")) } },
                epoch());
            runDetached(std::move(update), "test update");
        });
        QVERIFY(settle(std::move(run)).succeeded());
        QCOMPARE(names(model->area<OrganisationArea>().workers()), QStringList { QStringLiteral("w1:live") });
        QVERIFY(model->area<WorktreesArea>().worktreesLoaded());
        // The run ended with the open worktree's refresh, which reloads the GitHub status quietly.
        QVERIFY(seen->calls.contains(QStringLiteral("github notice=0")));
    }

    void overlappingReconciliationsAndForcedReconnect()
    {
        FakeRealtimePeer peer(fixture->service);
        Shell shell = twoRepoShell();
        shell.serve(fixture->service, orgA);
        QVERIFY(*settle(model->area<OrganisationArea>().selectOrg(listedOrg(orgA))).value);
        // The socket has to be open before the lists are made to fail. The forced reconnect is
        // recognised by a first connection closing and a second one opening.
        QVERIFY(peer.waitForConnections(1));
        QVERIFY(wait([&] {
            return model->area<RealtimeArea>().connection() == ConnectionState::connecting
                || model->area<RealtimeArea>().connection() == ConnectionState::connected;
        }));

        // The first run fails late, after a second run started: silent.
        fixture->service.route("GET", QStringLiteral("/api/orgs/o1/workers"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("Workers unavailable") } }, 500)
                .withDelay(300));
        QCoro::Task<> first = model->area<RealtimeArea>().reconcileOrgState(epoch(), QStringLiteral("First."), false);
        QCoro::Task<> second = model->area<RealtimeArea>().reconcileOrgState(
            epoch(), QStringLiteral("The organization detail update could not be applied."), false);
        // The newer run is settled first, and then the older one, so that both have ended before
        // the notice is read. The notice must begin with the second run's text and hold nothing of
        // the first.
        settle(std::move(second));
        settle(std::move(first));
        QVERIFY(model->notice());
        const QString message = model->notice()->message;
        QVERIFY2(message.startsWith(QStringLiteral("The organization detail update could not be applied. ")),
            qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("First.")));
        QVERIFY(peer.waitForClosures(1));
        // 1001 is the WebSocket code for an endpoint that is going away. The close comes from the
        // client, which starts over on a new connection because its lists could not be brought up
        // to date.
        QCOMPARE(peer.closures().first().code, 1001);
        QCOMPARE(peer.closures().first().reason, QStringLiteral("snapshot reconciliation failed"));
        QVERIFY(peer.waitForConnections(2));
    }

    // ---- push registration ------------------------------------------------------------------

    void pushRegistrationStates_data()
    {
        // The last column is the number of requests expected. In the first two rows it is 0: with
        // push switched off or without a device token nothing may be sent, and the status given
        // there plays no part.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        using Kind = PushRegistrationState::Kind;
        QTest::newRow("switched off") << false << true << 200 << QString() << int(Kind::disabled) << QString() << 0;
        QTest::newRow("no token yet") << true << false << 200 << QString() << int(Kind::waitingForToken) << QString()
                                      << 0;
        QTest::newRow("registered") << true << true << 200 << QString() << int(Kind::registered) << QString() << 1;
        // The service's code decides between the two kinds of failure. "push_not_configured" means
        // that push cannot work on this server, so the state becomes unavailable; another code
        // gives an ordinary failure.
        QTest::newRow("not configured") << true << true << 503 << QStringLiteral("push_not_configured")
                                        << int(Kind::unavailable) << QStringLiteral("Push is not set up") << 1;
        QTest::newRow("other failure") << true << true << 500 << QStringLiteral("boom") << int(Kind::failed)
                                       << QStringLiteral("Push is not set up") << 1;
    }

    void pushRegistrationStates()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, hasToken);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, requests);
        selectDirectly();
        fixture->defaults->setValue(defaults_keys::pushNotificationsEnabled, enabled);
        if (hasToken)
            model->area<RealtimeArea>().setDeviceToken(QStringLiteral("push-1"));
        QJsonObject reply { { QStringLiteral("registered"), true } };
        if (status != 200)
            reply = QJsonObject { { QStringLiteral("error"), QStringLiteral("Push is not set up") },
                { QStringLiteral("code"), code } };
        fixture->service.route("POST", QStringLiteral("/api/push/devices"), FakeReply::json(reply, status));
        QVERIFY(settle(model->area<RealtimeArea>().registerPushDevice()).succeeded());
        QCOMPARE(int(model->area<RealtimeArea>().pushRegistration().kind), kind);
        // The texts are checked differently: for unavailable the server's message must be shown
        // alone, while for a failure it may be part of a longer text.
        if (kind == int(PushRegistrationState::Kind::unavailable))
            QCOMPARE(model->area<RealtimeArea>().pushRegistration().text, text);
        if (kind == int(PushRegistrationState::Kind::failed))
            QVERIFY(model->area<RealtimeArea>().pushRegistration().text.contains(text));
        const auto sent = fixture->service.requests("POST", QStringLiteral("/api/push/devices"));
        QCOMPARE(sent.size(), requests);
        if (requests) {
            const QJsonObject body = sent.first().json().toObject();
            QCOMPARE(body.value(QStringLiteral("platform")).toString(), QStringLiteral("apns-macos"));
            QCOMPARE(body.value(QStringLiteral("orgId")).toString(), orgA);
            QCOMPARE(body.value(QStringLiteral("deviceToken")).toString(), QStringLiteral("push-1"));
        }
    }

    void lateReplyOfAnOlderAttemptIsDropped()
    {
        selectDirectly();
        fixture->defaults->setValue(defaults_keys::pushNotificationsEnabled, true);
        model->area<RealtimeArea>().setDeviceToken(QStringLiteral("push-1"));
        // The failure takes 200 ms to arrive, so it reaches the model after the second call has
        // ended.
        fixture->service.route("POST", QStringLiteral("/api/push/devices"),
            FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("late") } }, 500).withDelay(200));
        QCoro::Task<> first = model->area<RealtimeArea>().registerPushDevice();
        // The user switches push off; the newer call replaces the attempt.
        fixture->defaults->setValue(defaults_keys::pushNotificationsEnabled, false);
        QVERIFY(settle(model->area<RealtimeArea>().registerPushDevice()).succeeded());
        // Settled last, so the late failure has been handled when the state is read. Without a
        // check for a newer attempt it would replace disabled with failed.
        QVERIFY(settle(std::move(first)).succeeded());
        QCOMPARE(model->area<RealtimeArea>().pushRegistration().kind, PushRegistrationState::Kind::disabled);
    }

    // ---- refreshes -----------------------------------------------------------------------

    void newerDetailRefreshCancelsTheOlder()
    {
        selectDirectly();
        OrgDetailResponse first;
        first.org = listedOrg(orgA);
        first.org.name = QStringLiteral("first");
        OrgDetailResponse second = first;
        second.org.name = QStringLiteral("second");
        // The replies are given out in order of the requests: the first is slow, the second
        // immediate. The older answer would therefore arrive last and, if it were applied, would
        // overwrite the newer name.
        fixture->service.routeSequence("GET", QStringLiteral("/api/orgs/o1"),
            { FakeReply::json(first.toJson()).withDelay(300), FakeReply::json(second.toJson()) });
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::OrgDetailChanged {} });
        // Makes sure that the first request has gone out and taken the slow reply. If the second
        // update came earlier, it could take that reply itself.
        QVERIFY(fixture->service.waitForRequests(1));
        apply(RealtimeOrgUpdate { RealtimeOrgUpdate::OrgDetailChanged {} });
        QVERIFY(wait([&] { return model->area<OrganisationArea>().orgDetail().has_value(); }));
        // Longer than the 300 ms delay of the first reply, so an answer that was not cancelled
        // would have been applied by now.
        QTest::qWait(400);
        QCOMPARE(model->area<OrganisationArea>().orgDetail()->org.name, QStringLiteral("second"));
        // The detail also renews the selected organisation, so the new name shows in both places.
        QCOMPARE(model->area<OrganisationArea>().selectedOrg()->name, QStringLiteral("second"));
    }
};

// These types are columns of the data tables above, and Qt Test stores such values by their meta
// type. The .moc file is included at the end because the class with Q_OBJECT is declared in a
// source file and not in a header.
Q_DECLARE_METATYPE(RealtimeOrgUpdate)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

ZELMOR_REGISTER_GUILESS_TEST(AppModelOrgSyncTest)
#include "tst_AppModelOrgSync.moc"
