/*
 * Turns the token counts of a usage report into the texts, rows and colour of a context meter. The
 * methods only read the usage and model name, so they can be called in any order. The share,
 * texts, window rows and colour test their counts with positive(), so a missing, zero or negative
 * count is treated as not reported. Token counts are then shortened by contextTokenText(), while
 * percentages and costs go through format().
 */
#include "features/conversation/ui/ContextUsageSummary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zelmor {

namespace {

// The pattern must take exactly one double. Output beyond 63 characters is cut off.
QString format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return QString::fromLatin1(buffer);
}

bool positive(const std::optional<qint64>& value)
{
    return value && *value > 0;
}

} // namespace

QString contextTokenText(qint64 count)
{
    // The magnitude picks the unit, but the signed count is printed: -45300 gives "-45.3k".
    const qint64 magnitude = count < 0 ? -count : count;
    if (magnitude < 1000)
        return QString::number(count);
    if (magnitude < 1000000)
        return format("%.1fk", double(count) / 1000.0);
    return format("%.1fM", double(count) / 1000000.0);
}

std::optional<double> ContextUsageSummary::fraction() const
{
    if (!usage || !positive(usage->contextTokens) || !positive(usage->contextWindow))
        return std::nullopt;
    // Usage above the window counts as full: 250000 of 200000 gives 1.0, so windowRows() cannot
    // show negative free space.
    return std::clamp(double(*usage->contextTokens) / double(*usage->contextWindow), 0.0, 1.0);
}

// A reported zero is a figure here, unlike in positive().
bool ContextUsageSummary::hasFigures() const
{
    return usage
        && (usage->contextTokens || usage->inputTokens || usage->outputTokens || usage->cacheReadTokens
            || usage->cacheCreationTokens);
}

std::optional<QString> ContextUsageSummary::contextText() const
{
    if (!usage || !positive(usage->contextTokens))
        return std::nullopt;
    QString text = contextTokenText(*usage->contextTokens);
    if (positive(usage->contextWindow))
        text += QStringLiteral(" / ") + contextTokenText(*usage->contextWindow);
    return text;
}

QString ContextUsageSummary::statusText() const
{
    if (usage && positive(usage->contextTokens)) {
        // Both counts are known to be positive here, so fraction() has a value: 50000 of 200000
        // gives "25.0%".
        if (positive(usage->contextWindow))
            return format("%.1f%%", *fraction() * 100) + QStringLiteral(" of the context window used");
        return contextTokenText(*usage->contextTokens) + QStringLiteral(" of context used");
    }
    return QStringLiteral("No context usage reported yet");
}

QList<ContextUsageRow> ContextUsageSummary::windowRows() const
{
    QList<ContextUsageRow> rows;
    if (const auto share = fraction())
        rows.append({ QStringLiteral("Free space"), format("%.1f%%", (1 - *share) * 100) });
    if (!usage || !positive(usage->contextWindow))
        return rows;
    const double window = double(*usage->contextWindow);
    const std::pair<const char*, std::optional<qint64>> parts[] = {
        { "Input", usage->inputTokens },
        { "Cache read", usage->cacheReadTokens },
        { "Cache creation", usage->cacheCreationTokens },
        { "Output", usage->outputTokens },
    };
    // Each count is measured against the whole window and capped by itself, so the rows need not
    // add up to 100%.
    for (const auto& [label, count] : parts)
        if (positive(count))
            rows.append({ QString::fromLatin1(label), format("%.1f%%", std::min(double(*count) / window, 1.0) * 100) });
    return rows;
}

QList<ContextUsageRow> ContextUsageSummary::detailRows() const
{
    QList<ContextUsageRow> rows;
    if (usage && usage->costUsd && *usage->costUsd > 0) {
        const double cost = *usage->costUsd;
        // Costs below a cent get four decimals, so 0.0042 shows as "$0.0042" and not "$0.00".
        rows.append({ QStringLiteral("Cost"), format(cost < 0.01 ? "$%.4f" : "$%.2f", cost) });
    }
    if (modelName && !modelName->isEmpty())
        rows.append({ QStringLiteral("Model"), *modelName });
    return rows;
}

const ZelmorColor& ContextUsageSummary::levelColor() const
{
    if (!usage || !positive(usage->contextTokens) || !positive(usage->contextWindow))
        return ZelmorPalette::textSecondary();
    // Thresholds are tested from the highest down: 160000 of 200000 is 0.8 and gives the warning
    // colour, 190000 is 0.95 and gives danger.
    const double ratio = double(*usage->contextTokens) / double(*usage->contextWindow);
    if (ratio >= 0.95)
        return ZelmorPalette::danger();
    if (ratio >= 0.8)
        return ZelmorPalette::warning();
    return ZelmorPalette::textSecondary();
}

} // namespace zelmor
