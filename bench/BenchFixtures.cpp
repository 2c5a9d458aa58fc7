#include "BenchFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor::bench {

namespace {

QJsonObject eventAt(int index)
{
    const qint64 createdAt = 1'700'000'000'000 + index * 250;
    QJsonObject payload;
    switch (index % 6) {
    case 0:
    case 1:
    case 2:
        payload = QJsonObject{{"type", "agent.text.delta"},
                              {"text", QStringLiteral("Looking at the failing test in src/models/Chat.cpp, line %1: the fold "
                                                      "drops the last block when the turn ends early.")
                                           .arg(index)}};
        break;
    case 3:
        payload = QJsonObject{
            {"type", "agent.tool.call"},
            {"toolCallId", QStringLiteral("call_%1").arg(index)},
            {"name", "shell"},
            {"input", QJsonObject{{"command", QJsonArray{"git", "diff", "--stat", "HEAD~1"}},
                                  {"timeoutMs", 120000},
                                  {"cwd", "/work/tree"},
                                  {"env", QJsonObject{{"CI", "1"}, {"LANG", "C.UTF-8"}}}}}};
        break;
    case 4:
        payload = QJsonObject{{"type", "chat.handoff"},
                              {"fromChatId", QStringLiteral("chat_%1").arg(index - 1)},
                              {"toChatId", QStringLiteral("chat_%1").arg(index)},
                              {"summary", "Continue with the reviewer's notes on the pull request."}};
        break;
    default:
        payload = QJsonObject{{"type", "user.message"},
                              {"text", "Please also update the README."},
                              {"attachments", QJsonArray{QJsonObject{{"id", QStringLiteral("att_%1").arg(index)},
                                                                     {"name", "screenshot.png"},
                                                                     {"mediaType", "image/png"},
                                                                     {"size", 48213}}}}};
        break;
    }
    return QJsonObject{{"seq", index + 1},
                       {"chatId", "chat_01HZX3Q"},
                       {"createdAt", createdAt},
                       {"userId", "user_42"},
                       {"turnId", QStringLiteral("turn_%1").arg(index / 12)},
                       {"jobId", QStringLiteral("job_%1").arg(index / 40)},
                       {"eventId", QStringLiteral("evt_%1").arg(index, 8, 10, QLatin1Char('0'))},
                       {"payload", payload}};
}

} // namespace

QByteArray chatLikeJson(qsizetype targetBytes)
{
    QJsonArray events;
    qsizetype approximate = 0;
    for (int index = 0; approximate < targetBytes; ++index) {
        const QJsonObject event = eventAt(index);
        approximate += QJsonDocument(event).toJson(QJsonDocument::Compact).size() + 1;
        events.append(event);
    }
    return QJsonDocument(QJsonObject{{"events", events}, {"hasMoreBefore", true}}).toJson(QJsonDocument::Compact);
}

QByteArray chatEventPageJson(int count)
{
    QJsonArray events;
    for (int index = 0; index < count; ++index)
        events.append(eventAt(index));
    return QJsonDocument(QJsonObject{{"events", events}, {"hasMoreBefore", true}}).toJson(QJsonDocument::Compact);
}

} // namespace zelmor::bench
