#pragma once

#include "app/ModelValueTypes.h"
#include "features/conversation/TranscriptDerivation.h"
#include "features/conversation/TranscriptRowLayout.h"

#include <QHash>
#include <QImage>

#include <functional>

namespace zelmor {

// What every row builder needs besides its row: the width, the find term,
// names, the user's disclosure choices, the hovered header and motion.
struct TranscriptRowContext {
    qreal width = 712;
    std::optional<QString> highlight;
    QHash<QString, QString> names;
    // The user's expansion choice for a disclosure key, if one was made.
    std::function<std::optional<bool>(const QString& key)> expansion;
    QString hoveredKey;
    // The revealed part of a streaming reply or reasoning, by block id.
    std::function<std::optional<QString>(const QString& blockId)> revealed
        = [](const QString&) { return std::optional<QString>(); };
    // A user's loaded picture for the avatar, when there is one.
    std::function<std::optional<QImage>(const QString& userId)> avatar
        = [](const QString&) { return std::optional<QImage>(); };
    bool animate = true;
    bool ticking = true;
    qint64 nowMs = 0;
};

// Builds the layouts of the transcript's rows, one function per row view.
namespace TranscriptRowBuilder {

// A block row; `visibleText` is the revealed part of a streaming reply.
TranscriptRowLayout block(const TranscriptRowContext& context, const ChatBlock& block,
    const std::optional<RowSession>& session, bool isLast, const std::optional<QString>& visibleText);
TranscriptRowLayout activity(
    const TranscriptRowContext& context, const QString& rowId, const QList<ActivityNode>& nodes);
TranscriptRowLayout delegation(const TranscriptRowContext& context, const ActivityNode& node);
TranscriptRowLayout pendingSend(const TranscriptRowContext& context, const PendingSend& send, const QString& name);
TranscriptRowLayout runActivity(
    const TranscriptRowContext& context, qint64 startedAt, const QList<BackgroundTask>& waitingTasks);
TranscriptRowLayout olderHistory(const TranscriptRowContext& context, const OlderHistoryState& state, bool trimmed);
TranscriptRowLayout olderEntries(const TranscriptRowContext& context, qsizetype count);

// Disclosure keys of the expandable parts.
QString toolKey(const ChatBlock& block);
QString reasoningKey(const ChatBlock& block);
QString delegationKey(const ChatBlock& block);
QString groupKey(const QString& rowId);

// Whether parts open by themselves, before the user's choice.
bool activityGroupExpanded(const TranscriptRowContext& context, const QString& rowId, const QList<ActivityNode>& nodes);
bool delegationExpanded(const TranscriptRowContext& context, const ActivityNode& node);
bool toolExpanded(const TranscriptRowContext& context, const ChatBlock& block, bool initial);
bool reasoningExpanded(const TranscriptRowContext& context, const ChatBlock& block);
// Whether a finished background task's summary can be expanded.
bool backgroundSummaryExpandable(const QString& summary);

// The one-line reading of a row for screen readers.
QString accessibleText(const TranscriptRow& row, const QHash<QString, QString>& names);

} // namespace TranscriptRowBuilder

} // namespace zelmor
