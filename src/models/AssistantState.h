#pragma once

// The organisation assistant as the service reports it: the user's session,
// its conversations, and the replies of reading the assistant's state and of
// starting a conversation.

#include "models/Chat.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"

namespace zelmor {

// The user's assistant session, bound to one worktree on one worker;
// identified by `id`.
struct AssistantSession {
    enum class Status { active, retired };

    QString id;
    QString orgId;
    QString userId;
    QString worktreeId;
    QString workerId;
    QString repoId;
    ProviderSelection provider;
    Status status = Status::active;
    qint64 createdAt = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("id", &AssistantSession::id),
            field("orgId", &AssistantSession::orgId),
            field("userId", &AssistantSession::userId),
            field("worktreeId", &AssistantSession::worktreeId),
            field("workerId", &AssistantSession::workerId),
            field("repoId", &AssistantSession::repoId),
            field("provider", &AssistantSession::provider),
            field("status", &AssistantSession::status),
            field("createdAt", &AssistantSession::createdAt),
        };
    }

    bool operator==(const AssistantSession&) const = default;
    friend size_t qHash(const AssistantSession& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AssistantSession fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

template <> struct JsonEnum<AssistantSession::Status> {
    static constexpr std::pair<AssistantSession::Status, std::string_view> cases[] = {
        { AssistantSession::Status::active, "active" },
        { AssistantSession::Status::retired, "retired" },
    };
};

// Where a conversation came from when a chat channel started it.
struct AssistantConversationChannel {
    QString provider; // the channel provider's key; several words joined by "-"
    std::optional<QString> teamName;
    std::optional<QString> url;
    QString status; // as the service reports it

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("provider", &AssistantConversationChannel::provider),
            field("teamName", &AssistantConversationChannel::teamName),
            field("url", &AssistantConversationChannel::url),
            field("status", &AssistantConversationChannel::status),
        };
    }

    bool operator==(const AssistantConversationChannel&) const = default;
    friend size_t qHash(const AssistantConversationChannel& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static AssistantConversationChannel fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// One conversation: a chat in the assistant's worktree; identified by `chatId`.
struct AssistantConversation {
    QString chatId;
    QString sessionId;
    QString worktreeId;
    QString title; // may be empty
    QString origin;
    std::optional<AssistantConversationChannel> channel;
    qint64 createdAt = 0;
    std::optional<qint64> lastActivityAt; // `createdAt` stands in when absent

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("chatId", &AssistantConversation::chatId),
            field("sessionId", &AssistantConversation::sessionId),
            field("worktreeId", &AssistantConversation::worktreeId),
            field("title", &AssistantConversation::title),
            field("origin", &AssistantConversation::origin),
            field("channel", &AssistantConversation::channel),
            field("createdAt", &AssistantConversation::createdAt),
            field("lastActivityAt", &AssistantConversation::lastActivityAt),
        };
    }

    bool operator==(const AssistantConversation&) const = default;
    friend size_t qHash(const AssistantConversation& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static AssistantConversation fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of reading, and of resetting, the assistant.
struct AssistantStateResponse {
    std::optional<AssistantSession> session;
    QList<AssistantConversation> conversations; // in any order
    bool available = false;
    std::optional<QString> unavailableReason;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("session", &AssistantStateResponse::session),
            field("conversations", &AssistantStateResponse::conversations),
            field("available", &AssistantStateResponse::available),
            field("unavailableReason", &AssistantStateResponse::unavailableReason),
        };
    }

    bool operator==(const AssistantStateResponse&) const = default;
    friend size_t qHash(const AssistantStateResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static AssistantStateResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Reply of starting a conversation: all four keys required.
struct StartAssistantConversationResponse {
    AssistantSession session;
    AssistantConversation conversation;
    Chat chat;
    Job job; // the run for the conversation's first prompt

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("session", &StartAssistantConversationResponse::session),
            field("conversation", &StartAssistantConversationResponse::conversation),
            field("chat", &StartAssistantConversationResponse::chat),
            field("job", &StartAssistantConversationResponse::job),
        };
    }

    bool operator==(const StartAssistantConversationResponse&) const = default;
    friend size_t qHash(const StartAssistantConversationResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }
    static StartAssistantConversationResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
