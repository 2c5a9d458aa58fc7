// The model reading a worktree that lies on this computer: where its folder
// is, files and folders read straight from disk, and the fall back to the
// worker's loopback API and to the service when the disk gives nothing.

#include "LocalMachineFixture.h"
#include "ModelTestDoubles.h"
#include "NeighbourDoubles.h"
#include "SolidPng.h"
#include "TestRegistry.h"
#include "WorktreeTestWorld.h"
#include "app/AppModel.h"
#include "app/DemoFixtures.h"
#include "app/LocalApiPort.h"
#include "app/LocalWorkerModelHooks.h"
#include "features/files/FileViewsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIError.h"
#include "networking/SessionEpochBox.h"
#include "rendering/FilePreviewImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The one worktree id the doubles share: the session grants it, DiskWorld selects it and the
// fixture's folder is named after it, so a file written through write() lies under the machine's
// root in "wt1".
const QString worktreeId = QStringLiteral("wt1");

// The worker's loopback session: answers each route as scripted, or fails.
class ScriptedLocalSession final : public LocalApiSessionPort {
public:
    QString workerId() const override { return QStringLiteral("w1"); }
    std::optional<QSet<QString>> grantWorktreeIds() const override { return QSet<QString> { worktreeId }; }
    QCoro::Task<> watchWorktree(QString) override { co_return; }
    QCoro::Task<> unwatchWorktree(QString) override { co_return; }
    QCoro::Task<> subscribeChat(QString) override { co_return; }
    QCoro::Task<> unsubscribeChat(QString) override { co_return; }
    // Replies are looked up by path alone, so the method and the query do not affect the answer. A
    // path without a reply throws a 403 APIError inside the coroutine, which reaches the caller
    // when it awaits the task; that is how a test makes the loopback refuse.
    QCoro::Task<QByteArray> request(
        QString method, QString path, QList<QPair<QString, QString>> query, QByteArray) override
    {
        // Logged before the lookup, so refused calls are recorded too. Only the value of the first
        // query pair is kept, without its key and unencoded: reading "a b.txt" is logged as "GET
        // /worktrees/wt1/file?a b.txt".
        calls << method + QLatin1Char(' ') + path + QLatin1Char('?')
                + (query.isEmpty() ? QString() : query.first().second);
        if (!replies.contains(path))
            throw APIError::http(403, QStringLiteral("Not granted"), QStringLiteral("worktree_not_granted"));
        co_return replies.value(path);
    }

    QMap<QString, QByteArray> replies;
    QStringList calls;
};

