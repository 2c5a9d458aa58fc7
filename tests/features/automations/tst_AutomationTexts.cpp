/*
 * Checks the automations' schedule drafts, display texts and shared date formatters against exact
 * English strings. Most tests come in pairs: a method ending in _data fills a table, and Qt Test
 * runs its partner once per row, comparing what the feature's functions return with the row's
 * columns. Small builders in the unnamed namespace supply schedules, runs, teams and repositories,
 * so a row states just the values that matter to it. The expected strings rest on two pieces of
 * process-wide state, the TZ variable and the default QLocale, which are set before the first
 * test. A test that changes either must put it back before it returns, because later tests read
 * the same state.
 */
#include "AutomationMetaTypes.h"
#include "TestRegistry.h"
#include "features/automations/AutomationEditorTexts.h"
#include "features/automations/AutomationScheduleDraft.h"
#include "features/automations/AutomationTexts.h"

#include <QFuture>
#include <QLocale>
#include <QScopeGuard>
#include <QTest>
#include <QtConcurrent>

using namespace zelmor;

namespace {

using Days = QList<qint64>;

// The default zone equals the one pinned in TZ, so a schedule built without a zone already matches
// what a draft falls back to.
AutomationSchedule schedule(AutomationScheduleKind kind, const QString& time, const Days& days,
    const QString& zone = QStringLiteral("America/New_York"))
{
    // Positional aggregate initialization: the order of the members in AutomationSchedule matters
    // here, since time and zone are both strings and a swap would still compile.
    return AutomationSchedule { kind, time, days, zone };
}

// By default this is a run that succeeded on schedule and has no error, so tests spell out just
// the field they are about.
AutomationRun run(const QString& id, qint64 scheduledFor, AutomationRunStatus status = AutomationRunStatus::succeeded,
    AutomationRunTrigger trigger = AutomationRunTrigger::scheduled, std::optional<QString> error = std::nullopt)
{
    AutomationRun value;
    value.id = id;
    value.automationId = QStringLiteral("a1");
    // Runs built here share one repository and one automation. Totals such as "3 repositories" in
    // the summary tests therefore come from the number of runs, not from distinct repository ids.
    value.repoId = QStringLiteral("r1");
    value.scheduledFor = scheduledFor;
    value.status = status;
    value.trigger = trigger;
    value.error = std::move(error);
    return value;
}

// The tests use two values for access: "all", where repoIds does not limit the team, and
// "selected", where repoIds is the whole grant.
OrgTeam team(const QString& id, const QString& name, const QString& access, const QList<QString>& repoIds)
{
    OrgTeam value;
    value.id = id;
    value.name = name;
    value.access = access;
    value.repoIds = repoIds;
    return value;
}

Repo repo(const QString& id)
{
    Repo value;
    value.id = id;
    value.name = id;
    return value;
}

// Reduces repositories to their ids in list order, so a comparison checks the order as well as the
// membership.
QStringList repoIds(const QList<Repo>& repos)
{
    QStringList ids;
    for (const Repo& value : repos)
        ids << value.id;
    return ids;
}

// 2026-03-03 14:00 UTC is a Tuesday: 9:00 AM in New York.
constexpr qint64 tuesdayNineNewYork = 1772546400000;

} // namespace

// Texts pinned to United States English and the New York zone.
class TestAutomationTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void draftFromSchedule_data();
    void draftFromSchedule();
    void draftDefaultsAndStarters();
    void kindChangeKeepsBothTimes();
    void toggleDay_data();
    void toggleDay();
    void clockParts_data();
    void clockParts();
    void clockTimeValidity_data();
    void clockTimeValidity();
    void hourlyMinuteValidity_data();
    void hourlyMinuteValidity();
    void bareOffsetZoneFallsBackToUtc();

    void sharingTexts_data();
    void sharingTexts();
    void visibleRepos_data();
    void visibleRepos();
    void workerTexts();
    void nameFromPrompt_data();
    void nameFromPrompt();

    void cadence_data();
    void cadence();
    void scheduleText_data();
    void scheduleText();
    void timezoneText_data();
    void timezoneText();
    void statusText_data();
    void statusText();
    void grouping();
    void summaryAndHeader();
    void skipAndDetail_data();
    void skipAndDetail();
    void formatterIsSharedAcrossThreads();
    void formattersFollowTheSystemZoneAndLanguage();

private:
    // Value of TZ found at the start, kept so that cleanupTestCase can write it back.
    QByteArray m_oldTz;
};

