#include "models/ChatEvent.h"

namespace zelmor {

namespace {

const QString kindKey = QStringLiteral("kind");

QString userMessageKind() { return QStringLiteral("user.message"); }
QString handoffContextKind() { return QStringLiteral("handoff.context"); }
QString agentKind() { return QStringLiteral("agent"); }
QString jobStatusKind() { return QStringLiteral("job.status"); }

} // namespace

const AgentEvent* ChatEvent::Payload::agent() const
{
    const Agent* value = std::get_if<Agent>(&m_value);
    return value ? &value->event : nullptr;
}

QString ChatEvent::Payload::kind() const
{
    switch (payloadCase()) {
    case Case::userMessage:
        return userMessageKind();
    case Case::handoffContext:
        return handoffContextKind();
    case Case::agent:
        return agentKind();
    case Case::jobStatus:
        return jobStatusKind();
    case Case::unsupported:
        return unsupported()->kind;
    }
    return {};
}

size_t ChatEvent::Payload::hash(size_t seed) const
{
    const size_t h = coding::combineHash(seed, m_value.index());
    switch (payloadCase()) {
    case Case::userMessage: {
        const UserMessage& v = *userMessage();
        return coding::hashFields(h, v.text, v.attachments, v.clientRequestId);
    }
    case Case::handoffContext: {
        const HandoffContext& v = *handoffContext();
        return coding::hashFields(h, v.sourceChatId, v.sourceProviderId, v.importedEventCount,
                                  v.transcriptTruncated, v.transferredText);
    }
    case Case::agent:
        return coding::hashFields(h, *agent());
    case Case::jobStatus: {
        const JobStatusUpdate& v = *jobStatus();
        return coding::hashFields(h, rawValue(v.status), v.workerId, v.error);
    }
    case Case::unsupported: {
        const Unsupported& v = *unsupported();
        return coding::hashFields(h, v.kind, v.fields);
    }
    }
    return h;
}

ChatEvent::Payload ChatEvent::Payload::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    const QString kind = reader.required<QString>(kindKey);
    if (kind == userMessageKind()) {
        UserMessage message;
        message.text = reader.required<QString>(QStringLiteral("text"));
        message.attachments = reader.optional<QList<AttachmentRef>>(QStringLiteral("attachments"), {});
        message.clientRequestId = reader.optional<QString>(QStringLiteral("clientRequestId"));
        return message;
    }
    if (kind == handoffContextKind()) {
        HandoffContext context;
        context.sourceChatId = reader.required<QString>(QStringLiteral("sourceChatId"));
        context.sourceProviderId = reader.required<ProviderID>(QStringLiteral("sourceProviderId"));
        context.importedEventCount = reader.required<qint64>(QStringLiteral("importedEventCount"));
        context.transcriptTruncated = reader.required<bool>(QStringLiteral("transcriptTruncated"));
        context.transferredText = reader.required<QString>(QStringLiteral("transferredText"));
        return context;
    }
    if (kind == agentKind())
        return Agent{reader.required<AgentEvent>(QStringLiteral("event"))};
    if (kind == jobStatusKind()) {
        JobStatusUpdate update;
        update.status = reader.required<JobStatus>(QStringLiteral("status"));
        update.workerId = reader.optional<QString>(QStringLiteral("workerId"));
        update.error = reader.optional<QString>(QStringLiteral("error"));
        return update;
    }
    // A kind this client does not know: keep every member but "kind".
    Unsupported unknown;
    unknown.kind = kind;
    unknown.fields = decodeJson<QMap<QString, JSONValue>>(value);
    unknown.fields.remove(kindKey);
    return unknown;
}

QJsonObject ChatEvent::Payload::toJson() const
{
    if (const Unsupported* unknown = unsupported()) {
        QMap<QString, JSONValue> fields = unknown->fields;
        fields.insert(kindKey, JSONValue(unknown->kind));
        return encodeJson(fields).toObject();
    }
    JsonWriter writer;
    writer.put(kindKey, kind());
    if (const UserMessage* message = userMessage()) {
        writer.put(QStringLiteral("text"), message->text);
        if (!message->attachments.isEmpty())
            writer.put(QStringLiteral("attachments"), message->attachments);
        writer.put(QStringLiteral("clientRequestId"), message->clientRequestId);
    } else if (const HandoffContext* context = handoffContext()) {
        writer.put(QStringLiteral("sourceChatId"), context->sourceChatId)
            .put(QStringLiteral("sourceProviderId"), context->sourceProviderId)
            .put(QStringLiteral("importedEventCount"), context->importedEventCount)
            .put(QStringLiteral("transcriptTruncated"), context->transcriptTruncated)
            .put(QStringLiteral("transferredText"), context->transferredText);
    } else if (const AgentEvent* event = agent()) {
        writer.put(QStringLiteral("event"), *event);
    } else if (const JobStatusUpdate* update = jobStatus()) {
        writer.put(QStringLiteral("status"), update->status)
            .put(QStringLiteral("workerId"), update->workerId)
            .put(QStringLiteral("error"), update->error);
    }
    return writer;
}

ChatEvent ChatEvent::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    ChatEvent event;
    event.seq = reader.required<qint64>(QStringLiteral("seq"));
    event.chatId = reader.required<QString>(QStringLiteral("chatId"));
    event.ts = reader.required<qint64>(QStringLiteral("ts"));
    event.userId = reader.optional<QString>(QStringLiteral("userId"));
    event.turnId = reader.optional<QString>(QStringLiteral("turnId"));
    event.jobId = reader.optional<QString>(QStringLiteral("jobId"));
    event.eventId = reader.optional<QString>(QStringLiteral("eventId"));
    event.payload = reader.required<Payload>(QStringLiteral("payload"));
    return event;
}

QJsonObject ChatEvent::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("seq"), seq)
        .put(QStringLiteral("chatId"), chatId)
        .put(QStringLiteral("ts"), ts)
        .put(QStringLiteral("userId"), userId)
        .put(QStringLiteral("turnId"), turnId)
        .put(QStringLiteral("jobId"), jobId)
        .put(QStringLiteral("eventId"), eventId)
        .put(QStringLiteral("payload"), payload);
}

} // namespace zelmor
