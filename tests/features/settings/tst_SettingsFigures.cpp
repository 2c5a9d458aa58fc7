// What the usage, relative-time, workflow and integration panes derive from
// the model, as tables at their band edges, with a fixed locale and zone.

#include "TestRegistry.h"
#include "features/automations/RelativeTimeText.h"
#include "features/settings/IntegrationSettings.h"
#include "features/settings/ProviderUsage.h"
#include "features/settings/WorkflowSettings.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace zelmor;

namespace {

// Thursday 13 March 2025, 15:00 UTC.
const qint64 usageNow = QDateTime(QDate(2025, 3, 13), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
// Saturday 14 March 2026, 12:00 UTC.
const qint64 ageNow = QDateTime(QDate(2026, 3, 14), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// Builds a window that carries just a used fraction. The two optional fields after it stay empty,
// so texts built from it have no reset part unless a test sets resetsAt itself, as
// usageBarSpeaksItsWindow does.
ProviderUsageWindow window(double fraction)
{
    return ProviderUsageWindow { fraction, std::nullopt, std::nullopt };
}

// Passing std::nullopt as usage stands for a provider that reports no usage at all, which differs
// from a usage record whose windows are empty. The ready default suits the usage tests;
// linearOffersOneReadyAgentPerId passes another readiness to get a provider dropped.
ProviderStatusInfo usageProvider(const QString& id, const QString& name, std::optional<ProviderAccountUsage> usage,
    const QString& readiness = QStringLiteral("ready"))
{
    ProviderStatusInfo info;
    info.providerId = ProviderID { id };
    info.displayName = name;
    info.readiness = readiness;
    info.usage = std::move(usage);
    return info;
}

// The session window is always present and the weekly one appears only when given. usageAt(0.1,
// 0.95) therefore has two windows, and the higher of them decides the worker's place in the list.
ProviderAccountUsage usageAt(double session, std::optional<double> weekly = std::nullopt)
{
    ProviderAccountUsage usage;
    usage.observedAt = 1;
    usage.session = window(session);
    if (weekly)
        usage.weekly = window(*weekly);
    return usage;
}

// The defaults describe a worker that may refresh: online, with the capability flag true.
// usageRefresh is an optional bool because an absent flag and a false one are separate inputs,
// both covered by the refresh table.
WorkerInfo usageWorker(const QString& id, const QString& name, QList<ProviderStatusInfo> providers,
    WorkerStatus status = WorkerStatus::online, std::optional<bool> usageRefresh = true)
{
    WorkerInfo info;
    info.id = id;
    info.name = name;
    info.status = status;
    WorkerCapabilities capabilities;
    capabilities.usageRefresh = usageRefresh;
    capabilities.providers = std::move(providers);
    info.capabilities = capabilities;
    return info;
}

// Reduces the groups to their worker ids, so one comparison checks the order and also which
// workers were left out.
QStringList groupOrder(const QList<ProviderUsageWorkerGroup>& groups)
{
    QStringList ids;
    for (const ProviderUsageWorkerGroup& group : groups)
        ids << group.workerId;
    return ids;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each X() from the rows of its X_data() where
// there is one. Enum values travel through the tables as int and are cast back in the test body,
// with -1 standing for an absent value where a column says so. The two fixed moments above replace
// the clock, so results don't depend on the day of the run.
class TestSettingsFigures : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The default set here applies to QLocale
    // objects default-constructed afterwards, so the month names and number formats expected below
    // don't follow the machine's own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // Zero has its own text, a positive fraction below 0.01 reads "<1%", and from there the value
    // is rounded to a whole percent with halves going up. Neither end is clamped.
    void percentText_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing used") << 0.0 << "0%";
        QTest::newRow("a trace") << 0.004 << "<1%";
        // Plain rounding would turn 0.5 into 1%, so the band below one percent has to be decided
        // on the raw fraction before any rounding.
        QTest::newRow("half a percent") << 0.005 << "<1%";
        QTest::newRow("just under one percent") << 0.00999 << "<1%";
        QTest::newRow("one percent") << 0.01 << "1%";
        QTest::newRow("a half rounds up") << 0.015 << "2%";
        QTest::newRow("twelve and a half") << 0.125 << "13%";
        // 99.9 rounds to 100, so the text can say 100% while the allowance is not quite used up.
        QTest::newRow("all but a trace") << 0.999 << "100%";
        QTest::newRow("over the allowance") << 1.5 << "150%";
        // A negative fraction is also smaller than 0.01, but it must not fall into the "<1%" band;
        // that band covers positive values only.
        QTest::newRow("negative, not clamped") << -0.05 << "-5%";
    }

    void percentText()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(usagePercentText(fraction), text);
    }

    // The ahead column is the time from usageNow to the reset in milliseconds. The text counts
    // down for resets less than two days off, names the weekday from two days up to six, and gives
    // day and month from six days on. Zero or negative distances read as resetting now.
    void resetText_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        const qint64 minute = 60'000;
        const qint64 hour = 60 * minute;
        const qint64 day = 24 * hour;
        QTest::newRow("now") << qint64(0) << "UTC"
                             << "resetting now";
        QTest::newRow("past") << qint64(-5000) << "UTC"
                              << "resetting now";
        // 59,999 ms would round to one minute, so the check for less than a minute looks at the
        // raw distance.
        QTest::newRow("under a minute") << qint64(59'999) << "UTC"
                                        << "resets in <1 min";
        QTest::newRow("one minute") << minute << "UTC"
                                    << "resets in 1 min";
        // 89,999 ms is just below 1.5 minutes and rounds down to 1; the next row, one millisecond
        // later, rounds up to 2.
        QTest::newRow("just under a minute and a half") << qint64(89'999) << "UTC"
                                                        << "resets in 1 min";
        QTest::newRow("a minute and a half") << qint64(90'000) << "UTC"
                                             << "resets in 2 min";
        // 59 min 40 s rounds to 60 minutes. The rounding has to come before the split into hours
        // and minutes, or this would read "60 min"; a zero minute part is then left out.
        QTest::newRow("rounds up to the hour") << qint64(59 * minute + 40'000) << "UTC"
                                               << "resets in 1 hr";
        QTest::newRow("hours and minutes") << qint64(3 * hour + 5 * minute) << "UTC"
                                           << "resets in 3 hr 5 min";
        // 23 h 59 min 40 s rounds to 1440 minutes, which carries on into a full day, and the zero
        // hours are dropped.
        QTest::newRow("rounds up to a day") << qint64(23 * hour + 59 * minute + 40'000) << "UTC"
                                            << "resets in 1 day";
        QTest::newRow("a day and hours") << qint64(30 * hour) << "UTC"
                                         << "resets in 1 day 6 hr";
        // Rounded to the minute this would be 48 hours. The text stays at 1 day 23 hr, because the
        // countdown form ends below two days and the weekday form takes over at exactly two.
        QTest::newRow("last half minute before two days") << qint64(47 * hour + 59 * minute + 50'000) << "UTC"
                                                          << "resets in 1 day 23 hr";
        // Two days after Thursday 13 March 15:00 is Saturday 15 March 15:00. Minutes are left out
        // on the full hour.
        QTest::newRow("two days: weekday") << qint64(2 * day) << "UTC"
                                           << "resets Sat 3pm";
        // The moment is Wednesday 19 March 14:59:59.999. The raw distance is still below six days,
        // so the weekday form is chosen, and the clock time then rounds up to 3pm.
        QTest::newRow("just under six days, minute rounded") << qint64(6 * day - 1) << "UTC"
                                                             << "resets Wed 3pm";
        // One millisecond more than the row above moves to the date form, although the displayed
        // hour is the same.
        QTest::newRow("six days: day and month") << qint64(6 * day) << "UTC"
                                                 << "resets 19 Mar 3pm";
        // Nine days lead to 22 March 15:00, and 18 h 5 min more to 23 March 09:05. The minute
        // keeps its leading zero and the hour has none.
        QTest::newRow("ten days at 09:05") << qint64(9 * day + 18 * hour + 5 * minute) << "UTC"
                                           << "resets 23 Mar 9:05am";
        // Saturday 15 March 23:59:40 rounds to Sunday 00:00. The weekday must be read after the
        // rounding; taken before it, the text would say Sat 12am, a full day early.
        QTest::newRow("23:59:40 is the next day's midnight")
            << qint64(2 * day + 8 * hour + 59 * minute + 40'000) << "UTC"
            << "resets Sun 12am";
        // 15:00 on Saturday plus 9 h 30 min is 00:30 on Sunday. The hour after midnight is written
        // as 12 in the twelve-hour clock, not as 0.
        QTest::newRow("half past midnight") << qint64(2 * day + 9 * hour + 30 * minute) << "UTC"
                                            << "resets Sun 12:30am";
        // The same moment as the "two days" row. New York is on daylight time by 15 March 2025,
        // four hours behind UTC, so 15:00 UTC reads 11am.
        QTest::newRow("read in the user's zone") << qint64(2 * day) << "America/New_York"
                                                 << "resets Sat 11am";
    }

    void resetText()
    {
        QFETCH(qint64, ahead);
        QFETCH(QString, zone);
        QFETCH(QString, text);
        const QTimeZone timeZone(zone.toUtf8());
        // An unknown zone id gives an invalid QTimeZone. Stopping here makes a machine without
        // that zone's data fail for a clear reason instead of with a puzzling text mismatch.
        QVERIFY(timeZone.isValid());
        QCOMPARE(usageResetText(usageNow + ahead, usageNow, timeZone), std::optional<QString>(text));
    }

    // Without a reset time the result is an empty optional and not an empty string, so a caller
    // can tell that there is nothing to show.
    void resetTextNeedsAResetTime() { QCOMPARE(usageResetText(std::nullopt, usageNow), std::nullopt); }

    void usageGroupsOrderByPeakThenNameThenId()
    {
        // The peaks are 0.5 for w3, w0 and w9, 0.8 for w1, and 0.95 for w2, whose weekly window
        // outweighs its session at 0.1. "Alpha" and "alpha" tie once case is ignored, so w0
        // precedes w9 by id, and "beta" comes last. The input starts with w3, so keeping the input
        // order would fail.
        const QList<WorkerInfo> workers {
            usageWorker("w3", "beta", { usageProvider("codex", "Codex", usageAt(0.5)) }),
            usageWorker("w1", "Low", { usageProvider("codex", "Codex", usageAt(0.8)) }),
            usageWorker("w2", "High", { usageProvider("codex", "Codex", usageAt(0.1, 0.95)) }),
            usageWorker("w0", "Alpha", { usageProvider("codex", "Codex", usageAt(0.5)) }),
            usageWorker("w9", "alpha", { usageProvider("codex", "Codex", usageAt(0.5)) }),
        };
        // Closest to a limit first; equal peaks by name ignoring case, then by id.
        QCOMPARE(groupOrder(providerUsageGroups(workers)), (QStringList { "w2", "w1", "w0", "w9", "w3" }));
    }

    // A worker gets a group only when at least one of its providers has a window to show. Four
    // near-empty workers go in, and just the one with a scoped window comes out.
    void usageGroupsSkipWhatHasNoWindow()
    {
        // This usage record exists and even has a scoped list, but the list is empty. It has to be
        // treated like no usage at all, otherwise the worker would show up as a group without
        // bars.
        ProviderAccountUsage empty;
        empty.scoped = QList<ProviderScopedUsageWindow> {};
        ProviderAccountUsage scopedOnly;
        scopedOnly.scoped = QList<ProviderScopedUsageWindow> { { "Opus", 0.3, std::nullopt, 10'080 } };
        WorkerInfo bare;
        bare.id = QStringLiteral("bare");
        const QList<WorkerInfo> workers {
            bare,
            usageWorker("none", "No usage", { usageProvider("codex", "Codex", std::nullopt) }),
            usageWorker("empty", "Empty", { usageProvider("codex", "Codex", empty) }),
            usageWorker("scoped", "Scoped", { usageProvider("claude", "Claude", scopedOnly) }),
        };
        const QList<ProviderUsageWorkerGroup> groups = providerUsageGroups(workers);
        QCOMPARE(groupOrder(groups), QStringList { "scoped" });
        // Taking first() relies on the comparison above: QCOMPARE returns from the test on a
        // mismatch, so an empty list never gets this far.
        const QList<ProviderUsageEntry::LabeledWindow> windows = groups.first().entries.first().labeledWindows();
        // Session and weekly keep their places even when the provider reports neither, and their
        // windows are then empty. Scoped windows follow from index 2.
        QCOMPARE(windows.size(), 3);
        QCOMPARE(windows.at(0).label, QStringLiteral("Session"));
        QVERIFY(!windows.at(0).window);
        QVERIFY(!windows.at(1).window);
        QCOMPARE(windows.at(2).label, QStringLiteral("Opus weekly"));
        QCOMPARE(windows.at(2).window->usedFraction, 0.3);
        // The entry id joins worker id and provider id with a colon, so the same provider on two
        // workers yields two different ids.
        QCOMPARE(groups.first().entries.first().id(), QStringLiteral("scoped:claude"));
    }

    // Refreshing needs both an online worker and a flag that is present and true. A missing flag
    // counts as no, just as false does.
    void usageEntriesSortByNameAndRefreshFollowsTheWorker_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("usageRefresh"); // -1 absent
        QTest::addColumn<bool>("canRefresh");
        QTest::newRow("online and able") << int(WorkerStatus::online) << 1 << true;
        QTest::newRow("offline") << int(WorkerStatus::offline) << 1 << false;
        QTest::newRow("online, flag absent") << int(WorkerStatus::online) << -1 << false;
        QTest::newRow("online, flag false") << int(WorkerStatus::online) << 0 << false;
    }

    void usageEntriesSortByNameAndRefreshFollowsTheWorker()
    {
        QFETCH(int, status);
        QFETCH(int, usageRefresh);
        QFETCH(bool, canRefresh);
        // The providers go in as codex, then Claude, the reverse of the expected order, so the
        // sort by name has to do something. For the flag, -1 becomes an absent optional, 0 false
        // and 1 true.
        const WorkerInfo one = usageWorker("w1", "Box",
            { usageProvider("codex", "codex", usageAt(0.2)), usageProvider("claude", "Claude", usageAt(0.1)) },
            WorkerStatus(status), usageRefresh < 0 ? std::nullopt : std::optional<bool>(usageRefresh == 1));
        const QList<ProviderUsageWorkerGroup> groups = providerUsageGroups({ one });
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().canRefresh, canRefresh);
        QCOMPARE(groups.first().entries.size(), 2);
        QCOMPARE(groups.first().entries.at(0).providerName, QStringLiteral("Claude"));
        QCOMPARE(groups.first().entries.at(1).providerName, QStringLiteral("codex"));
        // The entries carry the same answer as their group, so a card and its group heading cannot
        // disagree on whether a refresh is possible.
        for (const ProviderUsageEntry& entry : groups.first().entries)
            QCOMPARE(entry.canRefresh, canRefresh);
        // The group's peak is the highest fraction over its entries, here 0.2 from codex against
        // 0.1 from Claude.
        QCOMPARE(groups.first().peakFraction(), 0.2);
    }

    // Ages are cut down to whole units and not rounded, unlike usageAge below. Minutes run from 60
    // s, hours from 3600 s, days from 86,400 s, and from 604,800 s on a calendar date replaces the
    // age.
    void relativeTimes_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("longText");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("same moment") << ageNow << "just now"
                                     << "now";
        QTest::newRow("59.9 s") << ageNow - 59'900 << "just now"
                                << "now";
        QTest::newRow("59.999 s") << ageNow - 59'999 << "just now"
                                  << "now";
        QTest::newRow("60 s") << ageNow - 60'000 << "1 minutes ago"
                              << "1m";
        // 3599 s is 59.98 minutes. Rounding would give 60, cutting down gives 59 and keeps the
        // minute form below one hour.
        QTest::newRow("3599 s") << ageNow - 3'599'000 << "59 minutes ago"
                                << "59m";
        QTest::newRow("3600 s") << ageNow - 3'600'000 << "1 hours ago"
                                << "1h";
        QTest::newRow("86399 s") << ageNow - 86'399'000 << "23 hours ago"
                                 << "23h";
        QTest::newRow("86400 s") << ageNow - 86'400'000 << "1 days ago"
                                 << "1d";
        QTest::newRow("a second under a week") << ageNow - 604'799'000 << "6 days ago"
                                               << "6d";
        // Exactly seven days before 14 March 2026 12:00 UTC is 7 March 12:00 UTC, which is the
        // same date in New York. The long form adds the year and the short form doesn't.
        QTest::newRow("a week: the date, with its year") << ageNow - 604'800'000 << "Mar 7, 2026"
                                                         << "Mar 7";
        QTest::newRow("a second ahead") << ageNow + 1000 << "just now"
                                        << "now";
        // The LL suffix matters: 365 * 86,400,000 is about 31.5 billion, beyond a 32-bit int. The
        // row itself shows that a future time has no upper limit past which it would turn into a
        // date.
        QTest::newRow("a year ahead") << ageNow + 365LL * 86'400'000 << "just now"
                                      << "now";
        // 00:30 UTC on 2 January is 19:30 on 1 January in New York. The date must be computed in
        // the given zone, or both forms would be a day late.
        QTest::newRow("after midnight UTC is the day before in New York")
            << QDateTime(QDate(2026, 1, 2), QTime(0, 30), QTimeZone::utc()).toMSecsSinceEpoch() << "Jan 1, 2026"
            << "Jan 1";
        // 17:00 UTC is noon in New York, so the date is the same in both zones and the row tests
        // the year alone. The short form omits it even for a past year.
        QTest::newRow("an earlier year: no year in the short form")
            << QDateTime(QDate(2025, 12, 1), QTime(17, 0), QTimeZone::utc()).toMSecsSinceEpoch() << "Dec 1, 2025"
            << "Dec 1";
    }

    void relativeTimes()
    {
        QFETCH(qint64, time);
        QFETCH(QString, longText);
        QFETCH(QString, shortText);
        const QString zone = QStringLiteral("America/New_York");
        QCOMPARE(relativeTimeText(time, ageNow, zone), longText);
        QCOMPARE(compactRelativeTime(time, ageNow, zone), shortText);
    }

    // The ends of the qint64 range must give a text too. ageNow is positive, so subtracting the
    // lowest qint64 from it doesn't fit in 64 bits, and signed overflow is undefined in C++.
    void relativeTimesTakeEveryTimestamp()
    {
        const qint64 oldest = std::numeric_limits<qint64>::min();
        // Only a non-empty text is required here, since no particular date is expected for such a
        // moment. The highest value lies in the future and so falls under the "now" rule.
        QVERIFY(!relativeTimeText(oldest, ageNow, QStringLiteral("UTC")).isEmpty());
        QCOMPARE(compactRelativeTime(std::numeric_limits<qint64>::max(), ageNow, QStringLiteral("UTC")),
            QStringLiteral("now"));
    }

    // The title of the inherit entry names what would be inherited. An organisation without a
    // method of its own reads as squash; with no organisation known the title just says default.
    void mergeMethodChoices_data()
    {
        QTest::addColumn<bool>("hasOrg");
        QTest::addColumn<QString>("orgMethod");
        QTest::addColumn<QString>("inheritTitle");
        QTest::newRow("organisation without a method") << true << ""
                                                       << "Inherit (Squash and merge)";
        QTest::newRow("organisation rebases") << true << "rebase"
                                              << "Inherit (Rebase and merge)";
        QTest::newRow("organisation merges") << true << "merge"
                                             << "Inherit (Create a merge commit)";
        QTest::newRow("no organisation") << false << ""
                                         << "Inherit (default)";
    }

    void mergeMethodChoices()
    {
        QFETCH(bool, hasOrg);
        QFETCH(QString, orgMethod);
        QFETCH(QString, inheritTitle);
        std::optional<Org> org;
        if (hasOrg) {
            org = Org {};
            // The table's text goes through the same id mapping that mergeMethodIdsMapBack checks,
            // so this test depends on that mapping being right.
            org->mergeMethod = mergeMethodForOptionId(orgMethod);
        }
        // The first argument decides whether the inherit entry leads the list. With true there are
        // four entries starting with inherit; with false the list opens with squash, as the last
        // comparison shows.
        const QList<MergeMethodOption> options = mergeMethodOptions(true, org);
        QCOMPARE(options.size(), 4);
        QCOMPARE(options.first(), (MergeMethodOption { "inherit", inheritTitle }));
        QCOMPARE(options.at(2), (MergeMethodOption { "merge", "Create a merge commit" }));
        QCOMPARE(mergeMethodOptions(false, org).first(), (MergeMethodOption { "squash", "Squash and merge" }));
    }

    // An empty optional stands for inherit in both directions. Unknown ids also map to an empty
    // optional, so after the mapping they cannot be told apart from a deliberate inherit.
    void mergeMethodIdsMapBack()
    {
        QCOMPARE(mergeMethodOptionId(std::nullopt), QStringLiteral("inherit"));
        QCOMPARE(mergeMethodOptionId(PullRequestMergeMethod::rebase), QStringLiteral("rebase"));
        QCOMPARE(mergeMethodForOptionId(QStringLiteral("merge")), std::optional(PullRequestMergeMethod::merge));
        QCOMPARE(mergeMethodForOptionId(QStringLiteral("inherit")), std::nullopt);
        // Ids are matched with their exact case, so "Squash" is not the squash method.
        QCOMPARE(mergeMethodForOptionId(QStringLiteral("Squash")), std::nullopt);
    }

    // A draft can be saved when it has some non-blank text, differs from the baseline and no save
    // is running. Failing any one of the three is enough to block it.
    void promptDraftSaving_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("savable");
        QTest::newRow("the baseline") << "Be brief." << false << false;
        QTest::newRow("blank") << " \n\t " << false << false;
        // The comparison with the baseline uses the raw text, so one added space counts as a
        // change. Whitespace is ignored just for deciding whether the draft is blank.
        QTest::newRow("the baseline with a trailing space") << "Be brief. " << false << true;
        QTest::newRow("changed") << "Be thorough." << false << true;
        QTest::newRow("changed while saving") << "Be thorough." << true << false;
    }

    void promptDraftSaving()
    {
        QFETCH(QString, draft);
        QFETCH(bool, saving);
        QFETCH(bool, savable);
        // Only the effective prompt is set, and with no own prompt it serves as the baseline. "Be
        // brief." is therefore the text that counts as unchanged.
        PromptEditorSeed seed;
        seed.effective = EffectivePrompt { QStringLiteral("Be brief."), QStringLiteral("platform") };
        QCOMPARE(seed.canSave(draft, saving), savable);
    }

    // The identity has four parts joined by colons: level, repository id, prompt kind and the
    // number stored with the level's own prompt. The repository part is empty at the user and
    // organisation levels, and the number is 0 when the level has no prompt of its own. A label of
    // "Inherited from ..." goes with that last case.
    void promptEditorsFollowTheLevel_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("fixedRepo");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("label");
        QTest::newRow("own account, inherited") << int(PromptEditScope::user) << ""
                                                << "user::workspace:0"
                                                << "Inherited from platform";
        // The organisation has its own prompt with number 42, so the number appears in the
        // identity and the label names the level instead of a source.
        QTest::newRow("organisation override") << int(PromptEditScope::organization) << ""
                                               << "organization::workspace:42"
                                               << "Organization";
        // No repository is chosen in the pane, so the first one offered, r1, takes its place. Its
        // layer is loaded but empty, hence the 0 and the inherited label.
        QTest::newRow("first repository stands in") << int(PromptEditScope::repository) << ""
                                                    << "repository:r1:workspace:0"
                                                    << "Inherited from platform";
        // The scope says user, but a fixed repository overrides it: identity, number 7 and label
        // all come from the repository level.
        QTest::newRow("fixed repository whatever the level") << int(PromptEditScope::user) << "r2"
                                                             << "repository:r2:workspace:7"
                                                             << "Repository";
    }

    void promptEditorsFollowTheLevel()
    {
        QFETCH(int, scope);
        QFETCH(QString, fixedRepo);
        QFETCH(QString, identity);
        QFETCH(QString, label);
        PromptSettingsResponse settings;
        settings.effective.workspace
            = EffectivePrompt { QStringLiteral("Work carefully."), QStringLiteral("platform") };
        settings.organization.workspace = PromptValue { QStringLiteral("Org rules."), 42 };
        // An empty layer is not the same as none. Without this assignment ownLayer would return
        // nothing at the repository level, as reviewIsListedOnlyWithItsTemplate shows, and the r1
        // row would stop at the QVERIFY below.
        settings.repository = PromptLayer {};
        if (!fixedRepo.isEmpty())
            settings.repository->workspace = PromptValue { QStringLiteral("Repo rules."), 7 };
        Repo first;
        first.id = QStringLiteral("r1");
        PromptPaneState pane;
        pane.scope = PromptEditScope(scope);
        if (!fixedRepo.isEmpty())
            pane.fixedRepoId = fixedRepo;
        const std::optional<PromptLayer> own = pane.ownLayer(settings);
        // Guards the dereference of own in the call that follows; a failed QVERIFY leaves the test
        // function.
        QVERIFY(own);
        const PromptEditorSeed seed = promptEditorSeed(pane, { first }, settings, *own, PromptKind::workspace);
        QCOMPARE(seed.identity, identity);
        QCOMPARE(seed.sourceLabel(), label);
        // The baseline is the level's own prompt when there is one and the effective prompt
        // otherwise. The expectation is built from the seed, so it covers the overridden and the
        // inherited rows alike.
        QCOMPARE(seed.baseline(), seed.ownPrompt.value_or(QStringLiteral("Work carefully.")));
    }

    // The review kind is added at the end of the list once an effective review prompt exists;
    // default settings list the four others.
    void reviewIsListedOnlyWithItsTemplate()
    {
        PromptSettingsResponse settings;
        QCOMPARE(listedPromptKinds(settings).size(), 4);
        settings.effective.review = EffectivePrompt { QStringLiteral("Review."), QStringLiteral("builtIn") };
        QCOMPARE(listedPromptKinds(settings).last(), PromptKind::review);
        // No repository layer loaded: nothing to edit at the repository level yet.
        PromptPaneState pane;
        pane.scope = PromptEditScope::repository;
        QVERIFY(!pane.ownLayer(settings));
        // With no repositories to choose from and none fixed, there is no first one to fall back
        // on, so the pane has no active repository.
        QCOMPARE(pane.activeRepoId({}), std::nullopt);
    }

    // The line column holds the status line for rows whose form is notConnected and the
    // conversation hint for the rest. The button says "Add to" when there is no installation and
    // "Reconnect" as soon as one exists, whatever its status.
    void channelTexts_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("status"); // "" none
        QTest::addColumn<bool>("configured");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("line"); // status line or hint
        QTest::addColumn<QString>("button");
        QTest::newRow("slack, none") << "slack"
                                     << "" << true << int(ChannelPaneTexts::Form::notConnected)
                                     << "Add Zelmor to a Slack workspace to talk to the assistant there."
                                     << "Add to Slack";
        QTest::newRow("slack, revoked")
            << "slack"
            << "revoked" << true << int(ChannelPaneTexts::Form::notConnected)
            << "The Slack app was uninstalled from that workspace. Add it again to resume conversations."
            << "Reconnect Slack";
        QTest::newRow("teams, error") << "teams"
                                      << "error" << true << int(ChannelPaneTexts::Form::notConnected)
                                      << "The Microsoft Teams connection needs attention. Add it again to resume "
                                         "conversations."
                                      << "Reconnect Microsoft Teams";
        // Teams gets the general hint built from the display name. Slack, in the next row, has a
        // sentence of its own with the @ mention and the direct message.
        QTest::newRow("teams, active") << "teams"
                                       << "active" << true << int(ChannelPaneTexts::Form::connected)
                                       << "Mention Zelmor in Microsoft Teams to start a conversation."
                                       << "Reconnect Microsoft Teams";
        QTest::newRow("slack, active") << "slack"
                                       << "active" << true << int(ChannelPaneTexts::Form::connected)
                                       << "Mention @Zelmor in a channel, or send the Zelmor app a direct message."
                                       << "Reconnect Slack";
        // The id is compared with its exact case when the Slack hint is chosen, so "SLACK" gets
        // the general sentence. The display name still comes out as "Slack", which is why the
        // button looks the same.
        QTest::newRow("capital SLACK is another provider") << "SLACK"
                                                           << "active" << true << int(ChannelPaneTexts::Form::connected)
                                                           << "Mention Zelmor in Slack to start a conversation."
                                                           << "Reconnect Slack";
        // Missing configuration wins over an active installation when the form is picked. The
        // button title looks at the installation alone and so still says Reconnect.
        QTest::newRow("not configured, even when installed")
            << "slack"
            << "active" << false << int(ChannelPaneTexts::Form::notConfigured)
            << "Mention @Zelmor in a channel, or send the Zelmor app a direct message."
            << "Reconnect Slack";
    }

    void channelTexts()
    {
        QFETCH(QString, provider);
        QFETCH(QString, status);
        QFETCH(bool, configured);
        QFETCH(int, form);
        QFETCH(QString, line);
        QFETCH(QString, button);
        const ChannelProvider channel { provider };
        ChannelSettingsState state;
        // Needed for every row: a state that isn't loaded reports the loading form, as
        // channelLoadingAndAccounts checks, whatever else it contains.
        state.loaded = true;
        if (configured)
            state.configured = { channel };
        if (!status.isEmpty()) {
            ChannelInstallation installation;
            installation.provider = channel;
            installation.externalTeamId = QStringLiteral("T0042");
            // The team name is left blank on purpose, so that the uninstall title has to fall back
            // to the external team id T0042.
            installation.teamName = QString();
            // Any status text other than active or revoked becomes error, so a misspelt row in the
            // table would silently test the error case.
            installation.status = status == QStringLiteral("active") ? IntegrationConnectionStatus::active
                : status == QStringLiteral("revoked")                ? IntegrationConnectionStatus::revoked
                                                                     : IntegrationConnectionStatus::error;
            state.installations = { installation };
        }
        const ChannelPaneTexts texts(state, channel);
        QCOMPARE(int(texts.form()), form);
        QCOMPARE(texts.form() == ChannelPaneTexts::Form::notConnected ? texts.statusLine()
                                                                      : channelConversationHint(channel),
            line);
        QCOMPARE(texts.installButtonTitle(), button);
        if (!status.isEmpty())
            QCOMPARE(texts.uninstallTitle(), QStringLiteral("Uninstall Zelmor from T0042?"));
    }

    // Covers the loading form and the fallback chain of the account title: the user name, then the
    // user id, then a general phrase with the provider's name.
    void channelLoadingAndAccounts()
    {
        const ChannelProvider slack { QStringLiteral("slack") };
        QCOMPARE(int(ChannelPaneTexts(ChannelSettingsState {}, slack).form()), int(ChannelPaneTexts::Form::loading));
        ChannelSettingsState state;
        state.loaded = true;
        state.configured = { slack };
        ChannelIdentityLink link;
        link.provider = slack;
        link.linked = true;
        // A blank name must not give "Linked as" with nothing after it; the title moves on to the
        // id U123.
        link.externalUserName = QString();
        link.externalUserId = QStringLiteral("U123");
        state.identities.insert(QStringLiteral("slack"), link);
        QCOMPARE(ChannelPaneTexts(state, slack).accountTitle(), std::optional<QString>("Linked as U123"));
        link.externalUserId.reset();
        // The link is inserted under the same key again after each change, because the titles are
        // read from state and not from the local variable.
        state.identities.insert(QStringLiteral("slack"), link);
        QCOMPARE(ChannelPaneTexts(state, slack).accountTitle(), std::optional<QString>("Linked as your Slack account"));
        QCOMPARE(ChannelPaneTexts(state, slack).accountDetail(QString()),
            std::optional<QString>("Zelmor acts as you for anything you ask it there."));
        link.linked = false;
        state.identities.insert(QStringLiteral("slack"), link);
        QCOMPARE(
            ChannelPaneTexts(state, slack).accountTitle(), std::optional<QString>("Your Slack account is not linked"));
        // A provider without a name of its own is shown by its id with a capital first letter.
        QCOMPARE(channelProviderDisplayName(ChannelProvider { QStringLiteral("mail") }), QStringLiteral("Mail"));
    }

    // isOwner looks only at the loaded detail and says no without it. hasOwnerRole prefers the
    // detail as well but falls back to the role on the organisation while the detail is absent, so
    // the two differ in the third row.
    void ownerTests_data()
    {
        QTest::addColumn<int>("detailRole"); // -1 no detail
        QTest::addColumn<int>("orgRole"); // -1 none
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("channelOwner");
        QTest::newRow("detail says owner") << int(OrgRole::owner) << int(OrgRole::member) << true << true;
        // The detail's role settles both answers, even though the organisation record still says
        // owner.
        QTest::newRow("detail says member") << int(OrgRole::member) << int(OrgRole::owner) << false << false;
        QTest::newRow("no detail, organisation owner") << -1 << int(OrgRole::owner) << false << true;
        QTest::newRow("nothing known") << -1 << -1 << false << false;
    }

    void ownerTests()
    {
        QFETCH(int, detailRole);
        QFETCH(int, orgRole);
        QFETCH(bool, owner);
        QFETCH(bool, channelOwner);
        Org org;
        // A role of -1 leaves the organisation's role untouched, and the last row expects that
        // untouched role not to count as owner.
        if (orgRole >= 0)
            org.role = OrgRole(orgRole);
        std::optional<OrgDetailResponse> detail;
        if (detailRole >= 0) {
            detail = OrgDetailResponse {};
            detail->role = OrgRole(detailRole);
        }
        QCOMPARE(isOwner(detail), owner);
        QCOMPARE(hasOwnerRole(detail, org), channelOwner);
    }

    // Walks one form through a series of choices, each step building on the one before. Changing
    // the agent clears model and effort; changing the model keeps the effort only if the new model
    // offers it.
    void linearFormChoices()
    {
        ProviderStatusInfo codex = usageProvider("codex", "Codex", std::nullopt);
        codex.features.reasoningEffort = true;
        codex.features.modelSelection = true;
        ProviderModelInfo fast { QStringLiteral("fast"), QStringLiteral("Fast"), std::nullopt, QStringList { "low" },
            std::nullopt };
        // The third value, true, marks deep as the default model, and its list offers both
        // efforts. fast has no such mark and offers "low" alone.
        ProviderModelInfo deep { QStringLiteral("deep"), QStringLiteral("Deep"), true, QStringList { "low", "high" },
            std::nullopt };
        codex.models = { fast, deep };
        LinearDefaultsForm form;
        // The agent must be selected before model and effort are filled in, since going from no
        // agent to codex is itself a change that clears both.
        form.selectAgent(QStringLiteral("codex"));
        form.modelId = QStringLiteral("deep");
        form.effort = QStringLiteral("high");
        form.selectAgent(QStringLiteral("codex"));
        QCOMPARE(form.effort, QStringLiteral("high")); // the same agent clears nothing
        form.selectModel(QStringLiteral(""), codex); // the default model offers "high"
        QCOMPARE(form.effort, QStringLiteral("high"));
        // fast offers only "low", so the "high" kept so far is cleared and not replaced by another
        // value.
        form.selectModel(QStringLiteral("fast"), codex);
        QCOMPARE(form.effort, QString());
        form.effort = QStringLiteral("low");
        // "low" was valid for the old agent's model, but model and effort belong to an agent, so
        // both are cleared without looking at what the new one offers.
        form.selectAgent(QStringLiteral("claude"));
        QCOMPARE(form.modelId, QString());
        QCOMPARE(form.effort, QString());
    }

    // Agents are collected over the workers with one entry per provider id. claude drops out
    // because its worker is offline and gemini because it isn't ready; codex is offered twice and
    // the entry from the earlier worker stays.
    void linearOffersOneReadyAgentPerId()
    {
        ProviderStatusInfo first = usageProvider("codex", "Codex", std::nullopt);
        first.models = { ProviderModelInfo {
            QStringLiteral("a"), QStringLiteral("A"), std::nullopt, std::nullopt, std::nullopt } };
        const QList<WorkerInfo> workers {
            usageWorker("w0", "Off", { usageProvider("claude", "Claude", std::nullopt) }, WorkerStatus::offline),
            usageWorker(
                "w1", "One", { first, usageProvider("gemini", "Gemini", std::nullopt, QStringLiteral("needsLogin")) }),
            usageWorker("w2", "Two", { usageProvider("codex", "Codex two", std::nullopt) }),
        };
        const QList<ProviderStatusInfo> available = LinearDefaultsForm::availableProviders(workers);
        QCOMPARE(available.size(), 1);
        // The two codex entries share an id, so the display name is what tells which was kept:
        // "Codex" from w1 and not "Codex two" from w2.
        QCOMPARE(available.first().displayName, QStringLiteral("Codex"));
    }

    // With no preferences the note speaks of the worker's own agent. Otherwise it joins agent,
    // model and effort with a middle dot. No provider list is passed, so the agent's name is made
    // from its id: "deep-coder" becomes "Deep Coder".
    void linearAgentDefaultsNote()
    {
        UserPreferences preferences;
        QCOMPARE(LinearDefaultsForm::agentDefaultsNote(preferences, {}),
            QStringLiteral("Following your agent defaults — the worker's own agent. Choose an agent to pin Linear to "
                           "one instead."));
        preferences.defaultProviderId = ProviderID { QStringLiteral("deep-coder") };
        preferences.defaultModel = QStringLiteral("gpt-x");
        preferences.defaultReasoningEffort = QStringLiteral("high");
        QCOMPARE(LinearDefaultsForm::agentDefaultsNote(preferences, {}),
            QStringLiteral("Following your agent defaults — Deep Coder · gpt-x · high. Choose an agent to pin Linear "
                           "to one instead."));
    }

    // The expected JSON is compared byte for byte. QJsonObject keeps its keys sorted, so they must
    // stand in alphabetical order here, at each level of nesting.
    void linearSaveRecord_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("json");
        // fastMode is not a field the test sets on the form. It comes from the stored selection
        // and survives because the agent is still codex.
        QTest::newRow("same agent keeps its modes, branch trimmed")
            << "codex"
            << "  dev \n"
            << R"({"baseBranch":"dev","provider":{"fastMode":true,"model":"m1","providerId":"codex"},"repoId":"r1","routing":{"clusterId":"c9","mode":"cluster"}})";
        // The stored fastMode belonged to codex and must not pass to claude. A branch of
        // whitespace trims to nothing, and the key is then absent instead of holding an empty
        // string.
        QTest::newRow("another agent drops them; a blank branch is left out")
            << "claude"
            << " \n "
            << R"({"provider":{"model":"m1","providerId":"claude"},"repoId":"r1","routing":{"clusterId":"c9","mode":"cluster"}})";
        // The form still holds model m1, but without an agent the whole provider object is left
        // out and the model goes with it.
        QTest::newRow("agent defaults send no provider")
            << ""
            << "main"
            << R"({"baseBranch":"main","repoId":"r1","routing":{"clusterId":"c9","mode":"cluster"}})";
    }

    void linearSaveRecord()
    {
        QFETCH(QString, agent);
        QFETCH(QString, branch);
        QFETCH(QString, json);
        IntegrationStatusResponse status;
        status.configured = true;
        IntegrationConnection connection;
        ProviderSelection stored;
        stored.providerId = ProviderID { QStringLiteral("codex") };
        stored.fastMode = true;
        connection.defaults.provider = stored;
        // The form is given no routing, yet the three expected records contain this cluster, so
        // saving has to carry the stored routing over or it would be lost.
        connection.defaults.routing = IntegrationRouting::cluster(QStringLiteral("c9"));
        status.connection = connection;
        LinearDefaultsForm form;
        form.repoId = QStringLiteral("r1");
        form.baseBranch = branch;
        form.providerId = agent;
        form.modelId = QStringLiteral("m1");
        const std::optional<IntegrationTaskDefaults> record = form.defaultsToSave(status);
        QVERIFY(record);
        QCOMPARE(QJsonDocument(record->toJson()).toJson(QJsonDocument::Compact), json.toUtf8());
        // Without a connection in the status there is nothing to save against, so the result is an
        // empty optional, even for a filled-in form.
        QVERIFY(!form.defaultsToSave(IntegrationStatusResponse {}));
    }

    // The tone changes at 0.75 and 0.9, both included in the higher band. The fill is clamped to
    // 0..1 because it is a share of the bar, while the percent text isn't clamped.
    void usageBarTones_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("tone");
        QTest::addColumn<double>("fill");
        QTest::addColumn<QString>("percent");
        // The text rounds to 75% but the tone stays muted, because the tone is chosen from the raw
        // fraction. The same percentage can therefore appear in either tone.
        QTest::newRow("just under pending") << 0.7499 << int(UsageTone::muted) << 0.7499 << "75%";
        QTest::newRow("pending") << 0.75 << int(UsageTone::pending) << 0.75 << "75%";
        QTest::newRow("danger") << 0.9 << int(UsageTone::danger) << 0.9 << "90%";
        QTest::newRow("over, filled and danger") << 1.2 << int(UsageTone::danger) << 1.0 << "120%";
        QTest::newRow("negative, empty fill") << -0.1 << int(UsageTone::muted) << 0.0 << "-10%";
        // NaN fails every ordering comparison, so it needs this row to pin the muted tone and an
        // empty fill. The percent column is a placeholder here, as the test doesn't compare it for
        // NaN.
        QTest::newRow("not a number") << std::nan("") << int(UsageTone::muted) << 0.0 << "0%";
    }

    void usageBarTones()
    {
        QFETCH(double, fraction);
        QFETCH(int, tone);
        QFETCH(double, fill);
        QFETCH(QString, percent);
        QCOMPARE(int(usageTone(window(fraction))), tone);
        QCOMPARE(usageBarFill(fraction), fill);
        if (!std::isnan(fraction))
            QCOMPARE(usageBarPercentText(window(fraction)), percent);
    }

    void usageBarSpeaksItsWindow()
    {
        // A missing window has a tone of its own, distinct from the muted one for low usage, so
        // unknown doesn't look like unused.
        QCOMPARE(int(usageTone(std::nullopt)), int(UsageTone::faint));
        QCOMPARE(usageBarPercentText(std::nullopt), QStringLiteral("unknown"));
        QCOMPARE(usageBarAccessibleText("Opus", std::nullopt, usageNow), QStringLiteral("Opus usage unknown"));
        QCOMPARE(usageBarAccessibleText("Weekly", window(0.03), usageNow), QStringLiteral("Weekly 3% used"));
        ProviderUsageWindow session = window(0.42);
        // Three hours and five minutes after usageNow in milliseconds. The spoken text appends the
        // same countdown wording as usageResetText; without a reset time, as in the line above, it
        // ends after "used".
        session.resetsAt = usageNow + 3 * 3'600'000 + 5 * 60'000;
        QCOMPARE(usageBarAccessibleText("Session", session, usageNow, QTimeZone::utc()),
            QStringLiteral("Session 42% used, resets in 3 hr 5 min"));
    }

    // Steps one state through its whole life. A click stores the report time known at that moment,
    // and the wait ends when a different report time arrives, the request fails, a return says no
    // report will come, or time runs out.
    void refreshButtonWaits()
    {
        UsageRefreshState state;
        QCOMPARE(state.toolTip(), QStringLiteral("Check usage now"));
        state.click(100);
        QCOMPARE(state.waitingOn(), std::optional<qint64>(100));
        QVERIFY(!state.enabled());
        QCOMPARE(state.toolTip(), QStringLiteral("Checking usage…"));
        // The request coming back doesn't end the wait, since the new figures arrive separately as
        // a report with another time.
        state.requestReturned(false);
        state.observedAtChanged(100); // the same report: still waiting
        QVERIFY(state.waitingOn());
        state.observedAtChanged(200);
        QVERIFY(!state.waitingOn());
        state.click(200);
        // A failure ends the wait and enables the button again, with the message taking the place
        // of the tooltip.
        state.requestFailed(QStringLiteral("Worker is offline."));
        QCOMPARE(state.toolTip(), QStringLiteral("Worker is offline."));
        QVERIFY(state.enabled());
        state.observedAtChanged(300); // changes nothing while failed
        QCOMPARE(state.failure(), std::optional<QString>("Worker is offline."));
        state.click(300); // the failure clears at once
        QCOMPARE(state.toolTip(), QStringLiteral("Checking usage…"));
        state.requestReturned(true); // demo data: no report will come
        QVERIFY(!state.waitingOn());
        state.click(300);
        // Running out of time frees the button without recording a failure, so no error text is
        // left behind.
        state.timedOut();
        QVERIFY(state.enabled() && !state.failure());
    }

    // Ages are rounded to the nearest unit, unlike relativeTimes above. Below 90 s the text is
    // "just now", and 90 s is 1.5 minutes and rounds to 2, so the minute form starts at "2m ago".
    void usageAge_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("89 s") << qint64(89) << "just now";
        QTest::newRow("90 s") << qint64(90) << "2m ago";
        QTest::newRow("future") << qint64(-30) << "just now";
        QTest::newRow("3569 s") << qint64(3569) << "59m ago";
        // 3570 s is 59.5 minutes and rounds to 60, which must carry into the hour form instead of
        // reading "60m ago".
        QTest::newRow("3570 s rounds to an hour") << qint64(3570) << "1h ago";
        // The rounding goes unit by unit: 5370 s is 89.5 minutes, which rounds to 90, and 90
        // minutes is 1.5 hours, which rounds to 2. Dividing directly, 5370 / 3600 is 1.49 and
        // would give 1h.
        QTest::newRow("5370 s") << qint64(5370) << "2h ago";
        QTest::newRow("84540 s") << qint64(84'540) << "23h ago";
        // 84,600 s is 1410 minutes or 23.5 hours, which rounds to 24 and carries into one day. The
        // row before it, one minute less, stays at 23h.
        QTest::newRow("84600 s rounds to a day") << qint64(84'600) << "1d ago";
        QTest::newRow("36 hours") << qint64(36 * 3600) << "2d ago";
        QTest::newRow("400 days") << qint64(400LL * 86'400) << "400d ago";
    }

    void usageAge()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The table's age is turned into a timestamp before usageNow, so the negative row lies 30
        // seconds ahead of it.
        QCOMPARE(providerUsageAgeText(usageNow - seconds * 1000, usageNow), text);
    }

    // Two columns are used from a width of 520 on, one below that, with a gap of 8 between cards
    // in both directions. A row is as tall as its tallest card.
    void usageCardGrid_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("columnWidth");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::addColumn<double>("height");
        // Each column is (600 - 8) / 2 = 296 wide, so the second starts at 304. The first row is
        // 70 tall, which puts the third card at 70 + 8 = 78 and the total at 118.
        QTest::newRow("three cards at 600") << 600.0 << QList<double> { 50, 70, 40 } << 2 << 296.0
                                            << QList<QPointF> { { 0, 0 }, { 304, 0 }, { 0, 78 } } << 70.0 + 8 + 40;
        QTest::newRow("exactly 520: two columns")
            << 520.0 << QList<double> { 10, 10 } << 2 << 256.0 << QList<QPointF> { { 0, 0 }, { 264, 0 } } << 10.0;
        QTest::newRow("519.9: one column")
            << 519.9 << QList<double> { 10, 20 } << 1 << 519.9 << QList<QPointF> { { 0, 0 }, { 0, 18 } } << 38.0;
        QTest::newRow("no width") << 0.0 << QList<double> { 30 } << 1 << 0.0 << QList<QPointF> { { 0, 0 } } << 30.0;
        // The columns are still worked out from the width, but the height is 0, with no gap
        // counted for rows that don't exist.
        QTest::newRow("no cards") << 600.0 << QList<double> {} << 2 << 296.0 << QList<QPointF> {} << 0.0;
    }

    void usageCardGrid()
    {
        QFETCH(double, width);
        QFETCH(QList<double>, heights);
        QFETCH(int, columns);
        QFETCH(double, columnWidth);
        QFETCH(QList<QPointF>, origins);
        QFETCH(double, height);
        // Records the width passed to each measurement. A card's height can depend on its width,
        // so measuring at anything but the final column width would misplace the rows below; the
        // loop at the end checks this.
        QList<double> measuredAt;
        const UsageCardGridLayout layout
            = UsageCardGridLayout::measure(width, 8, heights.size(), [&](qsizetype index, double atWidth) {
                  measuredAt.append(atWidth);
                  return heights.at(index);
              });
        QCOMPARE(layout.columns, columns);
        QCOMPARE(layout.columnWidth, columnWidth);
        QCOMPARE(layout.origins, origins);
        QCOMPARE(layout.height, height);
        for (const double at : measuredAt)
            QCOMPARE(at, columnWidth);
    }

    void usageStripToggle()
    {
        // One worker remains visible when the strip is folded, so the count is one less than the
        // total: 2 gives "1 more worker" in the singular, 5 gives "4 more workers".
        QCOMPARE(usageStripToggleTitle(2, false), QStringLiteral("Show 1 more worker"));
        QCOMPARE(usageStripToggleTitle(5, false), QStringLiteral("Show 4 more workers"));
        QCOMPARE(usageStripToggleTitle(2, true), QStringLiteral("Show fewer workers"));
        // No workers means no report time, and 0 is returned in its place.
        QCOMPARE(latestUsageObservedAt({}), qint64(0));
    }

    // Adding a repository needs an active installation and an admin. Otherwise the page offers to
    // connect GitHub, which needs an install address; without that address it stays at loading and
    // the empty list has no action.
    void repositoriesPage_data()
    {
        QTest::addColumn<QString>("installation"); // "" none, "-" no status
        QTest::addColumn<QString>("installUrl");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("empty"); // -1 no action
        QTest::newRow("active, owner") << "active"
                                       << "https://github.com/apps/zelmor" << true
                                       << int(RepositoriesPageState::Action::addRepository)
                                       << int(RepositoriesPageState::Action::addRepository);
        QTest::newRow("active, member") << "active"
                                        << "https://github.com/apps/zelmor" << false
                                        << int(RepositoriesPageState::Action::connectGitHub)
                                        << int(RepositoriesPageState::Action::connectGitHub);
        QTest::newRow("suspended installation")
            << "suspended"
            << "https://github.com/apps/zelmor" << true << int(RepositoriesPageState::Action::connectGitHub)
            << int(RepositoriesPageState::Action::connectGitHub);
        // The status has arrived here, but with a blank address there is nothing to open, so the
        // page behaves as in the next row, where no status exists yet.
        QTest::newRow("empty install address") << ""
                                               << "" << true << int(RepositoriesPageState::Action::loading) << -1;
        QTest::newRow("not loaded") << "-"
                                    << "" << true << int(RepositoriesPageState::Action::loading) << -1;
    }

    void repositoriesPage()
    {
        QFETCH(QString, installation);
        QFETCH(QString, installUrl);
        QFETCH(bool, admin);
        QFETCH(int, header);
        QFETCH(int, empty);
        std::optional<GitHubStatusResponse> status;
        // A dash leaves the whole status absent, while a blank installation creates a status that
        // has no installation in it.
        if (installation != QStringLiteral("-")) {
            status = GitHubStatusResponse {};
            status->installUrl = installUrl;
            if (!installation.isEmpty())
                status->installation = GitHubInstallation { 7, QStringLiteral("acme"), installation, 1 };
        }
        const RepositoriesPageState state(status, admin);
        QCOMPARE(int(state.headerAction()), header);
        QCOMPARE(state.emptyAction() ? int(*state.emptyAction()) : -1, empty);
        // The connection bar appears only when there is an installation, and the second part of
        // its pair is the status label. The dereference is reached just for such rows.
        if (!installation.isEmpty() && installation != QStringLiteral("-"))
            QCOMPARE(state.connectionBar()->second, installation == QStringLiteral("active") ? "Active" : "Suspended");
        else
            QVERIFY(!state.connectionBar());
    }

    // Repositories already connected are removed by their GitHub id first, and the search then
    // narrows what is left.
    void addRepositoryChoicesNarrow()
    {
        const auto option = [](qint64 id, const QString& name) {
            GitHubRepoOption value;
            value.githubRepoId = id;
            value.fullName = name;
            value.defaultBranch = QStringLiteral("main");
            return value;
        };
        Repo connected;
        connected.githubRepoId = 2;
        Repo local; // without a GitHub id it hides nothing
        const QList<GitHubRepoOption> available = addRepositoryChoices::available(
            { option(1, "Acme/Web"), option(2, "acme/api"), option(3, "other/webkit") }, { connected, local });
        // Id 2, acme/api, is hidden by the connected repository, which leaves Acme/Web and
        // other/webkit.
        QCOMPARE(available.size(), 2);
        // The search text is trimmed and matched without regard to case anywhere in the full name,
        // so "web" finds both Acme/Web and other/webkit.
        QCOMPARE(addRepositoryChoices::filtered(available, QStringLiteral("  WEB \n")).size(), 2);
        // "acme" finds Acme/Web alone, because acme/api was already taken out. A search of blanks,
        // on the next line, filters nothing.
        QCOMPARE(addRepositoryChoices::filtered(available, QStringLiteral("acme")).size(), 1);
        QCOMPARE(addRepositoryChoices::filtered(available, QStringLiteral("   ")).size(), 2);
        QCOMPARE(addRepositoryChoices::noMatchText(QStringLiteral("  Zed ")),
            QStringLiteral("No repositories match “Zed”."));
        // An empty list still has a height of 52. Nine rows are shown without a fade, and from ten
        // the fade signals that the list goes on.
        QCOMPARE(addRepositoryChoices::listHeight(0), 52);
        QCOMPARE(addRepositoryChoices::listHeight(9), 268);
        QVERIFY(!addRepositoryChoices::listFades(9));
        QCOMPARE(addRepositoryChoices::listHeight(10), 288);
        QVERIFY(addRepositoryChoices::listFades(10));
        QCOMPARE(addRepositoryChoices::detailText(option(1, "a/b")), QStringLiteral("Public · main"));
    }
};

// The .moc include must stay in this file: Q_OBJECT is used in a class defined in a .cpp, so moc's
// output has to be compiled where that definition is visible.
ZELMOR_REGISTER_TEST(TestSettingsFigures)
#include "tst_SettingsFigures.moc"