SnapshotSummary summary(const QString& id)
{
    SnapshotSummary value;
    value.id = id;
    value.worktreeId = worktreeId;
    return value;
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the names.
// A folder is told from a file by a trailing slash, as in "src/".
QStringList names(const DirectoryListingState& state)
{
    QStringList list;
    for (const DirectoryEntry& entry : state.entries)
        list << entry.name + (entry.directory ? QStringLiteral("/") : QString());
    return list;
}

// A signed-in model whose worktree "wt1" runs on worker "w1"; the worker is on
// this computer when `workerHere`, and the file preview of `path` is open.
struct DiskWorld {
    // With `workerHere` false the worker still gets this machine's root, so files written by
    // write() do exist under it. A test that then sees other content shows that a matching path is
    // not enough for a disk read.
    explicit DiskWorld(bool workerHere = true)
    {
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1() + "\n");
        model = fixture.makeModel();
        // The double shares `directory` with this struct, so a test can hand over a session with
        // giveSession() after the model has been built.
        model->areaRegistry().add<LocalWorkerModelHooks>(std::make_unique<LocalWorkerDouble>(directory));
        QCoro::waitFor(model->storeSessionToken(QStringLiteral("token-1")));
        Org org;
        org.id = QStringLiteral("o1");
        model->area<OrganisationArea>().setSelectedOrg(org);
        model->area<OrganisationArea>().setWorkers({ workerHere
                ? machine.localWorker()
                : LocalMachineFixture::worker(QStringLiteral("w1"), QString(26, QLatin1Char('q')), machine.root()) });
        worktree.id = worktreeId;
        worktree.orgId = QStringLiteral("o1");
        worktree.repoId = QStringLiteral("r1");
        worktree.workerId = QStringLiteral("w1");
        worktree.name = QStringLiteral("task");
        worktree.status = WorktreeStatus::ready;
        area().replaceWorktrees({ worktree });
        area().setSelectedWorktree(worktree);
        // Called for its effect, since the result is dropped. One test puts a link into root/wt1
        // before it writes a file there, which needs the folder to exist already.
        machine.worktreeFolder(worktreeId);
        // A request that no test has routed gets a 404 with an error body, so it cannot pass for
        // file content.
        fixture.service.setFallback([](const RecordedRequest&) {
            return FakeReply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("missing") } }, 404);
        });
    }

    WorktreesArea& area() { return model->area<WorktreesArea>(); }
    FileViewsArea& fileViews() { return model->area<FileViewsArea>(); }
    // Opens the file's preview as a click on it does, its interval begun.
    void openFile(const QString& path)
    {
        // The interval has to be open before the load starts, since filesReadFromDisk expects the
        // load to end it under this same path.
        beginPerfInterval(PerfInterval::clickFileToContent, path);
        fileViews().setDocumentPreviews({ WorkspaceDocumentPreview::file(path) });
        // The selected id is put together by hand as "file:" plus the path, for example
        // "file:src/file", and has to name the preview set just above.
        fileViews().setSelectedDocumentPreviewID(QStringLiteral("file:") + path);
    }
    void write(const QString& path, const QByteArray& bytes) { machine.writeWorktreeFile(worktreeId, path, bytes); }
    // A path without a state yields a default-constructed FileViewState, so a load that stored
    // nothing shows up as a failed comparison with the expected content.
    FileViewState shown(const QString& path) const
    {
        return model->area<FileViewsArea>().fileStatesByPath().value(path);
    }
    // Counts the GET requests to one route of "wt1" since the world was built. Zero shows that the
    // disk or the loopback answered; the count is never reset, so a test with two loads compares
    // running totals.
    qsizetype serviceReads(const QString& route = QStringLiteral("file")) const
    {
        return fixture.service.requests("GET", QStringLiteral("/api/worktrees/wt1/") + route).size();
    }
    // The new session has no replies and therefore refuses each request until the test inserts one
    // under the request's path.
    std::shared_ptr<ScriptedLocalSession> giveSession()
    {
        auto session = std::make_shared<ScriptedLocalSession>();
        directory->session = session;
        return session;
    }

    // Members are destroyed in reverse order, so the model goes before the recorder, the
    // directory, the service fixture and the machine that it was set up with. Keep `model`
    // declared after them.
    LocalMachineFixture machine;
    ModelFixture fixture;
    std::shared_ptr<ScriptedLocalDirectory> directory = std::make_shared<ScriptedLocalDirectory>();
    PerfIntervalRecorder perf;
    std::unique_ptr<AppModel> model;
    Worktree worktree;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table for
