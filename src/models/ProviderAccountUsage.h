#pragma once

#include "models/JsonCoding.h"
#include "models/RecordFields.h"

namespace zelmor {

// One allowance window of an agent account.
struct ProviderUsageWindow {
    double usedFraction = 0; // 0 to 1, 1 = fully used
    std::optional<qint64> resetsAt; // ms since 1970
    std::optional<qint64> windowMinutes;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("usedFraction", &ProviderUsageWindow::usedFraction),
            field("resetsAt", &ProviderUsageWindow::resetsAt),
            field("windowMinutes", &ProviderUsageWindow::windowMinutes),
        };
    }

    bool operator==(const ProviderUsageWindow&) const = default;
    friend size_t qHash(const ProviderUsageWindow& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ProviderUsageWindow fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A further allowance window that the service names with a label of its own.
struct ProviderScopedUsageWindow {
    QString label;
    double usedFraction = 0;
    std::optional<qint64> resetsAt;
    std::optional<qint64> windowMinutes;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("label", &ProviderScopedUsageWindow::label),
            field("usedFraction", &ProviderScopedUsageWindow::usedFraction),
            field("resetsAt", &ProviderScopedUsageWindow::resetsAt),
            field("windowMinutes", &ProviderScopedUsageWindow::windowMinutes),
        };
    }

    bool operator==(const ProviderScopedUsageWindow&) const = default;
    friend size_t qHash(const ProviderScopedUsageWindow& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static ProviderScopedUsageWindow fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The usage of one agent account as observed at one moment.
struct ProviderAccountUsage {
    qint64 observedAt = 0;
    std::optional<ProviderUsageWindow> session;
    std::optional<ProviderUsageWindow> weekly;
    std::optional<QList<ProviderScopedUsageWindow>> scoped; // absent and empty differ
    std::optional<QString> planName;

    // The most used window: session, then weekly, then the scoped windows in
    // order; a later window wins only with a strictly greater share. Scoped
    // windows come back without their label.
    std::optional<ProviderUsageWindow> peakWindow() const;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("observedAt", &ProviderAccountUsage::observedAt),
            field("session", &ProviderAccountUsage::session),
            field("weekly", &ProviderAccountUsage::weekly),
            field("scoped", &ProviderAccountUsage::scoped),
            field("planName", &ProviderAccountUsage::planName),
        };
    }

    bool operator==(const ProviderAccountUsage&) const = default;
    friend size_t qHash(const ProviderAccountUsage& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static ProviderAccountUsage fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
