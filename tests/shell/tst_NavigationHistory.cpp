/*
 * Checks how NavigationHistory keeps a list of visited places and a cursor into it: when a record
 * adds, replaces, drops or cuts entries, and what a move does. The tests drive the history
 * directly and, where moves matter, give it a FakeNavigator, which notes each place it is asked to
 * restore and can hold the restore open. Moves finish through coroutines, so a test that wants its
 * next record kept first waits until restoring() is back at zero, because records made before that
 * are dropped.
 */
#include "TestRegistry.h"
#include "app/NavigationHistory.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QtTest>

#include <memory>

using namespace zelmor;

// QFETCH and addColumn carry a ZelmorLocation through Qt's meta-type system, and the macro has to
// stand outside every namespace.
Q_DECLARE_METATYPE(zelmor::ZelmorLocation)

namespace {

// Restores places on request; a held navigation finishes only when released.
class FakeNavigator : public QObject, public NavigationHistoryNavigator {
public:
    FakeNavigator() { m_gate.start(); }
    QCoro::Task<> navigateToLocation(ZelmorLocation location) override
    {
        // Noted before any waiting, so visited has the request even while the restore is held.
        visited << location;
        if (hold) {
            // All held calls wait on the same gate, so one release() finishes them together.
            QFuture<void> released = m_gate.future();
            co_await released;
        }
    }
    // Works once: the promise stays finished, so a later held navigation would no longer wait.
    void release() { m_gate.finish(); }

    QList<ZelmorLocation> visited;
    bool hold = false;

private:
    QPromise<void> m_gate;
};

ZelmorLocation section(PrimarySection s)
{
    return ZelmorLocation::ofSection(s);
}

// A null chat gives a location without a chat, while "" gives one whose chat is present but empty;
// the hash test relies on that difference.
ZelmorLocation worktree(const char* id, const char* chat = nullptr)
{
    return ZelmorLocation::ofWorktree(
        QString::fromLatin1(id), chat ? std::optional<QString>(QString::fromLatin1(chat)) : std::nullopt);
}

// A history of five entries with the cursor on the third, a worktree without a chat.
void fillFive(NavigationHistory& history)
{
    // No two neighbours are equal, so each record adds an entry; the last leaves the cursor at 4,
    // and tests call move(2) to reach w1.
    history.record(section(PrimarySection::automations));
    history.record(section(PrimarySection::repos));
    history.record(worktree("w1"));
    history.record(section(PrimarySection::workers));
    history.record(section(PrimarySection::assistant));
}

} // namespace