void TestAutomationTexts::initTestCase()
{
    // Must be read before the next line overwrites the variable.
    m_oldTz = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    // Day names, the 12-hour clock and AM/PM in the expected strings come from this locale; under
    // a British default the times would read differently.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestAutomationTexts::cleanupTestCase()
{
    qputenv("TZ", m_oldTz);
    QLocale::setDefault(QLocale::system());
}

// The column back is what toSchedule() gives for the draft. It differs from input wherever making
// the draft has cleaned something, so the round trip is not an identity.
void TestAutomationTexts::draftFromSchedule_data()
{
    QTest::addColumn<AutomationSchedule>("input");
    QTest::addColumn<AutomationScheduleDraft>("draft");
    QTest::addColumn<AutomationSchedule>("back");

    const QString ny = QStringLiteral("America/New_York");
    // An hourly schedule holds just a minute, so 00:45 fills the minute field with 45 and leaves
    // the clock time at its default of 09:00 instead of 00:45.
    QTest::newRow("hourly at 45 keeps the default clock")
        << schedule(AutomationScheduleKind::hourly, "00:45", { 1 })
        << AutomationScheduleDraft { AutomationScheduleKind::hourly, "09:00", "45", { 1 }, ny }
        << schedule(AutomationScheduleKind::hourly, "00:45", { 1 });
    // From { 5, 1, 1, 9 } the second 1 goes as a duplicate and 9 goes as no day of the week, and
    // the rest is sorted to { 1, 5 }. The minute field takes 30 although the kind is weekly, ready
    // for a later switch to hourly.
    QTest::newRow("weekly days are cleaned and sorted")
        << schedule(AutomationScheduleKind::weekly, "18:30", { 5, 1, 1, 9 })
        << AutomationScheduleDraft { AutomationScheduleKind::weekly, "18:30", "30", { 1, 5 }, ny }
        << schedule(AutomationScheduleKind::weekly, "18:30", { 1, 5 });
    // Even a daily schedule gets days 1 to 5 when it has none, and they are written back, so a
    // later switch to weekly does not start from an empty choice.
    QTest::newRow("no days become the weekdays")
        << schedule(AutomationScheduleKind::daily, "07:15", {})
        << AutomationScheduleDraft { AutomationScheduleKind::daily, "07:15", "15", { 1, 2, 3, 4, 5 }, ny }
        << schedule(AutomationScheduleKind::daily, "07:15", { 1, 2, 3, 4, 5 });
    // The fallback is read from TZ, which is why the expected draft and the schedule written back
    // both carry New York.
    QTest::newRow("an unknown zone becomes the system's")
        << schedule(AutomationScheduleKind::daily, "07:15", { 2 }, "Mars/Olympus")
        << AutomationScheduleDraft { AutomationScheduleKind::daily, "07:15", "15", { 2 }, ny }
        << schedule(AutomationScheduleKind::daily, "07:15", { 2 });
    // Nothing is padded or rejected on the way: "5" becomes the minute and comes back as "00:5".
    // Making a draft does not validate it; isValidHourlyMinute() turns down the same "5".
    QTest::newRow("a one-character time is taken whole as the minute")
        << schedule(AutomationScheduleKind::hourly, "5", { 3 }, "UTC")
        << AutomationScheduleDraft { AutomationScheduleKind::hourly, "09:00", "5", { 3 }, "UTC" }
        << schedule(AutomationScheduleKind::hourly, "00:5", { 3 }, "UTC");
}

void TestAutomationTexts::draftFromSchedule()
{
    QFETCH(AutomationSchedule, input);
    QFETCH(AutomationScheduleDraft, draft);
    QFETCH(AutomationSchedule, back);
    const AutomationScheduleDraft made = AutomationScheduleDraft::fromSchedule(input);
    QCOMPARE(made, draft);
    // Converts the draft just compared, so a failure here points at toSchedule() and not at
    // fromSchedule().
    QCOMPARE(made.toSchedule(), back);
}

void TestAutomationTexts::draftDefaultsAndStarters()
{
    const AutomationScheduleDraft fresh = AutomationScheduleDraft::defaultDraft();
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(fresh,
        (AutomationScheduleDraft {
            AutomationScheduleKind::weekly, "09:00", "00", { 1, 2, 3, 4, 5 }, "America/New_York" }));

    const QList<AutomationStarter>& starters = AutomationStarter::all();
    // A failed QCOMPARE returns from the test, so the indexes below are reached only with three
    // starters. Their order is part of what is checked.
    QCOMPARE(starters.size(), 3);
    QCOMPARE(starters[0].name, QStringLiteral("Dependency check"));
    QCOMPARE(AutomationScheduleDraft::forStarter(starters[0]).daysOfWeek, Days { 1 });
    QCOMPARE(starters[1].name, QStringLiteral("Test health"));
    const AutomationScheduleDraft health = AutomationScheduleDraft::forStarter(starters[1]);
    QCOMPARE(health.kind, AutomationScheduleKind::weekly);
    QCOMPARE(health.daysOfWeek, (Days { 1, 2, 3, 4, 5 }));
    QCOMPARE(health.clockTime, QStringLiteral("09:00"));
    QCOMPARE(starters[2].name, QStringLiteral("Weekly code review"));
}

// The draft keeps the clock time and the hourly minute in separate fields, and toSchedule() picks
// one by kind. Switching the kind back and forth thus loses neither: 13:40 is written while daily,
// 00:20 while hourly.
void TestAutomationTexts::kindChangeKeepsBothTimes()
{
    AutomationScheduleDraft draft
        = AutomationScheduleDraft::fromSchedule(schedule(AutomationScheduleKind::hourly, "00:20", { 1 }));
    draft.clockTime = QStringLiteral("13:40");
    draft.kind = AutomationScheduleKind::daily;
    QCOMPARE(draft.toSchedule().time, QStringLiteral("13:40"));
    QCOMPARE(draft.toSchedule().daysOfWeek, Days { 1 });
    draft.kind = AutomationScheduleKind::hourly;
    QCOMPARE(draft.toSchedule().time, QStringLiteral("00:20"));
    // Writing the hourly schedule must not have touched the stored clock time.
    QCOMPARE(draft.clockTime, QStringLiteral("13:40"));
}

void TestAutomationTexts::toggleDay_data()
{
    QTest::addColumn<Days>("days");
    QTest::addColumn<qint64>("day");
    QTest::addColumn<Days>("expected");
    // Toggling the only chosen day leaves it in place, so the list never becomes empty this way.
    QTest::newRow("the last day stays") << Days { 3 } << qint64(3) << Days { 3 };
    QTest::newRow("removes a day") << Days { 1, 3 } << qint64(3) << Days { 1 };
    // The new day goes into its sorted place and not to the end: 0 lands ahead of 1 and 5.
    QTest::newRow("adds in order") << Days { 1, 5 } << qint64(0) << Days { 0, 1, 5 };
    // Days run from 0 to 6. A number outside that range leaves the list as it was, and 7 is not
    // taken as another name for Sunday.
    QTest::newRow("seven is ignored") << Days { 1, 5 } << qint64(7) << Days { 1, 5 };
    QTest::newRow("minus one is ignored") << Days { 1, 5 } << qint64(-1) << Days { 1, 5 };
}

void TestAutomationTexts::toggleDay()
{
    QFETCH(Days, days);
    QFETCH(qint64, day);
    QFETCH(Days, expected);
    AutomationScheduleDraft draft;
    draft.daysOfWeek = days;
    draft.toggleDay(day);
    QCOMPARE(draft.daysOfWeek, expected);
}

// The hour is read from the first two characters and the minute from the last two, and each falls
// back by itself, to 9 and to 0. In "7:30" the first two are "7:", no number, so the hour is 9
// while the minute stays 30. In "10:5" the last two are ":5", so the minute is 0 while the hour
// stays 10.
void TestAutomationTexts::clockParts_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::newRow("regular") << "18:45" << 18 << 45;
    QTest::newRow("empty") << "" << 9 << 0;
    QTest::newRow("digit and colon first") << "7:30" << 9 << 30;
    QTest::newRow("colon and digit last") << "10:5" << 10 << 0;
}

