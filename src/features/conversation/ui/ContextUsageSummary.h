#pragma once

#include "design_system/ZelmorPalette.h"
#include "models/AgentEvent.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

struct ContextUsageRow {
    QString label;
    QString value;
    bool operator==(const ContextUsageRow&) const = default;
};

// How full the model's context window of a chat is, from the latest usage a
// reply reported, with the texts and rows of the meter's card.
struct ContextUsageSummary {
    std::optional<TokenUsage> usage;
    std::optional<QString> modelName;

    std::optional<double> fraction() const;
    bool hasFigures() const;
    std::optional<QString> contextText() const;
    QString statusText() const;
    QList<ContextUsageRow> windowRows() const;
    QList<ContextUsageRow> detailRows() const;
    const ZelmorColor& levelColor() const;

    bool operator==(const ContextUsageSummary&) const = default;
};

// "999", "45.3k", "1.5M".
QString contextTokenText(qint64 count);

} // namespace zelmor
