#pragma once

#include "app/ModelValueTypes.h"
#include "core/KeyedTask.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class RealtimeConnection;

// What the realtime area keeps of one session: the selected organisation's
// realtime client and the state it reports, what keeps the lists in step with
// the service (the newest reconciliation, the detail refresh, when the lists
// were last known to be complete), whether the server speaks the second
// terminal lifecycle, and when an activation last reconciled. The area
// replaces it whole when the session ends. A QObject only so that operations
// can hold it through a QPointer across suspensions.
class RealtimeState final : public QObject {
public:
    // A client still held when the value goes (the model destroyed while
    // signed in, a session replaced) is stopped with it.
    ~RealtimeState() override;

    // Owned here; handed over only through the area's `takeClient`.
    std::shared_ptr<RealtimeConnection> client;
    // Published by the area as `connection`.
    ConnectionState connection = ConnectionState::offline;
    // When the lists were last applied from a complete shell load (ms since the epoch).
    std::optional<qint64> listsFreshAt;
    // The newest reconciliation of the lists; an older run applies nothing.
    QUuid reconciliationID;
    // The running refresh of the organisation detail, under a key of its own per start.
    KeyedTask<quint64> orgDetailRefresh;
    quint64 orgDetailRefreshCount = 0;
    // Whether the server offers the second terminal lifecycle.
    bool serverTerminalV2 = false;
    // When an activation last reconciled the lists (ms since the epoch).
    std::optional<qint64> lastActivationReconcileAt;
};

} // namespace zelmor