void TestAutomationTexts::clockParts()
{
    QFETCH(QString, clock);
    QFETCH(int, hour);
    QFETCH(int, minute);
    AutomationScheduleDraft draft;
    draft.clockTime = clock;
    QCOMPARE(draft.clockHour(), hour);
    QCOMPARE(draft.clockMinute(), minute);
}

void TestAutomationTexts::clockTimeValidity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("09:00") << "09:00" << true;
    QTest::newRow("23:59") << "23:59" << true;
    QTest::newRow("24:00") << "24:00" << false;
    QTest::newRow("four characters") << "9:00" << false;
    QTest::newRow("no colon") << "12-30" << false;
    // Has the required five characters, but the colon is not in the middle, so a check of the
    // length alone would let it through.
    QTest::newRow("one and three") << "1:300" << false;
    // Length and colon are both right here, so the pieces "+1" and "-1" themselves have to be what
    // fails.
    QTest::newRow("signed pieces") << "+1:-1" << false;
    QTest::newRow("letters") << "ab:cd" << false;
}

void TestAutomationTexts::clockTimeValidity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(AutomationScheduleDraft::isValidClockTime(text), valid);
    AutomationScheduleDraft draft;
    // Daily makes isValid() depend on the clock time. An hourly draft writes its minute instead,
    // so the clock time would not be what is judged.
    draft.kind = AutomationScheduleKind::daily;
    draft.clockTime = text;
    QCOMPARE(draft.isValid(), valid);
}

