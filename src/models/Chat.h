#pragma once

#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"

namespace zelmor {

// The state of a chat; "queued" and "running" mean an agent run is active.
enum class ChatStatus { idle, queued, running, failed, archived };

template <> struct JsonEnum<ChatStatus> {
    static constexpr std::pair<ChatStatus, std::string_view> cases[] = {
        { ChatStatus::idle, "idle" },
        { ChatStatus::queued, "queued" },
        { ChatStatus::running, "running" },
        { ChatStatus::failed, "failed" },
        { ChatStatus::archived, "archived" },
    };
};

// One agent conversation inside a worktree; identified in lists by `id`.
struct Chat {
    QString id;
    QString worktreeId;
    QString orgId;
    QString title;
    ProviderSelection provider;
    std::optional<QString> sourceChatId; // the chat this one was handed off from
    ChatStatus status = ChatStatus::idle;
    QString createdBy; // user identifier
    qint64 createdAt = 0;
    std::optional<qint64> lastEventAt;
    std::optional<QList<QString>> participantIds; // in the order received; absent and empty differ

    // Whether an agent run of the chat is active (queued or running).
    bool hasActiveRun() const { return status == ChatStatus::queued || status == ChatStatus::running; }

    bool operator==(const Chat&) const = default;
    friend size_t qHash(const Chat& chat, size_t seed = 0)
    {
        return coding::hashFields(seed, chat.id, chat.worktreeId, chat.orgId, chat.title, chat.provider,
            chat.sourceChatId, chat.status, chat.createdBy, chat.createdAt, chat.lastEventAt, chat.participantIds);
    }
    static Chat fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
