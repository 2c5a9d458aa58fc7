#pragma once

#include "app/Published.h"
#include "core/KeyedTask.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class RealtimeConnection;

// The selected organisation's realtime client and what keeps its lists in
// step with the service: the newest reconciliation, the detail refresh and
// when the lists were last known to be complete. (What the realtime area
// keeps of a session is its own.)
class RealtimeState final : public ModelArea {
public:
    using ModelArea::ModelArea;

    std::shared_ptr<RealtimeConnection> client;
    // When the lists were last applied from a complete shell load (ms since the epoch).
    std::optional<qint64> listsFreshAt;
    // The newest reconciliation of the lists; an older run applies nothing.
    QUuid reconciliationID;
    // The running refresh of the organisation detail, under a key of its own per start.
    KeyedTask<quint64> orgDetailRefresh;
    quint64 orgDetailRefreshCount = 0;
};

} // namespace zelmor
