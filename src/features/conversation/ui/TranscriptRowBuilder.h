#pragma once

#include "app/ModelValueTypes.h"
#include "features/conversation/ui/TranscriptDerivation.h"
#include "features/conversation/ui/TranscriptRowLayout.h"
#include "models/AttachmentRef.h"

#include <QHash>
#include <QImage>
#include <QUrl>

#include <functional>

namespace zelmor {

// A picture a message shows, as far as it has loaded.
struct TranscriptPicture {
    enum class State { loading, loaded, absent };
    State state = State::absent;
    QImage image;
};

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
    // The organisation that owns the messages' attachments; without one the
    // attachments are shown but cannot be opened or loaded.
    std::optional<QString> orgId;
    // An image attachment's thumbnail and an image a message's text refers to.
    std::function<TranscriptPicture(const AttachmentRef& attachment)> attachmentImage
        = [](const AttachmentRef&) { return TranscriptPicture(); };
    std::function<TranscriptPicture(const QUrl& url)> messageImage = [](const QUrl&) { return TranscriptPicture(); };
    bool animate = true;
    bool ticking = true;
    qint64 nowMs = 0;
    // The sideways offset of a box that scrolls (a shell call's output), by
    // its disclosure key; kept by the view across rebuilds of the row.
    std::function<std::shared_ptr<qreal>(const QString& key)> sideScroll
        = [](const QString&) { return std::make_shared<qreal>(0); };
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

// The grid of a message's pictures and attachments: adaptive columns 88 to
// 128 points wide, 6 apart, at most 360 wide; images 96 high, files 54.
struct MessageGridGeometry {
    int columns = 1;
    int columnWidth = 88;
    qreal width = 0;
    qreal height = 0;
};
MessageGridGeometry messageGrid(qsizetype count, qreal available, const std::function<qreal(qsizetype)>& heightOf);

// The one-line reading of a row for screen readers.
QString accessibleText(const TranscriptRow& row, const QHash<QString, QString>& names);

} // namespace TranscriptRowBuilder

} // namespace zelmor
