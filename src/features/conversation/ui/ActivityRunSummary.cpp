/*
 * Turns the top-level nodes of an activity group into counts and a one-line phrase, and formats
 * token usage and status texts. summarize walks the nodes once and uses the cached
 * AgentToolPresentation to sort tool calls into web and other; text then joins the counts that are
 * not zero. The remaining functions keep no state: usageFooterText builds on compactTokenCount,
 * and both status functions return no value when there is nothing to show.
 */
#include "features/conversation/ui/ActivityRunSummary.h"

#include "features/conversation/ui/AgentToolPresentation.h"
#include "features/conversation/ui/TranscriptDerivation.h"

#include <cstdio>

namespace zelmor {

ActivityRunSummary ActivityRunSummary::summarize(const QList<ActivityNode>& nodes)
{
    ActivityRunSummary summary;
    const auto addGlyph = [&summary](const QString& glyph) {
        // Accepts a glyph while two or fewer are held, so the list ends with at most three
        // distinct glyphs in order of first appearance.
        if (summary.glyphs.size() <= 2 && !summary.glyphs.contains(glyph))
            summary.glyphs.append(glyph);
    };
    for (const ActivityNode& node : nodes) {
        if (node.block.kind() == ChatBlock::Kind::thinking) {
            ++summary.reasoning;
            addGlyph(QStringLiteral("brain.head.profile"));
        } else if (const auto* tool = node.block.as<ChatBlock::Tool>()) {
            const AgentToolPresentation presentation
                = AgentToolPresentation::cached(tool->name, tool->input, tool->output, tool->isError);
            if (tool->isError) {
                // A failed call counts only as a failure: the continue keeps it out of toolCalls
                // and searches, and its icon out of the glyphs.
                ++summary.failures;
                continue;
            }
            // isWeb is set for fetches as well as searches, so both land in the searches count.
            if (presentation.isWeb)
                ++summary.searches;
            else
                ++summary.toolCalls;
            addGlyph(presentation.systemImage);
        }
    }
    return summary;
}

QString ActivityRunSummary::text() const
{
    QStringList parts;
    const auto phrase = [&parts](int n, const char* one, const char* many) {
        if (n == 1)
            parts << QString::fromUtf8(one);
        else if (n > 1)
            parts << QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(many);
    };
    phrase(toolCalls, "1 tool call", "tool calls");
    phrase(searches, "1 web search", "web searches");
    phrase(reasoning, "1 reasoning step", "reasoning steps");
    phrase(failures, "1 failed", "failed");
    return parts.join(QStringLiteral(" · "));
}

QString compactTokenCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    const bool millions = count >= 1000000;
    const double value = double(count) / (millions ? 1000000.0 : 1000.0);
    char buffer[64];
    // Below 10 one decimal is kept, from 10 on none: 1234 gives "1.2k", 12345 gives "12k". A value
    // such as 9.96 rounds to "10.0", and the chop below makes it "10k".
    std::snprintf(buffer, sizeof buffer, "%.*f", value < 10 ? 1 : 0, value);
    QString text = QString::fromLatin1(buffer);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + (millions ? QLatin1Char('m') : QLatin1Char('k'));
}

QString usageFooterText(const TokenUsage& usage)
{
    // A missing token count adds 0, and a missing cost reads "$0.00".
    const qint64 tokens = usage.inputTokens.value_or(0) + usage.outputTokens.value_or(0);
    char cost[64];
    std::snprintf(cost, sizeof cost, "$%.2f", usage.costUsd.value_or(0.0));
    return compactTokenCount(tokens) + QStringLiteral(" tok · ") + QString::fromLatin1(cost);
}

std::optional<QString> toolStatusText(bool done, const ToolOrigin& origin)
{
    if (!done)
        return QStringLiteral("Running");
    const QString phrase = backgroundPhrase(origin);
    if (phrase.isEmpty())
        return std::nullopt;
    return phrase;
}

std::optional<QString> delegationStatusText(const ActivityNode& node)
{
    // Checked before node.live, so the background phrase of a finished call wins over "Running"
    // while the node is still live.
    if (const auto* tool = node.block.as<ChatBlock::Tool>(); tool && tool->done && tool->origin.background) {
        const QString phrase = backgroundPhrase(tool->origin);
        if (!phrase.isEmpty())
            return phrase;
    }
    if (node.live)
        return QStringLiteral("Running");
    return std::nullopt;
}

} // namespace zelmor
