#pragma once

#include "models/AttachmentRef.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/ProviderSelection.h"
#include "models/transcript/ProvisionalChatEvent.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <tuple>

namespace zelmor {

// A message the user submitted that the service has not yet echoed back.
struct PendingSend {
    class State {
    public:
        enum class Kind { failed, sending, sent };
        static State failed(const QString& error) { return State(Kind::failed, error); }
        static State sending() { return State(Kind::sending, {}); }
        static State sent() { return State(Kind::sent, {}); }
        Kind kind() const { return m_kind; }
        // The error text of a failed send.
        const QString& error() const { return m_error; }
        bool operator==(const State&) const = default;

    private:
        State(Kind kind, QString error)
            : m_kind(kind)
            , m_error(std::move(error))
        { }
        Kind m_kind = Kind::sending;
        QString m_error;
    };

    QString clientRequestId;
    QString chatId;
    std::optional<QString> userId;
    QString text;
    ProviderSelection provider;
    QList<AttachmentRef> attachments;
    qint64 createdAt = 0; // ms since 1970
    State state = State::sending();

    const QString& id() const { return clientRequestId; }
    bool operator==(const PendingSend&) const = default;
};

// The run start the conversation view shows: the run's start and the moment
// the user pressed send for the next run (ms since 1970).
struct HeldRunStart {
    std::optional<qint64> run;
    std::optional<qint64> pressedAt;

    // Follows the transcript: `activeRunStart` is the start of the active run
    // (none when no run is active), `nextPressedAt` the send time that
    // `splitPendingSends` gives.
    void update(std::optional<qint64> activeRunStart, std::optional<qint64> nextPressedAt);
    // Where the run timer counts from, given the active run's start.
    qint64 timerStart(qint64 activeRunStart) const { return pressedAt.value_or(activeRunStart); }

    bool operator==(const HeldRunStart&) const = default;
};

// Unconfirmed events a local worker pushed, per chat, until the service
// confirms them or they expire.
class ProvisionalTranscript {
public:
    struct Entry {
        ProvisionalChatEvent event;
        qint64 receivedAt = 0; // wall-clock ms since 1970
        bool operator==(const Entry&) const = default;
    };

    // Records the chat's provisional events not seen before; true when one was added.
    bool record(const QString& chatId, const QList<ProvisionalChatEvent>& events, qint64 receivedAt);
    // Drops the entries a service batch confirms; true when one was removed.
    bool confirm(const QString& chatId, const QList<ChatEvent>& batch);
    // Drops the entries at least `timeToLiveSeconds` old; answers the chats that changed.
    QSet<QString> expire(qint64 now, double timeToLiveSeconds);
    // When the oldest entry expires (ms since 1970), or none without entries.
    std::optional<qint64> nextExpiry(double timeToLiveSeconds) const;
    QList<ProvisionalChatEvent> events(const QString& chatId) const;
    // Forgets the chat's entries and confirmed ids; true when it had entries.
    bool forget(const QString& chatId);
    void reset();

    const QHash<QString, QList<Entry>>& entriesByChat() const { return m_entriesByChat; }
    const QHash<QString, QSet<QString>>& confirmedIds() const { return m_confirmedIds; }

    bool operator==(const ProvisionalTranscript&) const = default;

    // A chat's confirmed ids restart from the current batch above this many.
    static constexpr qsizetype maxConfirmedIds = 512;

private:
    QHash<QString, QList<Entry>> m_entriesByChat;
    QHash<QString, QSet<QString>> m_confirmedIds;
};

// The client request ids of `pending` that a batch of events echoes.
QSet<QString> collectEchoedRequestIds(const QList<ChatEvent>& batch, const QList<PendingSend>& pending);

// Splits a chat's pending sends into those shown after the transcript and
// those queued behind a run, with the send time of the one that starts the
// next run.
struct PendingSendSplit {
    QList<PendingSend> shown;
    QList<PendingSend> queued;
    std::optional<qint64> pressedAt;
};
PendingSendSplit splitPendingSends(const QList<PendingSend>& sends, bool runActive);

// The preferred chat when given, otherwise the newest (the earliest on a tie).
std::optional<Chat> newestChat(const std::optional<Chat>& preferred, const QList<Chat>& chats);

} // namespace zelmor