void TestAutomationTexts::hourlyMinuteValidity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("00") << "00" << true;
    QTest::newRow("59") << "59" << true;
    QTest::newRow("60") << "60" << false;
    // The value 5 is within range, but the text must be two characters long.
    QTest::newRow("single digit") << "5" << false;
    // Accepted because it is two characters and reads as the number 5, which lies within 0 to 59.
    // Its partner "-5" has the right length too but falls below 0.
    QTest::newRow("plus sign") << "+5" << true;
    QTest::newRow("minus sign") << "-5" << false;
}

void TestAutomationTexts::hourlyMinuteValidity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(AutomationScheduleDraft::isValidHourlyMinute(text), valid);
}

void TestAutomationTexts::bareOffsetZoneFallsBackToUtc()
{
    // An offset alone is not a named zone such as "Europe/Berlin", and the default must be a name
    // that a schedule can store.
    qputenv("TZ", "+02:00");
    const QString zone = AutomationScheduleDraft::defaultTimezone();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the offset in place for the tests that follow.
    qputenv("TZ", "America/New_York");
    QCOMPARE(zone, QStringLiteral("UTC"));
}

void TestAutomationTexts::sharingTexts_data()
{
    QTest::addColumn<AutomationScope>("scope");
    QTest::addColumn<std::optional<QString>>("teamId");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("optionId");
    QTest::newRow("personal") << AutomationScope::personal << std::optional<QString>() << "Only me"
                              << "Only you can see this automation."
                              << "personal";
    QTest::newRow("org") << AutomationScope::org << std::optional<QString>() << "Everyone in Acme"
                         << "Everyone can see it; owners can edit it."
                         << "org";
    QTest::newRow("known team") << AutomationScope::team << std::optional<QString>("t1") << "Platform"
                                << "Anyone in Platform can edit it."
                                << "team:t1";
    // A team missing from the list gets general wording, yet its id stays in the option id, so the
    // stored choice is not lost when the name cannot be found.
    QTest::newRow("unknown team") << AutomationScope::team << std::optional<QString>("zz") << "A team"
                                  << "Anyone in the team can edit it."
                                  << "team:zz";
    QTest::newRow("empty team id") << AutomationScope::team << std::optional<QString>("") << "A team"
                                   << "Anyone in the team can edit it."
                                   << "team";
}

void TestAutomationTexts::sharingTexts()
{
    QFETCH(AutomationScope, scope);
    QFETCH(std::optional<QString>, teamId);
    const QList<OrgTeam> teams { team("t1", "Platform", "selected", {}) };
    // QTEST looks up the expected value in the named column itself, so these columns need no
    // QFETCH.
    QTEST(automationSharingLabel(scope, teamId, teams, QStringLiteral("Acme")), "label");
    QTEST(automationSharingDescription(scope, teamId, teams), "description");
    QTEST(automationSharingOptionId(scope, teamId), "optionId");
}

void TestAutomationTexts::visibleRepos_data()
{
    QTest::addColumn<AutomationScope>("scope");
    QTest::addColumn<std::optional<QString>>("teamId");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("personal sees all") << AutomationScope::personal << std::optional<QString>()
                                       << QStringList { "r1", "r2", "r3" };
    // This team's own list is empty, so the three repositories come from its access value alone.
    QTest::newRow("team with access all")
        << AutomationScope::team << std::optional<QString>("all") << QStringList { "r1", "r2", "r3" };
    // The team lists r3, gone and r1. The result follows the order of the repositories passed in,
    // giving r1 then r3, and the id that matches none of them drops out.
    QTest::newRow("team in repository order")
        << AutomationScope::team << std::optional<QString>("some") << QStringList { "r1", "r3" };
    QTest::newRow("team with no repositories")
        << AutomationScope::team << std::optional<QString>("none") << QStringList {};
    // With team scope, an unknown or absent team yields no repositories. It must not fall back to
    // the full list that personal scope gets.
    QTest::newRow("unknown team") << AutomationScope::team << std::optional<QString>("zz") << QStringList {};
    QTest::newRow("no team") << AutomationScope::team << std::optional<QString>() << QStringList {};
}

