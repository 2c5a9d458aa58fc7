// The event cache opened on its own thread: what is asked of it before the
// open has finished runs after it, in order, and nothing of it is lost; an
// open that fails fails every operation with its error.

#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "TranscriptFixtures.h"
#include "models/cache/EventCache.h"
#include "models/cache/EventCacheError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QString databasePath(const QString& base)
{
    return QDir(EventCacheEngine::cacheFolder(base)).filePath(u"events.sqlite3"_s);
}

} // namespace

class EventCacheOpeningTest : public QObject {
    Q_OBJECT

private slots:
    void operationsAskedDuringTheOpenRunAfterItInOrder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            EventCache cache(EventCache::OpenInBackground {}, folder.path());
            // Asked at once, while the open is queued ahead of them.
            QCoro::Task<CachedChatHistory> first = cache.mergeEvents(textDeltas(1, 3), fixtureChat, {});
            QCoro::Task<CachedChatHistory> second = cache.mergeEvents(textDeltas(4, 5), fixtureChat, {});
            QCoro::Task<> saving = cache.saveShellSnapshot(snapshotFor(u"u1"_s));
            QCoro::Task<CachedChatHistory> loading = cache.loadChat(fixtureChat);
            QCoro::Task<std::optional<ShellSnapshot>> shell = cache.loadShellSnapshot(u"u1"_s);

            const auto loaded = settle(std::move(loading));
            QVERIFY(loaded.succeeded());
            QCOMPARE(seqsOf(loaded.value->events), (QList<qint64> { 1, 2, 3, 4, 5 }));
            QCOMPARE(seqsOf(settle(std::move(first)).value->events), (QList<qint64> { 1, 2, 3 }));
            QCOMPARE(seqsOf(settle(std::move(second)).value->events), (QList<qint64> { 1, 2, 3, 4, 5 }));
            QVERIFY(settle(std::move(saving)).succeeded());
            QCOMPARE(*settle(std::move(shell)).value, std::optional<ShellSnapshot>(snapshotFor(u"u1"_s)));
            QVERIFY(settle(cache.opened()).succeeded());
        }
        // Written to the file, not only held in memory.
        EventCache reopened(folder.path());
        QCOMPARE(seqsOf(settle(reopened.loadChat(fixtureChat)).value->events), (QList<qint64> { 1, 2, 3, 4, 5 }));
    }

    void writesAskedJustBeforeTheCacheGoesAreKept()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            EventCache cache(EventCache::OpenInBackground {}, folder.path());
            QCoro::Task<CachedChatHistory> writing = cache.mergeEvents(textDeltas(1, 2), fixtureChat, {});
            QCoro::Task<> saving = cache.saveShellSnapshot(snapshotFor(u"u2"_s));
            Q_UNUSED(writing);
            Q_UNUSED(saving);
            // The cache goes before anyone awaited anything.
        }
        EventCache reopened(folder.path());
        QCOMPARE(seqsOf(settle(reopened.loadChat(fixtureChat)).value->events), (QList<qint64> { 1, 2 }));
        QVERIFY(settle(reopened.loadShellSnapshot(u"u2"_s)).value->has_value());
    }

    void aFailedOpenFailsEveryOperationWithItsError()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A tag that reads back empty cannot confirm the exclusion from backups.
        const QString cacheFolder = EventCacheEngine::cacheFolder(folder.path());
        QVERIFY(QDir().mkpath(cacheFolder));
        QVERIFY(QFile::link(u"/dev/null"_s, QDir(cacheFolder).filePath(u"CACHEDIR.TAG"_s)));

        EventCache cache(EventCache::OpenInBackground {}, folder.path()); // does not throw
        QCoro::Task<CachedChatHistory> writing = cache.mergeEvents(textDeltas(1, 2), fixtureChat, {});
        const auto opened = settle(cache.opened());
        QVERIFY(!opened.succeeded());
        const auto written = settle(std::move(writing));
        QVERIFY(!written.succeeded());
        for (const std::exception_ptr& error : { opened.error, written.error }) {
            try {
                std::rethrow_exception(error);
            } catch (const EventCacheError& e) {
                QCOMPARE(e.kind(), EventCacheError::Kind::protection);
            } catch (...) {
                QFAIL("another error than the open's");
            }
        }
        // Asked after the failure: the same error, and still no database.
        QVERIFY(!settle(cache.loadShellSnapshot(u"u1"_s)).succeeded());
        QVERIFY(!QFileInfo::exists(databasePath(folder.path())));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(EventCacheOpeningTest)
#include "tst_EventCacheOpening.moc"
