// Chat, event and message operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<ChatDetailResponse> APIClientEndpoints::fetchChatDetail(QString chatId, CancellationToken cancel) const
{
    return send<ChatDetailResponse>(endpoints::fetchChatDetail(chatId), cancel);
}

QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsAfter(QString chatId, qint64 afterSeq, qint64 limit,
                                                                 CancellationToken cancel) const
{
    return send<ChatEventsPage>(endpoints::fetchEventsAfter(chatId, afterSeq, limit), cancel);
}

QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsTail(QString chatId, qint64 tailTurns,
                                                                CancellationToken cancel) const
{
    return send<ChatEventsPage>(endpoints::fetchEventsTail(chatId, tailTurns), cancel);
}

QCoro::Task<ChatEventsPage> APIClientEndpoints::fetchEventsBefore(QString chatId, qint64 beforeSeq, qint64 turns,
                                                                  CancellationToken cancel) const
{
    return send<ChatEventsPage>(endpoints::fetchEventsBefore(chatId, beforeSeq, turns), cancel);
}

QCoro::Task<> APIClientEndpoints::withdrawMessage(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<OKResponse>(endpoints::withdrawMessage(chatId, turnId), cancel));
}

QCoro::Task<> APIClientEndpoints::sendMessageNow(QString chatId, QString turnId, CancellationToken cancel) const
{
    return endpointTasks::discard(send<OKResponse>(endpoints::sendMessageNow(chatId, turnId), cancel));
}

} // namespace zelmor
