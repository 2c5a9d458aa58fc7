/*
 * Builds the JSON objects the realtime client puts on its socket and cuts terminal input into
 * pieces that fit one frame. The builders hand their type and members to one local helper, and
 * bring sequences, terminal sizes and credit into range on the way, so an out-of-range number is
 * adjusted instead of refused. Identifiers and text go in unchanged. Nothing here sends anything,
 * and the only state kept between calls is the ping object.
 */
#include "networking/RealtimeClientFrames.h"

#include <QUuid>

#include <algorithm>

namespace zelmor::realtime {

namespace {

using namespace Qt::StringLiterals;

qint64 clampCells(qint64 value)
{
    return std::clamp(value, minimumTerminalCells, maximumTerminalCells);
}

// Inserts "type" first and the members after it, so a member with the key "type" would replace the
// frame's type. QJsonObject keeps its keys sorted, so the order of the members has no effect on
// the text sent.
QJsonObject frame(const char* type, std::initializer_list<QPair<QLatin1StringView, QJsonValue>> members)
{
    QJsonObject object;
    object.insert("type"_L1, QString::fromLatin1(type));
    for (const auto& [key, value] : members)
        object.insert(key, value);
    return object;
}

} // namespace

QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QJsonObject subscribeChatFrame(const QString& chatId, qint64 afterSeq)
{
    return frame("subscribe.chat",
        { { "chatId"_L1, chatId }, { "afterSeq"_L1, std::max<qint64>(afterSeq, 0) }, { "maxReplay"_L1, maxReplay } });
}

QJsonObject unsubscribeChatFrame(const QString& chatId)
{
    return frame("unsubscribe.chat", { { "chatId"_L1, chatId } });
}

const QJsonObject& pingFrame()
{
    // Built on the first call and handed out by reference from then on, so every ping is the same
    // object.
    static const QJsonObject ping = frame("ping", { { "t"_L1, 0 } });
    return ping;
}

QJsonObject openTerminalFrame(const QString& worktreeId, qint64 cols, qint64 rows)
{
    return frame("terminal.open",
        { { "worktreeId"_L1, worktreeId }, { "cols"_L1, clampCells(cols) }, { "rows"_L1, clampCells(rows) } });
}

QJsonObject terminalInputFrame(const QString& terminalId, const QString& data)
{
    return frame("terminal.input", { { "terminalId"_L1, terminalId }, { "data"_L1, data } });
}

QJsonObject resizeTerminalFrame(const QString& terminalId, qint64 cols, qint64 rows)
{
    return frame("terminal.resize",
        { { "terminalId"_L1, terminalId }, { "cols"_L1, clampCells(cols) }, { "rows"_L1, clampCells(rows) } });
}

QJsonObject closeTerminalFrame(const QString& terminalId)
{
    return frame("terminal.close", { { "terminalId"_L1, terminalId } });
}

QJsonObject attachTerminalFrame(
    const QString& requestId, const QString& terminalId, qint64 afterSeq, const QString& restore)
{
    // Every negative position becomes -1, while 0 stays 0: -7 is sent as -1. A chat subscription
    // differs, as it turns a negative position into 0.
    return frame("terminal.attach",
        { { "requestId"_L1, requestId }, { "terminalId"_L1, terminalId },
            { "afterSeq"_L1, afterSeq < 0 ? qint64(-1) : afterSeq }, { "restore"_L1, restore } });
}

QJsonObject detachTerminalFrame(const QString& requestId, const QString& terminalId)
{
    return frame("terminal.detach", { { "requestId"_L1, requestId }, { "terminalId"_L1, terminalId } });
}

QJsonObject closeTerminalV2Frame(const QString& requestId, const QString& terminalId)
{
    // Shares the type "terminal.close" with `closeTerminalFrame`; the added "requestId" is what
    // tells the two apart.
    return frame("terminal.close", { { "requestId"_L1, requestId }, { "terminalId"_L1, terminalId } });
}

QJsonObject resizeTerminalV2Frame(
    const QString& terminalId, const QString& leaseId, qint64 leaseEpoch, qint64 cols, qint64 rows)
{
    // Shares the type "terminal.resize" with `resizeTerminalFrame`, but also carries the lease's
    // id and epoch.
    return frame("terminal.resize",
        { { "terminalId"_L1, terminalId }, { "leaseId"_L1, leaseId }, { "leaseEpoch"_L1, leaseEpoch },
            { "cols"_L1, clampCells(cols) }, { "rows"_L1, clampCells(rows) } });
}

QJsonObject ackTerminalFrame(const QString& terminalId, qint64 incarnation, qint64 appliedSeq, qint64 creditBytes)
{
    return frame("terminal.ack",
        { { "terminalId"_L1, terminalId }, { "incarnation"_L1, incarnation },
            { "appliedSeq"_L1, appliedSeq < 0 ? qint64(-1) : appliedSeq },
            { "creditBytes"_L1, std::clamp<qint64>(creditBytes, 0, maximumCreditBytes) } });
}

QJsonObject runScriptFrame(const QString& worktreeId, const QString& scriptId)
{
    return frame("script.run", { { "worktreeId"_L1, worktreeId }, { "scriptId"_L1, scriptId } });
}

QJsonObject stopScriptFrame(const QString& worktreeId, const QString& scriptId)
{
    return frame("script.stop", { { "worktreeId"_L1, worktreeId }, { "scriptId"_L1, scriptId } });
}

QStringList splitTerminalInput(const QString& text, qsizetype limit)
{
    QStringList pieces;
    if (text.isEmpty() || limit < 1)
        return pieces;
    qsizetype start = 0;
    qsizetype count = 0;
    qsizetype i = 0;
    // Walks the text one scalar at a time and cuts before the scalar that would pass the limit.
    // With a limit of 3, "ab😀c" reaches 2 after "ab"; the emoji would make 4, so "ab" is cut off
    // and "😀c" follows with 3 units.
    while (i < text.size()) {
        // A scalar outside the Basic Multilingual Plane is a surrogate pair and counts 2.
        const qsizetype width
            = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // Testing `count > 0` prevents an empty piece when a single scalar is wider than the
        // limit: with a limit of 1, a surrogate pair goes out whole as 2 units.
        if (count > 0 && count + width > limit) {
            pieces.append(text.mid(start, i - start));
            start = i;
            count = 0;
        }
        count += width;
        i += width;
    }
    // The loop appends a piece only when a further scalar follows it, so the last one is still
    // pending here.
    if (count > 0)
        pieces.append(text.mid(start));
    return pieces;
}

} // namespace zelmor::realtime
