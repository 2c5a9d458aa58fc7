#pragma once

#include "models/ProviderAccountUsage.h"
#include "models/ProviderID.h"
#include "models/WorkerInfo.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace zelmor {

// One agent account on one worker, with its usage report.
struct ProviderUsageEntry {
    QString workerId;
    QString workerName;
    ProviderID providerId;
    QString providerName;
    ProviderAccountUsage usage;
    bool canRefresh = false; // the worker is online and re-checks its usage on request

    // "worker:provider".
    QString id() const { return workerId + QLatin1Char(':') + providerId.rawValue; }

    // One usage bar each: "Session", "Weekly", then every scoped window
    // (" weekly" added to a window of a day or longer). Absent: no data.
    struct LabeledWindow {
        QString label;
        std::optional<ProviderUsageWindow> window;
        bool operator==(const LabeledWindow&) const = default;
    };
    QList<LabeledWindow> labeledWindows() const;
    // The used share of the most used window; 0 without a window.
    double peakFraction() const;

    bool operator==(const ProviderUsageEntry&) const = default;
    friend size_t qHash(const ProviderUsageEntry& value, size_t seed = 0)
    {
        return qHashMulti(seed, value.workerId, value.workerName, value.providerId.rawValue, value.providerName,
            value.usage, value.canRefresh);
    }
};

// One worker with the accounts that reported usage; never empty.
struct ProviderUsageWorkerGroup {
    QString workerId;
    QString workerName;
    bool canRefresh = false;
    QList<ProviderUsageEntry> entries;

    const QString& id() const { return workerId; }
    // The greatest peak share of its entries, 0 without entries.
    double peakFraction() const;

    bool operator==(const ProviderUsageWorkerGroup&) const = default;
    friend size_t qHash(const ProviderUsageWorkerGroup& value, size_t seed = 0)
    {
        return qHashMulti(seed, value.workerId, value.workerName, value.canRefresh, value.entries);
    }
};

// The workers' usage as display groups: accounts by name within a worker,
// the worker nearest a limit first.
QList<ProviderUsageWorkerGroup> providerUsageGroups(const QList<WorkerInfo>& workers);

// "<1%" for a share above 0 and below 1 %, else the rounded percentage ("13%", "150%").
QString usagePercentText(double usedFraction);

// When a window resets, in fixed English: "resetting now", "resets in 5 min",
// "resets in 1 day 6 hr", "resets Mon 3pm", "resets 14 Apr 9:05am". The
// clock forms read the reset time in `zone`. Absent without a reset time.
std::optional<QString> usageResetText(
    std::optional<qint64> resetsAt, qint64 nowMilliseconds, const QTimeZone& zone = QTimeZone::systemTimeZone());

// ---- drawing one window ----

// The colour of a window's fill and percent: faint without a window, danger
// from 0.9, pending from 0.75, else muted (also for a share that is not a number).
enum class UsageTone { faint, muted, pending, danger };
UsageTone usageTone(const std::optional<ProviderUsageWindow>& window);
// The share the bar fills: held to 0 … 1, 0 for a share that is not a number.
double usageBarFill(double usedFraction);
// The percent column: the percent text, or "unknown" without a window.
QString usageBarPercentText(const std::optional<ProviderUsageWindow>& window);
// What a screen reader says for a bar: "Session 42% used, resets in 3 hr 5 min",
// "Weekly 3% used", "Opus usage unknown".
QString usageBarAccessibleText(const QString& label, const std::optional<ProviderUsageWindow>& window,
    qint64 nowMilliseconds, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The wait of a usage refresh button: from a click until a report with another
// observation time arrives, the request fails, the wait times out, or (on demo
// data) the request returns.
class UsageRefreshState {
public:
    static constexpr int timeoutMilliseconds = 20'000;

    const std::optional<qint64>& waitingOn() const { return m_waitingOn; }
    const std::optional<QString>& failure() const { return m_failure; }
    bool enabled() const { return !m_waitingOn; }
    // "Check usage now", "Checking usage…" or the failure.
    QString toolTip() const;

    // A click while enabled: waits on the report shown now.
    void click(qint64 observedAt);
    void requestReturned(bool demo);
    void requestFailed(const QString& description);
    // A report with another observation time ends the wait.
    void observedAtChanged(qint64 observedAt);
    void timedOut() { m_waitingOn.reset(); }

private:
    std::optional<qint64> m_waitingOn;
    std::optional<QString> m_failure;
};

// ---- cards, grid and strip ----

// The age of a usage report: "just now", "5m ago", "2h ago", "3d ago".
QString providerUsageAgeText(qint64 observedAt, qint64 nowMilliseconds);
// The newest observation among the entries; 0 for none.
qint64 latestUsageObservedAt(const QList<ProviderUsageEntry>& entries);
// The strip's toggle: "Show fewer workers", "Show 1 more worker", "Show 2 more workers".
QString usageStripToggleTitle(qsizetype groupCount, bool expanded);

// Where the usage cards sit: two columns from 520 points on, rows as high as
// their tallest card.
struct UsageCardGridLayout {
    static constexpr double twoColumnWidth = 520;

    int columns = 1;
    double columnWidth = 0;
    QList<double> rowHeights;
    QList<QPointF> origins; // each card's top-leading corner, relative to the grid
    double height = 0;

    // `heightForWidth` measures one card at a column width.
    static UsageCardGridLayout measure(
        double width, double spacing, qsizetype cards, const std::function<double(qsizetype, double)>& heightForWidth);
};

} // namespace zelmor
