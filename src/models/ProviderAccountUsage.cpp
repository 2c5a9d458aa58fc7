/*
 * Turns account usage and its windows into JSON and back, and picks the fullest window out of one
 * account's usage. The conversions walk each type's field table, so a new member needs a row
 * there, not a change here. Reading throws DecodingError on the first bad field.
 */
#include "models/ProviderAccountUsage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderUsageWindow ProviderUsageWindow::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderUsageWindow>(value);
}

QJsonObject ProviderUsageWindow::toJson() const
{
    return coding::writeRecord(*this);
}

ProviderScopedUsageWindow ProviderScopedUsageWindow::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderScopedUsageWindow>(value);
}

QJsonObject ProviderScopedUsageWindow::toJson() const
{
    return coding::writeRecord(*this);
}

std::optional<ProviderUsageWindow> ProviderAccountUsage::peakWindow() const
{
    // The order of the candidates settles ties: with session and weekly both at 0.8, the session
    // window is returned.
    QList<ProviderUsageWindow> candidates;
    if (session)
        candidates.append(*session);
    if (weekly)
        candidates.append(*weekly);
    // An absent scoped list counts as an empty one here.
    for (const ProviderScopedUsageWindow& window : scoped.value_or(QList<ProviderScopedUsageWindow> {}))
        candidates.append(ProviderUsageWindow { window.usedFraction, window.resetsAt, window.windowMinutes });
    if (candidates.isEmpty())
        return std::nullopt;
    ProviderUsageWindow peak = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        if (candidates.at(i).usedFraction > peak.usedFraction)
            peak = candidates.at(i);
    }
    return peak;
}

ProviderAccountUsage ProviderAccountUsage::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ProviderAccountUsage>(value);
}

QJsonObject ProviderAccountUsage::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
