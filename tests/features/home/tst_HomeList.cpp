/*
 * Checks the computations behind the home list: a task's timestamp and state, day sections in a
 * time zone, filtering, the row budget and the HomeListMemo that caches results between calls;
 * helpers for remote paths, version text and ages come last. The memo tests follow one path:
 * tasks, a parallel list of timestamps, a filter, a repository index and day boundaries go in, and
 * sections come out. The current time and the zone are passed in, so results do not hang on the
 * machine's clock. Qt Test runs a function once per row of the function with the same name plus
 * _data.
 */
#include "TestRegistry.h"
#include "features/home/HomeList.h"
#include "features/settings/SettingsTexts.h"

#include <QDateTime>
#include <QTest>

using namespace zelmor;

namespace {

// Declared ahead of at(), which uses it as its default zone.
const QTimeZone utc = QTimeZone::utc();

// Turns a wall-clock time in a zone into milliseconds since 1970. The same arguments give
// different instants in different zones: 00:30 on 31 March 2025 in Berlin is 22:30 on 30 March in
// UTC.
qint64 at(int y, int mo, int d, int h, int mi, const QTimeZone& zone = utc, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), zone).toMSecsSinceEpoch();
}

// Sets the fields that filtering and sorting look at. An archived task gets no archivedAt here, so
// a test that needs one must set it afterwards. The default name contains "Task", which the memo
// tests rely on when they search for "task".
Worktree task(const QString& id, qint64 createdAt = 0, WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.name = QStringLiteral("Task ") + id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = status;
    value.createdAt = createdAt;
    return value;
}

// The chats share the id "c", which does no harm where only their status and times are compared.
// Without lastEventAt, the creation time is the only time a chat has.
Chat chat(ChatStatus status, qint64 createdAt = 0, std::optional<qint64> lastEventAt = std::nullopt)
{
    Chat value;
    value.id = QStringLiteral("c");
    value.status = status;
    value.createdAt = createdAt;
    value.lastEventAt = lastEventAt;
    return value;
}

Repo repo(const QString& id, const QString& name)
{
    Repo value;
    value.id = id;
    value.name = name;
    return value;
}

// Reduces tasks to their ids in list order, so a comparison checks both which tasks are present
// and how they are sorted.
QStringList ids(const QList<Worktree>& list)
{
    QStringList result;
    for (const Worktree& value : list)
        result << value.id;
    return result;
}

// Builds a section with made-up rows. A negative count means "as many as there are rows"; passing
// another value describes a section whose rows have already been cut.
HomeListSection section(const QString& title, int rows, int count = -1)
{
    HomeListSection value;
    value.title = title;
    for (int i = 0; i < rows; ++i)
        value.worktrees.append(task(title + QString::number(i)));
    value.count = count < 0 ? rows : count;
    return value;
}

} // namespace

class TestHomeList : public QObject {
    Q_OBJECT

private slots:
    void activityTime_data()
    {
        QTest::addColumn<Worktree>("worktree");
        QTest::addColumn<QList<Chat>>("chats");
        QTest::addColumn<qint64>("expected");

        Worktree archived = task("a", 100, WorktreeStatus::archived);
        // The chat's times, 900 and 1000, are both later than 500, so taking the latest time of
        // everything would give the wrong answer here.
        archived.archivedAt = 500;
        QTest::newRow("archived: its archive time, later chats ignored")
            << archived << QList<Chat> { chat(ChatStatus::idle, 900, 1000) } << qint64(500);
        QTest::newRow("archived without archive time: its creation")
            << task("a", 100, WorktreeStatus::archived) << QList<Chat> { chat(ChatStatus::idle, 900) } << qint64(100);
        QTest::newRow("no chats: its creation") << task("a", 100) << QList<Chat> {} << qint64(100);
        // The largest of 300, 400, 700, 10 and 600 is 700. It comes from a chat without any event,
        // so creation times count too, and the task's own 5000 is left out even though it is
        // larger.
        QTest::newRow("chats: the latest event or creation, not the task's own")
            << task("a", 5000)
            << QList<Chat> { chat(ChatStatus::idle, 300, 400), chat(ChatStatus::idle, 700),
                   chat(ChatStatus::idle, 10, 600) }
            << qint64(700);
    }

    void activityTime()
    {
        QFETCH(Worktree, worktree);
        QFETCH(QList<Chat>, chats);
        QFETCH(qint64, expected);
        QCOMPARE(HomeList::rowTimestamp(worktree, chats), expected);
    }

    // The rows pin down an order of precedence: an errored task, then a failed chat, then
    // provisioning, then a running chat, then a queued one, and ready when none of these applies.
    // Most rows hold two competing states so that swapping two checks makes one of them fail.
    void derivedState_data()
    {
        QTest::addColumn<WorktreeStatus>("status");
        QTest::addColumn<QList<ChatStatus>>("chats");
        QTest::addColumn<HomeTaskState>("expected");

        using S = WorktreeStatus;
        using C = ChatStatus;
        using H = HomeTaskState;
        QTest::newRow("errored task") << S::error << QList<C> { C::running } << H::error;
        QTest::newRow("no chats, provisioning") << S::provisioning << QList<C> {} << H::provisioning;
        // Archived is not a state of its own here: without chats such a task counts as ready.
        QTest::newRow("no chats, archived") << S::archived << QList<C> {} << H::ready;
        QTest::newRow("failed chat outranks provisioning") << S::provisioning << QList<C> { C::failed } << H::error;
        QTest::newRow("provisioning outranks a running chat")
            << S::provisioning << QList<C> { C::running } << H::provisioning;
        QTest::newRow("running outranks queued") << S::ready << QList<C> { C::queued, C::running } << H::running;
        QTest::newRow("queued") << S::ready << QList<C> { C::idle, C::queued } << H::queued;
        QTest::newRow("idle chats") << S::ready << QList<C> { C::idle, C::archived } << H::ready;
    }

