#pragma once

#include <QCoro/QCoroTask>

namespace zelmor {

// The realtime client of the selected organisation, as far as the model's
// session handling needs it.
class RealtimeConnection {
public:
    virtual ~RealtimeConnection() = default;
    // Stops the client and closes its socket; never fails.
    virtual QCoro::Task<> stop() = 0;
};

} // namespace zelmor
