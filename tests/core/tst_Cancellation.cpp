/*
 * Drives sleeps, cancellation tokens, bounded waits, keyed tasks and detached tasks through a real
 * event loop and checks how each one ends. The small coroutines at the top stand in for real work:
 * they sleep with a token first and act afterwards, so a cancelled run leaves no trace in the list
 * or value the test looks at. Tests that need a task's outcome settle it, while those about tasks
 * running by themselves spin the event loop until a condition holds. Cancelling only schedules
 * callbacks, so a test must let the loop run before it counts them.
 */
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "core/CancellableSleep.h"
#include "core/Cancellation.h"
#include "core/KeyedTask.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;
using namespace std::chrono_literals;

namespace {

// Loads "a value for key": sleeps, then records the key unless cancelled.
QCoro::Task<> loadInto(QStringList* applied, QString key, std::chrono::milliseconds delay, CancellationToken token)
{
    // A cancelled sleep throws OperationCancelled here, so the key is never appended. Key and
    // token are taken by value because the coroutine goes on after its caller's expressions are
    // gone; the list behind the pointer must outlive the run.
    co_await sleepFor(delay, token);
    applied->append(key);
}

// A negative value selects the failing path: after the delay it throws instead of returning.
// Cancelling during the delay ends it with OperationCancelled before the value is looked at.
QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, int value, CancellationToken token)
{
    co_await sleepFor(delay, token);
    if (value < 0)
        throw std::runtime_error("no answer");
    co_return value;
}

// Sets the flag before its first suspension, so a caller can tell that the body began without
// running the event loop. The -1 then makes the inner task throw about 1 ms later, and the error
// passes through this one.
QCoro::Task<> failSoon(bool* started)
{
    *started = true;
    co_await answerAfter(1ms, -1, {});
}

// A type of its own, so that a passed limit can't be confused with a task's error or a
// cancellation.
struct TimedOut : std::exception { };

// A pane whose load applies its result to itself after a wait.
class Pane : public QObject {
public:
    QStringList applied;
    // Static, with a QPointer in place of this: the pane may be destroyed during the sleep, and
    // the QPointer then turns null.
    static QCoro::Task<> load(QPointer<Pane> pane, CancellationToken token)
    {
        co_await sleepFor(20ms, token);
        // The check has to come after the wait, since a pane alive before it may be gone by now.
        requireAlive(pane)->applied.append(QStringLiteral("loaded"));
    }
};

// Returns as soon as the condition holds, so the timeout costs time only on failure. The condition
// is asked once more at the end, which counts a change made by the last round of events; it must
// therefore bear being called repeatedly.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 2000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

class TestCancellation : public QObject {
    Q_OBJECT

private slots:
    void sleepEndsAfterItsDuration();
    void sleepEndsEarlyWhenCancelled_data();
    void sleepEndsEarlyWhenCancelled();
    void callbacksRunOnceFromTheEventLoop();
    void resetOrDestroyedContextSilencesTheCallback();
    void defaultTokenIsNeverCancelled();
    void boundedWait_data();
    void boundedWait();
    void keyedTaskCancelsItsPredecessorWhenTheKeyChanges();
    void keyedTaskKeepsARunOfTheSameKey();
    void keyedTaskCancelsWhenDestroyed();
    void guardEndsTheTaskQuietlyOnceTheObjectIsGone();
    void detachedTaskLogsOtherErrors();
};

void TestCancellation::sleepEndsAfterItsDuration()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(settle(sleepFor(30ms)).succeeded());
    // One millisecond below the 30 asked for leaves room for rounding to whole milliseconds.
    QVERIFY(elapsed.elapsed() >= 29);
}

void TestCancellation::sleepEndsEarlyWhenCancelled_data()
{
    QTest::addColumn<bool>("cancelBefore");
    QTest::newRow("cancelled while sleeping") << false;
    QTest::newRow("cancelled before it starts") << true;
}