    void derivedState()
    {
        QFETCH(WorktreeStatus, status);
        QFETCH(QList<ChatStatus>, chats);
        QFETCH(HomeTaskState, expected);
        QList<Chat> list;
        for (ChatStatus value : chats)
            list.append(chat(value));
        // The task's id and creation time are fixed, since the result is expected to follow from
        // its status and the chats alone.
        QCOMPARE(HomeTaskStates::derive(task("a", 0, status), list), expected);
    }

    void dayTitles_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("expected");

        // Thursday 13 March 2025, 15:00 UTC.
        const qint64 now = at(2025, 3, 13, 15, 0);
        // Midnight itself belongs to the day it starts, so the lower bound of a day is inclusive.
        QTest::newRow("earlier today") << QByteArray("UTC") << now << at(2025, 3, 13, 0, 0) << QStringLiteral("Today");
        // A time after now has no title of its own and falls under Today, for example when another
        // machine's clock runs ahead.
        QTest::newRow("in the future") << QByteArray("UTC") << now << at(2025, 3, 20, 9, 0) << QStringLiteral("Today");
        QTest::newRow("23:59 the day before")
            << QByteArray("UTC") << now << at(2025, 3, 12, 23, 59) << QStringLiteral("Yesterday");
        QTest::newRow("midnight two days before")
            << QByteArray("UTC") << now << at(2025, 3, 11, 0, 0) << QStringLiteral("2 days ago");
        // Seven days have relative titles: today is 13 March and the sixth day before it starts on
        // 7 March at 00:00. One millisecond earlier, in the next row, is 6 March and gets a date.
        QTest::newRow("start of six days before")
            << QByteArray("UTC") << now << at(2025, 3, 7, 0, 0) << QStringLiteral("6 days ago");
        QTest::newRow("a millisecond earlier: the date")
            << QByteArray("UTC") << now << at(2025, 3, 7, 0, 0) - 1 << QStringLiteral("Thu 6 Mar");
        QTest::newRow("a Sunday") << QByteArray("UTC") << now << at(2025, 3, 2, 12, 0) << QStringLiteral("Sun 2 Mar");
        // The year is added only when it differs from the year of now, so 2 March 2025 appears
        // without one and 27 December 2024 with one.
        QTest::newRow("an earlier year") << QByteArray("UTC") << now << at(2024, 12, 27, 8, 0)
                                         << QStringLiteral("Fri 27 Dec 2024");
        // Times before 1970 are negative. Cutting -1 ms down to whole seconds by dropping the
        // fraction would give 0, which is already 1 January 1970, so rounding has to go towards
        // the past.
        QTest::newRow("a millisecond before 1970")
            << QByteArray("UTC") << now << qint64(-1) << QStringLiteral("Wed 31 Dec 1969");
        QTest::newRow("a second and a half before 1970")
            << QByteArray("UTC") << now << qint64(-1500) << QStringLiteral("Wed 31 Dec 1969");
        QTest::newRow("the first moment of 1970")
            << QByteArray("UTC") << now << qint64(0) << QStringLiteral("Thu 1 Jan 1970");

