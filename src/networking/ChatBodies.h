#pragma once

// Bodies and replies of the chat requests: sending, creating, renaming,
// revising, cancelling and handing off, the assistant's first message and the
// attachment upload's reply.

#include "models/AttachmentRef.h"
#include "models/Chat.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/ProviderSelection.h"
#include "models/RecordFields.h"
#include "models/Worktree.h"

#include <optional>

namespace zelmor {

// The body of sending a message to a chat (a retried mutation).
struct SendMessageBody {
    QString text;
    std::optional<ProviderSelection> provider;
    QString clientRequestId;
    std::optional<QList<AttachmentRef>> attachments; // left out, never empty, when there are none

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("text", &SendMessageBody::text),
            field("provider", &SendMessageBody::provider),
            field("clientRequestId", &SendMessageBody::clientRequestId),
            field("attachments", &SendMessageBody::attachments),
        };
    }

    bool operator==(const SendMessageBody&) const = default;
    friend size_t qHash(const SendMessageBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static SendMessageBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of sending a message.
struct SendMessageResponse {
    bool ok = false; // not acted on
    std::optional<QString> chatId; // see differingNonEmpty
    std::optional<bool> reprovisioned; // not acted on

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("ok", &SendMessageResponse::ok),
            field("chatId", &SendMessageResponse::chatId),
            field("reprovisioned", &SendMessageResponse::reprovisioned),
        };
    }

    bool operator==(const SendMessageResponse&) const = default;
    friend size_t qHash(const SendMessageResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static SendMessageResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of creating a chat in a worktree (a retried mutation).
struct CreateChatBody {
    ProviderSelection provider;
    QString prompt;
    std::optional<QString> title; // the create-chat path never sets it
    QString clientRequestId;
    std::optional<QList<AttachmentRef>> attachments;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("provider", &CreateChatBody::provider),
            field("prompt", &CreateChatBody::prompt),
            field("title", &CreateChatBody::title),
            field("clientRequestId", &CreateChatBody::clientRequestId),
            field("attachments", &CreateChatBody::attachments),
        };
    }

    bool operator==(const CreateChatBody&) const = default;
    friend size_t qHash(const CreateChatBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static CreateChatBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of creating a chat: the chat and its first job.
struct ChatResponse {
    Chat chat;
    Job job;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("chat", &ChatResponse::chat),
            field("job", &ChatResponse::job),
        };
    }

    bool operator==(const ChatResponse&) const = default;
    friend size_t qHash(const ChatResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ChatResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of renaming a chat.
struct UpdateChatBody {
    QString title;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("title", &UpdateChatBody::title),
        };
    }

    bool operator==(const UpdateChatBody&) const = default;
    friend size_t qHash(const UpdateChatBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static UpdateChatBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of renaming a chat.
struct UpdateChatResponse {
    Chat chat;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("chat", &UpdateChatResponse::chat),
        };
    }

    bool operator==(const UpdateChatResponse&) const = default;
    friend size_t qHash(const UpdateChatResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static UpdateChatResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of revising a queued message.
struct ReviseMessageBody {
    QString text;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("text", &ReviseMessageBody::text),
        };
    }

    bool operator==(const ReviseMessageBody&) const = default;
    friend size_t qHash(const ReviseMessageBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ReviseMessageBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of cancelling a chat's run.
struct CancelChatBody {
    QString jobId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("jobId", &CancelChatBody::jobId),
        };
    }

    bool operator==(const CancelChatBody&) const = default;
    friend size_t qHash(const CancelChatBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static CancelChatBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of handing a chat off to a new linked chat (a retried mutation).
struct HandoffChatBody {
    ProviderSelection provider;
    std::optional<QString> prompt;
    bool reroute = false; // always written, also when false
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("provider", &HandoffChatBody::provider),
            field("prompt", &HandoffChatBody::prompt),
            field("reroute", &HandoffChatBody::reroute),
            field("clientRequestId", &HandoffChatBody::clientRequestId),
        };
    }

    bool operator==(const HandoffChatBody&) const = default;
    friend size_t qHash(const HandoffChatBody& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static HandoffChatBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of a hand-off.
struct HandoffChatResponse {
    Worktree worktree;
    Chat chat;
    Job job;
    QString sourceChatId;
    qint64 importedEventCount = 0;
    bool transcriptTruncated = false;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("worktree", &HandoffChatResponse::worktree),
            field("chat", &HandoffChatResponse::chat),
            field("job", &HandoffChatResponse::job),
            field("sourceChatId", &HandoffChatResponse::sourceChatId),
            field("importedEventCount", &HandoffChatResponse::importedEventCount),
            field("transcriptTruncated", &HandoffChatResponse::transcriptTruncated),
        };
    }

    bool operator==(const HandoffChatResponse&) const = default;
    friend size_t qHash(const HandoffChatResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static HandoffChatResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of starting a conversation with the organisation's assistant
// (a retried mutation).
struct StartAssistantConversationBody {
    QString prompt;
    std::optional<QString> title; // the assistant path never sets it
    QString clientRequestId;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("prompt", &StartAssistantConversationBody::prompt),
            field("title", &StartAssistantConversationBody::title),
            field("clientRequestId", &StartAssistantConversationBody::clientRequestId),
        };
    }

    bool operator==(const StartAssistantConversationBody&) const = default;
    friend size_t qHash(const StartAssistantConversationBody& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static StartAssistantConversationBody fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The reply of an attachment upload, read by the uploader from the raw reply.
struct UploadAttachmentResponse {
    AttachmentRef attachment;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("attachment", &UploadAttachmentResponse::attachment),
        };
    }

    bool operator==(const UploadAttachmentResponse&) const = default;
    friend size_t qHash(const UploadAttachmentResponse& value, size_t seed = 0)
    {
        return coding::hashRecord(value, seed);
    }

    static UploadAttachmentResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The second text when it is present, not empty and differs from the first:
// tells the assistant whether the service answered with another chat.
std::optional<QString> differingNonEmpty(const QString& first, const std::optional<QString>& second);

} // namespace zelmor
