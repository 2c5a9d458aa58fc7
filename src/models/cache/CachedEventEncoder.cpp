/*
 * Writes chat events as compact JSON straight into a byte array, without building a QJsonObject
 * for the whole event. append opens an ObjectWriter for the event and nests further writers for
 * the objects inside it, all sharing one output buffer. Strings, integers and booleans are written
 * here, while values of freer shape go through Qt's writer. Names must be given in sorted order,
 * and a nested writer must be finished before its parent writes again.
 */
#include "models/cache/CachedEventEncoder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cstring>

namespace zelmor {

// The writer below names every member of these records. A record that gains a
// member must be written here too, or the cache would drop it silently: these
// sizes change with the members and stop the build until this file follows.
static_assert(sizeof(ChatEvent) == 264, "ChatEvent changed: write its new members in CachedEventEncoder");
static_assert(sizeof(AgentEvent) == 696, "AgentEvent changed: write its new members in CachedEventEncoder");
static_assert(sizeof(TokenUsage) == 112, "TokenUsage changed: write its new members in CachedEventEncoder");
static_assert(sizeof(ChatEvent::Payload::UserMessage) == 80,
    "A user message changed: write its new members in CachedEventEncoder");
static_assert(sizeof(ChatEvent::Payload::HandoffContext) == 88,
    "A hand-off context changed: write its new members in CachedEventEncoder");
static_assert(sizeof(ChatEvent::Payload::JobStatusUpdate) == 72,
    "A job status changed: write its new members in CachedEventEncoder");

namespace {

// Takes 0 to 15 and gives lower-case digits: 9 gives '9', 11 gives 'a' + 1, so 'b'. Callers mask
// with 0xf to stay in that range.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// A JSON string's contents as Qt writes them: '"', '\\' and control characters
// escaped (the short forms where JSON has them), everything else as UTF-8, and
// a lone surrogate, which has no UTF-8 form, as a \u escape.
void appendEscaped(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    // Room for the worst case is made up front, so the loop can write through a raw pointer
    // without checking bounds: 10 units make room for 60 bytes.
    out.resize(start + text.size() * 6); // the longest form of one UTF-16 unit
    // Taken after the resize, which may move the buffer. Nothing may resize `out` again until the
    // loop ends, or cursor would dangle.
    char* const begin = out.data();
    char* cursor = begin + start;
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    // Writes four hex digits, highest first, so 0x1f ends in 001f.
    const auto escapeUnit = [&cursor](char16_t unit) {
        *cursor++ = '\\';
        *cursor++ = 'u';
        *cursor++ = hexDigit((unit >> 12) & 0xf);
        *cursor++ = hexDigit((unit >> 8) & 0xf);
        *cursor++ = hexDigit((unit >> 4) & 0xf);
        *cursor++ = hexDigit(unit & 0xf);
    };
    while (source != end) {
        const char16_t unit = *source++;
        if (unit < 0x80) {
            // The common case, printable ASCII, is copied as it is and skips the switch.
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *cursor++ = char(unit);
                continue;
            }
            switch (unit) {
            case u'"':
                *cursor++ = '\\';
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                *cursor++ = '\\';
                break;
            case u'\b':
                *cursor++ = '\\';
                *cursor++ = 'b';
                break;
            case u'\f':
                *cursor++ = '\\';
                *cursor++ = 'f';
                break;
            case u'\n':
                *cursor++ = '\\';
                *cursor++ = 'n';
                break;
            case u'\r':
                *cursor++ = '\\';
                *cursor++ = 'r';
                break;
            case u'\t':
                *cursor++ = '\\';
                *cursor++ = 't';
                break;
            default:
                escapeUnit(unit);
            }
        } else if (unit < 0x800) {
            *cursor++ = char(0xc0 | (unit >> 6));
            *cursor++ = char(0x80 | (unit & 0x3f));
        } else if (!QChar::isSurrogate(unit)) {
            *cursor++ = char(0xe0 | (unit >> 12));
            *cursor++ = char(0x80 | ((unit >> 6) & 0x3f));
            *cursor++ = char(0x80 | (unit & 0x3f));
        } else if (QChar::isHighSurrogate(unit) && source != end && QChar::isLowSurrogate(*source)) {
            // Uses up both halves of the pair: D83D DE00 becomes U+1F600 and the bytes F0 9F 98
            // 80.
            const char32_t point = QChar::surrogateToUcs4(unit, *source++);
            *cursor++ = char(0xf0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3f));
            *cursor++ = char(0x80 | (point & 0x3f));
        } else {
            escapeUnit(unit);
        }
    }
    // Cuts off the part of the reserved room that was not used.
    out.resize(cursor - begin);
}

