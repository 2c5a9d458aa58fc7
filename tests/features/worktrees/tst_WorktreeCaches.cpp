/*
 * Checks the limits and bookkeeping of the caches behind the file and diff views, and the
 * comparison of two snapshot summaries that tells which paths changed. The cache tests fill a
 * fresh store just past a limit and look at which keys survive, so the order of the store calls
 * decides the outcome. Cached file states are keyed by worktree and path and may carry the
 * snapshot they belong to, while diffs are keyed by snapshot, path and scope. The path comparison
 * is driven by table rows, and its structural set is passed on to the ancestor folder lookup.
 */
#include "TestRegistry.h"
#include "app/FileContentCache.h"
#include "rendering/FilePreviewImage.h"
#include "rendering/SnapshotDiffStore.h"

#include <QTest>

using namespace zelmor;

namespace {

// With the default status a row can change the hash alone, which is a content change. Passing
// another status with the same hash gives a pure status change.
SnapshotFileSummary file(const QString& path, const QString& hash, FileChangeStatus status = FileChangeStatus::modified)
{
    SnapshotFileSummary value;
    value.path = path;
    value.status = status;
    value.diffHash = hash;
    return value;
}

// A QSet has no fixed order, so the sets are sorted before they are compared. Expected lists must
// therefore be written in sorted order, with the empty root path first.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

class WorktreeCachesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileCacheKeepsItsLimits()
    {
        FileContentCache cache;
        // Stores the keys "0" up to entryLimit, one more than fits, so the oldest key "0" has to
        // make room.
        for (int i = 0; i < FileContentCache::entryLimit + 1; ++i)
            cache.store(FileViewState::content(QStringLiteral("x")), QStringLiteral("w"), QString::number(i), {}, 0);
        QCOMPARE(cache.count(), FileContentCache::entryLimit);
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("0")));

        // A failure keeps nothing and drops the path's older entry.
        cache.store(FileViewState::failed(QStringLiteral("no")), QStringLiteral("w"), QStringLiteral("1"), {}, 0);
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("1")));

        // Text above the byte limit is not kept.
        const QString huge(FileContentCache::byteLimit + 1, QLatin1Char('a'));
        // A character takes at least one byte, so byteLimit + 1 of them exceed the limit in any
        // encoding.
        cache.store(FileViewState::content(huge), QStringLiteral("w"), QStringLiteral("huge"), {}, 0);
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("huge")));
        QVERIFY(cache.totalBytes() <= FileContentCache::byteLimit);

        // An image costs the encoded bytes it was decoded from.
        const qint64 before = cache.totalBytes();
        // A 1x1 RGB32 image holds 4 bytes of pixels, so the declared 5000 shows which of the two
        // sizes is charged. The checks below bound the cost from both sides: the total reaches
        // 5000 and grows by no more than that.
        auto image = std::make_shared<const FilePreviewImage>(QImage(1, 1, QImage::Format_RGB32), 5000);
        cache.store(FileViewState::imagePreview(image), QStringLiteral("w"), QStringLiteral("logo.png"), {}, 0);
        QVERIFY(cache.entry(QStringLiteral("w"), QStringLiteral("logo.png")));
        QVERIFY(cache.totalBytes() >= 5000);
        QVERIFY(cache.totalBytes() - before <= 5000);
        // The pixels are as tiny as before, so only the declared encoded size can be the reason
        // for refusing this image.
        auto oversized = std::make_shared<const FilePreviewImage>(
            QImage(1, 1, QImage::Format_RGB32), FileContentCache::byteLimit + 1);
        cache.store(FileViewState::imagePreview(oversized), QStringLiteral("w"), QStringLiteral("big.png"), {}, 0);
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("big.png")));
    }

    void fileCacheFollowsSnapshots()
    {
        FileContentCache cache;
        const auto text = FileViewState::content(QStringLiteral("x"));
        cache.store(text, QStringLiteral("w"), QStringLiteral("a"), QStringLiteral("s1"), 0);
        cache.store(text, QStringLiteral("w"), QStringLiteral("b"), QStringLiteral("s2"), 0);
        cache.store(text, QStringLiteral("w"), QStringLiteral("disk"), std::nullopt, 0);
        cache.store(text, QStringLiteral("v"), QStringLiteral("a"), QStringLiteral("s1"), 0);
        // Of the entries of "w" only "b", labelled s2, survives. "a" belongs to s1 and "disk" to
        // no snapshot, so both go, while "v" keeps its s1 entry because another worktree is not
        // touched.
        cache.removeStale(QStringLiteral("w"), QStringLiteral("s2"));
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("a")));
        QVERIFY(!cache.entry(QStringLiteral("w"), QStringLiteral("disk")));
        QVERIFY(cache.entry(QStringLiteral("w"), QStringLiteral("b")));
        QVERIFY(cache.entry(QStringLiteral("v"), QStringLiteral("a")));
        // A file read from disk after the snapshot belongs to none, before and after a rebase.
        cache.store(text, QStringLiteral("w"), QStringLiteral("read from disk"), std::nullopt, 7);
        // Moves "b" from s2 to s3. The entry without a snapshot must not gain one, and its read
        // time of 7 stays as stored.
        cache.rebase(QStringLiteral("w"), QStringLiteral("s3"));
        QCOMPARE(cache.entry(QStringLiteral("w"), QStringLiteral("b"))->snapshotId, std::optional<QString>("s3"));
        QCOMPARE(cache.entry(QStringLiteral("v"), QStringLiteral("a"))->snapshotId, std::optional<QString>("s1"));
        const std::optional<FileContentCache::Entry> fromDisk
            = cache.entry(QStringLiteral("w"), QStringLiteral("read from disk"));
        QVERIFY(fromDisk);
        QVERIFY(!fromDisk->snapshotId);
        QCOMPARE(fromDisk->readAtMs, qint64(7));
    }

    void diffStoreEvictsTheLeastRecentlyUsed()
    {
        SnapshotDiffStore store;
        // One diff more than countLimit is stored and none is read in between, so the least
        // recently used one is path "0".
        for (int i = 0; i < SnapshotDiffStore::countLimit + 1; ++i)
            store.store({ QStringLiteral("s"), QString::number(i), SnapshotDiffScope::changes },
                SnapshotDiffStore::Load::loaded(QStringLiteral("d"), false));
        QCOMPARE(qint64(store.recency().size()), SnapshotDiffStore::countLimit);
        QVERIFY(!store.state({ QStringLiteral("s"), QStringLiteral("0"), SnapshotDiffScope::changes }));
        // Each text is just over half the limit, so either fits alone but both together do not.
        // Storing "b" therefore pushes out "a".
        const QString big(SnapshotDiffStore::byteLimit / 2 + 1, QLatin1Char('d'));
        store.store({ QStringLiteral("t"), QStringLiteral("a"), SnapshotDiffScope::branch },
            SnapshotDiffStore::Load::loaded(big, false));
        store.store({ QStringLiteral("t"), QStringLiteral("b"), SnapshotDiffScope::branch },
            SnapshotDiffStore::Load::loaded(big, false));
        QVERIFY(store.bytes() <= SnapshotDiffStore::byteLimit);
        QVERIFY(!store.state({ QStringLiteral("t"), QStringLiteral("a"), SnapshotDiffScope::branch }));
        // Whatever is left of snapshot "s" goes, which leaves "b" of snapshot "t" as the single
        // entry in the recency list.
        store.removeSnapshot(QStringLiteral("s"));
        QCOMPARE(store.recency().size(), qsizetype(1));
    }

    void changedPaths_data()
    {
        QTest::addColumn<QList<SnapshotFileSummary>>("before");
        QTest::addColumn<QList<SnapshotFileSummary>>("after");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("structural");
        QTest::addColumn<QStringList>("folders");
        const auto c = file(QStringLiteral("a/b/c.txt"), QStringLiteral("1"));
        QTest::newRow("same") << QList { c } << QList { c } << QStringList {} << QStringList {} << QStringList {};
        QTest::newRow("content only") << QList { c } << QList { file(QStringLiteral("a/b/c.txt"), QStringLiteral("2")) }
                                      << QStringList { "a/b/c.txt" } << QStringList {} << QStringList {};
        // A path found only in the later summary is structural as well as changed, so its folders
        // are expected up to the root, which is the empty string.
        QTest::newRow("new file") << QList { c }
                                  << QList { c, file(QStringLiteral("a/b/new.txt"), QStringLiteral("1")) }
                                  << QStringList { "a/b/new.txt" } << QStringList { "a/b/new.txt" }
                                  << QStringList { "", "a", "a/b" };
        // The hash stays "1", so the status alone makes the path both changed and structural.
        QTest::newRow("status change") << QList { c }
                                       << QList { file(QStringLiteral("a/b/c.txt"), QStringLiteral("1"),
                                              FileChangeStatus::deleted) }
                                       << QStringList { "a/b/c.txt" } << QStringList { "a/b/c.txt" }
                                       << QStringList { "", "a", "a/b" };
        QTest::newRow("top-level file") << QList<SnapshotFileSummary> {}
                                        << QList { file(QStringLiteral("x"), QStringLiteral("1")) }
                                        << QStringList { "x" } << QStringList { "x" } << QStringList { "" };
    }

    void changedPaths()
    {
        QFETCH(QList<SnapshotFileSummary>, before);
        QFETCH(QList<SnapshotFileSummary>, after);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, structural);
        QFETCH(QStringList, folders);
        SnapshotSummary previous;
        previous.changes = before;
        SnapshotSummary next;
        next.changes = after;
        // The structural set comes first in the result. Both sets go through the same helper, so
        // swapped names would still compile and only the "content only" row would tell them apart.
        const auto [structuralPaths, changedPaths] = changedDiffPaths(previous, next);
        QCOMPARE(sorted(changedPaths), changed);
        QCOMPARE(sorted(structuralPaths), structural);
        QCOMPARE(sorted(ancestorDirectories(structuralPaths)), folders);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(WorktreeCachesTest)
#include "tst_WorktreeCaches.moc"
