/*
 * Checks the store that turns an organisation and an attachment id into a decoded image. The tests
 * cover sharing a running fetch, remembering images that don't exist, keeping the cache within its
 * limits and clearing it in the middle of a fetch. A scripted loader takes the place of the
 * network and decides the outcome for each id, and a gate can hold it while the test acts. A test
 * hands that loader to the store before it loads, then compares the answer, the store's state and
 * the number of fetches.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "features/composer/AttachmentImageStore.h"
#include "networking/APIError.h"

#include <QTest>

#include <Gate.h>
#include <TaskOutcome.h>

using namespace zelmor;
using zelmor::test::Gate;
using zelmor::test::settle;

namespace {

// A loader whose answers a test scripts per identifier; counts its calls.
struct ScriptedLoader {
    // Counted on entry, so a fetch that waits at the gate or fails counts too.
    int calls = 0;
    QMap<QString, QByteArray> bytes;
    QMap<QString, int> httpStatus; // fails with this status
    // These ids fail with a plain runtime error, so the store gets no HTTP status to judge by.
    QSet<QString> networkFailure;
    Gate* gate = nullptr;
    // When false, the loader ignores its token and answers even after a cancellation.
    bool honoursCancellation = false;

    AttachmentImageStore::Loader loader()
    {
        return [this](QString, QString identifier, CancellationToken token) { return load(this, identifier, token); };
    }

    // Static, so that the pointer, id and token live in the coroutine's frame across the wait. The
    // steps run in a fixed order: gate, cancellation, HTTP status, network failure, bytes.
    static QCoro::Task<QByteArray> load(ScriptedLoader* self, QString identifier, CancellationToken token)
    {
        ++self->calls;
        if (self->gate)
            co_await self->gate->wait();
        // Checked after the gate, so a cancellation that came during the wait is noticed.
        if (self->honoursCancellation)
            token.throwIfCancelled();
        if (self->httpStatus.contains(identifier))
            throw APIError::http(self->httpStatus.value(identifier), QStringLiteral("nope"));
        if (self->networkFailure.contains(identifier))
            throw std::runtime_error("offline");
        // An id that was not scripted gives empty bytes, which do not decode.
        co_return self->bytes.value(identifier);
    }
};

// Uses the fixed organisation "org", so the store's key is "org/" plus the id. A task that ends
// without a value gives a null image, which makes a failed load and a null answer look the same
// here.
QImage loaded(AttachmentImageStore& store, const QString& identifier)
{
    auto outcome = settle(store.load(QStringLiteral("org"), identifier));
    return outcome.value.value_or(QImage());
}

} // namespace

class AttachmentImageStoreTest : public QObject {
    Q_OBJECT

private slots:
    void concurrentLoadsShareOneFetch()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        ScriptedLoader script;
        Gate gate;
        script.gate = &gate;
        script.bytes.insert(QStringLiteral("a"), test::pngBytes(2, 2));
        store.setLoader(script.loader());

        std::optional<QImage> first;
        std::optional<QImage> second;
        auto waitFor = [&store](std::optional<QImage>* into) -> QCoro::Task<> {
            // The inner lambda captures nothing and takes pointers as parameters, so its coroutine
            // stays valid after the lambda object is gone. With captures it would read a destroyed
            // object when it resumes.
            return [](AttachmentImageStore* store, std::optional<QImage>* into) -> QCoro::Task<> {
                *into = co_await store->load(QStringLiteral("org"), QStringLiteral("a"));
            }(&store, into);
        };
        runDetached(waitFor(&first), "first");
        runDetached(waitFor(&second), "second");
        // The loader is held at the gate, so the key must still count as loading while two callers
        // wait on it.
        QVERIFY(store.isLoading(QStringLiteral("org/a")));
        gate.open();
        // The optionals tell "not answered yet" from a null image, which would be an answer as
        // well.
        QTRY_VERIFY(first && second);
        // Two waiting callers, one fetch: the second joined the first.
        QCOMPARE(script.calls, 1);
        QVERIFY(!first->isNull());
        QCOMPARE(*first, *second);
        QVERIFY(!store.isLoading(QStringLiteral("org/a")));
        // Now cached: no further request.
        QVERIFY(!loaded(store, QStringLiteral("a")).isNull());
        QCOMPARE(script.calls, 1);
    }

    void failuresAreRememberedOnlyWhenTheImageIsMissing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("undecodable");
        QTest::addColumn<bool>("remembered");
        // 404 and 410 say that the image is gone, so asking again is pointless. A 500 or a network
        // failure may pass and has to be tried again.
        QTest::newRow("404") << 404 << false << false << true;
        QTest::newRow("410") << 410 << false << false << true;
        QTest::newRow("500") << 500 << false << false << false;
        QTest::newRow("network failure") << 0 << true << false << false;
        // Status 0 scripts no HTTP failure. Bytes that arrive but don't decode count as missing,
        // since the same bytes would come again.
        QTest::newRow("bytes that do not decode") << 0 << false << true << true;
    }

    void failuresAreRememberedOnlyWhenTheImageIsMissing()
    {
        QFETCH(int, status);
        QFETCH(bool, network);
        QFETCH(bool, undecodable);
        QFETCH(bool, remembered);
        AttachmentImageStore store(1 << 26, 64, 512);
        ScriptedLoader script;
        if (status)
            script.httpStatus.insert(QStringLiteral("a"), status);
        if (network)
            script.networkFailure.insert(QStringLiteral("a"));
        if (undecodable)
            script.bytes.insert(QStringLiteral("a"), QByteArray("not an image"));
        store.setLoader(script.loader());

        QVERIFY(loaded(store, QStringLiteral("a")).isNull());
        QCOMPARE(store.isMissing(QStringLiteral("org/a")), remembered);
        QVERIFY(loaded(store, QStringLiteral("a")).isNull());
        // The second load of a remembered key ends without a fetch, so the count stays at 1. For
        // the passing failures it reaches 2.
        QCOMPARE(script.calls, remembered ? 1 : 2);
    }

    void missingKeysAreBoundedOldestFirst()
    {
        // The third argument bounds the remembered missing keys, here to three.
        AttachmentImageStore store(1 << 26, 64, 3);
        for (const char* key : { "a", "b", "c" })
            store.rememberMissing(QString::fromLatin1(key));
        store.rememberMissing(QStringLiteral("b")); // already known: nothing moves
        QCOMPARE(store.missingOrder(), QStringList({ "a", "b", "c" }));
        store.rememberMissing(QStringLiteral("d"));
        // A fourth key pushes out "a", the oldest. Repeating "b" did not make it newer.
        QCOMPARE(store.missingOrder(), QStringList({ "b", "c", "d" }));
        QVERIFY(!store.isMissing(QStringLiteral("a")));
        store.forgetMissing(QStringLiteral("c"));
        // Forgetting a key in the middle leaves the others in their order.
        QCOMPARE(store.missingOrder(), QStringList({ "b", "d" }));

        // With a bound of zero nothing is ever remembered, not even the key just added.
        AttachmentImageStore none(1 << 26, 64, 0);
        none.rememberMissing(QStringLiteral("a"));
        QVERIFY(!none.isMissing(QStringLiteral("a")));
    }

    void storeImageMakesAMissingKeyLoadable()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        store.rememberMissing(QStringLiteral("org/a"));
        // Bytes that don't decode are refused: the missing mark stays and nothing enters the
        // cache.
        QVERIFY(!store.storeImage(QStringLiteral("org"), QStringLiteral("a"), QByteArray("junk")));
        QVERIFY(store.isMissing(QStringLiteral("org/a")));
        QCOMPARE(store.cachedCount(), 0);
        QVERIFY(store.storeImage(QStringLiteral("org"), QStringLiteral("a"), test::pngBytes(3, 2)));
        QVERIFY(!store.isMissing(QStringLiteral("org/a")));
        // No loader is set in this test, so the picture can only come from the cache that
        // storeImage() filled.
        QCOMPARE(loaded(store, QStringLiteral("a")).size(), QSize(3, 2));
        // The cost is that of the decoded pixels, 3 × 2 × 4 = 24 bytes, and not the length of the
        // PNG.
        QCOMPARE(store.cachedCost(), qint64(3 * 2 * 4));
    }

    void noLoaderRemembersNothing()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        QVERIFY(loaded(store, QStringLiteral("a")).isNull());
        // Having no loader says nothing about the image, so a load after setLoader() must be free
        // to try.
        QVERIFY(!store.isMissing(QStringLiteral("org/a")));
    }

    void decodedCost()
    {
        // A real image costs its pixel bytes, 1 × 1 × 4, whatever size is passed in. A null image
        // falls back to the passed size, and a size of zero still costs 1.
        QCOMPARE(AttachmentImageStore::decodedCost(QImage(1, 1, QImage::Format_ARGB32), 99), qint64(4));
        QCOMPARE(AttachmentImageStore::decodedCost(QImage(), 99), qint64(99));
        QCOMPARE(AttachmentImageStore::decodedCost(QImage(), 0), qint64(1));
    }

    void cacheKeepsItsCountAndCostLimits()
    {
        // The limits here are a total cost of 100 and two entries.
        AttachmentImageStore store(100, 2, 512);
        store.insertCached(QStringLiteral("a"), QImage(2, 2, QImage::Format_ARGB32), 16);
        store.insertCached(QStringLiteral("b"), QImage(2, 2, QImage::Format_ARGB32), 16);
        store.insertCached(QStringLiteral("c"), QImage(2, 2, QImage::Format_ARGB32), 16);
        // The three entries cost only 48 together, so it is the count limit that drops "a", the
        // oldest.
        QCOMPARE(store.cachedCount(), 2);
        QVERIFY(store.cachedImage(QStringLiteral("a")).isNull());
        store.insertCached(QStringLiteral("d"), QImage(2, 2, QImage::Format_ARGB32), 90);
        // Beside even one older entry the total would be 16 + 90 = 106, so both must leave for "d"
        // to fit.
        QVERIFY(store.cachedCost() <= 100);
        QVERIFY(!store.cachedImage(QStringLiteral("d")).isNull());
    }

    void clearDuringAFetchAnswersNothingAndFetchesAgain()
    {
        AttachmentImageStore store(1 << 26, 64, 512);
        ScriptedLoader script;
        Gate gate;
        script.gate = &gate;
        // Makes the loader look at its token once the gate opens, which is after clear() has run.
        script.honoursCancellation = true;
        script.bytes.insert(QStringLiteral("a"), test::pngBytes());
        store.setLoader(script.loader());

        std::optional<QImage> answer;
        runDetached(
            [](AttachmentImageStore* store, std::optional<QImage>* into) -> QCoro::Task<> {
                *into = co_await store->load(QStringLiteral("org"), QStringLiteral("a"));
            }(&store, &answer),
            "waiting load");
        // The fetch is still held at the gate here. Opening the gate first would let it finish,
        // and the test would no longer cover a clear in mid-fetch.
        store.clear();
        gate.open();
        QTRY_VERIFY(answer.has_value());
        // The waiting caller does get an answer, but a null one. Leaving it without an answer
        // would hang whoever awaits the load.
        QVERIFY(answer->isNull());
        // An interrupted fetch says nothing about whether the image exists, so it must not block
        // the next load.
        QVERIFY(!store.isMissing(QStringLiteral("org/a")));
        // Relies on the gate staying open, since nothing opens it again for this second fetch.
        QVERIFY(!loaded(store, QStringLiteral("a")).isNull());
        QCOMPARE(script.calls, 2);
    }
};

ZELMOR_REGISTER_TEST(AttachmentImageStoreTest)
#include "tst_AttachmentImageStore.moc"
