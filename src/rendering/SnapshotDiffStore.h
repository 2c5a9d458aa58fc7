#pragma once

#include "models/SnapshotDiffResponse.h"
#include "models/SnapshotSummary.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace zelmor {

// The app model's cache of single-file diffs of worktree snapshots, bounded
// to 96 entries and 16 MiB of diff text (UTF-8). Main thread only. Every
// change of `loads` is announced with `loadsChanged`.
class SnapshotDiffStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 countLimit = 96;
    static constexpr qint64 byteLimit = 16 * 1024 * 1024;
    static constexpr qsizetype pathListLimit = 4;

    struct Key {
        QString snapshotId;
        QString path;
        SnapshotDiffScope scope = SnapshotDiffScope::changes;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return ::qHash(key.snapshotId, seed) ^ ::qHash(key.path, seed + 1)
                ^ ::qHash(
                    key.scope == SnapshotDiffScope::changes ? QStringLiteral("changes") : QStringLiteral("branch"),
                    seed + 2);
        }
    };

    struct Load {
        enum class Kind { loaded, failed, loading };
        Kind kind = Kind::loading;
        std::optional<QString> diff; // loaded
        bool truncated = false; // loaded
        QString message; // failed

        static Load loaded(std::optional<QString> diff, bool truncated)
        {
            return { Kind::loaded, std::move(diff), truncated, {} };
        }
        static Load failed(QString message) { return { Kind::failed, {}, false, std::move(message) }; }
        static Load loading() { return { Kind::loading, {}, false, {} }; }
        // The UTF-8 length of a loaded text, 0 for every other load.
        qint64 size() const;
        bool operator==(const Load&) const = default;
    };

    explicit SnapshotDiffStore(QObject* parent = nullptr);

    std::optional<Load> state(const Key& key) const;
    void store(const Key& key, const Load& load);
    void remove(const Key& key);
    void removeSnapshot(const QString& snapshotId);
    std::optional<QStringList> paths(const QString& snapshotId) const;

    // The owner's whole-map access.
    const QHash<Key, Load>& loads() const { return m_loads; }
    void setLoads(const QHash<Key, Load>& loads);
    const QHash<QString, QStringList>& pathsBySnapshot() const { return m_pathsBySnapshot; }
    void setPathsBySnapshot(const QHash<QString, QStringList>& paths) { m_pathsBySnapshot = paths; }
    // Sets one snapshot's path list, first forgetting all lists when four or
    // more are held.
    void setPaths(const QString& snapshotId, const QStringList& paths);
    // Empties everything.
    void reset();

    const QList<Key>& recency() const { return m_recency; }
    qint64 bytes() const { return m_bytes; }

signals:
    void loadsChanged();

private:
    QHash<Key, Load> m_loads;
    QList<Key> m_recency; // oldest first
    qint64 m_bytes = 0;
    QHash<QString, QStringList> m_pathsBySnapshot;
};

// Compares two snapshot summaries file by file: the structural set (paths that
// appeared, disappeared or changed status, with their former paths) and the
// changed set (paths whose summary differs in any way).
std::pair<QSet<QString>, QSet<QString>> changedDiffPaths(
    const std::optional<SnapshotSummary>& previous, const std::optional<SnapshotSummary>& next);

// The directories above a set of paths; the root is the empty string.
QSet<QString> ancestorDirectories(const QSet<QString>& paths);

} // namespace zelmor
