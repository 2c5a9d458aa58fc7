#pragma once

#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace zelmor {

// The per-file diffs the model has loaded, by snapshot, path and scope, least
// recently used first out: at most `entryLimit` loads and `byteLimit` bytes of
// diff text.
class SnapshotDiffStore {
public:
    static constexpr qsizetype entryLimit = 96;
    static constexpr qint64 byteLimit = 16 * 1024 * 1024;

    struct Key {
        QString snapshotId;
        QString path;
        SnapshotDiffScope scope = SnapshotDiffScope::changes;
        bool operator==(const Key&) const = default;
    };

    struct Load {
        enum class Kind { loaded, failed, loading };
        Kind kind = Kind::loading;
        std::optional<QString> diff; // loaded
        bool truncated = false; // loaded: the service cut the diff
        QString message; // failed

        static Load loaded(std::optional<QString> diff, bool truncated)
        {
            return { Kind::loaded, std::move(diff), truncated, {} };
        }
        static Load failed(const QString& message) { return { Kind::failed, std::nullopt, false, message }; }
        static Load loading() { return {}; }
        bool operator==(const Load&) const = default;
    };

    std::optional<Load> state(const Key& key) const;
    void store(const Load& load, const Key& key);
    void remove(const Key& key);
    void removeSnapshot(const QString& snapshotId);
    void clear();

    qsizetype count() const { return m_entries.size(); }
    qint64 totalBytes() const { return m_bytes; }

private:
    struct Entry {
        Key key;
        Load load;
        qint64 bytes = 0;
    };
    qsizetype indexOf(const Key& key) const;
    void removeAt(qsizetype index);

    QList<Entry> m_entries; // least recently used first
    qint64 m_bytes = 0;
};

// The paths whose file summary differs between two summaries (`changed`), and
// of those the ones present in only one or whose status differs (`structural`).
struct ChangedDiffPaths {
    QSet<QString> structural;
    QSet<QString> changed;
};
ChangedDiffPaths changedDiffPaths(
    const std::optional<SnapshotSummary>& previous, const std::optional<SnapshotSummary>& next);

// The folders above each path: the root (the empty path) and every proper
// prefix of its parent components ("a/b/c.txt" gives "", "a" and "a/b").
QSet<QString> ancestorDirectories(const QSet<QString>& paths);

} // namespace zelmor
