/*
 * Checks when the shell, meaning the user, organisations, worktrees, chats and selection on
 * screen, is written to the cache and when it is brought back at launch. ShellWorld builds an
 * AppModel over a cache, either the in-memory ShellCache or a real EventCache. For a save,
 * showLiveShell() first puts the model into a state that may be saved, and a test then spoils one
 * condition or lets it run. For a restore, a snapshot is placed in the cache first and the model's
 * areas are read afterwards. Both directions skip quietly: a refused save or restore still ends as
 * a task without an exception.
 */
#include "ModelTestDoubles.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "app/ModelDefaultsKeys.h"
#include "features/chats/ChatsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/organisation/RealtimeArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "networking/SessionEpochBox.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A cache that keeps shell snapshots in memory and counts what it is asked.
class ShellCache final : public EventCaching {
public:
    const EventTailLimits& tailLimits() const override { return m_limits; }
    // The event calls answer at once with empty values; only the snapshot calls below carry data
    // for these tests.
    QCoro::Task<CachedChatHistory> loadChat(QString) override { co_return CachedChatHistory {}; }
    QCoro::Task<CachedChatHistory> mergeEvents(QList<ChatEvent>, QString, EventBatchContext) override
    {
        co_return CachedChatHistory {};
    }
    QCoro::Task<QSet<QString>> retainedChatIds() override { co_return QSet<QString> {}; }
    QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString userId) override
    {
        ++loads;
        // Thrown inside a coroutine, this reaches the caller when it awaits the task. The restore
        // has to absorb it, as the "unreadable" row of restoreRefuses() shows.
        if (failLoad)
            throw std::runtime_error("unreadable");
        co_return snapshots.contains(userId) ? std::optional<ShellSnapshot>(snapshots.value(userId)) : std::nullopt;
    }
    QCoro::Task<> saveShellSnapshot(ShellSnapshot snapshot) override
    {
        ++saves;
        // One snapshot per user: a later save for the same id replaces the earlier one, so tests
        // that look under u1 see the last save.
        snapshots.insert(snapshot.userId, snapshot);
        co_return;
    }
    QCoro::Task<> eraseAll() override
    {
        snapshots.clear();
        co_return;
    }

    QMap<QString, ShellSnapshot> snapshots;
    int loads = 0;
    int saves = 0;
    bool failLoad = false;

private:
    EventTailLimits m_limits;
};

Org snapshotOrg(const QString& id)
{
    Org value;
    value.id = id;
    value.name = QStringLiteral("Org ") + id;
    return value;
}

Worktree task(const QString& id, WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("Task ") + id;
    value.status = status;
    return value;
}

Chat snapshotChat(const QString& id, const QString& worktreeId)
{
    Chat value;
    value.id = id;
    value.worktreeId = worktreeId;
    value.title = QStringLiteral("Chat ") + id;
    return value;
}

SnapshotSummary summary(const QString& id, const QString& worktreeId)
{
    SnapshotSummary value;
    value.id = id;
    value.worktreeId = worktreeId;
    return value;
}

User user()
{
    User value;
    value.id = QStringLiteral("u1");
    value.name = QStringLiteral("Ada");
    value.email = QStringLiteral("ada@example.com");
    return value;
}

// A snapshot as a save of a live shell would write it.
ShellSnapshot savedShell()
{
    ShellSnapshot snapshot;
    snapshot.userId = QStringLiteral("u1");
    snapshot.user = user();
    // Two organisations, so that a test can take o1 away and still leave a list that isn't empty.
    snapshot.orgs = { snapshotOrg(QStringLiteral("o1")), snapshotOrg(QStringLiteral("o2")) };
    snapshot.selectedOrgId = QStringLiteral("o1");
    snapshot.worktrees = { task(QStringLiteral("t1")), task(QStringLiteral("t2")) };
    snapshot.chatsByWorktree.insert(QStringLiteral("t1"), { snapshotChat(QStringLiteral("c1"), QStringLiteral("t1")) });
    snapshot.selectedWorktreeId = QStringLiteral("t1");
    // The chat and the summary both belong to t1, the selected worktree. restoreSelection() breaks
    // these ties one at a time.
    snapshot.selectedChatId = QStringLiteral("c1");
    snapshot.selectedSummary = summary(QStringLiteral("snap-1"), QStringLiteral("t1"));
    snapshot.savedAt = 1000;
    return snapshot;
}