void TestAutomationTexts::visibleRepos()
{
    QFETCH(AutomationScope, scope);
    QFETCH(std::optional<QString>, teamId);
    QFETCH(QStringList, expected);
    const QList<OrgTeam> teams {
        team("all", "All", "all", {}),
        team("some", "Some", "selected", { "r3", "gone", "r1" }),
        team("none", "None", "selected", {}),
    };
    QCOMPARE(repoIds(automationVisibleRepos({ repo("r1"), repo("r2"), repo("r3") }, scope, teamId, teams)), expected);
}

void TestAutomationTexts::workerTexts()
{
    const QList<AutomationWorkerCluster> clusters { { "c1", "Build farm" } };
    // Both an absent id and a null string mean that no worker was chosen.
    QCOMPARE(automationWorkerLabel(std::nullopt, clusters), QStringLiteral("Auto"));
    QCOMPARE(automationWorkerLabel(QString(), clusters), QStringLiteral("Auto"));
    QCOMPARE(automationWorkerLabel(QStringLiteral("c1"), clusters), QStringLiteral("Build farm"));
    // An id that matches no cluster is shown as it is, so the user still sees which worker the
    // automation names.
    QCOMPARE(automationWorkerLabel(QStringLiteral("c9"), clusters), QStringLiteral("c9"));
    QCOMPARE(automationWorkerDescription(QString(), clusters),
        QStringLiteral("Zelmor picks an available worker for each run."));
    QCOMPARE(automationWorkerDescription(QStringLiteral("c1"), clusters), QStringLiteral("Runs only on Build farm."));
}

void TestAutomationTexts::nameFromPrompt_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("name");
    QTest::newRow("first line") << "Fix bugs\nand more"
                                << "Fix bugs";
    // Blank lines are skipped whether they end in \n or \r\n, and the first line with text is
    // trimmed on both sides.
    QTest::newRow("blank lines then indented") << "\n  \r\n\t  Check the build  \nnext"
                                               << "Check the build";
    // The prompt is 59 letters, two spaces and 19 letters, 80 characters in all. Cutting at 60
    // leaves the 59 letters and one space, so the name has to be trimmed again after the cut.
    QTest::newRow("cut at sixty, trimmed") << QString(59, QLatin1Char('a')) + QStringLiteral("  ")
            + QString(19, QLatin1Char('b')) << QString(59, QLatin1Char('a'));
    QTest::newRow("line separator breaks") << QStringLiteral("One\u2028Two") << "One";
    // Each unit is an e followed by a combining accent, two QChars but one visible character. The
    // prompt has 61 of them, or 122 QChars, and the name keeps 60, or 120. Counting QChars would
    // cut the name to half that length. The precomposed letter is just a placeholder, as this
    // QString constructor repeats a single QChar.
    QTest::newRow("graphemes count once")
        << QString(61, QChar(0x00E9)).replace(QChar(0x00E9), QStringLiteral("e\u0301"))
        << QString(60, QChar(0x00E9)).replace(QChar(0x00E9), QStringLiteral("e\u0301"));
    QTest::newRow("only blanks") << " \t\n \r\n"
                                 << "Automation";
}

void TestAutomationTexts::nameFromPrompt()
{
    QFETCH(QString, prompt);
    QTEST(automationNameFromPrompt(prompt), "name");
}

void TestAutomationTexts::cadence_data()
{
    QTest::addColumn<AutomationScheduleKind>("kind");
    QTest::addColumn<Days>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("weekend") << AutomationScheduleKind::weekly << Days { 0, 6 } << "Weekends";
    // Days are compared as a set, so repeats and order do not keep { 6, 0, 6 } from being the
    // weekend.
    QTest::newRow("weekend repeated") << AutomationScheduleKind::weekly << Days { 6, 0, 6 } << "Weekends";
    QTest::newRow("weekdays") << AutomationScheduleKind::weekly << Days { 5, 4, 3, 2, 1 } << "Weekdays";
    QTest::newRow("every day") << AutomationScheduleKind::weekly << Days { 0, 1, 2, 3, 4, 5, 6 } << "Every day";
    // Sunday is day 0 but is listed last, because the text starts the week on Monday whatever the
    // numbers say.
    QTest::newRow("Monday first") << AutomationScheduleKind::weekly << Days { 0, 1 } << "Mon, Sun";
    QTest::newRow("one day") << AutomationScheduleKind::weekly << Days { 1 } << "Mondays";
    QTest::newRow("none") << AutomationScheduleKind::weekly << Days {} << "Weekly";
    // Day 9 is dropped first, which leaves nothing to name, so the text is the same as for an
    // empty list.
    QTest::newRow("out of range only") << AutomationScheduleKind::weekly << Days { 9 } << "Weekly";
    QTest::newRow("daily ignores days") << AutomationScheduleKind::daily << Days { 3 } << "Daily";
    QTest::newRow("hourly") << AutomationScheduleKind::hourly << Days { 3 } << "Hourly";
}

