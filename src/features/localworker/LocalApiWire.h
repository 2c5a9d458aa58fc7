#pragma once

// What crosses the loopback connection to a worker on this computer: the
// frames the client sends and the worker answers on the "/ws" socket, the
// grant an accepted session carries, the routes of the loopback HTTP API, and
// the one error every local API operation fails with.

#include "app/LocalApiPort.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>

namespace zelmor {

// What a worker grants an accepted session.
struct LocalGrantSummary {
    QString grantId;
    QString userId;
    QString orgId;
    bool canWrite = false;
    bool orgActive = false;
    QStringList worktreeIds;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("grantId", &LocalGrantSummary::grantId),
            field("userId", &LocalGrantSummary::userId),
            field("orgId", &LocalGrantSummary::orgId),
            field("canWrite", &LocalGrantSummary::canWrite),
            field("orgActive", &LocalGrantSummary::orgActive),
            field("worktreeIds", &LocalGrantSummary::worktreeIds),
        };
    }

    bool operator==(const LocalGrantSummary&) const = default;
    friend size_t qHash(const LocalGrantSummary& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static LocalGrantSummary fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The body of the loopback cancel route: the agent run to cancel.
struct LocalCancelRequest {
    QString jobId;

    static constexpr auto jsonFields() { return std::tuple { field("jobId", &LocalCancelRequest::jobId) }; }

    bool operator==(const LocalCancelRequest&) const = default;
    friend size_t qHash(const LocalCancelRequest& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static LocalCancelRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The cancel route's reply: whether the worker took the cancellation, and
// its reason code when it gives one.
struct LocalCancelResponse {
    bool accepted = false;
    std::optional<QString> code;

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("accepted", &LocalCancelResponse::accepted),
            field("code", &LocalCancelResponse::code),
        };
    }

    bool operator==(const LocalCancelResponse&) const = default;
    friend size_t qHash(const LocalCancelResponse& value, size_t seed = 0) { return coding::hashRecord(value, seed); }
    static LocalCancelResponse fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// Why a worker refused a hello or a renewal.
enum class LocalSessionRejectCode { invalidTicket, expired, audienceMismatch, capacity, rateLimited, version };

template <> struct JsonEnum<LocalSessionRejectCode> {
    static constexpr std::pair<LocalSessionRejectCode, std::string_view> cases[] = {
        { LocalSessionRejectCode::invalidTicket, "invalid_ticket" },
        { LocalSessionRejectCode::expired, "expired" },
        { LocalSessionRejectCode::audienceMismatch, "audience_mismatch" },
        { LocalSessionRejectCode::capacity, "capacity" },
        { LocalSessionRejectCode::rateLimited, "rate_limited" },
        { LocalSessionRejectCode::version, "version" },
    };
};

// The frames the client sends; each encodes as "type" and one more key.
struct LocalClientFrame {
    enum class Kind {
        helloTicket,
        helloToken,
        renew,
        watchWorktree,
        unwatchWorktree,
        subscribeChat,
        unsubscribeChat,
        ping
    };
    Kind kind = Kind::helloTicket;
    QString value; // the ticket, token, worktree id or chat id
    qint64 t = 0; // of a ping

    static LocalClientFrame helloTicket(QString ticket) { return { Kind::helloTicket, std::move(ticket), 0 }; }
    static LocalClientFrame renew(QString ticket) { return { Kind::renew, std::move(ticket), 0 }; }
    static LocalClientFrame watchWorktree(QString id) { return { Kind::watchWorktree, std::move(id), 0 }; }
    static LocalClientFrame unwatchWorktree(QString id) { return { Kind::unwatchWorktree, std::move(id), 0 }; }
    static LocalClientFrame subscribeChat(QString id) { return { Kind::subscribeChat, std::move(id), 0 }; }
    static LocalClientFrame unsubscribeChat(QString id) { return { Kind::unsubscribeChat, std::move(id), 0 }; }

    QJsonObject toJson() const;
    // Compact UTF-8 JSON, as sent in a text message.
    QString text() const;
    bool operator==(const LocalClientFrame&) const = default;
};

// The answer to a hello or a renewal: accepted with a token, or refused.
struct LocalSessionAccepted {
    QString token;
    qint64 expiresAt = 0;
    LocalGrantSummary grant;
    bool operator==(const LocalSessionAccepted&) const = default;
};
struct LocalSessionAnswer {
    using Accepted = LocalSessionAccepted;
    bool renewal = false; // "local.renew.result" rather than "local.hello.result"
    std::variant<Accepted, LocalSessionRejectCode> outcome;
    bool operator==(const LocalSessionAnswer&) const = default;
};

// The worker took the session back.
struct LocalRevoked {
    QString code;
    bool operator==(const LocalRevoked&) const = default;
};
struct LocalPong {
    qint64 t = 0;
    bool operator==(const LocalPong&) const = default;
};
// A frame of a type this client does not know.
struct LocalUnknownFrame {
    QString type;
    bool operator==(const LocalUnknownFrame&) const = default;
};

// Everything a worker may send: session answers, pushes for the model
// (`LocalServerFrame`), a revocation, a pong, or an unknown type.
using LocalIncomingFrame
    = std::variant<LocalSessionAnswer, LocalServerFrame, LocalRevoked, LocalPong, LocalUnknownFrame>;

// Decodes one message; none when it is not a frame (no "type" string, a
// required key missing or mistyped, a reject code outside the six, an event
// that does not decode).
std::optional<LocalIncomingFrame> decodeLocalIncomingFrame(const QString& text);
ProvisionalChatEvent decodeProvisionalChatEvent(const QJsonValue& value);

// The error of every local API operation.
class LocalApiFailure : public std::exception {
public:
    enum class Kind { http, transport, rejected, notReady, decoding };

    static LocalApiFailure http(int status, QString code);
    static LocalApiFailure transport(QString description);
    static LocalApiFailure rejected(QString reason);
    static LocalApiFailure notReady();
    static LocalApiFailure decoding();

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The code of an `http` failure, the description of a `transport` one, the reason of a `rejected` one.
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }
    bool operator==(const LocalApiFailure& other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_text == other.m_text;
    }

private:
    LocalApiFailure(Kind kind, int status, QString text);
    Kind m_kind;
    int m_status = 0;
    QString m_text;
    QByteArray m_what;
};

// The failure of a reply whose status is outside 200...299: the code of its
// error body, or "http_" and the status when the body is not one.
LocalApiFailure localHttpFailure(int status, const QByteArray& body);

// A loopback route: a path below the API's base and its query items, in order.
struct LocalRoute {
    QString path;
    QList<QPair<QString, QString>> query;
    bool operator==(const LocalRoute&) const = default;
};
// The worktree's id is one encoded path segment; an id that cannot be one
// (empty, "." or "..") gives no route.
std::optional<LocalRoute> localWorktreeRoute(const QString& worktreeId, const QString& path, const QString& suffix);
std::optional<LocalRoute> localFileRoute(const QString& worktreeId, const QString& path);
std::optional<LocalRoute> localDirectoryRoute(const QString& worktreeId, const QString& path);
const LocalRoute& localSocketRoute();

// A loopback reply with a status in 200...299 read as `T`; fails with
// `LocalApiFailure::decoding` when its body is not one.
template <typename T> T decodeLocalReply(const QByteArray& body)
{
    try {
        return decodeJson<T>(parseJsonText(body));
    } catch (const std::exception&) {
        throw LocalApiFailure::decoding();
    }
}

// One request of the session along a route, its reply read as `T`. Fails with
// `LocalApiFailure` only: `notReady` without a session or when the route could
// not be formed, as a request whose URL cannot be formed does.
template <typename T>
QCoro::Task<T> requestLocal(
    std::shared_ptr<LocalApiSessionPort> session, QString method, std::optional<LocalRoute> route, QByteArray body = {})
{
    if (!session || !route)
        throw LocalApiFailure::notReady();
    QCoro::Task<QByteArray> sending = session->request(std::move(method), route->path, route->query, std::move(body));
    const QByteArray reply = co_await std::move(sending);
    co_return decodeLocalReply<T>(reply);
}

} // namespace zelmor
