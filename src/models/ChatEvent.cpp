/*
 * Reads and writes chat events as JSON and hashes their payloads. The event itself goes through
 * the shared record helpers, while its payload is handled by hand because the "kind" text decides
 * which members exist. Reading turns that text into one variant alternative, and writing derives
 * the text back from the alternative held. A new kind therefore has to be added to the reader, the
 * writer, kind() and hash() together.
 */
#include "models/ChatEvent.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kindKey = QStringLiteral("kind");

// This text and the three below are spelled out again in Payload::fromJson. The two spellings must
// agree, or a payload written here would read back as unsupported.
QString userMessageKind()
{
    return QStringLiteral("user.message");
}
QString handoffContextKind()
{
    return QStringLiteral("handoff.context");
}
QString agentKind()
{
    return QStringLiteral("agent");
}
QString jobStatusKind()
{
    return QStringLiteral("job.status");
}

} // namespace

// Returns null for another case. Otherwise the event is borrowed from the shared pointer, so it
// must not outlive the last payload that shares it.
const AgentEvent* ChatEvent::Payload::agent() const
{
    const Agent* value = std::get_if<Agent>(&m_value);
    return value ? value->event.get() : nullptr;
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
    // Reached only when the variant's index matches no case, as after an exception has left it
    // without a value.
    return {};
}

size_t ChatEvent::Payload::hash(size_t seed) const
{
    // The case index goes in first, so that payloads of different cases with alike contents start
    // from different seeds.
    const size_t h = coding::combineHash(seed, m_value.index());
    switch (payloadCase()) {
    case Case::userMessage: {
        const UserMessage& v = *userMessage();
        return coding::hashFields(h, v.text, v.attachments, v.clientRequestId);
    }
    case Case::handoffContext: {
        const HandoffContext& v = *handoffContext();
        return coding::hashFields(
            h, v.sourceChatId, v.sourceProviderId, v.importedEventCount, v.transcriptTruncated, v.transferredText);
    }
    case Case::agent:
        // Hashes the event's content, not its address: equality also compares content, so equal
        // events in separate allocations must hash alike.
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
    const QString kind = reader.required<QString>("kind"_L1);
    if (kind == "user.message"_L1) {
        UserMessage message;
        message.text = reader.required<QString>("text"_L1);
        // A missing list reads as empty, the counterpart of toJson() leaving an empty list out.
        message.attachments = reader.optional<QList<AttachmentRef>>("attachments"_L1, {});
        message.clientRequestId = reader.optional<QString>("clientRequestId"_L1);
        return message;
    }
    if (kind == "handoff.context"_L1) {
        HandoffContext context;
        context.sourceChatId = reader.required<QString>("sourceChatId"_L1);
        context.sourceProviderId = reader.required<ProviderID>("sourceProviderId"_L1);
        context.importedEventCount = reader.required<qint64>("importedEventCount"_L1);
        context.transcriptTruncated = reader.required<bool>("transcriptTruncated"_L1);
        context.transferredText = reader.required<QString>("transferredText"_L1);
        return context;
    }
    if (kind == "agent"_L1)
        return Agent { std::make_shared<const AgentEvent>(reader.required<AgentEvent>("event"_L1)) };
    if (kind == "job.status"_L1) {
        JobStatusUpdate update;
        update.status = reader.required<JobStatus>("status"_L1);
        update.workerId = reader.optional<QString>("workerId"_L1);
        update.error = reader.optional<QString>("error"_L1);
        return update;
    }
    // A kind this client does not know: keep every member but "kind".
    Unsupported unknown;
    unknown.kind = kind;
    unknown.fields = decodeJson<QMap<QString, JSONValue>>(value);
    // The kind is held on its own and toJson() puts it back. For example, {"kind":"x","a":1}
    // becomes kind "x" with the single field "a".
    unknown.fields.remove(kindKey);
    return unknown;
}

QJsonObject ChatEvent::Payload::toJson() const
{
    // Handled before the writer is set up, because an unknown kind has no typed members: its whole
    // object comes from the stored map.
    if (const Unsupported* unknown = unsupported()) {
        // Works on a copy, since the payload is const and its own map must stay without "kind".
        QMap<QString, JSONValue> fields = unknown->fields;
        fields.insert(kindKey, JSONValue(unknown->kind));
        return encodeJson(fields).toObject();
    }
    JsonWriter writer;
    writer.put(kindKey, kind());
    if (const UserMessage* message = userMessage()) {
        writer.put("text"_L1, message->text);
        if (!message->attachments.isEmpty())
            writer.put("attachments"_L1, message->attachments);
        writer.put("clientRequestId"_L1, message->clientRequestId);
    } else if (const HandoffContext* context = handoffContext()) {
        writer.put("sourceChatId"_L1, context->sourceChatId)
            .put("sourceProviderId"_L1, context->sourceProviderId)
            .put("importedEventCount"_L1, context->importedEventCount)
            .put("transcriptTruncated"_L1, context->transcriptTruncated)
            .put("transferredText"_L1, context->transferredText);
    } else if (const AgentEvent* event = agent()) {
        writer.put("event"_L1, *event);
    } else if (const JobStatusUpdate* update = jobStatus()) {
        writer.put("status"_L1, update->status).put("workerId"_L1, update->workerId).put("error"_L1, update->error);
    }
    return writer;
}

ChatEvent ChatEvent::fromJson(const QJsonValue& value)
{
    return coding::readRecord<ChatEvent>(value);
}

QJsonObject ChatEvent::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