void TestCancellation::sleepEndsEarlyWhenCancelled()
{
    QFETCH(bool, cancelBefore);
    CancellationSource source;
    if (cancelBefore)
        source.cancel();
    else
        QTimer::singleShot(10, [&source] { source.cancel(); });
    // An hour's sleep that settles at all has ended early; how soon depends
    // on the machine, so the test does not time it.
    const auto outcome = settle(sleepFor(1h, source.token()));
    QVERIFY(outcome.errorAs<OperationCancelled>());
}

void TestCancellation::callbacksRunOnceFromTheEventLoop()
{
    CancellationSource source;
    QObject context;
    int runs = 0;
    const CancellationRegistration registration = source.token().onCancel(&context, [&runs] { ++runs; });
    source.cancel();
    QCOMPARE(runs, 0); // never inside cancel()
    QVERIFY(source.token().isCancelled());
    QVERIFY(spinUntil([&] { return runs == 1; }));
    // A second cancel must not queue the callback again; the events processed next would show an
    // extra run.
    source.cancel();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);

    // Registering on a token that is already cancelled runs the callback too.
    int late = 0;
    const CancellationRegistration lateRegistration = source.token().onCancel(&context, [&late] { ++late; });
    QVERIFY(spinUntil([&] { return late == 1; }));
}