void TestAutomationTexts::cadence()
{
    QFETCH(AutomationScheduleKind, kind);
    QFETCH(Days, days);
    QTEST(automationCadenceText(kind, days), "text");
}

void TestAutomationTexts::scheduleText_data()
{
    QTest::addColumn<AutomationScheduleKind>("kind");
    QTest::addColumn<QString>("time");
    QTest::addColumn<Days>("days");
    QTest::addColumn<QString>("text");
    // The English time format puts a narrow no-break space before AM and PM. It looks like an
    // ordinary space, but a string with an ordinary one would not compare equal.
    const QString narrow = QStringLiteral("\u202F");
    QTest::newRow("on the hour") << AutomationScheduleKind::hourly << "00:00" << Days {} << "Hourly · on the hour";
    QTest::newRow("half past") << AutomationScheduleKind::hourly << "00:30" << Days {} << "Hourly · :30";
    QTest::newRow("weekdays at nine") << AutomationScheduleKind::weekly << "09:00" << Days { 1, 2, 3, 4, 5 }
                                      << "Weekdays · 9:00" + narrow + "AM";
    // A one-digit hour is read correctly here, although isValidClockTime() would reject the same
    // form in a draft.
    QTest::newRow("daily at 7:05") << AutomationScheduleKind::daily << "7:05" << Days {}
                                   << "Daily · 7:05" + narrow + "AM";
    // Unreadable time counts as 0:00 here, shown as 12:00 AM. That differs from clockHour() on a
    // draft, which falls back to 9.
    QTest::newRow("no digits is midnight")
        << AutomationScheduleKind::daily << "ab" << Days {} << "Daily · 12:00" + narrow + "AM";
    QTest::newRow("evening") << AutomationScheduleKind::weekly << "18:30" << Days { 2 }
                             << "Tuesdays · 6:30" + narrow + "PM";
}

void TestAutomationTexts::scheduleText()
{
    QFETCH(AutomationScheduleKind, kind);
    QFETCH(QString, time);
    QFETCH(Days, days);
    QTEST(automationScheduleText(kind, time, days), "text");
}

void TestAutomationTexts::timezoneText_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << "Mars/Olympus"
                             << "Mars/Olympus";
    // The row carries no date and expects the standard-time name, PST and not PDT. The same goes
    // for GMT+1 in the Berlin row.
    QTest::newRow("short name") << "America/Los_Angeles"
                                << "PST (America/Los_Angeles)";
    QTest::newRow("offset name") << "Europe/Berlin"
                                 << "GMT+1 (Europe/Berlin)";
    // When the short name equals the identifier it is given once, not as "UTC (UTC)".
    QTest::newRow("name equal to identifier") << "UTC"
                                              << "UTC";
}

void TestAutomationTexts::timezoneText()
{
    QFETCH(QString, zone);
    QTEST(automationTimezoneText(zone), "text");
}

void TestAutomationTexts::statusText_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<std::optional<qint64>>("nextRunAt");
    QTest::addColumn<std::optional<QString>>("pausedReason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasReason");
    QTest::newRow("enabled without next run")
        << true << std::optional<qint64>() << std::optional<QString>() << "Weekdays" << false;
    // The instant is 14:00 UTC, which is 9:00 AM in the system's zone and 6:00 AM in Los Angeles,
    // eight hours behind UTC in early March. Expecting 6:00 shows that the schedule's own zone is
    // used.
    QTest::newRow("enabled with next run in its own zone")
        << true << std::optional<qint64>(tuesdayNineNewYork) << std::optional<QString>()
        << QStringLiteral("Weekdays · next Tue 6:00\u202FAM") << false;
    // A reason made of whitespace alone counts as none, for the text and for hasPausedReason()
    // alike.
    QTest::newRow("paused without reason")
        << false << std::optional<qint64>() << std::optional<QString>(" \n ") << "Paused" << false;
    QTest::newRow("paused with reason") << false << std::optional<qint64>()
                                        << std::optional<QString>("  Repository removed\n") << "Repository removed"
                                        << true;
    // A reason left over from an earlier pause must neither show nor be reported while the
    // automation is enabled.
    QTest::newRow("enabled ignores a reason")
        << true << std::optional<qint64>() << std::optional<QString>("stale") << "Weekdays" << false;
}