        // Berlin moved to summer time on Sunday 30 March 2025 (that day had 23 hours).
        const QTimeZone berlin("Europe/Berlin");
        // Noon on Tuesday puts the 23-hour Sunday two days back, inside the range that has
        // relative titles.
        const qint64 tuesday = at(2025, 4, 1, 12, 0, berlin);
        QTest::newRow("daylight saving: just after the short day's end")
            << QByteArray("Europe/Berlin") << tuesday << at(2025, 3, 31, 0, 30, berlin) << QStringLiteral("Yesterday");
        QTest::newRow("daylight saving: the short day's last hour")
            << QByteArray("Europe/Berlin") << tuesday << at(2025, 3, 30, 23, 30, berlin)
            << QStringLiteral("2 days ago");
        QTest::newRow("daylight saving: the short day's first minute")
            << QByteArray("Europe/Berlin") << tuesday << at(2025, 3, 30, 0, 0, berlin) << QStringLiteral("2 days ago");
        // Counting back in steps of 24 hours would fail here. Two such steps from midnight on 1
        // April reach 23:00 on 29 March, not midnight on 30 March, so 23:59 on the 29th would be
        // titled "2 days ago".
        QTest::newRow("daylight saving: the evening before it")
            << QByteArray("Europe/Berlin") << tuesday << at(2025, 3, 29, 23, 59, berlin)
            << QStringLiteral("3 days ago");
        QTest::newRow("daylight saving day as a date")
            << QByteArray("Europe/Berlin") << at(2025, 4, 20, 12, 0, berlin) << at(2025, 3, 30, 3, 30, berlin)
            << QStringLiteral("Sun 30 Mar");
        // In UTC this instant is 22:30 on Sunday 30 March. The expected Monday shows that weekday
        // and date are both taken in the given zone.
        QTest::newRow("the local date, not the UTC one")
            << QByteArray("Europe/Berlin") << at(2025, 4, 20, 12, 0, berlin) << at(2025, 3, 31, 0, 30, berlin)
            << QStringLiteral("Mon 31 Mar");
    }

    void dayTitles()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, now);
        QFETCH(qint64, time);
        QFETCH(QString, expected);
        const QTimeZone timeZone(zone);
        // An unknown zone id gives an invalid QTimeZone. Stopping here makes a system without time
        // zone data fail on this line instead of with a puzzling title.
        QVERIFY(timeZone.isValid());
        QCOMPARE(HomeList::dayBoundaries(now, timeZone).title(time), expected);
    }

    // Entry 0 is the start of today and each following entry is one calendar day further back, so
    // starts[6] is 26 March for a now on 1 April.
    void boundariesAreLocalMidnightsAcrossDaylightSaving()
    {
        const QTimeZone berlin("Europe/Berlin");
        const HomeList::DayBoundaries days = HomeList::dayBoundaries(at(2025, 4, 1, 12, 0, berlin), berlin);
        QCOMPARE(days.starts.size(), 7);
        QCOMPARE(days.currentYear, 2025);
        QCOMPARE(days.starts[0], at(2025, 4, 1, 0, 0, berlin));
        QCOMPARE(days.starts[2], at(2025, 3, 30, 0, 0, berlin));
        // The distance from midnight on 30 March to midnight on 31 March is 23 hours, because the
        // clocks skipped an hour that morning.
        QCOMPARE(days.starts[1] - days.starts[2], qint64(23) * 3600 * 1000);
        QCOMPARE(days.starts[6], at(2025, 3, 26, 0, 0, berlin));
    }

    void sectionsOrderByTimeThenId()
    {
        const qint64 now = at(2025, 3, 13, 15, 0);
        const HomeList::DayBoundaries days = HomeList::dayBoundaries(now, utc);
        // The rows are given out of order, both by day and within a day, so the sorting must come
        // from daySections(). Three tasks share 9:00 to bring the ids into play.
        const QList<Worktree> rows { task("b", at(2025, 3, 13, 9, 0)), task("old", at(2025, 1, 5, 9, 0)),
            task("a", at(2025, 3, 13, 9, 0)), task("c", at(2025, 3, 13, 10, 0)), task("y", at(2025, 3, 12, 1, 0)),
            task("older", at(2025, 1, 4, 9, 0)), task("B", at(2025, 3, 13, 9, 0)) };
        const QList<HomeListSection> sections = HomeList::daySections(
            rows, [](const Worktree& w) { return w.createdAt; }, days);
        QStringList titles;
        for (const HomeListSection& s : sections)
            titles << s.title;
        // Older days get one section per date: 5 and 4 January stay apart, with the newer one
        // first. Days without tasks produce no section.
        QCOMPARE(titles,
            (QStringList { QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("Sun 5 Jan"),
                QStringLiteral("Sat 4 Jan") }));
        // Equal times by character codes: upper case before lower case.
        QCOMPARE(ids(sections[0].worktrees), (QStringList { "c", "B", "a", "b" }));
        // Task "c" leads because 10:00 is the latest time; the three tasks from 9:00 follow.
        QCOMPARE(sections[0].count, 4);
        QCOMPARE(sections[2].count, 1);
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("repoId");
        QTest::addColumn<bool>("showArchived");
        QTest::addColumn<QStringList>("expected");

        const QStringList all { "name", "branch", "repo", "source", "base", "gone", "other" };
        QTest::newRow("no filter") << QString() << QString() << true << all;
        QTest::newRow("spaces only filter nothing") << QStringLiteral("   \n") << QString() << true << all;
        // The matches are "Fix login", "bugfix/x", the repository "fixtures" and the label
        // "Prefix", so a hit may lie in the middle of a word. The base branch "fix/base" is not
        // searched.
        QTest::newRow("name, branch, repository name and source label, not base branch")
            << QStringLiteral("fix") << QString() << true << QStringList { "name", "branch", "repo", "source" };
        QTest::newRow("trimmed and case-insensitive")
            << QStringLiteral("  FIX ") << QString() << true << QStringList { "name", "branch", "repo", "source" };
        // The words are not searched one by one: the text "fix login" has to occur as it stands,
        // which leaves out the tasks that contain just "fix".
        QTest::newRow("the whole query as one piece")
            << QStringLiteral("fix login") << QString() << true << QStringList { "name" };
        QTest::newRow("archived hidden by status")
            << QString() << QString() << false << QStringList { "name", "branch", "repo", "source", "base", "other" };
        QTest::newRow("one repository") << QString() << QStringLiteral("r2") << true << QStringList { "other" };
        QTest::newRow("a repository without tasks") << QString() << QStringLiteral("nope") << true << QStringList {};
        QTest::newRow("repository and query")
            << QStringLiteral("fix") << QStringLiteral("r2") << true << QStringList {};
    }

    void filtering()
    {
        QFETCH(QString, query);
        QFETCH(QString, repoId);
        QFETCH(bool, showArchived);
        QFETCH(QStringList, expected);

        QList<Worktree> worktrees;
        // Returns a pointer to the task just added so that a caller can set further fields. The
        // next append may move the list's storage, so the pointer has to be used before add() is
        // called again.
        auto add = [&worktrees](const QString& id, const QString& name, const QString& branch, const QString& repoId) {
            // The list grows by one per call, so the times run 1000, 999, 998 and so on and no two
            // are equal.
            Worktree w = task(id, 1000 - worktrees.size());
            w.name = name;
            w.branch = branch;
            w.repoId = repoId;
            worktrees.append(w);
            return &worktrees.last();
        };
        add("name", "Fix login", "zelmor/a", "r1");
        add("branch", "Tidy", "bugfix/x", "r1");
        add("repo", "Tidy", "zelmor/c", "r3");
        add("source", "Tidy", "zelmor/d", "r1")->source = TaskSource { "linear", "Prefix", std::nullopt };
        add("base", "Tidy", "zelmor/e", "r1")->baseBranch = QStringLiteral("fix/base");
        // The pointer is kept across two statements, which works because the next add() comes
        // after both.
        Worktree* gone = add("gone", "Tidy", "zelmor/f", "r1");
        gone->status = WorktreeStatus::archived;
        gone->archivedAt = 999;
        add("other", "Tidy", "zelmor/g", "r2");
        QList<qint64> stamps;
        for (const Worktree& w : worktrees)
            stamps << w.createdAt;

        HomeListMemo memo;
        const auto& index = memo.indexedRepos({ repo("r1", "app"), repo("r2", "web"), repo("r3", "fixtures") });
        HomeListFilter filter { query, repoId.isEmpty() ? std::nullopt : std::optional<QString>(repoId), showArchived };
        // The boundaries are those of 1 January 1970, and the timestamps lie at most a second
        // after its midnight, so the day titles play no part in this test.
        const auto& sections = memo.filteredSections(worktrees, stamps, filter, index, HomeList::dayBoundaries(0, utc));
        QStringList kept;
        for (const HomeListSection& s : sections)
            kept << ids(s.worktrees);
        // Both lists are sorted because this test is about which tasks pass, not about their
        // order.
        kept.sort();
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        QCOMPARE(kept, sortedExpected);
        // When nothing matches, the result must have no sections at all, not sections without
        // rows; comparing ids alone would not tell the two apart.
        if (expected.isEmpty())
            QVERIFY(sections.isEmpty());
    }

    void archivedArePlacedByArchiveTime()
    {
        const qint64 now = at(2025, 3, 13, 15, 0);
        // Created in June 2024 but archived today at 8:00. By creation time it would get a section
        // of its own from last year; by archive time it stands in Today, below "b" from 9:00.
        Worktree archived = task("a", at(2024, 6, 1, 9, 0), WorktreeStatus::archived);
        archived.archivedAt = at(2025, 3, 13, 8, 0);
        const QList<Worktree> worktrees { archived, task("b", at(2025, 3, 13, 9, 0)) };
        HomeListMemo memo;
        const auto& index = memo.indexedRepos({});
        // Timestamps are matched to tasks by position, so the two lists must have the same length
        // and order.
        const QList<qint64> stamps { HomeList::rowTimestamp(worktrees[0], {}),
            HomeList::rowTimestamp(worktrees[1], {}) };
        const auto& sections = memo.filteredSections(
            worktrees, stamps, HomeListFilter { {}, {}, true }, index, HomeList::dayBoundaries(now, utc));
        QCOMPARE(sections.size(), 1);
        QCOMPARE(ids(sections[0].worktrees), (QStringList { "b", "a" }));
    }

    void budget_data()
    {
        QTest::addColumn<QList<HomeListSection>>("sections");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QStringList>("expected"); // "title:rows/count"
        QTest::addColumn<bool>("truncated");

        // A uses 8 of the 10 rows and B gets the remaining 2. The count stays 5, so the full size
        // of a cut section is still known.
        QTest::newRow("second section cut") << QList<HomeListSection> { section("A", 8), section("B", 5) } << 10
                                            << QStringList {} << QStringList { "A:8/8", "B:2/5" } << true;
        QTest::newRow("everything fits") << QList<HomeListSection> { section("A", 3), section("B", 2) } << 5
                                         << QStringList {} << QStringList { "A:3/3", "B:2/2" } << false;
        // With nothing left for B, the section is dropped entirely instead of staying with zero
        // rows, and truncated reports that rows are waiting.
        QTest::newRow("budget ends at a section's end, another follows")
            << QList<HomeListSection> { section("A", 3), section("B", 2) } << 3 << QStringList {}
            << QStringList { "A:3/3" } << true;
        // A collapsed section is kept with no rows and its full count. The budget of 6 therefore
        // goes to B with 5 rows and C with 1.
        QTest::newRow("collapsed before the end costs nothing")
            << QList<HomeListSection> { section("A", 4), section("B", 5), section("C", 2) } << 6 << QStringList { "A" }
            << QStringList { "A:0/4", "B:5/5", "C:1/2" } << true;
        // B has no rows to draw while it is collapsed, so more budget would reveal no further rows
        // and truncated stays false.
        QTest::newRow("collapsed after the budget ran out is left out, not truncated")
            << QList<HomeListSection> { section("A", 3), section("B", 5) } << 3 << QStringList { "B" }
            << QStringList { "A:3/3" } << false;
        QTest::newRow("no budget") << QList<HomeListSection> { section("A", 1) } << 0 << QStringList {}
                                   << QStringList {} << true;
    }

    void budget()
    {
        QFETCH(QList<HomeListSection>, sections);
        QFETCH(int, budget);
        QFETCH(QStringList, collapsed);
        QFETCH(QStringList, expected);
        QFETCH(bool, truncated);
        const HomeList::VisibleSections visible
            = HomeList::visibleSections(sections, budget, QSet<QString>(collapsed.begin(), collapsed.end()));
        QStringList got;
        // Writes each section as title, drawn rows and full count, so one string list comparison
        // covers all three and a failure prints them readably.
        for (const HomeListSection& s : visible.sections)
            got << QStringLiteral("%1:%2/%3").arg(s.title).arg(s.worktrees.size()).arg(s.count);
        QCOMPARE(got, expected);
        QCOMPARE(visible.truncated, truncated);
    }

    void rowsPerPage_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        // 20 rows for 440 points means 22 points a row. One point more begins another row, which
        // is counted in full. Zero, negative, infinite and NaN heights fall back to 10 rows.
        QTest::newRow("440 points") << 440.0 << 20;
        QTest::newRow("441 points rounds up") << 441.0 << 21;
        QTest::newRow("no height") << 0.0 << 10;
        QTest::newRow("negative") << -5.0 << 10;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 10;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 10;
    }

    void rowsPerPage()
    {
        QFETCH(double, height);
        QFETCH(int, rows);
        QCOMPARE(HomeList::rowsPerPage(height), rows);
        // Rounding comes before multiplying by the pages: 441 points and three pages give 21 * 3 =
        // 63 rows, whereas rounding the total height of 1323 points would give 61.
        QCOMPARE(HomeList::rowBudget(height, 3), rows * 3);
    }

    // A query typed key by key searches only what the last one kept; each step
    // must keep exactly what a fresh search keeps, in the same sections.
    void aQueryTypedKeyByKeyKeepsWhatAFreshSearchKeeps_data()
    {
        QTest::addColumn<QStringList>("steps"); // query|project|archived shown (1 or 0)
        // The last step goes back to "fi", so a result that was narrowed for "fix" must not be
        // reused for the shorter query.
        QTest::newRow("typing and deleting") << QStringList { "f|r1|1", "fi|r1|1", "fix|r1|1", "fi|r1|1" };
        QTest::newRow("from nothing") << QStringList { "||1", "b||1", "bu||1", "||1", "bug||1" };
        QTest::newRow("letter case and spaces") << QStringList { "FIX||1", "fix ||1", " fix b||1", "Fix B ||1" };
        // Results kept for r1 hold no task of r2, so the longer query in the second step must not
        // be narrowed from them. The third step then widens the project to all.
        QTest::newRow("project changes as the query grows") << QStringList { "fix|r1|1", "fix b|r2|1", "fix b||1" };
        // Task t03 is archived and named "fix BUG twice". The first step hides it, and the second
        // must find it again although its query extends the first.
        QTest::newRow("archived shown as the query grows") << QStringList { "fix||0", "fix b||1", "fix bu||0" };
        // "w" also matches "twice", while "we" and "web" match through the repository name. The
        // labels carry the numbers 1, 5, 9 and so on up to 29, so "issue 4" has to end with
        // nothing kept.
        QTest::newRow("repository and source names")
            << QStringList { "w||1", "we||1", "web||1", "iss||1", "issue 4||1" };
        // "fix a" keeps "Fix a bug" and "fix b" keeps "fix BUG twice". Neither query contains the
        // other, so searching within the previous result would find nothing.
        QTest::newRow("a query that only shares a start") << QStringList { "fix a||1", "fix b||1", "fix||1" };
        QTest::newRow("deleting back to queries typed before")
            << QStringList { "f||1", "fi||1", "fix||1", "fix b||1", "fix||1", "fi||1", "fix b||1", "fix bu||1" };
        QTest::newRow("the same query under other choices")
            << QStringList { "fix|r1|1", "fix||1", "fix|r1|0", "fix|r2|0", "fix|r1|1", "fix||0" };
        // "Fix a bug" is among the tasks kept for "bug" and for "fix", but it does not contain
        // "fix bug". Earlier results can narrow the candidates; the text itself still has to be
        // checked.
        QTest::newRow("a longer query holding two kept ones")
            << QStringList { "bug||1", "fix||1", "fix bug||1", "bug||1", "fix||1" };
        // Ten different queries pass before "a" returns, so the answer must be right whether its
        // earlier result was kept or dropped.
        QTest::newRow("more queries than are kept") << QStringList { "a||1", "b||1", "c||1", "d||1", "e||1", "f||1",
            "g||1", "h||1", "i||1", "j||1", "a||1", "ad||1", "a||1" };
        QTest::newRow("a query replaced by an unrelated one and back")
            << QStringList { "fix||1", "tidy||1", "page||1", "fix||1", "tidy||1" };
    }

    void aQueryTypedKeyByKeyKeepsWhatAFreshSearchKeeps()
    {
        QFETCH(QStringList, steps);
        const qint64 now = at(2025, 3, 13, 15, 0);
        QList<Worktree> worktrees;
        QList<qint64> stamps;
        const char* names[] = { "Fix a bug", "Fix the build", "Add a page", "fix BUG twice", "Tidy" };
        // The cycles of 5 names, 7 statuses, 3 repositories and 4 sources overlap differently from
        // task to task, which gives many combinations. Steps of 9 hours spread 30 tasks over
        // almost 11 days, so the sections include both relative titles and dates.
        for (int i = 0; i < 30; ++i) {
            Worktree w = task(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), now - qint64(i) * 9 * 3600 * 1000,
                i % 7 == 3 ? WorktreeStatus::archived : WorktreeStatus::ready);
            w.name = QString::fromLatin1(names[i % 5]);
            w.repoId = i % 3 == 0 ? QStringLiteral("r2") : QStringLiteral("r1");
            if (i % 4 == 1)
                w.source = TaskSource { QStringLiteral("issue"), QStringLiteral("Issue %1").arg(i), {} };
            worktrees << w;
            stamps << w.createdAt;
        }
        const QList<Repo> repos { repo("r1", "app"), repo("r2", "web") };
        const auto days = HomeList::dayBoundaries(now, utc);
        // This memo lives through all the steps and may build on earlier results. The one created
        // inside the loop has no history, so its answer serves as the reference.
        HomeListMemo typed;
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char('|'));
            const HomeListFilter filter { parts[0],
                parts[1].isEmpty() ? std::nullopt : std::optional<QString>(parts[1]), parts[2] == QLatin1String("1") };
            HomeListMemo fresh;
            const QList<HomeListSection> expected
                = fresh.filteredSections(worktrees, stamps, filter, fresh.indexedRepos(repos), days);
            const QList<HomeListSection> got
                = typed.filteredSections(worktrees, stamps, filter, typed.indexedRepos(repos), days);
            // The whole sections are compared, with titles, order and counts. The step is printed
            // on failure, because one table row runs several of them.
            QVERIFY2(got == expected, qPrintable(step));
        }
    }

    void theDrawnRowsAreTheFirstOfTheFilteredList_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("budget");
        QTest::addColumn<QStringList>("collapsed");
        QTest::newRow("everything within a page") << QString() << 100 << QStringList();
        // The tasks lie 9 hours apart from 15:00 backwards, which puts two in Today (15:00 and
        // 6:00) and three in Yesterday. A budget of 3 therefore cuts Yesterday after one row, and
        // the budget of 2 in the next row ends exactly with Today.
        QTest::newRow("cut within a section") << QString() << 3 << QStringList();
        QTest::newRow("cut at a section's end") << QString() << 2 << QStringList();
        // "fix" keeps the six even-numbered tasks. Two of them are in the collapsed Yesterday, so
        // the other four use up the budget of 4 exactly and nothing is cut.
        QTest::newRow("a collapsed section costs nothing") << "fix" << 4 << QStringList { "Yesterday" };
        QTest::newRow("no budget left") << "fix" << 0 << QStringList();
        QTest::newRow("nothing matches") << "nothing" << 10 << QStringList();
    }

    void theDrawnRowsAreTheFirstOfTheFilteredList()
    {
        QFETCH(QString, query);
        QFETCH(int, budget);
        QFETCH(QStringList, collapsed);
        const qint64 now = at(2025, 3, 13, 15, 0);
        QList<Worktree> worktrees;
        QList<qint64> stamps;
        for (int i = 0; i < 12; ++i) {
            Worktree w = task(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), now - qint64(i) * 9 * 3600 * 1000);
            w.name = i % 2 == 0 ? QStringLiteral("Fix a bug %1").arg(i) : QStringLiteral("Tidy %1").arg(i);
            worktrees << w;
            stamps << w.createdAt;
        }
        const QList<Repo> repos { repo("r1", "app") };
        const auto days = HomeList::dayBoundaries(now, utc);
        const HomeListFilter filter { query, std::nullopt, true };
        const QSet<QString> collapsedSet(collapsed.begin(), collapsed.end());
        HomeListMemo whole;
        // The reference builds the complete sections first and cuts them afterwards.
        const HomeList::VisibleSections expected = HomeList::visibleSections(
            whole.filteredSections(worktrees, stamps, filter, whole.indexedRepos(repos), days), budget, collapsedSet);
        HomeListMemo drawn;
        // applyFilter() has to run first: visibleSections() and filteredEmpty() take no tasks or
        // filter and answer from what it left in the memo. The outcome must equal that of the long
        // way, including the truncated flag.
        drawn.applyFilter(worktrees, stamps, filter, drawn.indexedRepos(repos), days);
        const HomeList::VisibleSections got = drawn.visibleSections(budget, collapsedSet);
        QCOMPARE(got.sections, expected.sections);
        QCOMPARE(got.truncated, expected.truncated);
        // Whether the filter left nothing is a separate question from what is drawn: with a budget
        // of 0 no section is drawn, yet tasks do match "fix".
        QCOMPARE(drawn.filteredEmpty(),
            whole.filteredSections(worktrees, stamps, filter, whole.indexedRepos(repos), days).isEmpty());
    }

    // The query grows from "fix" to "fix logs" while the data changes underneath. Searching just
    // the tasks kept last time would miss those that began to match in between, so changed tasks
    // or repository names must widen the search again.
    void aGrowingQueryFindsTasksThatChangedMeanwhile()
    {
        const qint64 now = at(2025, 3, 13, 15, 0);
        QList<Worktree> worktrees { task("a", now - 1000), task("b", now - 2000), task("c", now - 3000) };
        worktrees[0].name = QStringLiteral("Fix login");
        QList<qint64> stamps { now - 1000, now - 2000, now - 3000 };
        QList<Repo> repos { repo("r1", "app") };
        const auto days = HomeList::dayBoundaries(now, utc);
        const auto keptIds = [](const QList<HomeListSection>& sections) {
            QStringList result;
            for (const HomeListSection& s : sections)
                result << ids(s.worktrees);
            return result;
        };
        HomeListMemo memo;
        QCOMPARE(keptIds(memo.filteredSections(
                     worktrees, stamps, HomeListFilter { "fix", {}, true }, memo.indexedRepos(repos), days)),
            QStringList { "a" });
        // Renamed since the last keystroke: found by the longer query.
        worktrees[1].name = QStringLiteral("Fix logout");
        QCOMPARE(keptIds(memo.filteredSections(
                     worktrees, stamps, HomeListFilter { "fix log", {}, true }, memo.indexedRepos(repos), days)),
            (QStringList { "a", "b" }));
        // A repository renamed to match: its tasks are found by the longer query.
        repos[0].name = QStringLiteral("fix logs service");
        // Neither "Fix login" nor "Fix logout" contains "fix logs". The three tasks are found
        // through the name of the repository they share.
        QCOMPARE(keptIds(memo.filteredSections(
                     worktrees, stamps, HomeListFilter { "fix logs", {}, true }, memo.indexedRepos(repos), days)),
            (QStringList { "a", "b", "c" }));
    }

    // A query typed before is taken as it was only while the tasks stay the same.
    void aShorterQueryFindsTasksThatChangedMeanwhile()
    {
        const qint64 now = at(2025, 3, 13, 15, 0);
        QList<Worktree> worktrees { task("a", now - 1000), task("b", now - 2000) };
        worktrees[0].name = QStringLiteral("Fix login");
        QList<qint64> stamps { now - 1000, now - 2000 };
        const QList<Repo> repos { repo("r1", "app") };
        const auto days = HomeList::dayBoundaries(now, utc);
        // Captures by reference, so later changes to worktrees and stamps reach the next call
        // without being passed in.
        const auto keptIds = [&](HomeListMemo& memo, const QString& query) {
            QStringList result;
            for (const HomeListSection& s : memo.filteredSections(
                     worktrees, stamps, HomeListFilter { query, {}, true }, memo.indexedRepos(repos), days))
                result << ids(s.worktrees);
            return result;
        };
        HomeListMemo memo;
        QCOMPARE(keptIds(memo, "fix"), QStringList { "a" });
        QCOMPARE(keptIds(memo, "fix l"), QStringList { "a" });
        worktrees[1].name = QStringLiteral("Fix again");
        // "fix" was answered with "a" alone before the rename, so handing back the kept answer
        // would lose "b".
        QCOMPARE(keptIds(memo, "fix"), (QStringList { "a", "b" }));
        QCOMPARE(keptIds(memo, "fix l"), QStringList { "a" });
        // "fix a" extends "fix", whose answer was renewed after the rename, and so it finds "Fix
        // again".
        QCOMPARE(keptIds(memo, "fix a"), QStringList { "b" });
        // A newer activity moves a task up: a query typed before keeps its tasks.
        stamps[1] = now - 500;
        QCOMPARE(keptIds(memo, "fix l"), QStringList { "a" });
        // Task "b" is now 500 ms old and "a" 1000 ms, so the order turns round although the same
        // tasks match.
        QCOMPARE(keptIds(memo, "fix"), (QStringList { "b", "a" }));
    }

    void memoReusesUntilAnInputChanges()
    {
        const qint64 now = at(2025, 3, 13, 15, 0);
        QList<Worktree> worktrees { task("a", at(2025, 3, 13, 9, 0)), task("b", at(2025, 3, 12, 9, 0)) };
        QList<qint64> stamps { worktrees[0].createdAt, worktrees[1].createdAt };
        QList<Repo> repos { repo("r1", "app") };
        HomeListMemo memo;
        const auto days = HomeList::dayBoundaries(now, utc);
        const HomeListFilter filter { QStringLiteral("task"), {}, true };

        // Plain auto takes a copy, so this still holds the first result when it is compared with a
        // later one below.
        const auto first = memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), days);
        QCOMPARE(memo.sectionComputations(), 1);
        QCOMPARE(first.size(), 2);
        memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), days);
        QCOMPARE(memo.sectionComputations(), 1);
        QCOMPARE(memo.indexComputations(), 1);

        // A new repository name alone: the index is rebuilt, the sections are not.
        repos[0].name = QStringLiteral("renamed");
        // Neither "app" nor "renamed" contains "task", so the same tasks match under either name
        // and the earlier sections remain right.
        const auto kept = memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), days);
        QCOMPARE(memo.indexComputations(), 2);
        QCOMPARE(memo.sectionComputations(), 1);
        QCOMPARE(kept, first);

        // A trailing space is another filter.
        memo.filteredSections(
            worktrees, stamps, HomeListFilter { QStringLiteral("task "), {}, true }, memo.indexedRepos(repos), days);
        QCOMPARE(memo.sectionComputations(), 2);

        // A changed activity time, a changed task and a new day each compute again.
        stamps[1] += 1;
        memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), days);
        QCOMPARE(memo.sectionComputations(), 3);
        // The added lines are not searched and do not affect the order, but sections carry whole
        // tasks, so reusing them would show the old number.
        worktrees[0].diffStat.additions = 4;
        memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), days);
        QCOMPARE(memo.sectionComputations(), 4);
        const auto tomorrow = HomeList::dayBoundaries(now + 24 * 3600 * 1000, utc);
        const auto next = memo.filteredSections(worktrees, stamps, filter, memo.indexedRepos(repos), tomorrow);
        QCOMPARE(memo.sectionComputations(), 5);
        // The newest task is from 13 March, which is one day back when seen from the 14th.
        QCOMPARE(next.first().title, QStringLiteral("Yesterday"));
    }

    // Of two repositories with the same id the first in the list wins, and the duplicate does not
    // add an entry.
    void repoIndexKeepsTheFirstOfAnId()
    {
        HomeListMemo memo;
        const auto& index = memo.indexedRepos({ repo("r1", "first"), repo("r1", "second"), repo("r2", "web") });
        QCOMPARE(index.size(), 2);
        QCOMPARE(index.value("r1").name, QStringLiteral("first"));
    }

    void remotePath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The scheme and host are removed while the ".git" ending stays. The next rows add a user
        // name and trailing slashes, which disappear as well.
        QTest::newRow("web") << "https://github.com/owner/project.git"
                             << "owner/project.git";
        QTest::newRow("ssh scheme") << "ssh://git@github.com/owner/project"
                                    << "owner/project";
        QTest::newRow("trailing slashes") << "https://host/owner/project//"
                                          << "owner/project";
        // This form has no scheme; the path begins after the colon.
        QTest::newRow("scp-like") << "git@github.com:owner/project.git"
                                  << "owner/project.git";
        // Without a path there would be nothing left to show, so the input comes back unchanged.
        // The same holds for a local path, which has no host to remove.
        QTest::newRow("web without path") << "https://github.com"
                                          << "https://github.com";
        QTest::newRow("ssh without path") << "ssh://git@github.com"
                                          << "ssh://git@github.com";
        QTest::newRow("scp-like without path") << "git@github.com:"
                                               << "git@github.com:";
        QTest::newRow("local path") << "/srv/git/project"
                                    << "/srv/git/project";
        QTest::newRow("empty") << ""
                               << "";
    }

    void remotePath()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(repoRemotePath(url), expected);
    }

    void versionText_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QVariantMap { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", "812" } }
                              << "1.4.2 (812)";
        QTest::newRow("none") << QVariantMap {} << QStringLiteral("\u2014 (\u2014)");
        // The value must be a string: the number 812 is not converted and gives the same dash as a
        // missing entry.
        QTest::newRow("a number is not text") << QVariantMap { { "CFBundleShortVersionString", "2.0" },
            { "CFBundleVersion", 812 } } << QStringLiteral("2.0 (\u2014)");
    }

    void versionText()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, expected);
        QCOMPARE(appVersionString(info), expected);
    }

    void ages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("longText");
        QTest::addColumn<QString>("shortText");
        // A negative age means the time lies after now, and it reads like one under a minute.
        QTest::newRow("future") << QStringLiteral("en_US") << qint64(-5000) << "just now"
                                << "now";
        // One millisecond below a minute, so the age is not rounded up to "1 minute ago".
        QTest::newRow("59 s") << QStringLiteral("en_US") << qint64(59'999) << "just now"
                              << "now";
        QTest::newRow("minutes") << QStringLiteral("en_US") << qint64(5 * 60'000) << "5 minutes ago"
                                 << "5m";
        QTest::newRow("hours") << QStringLiteral("en_US") << qint64(3 * 3'600'000) << "3 hours ago"
                               << "3h";
        QTest::newRow("days") << QStringLiteral("en_US") << qint64(6 * 86'400'000) << "6 days ago"
                              << "6d";
        // From seven days on a date replaces the age. Seven days before 13 March is 6 March, and
        // the locale decides whether the day or the month comes first. The short form leaves out
        // the year.
        QTest::newRow("a week, month first") << QStringLiteral("en_US") << qint64(7 * 86'400'000) << "Mar 6, 2025"
                                             << "Mar 6";
        QTest::newRow("a week, day first") << QStringLiteral("en_GB") << qint64(7 * 86'400'000) << "6 Mar 2025"
                                           << "6 Mar";
        QTest::newRow("a week, month first past a weekday")
            << QStringLiteral("en_CA") << qint64(7 * 86'400'000) << "Mar 6, 2025"
            << "Mar 6";
        // Quoted parts of a date pattern are literal text, so letters inside the quotes must not
        // be taken for the day or month when the order is worked out.
        QTest::newRow("a week, day first after quoted text")
            << QStringLiteral("da_DK") << qint64(7 * 86'400'000) << "6 mar. 2025"
            << "6 mar.";
        QTest::newRow("a week, the locale's month names")
            << QStringLiteral("de_DE") << qint64(7 * 86'400'000) << QStringLiteral("6 M\u00e4rz 2025")
            << QStringLiteral("6 M\u00e4rz");
    }

    void ages()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, age);
        QFETCH(QString, longText);
        QFETCH(QString, shortText);
        const qint64 now = at(2025, 3, 13, 15, 0);
        // Both forms get the same instant, found by going back from now by the age, so their
        // limits between minutes, hours, days and dates are checked together.
        QCOMPARE(homeRelativeTimeText(now - age, now, utc, QLocale(locale)), longText);
        QCOMPARE(homeCompactRelativeTime(now - age, now, utc, QLocale(locale)), shortText);
    }
};

ZELMOR_REGISTER_TEST(TestHomeList)
#include "tst_HomeList.moc"
