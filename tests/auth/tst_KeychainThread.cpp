#include "AuthTests.h"
#include "BlockingCredentialStore.h"
#include "TaskOutcome.h"
#include "auth/KeychainThread.h"

#include <QTest>
#include <QTimer>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;

namespace {

const QString account = QStringLiteral("bearer-token|https://zelmor.test|u1");

// Makes sure every call handed to the keychain's thread before has ended
// (the thread runs them one at a time, in order).
void drain(const KeychainThread& keychain)
{
    settle(keychain.read(QStringLiteral("drain")));
}

} // namespace

class TestKeychainThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A keychain that waits for the user to unlock it holds only its own
    // thread: the caller's thread goes on running its timers meanwhile.
    void callerKeepsRunningWhileTheKeychainWaits()
    {
        auto store = std::make_shared<BlockingCredentialStore>();
        store->memory->save(QStringLiteral("secret"), account);
        store->holdReads = true;
        KeychainThread keychain(store);
        bool timerRan = false;
        QTimer::singleShot(10ms, [&] {
            timerRan = true;
            store->release.release();
        });
        const auto outcome = settle(keychain.read(account));
        QVERIFY(timerRan);
        QCOMPARE(store->unreleased.load(), 0);
        QCOMPARE(outcome.value, std::optional<QString>(QStringLiteral("secret")));
    }

    void answersAndErrorsComeBack()
    {
        auto store = std::make_shared<MemoryCredentialStore>();
        KeychainThread keychain(store);
        QVERIFY(settle(keychain.save(QStringLiteral("one"), account)).succeeded());
        QCOMPARE(settle(keychain.read(account)).value, std::optional<QString>(QStringLiteral("one")));
        QCOMPARE(settle(keychain.read(QStringLiteral("other"))).errorAs<KeychainError>(), KeychainError::notFound());
        store->saveFailure = KeychainError::fromStatus(-25308);
        QCOMPARE(settle(keychain.save(QStringLiteral("two"), account)).errorAs<KeychainError>(),
            KeychainError::fromStatus(-25308));
        QVERIFY(settle(keychain.remove(account)).succeeded());
        QVERIFY(store->items().isEmpty());
    }

    // What the caller was told is what a later read finds, however late the
    // keychain answers.
    void timedOutCallsLeaveNoLaterSurprise_data()
    {
        QTest::addColumn<QString>("held"); // the operation that waits for the keychain: read, save or remove
        QTest::addColumn<QString>("operation"); // the call that times out
        QTest::addColumn<std::optional<QString>>("stored"); // what a later read finds
        QTest::addColumn<QStringList>("log"); // what reached the store, after the held call
        // Nothing this thread saw before it: the account is emptied.
        QTest::newRow("save that ends after its caller gave up is undone")
            << "save"
            << "save" << std::optional<QString>() << QStringList { "save:A", "remove:A" };
        QTest::newRow("save queued behind a stuck call never runs")
            << "read"
            << "save" << std::optional<QString>(QStringLiteral("old")) << QStringList { "read:A" };
        QTest::newRow("removal queued behind a stuck call never runs")
            << "read"
            << "remove" << std::optional<QString>(QStringLiteral("old")) << QStringList { "read:A" };
        // The caller was told the removal may not have happened and repeats it.
        QTest::newRow("removal that ends late stays done")
            << "remove"
            << "remove" << std::optional<QString>() << QStringList { "remove:A" };
        QTest::newRow("read that ends late changes nothing")
            << "read"
            << "read" << std::optional<QString>(QStringLiteral("old")) << QStringList { "read:A" };
    }

    void timedOutCallsLeaveNoLaterSurprise()
    {
        QFETCH(QString, held);
        QFETCH(QString, operation);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, log);
        auto store = std::make_shared<BlockingCredentialStore>();
        store->memory->save(QStringLiteral("old"), account);
        const qsizetype before = store->memory->log().size();
        (held == QLatin1String("read")          ? store->holdReads
                : held == QLatin1String("save") ? store->holdSaves
                                                : store->holdRemovals)
            = true;
        KeychainThread keychain(store, 50ms);

        // A read of another kind keeps the keychain busy, so the call waits in the queue.
        std::optional<QCoro::Task<>> stuck;
        if (held != operation) {
            stuck.emplace(discard(keychain.read(account)));
            QVERIFY(store->entered.tryAcquire(1, 10'000));
        }
        std::optional<QCoro::Task<>> call;
        if (operation == QLatin1String("save"))
            call.emplace(keychain.save(QStringLiteral("new"), account));
        else if (operation == QLatin1String("remove"))
            call.emplace(keychain.remove(account));
        else
            call.emplace(discard(keychain.read(account)));
        // Otherwise the call itself is what the keychain holds: it times out while it runs.
        if (!stuck)
            QVERIFY(store->entered.tryAcquire(1, 10'000));
        const std::exception_ptr error = settle(std::move(*call)).error;
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const KeychainError& keychainError) {
            QCOMPARE(keychainError, KeychainThread::timedOut());
            QCOMPARE(keychainError.errorDescription(),
                QStringLiteral("Keychain access failed (%1): The keychain did not answer in time.")
                    .arg(KeychainThread::timedOut().code()));
        }

        // The keychain answers at last.
        store->holdReads = store->holdSaves = store->holdRemovals = false;
        store->release.release();
        if (stuck)
            settle(std::move(*stuck));
        drain(keychain);
        QCOMPARE(store->unreleased.load(), 0);
        QCOMPARE(store->memory->items().value(account), stored.value_or(QString()));
        QCOMPARE(store->memory->items().contains(account), stored.has_value());
        QStringList expected;
        for (QString entry : log)
            expected << entry.replace(QLatin1String(":A"), QLatin1Char(':') + account);
        expected << QStringLiteral("read:drain");
        QCOMPARE(store->memory->log().mid(before), expected);
    }

    // A save given up on gives the account back the value of the last save
    // that was reported as done, not an empty account.
    void undoneSaveKeepsTheLastReportedValue()
    {
        auto store = std::make_shared<BlockingCredentialStore>();
        KeychainThread keychain(store, 50ms);
        QVERIFY(settle(keychain.save(QStringLiteral("one"), account)).succeeded());
        store->holdSaves = true;
        QCoro::Task<> late = keychain.save(QStringLiteral("two"), account);
        QVERIFY(store->entered.tryAcquire(1, 10'000));
        const auto outcome = settle(std::move(late));
        QCOMPARE(outcome.errorAs<KeychainError>(), KeychainThread::timedOut());
        store->holdSaves = false;
        store->release.release();
        drain(keychain);
        QCOMPARE(store->memory->items().value(account), QStringLiteral("one"));
        QCOMPARE(settle(keychain.read(account)).value, std::optional<QString>(QStringLiteral("one")));
    }

private:
    static QCoro::Task<> discard(QCoro::Task<QString> task) { co_await std::move(task); }
};

std::unique_ptr<QObject> makeKeychainThreadTest()
{
    return std::make_unique<TestKeychainThread>();
}

#include "tst_KeychainThread.moc"
