/*
 * Builds the sample automations and runs shown in demo mode and works out when a schedule starts
 * next. Record timestamps hang on one fixed instant, so they are the same at each call, while the
 * next start of an enabled automation is computed from the caller's clock. The schedule search
 * goes through AutomationScheduleDraft, so a demo schedule is read with the same rules as one
 * opened in the editor.
 */
#include "features/automations/AutomationsDemoData.h"

#include "features/automations/AutomationScheduleDraft.h"

#include <QDateTime>
#include <QTimeZone>

namespace zelmor {

namespace {

Automation demo(const QString& orgId, const QString& id, const AutomationStarter& starter, bool enabled,
    qint64 updatedAt, qint64 nowMs)
{
    Automation automation;
    automation.id = id;
    automation.orgId = orgId;
    automation.createdBy = QStringLiteral("demo-user");
    automation.name = starter.name;
    automation.prompt = starter.prompt;
    automation.repoIds = { QStringLiteral("repo-zelmor") };
    automation.scope = AutomationScope::org;
    automation.provider.providerId = ProviderID { QStringLiteral("claude-code") };
    automation.schedule = AutomationScheduleDraft::forStarter(starter).toSchedule();
    // The zone must be set before nextScheduledRun below reads the schedule; it replaces whatever
    // zone the draft supplied.
    automation.schedule.timezone = QStringLiteral("UTC");
    automation.enabled = enabled;
    automation.createdAt = updatedAt - 86'400'000;
    automation.updatedAt = updatedAt;
    // An enabled automation gets a next start and no reason, a paused one a reason and no next
    // start.
    if (enabled)
        automation.nextRunAt = nextScheduledRun(automation.schedule, nowMs);
    else
        automation.pausedReason = QStringLiteral("Paused while the test suite is being rewritten");
    automation.canManage = true;
    return automation;
}

constexpr qint64 demoNow = 1'780'000'000'000;

} // namespace

qint64 nextScheduledRun(const AutomationSchedule& schedule, qint64 afterMs)
{
    // The draft reads the schedule as the editor does: the clock time, the
    // minute of hourly runs, the days (never empty) and a known zone.
    const AutomationScheduleDraft draft = AutomationScheduleDraft::fromSchedule(schedule);
    QTimeZone zone(draft.timezone.toUtf8());
    // An id the platform does not know gives an invalid zone; UTC keeps the date arithmetic below
    // usable.
    if (!zone.isValid())
        zone = QTimeZone::utc();
    const QDateTime after = QDateTime::fromMSecsSinceEpoch(afterMs, zone);
    if (draft.kind == AutomationScheduleKind::hourly) {
        const int minute
            = AutomationScheduleDraft::isValidHourlyMinute(draft.hourlyMinute) ? draft.hourlyMinute.toInt() : 0;
        // The first candidate lies in the current hour and may already be past. With minute 15 and
        // 10:40 as the start, 10:15 is rejected and 11:15 returned; starting at exactly 10:15 also
        // gives 11:15.
        QDateTime next(after.date(), QTime(after.time().hour(), minute), zone);
        while (next.toMSecsSinceEpoch() <= afterMs)
            next = next.addSecs(3600);
        return next.toMSecsSinceEpoch();
    }
    const QTime at(draft.clockHour(), draft.clockMinute());
    // Within eight days there is always a listed day later than `after`.
    for (int offset = 0; offset <= 7; ++offset) {
        const QDate day = after.date().addDays(offset);
        // Qt numbers Monday 1 to Sunday 7, while the schedule counts Sunday as 0, so the remainder
        // turns 7 into 0. Offset 7 is needed when today is the sole listed day and its time has
        // passed: Wednesday 10:00 with a 09:00 start leads to next Wednesday.
        if (draft.kind == AutomationScheduleKind::weekly && !draft.daysOfWeek.contains(day.dayOfWeek() % 7))
            continue;
        const QDateTime start(day, at.isValid() ? at : QTime(0, 0), zone);
        if (start.toMSecsSinceEpoch() > afterMs)
            return start.toMSecsSinceEpoch();
    }
    return afterMs;
}

QList<Automation> demoAutomations(const QString& orgId, qint64 nowMs)
{
    // Needs at least three starters. The update times fall by an hour from one to the next, so
    // sorting newest first keeps this order.
    const QList<AutomationStarter>& starters = AutomationStarter::all();
    return {
        demo(orgId, QStringLiteral("demo-automation-1"), starters[0], true, demoNow, nowMs),
        demo(orgId, QStringLiteral("demo-automation-2"), starters[1], false, demoNow - 3'600'000, nowMs),
        demo(orgId, QStringLiteral("demo-automation-3"), starters[2], true, demoNow - 7'200'000, nowMs),
    };
}

QList<AutomationRun> demoAutomationRuns(const QString& automationId)
{
    QList<AutomationRun> runs;
    const auto add = [&](const QString& id, qint64 slot, AutomationRunStatus status, std::optional<QString> error) {
        AutomationRun run;
        run.id = id;
        run.automationId = automationId;
        run.repoId = QStringLiteral("repo-zelmor");
        run.trigger = AutomationRunTrigger::scheduled;
        run.scheduledFor = slot;
        run.createdAt = slot;
        run.status = status;
        // A running run has no completion time; the others end ten minutes after their slot.
        if (status != AutomationRunStatus::running)
            run.completedAt = slot + 600'000;
        run.error = std::move(error);
        runs.append(run);
    };
    add(QStringLiteral("demo-run-1"), demoNow - 86'400'000, AutomationRunStatus::running, std::nullopt);
    add(QStringLiteral("demo-run-2"), demoNow - 2 * 86'400'000, AutomationRunStatus::succeeded, std::nullopt);
    add(QStringLiteral("demo-run-3"), demoNow - 3 * 86'400'000, AutomationRunStatus::failed,
        QStringLiteral("The test suite did not finish within the time limit."));
    add(QStringLiteral("demo-run-4"), demoNow - 4 * 86'400'000, AutomationRunStatus::skipped, std::nullopt);
    return runs;
}

} // namespace zelmor
