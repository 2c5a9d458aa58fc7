#pragma once

#include "models/transcript/ActivityNode.h"

#include <QStringList>

namespace zelmor {

// The counts and first glyphs of an activity group, and its one-line phrase
// ("2 tool calls · 1 web search · 3 reasoning steps · 1 failed").
struct ActivityRunSummary {
    int toolCalls = 0;
    int searches = 0;
    int reasoning = 0;
    int failures = 0;
    QStringList glyphs;

    // Over the top-level nodes only; their children are not visited.
    static ActivityRunSummary summarize(const QList<ActivityNode>& nodes);
    QString text() const;

    bool operator==(const ActivityRunSummary&) const = default;
};

// "1k", "1.2k", "12k", "1.5m": a short token count for the usage footer.
QString compactTokenCount(qint64 count);
// "1.2k tok · $0.04".
QString usageFooterText(const TokenUsage& usage);
// The status a delegation header shows after its summary, if any.
std::optional<QString> delegationStatusText(const ActivityNode& node);
// The tool status text of a call ("Running", "Running in background" …), if any.
std::optional<QString> toolStatusText(bool done, const ToolOrigin& origin);

} // namespace zelmor
