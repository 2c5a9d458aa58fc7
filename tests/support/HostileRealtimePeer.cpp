/*
 * Builds JSON text frames and sends a numbered run of them on the current socket, or none when
 * there is no socket. The message builder picks the shape for the kind of flood and shares one
 * event builder between the unbroken and the gapped run.
 */
#include "HostileRealtimePeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

namespace zelmor::test {

QJsonObject HostileRealtimePeer::chatEvent(const QString& chatId, qint64 seq, int padding)
{
    const QString text = QStringLiteral("m%1 ").arg(seq) + QString(padding, u'x');
    const QJsonObject event { { "seq", seq }, { "chatId", chatId }, { "ts", 1 },
        { "payload", QJsonObject { { "kind", "user.message" }, { "text", text } } } };
    return QJsonObject { { "type", "chat.events" }, { "chatId", chatId }, { "events", QJsonArray { event } } };
}

QString HostileRealtimePeer::message(Flood kind, int number, const QString& chatId, int padding)
{
    const auto compact = [](const QJsonObject& frame) {
        return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    };
    switch (kind) {
    case Flood::chatEvents:
        return compact(chatEvent(chatId, number, padding));
    case Flood::malformed:
        // The object breaks off after a comma and the padding is bare x's, so no padding length
        // makes it valid JSON.
        return QStringLiteral("{\"type\":\"chat.events\",\"chatId\":\"%1\",").arg(chatId) + QString(padding, u'x');
    // Numbers 1, 2, 3 give seq 2, 4, 6, so the first frame already leaves 1 out.
    case Flood::gaps:
        // Every frame skips one sequence number past the one before.
        return compact(chatEvent(chatId, qint64(number) * 2, padding));
    case Flood::presence: {
        const QJsonObject user { { "userId", QStringLiteral("u%1").arg(number) }, { "name", QString(padding, u'p') },
            { "typing", false } };
        return compact(QJsonObject { { "type", "presence" }, { "chatId", chatId }, { "users", QJsonArray { user } } });
    }
    }
    return {};
}

void HostileRealtimePeer::flood(Flood kind, int count, const QString& chatId, int padding)
{
    QWebSocket* socket = current();
    if (!socket)
        return;
    // Numbers start at 1 again on each call, so a second flood of the same chat repeats the seq
    // values of the first.
    for (int number = 1; number <= count; ++number)
        socket->sendTextMessage(message(kind, number, chatId, padding));
}

} // namespace zelmor::test
