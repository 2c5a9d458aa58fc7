#include "features/automations/AutomationsDemoData.h"

#include "features/automations/AutomationScheduleDraft.h"

#include <QDateTime>

namespace zelmor {

namespace {

Automation demo(
    const QString& orgId, const QString& id, const AutomationStarter& starter, bool enabled, qint64 updatedAt)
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
    automation.schedule.timezone = QStringLiteral("UTC");
    automation.enabled = enabled;
    automation.createdAt = updatedAt - 86'400'000;
    automation.updatedAt = updatedAt;
    if (enabled)
        automation.nextRunAt = updatedAt + 3 * 86'400'000;
    else
        automation.pausedReason = QStringLiteral("Paused while the test suite is being rewritten");
    automation.canManage = true;
    return automation;
}

constexpr qint64 demoNow = 1'780'000'000'000;

} // namespace

QList<Automation> demoAutomations(const QString& orgId)
{
    const QList<AutomationStarter>& starters = AutomationStarter::all();
    return {
        demo(orgId, QStringLiteral("demo-automation-1"), starters[0], true, demoNow),
        demo(orgId, QStringLiteral("demo-automation-2"), starters[1], false, demoNow - 3'600'000),
        demo(orgId, QStringLiteral("demo-automation-3"), starters[2], true, demoNow - 7'200'000),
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
