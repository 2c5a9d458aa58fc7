#pragma once

#include "models/AgentEvent.h"
#include "models/AttachmentRef.h"
#include "models/JSONValue.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/ProviderID.h"
#include "models/RecordFields.h"

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

// One sequenced event of a chat: a user message, a hand-off's context, an
// agent event or a job status change. The JSON form is also the event
// cache's storage format, so it must read back what it writes.
struct ChatEvent {
    // The typed content of an event, selected by its "kind". A kind the client
    // does not know is kept whole, so it survives a round trip.
    class Payload {
    public:
        // In this order: the position takes part in hashing.
        enum class Case { userMessage = 0, handoffContext = 1, agent = 2, jobStatus = 3, unsupported = 4 };

        struct UserMessage {
            QString text;
            QList<AttachmentRef> attachments;
            std::optional<QString> clientRequestId;
            bool operator==(const UserMessage&) const = default;
        };
        struct HandoffContext {
            QString sourceChatId;
            ProviderID sourceProviderId;
            qint64 importedEventCount = 0;
            bool transcriptTruncated = false;
            QString transferredText;
            bool operator==(const HandoffContext&) const = default;
        };
        // An agent event is by far the largest case and never changes once
        // read, so copies of an event share it rather than duplicate it.
        struct Agent {
            std::shared_ptr<const AgentEvent> event;
            bool operator==(const Agent& other) const
            {
                return event == other.event || (event && other.event && *event == *other.event);
            }
        };
        struct JobStatusUpdate {
            JobStatus status = JobStatus::queued;
            std::optional<QString> workerId;
            std::optional<QString> error;
            bool operator==(const JobStatusUpdate&) const = default;
        };
        struct Unsupported {
            QString kind;
            QMap<QString, JSONValue> fields; // every member but "kind"
            bool operator==(const Unsupported&) const = default;
        };

        Payload(UserMessage value)
            : m_value(std::move(value))
        { }
        Payload(HandoffContext value)
            : m_value(std::move(value))
        { }
        Payload(Agent value)
            : m_value(value.event ? std::move(value) : Agent { std::make_shared<const AgentEvent>() })
        { }
        Payload(AgentEvent value)
            : m_value(Agent { std::make_shared<const AgentEvent>(std::move(value)) })
        { }
        Payload(JobStatusUpdate value)
            : m_value(std::move(value))
        { }
        Payload(Unsupported value)
            : m_value(std::move(value))
        { }
        Payload()
            : m_value(Unsupported {})
        { }

        Case payloadCase() const { return static_cast<Case>(m_value.index()); }
        // The case's values, or null when the payload is another case.
        const UserMessage* userMessage() const { return std::get_if<UserMessage>(&m_value); }
        const HandoffContext* handoffContext() const { return std::get_if<HandoffContext>(&m_value); }
        const AgentEvent* agent() const;
        const JobStatusUpdate* jobStatus() const { return std::get_if<JobStatusUpdate>(&m_value); }
        const Unsupported* unsupported() const { return std::get_if<Unsupported>(&m_value); }
        // The "kind" text of the payload.
        QString kind() const;

        bool operator==(const Payload&) const = default;
        friend size_t qHash(const Payload& value, size_t seed = 0) { return value.hash(seed); }

        static Payload fromJson(const QJsonValue& value);
        QJsonObject toJson() const;

    private:
        size_t hash(size_t seed) const;
        std::variant<UserMessage, HandoffContext, Agent, JobStatusUpdate, Unsupported> m_value;
    };

    qint64 seq = 0;
    QString chatId;
    qint64 ts = 0; // ms since 1970
    std::optional<QString> userId;
    std::optional<QString> turnId;
    std::optional<QString> jobId;
    std::optional<QString> eventId; // against which provisional events are confirmed
    Payload payload;

    // An event's identity is its position in its chat's sequence.
    qint64 id() const { return seq; }

    // The payload keeps its own reader: it chooses its content by "kind".
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("seq", &ChatEvent::seq),
            field("chatId", &ChatEvent::chatId),
            field("ts", &ChatEvent::ts),
            field("userId", &ChatEvent::userId),
            field("turnId", &ChatEvent::turnId),
            field("jobId", &ChatEvent::jobId),
            field("eventId", &ChatEvent::eventId),
            field("payload", &ChatEvent::payload),
        };
    }

    bool operator==(const ChatEvent&) const = default;
    friend size_t qHash(const ChatEvent& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static ChatEvent fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
