/*
 * Turns text messages from the worker into typed frames and client frames into compact JSON, and
 * builds the HTTP routes and errors used beside the socket. An incoming message goes through
 * decodeLocalIncomingFrame, which picks a decoder by its "type" string; the helpers under it throw
 * on a bad key, and the one catch there turns that into an empty result. The grant and cancel
 * records share their field lists with the generic record reader and writer, so one list serves
 * both directions. Nothing here keeps state between calls; a frame is judged on its own, without
 * regard to the session it came from.
 */
#include "features/localworker/LocalApiWire.h"

#include "networking/RequestPath.h"

#include <QJsonDocument>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

// The event fields as they stand on the wire, read by the shared strict rules.
struct ProvisionalEventFields {
    // The defaults only fill the record until it is read; decodeProvisionalChatEvent copies these
    // members one by one, so a new field needs a member, an entry in jsonFields and a line there.
    QString chatId;
    qint64 ts = 0;
    std::optional<QString> userId;
    std::optional<QString> turnId;
    std::optional<QString> jobId;
    QString eventId;
    bool provisional = false;
    ChatEvent::Payload payload;

    static constexpr auto jsonFields()
    {
        // The strings are the keys on the wire, so renaming a member is harmless while changing a
        // string breaks the exchange with the worker.
        return std::tuple {
            field("chatId", &ProvisionalEventFields::chatId),
            field("ts", &ProvisionalEventFields::ts),
            field("userId", &ProvisionalEventFields::userId),
            field("turnId", &ProvisionalEventFields::turnId),
            field("jobId", &ProvisionalEventFields::jobId),
            field("eventId", &ProvisionalEventFields::eventId),
            field("provisional", &ProvisionalEventFields::provisional),
            field("payload", &ProvisionalEventFields::payload),
        };
    }
};

QString localFrameString(const QJsonObject& object, const QString& key)
{
    // A missing key gives an undefined value, which is not a string either, so absent and mistyped
    // keys fail alike. An empty string passes.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw DecodingError(DecodingError::Kind::typeMismatch, key);
    return value.toString();
}

qint64 localFrameInteger(const QJsonObject& object, const QString& key)
{
    return coding::Codec<qint64>::decode(object.value(key));
}

// Reads both kinds of answer, since they differ only in their type; the caller passes that
// difference in as `renewal`. The keys needed depend on "accepted": token, expiresAt and grant
// when true, code when false.
LocalSessionAnswer decodeLocalAnswer(const QJsonObject& object, bool renewal)
{
    const QJsonValue accepted = object.value("accepted"_L1);
    // toBool() would read a missing or mistyped value as false, and a malformed answer would then
    // pass for a refusal.
    if (!accepted.isBool())
        throw DecodingError(DecodingError::Kind::typeMismatch, u"accepted"_s);
    LocalSessionAnswer answer;
    answer.renewal = renewal;
    if (accepted.toBool()) {
        LocalSessionAnswer::Accepted granted;
        granted.token = localFrameString(object, u"token"_s);
        granted.expiresAt = localFrameInteger(object, u"expiresAt"_s);
        granted.grant = LocalGrantSummary::fromJson(object.value("grant"_L1));
        answer.outcome = granted;
        return answer;
    }
    // The code must be one of the JsonEnum spellings: "rate_limited" becomes rateLimited, while
    // "busy" matches none and the whole answer fails as corrupt.
    const std::optional<LocalSessionRejectCode> code
        = enumFromRaw<LocalSessionRejectCode>(localFrameString(object, u"code"_s));
    if (!code)
        throw DecodingError(DecodingError::Kind::dataCorrupted, u"code"_s);
    answer.outcome = *code;
    return answer;
}

} // namespace

LocalGrantSummary LocalGrantSummary::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalGrantSummary>(value);
}

QJsonObject LocalGrantSummary::toJson() const
{
    return coding::writeRecord(*this);
}

LocalCancelRequest LocalCancelRequest::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalCancelRequest>(value);
}

QJsonObject LocalCancelRequest::toJson() const
{
    return coding::writeRecord(*this);
}

LocalCancelResponse LocalCancelResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<LocalCancelResponse>(value);
}

QJsonObject LocalCancelResponse::toJson() const
{
    return coding::writeRecord(*this);
}

QJsonObject LocalClientFrame::toJson() const
{
    // Both hellos share one type and are told apart by their key, "ticket" or "token". A ping
    // carries `t` and ignores `value`; the other kinds do the reverse. With no default case, the
    // compiler can warn when a new kind is left out.
    switch (kind) {
    case Kind::helloTicket:
        return { { "type"_L1, "local.hello"_L1 }, { "ticket"_L1, value } };
    case Kind::helloToken:
        return { { "type"_L1, "local.hello"_L1 }, { "token"_L1, value } };
    case Kind::renew:
        return { { "type"_L1, "local.renew"_L1 }, { "ticket"_L1, value } };
    case Kind::watchWorktree:
        return { { "type"_L1, "watch.worktree"_L1 }, { "worktreeId"_L1, value } };
    case Kind::unwatchWorktree:
        return { { "type"_L1, "unwatch.worktree"_L1 }, { "worktreeId"_L1, value } };
    case Kind::subscribeChat:
        return { { "type"_L1, "subscribe.chat"_L1 }, { "chatId"_L1, value } };
    case Kind::unsubscribeChat:
        return { { "type"_L1, "unsubscribe.chat"_L1 }, { "chatId"_L1, value } };
    case Kind::ping:
        return { { "type"_L1, "ping"_L1 }, { "t"_L1, t } };
    }
    return {};
}

