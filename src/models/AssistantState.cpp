/*
 * Converts the assistant's session, conversations and replies between JSON and C++ values. Each
 * pair of functions hands over to the shared record helpers, which take the keys from the type's
 * jsonFields(); the replies contain the other records, so converting a reply converts those too.
 */
#include "models/AssistantState.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

AssistantSession AssistantSession::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AssistantSession>(value);
}

QJsonObject AssistantSession::toJson() const
{
    return coding::writeRecord(*this);
}

AssistantConversationChannel AssistantConversationChannel::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AssistantConversationChannel>(value);
}

QJsonObject AssistantConversationChannel::toJson() const
{
    return coding::writeRecord(*this);
}

AssistantConversation AssistantConversation::fromJson(const QJsonValue& value)
{
    return coding::readRecord<AssistantConversation>(value);
}

QJsonObject AssistantConversation::toJson() const
{
    return coding::writeRecord(*this);
}

AssistantStateResponse AssistantStateResponse::fromJson(const QJsonValue& value)
{
    // No field is checked against another: `available` can be false while a session is present, or
    // true with none, and callers get both as read.
    return coding::readRecord<AssistantStateResponse>(value);
}

QJsonObject AssistantStateResponse::toJson() const
{
    return coding::writeRecord(*this);
}

StartAssistantConversationResponse StartAssistantConversationResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<StartAssistantConversationResponse>(value);
}

QJsonObject StartAssistantConversationResponse::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