// the slot of the same name, which then runs once per row. Every run builds its own world, so no
// folder, cache or request count carries over.
class WorktreeLocalDiskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFolderOfAWorktree()
    {
        DiskWorld here;
        const std::optional<QUrl> folder = here.model->area<WorktreesArea>().localWorktreeURL(here.worktree);
        QVERIFY(folder);
        QCOMPARE(folder->toLocalFile(), here.machine.root() + QStringLiteral("/wt1/"));
        // Same model and same worktree id; only the worker differs, and "w9" was not given to
        // setWorkers. The folder therefore depends on the worktree's own worker, not on the folder
        // being there.
        Worktree onAnotherWorker = here.worktree;
        onAnotherWorker.workerId = QStringLiteral("w9");
        QCOMPARE(here.model->area<WorktreesArea>().localWorktreeURL(onAnotherWorker), std::nullopt);

        DiskWorld elsewhere(false);
        QCOMPARE(elsewhere.model->area<WorktreesArea>().localWorktreeURL(elsewhere.worktree), std::nullopt);
    }

    void inDemoModeOnlyTheFirstTaskLiesInTheHomeFolder()
    {
        LocalMachineFixture machine;
        ModelFixture fixture;
        const std::unique_ptr<AppModel> model
            = fixture.makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; });
        const QList<Worktree>& demo = demoWorktrees();
        // Guards demo.at(1) below, which needs a second worktree.
        QVERIFY(demo.size() > 1);
        const std::optional<QUrl> home = model->area<WorktreesArea>().localWorktreeURL(demo.first());
        QVERIFY(home);
        QCOMPARE(home->toLocalFile(), machine.home() + QLatin1Char('/'));
        QCOMPARE(model->area<WorktreesArea>().localWorktreeURL(demo.at(1)), std::nullopt);
    }

    void filesReadFromDisk_data()
    {
        // `expected` names the kind of state rather than the state itself; the test derives the
        // text to compare from `bytes`.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a small text file, at once") << QByteArray("hello\n") << "content";
        QTest::newRow("a 70,000-byte text file, off the window's thread") << QByteArray(70'000, 'x') << "content";
        // The length is given because a plain C string would end at the zero byte and leave just
        // "a", which is text.
        QTest::newRow("a binary file is a final answer") << QByteArray("a\0b", 3) << "binary";
        // The sides differ, so an image with width and height swapped would not pass.
        QTest::newRow("an image") << solidPng(QSize(5, 3), Qt::green) << "image";
    }

    void filesReadFromDisk()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        DiskWorld world;
        // A snapshot is current during the read, which gives the check for an empty snapshotId
        // below its meaning: the id is left out although one was available.
        world.area().setSnapshot(summary(QStringLiteral("s1")));
        // Each row uses the same name without an extension, so text, binary and image can be told
        // apart only by the bytes.
        world.openFile(QStringLiteral("src/file"));
        world.write(QStringLiteral("src/file"), bytes);
        finish(world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("src/file"), false));

        const FileViewState state = world.shown(QStringLiteral("src/file"));
        if (expected == QLatin1String("content"))
            QCOMPARE(state, FileViewState::content(QString::fromLatin1(bytes)));
        else if (expected == QLatin1String("binary"))
            QCOMPARE(state.kind, FileViewState::Kind::binary);
        else
            QCOMPARE(state.image ? state.image->image().size() : QSize(), QSize(5, 3));
        // Holds for the binary row too: content that cannot be shown as text is no reason to ask
        // the service.
        QCOMPARE(world.serviceReads(), 0);
        QCOMPARE(world.perf.ended(PerfInterval::clickFileToContent), QStringList { QStringLiteral("src/file") });
        // What the disk gave belongs to no snapshot.
        const std::optional<FileContentCache::Entry> cached
            = world.fileViews().fileCache().entry(worktreeId, QStringLiteral("src/file"));
        // Stops the test before the empty optional would be dereferenced.
        QVERIFY(cached);
        QCOMPARE(cached->snapshotId, std::nullopt);
        QCOMPARE(cached->state, state);
    }

    void aSmallFileAppearsWithoutWaiting()
    {
        DiskWorld world;
        world.write(QStringLiteral("a.txt"), "quick\n");
        // A QCoro task starts running when it is called and returns at its first real suspension.
        // The state is compared before finish(), so a small read must be stored within the call
        // itself, with no turn of the event loop.
        QCoro::Task<> read = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false);
        QCOMPARE(world.shown(QStringLiteral("a.txt")), FileViewState::content(QStringLiteral("quick\n")));
        finish(std::move(read));
    }

    void whatTheDiskCannotGiveComesFromTheService_data()
    {
        QTest::addColumn<QString>("path");
        // Null and empty differ here: a null array means that the test writes no file, while an
        // empty one would create an empty file.
        QTest::addColumn<QByteArray>("bytes"); // written under `path` unless null
        QTest::newRow("a missing file") << "gone.txt" << QByteArray();
        QTest::newRow("text over a million bytes") << "big.txt" << QByteArray(2'000'000, 'b');
        // The link "out" points to a folder outside the worktree in which secret.txt does exist,
        // so the disk read is turned down because of where the path leads and not because the file
        // is missing.
        QTest::newRow("a path leading out through a link") << "out/secret.txt" << QByteArray();
        // This path resolves to wt1/a.txt, which exists and holds "inside". Seeing the service's
        // text shows that the parent name alone rules out the disk, even when the path comes back
        // into the worktree.
        QTest::newRow("a parent name") << "../wt1/a.txt" << QByteArray();
    }

    void whatTheDiskCannotGiveComesFromTheService()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        DiskWorld world;
        QTemporaryDir outside;
        LocalMachineFixture::write(outside.path() + QStringLiteral("/secret.txt"), "secret\n");
        QVERIFY(QFile::link(outside.path(), world.machine.root() + QStringLiteral("/wt1/out")));
        world.write(QStringLiteral("a.txt"), "inside\n");
        if (!bytes.isNull())
            world.write(path, bytes);
        world.openFile(path);
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wt1/file"),
            FakeReply::json(fileJson(path, QStringLiteral("from the service"))));
        finish(world.model->area<FileViewsArea>().loadFileContent(path, false));
        QCOMPARE(world.shown(path), FileViewState::content(QStringLiteral("from the service")));
        QCOMPARE(world.serviceReads(), 1);
        // Decoded fully before comparing, so the check is on the path the service receives and not
        // on its escaping. The path must arrive as asked for, for example "../wt1/a.txt" with its
        // parent name intact.
        QCOMPARE(
            world.fixture.service.lastRequest().query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), path);
    }

    void aWorkerOnAnotherComputerIsReadThroughTheService()
    {
        DiskWorld world(false);
        // The file lies at the path a local read would use, with a different text, so "remote" can
        // only have come from the service.
        world.write(QStringLiteral("a.txt"), "on disk\n");
        world.openFile(QStringLiteral("a.txt"));
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wt1/file"),
            FakeReply::json(fileJson(QStringLiteral("a.txt"), QStringLiteral("remote"))));
        finish(world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false));
        QCOMPARE(world.shown(QStringLiteral("a.txt")), FileViewState::content(QStringLiteral("remote")));
    }

    void aLargeReadThatWasOvertakenIsDropped()
    {
        DiskWorld world;
        // Large enough to be read on the thread pool, as in the 70,000-byte row of
        // filesReadFromDisk; a small file would be done before the second read could overtake it.
        world.write(QStringLiteral("a.txt"), QByteArray(70'000, 'o'));
        QCoro::Task<> first = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false);
        // The first, larger read is done off the window's thread but not yet
        // back when the file shrinks and is read again.
        QThreadPool::globalInstance()->waitForDone();
        world.write(QStringLiteral("a.txt"), "new\n");
        QCoro::Task<> second = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false);
        // The older read is finished first, with the newer one already started. Its result of
        // 70,000 letters now gets its chance to be stored and must be discarded.
        finish(std::move(first));
        finish(std::move(second));
        QCOMPARE(world.shown(QStringLiteral("a.txt")), FileViewState::content(QStringLiteral("new\n")));
    }

    void aLargeReadForAWorktreeNoLongerSelectedIsDropped()
    {
        DiskWorld world;
        world.write(QStringLiteral("a.txt"), QByteArray(70'000, 'o'));
        QCoro::Task<> read = world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false);
        Worktree other = world.worktree;
        other.id = QStringLiteral("wt2");
        // The selection changes before finish() lets the read's result come back, so the result
        // meets a different selected worktree. It must reach neither the shown state nor the cache
        // entry of "wt1".
        world.area().setSelectedWorktree(other);
        finish(std::move(read));
        QCOMPARE(world.shown(QStringLiteral("a.txt")).kind, FileViewState::Kind::loading);
        QVERIFY(!world.fileViews().fileCache().entry(worktreeId, QStringLiteral("a.txt")));
    }

    void theLoopbackWorkerAnswersBeforeTheService()
    {
        DiskWorld world(false);
        // The space in the name shows that the query value is handed to the session as it is,
        // without percent encoding.
        world.openFile(QStringLiteral("a b.txt"));
        world.area().setSnapshot(summary(QStringLiteral("s1")));
        const std::shared_ptr<ScriptedLocalSession> session = world.giveSession();
        session->replies.insert(QStringLiteral("/worktrees/wt1/file"),
            QJsonDocument(fileJson(QStringLiteral("a b.txt"), QStringLiteral("loopback"))).toJson());
        finish(world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a b.txt"), false));
        QCOMPARE(world.shown(QStringLiteral("a b.txt")), FileViewState::content(QStringLiteral("loopback")));
        QCOMPARE(session->calls, QStringList { QStringLiteral("GET /worktrees/wt1/file?a b.txt") });
        QCOMPARE(world.serviceReads(), 0);
        // Unlike a disk read, which is cached without a snapshot, a loopback answer is stored
        // under the snapshot current at the time, "s1".
        QCOMPARE(world.fileViews().fileCache().entry(worktreeId, QStringLiteral("a b.txt"))->snapshotId,
            std::optional<QString>(QStringLiteral("s1")));
    }

    void aRefusedLoopbackReadFallsBackToTheService()
    {
        DiskWorld world(false);
        world.openFile(QStringLiteral("a.txt"));
        // No reply is inserted, so the session throws its 403 and the load has to go on to the
        // service.
        const std::shared_ptr<ScriptedLocalSession> session = world.giveSession();
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wt1/file"),
            FakeReply::json(fileJson(QStringLiteral("a.txt"), QStringLiteral("service"))));
        finish(world.model->area<FileViewsArea>().loadFileContent(QStringLiteral("a.txt"), false));
        QCOMPARE(world.shown(QStringLiteral("a.txt")), FileViewState::content(QStringLiteral("service")));
        // The refusal is reported to the directory once, as worktree id and then worker id, while
        // the user gets no notice because the service supplied the content.
        QCOMPARE(world.directory->failures, QStringList { QStringLiteral("wt1 w1") });
        QVERIFY(!world.model->notice());
    }

    void foldersListedFromDisk()
    {
        DiskWorld world;
        world.write(QStringLiteral(".git/HEAD"), "ref\n");
        world.write(QStringLiteral("src/main.c"), "");
        world.write(QStringLiteral("README.md"), "");
        finish(world.model->area<FileViewsArea>().loadDirectory(QString()));
        const DirectoryListingState top = world.model->area<FileViewsArea>().directoryListings().value(QString());
        QCOMPARE(top.kind, DirectoryListingState::Kind::entries);
        // The .git folder is left out and folders come before files. Sorting by name alone would
        // put "README.md" ahead of "src/", so this order also shows the grouping.
        QCOMPARE(names(top), (QStringList { "src/", "README.md" }));
        QVERIFY(!top.truncated);
        finish(world.model->area<FileViewsArea>().loadDirectory(QStringLiteral("src")));
        QCOMPARE(names(world.model->area<FileViewsArea>().directoryListings().value(QStringLiteral("src"))),
            QStringList { "main.c" });
        QCOMPARE(world.serviceReads(QStringLiteral("dir")), 0);
    }

    void aFolderTheDiskCannotListComesFromTheLoopbackWorkerOrTheService()
    {
        // The worker is on this computer, but "gone" is never created, so the disk has nothing to
        // list and the next source is asked.
        DiskWorld world;
        const QJsonObject listing { { QStringLiteral("path"), QStringLiteral("gone") },
            { QStringLiteral("entries"),
                QJsonArray { QJsonObject {
                    { QStringLiteral("name"), QStringLiteral("x") }, { QStringLiteral("directory"), false } } } },
            { QStringLiteral("truncated"), true } };
        world.fixture.service.route("GET", QStringLiteral("/api/worktrees/wt1/dir"), FakeReply::json(listing));
        finish(world.model->area<FileViewsArea>().loadDirectory(QStringLiteral("gone")));
        DirectoryListingState state
            = world.model->area<FileViewsArea>().directoryListings().value(QStringLiteral("gone"));
        QCOMPARE(names(state), QStringList { "x" });
        QVERIFY(state.truncated);
        QCOMPARE(world.serviceReads(QStringLiteral("dir")), 1);

        const std::shared_ptr<ScriptedLocalSession> session = world.giveSession();
        // A copy in which only the entries are replaced: the folder "y" instead of the file "x"
        // tells the loopback's answer from the service's.
        QJsonObject local = listing;
        local.insert(QStringLiteral("entries"),
            QJsonArray { QJsonObject {
                { QStringLiteral("name"), QStringLiteral("y") }, { QStringLiteral("directory"), true } } });
        session->replies.insert(QStringLiteral("/worktrees/wt1/dir"), QJsonDocument(local).toJson());
        finish(world.model->area<FileViewsArea>().loadDirectory(QStringLiteral("gone")));
        QCOMPARE(names(world.model->area<FileViewsArea>().directoryListings().value(QStringLiteral("gone"))),
            QStringList { "y/" });
        // Still the one request from the first load, so the second listing came from the loopback
        // alone.
        QCOMPARE(world.serviceReads(QStringLiteral("dir")), 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreeLocalDiskTest)
#include "tst_WorktreeLocalDisk.moc"
