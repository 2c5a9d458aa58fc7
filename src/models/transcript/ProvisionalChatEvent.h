#pragma once

#include "models/ChatEvent.h"

#include <QString>

#include <optional>

namespace zelmor {

// A chat event that a worker on this machine pushed before the service
// confirmed it. It has no seq of its own; the fold gives it one.
struct ProvisionalChatEvent {
    QString chatId;
    qint64 ts = 0; // ms since 1970
    std::optional<QString> userId;
    std::optional<QString> turnId;
    std::optional<QString> jobId;
    QString eventId;
    bool provisional = true;
    ChatEvent::Payload payload;

    bool operator==(const ProvisionalChatEvent&) const = default;
};

} // namespace zelmor