// One model with everything it needs. Member order matters: cache is initialised from shellCache,
// so shellCache must be declared before it, and model comes last so that it is destroyed before
// the fixture and the caches it was built on. When a cache is passed in, shellCache stays empty
// and its counters say nothing.
struct ShellWorld {
    explicit ShellWorld(std::shared_ptr<EventCaching> givenCache = {})
        : cache(givenCache ? givenCache : shellCache)
    {
        // A restore needs both defaults: the first tells which user's snapshot to load, the second
        // which organisation the cache belongs to. They match savedShell() and showLiveShell(), so
        // a plain world is accepted and a test changes one of them to be refused.
        fixture.defaults->setValue(defaults_keys::credentialUser(fixture.origin.string), QStringLiteral("u1"));
        fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o1"));
        model = fixture.makeModel([this](AppModel::Inputs& inputs) { inputs.eventCache = cache; });
        // Short, so that the tests of delayed saves can wait out several delays in a fraction of a
        // second.
        shell().setSaveDelay(std::chrono::milliseconds(20));
    }

    SavedShellArea& shell() { return model->area<SavedShellArea>(); }

    void restore()
    {
        // Reads the epoch at the moment of the call, so it is current. A test that needs an
        // outdated one calls restoreCachedShell() itself.
        QCoro::Task<> restoring = shell().restoreCachedShell(model->epochBox()->read());
        QVERIFY(settle(std::move(restoring)).succeeded());
    }

    void save()
    {
        QCoro::Task<> saving = shell().saveShellSnapshot();
        // A failing QVERIFY marks the test as failed but returns only from this helper; the
        // calling test runs on.
        QVERIFY(settle(std::move(saving)).succeeded());
    }

    // Puts a live shell of organisation o1 on screen.
    void showLiveShell(const QList<Worktree>& worktrees)
    {
        // The user, the live freshness and the loaded flag set here are each required for a save,
        // and so is an organisation that matches the eventCacheOrg default. saveWritesNothing()
        // takes them away one by one.
        model->setUser(user());
        auto& organisation = model->area<OrganisationArea>();
        organisation.setOrgs({ snapshotOrg(QStringLiteral("o1")) });
        organisation.setSelectedOrg(snapshotOrg(QStringLiteral("o1")));
        organisation.setWorkspaceFreshness(WorkspaceFreshness::live);
        model->area<WorktreesArea>().replaceWorktrees(worktrees);
        model->area<WorktreesArea>().setWorktreesLoaded(true);
    }

    std::shared_ptr<ShellCache> shellCache = std::make_shared<ShellCache>();
    std::shared_ptr<EventCaching> cache;
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

} // namespace

class ShellSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreShowsTheSavedWorkspace()
    {
        ShellWorld world;
        world.shellCache->snapshots.insert(QStringLiteral("u1"), savedShell());
        world.restore();
        AppModel& model = *world.model;
        QCOMPARE(model.phase(), AppPhase::workspace);
        // Cached, not live, until something newer arrives; in this state a save writes nothing, so
        // the restored shell isn't written back over itself.
        QCOMPARE(model.area<OrganisationArea>().workspaceFreshness(), WorkspaceFreshness::cached);
        QCOMPARE(model.area<RealtimeArea>().connection(), ConnectionState::connecting);
        QCOMPARE(model.area<OrganisationArea>().selectedOrg()->id, QStringLiteral("o1"));
        QCOMPARE(model.area<WorktreesArea>().worktrees().size(), 2);
        QVERIFY(model.area<WorktreesArea>().worktreesLoaded());
        QCOMPARE(model.area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t1"));
        QCOMPARE(model.area<WorktreesArea>().selectedChat()->id, QStringLiteral("c1"));
        QCOMPARE(model.area<WorktreesArea>().snapshot()->id, QStringLiteral("snap-1"));
        QCOMPARE(model.area<OrganisationArea>().restoredShellOrgId(), std::optional<QString>(QStringLiteral("o1")));
        // The preferences of a snapshot without them are the empty ones.
        QCOMPARE(model.preferences().updatedAt, std::optional<qint64>(0));
    }

    // Each row spoils one condition of a restore that would otherwise succeed, so a refusal can be
    // put down to that condition alone.
    void restoreRefuses_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("the cache belongs to another organisation") << "cacheOrg";
        QTest::newRow("the organisation is missing from the list") << "orgMissing";
        QTest::newRow("no user was signed in") << "noUser";
        QTest::newRow("the launch has moved on") << "phase";
        QTest::newRow("the snapshot cannot be read") << "unreadable";
        QTest::newRow("a sign-out happened while reading") << "epoch";
    }
    void restoreRefuses()
    {
        QFETCH(QString, why);
        ShellWorld world;
        ShellSnapshot snapshot = savedShell();
        if (why == "cacheOrg")
            world.fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o2"));
        // selectedOrgId still says o1, which is now missing from the list.
        if (why == "orgMissing")
            snapshot.orgs = { snapshotOrg(QStringLiteral("o2")) };
        // The snapshot remains in the cache under u1, but nothing names u1 as the user to load.
        if (why == "noUser")
            world.fixture.defaults->remove(defaults_keys::credentialUser(world.fixture.origin.string));
        if (why == "phase")
            world.model->setPhase(AppPhase::signedOut);
        if (why == "unreadable")
            world.shellCache->failLoad = true;
        // Stored only now because the map keeps a copy: a change made to the local snapshot after
        // this would not reach the cache.
        world.shellCache->snapshots.insert(QStringLiteral("u1"), snapshot);
        const quint64 epoch = world.model->epochBox()->read();
        // The epoch was read just above, so advancing the box makes the number handed to the
        // restore one that no longer matches, as a sign-out would.
        if (why == "epoch")
            world.model->epochBox()->advance();
        QCoro::Task<> restoring = world.shell().restoreCachedShell(epoch);
        // Even the load that throws must end as a successful task, since a launch goes on without
        // a saved shell.
        QVERIFY(settle(std::move(restoring)).succeeded());
        QVERIFY(world.model->phase() != AppPhase::workspace);
        // A refusal must leave nothing half applied: no organisations and no selection.
        QVERIFY(world.model->area<OrganisationArea>().orgs().isEmpty());
        QVERIFY(!world.model->area<WorktreesArea>().selectedWorktree());
    }

    // A selection that no longer fits costs only itself; the workspace opens in every row. The
    // chat and the summary depend on the worktree, so losing t1 loses all three, while a missing
    // chat or a foreign summary leaves the others alone.
    void restoreSelection_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("worktreeSelected");
        QTest::addColumn<bool>("chatSelected");
        QTest::addColumn<bool>("summaryShown");
        QTest::newRow("as saved") << "" << true << true << true;
        QTest::newRow("archived worktree") << "archived" << false << false << false;
        QTest::newRow("chat no longer listed") << "chatGone" << true << false << true;
        QTest::newRow("summary of another worktree") << "otherSummary" << true << true << false;
        QTest::newRow("worktree no longer listed") << "worktreeGone" << false << false << false;
    }
    void restoreSelection()
    {
        QFETCH(QString, change);
        QFETCH(bool, worktreeSelected);
        QFETCH(bool, chatSelected);
        QFETCH(bool, summaryShown);
        ShellWorld world;
        ShellSnapshot snapshot = savedShell();
        // The worktree is still in the list here; its status alone rules out selecting it.
        if (change == "archived")
            snapshot.worktrees[0].status = WorktreeStatus::archived;
        // insert() replaces the list of t1 with an empty one, so c1 is still selected but no
        // longer listed.
        if (change == "chatGone")
            snapshot.chatsByWorktree.insert(QStringLiteral("t1"), {});
        if (change == "otherSummary")
            snapshot.selectedSummary = summary(QStringLiteral("snap-2"), QStringLiteral("t2"));
        // Takes t1 out while selectedWorktreeId goes on naming it.
        if (change == "worktreeGone")
            snapshot.worktrees.removeFirst();
        world.shellCache->snapshots.insert(QStringLiteral("u1"), snapshot);
        world.restore();
        QCOMPARE(world.model->phase(), AppPhase::workspace);
        QCOMPARE(bool(world.model->area<WorktreesArea>().selectedWorktree()), worktreeSelected);
        QCOMPARE(bool(world.model->area<WorktreesArea>().selectedChat()), chatSelected);
        QCOMPARE(bool(world.model->area<WorktreesArea>().snapshot()), summaryShown);
    }

    // Checks the limits of a save with numbers just past them. Of 76 worktrees the archived one is
    // dropped and 75 are written, but chats are kept for only the first 60 of those, t0 to t59.
    void saveWritesTheLiveShell()
    {
        ShellWorld world;
        QList<Worktree> worktrees;
        for (int i = 0; i < 75; ++i)
            worktrees.append(task(QStringLiteral("t%1").arg(i)));
        // Placed early on purpose of the count: it pushes t59 to index 60 of the live list. If
        // archived worktrees used up places among the 60, t59 would lose its chats.
        worktrees.insert(3, task(QStringLiteral("gone"), WorktreeStatus::archived));
        world.showLiveShell(worktrees);
        QMap<QString, QList<Chat>> chats;
        for (const Worktree& worktree : worktrees)
            chats.insert(worktree.id, { snapshotChat(worktree.id + QStringLiteral("-c"), worktree.id) });
        world.model->area<ChatsArea>().setChatsByWorktree(chats);
        world.model->area<WorktreesArea>().setSelectedWorktree(worktrees.at(1));
        world.model->area<WorktreesArea>().setSnapshot(summary(QStringLiteral("snap-x"), worktrees.at(1).id));
        world.fixture.clock.set(1'700'000'000'123);
        world.save();

        QCOMPARE(world.shellCache->saves, 1);
        const ShellSnapshot saved = world.shellCache->snapshots.value(QStringLiteral("u1"));
        QCOMPARE(saved.worktrees.size(), 75);
        QVERIFY(std::none_of(saved.worktrees.cbegin(), saved.worktrees.cend(),
            [](const Worktree& worktree) { return worktree.status == WorktreeStatus::archived; }));
        QCOMPARE(saved.chatsByWorktree.size(), 60);
        QVERIFY(saved.chatsByWorktree.contains(QStringLiteral("t59")));
        // The 60 follow the order of the worktree list, not of the map. A QMap sorts its keys as
        // text, t10 before t2, and its first 60 entries would include t60.
        QVERIFY(!saved.chatsByWorktree.contains(QStringLiteral("t60")));
        QCOMPARE(saved.selectedWorktreeId, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(saved.selectedSummary->id, QStringLiteral("snap-x"));
        // The time of the save comes from the fixture's clock, unchanged.
        QCOMPARE(saved.savedAt, 1'700'000'000'123);
    }

    // The summary and the selected worktree are left out independently: a local summary id drops
    // only the summary, and a worktree still being created drops only the selection.
    void saveLeavesOut_data()
    {
        QTest::addColumn<QString>("summaryId");
        QTest::addColumn<bool>("pendingTask");
        QTest::addColumn<bool>("summarySaved");
        QTest::addColumn<bool>("selectionSaved");
        QTest::newRow("a local snapshot") << "lsnap_42" << false << false << true;
        // The prefix alone doesn't count as a local id; something has to follow it, as in
        // lsnap_42.
        QTest::newRow("the bare local prefix") << "lsnap_" << false << true << true;
        QTest::newRow("a task still being created") << "snap-1" << true << true << false;
    }
    void saveLeavesOut()
    {
        QFETCH(QString, summaryId);
        QFETCH(bool, pendingTask);
        QFETCH(bool, summarySaved);
        QFETCH(bool, selectionSaved);
        ShellWorld world;
        world.showLiveShell({ task(QStringLiteral("t1")) });
        world.model->area<WorktreesArea>().setSelectedWorktree(task(QStringLiteral("t1")));
        world.model->area<WorktreesArea>().setSnapshot(summary(summaryId, QStringLiteral("t1")));
        if (pendingTask)
            world.model->area<WorktreesArea>().setPendingTaskWorktreeIDs({ QStringLiteral("t1") });
        world.save();
        const ShellSnapshot saved = world.shellCache->snapshots.value(QStringLiteral("u1"));
        QCOMPARE(bool(saved.selectedSummary), summarySaved);
        QCOMPARE(bool(saved.selectedWorktreeId), selectionSaved);
    }

    void saveWritesNothing_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("the shell on screen is the cached one") << "cached";
        QTest::newRow("the cache belongs to another organisation") << "cacheOrg";
        QTest::newRow("the worktrees are not loaded") << "notLoaded";
        QTest::newRow("nobody is signed in") << "noUser";
    }
    void saveWritesNothing()
    {
        QFETCH(QString, why);
        ShellWorld world;
        world.showLiveShell({ task(QStringLiteral("t1")) });
        if (why == "cached")
            world.model->area<OrganisationArea>().setWorkspaceFreshness(WorkspaceFreshness::cached);
        // The cache is marked as belonging to o2 while the shell on screen is that of o1.
        if (why == "cacheOrg")
            world.fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o2"));
        if (why == "notLoaded")
            world.model->area<WorktreesArea>().setWorktreesLoaded(false);
        if (why == "noUser")
            world.model->setUser(std::nullopt);
        world.save();
        // save() has already checked that the task succeeded, so this is a quiet skip and not an
        // error.
        QCOMPARE(world.shellCache->saves, 0);
    }

    void aBurstOfRequestsSavesOnce()
    {
        ShellWorld world;
        world.showLiveShell({ task(QStringLiteral("t1")) });
        // No events are processed between the five calls, so no timer can fire until all of them
        // are in.
        for (int i = 0; i < 5; ++i)
            world.shell().scheduleShellSave();
        QTRY_COMPARE(world.shellCache->saves, 1);
        // Three times the 20 ms delay, long enough for a second save to show up if the requests
        // were not merged.
        QTest::qWait(60);
        QCOMPARE(world.shellCache->saves, 1);

        // A cancelled save writes nothing.
        world.shell().scheduleShellSave();
        world.shell().cancelShellSave();
        QTest::qWait(60);
        QCOMPARE(world.shellCache->saves, 1);
    }

    // A save still waiting when the user signs out belongs to the session that
    // ended: it writes nothing, not even once the next session shows a live shell.
    void aSaveScheduledBeforeASignOutWritesNothingAfterIt()
    {
        ShellWorld world;
        // Longer than the default of this world, so that the sign-out and the start of the next
        // session fit in before the old save falls due.
        world.shell().setSaveDelay(std::chrono::milliseconds(200));
        world.showLiveShell({ task(QStringLiteral("t1")) });
        // The history already holds the place the sign-out leaves on screen, so
        // the sign-out asks for no navigation record, and no save with it.
        world.model->area<WorkspaceArea>().navigationHistory().record(
            ZelmorLocation::ofSection(PrimarySection::worktrees));
        world.shell().scheduleShellSave();
        finish(world.model->signOut());
        QCOMPARE(world.model->phase(), AppPhase::signedOut);

        // The next session is live before the old save falls due.
        world.fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o1"));
        // User, organisation, freshness and loaded flag are all fit for saving again, so if the
        // old request fired now it would write. No save can then only mean that the sign-out ended
        // it. The worktree is t2 this time, which lets the last check tell the sessions apart.
        world.showLiveShell({ task(QStringLiteral("t2")) });
        // Twice the delay, counted from after the old request was made.
        QTest::qWait(400);
        QCOMPARE(world.shellCache->saves, 0);

        // The next session's own saves go on as before.
        world.shell().scheduleShellSave();
        QTRY_COMPARE(world.shellCache->saves, 1);
        QCOMPARE(world.shellCache->snapshots.value(QStringLiteral("u1")).worktrees.first().id, QStringLiteral("t2"));
    }

    void theSavedShellSurvivesTheRealCache()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            // The block ends the first run: the world and then this cache go away before a second
            // cache opens the same folder.
            auto cache = std::make_shared<EventCache>(folder.path());
            ShellWorld world(cache);
            world.showLiveShell({ task(QStringLiteral("t1")), task(QStringLiteral("t2")) });
            // The chat has to be listed under its worktree as well as selected, because a restore
            // drops a selected chat that isn't listed.
            world.model->area<ChatsArea>().setChatsByWorktree(
                { { QStringLiteral("t2"), { snapshotChat(QStringLiteral("c9"), QStringLiteral("t2")) } } });
            world.model->area<WorktreesArea>().setSelectedWorktree(task(QStringLiteral("t2")));
            world.model->area<ChatsArea>().setSelectedChat(snapshotChat(QStringLiteral("c9"), QStringLiteral("t2")));
            world.save();
        }
        auto cache = std::make_shared<EventCache>(folder.path());
        // A new world writes its own defaults for the user and organisation, so the folder is what
        // carries the shell across.
        ShellWorld relaunched(cache);
        relaunched.restore();
        QCOMPARE(relaunched.model->phase(), AppPhase::workspace);
        QCOMPARE(relaunched.model->area<WorktreesArea>().worktrees().size(), 2);
        // t2 is second in the list, so a restore that simply picked the first worktree would fail
        // here.
        QCOMPARE(relaunched.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t2"));
        QCOMPARE(relaunched.model->area<WorktreesArea>().selectedChat()->id, QStringLiteral("c9"));
    }

    // A relaunch asks for the saved shell while the cache is still opening on
    // its own thread: the read waits for the open and finds the shell.
    void theSavedShellIsRestoredFromACacheStillOpening()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            auto cache = std::make_shared<EventCache>(folder.path());
            ShellWorld world(cache);
            world.showLiveShell({ task(QStringLiteral("t1")), task(QStringLiteral("t2")) });
            world.model->area<WorktreesArea>().setSelectedWorktree(task(QStringLiteral("t2")));
            world.save();
        }
        auto cache = std::make_shared<EventCache>(EventCache::OpenInBackground {}, folder.path());
        ShellWorld relaunched(cache);
        // Called straight after construction, with no wait for the opening to finish.
        relaunched.restore();
        QCOMPARE(relaunched.model->phase(), AppPhase::workspace);
        QCOMPARE(relaunched.model->area<WorktreesArea>().worktrees().size(), 2);
        QCOMPARE(relaunched.model->area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("t2"));
        QVERIFY(!relaunched.model->storageError());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(ShellSnapshotTest)
#include "tst_ShellSnapshot.moc"
