#include "networking/ChatBodies.h"

namespace zelmor {

SendMessageBody SendMessageBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SendMessageBody record;
    record.text = reader.required<QString>(QStringLiteral("text"));
    record.provider = reader.optional<ProviderSelection>(QStringLiteral("provider"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    record.attachments = reader.optional<QList<AttachmentRef>>(QStringLiteral("attachments"));
    return record;
}

QJsonObject SendMessageBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("provider"), provider)
        .put(QStringLiteral("clientRequestId"), clientRequestId)
        .put(QStringLiteral("attachments"), attachments);
}

SendMessageResponse SendMessageResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    SendMessageResponse record;
    record.ok = reader.required<bool>(QStringLiteral("ok"));
    record.chatId = reader.optional<QString>(QStringLiteral("chatId"));
    record.reprovisioned = reader.optional<bool>(QStringLiteral("reprovisioned"));
    return record;
}

QJsonObject SendMessageResponse::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("ok"), ok)
        .put(QStringLiteral("chatId"), chatId)
        .put(QStringLiteral("reprovisioned"), reprovisioned);
}

CreateChatBody CreateChatBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    CreateChatBody record;
    record.provider = reader.required<ProviderSelection>(QStringLiteral("provider"));
    record.prompt = reader.required<QString>(QStringLiteral("prompt"));
    record.title = reader.optional<QString>(QStringLiteral("title"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    record.attachments = reader.optional<QList<AttachmentRef>>(QStringLiteral("attachments"));
    return record;
}

QJsonObject CreateChatBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("provider"), provider)
        .put(QStringLiteral("prompt"), prompt)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("clientRequestId"), clientRequestId)
        .put(QStringLiteral("attachments"), attachments);
}

ChatResponse ChatResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatResponse record;
    record.chat = reader.required<Chat>(QStringLiteral("chat"));
    record.job = reader.required<Job>(QStringLiteral("job"));
    return record;
}

QJsonObject ChatResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("chat"), chat).put(QStringLiteral("job"), job);
}

UpdateChatBody UpdateChatBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UpdateChatBody record;
    record.title = reader.required<QString>(QStringLiteral("title"));
    return record;
}

QJsonObject UpdateChatBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("title"), title);
}

UpdateChatResponse UpdateChatResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UpdateChatResponse record;
    record.chat = reader.required<Chat>(QStringLiteral("chat"));
    return record;
}

QJsonObject UpdateChatResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("chat"), chat);
}

ReviseMessageBody ReviseMessageBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ReviseMessageBody record;
    record.text = reader.required<QString>(QStringLiteral("text"));
    return record;
}

QJsonObject ReviseMessageBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("text"), text);
}

CancelChatBody CancelChatBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    CancelChatBody record;
    record.jobId = reader.required<QString>(QStringLiteral("jobId"));
    return record;
}

QJsonObject CancelChatBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("jobId"), jobId);
}

HandoffChatBody HandoffChatBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    HandoffChatBody record;
    record.provider = reader.required<ProviderSelection>(QStringLiteral("provider"));
    record.prompt = reader.optional<QString>(QStringLiteral("prompt"));
    record.reroute = reader.required<bool>(QStringLiteral("reroute"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject HandoffChatBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("provider"), provider)
        .put(QStringLiteral("prompt"), prompt)
        .put(QStringLiteral("reroute"), reroute)
        .put(QStringLiteral("clientRequestId"), clientRequestId);
}

HandoffChatResponse HandoffChatResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    HandoffChatResponse record;
    record.worktree = reader.required<Worktree>(QStringLiteral("worktree"));
    record.chat = reader.required<Chat>(QStringLiteral("chat"));
    record.job = reader.required<Job>(QStringLiteral("job"));
    record.sourceChatId = reader.required<QString>(QStringLiteral("sourceChatId"));
    record.importedEventCount = reader.required<qint64>(QStringLiteral("importedEventCount"));
    record.transcriptTruncated = reader.required<bool>(QStringLiteral("transcriptTruncated"));
    return record;
}

QJsonObject HandoffChatResponse::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("worktree"), worktree)
        .put(QStringLiteral("chat"), chat)
        .put(QStringLiteral("job"), job)
        .put(QStringLiteral("sourceChatId"), sourceChatId)
        .put(QStringLiteral("importedEventCount"), importedEventCount)
        .put(QStringLiteral("transcriptTruncated"), transcriptTruncated);
}

StartAssistantConversationBody StartAssistantConversationBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    StartAssistantConversationBody record;
    record.prompt = reader.required<QString>(QStringLiteral("prompt"));
    record.title = reader.optional<QString>(QStringLiteral("title"));
    record.clientRequestId = reader.required<QString>(QStringLiteral("clientRequestId"));
    return record;
}

QJsonObject StartAssistantConversationBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("prompt"), prompt)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("clientRequestId"), clientRequestId);
}

UploadAttachmentResponse UploadAttachmentResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    UploadAttachmentResponse record;
    record.attachment = reader.required<AttachmentRef>(QStringLiteral("attachment"));
    return record;
}

QJsonObject UploadAttachmentResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("attachment"), attachment);
}

std::optional<QString> differingNonEmpty(const QString& first, const std::optional<QString>& second)
{
    if (!second || second->isEmpty() || *second == first)
        return std::nullopt;
    return second;
}

} // namespace zelmor