class tst_NavigationHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newHistoryIgnoresMoves()
    {
        NavigationHistory history;
        FakeNavigator navigator;
        history.setNavigator(&navigator);
        QVERIFY(!history.canGoBack());
        QVERIFY(!history.canGoForward());
        history.move(0);
        QCOMPARE(history.cursor(), -1);
        QVERIFY(navigator.visited.isEmpty());
    }

    void recordsMoveTheCursorAndFlags()
    {
        NavigationHistory history;
        QSignalSpy back(&history, &NavigationHistory::canGoBackChanged);
        history.record(section(PrimarySection::worktrees));
        QCOMPARE(history.cursor(), 0);
        QVERIFY(!history.canGoBack());
        QCOMPARE(back.count(), 0);
        history.record(section(PrimarySection::repos));
        QCOMPARE(history.cursor(), 1);
        QVERIFY(history.canGoBack());
        QCOMPARE(back.count(), 1);
        // The place already current changes nothing.
        history.record(section(PrimarySection::repos));
        QCOMPARE(history.entries().size(), 2);
    }

    void chatOfTheCurrentWorktreeReplacesItsEntry_data()
    {
        QTest::addColumn<ZelmorLocation>("current");
        QTest::addColumn<ZelmorLocation>("next");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("worktree then its chat") << worktree("w1") << worktree("w1", "c1") << true;
        QTest::newRow("chat cleared again") << worktree("w1", "c1") << worktree("w1") << true;
        // Both sides name a chat here, so this is a new place; in the two rows above, one side has
        // none.
        QTest::newRow("another chat of the worktree") << worktree("w1", "c1") << worktree("w1", "c2") << false;
        QTest::newRow("another worktree") << worktree("w1") << worktree("w2") << false;
    }

    void chatOfTheCurrentWorktreeReplacesItsEntry()
    {
        QFETCH(ZelmorLocation, current);
        QFETCH(ZelmorLocation, next);
        QFETCH(bool, replaces);
        NavigationHistory history;
        history.record(section(PrimarySection::automations));
        history.record(current);
        history.record(next);
        // automations and current make two entries; a replacing next keeps two, an added one makes
        // three.
        QCOMPARE(history.entries().size(), replaces ? 2 : 3);
        QVERIFY(history.entries().last() == next);
    }

    void replacingInTheMiddleKeepsTheForwardEntries()
    {
        NavigationHistory history;
        FakeNavigator navigator;
        history.setNavigator(&navigator);
        fillFive(history);
        history.move(2);
        // A record made while the restore still runs would be dropped.
        QTRY_COMPARE(history.restoring(), 0);
        history.record(worktree("w1", "c1"));
        QCOMPARE(history.entries().size(), 5);
        QCOMPARE(history.cursor(), 2);
        QVERIFY(history.canGoForward());
        QVERIFY(history.entries().at(2) == worktree("w1", "c1"));
    }

    void recordingInTheMiddleCutsTheForwardEntries()
    {
        NavigationHistory history;
        FakeNavigator navigator;
        history.setNavigator(&navigator);
        fillFive(history);
        history.move(2);
        QTRY_COMPARE(history.restoring(), 0);
        history.record(worktree("w9"));
        // Entries 3 and 4 go, and w9 follows the three kept: 3 + 1 = 4, with the cursor on index
        // 3.
        QCOMPARE(history.entries().size(), 4);
        QCOMPARE(history.cursor(), 3);
        QVERIFY(!history.canGoForward());
        QVERIFY(history.entries().at(3) == worktree("w9"));
    }

    void keepsTheNewestFifty()
    {
        NavigationHistory history;
        // Ids run from 0 to 49 and differ, since recording the current place again adds nothing.
        for (int i = 0; i < NavigationHistory::capacity; ++i)
            history.record(worktree(QByteArray::number(i).constData()));
        QCOMPARE(history.cursor(), 49);
        history.record(worktree("newest"));
        QCOMPARE(history.entries().size(), 50);
        QCOMPARE(history.cursor(), 49);
        // The 51st record pushed out id 0, so the list starts at 1 and the cursor stays on index
        // 49.
        QVERIFY(history.entries().first() == worktree("1"));
        QVERIFY(history.entries().last() == worktree("newest"));
    }

    void moveWithoutNavigatorChangesNothing()
    {
        NavigationHistory history;
        auto navigator = std::make_unique<FakeNavigator>();
        history.setNavigator(navigator.get());
        fillFive(history);
        // The history was given a plain pointer; once the navigator is destroyed, move(1) must
        // neither move the cursor nor start a restore.
        navigator.reset();
        history.move(1);
        QCOMPARE(history.cursor(), 4);
        QCOMPARE(history.restoring(), 0);
    }

    void recordsDuringARestoreAreDropped()
    {
        NavigationHistory history;
        FakeNavigator navigator;
        navigator.hold = true;
        history.setNavigator(&navigator);
        fillFive(history);
        history.move(3);
        history.move(2);
        // The flags change at once, before the place is restored.
        QCOMPARE(history.cursor(), 2);
        QVERIFY(history.canGoForward());
        QCOMPARE(history.restoring(), 2);
        history.record(worktree("during"));
        QCOMPARE(history.entries().size(), 5);
        navigator.release();
        // release() only finishes the gate; the waiting coroutines resume while QTRY_COMPARE runs
        // the event loop.
        QTRY_COMPARE(history.restoring(), 0);
        QCOMPARE(navigator.visited.size(), 2);
        QVERIFY(navigator.visited.at(0) == section(PrimarySection::workers));
        QVERIFY(navigator.visited.at(1) == worktree("w1"));
        history.record(worktree("after"));
        QCOMPARE(history.entries().size(), 4);
        QVERIFY(history.entries().last() == worktree("after"));
    }

    void clearStartsOver()
    {
        NavigationHistory history;
        fillFive(history);
        history.clear();
        QVERIFY(!history.canGoBack());
        QVERIFY(!history.canGoForward());
        QCOMPARE(history.cursor(), -1);
        history.record(worktree("w1"));
        QCOMPARE(history.cursor(), 0);
    }

    void locationsCompareByCase()
    {
        QVERIFY(worktree("w1") != worktree("w1", "c1"));
        QVERIFY(section(PrimarySection::worktrees) != worktree("w1"));
        QVERIFY(worktree("w1", "c1") == worktree("w1", "c1"));
        QCOMPARE(qHash(worktree("w1", "c1")), qHash(worktree("w1", "c1")));
        // A missing chat and an empty one must go into the hash differently, not just compare as
        // different.
        QVERIFY(qHash(worktree("w1")) != qHash(worktree("w1", "")));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_NavigationHistory)
#include "tst_NavigationHistory.moc"