void TestCancellation::resetOrDestroyedContextSilencesTheCallback()
{
    CancellationSource source;
    int runs = 0;
    CancellationRegistration reset = source.token().onCancel(qApp, [&runs] { ++runs; });
    auto context = std::make_unique<QObject>();
    const CancellationRegistration orphan = source.token().onCancel(context.get(), [&runs] { ++runs; });
    // Both registrations are still in place here, so both callbacks are due when one is reset and
    // the other loses its context.
    source.cancel();
    reset.reset(); // after cancel(), before the event loop ran it
    context.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

void TestCancellation::defaultTokenIsNeverCancelled()
{
    const CancellationToken token;
    QVERIFY(!token.isCancelled());
    token.throwIfCancelled();
    QObject context;
    const CancellationRegistration registration = token.onCancel(&context, [] { QFAIL("never cancelled"); });
}

void TestCancellation::boundedWait_data()
{
    QTest::addColumn<int>("taskMs");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("cancelAfterMs");
    QTest::addColumn<QString>("expected");

    // The two -1 entries differ: as a value it makes the task throw, as cancelAfterMs it means no
    // cancellation.
    QTest::newRow("answer within the limit") << 5 << 42 << 2000 << -1 << "42";
    QTest::newRow("error within the limit passes through") << 5 << -1 << 2000 << -1 << "error";
    QTest::newRow("limit passes first") << 60000 << 42 << 20 << -1 << "timeout";
    QTest::newRow("cancelled first") << 60000 << 42 << 60000 << 10 << "cancelled";
}

void TestCancellation::boundedWait()
{
    QFETCH(int, taskMs);
    QFETCH(int, value);
    QFETCH(int, limitMs);
    QFETCH(int, cancelAfterMs);
    QFETCH(QString, expected);

    CancellationSource lifetime; // ends the abandoned task at the end of the row
    CancellationSource source;
    if (cancelAfterMs >= 0)
        QTimer::singleShot(cancelAfterMs, [&source] { source.cancel(); });
    // The task gets the lifetime token, not the source's, so in the last row the cancellation
    // after 10 ms must be noticed by awaitWithin itself while the task would sleep on for 60000
    // ms.
    const auto outcome = settle(awaitWithin(answerAfter(std::chrono::milliseconds(taskMs), value, lifetime.token()),
        std::chrono::milliseconds(limitMs), source.token(), [] { return std::make_exception_ptr(TimedOut()); }));
    if (expected == QStringLiteral("42"))
        QCOMPARE(outcome.value, 42);
    else if (expected == QStringLiteral("error"))
        QVERIFY(outcome.errorAs<std::runtime_error>());
    else if (expected == QStringLiteral("timeout"))
        QVERIFY(outcome.errorAs<TimedOut>());
    else
        QVERIFY(outcome.errorAs<OperationCancelled>());
    // After a timeout or cancellation the task may still be asleep; this wakes it, and the events
    // let it finish before the row's locals go.
    lifetime.cancel();
    QCoreApplication::processEvents();
}

void TestCancellation::keyedTaskCancelsItsPredecessorWhenTheKeyChanges()
{
    QStringList applied;
    KeyedTask<QString> task;
    QVERIFY(task.start(QStringLiteral("chat-a"),
        [&applied](CancellationToken token) { return loadInto(&applied, QStringLiteral("chat-a"), 30ms, token); }));
    QVERIFY(task.start(QStringLiteral("chat-b"),
        [&applied](CancellationToken token) { return loadInto(&applied, QStringLiteral("chat-b"), 30ms, token); }));
    QCOMPARE(task.currentKey(), QStringLiteral("chat-b"));
    QVERIFY(spinUntil([&] { return !task.isRunning(); }));
    // The first load started earlier with the same 30 ms delay, so without the cancellation its
    // key would normally be in the list too.
    QCOMPARE(applied, QStringList { QStringLiteral("chat-b") });
}

void TestCancellation::keyedTaskKeepsARunOfTheSameKey()
{
    QStringList applied;
    KeyedTask<QString> task;
    const auto body
        = [&applied](CancellationToken token) { return loadInto(&applied, QStringLiteral("chat-a"), 20ms, token); };
    QVERIFY(task.start(QStringLiteral("chat-a"), body));
    // False means the running load was kept and this body was not started, hence the single entry
    // below.
    QVERIFY(!task.start(QStringLiteral("chat-a"), body));
    QVERIFY(spinUntil([&] { return !task.isRunning(); }));
    QCOMPARE(applied.size(), 1);

    // Once the run has ended, the same key starts again.
    QVERIFY(task.start(QStringLiteral("chat-a"), body));
    QVERIFY(spinUntil([&] { return !task.isRunning(); }));
    QCOMPARE(applied.size(), 2);
}

void TestCancellation::keyedTaskCancelsWhenDestroyed()
{
    QStringList applied;
    {
        // The list is declared outside this block because the body refers to it and could outlive
        // the task object.
        KeyedTask<int> task;
        task.start(
            1, [&applied](CancellationToken token) { return loadInto(&applied, QStringLiteral("1"), 20ms, token); });
    }
    QTest::qWait(60);
    QVERIFY(applied.isEmpty());
}

void TestCancellation::guardEndsTheTaskQuietlyOnceTheObjectIsGone()
{
    auto pane = std::make_unique<Pane>();
    // The empty token can't be cancelled, so only the guard on the pane can stop this load.
    runDetached(Pane::load(QPointer<Pane>(pane.get()), {}), "pane load");
    pane.reset(); // closed while the load waits
    QTest::qWait(60); // no crash, no warning: the task ended quietly

    auto kept = std::make_unique<Pane>();
    runDetached(Pane::load(QPointer<Pane>(kept.get()), {}), "pane load");
    QVERIFY(spinUntil([&] { return !kept->applied.isEmpty(); }));
}

void TestCancellation::detachedTaskLogsOtherErrors()
{
    // The failure is logged once the task's timer has fired, which on a busy
    // machine can be long after any fixed wait: wait for the warning itself.
    static QStringList warnings;
    // The list is static because a message handler is a plain function pointer, so its lambda
    // can't capture a local.
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
              if (type == QtWarningMsg)
                  warnings.append(message);
          });
    bool started = false;
    runDetached(failSoon(&started), "answer");
    QVERIFY(started);
    const bool logged
        = spinUntil([] { return warnings.contains(QStringLiteral("Detached task answer failed: no answer")); }, 60000);
    // Put back before the check, because a failing QVERIFY2 returns at once and would leave the
    // handler installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY2(logged, qPrintable(warnings.join(QLatin1Char('\n'))));
}

ZELMOR_REGISTER_GUILESS_TEST(TestCancellation)
#include "tst_Cancellation.moc"
