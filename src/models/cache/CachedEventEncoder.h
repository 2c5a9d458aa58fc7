#pragma once

#include "models/ChatEvent.h"

#include <QByteArray>

namespace zelmor {

// Writes the stored form of a chat event: the compact JSON text that
// `QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact)` gives, byte
// for byte (members in the same sorted order, the same escapes and numbers),
// without building a QJsonObject first. The cache writes every event of every
// batch, so this is the hot path of a write.
//
// Members whose shape the service leaves open (a tool's input, attachments,
// background tasks, token costs, payloads of unknown kinds) are written by
// Qt's own writer, so their text is Qt's by construction.
class CachedEventEncoder {
public:
    // Appends the event's JSON text to `out`.
    static void append(const ChatEvent& event, QByteArray& out);
    static QByteArray encode(const ChatEvent& event);
};

} // namespace zelmor
