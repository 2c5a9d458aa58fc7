#pragma once

#include <QCoro/QCoroTask>

namespace zelmor {

// The chat event cache of the signed-in origin, as far as the session's end needs it.
class ModelEventCache {
public:
    virtual ~ModelEventCache() = default;
    // Deletes every cached chat, checkpoint and shell snapshot; fails with the cache's error.
    virtual QCoro::Task<> eraseAll() = 0;
};

} // namespace zelmor
