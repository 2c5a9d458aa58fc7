#pragma once

#include "FakeRealtimePeer.h"

#include <QJsonObject>
#include <QString>

namespace zelmor::test {

// A service side that misbehaves on the organisation websocket: it answers
// the handshake like the real one, then floods the newest socket with valid
// chat events, unreadable text, chat events that skip sequence numbers, or
// presence lists, as fast as the socket takes them.
class HostileRealtimePeer : public FakeRealtimePeer {
public:
    enum class Flood { chatEvents, malformed, gaps, presence };

    using FakeRealtimePeer::FakeRealtimePeer;

    // Queues `count` messages of the kind on the newest socket at once;
    // `padding` characters of text lengthen each one.
    void flood(Flood kind, int count, const QString& chatId = QStringLiteral("c"), int padding = 400);

    // One message of the flood, numbered from 1.
    static QString message(Flood kind, int number, const QString& chatId, int padding);
    // A "chat.events" frame holding the one event `seq`.
    static QJsonObject chatEvent(const QString& chatId, qint64 seq, int padding = 0);
};

} // namespace zelmor::test
