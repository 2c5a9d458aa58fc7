// Chat, event and message operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<ChatDetailResponse> APIClientEndpoints::fetchChatDetail(QString chatId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchChatDetail(chatId), cancel);
}

// afterSeq and limit are both qint64, so swapping them still compiles; the order here must match
// the endpoint builder's.
QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsAfter(
    QString chatId, qint64 afterSeq, qint64 limit, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchEventsAfter(chatId, afterSeq, limit), cancel);
}

// Needs no sequence number, unlike fetchEventsAfter and fetchEventsBefore, so it can be called
// before any event is known. All three give a ChatEventsPage.
QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsTail(
    QString chatId, qint64 tailTurns, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchEventsTail(chatId, tailTurns), cancel);
}

// The amount is given in turns, as in fetchEventsTail, and not as the limit that fetchEventsAfter
// takes.
QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsBefore(
    QString chatId, qint64 beforeSeq, qint64 turns, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchEventsBefore(chatId, beforeSeq, turns), cancel);
}

// Both ids are QStrings, so the compiler cannot catch a swap: the chat comes first, then the turn.
QCoro::Task<> APIClientEndpoints::withdrawMessage(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::withdrawMessage(chatId, turnId), cancel));
}

QCoro::Task<> APIClientEndpoints::sendMessageNow(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(endpointTasks::send(client(), endpoints::sendMessageNow(chatId, turnId), cancel));
}

QCoro::Task<Chat> APIClientEndpoints::renameChat(QString chatId, QString title, CancellationToken cancel) const
{
    // map unwraps the reply: UpdateChatResponse holds just the chat, and the lambda returns it by
    // value, so the result does not refer into the reply.
    return endpointTasks::map(
        endpointTasks::send(client(), endpoints::renameChat(chatId), UpdateChatBody { title }, cancel),
        [](const UpdateChatResponse& reply) { return reply.chat; });
}

// The chat's id goes into the endpoint and the job's id into the body. With chatId "c1" and jobId
// "j7" the endpoint is cancelChat("c1") and the body carries "j7".
QCoro::Task<> APIClientEndpoints::cancelChat(QString chatId, QString jobId, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::cancelChat(chatId), CancelChatBody { jobId }, cancel));
}

// Here both ids belong to the endpoint, and the body carries the new text alone.
QCoro::Task<> APIClientEndpoints::reviseMessage(
    QString chatId, QString turnId, QString text, CancellationToken cancel) const
{
    return endpointTasks::discard(
        endpointTasks::send(client(), endpoints::reviseMessage(chatId, turnId), ReviseMessageBody { text }, cancel));
}

} // namespace zelmor