// One value written by Qt's own writer (inside a one-element array, whose
// brackets are then left out).
void appendQtValue(QByteArray& out, const QJsonValue& value)
{
    // QJsonDocument takes an array or an object at its top level, so a bare value such as a number
    // needs the wrapper.
    QJsonArray wrapper;
    wrapper.append(value);
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    // Leaves out the first and last byte: "[12]" has 4 bytes, and the 2 from index 1 are "12".
    out.append(text.constData() + 1, text.size() - 2);
}

// Members of one JSON object, written in the order they are given, which must
// be the order of their names (QJsonObject keeps its members sorted).
class ObjectWriter {
public:
    // Writes the brace at once, so a writer built on parent.key(name) starts its object right
    // after the parent's colon.
    explicit ObjectWriter(QByteArray& out)
        : m_out(out)
    {
        m_out.append('{');
    }
    // Must be called by hand, once, after the last member; no destructor closes the object.
    void finish() { m_out.append('}'); }

    // Writes the comma if needed, the quoted name and the colon, then returns the buffer, to which
    // the caller must append exactly one value. The name is not escaped, so it must be free of
    // quotes, backslashes and control characters.
    QByteArray& key(const char* name)
    {
        // Strictly ascending, which rules out a repeated name as well. Builds with Q_ASSERT
        // disabled do not check it.
        Q_ASSERT(!m_lastKey || std::strcmp(m_lastKey, name) < 0);
        m_lastKey = name;
        if (!m_first)
            m_out.append(',');
        m_first = false;
        m_out.append('"').append(name).append("\":");
        return m_out;
    }

    void string(const char* name, const QString& value)
    {
        key(name).append('"');
        appendEscaped(m_out, value);
        m_out.append('"');
    }
    // An absent value writes neither name nor comma, so the member is left out rather than set to
    // null. The other optional overloads do the same.
    void string(const char* name, const std::optional<QString>& value)
    {
        if (value)
            string(name, *value);
    }
    void integer(const char* name, qint64 value)
    {
        key(name);
        // The longest qint64, -9223372036854775808, takes 20 characters. to_chars adds no
        // terminator, so the length comes from result.ptr.
        char digits[24];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
        m_out.append(digits, result.ptr - digits);
    }
    void integer(const char* name, const std::optional<qint64>& value)
    {
        if (value)
            integer(name, *value);
    }
    void boolean(const char* name, bool value) { key(name).append(value ? "true" : "false"); }
    void boolean(const char* name, const std::optional<bool>& value)
    {
        if (value)
            boolean(name, *value);
    }
    // A member whose text Qt writes.
    template <typename T> void qt(const char* name, const T& value)
    {
        // The type needs a coding::Codec, whose encoded value Qt then turns into text.
        key(name);
        appendQtValue(m_out, coding::Codec<T>::encode(value));
    }
    template <typename T> void qt(const char* name, const std::optional<T>& value)
    {
        if (value)
            qt(name, *value);
    }

private:
    // Shared with parent and nested writers, and must outlive them.
    QByteArray& m_out;
    bool m_first = true;
    // Holds the pointer, not a copy, so names must live as long as the writer; string literals do.
    const char* m_lastKey = nullptr;
};