QString LocalClientFrame::text() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

// The `provisional` flag is passed on as sent; an event with false is not refused here.
ProvisionalChatEvent decodeProvisionalChatEvent(const QJsonValue& value)
{
    const ProvisionalEventFields fields = coding::readRecord<ProvisionalEventFields>(value);
    ProvisionalChatEvent event;
    event.chatId = fields.chatId;
    event.ts = fields.ts;
    event.userId = fields.userId;
    event.turnId = fields.turnId;
    event.jobId = fields.jobId;
    event.eventId = fields.eventId;
    event.provisional = fields.provisional;
    event.payload = fields.payload;
    return event;
}

std::optional<LocalIncomingFrame> decodeLocalIncomingFrame(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is no frame either.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    try {
        const QString type = localFrameString(object, u"type"_s);
        if (type == "local.hello.result"_L1 || type == "local.renew.result"_L1)
            return decodeLocalAnswer(object, type == "local.renew.result"_L1);
        if (type == "worktree.changed"_L1) {
            LocalServerFrame::WorktreeChanged changed;
            changed.worktreeId = localFrameString(object, u"worktreeId"_s);
            changed.summary = SnapshotSummary::fromJson(object.value("summary"_L1));
            return LocalServerFrame { changed };
        }
        if (type == "chat.provisional"_L1) {
            LocalChatProvisional delivery;
            delivery.chatId = localFrameString(object, u"chatId"_s);
            delivery.deliveryId = localFrameString(object, u"deliveryId"_s);
            delivery.deliverySeq = localFrameInteger(object, u"deliverySeq"_s);
            const QJsonValue events = object.value("events"_L1);
            // toArray() on a value of another type gives an empty list, so without this check a
            // delivery lacking its events would look like a valid empty one.
            if (!events.isArray())
                return std::nullopt;
            // One event that does not decode throws out of the loop and drops the whole delivery,
            // so a partial list is not handed on.
            for (const QJsonValue& event : events.toArray())
                delivery.events.append(decodeProvisionalChatEvent(event));
            return LocalServerFrame { delivery };
        }
        // The code stays a plain string, unlike a reject code, so a revocation with an unfamiliar
        // code still gets through.
        if (type == "local.revoked"_L1)
            return LocalRevoked { localFrameString(object, u"code"_s) };
        if (type == "pong"_L1)
            return LocalPong { localFrameInteger(object, u"t"_s) };
        // An unfamiliar type is a result of its own, which lets a caller tell it from a malformed
        // message.
        return LocalUnknownFrame { type };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LocalApiFailure::LocalApiFailure(Kind kind, int status, QString text)
    : m_kind(kind)
    , m_status(status)
    , m_text(std::move(text))
{
    // what() gets a fixed sentence for the kind, held in a member so that the returned pointer
    // lives as long as the exception. The status and text do not appear in it and must be read
    // through their accessors.
    switch (kind) {
    case Kind::http:
        m_what = "The local worker answered with an error.";
        break;
    case Kind::transport:
        m_what = "The local worker could not be reached.";
        break;
    case Kind::rejected:
        m_what = "The local worker session was refused or closed.";
        break;
    case Kind::notReady:
        m_what = "No local worker session is ready.";
        break;
    case Kind::decoding:
        m_what = "The local worker's answer could not be read.";
        break;
    }
}

LocalApiFailure LocalApiFailure::http(int status, QString code)
{
    return LocalApiFailure(Kind::http, status, std::move(code));
}
LocalApiFailure LocalApiFailure::transport(QString description)
{
    return LocalApiFailure(Kind::transport, 0, std::move(description));
}
LocalApiFailure LocalApiFailure::rejected(QString reason)
{
    return LocalApiFailure(Kind::rejected, 0, std::move(reason));
}
LocalApiFailure LocalApiFailure::notReady()
{
    return LocalApiFailure(Kind::notReady, 0, {});
}
LocalApiFailure LocalApiFailure::decoding()
{
    return LocalApiFailure(Kind::decoding, 0, {});
}

LocalApiFailure localHttpFailure(int status, const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        // Both keys are required for the body to be an error body; only the code is kept.
        if (object.value("code"_L1).isString() && object.value("message"_L1).isString())
            return LocalApiFailure::http(status, object.value("code"_L1).toString());
    }
    // Reached for an empty body, broken JSON or an object lacking either string: status 502 then
    // gives the code "http_502".
    return LocalApiFailure::http(status, u"http_"_s + QString::number(status));
}

std::optional<LocalRoute> localWorktreeRoute(const QString& worktreeId, const QString& path, const QString& suffix)
{
    const std::optional<QString> segment = RequestPath::encodeIdentifier(worktreeId);
    if (!segment)
        return std::nullopt;
    // For an id "w1" that needs no escaping, path "src/a.cpp" and suffix "/file", the route is
    // "/worktrees/w1/file" with the query item path = "src/a.cpp". The file path travels as a raw
    // query value, so it is not encoded here.
    return LocalRoute { u"/worktrees/"_s + *segment + suffix, { { u"path"_s, path } } };
}

std::optional<LocalRoute> localFileRoute(const QString& worktreeId, const QString& path)
{
    return localWorktreeRoute(worktreeId, path, u"/file"_s);
}

std::optional<LocalRoute> localDirectoryRoute(const QString& worktreeId, const QString& path)
{
    return localWorktreeRoute(worktreeId, path, u"/dir"_s);
}

const LocalRoute& localSocketRoute()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const LocalRoute route { u"/ws"_s, {} };
    return route;
}

} // namespace zelmor
