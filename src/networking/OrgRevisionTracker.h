#pragma once

#include "networking/RealtimeFrame.h"

#include <optional>

namespace zelmor {

// The last organisation revision the client accepted. Organisation updates
// must rise by exactly one; a stale one is dropped, and a jump is answered
// with one recovery request after which counting goes on from the jump.
class OrgRevisionTracker {
public:
    enum class Outcome { deliver, drop, recover };

    struct Result {
        Outcome outcome = Outcome::drop;
        // Of `recover`: the frame to deliver instead of the update.
        std::optional<RealtimeFrame> recovery;
    };

    std::optional<qint64> revision() const { return m_revision; }
    // Set from the "orgRevision" of each connection's first "protocol.ready".
    void reset(qint64 revision) { m_revision = revision; }

    // Checks an update of revision `received`. A tracker at the largest
    // revision cannot advance: every later update is stale, and nothing wraps.
    Result check(qint64 received);

private:
    std::optional<qint64> m_revision;
};

} // namespace zelmor
