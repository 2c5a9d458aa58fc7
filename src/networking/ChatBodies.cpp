/*
 * Converts the chat requests' bodies and replies to and from JSON. Each pair of fromJson and
 * toJson hands over to coding::readRecord and coding::writeRecord, and no JSON key is spelled out
 * here: the keys stand in the jsonFields() tables of the header. A new field therefore needs a
 * member and a table entry there, and no change to these functions. differingNonEmpty is a
 * separate helper that works on plain texts.
 */
#include "networking/ChatBodies.h"

namespace zelmor {

// The record type has to be named in the call, because a QJsonValue says nothing about which
// record it holds; toJson needs no such argument, as the type follows from *this.
SendMessageBody SendMessageBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SendMessageBody>(value);
}

QJsonObject SendMessageBody::toJson() const
{
    return coding::writeRecord(*this);
}

SendMessageResponse SendMessageResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<SendMessageResponse>(value);
}

QJsonObject SendMessageResponse::toJson() const
{
    return coding::writeRecord(*this);
}

CreateChatBody CreateChatBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CreateChatBody>(value);
}

QJsonObject CreateChatBody::toJson() const
{
    return coding::writeRecord(*this);
}

ChatResponse ChatResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChatResponse>(value);
}

QJsonObject ChatResponse::toJson() const
{
    return coding::writeRecord(*this);
}

UpdateChatBody UpdateChatBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdateChatBody>(value);
}

QJsonObject UpdateChatBody::toJson() const
{
    return coding::writeRecord(*this);
}

UpdateChatResponse UpdateChatResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UpdateChatResponse>(value);
}

QJsonObject UpdateChatResponse::toJson() const
{
    return coding::writeRecord(*this);
}

ReviseMessageBody ReviseMessageBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ReviseMessageBody>(value);
}

QJsonObject ReviseMessageBody::toJson() const
{
    return coding::writeRecord(*this);
}

CancelChatBody CancelChatBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<CancelChatBody>(value);
}

QJsonObject CancelChatBody::toJson() const
{
    return coding::writeRecord(*this);
}

HandoffChatBody HandoffChatBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<HandoffChatBody>(value);
}

QJsonObject HandoffChatBody::toJson() const
{
    return coding::writeRecord(*this);
}

// The nested worktree, chat and job are read by this one call as well; none of them is picked out
// by hand.
HandoffChatResponse HandoffChatResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<HandoffChatResponse>(value);
}

QJsonObject HandoffChatResponse::toJson() const
{
    return coding::writeRecord(*this);
}

StartAssistantConversationBody StartAssistantConversationBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<StartAssistantConversationBody>(value);
}

QJsonObject StartAssistantConversationBody::toJson() const
{
    return coding::writeRecord(*this);
}

UploadAttachmentResponse UploadAttachmentResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<UploadAttachmentResponse>(value);
}

QJsonObject UploadAttachmentResponse::toJson() const
{
    return coding::writeRecord(*this);
}

// With "c1" as the first text, "c2" gives "c2", while "c1", an empty text and an absent one all
// give nothing. An empty first text gets no special treatment, so "c2" is still returned.
std::optional<QString> differingNonEmpty(const QString& first, const std::optional<QString>& second)
{
    // The presence test must stay first, since the two tests after it dereference the optional.
    if (!second || second->isEmpty() || *second == first)
        return std::nullopt;
    return second;
}

} // namespace zelmor
