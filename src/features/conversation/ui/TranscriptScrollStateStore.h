#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace zelmor {

// Where a chat's transcript was left: offset, height, whether it followed the
// latest output and how many blocks it showed, with the row at the top of
// the view (kept because rows are measured only when shown, so an offset
// alone would drift) and the transcript's size at the time.
struct TranscriptScrollState {
    double offsetY = 0;
    double contentHeight = 0;
    std::optional<bool> isFollowingLatest;
    std::optional<qsizetype> visibleBlockLimit;
    QString anchorRowId;
    double anchorOffset = 0;
    QString revisionTail;
    qsizetype blockCount = 0;

    bool operator==(const TranscriptScrollState&) const = default;
};

// The per-chat memory of transcript scroll state for the app's run; never
// cleared, never written to disk. Main thread only.
class TranscriptScrollStateStore {
public:
    QHash<QString, TranscriptScrollState> statesByChat;
};

} // namespace zelmor
