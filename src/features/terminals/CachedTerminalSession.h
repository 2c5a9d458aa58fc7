#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// The stored record of one terminal of a worktree: enough to rebuild its tab
// after a worktree switch or a relaunch and to repaint its last screen.
struct CachedTerminalSession {
    QString terminalId;
    QString worktreeId;
    qint64 number = 0;
    bool createdV2 = false;
    std::optional<QString> producerId;
    std::optional<qint64> nextInputSequence;
    std::optional<QString> program;
    std::optional<bool> isWorkspaceTab;
    // The surface's replay, at most 65,536 bytes; standard base64 in JSON.
    QByteArray visibleOutput;
    std::optional<qint64> incarnation;
    std::optional<qint64> visibleSequence;

    bool operator==(const CachedTerminalSession&) const = default;

    // Keys named after the fields; absent optionals are left out.
    QJsonObject toJson() const;
    // Throws `std::invalid_argument` for a missing required key, a value of
    // the wrong type or a replay that is not strict base64; a null or
    // missing optional gives none, unknown keys are ignored.
    static CachedTerminalSession fromJson(const QJsonValue& value);

    // The compact JSON array of the records.
    static QByteArray encodeList(const QList<CachedTerminalSession>& sessions);
    // The records of a JSON array; none when any of them does not read.
    static std::optional<QList<CachedTerminalSession>> decodeList(const QByteArray& json);
};

} // namespace zelmor
