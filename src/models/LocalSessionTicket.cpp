#include "models/LocalSessionTicket.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

LocalSessionTicketRequest LocalSessionTicketRequest::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    return LocalSessionTicketRequest { reader.required<QString>(u"workerId"_s),
        reader.required<QString>(u"audience"_s) };
}

QJsonObject LocalSessionTicketRequest::toJson() const
{
    return JsonWriter().put(u"workerId"_s, workerId).put(u"audience"_s, audience);
}

LocalSessionTicketResponse LocalSessionTicketResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    LocalSessionTicketResponse record;
    record.ticket = reader.required<QString>(u"ticket"_s);
    record.expiresAt = reader.required<qint64>(u"expiresAt"_s);
    record.audience = reader.required<QString>(u"audience"_s);
    record.workerThumbprint = reader.required<QString>(u"workerThumbprint"_s);
    return record;
}

QJsonObject LocalSessionTicketResponse::toJson() const
{
    return JsonWriter()
        .put(u"ticket"_s, ticket)
        .put(u"expiresAt"_s, expiresAt)
        .put(u"audience"_s, audience)
        .put(u"workerThumbprint"_s, workerThumbprint);
}

} // namespace zelmor
