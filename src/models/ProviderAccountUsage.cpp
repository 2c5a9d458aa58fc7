#include "models/ProviderAccountUsage.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

ProviderUsageWindow ProviderUsageWindow::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderUsageWindow window;
    window.usedFraction = reader.required<double>(u"usedFraction"_s);
    window.resetsAt = reader.optional<qint64>(u"resetsAt"_s);
    window.windowMinutes = reader.optional<qint64>(u"windowMinutes"_s);
    return window;
}

QJsonObject ProviderUsageWindow::toJson() const
{
    return JsonWriter()
        .put(u"usedFraction"_s, usedFraction)
        .put(u"resetsAt"_s, resetsAt)
        .put(u"windowMinutes"_s, windowMinutes);
}

ProviderScopedUsageWindow ProviderScopedUsageWindow::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ProviderScopedUsageWindow window;
    window.label = reader.required<QString>(u"label"_s);
    window.usedFraction = reader.required<double>(u"usedFraction"_s);
    window.resetsAt = reader.optional<qint64>(u"resetsAt"_s);
    window.windowMinutes = reader.optional<qint64>(u"windowMinutes"_s);
    return window;
}

QJsonObject ProviderScopedUsageWindow::toJson() const
{
    return JsonWriter()
        .put(u"label"_s, label)
        .put(u"usedFraction"_s, usedFraction)
        .put(u"resetsAt"_s, resetsAt)
        .put(u"windowMinutes"_s, windowMinutes);
}

std::optional<ProviderUsageWindow> ProviderAccountUsage::peakWindow() const
{
    QList<ProviderUsageWindow> candidates;
    if (session)
        candidates.append(*session);
    if (weekly)
        candidates.append(*weekly);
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
    const JsonReader reader(value);
    ProviderAccountUsage usage;
    usage.observedAt = reader.required<qint64>(u"observedAt"_s);
    usage.session = reader.optional<ProviderUsageWindow>(u"session"_s);
    usage.weekly = reader.optional<ProviderUsageWindow>(u"weekly"_s);
    usage.scoped = reader.optional<QList<ProviderScopedUsageWindow>>(u"scoped"_s);
    usage.planName = reader.optional<QString>(u"planName"_s);
    return usage;
}

QJsonObject ProviderAccountUsage::toJson() const
{
    return JsonWriter()
        .put(u"observedAt"_s, observedAt)
        .put(u"session"_s, session)
        .put(u"weekly"_s, weekly)
        .put(u"scoped"_s, scoped)
        .put(u"planName"_s, planName);
}

} // namespace zelmor
