#pragma once

#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"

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

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &Chat::id),
            field("worktreeId", &Chat::worktreeId),
            field("orgId", &Chat::orgId),
            field("title", &Chat::title),
            field("provider", &Chat::provider),
            field("sourceChatId", &Chat::sourceChatId),
            field("status", &Chat::status),
            field("createdBy", &Chat::createdBy),
            field("createdAt", &Chat::createdAt),
            field("lastEventAt", &Chat::lastEventAt),
            field("participantIds", &Chat::participantIds),
        };
    }

    bool operator==(const Chat&) const = default;
    friend size_t qHash(const Chat& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static Chat fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
