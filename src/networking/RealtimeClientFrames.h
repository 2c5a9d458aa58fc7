#pragma once

// The JSON text frames the realtime client sends, as pure builders. Every
// frame is an object of strings and integers with a "type"; all its keys are
// always present.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace zelmor::realtime {

// Replay at most this many events per chat after a subscription.
constexpr qint64 maxReplay = 2000;
// Terminal columns and rows are clamped to 1…500.
constexpr qint64 minimumTerminalCells = 1;
constexpr qint64 maximumTerminalCells = 500;
// Acknowledgement credit is clamped to 0…16 MiB.
constexpr qint64 maximumCreditBytes = 16 * 1024 * 1024;
// Terminal input travels in pieces of at most this many UTF-16 code units.
constexpr qsizetype terminalInputPieceLimit = 65536;

// A new request identifier: a random UUID, lowercase, with hyphens.
QString newRequestId();

// "subscribe.chat": a negative `afterSeq` is sent as 0.
QJsonObject subscribeChatFrame(const QString& chatId, qint64 afterSeq);
QJsonObject unsubscribeChatFrame(const QString& chatId);
// The application ping {"type": "ping", "t": 0}, built once.
const QJsonObject& pingFrame();

QJsonObject openTerminalFrame(const QString& worktreeId, qint64 cols, qint64 rows);
QJsonObject terminalInputFrame(const QString& terminalId, const QString& data);
QJsonObject resizeTerminalFrame(const QString& terminalId, qint64 cols, qint64 rows);
QJsonObject closeTerminalFrame(const QString& terminalId);
// A negative `afterSeq` is sent as −1.
QJsonObject attachTerminalFrame(
    const QString& requestId, const QString& terminalId, qint64 afterSeq, const QString& restore);
QJsonObject detachTerminalFrame(const QString& requestId, const QString& terminalId);
QJsonObject closeTerminalV2Frame(const QString& requestId, const QString& terminalId);
QJsonObject resizeTerminalV2Frame(
    const QString& terminalId, const QString& leaseId, qint64 leaseEpoch, qint64 cols, qint64 rows);
// A negative `appliedSeq` is sent as −1; `creditBytes` is clamped to 0…16 MiB.
QJsonObject ackTerminalFrame(const QString& terminalId, qint64 incarnation, qint64 appliedSeq, qint64 creditBytes);
QJsonObject runScriptFrame(const QString& worktreeId, const QString& scriptId);
QJsonObject stopScriptFrame(const QString& worktreeId, const QString& scriptId);

// Splits `text` into pieces of at most `limit` UTF-16 code units without
// splitting a surrogate pair. Empty text or a limit below 1 gives no pieces.
QStringList splitTerminalInput(const QString& text, qsizetype limit);

} // namespace zelmor::realtime
