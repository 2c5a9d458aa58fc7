/*
 * Caches diff loads in a list ordered by when they were stored, and compares summaries to find
 * changed paths and the folders above them. Single entries leave through removeAt, which keeps the
 * byte total equal to the sum of the entries' sizes. The free functions at the end use none of the
 * store's state.
 */
#include "app/SnapshotDiffStore.h"

#include <QMap>

namespace zelmor {

std::optional<SnapshotDiffStore::Load> SnapshotDiffStore::state(const Key& key) const
{
    const qsizetype index = indexOf(key);
    if (index < 0)
        return std::nullopt;
    return m_entries.at(index).load;
}

void SnapshotDiffStore::store(const Load& load, const Key& key)
{
    // Dropping the old entry first keeps one entry per key and takes its bytes off the total.
    const qsizetype existing = indexOf(key);
    if (existing >= 0)
        removeAt(existing);
    // Only loaded text counts, in UTF-8 bytes; failed and running loads weigh 0 but still use up
    // one of the 96 places.
    const qint64 bytes = load.kind == Load::Kind::loaded && load.diff ? load.diff->toUtf8().size() : 0;
    m_entries.append(Entry { key, load, bytes });
    m_bytes += bytes;
    // The newest entry stays even when it alone exceeds the byte limit.
    while (m_entries.size() > 1 && (m_entries.size() > entryLimit || m_bytes > byteLimit))
        removeAt(0);
}

void SnapshotDiffStore::remove(const Key& key)
{
    const qsizetype index = indexOf(key);
    if (index >= 0)
        removeAt(index);
}

void SnapshotDiffStore::removeSnapshot(const QString& snapshotId)
{
    // Runs backwards because a removal shifts the later entries down, and a forward loop would
    // skip one.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).key.snapshotId == snapshotId)
            removeAt(i);
    }
}

void SnapshotDiffStore::clear()
{
    m_entries.clear();
    m_bytes = 0;
}

qsizetype SnapshotDiffStore::indexOf(const Key& key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == key)
            return i;
    }
    return -1;
}

void SnapshotDiffStore::removeAt(qsizetype index)
{
    // The size must be read before the removal, after which the index names another entry or none.
    m_bytes -= m_entries.at(index).bytes;
    m_entries.removeAt(index);
}

namespace {

QMap<QString, SnapshotFileSummary> filesOf(const std::optional<SnapshotSummary>& summary)
{
    QMap<QString, SnapshotFileSummary> files;
    if (!summary)
        return files;
    // When a path is listed twice, the later summary wins.
    for (const SnapshotFileSummary& file : summary->changes)
        files.insert(file.path, file);
    return files;
}

} // namespace

ChangedDiffPaths changedDiffPaths(
    const std::optional<SnapshotSummary>& previous, const std::optional<SnapshotSummary>& next)
{
    const QMap<QString, SnapshotFileSummary> before = filesOf(previous);
    const QMap<QString, SnapshotFileSummary> after = filesOf(next);
    ChangedDiffPaths result;
    QSet<QString> paths;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        paths.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        paths.insert(it.key());
    for (const QString& path : paths) {
        const auto old = before.constFind(path);
        const auto now = after.constFind(path);
        // A path on one side only goes into both sets; leaving here also keeps the end iterator
        // from being dereferenced below.
        if (old == before.cend() || now == after.cend()) {
            result.changed.insert(path);
            result.structural.insert(path);
            continue;
        }
        if (!(*old == *now))
            result.changed.insert(path);
        if (old->status != now->status)
            result.structural.insert(path);
    }
    return result;
}

QSet<QString> ancestorDirectories(const QSet<QString>& paths)
{
    QSet<QString> folders;
    for (const QString& path : paths) {
        const QStringList parts = path.split(QLatin1Char('/'));
        // An empty path adds nothing, not even the root.
        if (path.isEmpty())
            continue;
        folders.insert(QString());
        QString prefix;
        // Stops before the file name: "x.cpp" gives only the root, "src/app/x.cpp" also "src" and
        // "src/app".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            prefix = prefix.isEmpty() ? parts.at(i) : prefix + QLatin1Char('/') + parts.at(i);
            folders.insert(prefix);
        }
    }
    return folders;
}

} // namespace zelmor
