#pragma once

#include "app/ModelValueTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The file views of worktrees the model has read, least recently used first
// out: at most `entryLimit` entries and `byteLimit` bytes of text. Each entry
// carries the snapshot it was read at (none for a read from disk) and when.
class FileContentCache {
public:
    static constexpr qsizetype entryLimit = 64;
    static constexpr qint64 byteLimit = 12 * 1024 * 1024;

    struct Entry {
        QString worktreeId;
        QString path;
        FileViewState state;
        std::optional<QString> snapshotId;
        qint64 readAtMs = 0;
        qint64 bytes = 0;
    };

    // The entry of a worktree's path; marks it as used.
    std::optional<Entry> entry(const QString& worktreeId, const QString& path);
    // Keeps content, image and binary states; any other state only drops the
    // path's older entry. Text above the byte limit is not kept.
    void store(const FileViewState& state, const QString& worktreeId, const QString& path,
        const std::optional<QString>& snapshotId, qint64 nowMs);
    // Drops every entry of the worktree not read at `snapshotId`.
    void removeStale(const QString& worktreeId, const QString& snapshotId);
    void removePaths(const QSet<QString>& paths, const QString& worktreeId);
    // The worktree's entries read at another snapshot count as read at
    // `snapshotId`; entries read with no snapshot keep none.
    void rebase(const QString& worktreeId, const QString& snapshotId);
    void clear();

    qsizetype count() const { return m_entries.size(); }
    qint64 totalBytes() const { return m_bytes; }

private:
    qsizetype indexOf(const QString& worktreeId, const QString& path) const;
    void removeAt(qsizetype index);

    QList<Entry> m_entries; // least recently used first
    qint64 m_bytes = 0;
};

} // namespace zelmor
