#pragma once

#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/PresenceUser.h"
#include "models/TerminalResizeLease.h"
#include "models/WorktreeScript.h"
#include "networking/RealtimeOrgUpdate.h"
#include "networking/TerminalBinaryFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zelmor {

// The replay information of a "chat.events" frame; present only when the
// frame carries "coverage".
struct ChatReplay {
    ChatEventsCoverage coverage;
    bool hasGapBefore = false;

    bool operator==(const ChatReplay&) const = default;
};

// Every frame the realtime client hands to the model: the frames the service
// sends, decoded, and the client's own recovery, capability and error frames.
struct RealtimeFrame {
    struct ProtocolReady {
        qint64 version = 0;
        QString serverGeneration;
        qint64 orgRevision = 0;
        bool operator==(const ProtocolReady&) const = default;
    };
    struct UpgradeRequired {
        QString message;
        QString serverGeneration;
        bool operator==(const UpgradeRequired&) const = default;
    };
    struct ChatEvents {
        QString chatId;
        QList<ChatEvent> events;
        std::optional<ChatReplay> replay;
        bool operator==(const ChatEvents&) const = default;
    };
    struct Presence {
        QString chatId;
        QList<PresenceUser> users;
        bool operator==(const Presence&) const = default;
    };
    struct OrgUpdate {
        qint64 revision = 0;
        RealtimeOrgUpdate update;
        bool operator==(const OrgUpdate&) const = default;
    };
    struct OrgPrivateUpdate {
        RealtimeOrgUpdate update;
        bool operator==(const OrgPrivateUpdate&) const = default;
    };
    struct OrgRecoveryRequired {
        qint64 revision = 0;
        QString reason;
        bool operator==(const OrgRecoveryRequired&) const = default;
    };
    struct TerminalCapabilities {
        bool lifecycleV2 = false;
        bool operator==(const TerminalCapabilities&) const = default;
    };
    struct TerminalOpened {
        QString terminalId;
        QString worktreeId;
        bool operator==(const TerminalOpened&) const = default;
    };
    struct TerminalData {
        QString terminalId;
        QString data;
        qint64 sequence = 0;
        bool operator==(const TerminalData&) const = default;
    };
    struct TerminalExit {
        QString terminalId;
        qint64 code = 0;
        bool operator==(const TerminalExit&) const = default;
    };
    struct TerminalCreated {
        QString terminalId;
        qint64 incarnation = 0;
        bool operator==(const TerminalCreated&) const = default;
    };
    struct TerminalAttached {
        QString terminalId;
        qint64 incarnation = 0;
        qint64 highSequence = 0;
        std::optional<TerminalResizeLease> lease;
        bool operator==(const TerminalAttached&) const = default;
    };
    struct TerminalSnapshot {
        QString terminalId;
        qint64 incarnation = 0;
        qint64 sequence = 0;
        qint64 chunkIndex = 0;
        qint64 chunkCount = 0;
        QByteArray data;
        bool operator==(const TerminalSnapshot&) const = default;
    };
    struct TerminalV2Data {
        QString terminalId;
        qint64 incarnation = 0;
        qint64 sequence = 0;
        QByteArray data;
        bool operator==(const TerminalV2Data&) const = default;
    };
    struct TerminalBinary {
        TerminalBinaryFrame frame;
        bool operator==(const TerminalBinary&) const = default;
    };
    struct TerminalV2Exit {
        QString terminalId;
        qint64 incarnation = 0;
        qint64 code = 0;
        bool lost = false;
        bool operator==(const TerminalV2Exit&) const = default;
    };
    struct TerminalClosed {
        QString terminalId;
        bool operator==(const TerminalClosed&) const = default;
    };
    struct TerminalLease {
        QString terminalId;
        TerminalResizeLease lease;
        bool operator==(const TerminalLease&) const = default;
    };
    // The model reloads the chat (or, without a chat id, its state) from the service.
    struct RecoveryRequired {
        std::optional<QString> chatId;
        QString reason;
        bool operator==(const RecoveryRequired&) const = default;
    };
    struct Error {
        std::optional<QString> code;
        QString message;
        bool operator==(const Error&) const = default;
    };
    struct TerminalError {
        QString terminalId;
        std::optional<QString> requestId;
        QString code;
        QString message;
        bool operator==(const TerminalError&) const = default;
    };
    struct ScriptState {
        QString worktreeId;
        QList<WorktreeScript> scripts;
        QStringList problems;
        bool operator==(const ScriptState&) const = default;
    };

    // In this order: `Case` follows the alternatives of `Value`.
    enum class Case {
        protocolReady,
        upgradeRequired,
        chatEvents,
        presence,
        orgUpdate,
        orgPrivateUpdate,
        orgRecoveryRequired,
        terminalCapabilities,
        terminalOpened,
        terminalData,
        terminalExit,
        terminalCreated,
        terminalAttached,
        terminalSnapshot,
        terminalV2Data,
        terminalBinary,
        terminalV2Exit,
        terminalClosed,
        terminalLease,
        recoveryRequired,
        error,
        terminalError,
        scriptState,
    };
    using Value = std::variant<ProtocolReady, UpgradeRequired, ChatEvents, Presence, OrgUpdate, OrgPrivateUpdate,
        OrgRecoveryRequired, TerminalCapabilities, TerminalOpened, TerminalData, TerminalExit, TerminalCreated,
        TerminalAttached, TerminalSnapshot, TerminalV2Data, TerminalBinary, TerminalV2Exit, TerminalClosed,
        TerminalLease, RecoveryRequired, Error, TerminalError, ScriptState>;

    Value value;

    Case frameCase() const { return Case(value.index()); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    static RealtimeFrame recoveryRequired(std::optional<QString> chatId, QString reason)
    {
        return { RecoveryRequired { std::move(chatId), std::move(reason) } };
    }
    static RealtimeFrame error(std::optional<QString> code, QString message)
    {
        return { Error { std::move(code), std::move(message) } };
    }

    bool operator==(const RealtimeFrame&) const = default;
};

// The outcome of decoding one message of the organisation websocket.
struct DecodedRealtimeFrame {
    enum class Kind {
        frame, // a recognised, well-formed frame
        recovery, // not a usable frame: becomes `RecoveryRequired` with the same chat id and reason
        ignored, // a well-formed object whose "type" the client does not know
    };

    Kind kind = Kind::ignored;
    std::optional<RealtimeFrame> frame; // of `frame`
    std::optional<QString> chatId; // of `recovery`
    QString reason; // of `recovery`

    static DecodedRealtimeFrame of(RealtimeFrame frame) { return { Kind::frame, std::move(frame), {}, {} }; }
    static DecodedRealtimeFrame recovery(std::optional<QString> chatId, QString reason)
    {
        return { Kind::recovery, std::nullopt, std::move(chatId), std::move(reason) };
    }
    static DecodedRealtimeFrame ignored() { return {}; }

    bool operator==(const DecodedRealtimeFrame&) const = default;
};

// Decodes the bytes of one message (UTF-8 JSON text). Never fails: every
// problem is a `recovery` with its fixed reason. Pure: the same bytes always
// give the same result.
DecodedRealtimeFrame decodeRealtimeFrame(const QByteArray& bytes);

// Whether a "protocol.ready" message announces the version-2 terminal
// lifecycle: "terminalCapabilities.lifecycleV2" when it is true, else
// "features.terminalV2" when it is a boolean, else false.
bool terminalV2Capability(const QByteArray& bytes);

// Strict Base64: the standard alphabet with "=" padding and nothing else; no
// white space, no line breaks, no missing padding.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

} // namespace zelmor
