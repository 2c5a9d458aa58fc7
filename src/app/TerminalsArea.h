#pragma once

#include "app/Published.h"

#include <QMap>
#include <QString>

#include <memory>

namespace zelmor {

class DirectTerminalConnection;

// The session's terminal transports.
class TerminalTransportsArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    // Direct terminal transports by terminal session id.
    QMap<QString, std::shared_ptr<DirectTerminalConnection>> directTerminals;
    // Whether the server offers the second terminal lifecycle.
    bool serverTerminalV2 = false;
};

} // namespace zelmor
