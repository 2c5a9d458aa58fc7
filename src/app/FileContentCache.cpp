/*
 * Keeps file views in one list ordered by use, with a running byte total. A stored view goes to
 * the end, a lookup moves its hit there, and eviction takes from the front. Single removals go
 * through removeAt, so m_bytes stays the sum of the entries' bytes.
 */
#include "app/FileContentCache.h"

#include "rendering/FilePreviewImage.h"

#include <QSet>

namespace zelmor {

std::optional<FileContentCache::Entry> FileContentCache::entry(const QString& worktreeId, const QString& path)
{
    const qsizetype index = indexOf(worktreeId, path);
    if (index < 0)
        return std::nullopt;
    m_entries.move(index, m_entries.size() - 1);
    return m_entries.last();
}

void FileContentCache::store(const FileViewState& state, const QString& worktreeId, const QString& path,
    const std::optional<QString>& snapshotId, qint64 nowMs)
{
    // The older entry goes first, even when the new state is then not kept, so a path has at most
    // one entry and no outdated view survives.
    const qsizetype existing = indexOf(worktreeId, path);
    if (existing >= 0)
        removeAt(existing);
    const bool kept = state.kind == FileViewState::Kind::content || state.kind == FileViewState::Kind::image
        || state.kind == FileViewState::Kind::binary;
    if (!kept)
        return;
    // Text costs its UTF-8 bytes, an image the encoded data it was decoded from.
    qint64 bytes = 0;
    // A binary state, like an image state without an image, costs 0 bytes, so only entryLimit
    // bounds those.
    if (state.kind == FileViewState::Kind::content)
        bytes = state.text.toUtf8().size();
    else if (state.kind == FileViewState::Kind::image && state.image)
        bytes = state.image->byteCount();
    // Without this check an oversized entry would push out all the others and then itself. Exactly
    // 12582912 bytes still fits.
    if (bytes > byteLimit)
        return;
    m_entries.append(Entry { worktreeId, path, state, snapshotId, nowMs, bytes });
    m_bytes += bytes;
    while (m_entries.size() > entryLimit || m_bytes > byteLimit)
        removeAt(0);
}

void FileContentCache::removeStale(const QString& worktreeId, const QString& snapshotId)
{
    // Goes backwards because removeAt shifts only entries already visited. The reference taken
    // below must not be used after the removal.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry& item = m_entries.at(i);
        // An entry without a snapshot differs from any snapshotId, so it is dropped here, though
        // rebase leaves it alone.
        if (item.worktreeId == worktreeId && item.snapshotId != snapshotId)
            removeAt(i);
    }
}

void FileContentCache::removePaths(const QSet<QString>& paths, const QString& worktreeId)
{
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry& item = m_entries.at(i);
        if (item.worktreeId == worktreeId && paths.contains(item.path))
            removeAt(i);
    }
}

void FileContentCache::rebase(const QString& worktreeId, const QString& snapshotId)
{
    for (Entry& item : m_entries) {
        // What was read with no snapshot (from disk) stays without one.
        if (item.worktreeId == worktreeId && item.snapshotId)
            item.snapshotId = snapshotId;
    }
}

void FileContentCache::clear()
{
    m_entries.clear();
    m_bytes = 0;
}

qsizetype FileContentCache::indexOf(const QString& worktreeId, const QString& path) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).worktreeId == worktreeId && m_entries.at(i).path == path)
            return i;
    }
    return -1;
}

void FileContentCache::removeAt(qsizetype index)
{
    m_bytes -= m_entries.at(index).bytes;
    m_entries.removeAt(index);
}

} // namespace zelmor