// Adds the usage as a nested object under `name`. Place a new member by its name's sort position,
// not at the end.
void appendUsage(ObjectWriter& parent, const char* name, const TokenUsage& usage)
{
    ObjectWriter object(parent.key(name));
    object.integer("cacheCreationTokens", usage.cacheCreationTokens);
    object.integer("cacheReadTokens", usage.cacheReadTokens);
    object.integer("contextTokens", usage.contextTokens);
    object.integer("contextWindow", usage.contextWindow);
    object.qt("costUsd", usage.costUsd);
    object.integer("inputTokens", usage.inputTokens);
    object.integer("outputTokens", usage.outputTokens);
    object.finish();
}

// Makes no choice by event type: the members are offered in one fixed, sorted order, and unset
// optional ones drop out in the writer.
void appendAgentEvent(ObjectWriter& parent, const char* name, const AgentEvent& event)
{
    ObjectWriter object(parent.key(name));
    object.string("description", event.description);
    object.string("error", event.error);
    object.qt("input", event.input);
    object.boolean("isError", event.isError);
    object.string("level", event.level);
    object.string("message", event.message);
    object.string("name", event.name);
    object.string("output", event.output);
    object.string("parentToolUseId", event.parentToolUseId);
    // Unwrapped by hand, because the writer's string overloads take the text held in rawValue, not
    // the identifier type.
    if (event.providerId)
        object.string("providerId", event.providerId->rawValue);
    object.string("sessionId", event.sessionId);
    object.string("status", event.status);
    object.string("stopReason", event.stopReason);
    object.string("summary", event.summary);
    object.string("taskId", event.taskId);
    object.qt("tasks", event.tasks);
    object.string("text", event.text);
    object.string("toolUseId", event.toolUseId);
    object.string("type", event.type);
    if (event.usage)
        appendUsage(object, "usage", *event.usage);
    object.finish();
}

} // namespace

// Adds the event's object after whatever `out` already holds, with no separator before or after
// it; a caller joining several events must add its own.
void CachedEventEncoder::append(const ChatEvent& event, QByteArray& out)
{
    ObjectWriter object(out);
    object.string("chatId", event.chatId);
    object.string("eventId", event.eventId);
    object.string("jobId", event.jobId);
    {
        const ChatEvent::Payload& payload = event.payload;
        // This is the same buffer as `out`, now standing right after the payload's colon.
        QByteArray& text = object.key("payload");
        if (payload.unsupported()) {
            // Members of any names and shapes: Qt orders and writes them.
            appendQtValue(text, payload.toJson());
        } else {
            ObjectWriter members(text);
            if (const auto* message = payload.userMessage()) {
                // An empty list is left out, not written as [].
                if (!message->attachments.isEmpty())
                    members.qt("attachments", message->attachments);
                members.string("clientRequestId", message->clientRequestId);
                // `kind` is written inside each branch, not once before them, because its sorted
                // place differs: here it follows clientRequestId, in a hand-off
                // importedEventCount, and for an agent event "event".
                members.string("kind", payload.kind());
                members.string("text", message->text);
            } else if (const auto* context = payload.handoffContext()) {
                members.integer("importedEventCount", context->importedEventCount);
                members.string("kind", payload.kind());
                members.string("sourceChatId", context->sourceChatId);
                members.string("sourceProviderId", context->sourceProviderId.rawValue);
                members.boolean("transcriptTruncated", context->transcriptTruncated);
                members.string("transferredText", context->transferredText);
            } else if (const AgentEvent* agent = payload.agent()) {
                appendAgentEvent(members, "event", *agent);
                members.string("kind", payload.kind());
            } else if (const auto* update = payload.jobStatus()) {
                members.string("error", update->error);
                members.string("kind", payload.kind());
                members.qt("status", update->status);
                members.string("workerId", update->workerId);
            }
            // Closes the payload before the outer object goes on with seq.
            members.finish();
        }
    }
    object.integer("seq", event.seq);
    object.integer("ts", event.ts);
    object.string("turnId", event.turnId);
    object.string("userId", event.userId);
    object.finish();
}

QByteArray CachedEventEncoder::encode(const ChatEvent& event)
{
    QByteArray out;
    // Saves regrowing the buffer for small events; larger ones still grow it as needed.
    out.reserve(512);
    append(event, out);
    return out;
}

} // namespace zelmor