void TestAutomationTexts::statusText()
{
    QFETCH(bool, enabled);
    QFETCH(std::optional<qint64>, nextRunAt);
    QFETCH(std::optional<QString>, pausedReason);
    Automation automation;
    automation.enabled = enabled;
    automation.nextRunAt = nextRunAt;
    automation.pausedReason = pausedReason;
    automation.schedule
        = schedule(AutomationScheduleKind::weekly, "09:00", { 1, 2, 3, 4, 5 }, QStringLiteral("America/Los_Angeles"));
    // The qualifier is needed: inside this class the plain name finds the test slot statusText(),
    // which hides the function under test.
    QTEST(zelmor::statusText(automation), "text");
    QTEST(zelmor::hasPausedReason(automation), "hasReason");
}

void TestAutomationTexts::grouping()
{
    // Runs are grouped by their scheduled time, latest group first, and keep their given order
    // within a group. Here b at 200 leads, then a and c at 100, although b was passed between
    // them.
    const QList<AutomationOccurrence> occurrences = AutomationOccurrence::grouped({
        run("a", 100, AutomationRunStatus::succeeded, AutomationRunTrigger::manual),
        run("b", 200, AutomationRunStatus::queued, AutomationRunTrigger::manual),
        run("c", 100, AutomationRunStatus::failed, AutomationRunTrigger::scheduled),
    });
    QCOMPARE(occurrences.size(), 2);
    QCOMPARE(occurrences[0].scheduledFor, 200);
    QCOMPARE(occurrences[0].trigger, AutomationRunTrigger::manual);
    // A single queued run is enough for the group to be in progress.
    QVERIFY(AutomationOccurrence::isInProgress(occurrences[0].counts));
    QCOMPARE(occurrences[1].scheduledFor, 100);
    QCOMPARE(occurrences[1].runs.size(), 2);
    QCOMPARE(occurrences[1].runs[0].id, QStringLiteral("a"));
    QCOMPARE(occurrences[1].runs[1].id, QStringLiteral("c"));
    // Run a is manual and c is scheduled; one scheduled run makes the whole group scheduled, even
    // when it is not the first.
    QCOMPARE(occurrences[1].trigger, AutomationRunTrigger::scheduled);
    // Statuses without a run must have no entry at all, since a stored zero would make the maps
    // unequal.
    QCOMPARE(occurrences[1].counts,
        (QMap<AutomationRunStatus, qint64> {
            { AutomationRunStatus::succeeded, 1 }, { AutomationRunStatus::failed, 1 } }));
    QVERIFY(!AutomationOccurrence::isInProgress(occurrences[1].counts));
    // With no runs there is no scheduled one to find, so the trigger is manual.
    QCOMPARE(AutomationOccurrence::fromRuns(5, {}).trigger, AutomationRunTrigger::manual);
}

void TestAutomationTexts::summaryAndHeader()
{
    // Empty counts leave out the second part along with its separator dot.
    QCOMPARE(AutomationOccurrence::summaryText({ run("a", 1) }, {}), QStringLiteral("1 repository"));
    QCOMPARE(AutomationOccurrence::summaryText({}, {}), QStringLiteral("0 repositories"));
    // Runs a and c take the default status of succeeded, which the summary words as "completed",
    // giving 2 completed and 1 failed.
    const QList<AutomationRun> runs { run("a", 1), run("b", 1, AutomationRunStatus::failed), run("c", 1) };
    const AutomationOccurrence occurrence = AutomationOccurrence::fromRuns(1, runs);
    QCOMPARE(AutomationOccurrence::summaryText(runs, occurrence.counts),
        QStringLiteral("3 repositories · 2 completed, 1 failed"));
    QCOMPARE(AutomationOccurrence::headerText(
                 QStringLiteral("America/New_York"), tuesdayNineNewYork, runs, occurrence.counts),
        QStringLiteral("Tue 9:00\u202FAM · 3 repositories · 2 completed, 1 failed"));
}

