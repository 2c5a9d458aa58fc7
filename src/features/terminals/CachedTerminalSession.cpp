/*
 * Converts terminal records to JSON and back for storage. Writing cannot be refused, while reading
 * is strict: small helpers check each value's type and throw, fromJson() lets the exception
 * through, and decodeList() turns it into an empty result for the whole list. Field names are
 * spelled out in both toJson() and fromJson() and have to match.
 */
#include "features/terminals/CachedTerminalSession.h"

#include <QJsonDocument>

#include <cmath>
#include <stdexcept>

namespace zelmor {

namespace {

// A null counts as missing, so a required key must hold a real value.
QJsonValue required(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw std::invalid_argument("missing required key");
    return value;
}

QString stringOf(const QJsonValue& value)
{
    if (!value.isString())
        throw std::invalid_argument("not a string");
    return value.toString();
}

bool boolOf(const QJsonValue& value)
{
    if (!value.isBool())
        throw std::invalid_argument("not a boolean");
    return value.toBool();
}

qint64 integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        throw std::invalid_argument("not a number");
    const double number = value.toDouble();
    // A double holds each whole number exactly up to 2^53, which is this limit. 3.0 reads as 3,
    // while 3.5 and 1e16 throw.
    if (std::trunc(number) != number || std::abs(number) > 9.007199254740992e15)
        throw std::invalid_argument("not an integer");
    return value.toInteger();
}

// Absence gives none, but a value that is present still goes through the reader. A wrong type
// therefore throws and rejects the record; it is not treated as absent.
template <typename T, typename Read>
std::optional<T> optionalOf(const QJsonObject& object, QLatin1String key, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return read(value);
}

} // namespace

QJsonObject CachedTerminalSession::toJson() const
{
    // The replay is raw bytes, which a JSON string cannot carry as they are, hence base64.
    QJsonObject object {
        { QStringLiteral("terminalId"), terminalId },
        { QStringLiteral("worktreeId"), worktreeId },
        { QStringLiteral("number"), number },
        { QStringLiteral("createdV2"), createdV2 },
        { QStringLiteral("visibleOutput"), QString::fromLatin1(visibleOutput.toBase64()) },
    };
    if (producerId)
        object.insert(QStringLiteral("producerId"), *producerId);
    if (nextInputSequence)
        object.insert(QStringLiteral("nextInputSequence"), *nextInputSequence);
    if (program)
        object.insert(QStringLiteral("program"), *program);
    if (isWorkspaceTab)
        object.insert(QStringLiteral("isWorkspaceTab"), *isWorkspaceTab);
    if (incarnation)
        object.insert(QStringLiteral("incarnation"), *incarnation);
    if (visibleSequence)
        object.insert(QStringLiteral("visibleSequence"), *visibleSequence);
    return object;
}

CachedTerminalSession CachedTerminalSession::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw std::invalid_argument("not an object");
    const QJsonObject object = value.toObject();
    CachedTerminalSession record;
    record.terminalId = stringOf(required(object, QLatin1String("terminalId")));
    record.worktreeId = stringOf(required(object, QLatin1String("worktreeId")));
    record.number = integerOf(required(object, QLatin1String("number")));
    record.createdV2 = boolOf(required(object, QLatin1String("createdV2")));
    // By default Qt skips characters that are not base64 and would return an altered replay
    // without notice; this option makes the decoding fail instead.
    const auto replay = QByteArray::fromBase64Encoding(
        stringOf(required(object, QLatin1String("visibleOutput"))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!replay)
        throw std::invalid_argument("replay is not base64");
    record.visibleOutput = *replay;
    record.producerId = optionalOf<QString>(object, QLatin1String("producerId"), stringOf);
    record.nextInputSequence = optionalOf<qint64>(object, QLatin1String("nextInputSequence"), integerOf);
    record.program = optionalOf<QString>(object, QLatin1String("program"), stringOf);
    record.isWorkspaceTab = optionalOf<bool>(object, QLatin1String("isWorkspaceTab"), boolOf);
    record.incarnation = optionalOf<qint64>(object, QLatin1String("incarnation"), integerOf);
    record.visibleSequence = optionalOf<qint64>(object, QLatin1String("visibleSequence"), integerOf);
    return record;
}

QByteArray CachedTerminalSession::encodeList(const QList<CachedTerminalSession>& sessions)
{
    QJsonArray array;
    for (const CachedTerminalSession& session : sessions)
        array.append(session.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<CachedTerminalSession>> CachedTerminalSession::decodeList(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An empty array passes and yields an empty list, which callers can tell apart from the
    // no-value result for unreadable input.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<CachedTerminalSession> sessions;
    // One bad record discards those already read, so a caller gets the complete list or none.
    try {
        for (const QJsonValue& value : document.array())
            sessions.append(fromJson(value));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return sessions;
}

} // namespace zelmor
