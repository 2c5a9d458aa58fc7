#pragma once

#include "models/ChatEventsCoverage.h"

#include <optional>

namespace zelmor {

// What accompanies a batch of chat events into the model's merge and the
// event cache's write.
struct EventBatchContext {
    // The range of seqs the service delivered completely, if any.
    std::optional<ChatEventsCoverage> coverage;
    // Held events below this seq are discarded before the batch is merged.
    std::optional<qint64> gapFrom;
    // The batch is a page of older history.
    bool olderPage = false;

    bool operator==(const EventBatchContext&) const = default;
};

// How far a chat's held history reaches; 0 means none.
struct ChatHistoryCursor {
    qint64 contiguousSeq = 0;
    qint64 oldestLoadedSeq = 0;

    bool operator==(const ChatHistoryCursor&) const = default;
};

} // namespace zelmor
