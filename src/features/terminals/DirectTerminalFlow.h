#pragma once

#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace zelmor {

// Coalesces the acknowledgements of direct output: the first applied chunk
// after a quiet spell is acknowledged at once, later ones are gathered until
// the trailing flush 50 ms on, unless 131,072 bytes gather first.
struct DirectTerminalAckCoalescer {
    enum class Decision { ignore, wait, flush };

    static constexpr qint64 immediateBytes = 131'072;

    qint64 lastAckedSequence = -1;
    std::optional<qint64> pendingSequence;
    qint64 pendingBytes = 0;
    bool trailingScheduled = false;

    Decision record(qint64 sequence, qint64 bytes);
    // Drops what is pending (a new attempt); the last acknowledged stays.
    void resetPending();
    // Takes the pending acknowledgement (sequence and bytes) when one is due,
    // marking it sent; clears a stale pending part either way.
    std::optional<std::pair<qint64, qint64>> take();

    bool operator==(const DirectTerminalAckCoalescer&) const = default;
};

// Input sent directly and not yet acknowledged by the worker: at most 64
// entries and 262,144 UTF-8 bytes, no single input above 262,144 bytes.
struct DirectTerminalPendingInputs {
    static constexpr qsizetype maximumEntries = 64;
    static constexpr qint64 maximumBytes = 262'144;

    struct Entry {
        QString data;
        qint64 byteCount = 0;
        bool operator==(const Entry&) const = default;
    };

    QMap<qint64, Entry> values;
    qint64 byteCount = 0;

    // Whether the input was taken (refused over a limit or for a repeated sequence).
    bool insert(qint64 sequence, const QString& data);
    void removeThrough(qint64 sequence);
    // The held inputs in ascending sequence order.
    QList<std::pair<qint64, QString>> sortedEntries() const;
    void clear();
    bool isEmpty() const { return values.isEmpty(); }
};

} // namespace zelmor
