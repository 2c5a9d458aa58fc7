// A change of organisation whose erasure of the chat history cache fails:
// the cache stays out of use for the new organisation (the old one's history
// never shows), however long ago the failure was, until an erasure succeeds.

#include "ModelTestWorld.h"
#include "TestRegistry.h"
#include "app/EventCacheWipe.h"
#include "app/ModelDefaultsKeys.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/organisation/OrganisationArea.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The real cache, whose next erasures fail.
class FailingEraseCache final : public EventCaching {
public:
    explicit FailingEraseCache(std::shared_ptr<EventCache> cache)
        : m_cache(std::move(cache))
    { }

    const EventTailLimits& tailLimits() const override { return m_cache->tailLimits(); }
    QCoro::Task<CachedChatHistory> loadChat(QString chatId) override { return m_cache->loadChat(std::move(chatId)); }
    QCoro::Task<CachedChatHistory> mergeEvents(
        QList<ChatEvent> events, QString chatId, EventBatchContext context) override
    {
        return m_cache->mergeEvents(std::move(events), std::move(chatId), context);
    }
    QCoro::Task<QSet<QString>> retainedChatIds() override { return m_cache->retainedChatIds(); }
    QCoro::Task<std::optional<ShellSnapshot>> loadShellSnapshot(QString userId) override
    {
        return m_cache->loadShellSnapshot(std::move(userId));
    }
    QCoro::Task<> saveShellSnapshot(ShellSnapshot snapshot) override
    {
        return m_cache->saveShellSnapshot(std::move(snapshot));
    }
    QCoro::Task<> eraseAll() override
    {
        ++erasures;
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("The disk is full.");
        }
        co_await m_cache->eraseAll();
    }

    int failuresLeft = 0;
    int erasures = 0;

private:
    std::shared_ptr<EventCache> m_cache;
};

ChatEvent message(qint64 seq, const QString& text)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = QStringLiteral("c1");
    event.ts = 1'700'000'000'000 + seq;
    event.userId = QStringLiteral("u1");
    event.payload = ChatEvent::Payload::UserMessage { text, {}, std::nullopt };
    return event;
}

} // namespace

class CacheWipeResilienceTest : public QObject {
    Q_OBJECT

private slots:
    void failedWipeKeepsTheCacheUnusedUntilAWipeSucceeds()
    {
        std::shared_ptr<FailingEraseCache> failing;
        ModelWorldOptions options;
        options.eventCacheLimits = EventTailLimits {};
        options.wrapCache = [&failing](std::shared_ptr<EventCache> cache) {
            failing = std::make_shared<FailingEraseCache>(std::move(cache));
            return failing;
        };
        ModelWorld world(options);
        AppModel& model = *world.model;
        // The cache holds the history of the organisation "o1".
        QCoro::waitFor(
            world.cache->mergeEvents({ message(1, QStringLiteral("o1's secret")) }, QStringLiteral("c1"), {}));
        world.fixture.defaults->setValue(defaults_keys::eventCacheOrg, QStringLiteral("o1"));
        QVERIFY(model.canUseEventCache());

        // Switching to "o2": its erasure fails.
        failing->failuresLeft = 1;
        Org other;
        other.id = QStringLiteral("o2");
        other.name = QStringLiteral("Other");
        settle(model.area<OrganisationArea>().selectOrg(other));
        QTRY_VERIFY(!model.cacheWipe().cacheWipeInFlight());
        QCOMPARE(failing->erasures, 1);
        QVERIFY(model.storageError());
        QVERIFY(model.storageError()->startsWith(QStringLiteral(
            "Cached history could not be cleared for the organization change. Running in memory only. ")));
        QVERIFY(!model.canUseEventCache());

        // Long after the failure the cache is still not used: nothing of
        // "o1" is read for the chat, and nothing is written.
        world.fixture.clock.advance(10 * 60 * 1000);
        QVERIFY(!model.canUseEventCache());
        QCoro::waitFor(
            model.area<ChatHistoryArea>().loadChatEvents(QStringLiteral("c1"), world.epoch(), [] { return true; }));
        QVERIFY(world.chats().eventsByChat.value(QStringLiteral("c1")).isEmpty());
        QCOMPARE(world.fixture.defaults->stringValue(defaults_keys::eventCacheOrg).value_or(QString()),
            QStringLiteral("o1"));

        // The next use of the cache retries the erasure, which succeeds now:
        // the cache is used again, for "o2".
        QVERIFY(
            !QCoro::waitFor(model.area<ChatHistoryArea>()
                                .persistChatEvents({ message(5, QStringLiteral("o2 news")) }, QStringLiteral("c1"), {})
                                .result()));
        QTRY_VERIFY(!model.cacheWipe().cacheWipeInFlight());
        QCOMPARE(failing->erasures, 2);
        QTRY_VERIFY(model.canUseEventCache());
        QCOMPARE(world.fixture.defaults->stringValue(defaults_keys::eventCacheOrg).value_or(QString()),
            QStringLiteral("o2"));
        QVERIFY(!model.storageError());
        QVERIFY(QCoro::waitFor(world.cache->loadChat(QStringLiteral("c1"))).events.isEmpty());
    }
};

ZELMOR_REGISTER_TEST(CacheWipeResilienceTest)
#include "tst_CacheWipeResilience.moc"
