/*
 * Turns the bytes of one message into a decoded frame, a recovery result with a reason, or
 * "ignored" for a type it doesn't know. The bytes are parsed as a JSON object and its "type" picks
 * the path: organisation updates have their own decoder, and the other types are looked up in a
 * table of decoders. Those decoders signal bad input by throwing, and the table lookup catches it
 * and picks the reason, so a new decoder has to throw one of the types caught there. A separate
 * query parses a message again just to see whether it announces version-2 terminals.
 */
#include "networking/RealtimeFrame.h"

#include "models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zelmor {

namespace {

using namespace Qt::StringLiterals;
using Frame = RealtimeFrame;
using Decoded = DecodedRealtimeFrame;

// A frame whose record does not read, or fails one of its rules.
struct Malformed { };

// Returns a plain T, so a field that can't be read has to leave as an exception; the decoders
// below go straight on to the next field without checking.
template <typename T> T need(const JsonReader& reader, QLatin1StringView key)
{
    return reader.required<T>(key);
}

Decoded decodeProtocolReady(const JsonReader& r)
{
    Frame::ProtocolReady ready { need<qint64>(r, "version"_L1), need<QString>(r, "serverGeneration"_L1),
        need<qint64>(r, "orgRevision"_L1) };
    // Revision 0 is accepted here, whereas a public org.update needs a revision above 0.
    if (ready.orgRevision < 0)
        throw Malformed {};
    return Decoded::of({ std::move(ready) });
}

Decoded decodeChatEvents(const JsonReader& r)
{
    Frame::ChatEvents frame;
    frame.chatId = need<QString>(r, "chatId"_L1);
    frame.events = need<QList<ChatEvent>>(r, "events"_L1);
    const std::optional<ChatEventsCoverage> coverage = r.optional<ChatEventsCoverage>("coverage"_L1);
    const bool hasGapBefore = r.optional<bool>("hasGapBefore"_L1, false);
    // "coverage" alone decides whether the events count as a replay; a "hasGapBefore" that comes
    // without it is read and then dropped.
    if (coverage)
        frame.replay = ChatReplay { *coverage, hasGapBefore };
    return Decoded::of({ std::move(frame) });
}

Decoded decodePresence(const JsonReader& r)
{
    Frame::Presence frame { need<QString>(r, "chatId"_L1), need<QList<PresenceUser>>(r, "users"_L1) };
    // An empty chat id reads as a valid string, so it needs this test of its own.
    if (frame.chatId.isEmpty())
        throw Malformed {};
    return Decoded::of({ std::move(frame) });
}

Decoded decodeScriptState(const JsonReader& r)
{
    return Decoded::of({ Frame::ScriptState { need<QString>(r, "worktreeId"_L1),
        need<QList<WorktreeScript>>(r, "scripts"_L1), r.optional<QList<QString>>("problems"_L1, {}) } });
}

// The version-2 data record: "terminalId", "incarnation", "sequence", "data"
// (Base64, decoded here), "chunkIndex"? and "chunkCount"?.
struct V2Data {
    QString terminalId;
    qint64 incarnation = 0;
    qint64 sequence = 0;
    QByteArray data;
    std::optional<qint64> chunkIndex;
    std::optional<qint64> chunkCount;
};

// Reads the fields that version-2 data and snapshots share. The chunk fields stay optional here
// because only snapshots insist on them; text that isn't strict Base64 throws `Malformed`.
V2Data readV2Data(const JsonReader& r)
{
    V2Data record { need<QString>(r, "terminalId"_L1), need<qint64>(r, "incarnation"_L1),
        need<qint64>(r, "sequence"_L1), {}, r.optional<qint64>("chunkIndex"_L1), r.optional<qint64>("chunkCount"_L1) };
    std::optional<QByteArray> bytes = decodeStrictBase64(need<QString>(r, "data"_L1));
    if (!bytes)
        throw Malformed {};
    record.data = std::move(*bytes);
    return record;
}

// Tries the version-2 record first and falls back to the older one when that fails. "incarnation"
// 1, "sequence" 5 and "data" "aGk=" give a version-2 frame with the bytes "hi". The older form
// needs "seq" and keeps "data" as the text it came in, without Base64 decoding. If the second
// reading fails too, its exception goes on to `decodeRealtimeFrame`.
Decoded decodeTerminalData(const JsonReader& r)
{
    try {
        V2Data record = readV2Data(r);
        return Decoded::of(
            { Frame::TerminalV2Data { record.terminalId, record.incarnation, record.sequence, record.data } });
    } catch (const DecodingError&) {
    } catch (const Malformed&) { }
    return Decoded::of({ Frame::TerminalData {
        need<QString>(r, "terminalId"_L1), need<QString>(r, "data"_L1), need<qint64>(r, "seq"_L1) } });
}

// The snapshot's chunk rule fails with its own reason.
struct BadChunk { };

constexpr qint64 maximumSnapshotChunks = 171;

Decoded decodeTerminalSnapshot(const JsonReader& r)
{
    // Runs before the chunk checks, so a snapshot with bad Base64 is reported with the general
    // snapshot reason and not the chunk one.
    V2Data record = readV2Data(r);
    if (!record.chunkIndex || !record.chunkCount)
        throw BadChunk {};
    const qint64 count = *record.chunkCount;
    const qint64 index = *record.chunkIndex;
    // The index counts from 0: a count of 3 allows 0, 1 and 2, and the largest count, 171, allows
    // up to 170.
    if (count < 1 || count > maximumSnapshotChunks || index < 0 || index >= count)
        throw BadChunk {};
    return Decoded::of({ Frame::TerminalSnapshot {
        record.terminalId, record.incarnation, record.sequence, index, count, std::move(record.data) } });
}

// The presence of "incarnation" picks the version-2 exit. A `DecodingError` in the first reading
// is swallowed, but a terminal id or code that can't be read fails again in the second, and that
// time it reaches the caller.
Decoded decodeTerminalExit(const JsonReader& r)
{
    try {
        const QString terminalId = need<QString>(r, "terminalId"_L1);
        const std::optional<qint64> incarnation = r.optional<qint64>("incarnation"_L1);
        const qint64 code = need<qint64>(r, "code"_L1);
        if (incarnation)
            return Decoded::of({ Frame::TerminalV2Exit { terminalId, *incarnation, code, false } });
    } catch (const DecodingError&) { }
    return Decoded::of({ Frame::TerminalExit { need<QString>(r, "terminalId"_L1), need<qint64>(r, "code"_L1) } });
}

Decoded decodeTerminalLost(const JsonReader& r)
{
    // Gives the same frame type as a version-2 exit, with the last field true where
    // `decodeTerminalExit` sets false. Here the incarnation is required, as there is no older form
    // to fall back to.
    return Decoded::of({ Frame::TerminalV2Exit {
        need<QString>(r, "terminalId"_L1), need<qint64>(r, "incarnation"_L1), need<qint64>(r, "code"_L1), true } });
}

Decoded decodeTerminalAttached(const JsonReader& r)
{
    // An attachment without a lease is valid, so "lease" is optional; in a terminal.lease frame it
    // is required.
    return Decoded::of({ Frame::TerminalAttached { need<QString>(r, "terminalId"_L1), need<qint64>(r, "incarnation"_L1),
        need<qint64>(r, "highSeq"_L1), r.optional<TerminalResizeLease>("lease"_L1) } });
}

Decoded decodeTerminalError(const JsonReader& r)
{
    return Decoded::of({ Frame::TerminalError { need<QString>(r, "terminalId"_L1), r.optional<QString>("requestId"_L1),
        need<QString>(r, "code"_L1), need<QString>(r, "message"_L1) } });
}

// "org.update" and "org.update.private": the envelope, then the update.
Decoded decodeOrgUpdate(const QJsonObject& object, bool isPrivate)
{
    static const QString malformed = QStringLiteral("An org.update frame was malformed.");
    qint64 revision = 0;
    try {
        revision = coding::Codec<qint64>::decode(object.value("revision"_L1));
    } catch (const DecodingError&) {
        // An unreadable revision counts as 0, which leaves the decision to the test below: a
        // public update is refused, a private one goes on.
        revision = 0;
    }
    const QJsonValue update = object.value("update"_L1);
    // Private updates carry no revision into their frame, so theirs isn't checked: a private
    // update without "revision" passes, while a public one with 0 asks for recovery.
    if ((revision <= 0 && !isPrivate) || !update.isObject())
        return Decoded::recovery(std::nullopt, malformed);
    const QJsonObject body = update.toObject();
    if (!body.value("kind"_L1).isString())
        return Decoded::recovery(std::nullopt, malformed);
    try {
        RealtimeOrgUpdate decoded = RealtimeOrgUpdate::decode(body);
        if (isPrivate)
            return Decoded::of({ Frame::OrgPrivateUpdate { std::move(decoded) } });
        return Decoded::of({ Frame::OrgUpdate { revision, std::move(decoded) } });
    } catch (const RealtimeOrgUpdate::InvalidAccessRevision&) {
        // A bad access revision gets a reason of its own, so it can be told apart from a badly
        // shaped envelope.
        return Decoded::recovery(std::nullopt, QStringLiteral("Invalid access revision"));
    }
}

// One row for each frame type: the text to match, the reason given on failure and the decoder. The
// decoder is a plain function pointer, so a lambda used in a row can't capture anything.
struct CatalogueEntry {
    QLatin1StringView type;
    const char* malformed;
    Decoded (*decode)(const JsonReader&);
    bool keepsChatId; // a failure carries the frame's chat id
};

// Searched from the top and the first match decides, so each type may appear only once. The two
// org.update types are handled before the search and have no row. A type without a row is ignored,
// so supporting a new one means adding it here.
const CatalogueEntry catalogue[] = {
    { "protocol.ready"_L1, "A protocol.ready frame was malformed.", decodeProtocolReady, false },
    { "protocol.incompatible"_L1, "A protocol.incompatible frame was malformed.",
        [](const JsonReader& r) {
            return Decoded::of(
                { Frame::UpgradeRequired { need<QString>(r, "message"_L1), need<QString>(r, "serverGeneration"_L1) } });
        },
        false },
    { "chat.events"_L1, "A chat.events frame was malformed.", decodeChatEvents, true },
    { "presence"_L1, "A presence frame was malformed.", decodePresence, true },
    { "script.state"_L1, "A script.state frame was malformed.", decodeScriptState, false },
    { "terminal.opened"_L1, "A terminal.opened frame was malformed.",
        [](const JsonReader& r) {
            return Decoded::of(
                { Frame::TerminalOpened { need<QString>(r, "terminalId"_L1), need<QString>(r, "worktreeId"_L1) } });
        },
        false },
    { "terminal.exit"_L1, "A terminal.exit frame was malformed.", decodeTerminalExit, false },
    { "terminal.created"_L1, "A terminal.created frame was malformed.",
        [](const JsonReader& r) {
            return Decoded::of(
                { Frame::TerminalCreated { need<QString>(r, "terminalId"_L1), need<qint64>(r, "incarnation"_L1) } });
        },
        false },
    { "terminal.attached"_L1, "A terminal.attached frame was malformed.", decodeTerminalAttached, false },
    { "terminal.snapshot"_L1, "A terminal.snapshot frame was malformed.", decodeTerminalSnapshot, false },
    { "terminal.lost"_L1, "A terminal.lost frame was malformed.", decodeTerminalLost, false },
    { "terminal.error"_L1, "A terminal.error frame was malformed.", decodeTerminalError, false },
    { "terminal.data"_L1, "A terminal.data frame was malformed.", decodeTerminalData, false },
    { "terminal.closed"_L1, "A terminal.closed frame was malformed.",
        [](const JsonReader& r) {
            return Decoded::of({ Frame::TerminalClosed { need<QString>(r, "terminalId"_L1) } });
        },
        false },
    { "terminal.lease"_L1, "A terminal.lease frame was malformed.",
        [](const JsonReader& r) {
            return Decoded::of({ Frame::TerminalLease {
                need<QString>(r, "terminalId"_L1), need<TerminalResizeLease>(r, "lease"_L1) } });
        },
        false },
    { "error"_L1, "A realtime error frame was malformed.",
        [](const JsonReader& r) {
            // Only the message is required; an error without a code still decodes.
            return Decoded::of({ Frame::Error { r.optional<QString>("code"_L1), need<QString>(r, "message"_L1) } });
        },
        false },
};

// Leaves out "=", which the caller counts separately as padding.
bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

// Accepts only the standard alphabet with full padding: no white space, no line breaks, no
// URL-safe letters. Empty text passes every check and gives empty bytes, not a failure.
std::optional<QByteArray> decodeStrictBase64(const QString& text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Once a "=" has been seen, another letter is an error, so padding can stand only at the
        // end. The range test must come before the cast to char: U+0141 would otherwise be cut
        // down to 0x41 and pass as "A".
        if (padding > 0 || c.unicode() > 0x7f || !isBase64Letter(char(c.unicode())))
            return std::nullopt;
    }
    // A group of four ends in at most two "=": "aGk=" passes, "A===" doesn't.
    if (padding > 2)
        return std::nullopt;
    // The loop has let through ASCII only, so the Latin-1 conversion loses nothing. Without the
    // abort flag Qt would skip bad input and still return bytes.
    auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

DecodedRealtimeFrame decodeRealtimeFrame(const QByteArray& bytes)
{
    static const QString malformedFrame = QStringLiteral("A realtime frame was malformed.");

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON that isn't an object, such as an array, is refused with the same reason as text
    // that doesn't parse.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return Decoded::recovery(std::nullopt, malformedFrame);
    const QJsonObject object = document.object();
    const QJsonValue type = object.value("type"_L1);
    if (!type.isString())
        return Decoded::recovery(std::nullopt, malformedFrame);
    const QString typeText = type.toString();

    // These two share one decoder, which needs the raw object and whether the update is private,
    // so they don't fit the table's decoder signature.
    if (typeText == "org.update"_L1 || typeText == "org.update.private"_L1)
        return decodeOrgUpdate(object, typeText == "org.update.private"_L1);

    for (const CatalogueEntry& entry : catalogue) {
        if (typeText != entry.type)
            continue;
        std::optional<QString> chatId;
        // Read before decoding, because a decoder that throws returns nothing to take the id from.
        // It lets the recovery name the chat concerned; if "chatId" isn't a string, the recovery
        // names none.
        if (entry.keepsChatId) {
            const QJsonValue value = object.value("chatId"_L1);
            if (value.isString())
                chatId = value.toString();
        }
        try {
            return entry.decode(JsonReader(object));
        } catch (const BadChunk&) {
            // `BadChunk` returns here with its own reason. The two empty handlers below fall
            // through to the row's reason after the try block.
            return Decoded::recovery(std::nullopt, QStringLiteral("A terminal.snapshot chunk was malformed."));
        } catch (const DecodingError&) {
        } catch (const Malformed&) { }
        return Decoded::recovery(chatId, QString::fromUtf8(entry.malformed));
    }
    // An unknown type asks for no recovery, so a service can send new kinds of frame without
    // disturbing this client.
    return Decoded::ignored();
}

// Looks in two places for the version-2 terminal capability, and either is enough. Input that
// isn't a JSON object gives false, the same as a message that announces nothing.
bool terminalV2Capability(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue capabilities = object.value("terminalCapabilities"_L1);
    // Only the JSON value true counts; 1 or "true" doesn't. A false here isn't final: with
    // "lifecycleV2" false and "features" holding "terminalV2" true, the result is still true.
    if (capabilities.isObject() && capabilities.toObject().value("lifecycleV2"_L1) == QJsonValue(true))
        return true;
    const QJsonValue features = object.value("features"_L1);
    if (features.isObject()) {
        const QJsonValue terminalV2 = features.toObject().value("terminalV2"_L1);
        if (terminalV2.isBool())
            return terminalV2.toBool();
    }
    return false;
}

} // namespace zelmor
