#pragma once

#include "FakeConversationSource.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "models/transcript/ChatBlock.h"

#include <QMap>
#include <QSize>

#include <memory>

namespace zelmor::test {

// Small block builders for the conversation tests.
inline ChatBlock userBlock(const QString& id, const QString& text, const QString& userId = QStringLiteral("u-1"))
{
    ChatBlock::User user { id, 0, userId, text, 0, {}, {} };
    user.delivery.turnId = QStringLiteral("turn-") + id;
    user.delivery.delivered = true;
    return user;
}

inline ChatBlock queuedUserBlock(const QString& id, const QString& text, const QString& userId = QStringLiteral("u-1"))
{
    ChatBlock::User user { id, 0, userId, text, 0, {}, {} };
    user.delivery.turnId = QStringLiteral("turn-") + id;
    user.delivery.queuedBehindRun = true;
    return user;
}

inline ChatBlock withdrawnUserBlock(const QString& id, const QString& text)
{
    ChatBlock::User user { id, 0, QStringLiteral("u-1"), text, 0, {}, {} };
    user.delivery.turnId = QStringLiteral("turn-") + id;
    user.delivery.delivered = true;
    user.delivery.withdrawn = true;
    return user;
}

inline ChatBlock assistantBlock(const QString& id, const QString& text, bool done = true)
{
    return ChatBlock::Assistant { id, 0, text, done, std::nullopt, std::nullopt, std::nullopt };
}

inline ChatBlock thinkingBlock(const QString& id, const QString& text, bool done = true)
{
    return ChatBlock::Thinking { id, 0, text, done };
}

inline ChatBlock toolBlock(const QString& id, const QString& name, std::optional<JSONValue> input = std::nullopt,
    std::optional<QString> output = std::nullopt, bool isError = false, bool done = true,
    std::optional<QString> parent = std::nullopt)
{
    ChatBlock::Tool tool { id, 0, QStringLiteral("use-") + id, name, std::move(input), std::move(output), isError, done,
        {} };
    tool.origin.parentToolUseId = std::move(parent);
    return tool;
}

inline ChatBlock statusBlock(const QString& id, JobStatus status, qint64 startedAt = 0, qint64 updatedAt = 0)
{
    return ChatBlock::Status { id, 0, status, std::nullopt, startedAt, updatedAt };
}

inline ChatBlock sessionBlock(const QString& id, const QString& sessionId)
{
    return ChatBlock::Session { id, 0, ProviderID { QStringLiteral("claude") }, sessionId };
}

inline JSONValue jsonObject(std::initializer_list<std::pair<const char*, JSONValue>> members)
{
    QMap<QString, JSONValue> map;
    for (const auto& [key, value] : members)
        map.insert(QString::fromLatin1(key), value);
    return JSONValue(map);
}

// A transcript view shown over a source that holds `blocks` as chat "chat-1".
template <typename Source = FakeConversationSource> struct TranscriptViewFixture {
    Source source;
    std::unique_ptr<ChatTranscriptView> view;

    explicit TranscriptViewFixture(const BlockList& blocks, QSize size = QSize(800, 600), Chat chat = {})
    {
        chat.id = QStringLiteral("chat-1");
        source.chat = chat;
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        view = std::make_unique<ChatTranscriptView>(&source);
        view->resize(size);
        view->show();
        view->setChatId(QStringLiteral("chat-1"));
        view->layoutVisible();
    }
};

} // namespace zelmor::test

Q_DECLARE_METATYPE(zelmor::BlockList)