void TestAutomationTexts::skipAndDetail_data()
{
    QTest::addColumn<AutomationRunStatus>("status");
    QTest::addColumn<std::optional<QString>>("error");
    QTest::addColumn<std::optional<QString>>("detail");
    const QString fixed = QStringLiteral("Skipped — the previous run was still going.");
    QTest::newRow("skip without error") << AutomationRunStatus::skipped << std::optional<QString>()
                                        << std::optional<QString>(fixed);
    // A single word is treated as a code and not as an explanation, so the fixed sentence replaces
    // it.
    QTest::newRow("skip with one word") << AutomationRunStatus::skipped << std::optional<QString>("busy")
                                        << std::optional<QString>(fixed);
    // The error is trimmed and its first letter lowered, because it continues the sentence after
    // the dash.
    QTest::newRow("skip with a sentence")
        << AutomationRunStatus::skipped << std::optional<QString>(" No worker was online ")
        << std::optional<QString>(QStringLiteral("Skipped — no worker was online"));
    // This error already starts with the word the prefix would add, so it is passed through
    // unchanged.
    QTest::newRow("skip text not doubled")
        << AutomationRunStatus::skipped << std::optional<QString>(fixed) << std::optional<QString>(fixed);
    QTest::newRow("failed with blank error")
        << AutomationRunStatus::failed << std::optional<QString>(" \n") << std::optional<QString>();
    // Whitespace decides only whether there is any detail. An error with text in it is returned
    // untouched, unlike the trimmed skip reason.
    QTest::newRow("failed keeps its whitespace")
        << AutomationRunStatus::failed << std::optional<QString>(" Tests broke\n")
        << std::optional<QString>(" Tests broke\n");
    QTest::newRow("succeeded") << AutomationRunStatus::succeeded << std::optional<QString>()
                               << std::optional<QString>();
}

void TestAutomationTexts::skipAndDetail()
{
    QFETCH(AutomationRunStatus, status);
    QFETCH(std::optional<QString>, error);
    QTEST(zelmor::detailText(run("a", 1, status, AutomationRunTrigger::scheduled, error)), "detail");
}

void TestAutomationTexts::formatterIsSharedAcrossThreads()
{
    const auto ask = [] {
        // Only addresses are compared below, so nothing is read through the raw pointer.
        return AutomationFormatters::shared().formatter(QStringLiteral("EEEjmm"), QStringLiteral("Asia/Tokyo")).get();
    };
    // Two pool threads may ask for the same pattern and zone at once, and both must get the one
    // shared formatter. The later call on the test's own thread must find it too.
    QFuture<const AutomationDateFormatter*> first = QtConcurrent::run(ask);
    QFuture<const AutomationDateFormatter*> second = QtConcurrent::run(ask);
    QCOMPARE(first.result(), second.result());
    QCOMPARE(first.result(), ask());
}

void TestAutomationTexts::formattersFollowTheSystemZoneAndLanguage()
{
    // Runs on every way out, including the early return of a failed comparison, so later tests
    // find the pinned zone and language again.
    const auto restore = qScopeGuard([] {
        qputenv("TZ", "America/New_York");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    });
    const auto cached = [](const char* zone) {
        return AutomationFormatters::shared().formatter(QStringLiteral("jmm"), QString::fromLatin1(zone))->format(0);
    };
    // Builds a new formatter with its locale spelled out, bypassing the shared ones, to serve as
    // the reference for what cached() should give.
    const auto built = [](const char* zone, const char* locale) {
        return AutomationDateFormatter(QStringLiteral("jmm"), QString::fromLatin1(zone), QString::fromLatin1(locale))
            .format(0);
    };
    // A zone the platform does not know follows the system's zone as it is now.
    QCOMPARE(cached("Mars/Olympus"), built("America/New_York", "en_US"));
    // The request below repeats the same pattern and zone name, so a formatter kept from the first
    // call would still answer in New York time.
    qputenv("TZ", "Asia/Tokyo");
    QCOMPARE(cached("Mars/Olympus"), built("Asia/Tokyo", "en_US"));
    // Makes sure the two references really differ; otherwise the check above would pass even with
    // a stale formatter. At time 0 it is 9:00 AM in Tokyo and 7:00 PM in New York.
    QCOMPARE_NE(built("Asia/Tokyo", "en_US"), built("America/New_York", "en_US"));
    // A formatter already made follows a change of language.
    QCOMPARE(cached("Europe/Paris"), built("Europe/Paris", "en_US"));
    // Britain writes times on the 24-hour clock, so the same pattern and zone must now give a
    // different string.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QCOMPARE(cached("Europe/Paris"), built("Europe/Paris", "en_GB"));
    QCOMPARE_NE(built("Europe/Paris", "en_GB"), built("Europe/Paris", "en_US"));
}

ZELMOR_REGISTER_GUILESS_TEST(TestAutomationTexts)
#include "tst_AutomationTexts.moc"
