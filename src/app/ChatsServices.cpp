/*
 * Gives the transcript fold its inputs from the model's chats and passes the finished blocks back
 * to the model. The model is held weakly: once it is gone, reads return empty containers and
 * publishing does nothing.
 */
#include "app/ChatsServices.h"

#include "app/ModelAccess.h"

namespace zelmor {

ChatsServices::ChatsServices(AppModel* model)
    : m_model(model)
{
    fold = std::make_unique<TranscriptFoldTask>(*this);
}

ChatsServices::~ChatsServices() = default;

QList<ChatEvent> ChatsServices::events(const QString& chatId) const
{
    if (!m_model)
        return {};
    // Returns a list by value, empty for an unknown chat, so later changes to the map do not alter
    // it.
    return ModelAccess::chats(*m_model).eventsByChat.value(chatId);
}

QList<ProvisionalChatEvent> ChatsServices::provisionalEvents(const QString& chatId) const
{
    if (!m_model)
        return {};
    return ModelAccess::chats(*m_model).provisional.events(chatId);
}

QSet<QString> ChatsServices::echoedRequestIds(const QString& chatId) const
{
    if (!m_model)
        return {};
    return ModelAccess::chats(*m_model).echoedRequestIds.value(chatId);
}

void ChatsServices::publishTranscriptBlocks(
    const BlockList& blocks, const std::optional<TokenUsage>& usage, const QString& chatId, const QSet<QString>& echoed)
{
    if (m_model)
        m_model->publishTranscriptBlocks(blocks, usage, chatId, echoed);
}

} // namespace zelmor
