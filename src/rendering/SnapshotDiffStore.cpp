/*
 * Keeps diff loads by key within a count and a byte limit, and finds the paths that differ between
 * two snapshot summaries. The loads, their summed size and the order in which they were stored
 * must agree, so the methods that change one update the others too, and announce changed loads
 * with loadsChanged. Path lists are held separately per snapshot and have no signal of their own.
 * The free functions compare summaries position by position where the lists match in shape,
 * through an index of paths otherwise, and collect the directories above a set of paths.
 */
#include "rendering/SnapshotDiffStore.h"

#include "core/GuiThread.h"
#include "rendering/GraphemeString.h"

#include <QVarLengthArray>

namespace zelmor {

// Only a loaded diff has a size, its UTF-8 length. Other loads count as 0 bytes, so only the count
// limit bounds them.
qint64 SnapshotDiffStore::Load::size() const
{
    return (kind == Kind::loaded && diff) ? utf8Length(*diff) : 0;
}

SnapshotDiffStore::SnapshotDiffStore(QObject* parent)
    : QObject(parent)
{
    ZELMOR_ASSERT_GUI_THREAD();
}

// Reading leaves the recency order alone, so eviction goes by when a key was last stored, not by
// when it was last read.
std::optional<SnapshotDiffStore::Load> SnapshotDiffStore::state(const Key& key) const
{
    const auto it = m_loads.constFind(key);
    if (it == m_loads.cend())
        return std::nullopt;
    return *it;
}

void SnapshotDiffStore::store(const Key& key, const Load& load)
{
    const auto existing = m_loads.constFind(key);
    // The size of a replaced load must come off the total before insert overwrites it, or it would
    // stay counted.
    if (existing != m_loads.cend())
        m_bytes -= existing->size();
    m_loads.insert(key, load);
    emit loadsChanged();
    m_bytes += load.size();
    // Removing the key first keeps it in the list once. The newest key is at the end, and eviction
    // takes from the front.
    m_recency.removeAll(key);
    m_recency.append(key);
    while (m_loads.size() > countLimit || m_bytes > byteLimit) {
        // The key just stored is not evicted here: a diff larger than byteLimit pushes out the
        // others and stays alone.
        if (m_recency.isEmpty() || m_recency.first() == key)
            break;
        const Key oldest = m_recency.takeFirst();
        const auto it = m_loads.find(oldest);
        if (it != m_loads.end()) {
            m_bytes -= it->size();
            m_loads.erase(it);
        }
        emit loadsChanged();
    }
}

void SnapshotDiffStore::remove(const Key& key)
{
    const auto it = m_loads.find(key);
    if (it != m_loads.end()) {
        m_bytes -= it->size();
        m_loads.erase(it);
        m_recency.removeAll(key);
    }
    emit loadsChanged();
}

void SnapshotDiffStore::removeSnapshot(const QString& snapshotId)
{
    // The keys are collected first because remove erases from m_loads, which must not happen under
    // a running iterator.
    QList<Key> keys;
    for (auto it = m_loads.cbegin(); it != m_loads.cend(); ++it) {
        if (it.key().snapshotId == snapshotId)
            keys.append(it.key());
    }
    for (const Key& key : keys)
        remove(key);
    m_pathsBySnapshot.remove(snapshotId);
}

std::optional<QStringList> SnapshotDiffStore::paths(const QString& snapshotId) const
{
    const auto it = m_pathsBySnapshot.constFind(snapshotId);
    if (it == m_pathsBySnapshot.cend())
        return std::nullopt;
    return *it;
}

void SnapshotDiffStore::setLoads(const QHash<Key, Load>& loads)
{
    if (loads == m_loads)
        return;
    m_loads = loads;
    m_bytes = 0;
    // Keys that remain keep their order; new ones follow as more recent, in the arbitrary order of
    // the hash. The bytes are summed afresh, as a known key may have a new load.
    QList<Key> recency;
    for (const Key& key : std::as_const(m_recency)) {
        if (m_loads.contains(key))
            recency.append(key);
    }
    for (auto it = m_loads.cbegin(); it != m_loads.cend(); ++it) {
        m_bytes += it->size();
        if (!recency.contains(it.key()))
            recency.append(it.key());
    }
    m_recency = recency;
    emit loadsChanged();
}

void SnapshotDiffStore::setPaths(const QString& snapshotId, const QStringList& paths)
{
    // At the limit all path lists go at once, since no order of use is kept for them; paths then
    // returns nothing for those snapshots until they are set again.
    if (m_pathsBySnapshot.size() >= pathListLimit)
        m_pathsBySnapshot.clear();
    m_pathsBySnapshot.insert(snapshotId, paths);
}

void SnapshotDiffStore::reset()
{
    m_recency.clear();
    m_bytes = 0;
    m_pathsBySnapshot.clear();
    // The signal comes last, so its receivers find everything cleared, and it is left out when
    // there were no loads.
    if (!m_loads.isEmpty()) {
        m_loads.clear();
        emit loadsChanged();
    }
}

namespace {

// A path listed twice keeps its first entry, and changes are added before branchChanges, so an
// entry there wins.
QHash<QString, SnapshotFileSummary> indexFiles(const std::optional<SnapshotSummary>& summary)
{
    QHash<QString, SnapshotFileSummary> index;
    if (!summary)
        return index;
    const auto add = [&index](const QList<SnapshotFileSummary>& files) {
        for (const SnapshotFileSummary& file : files) {
            if (!index.contains(file.path))
                index.insert(file.path, file);
        }
    };
    add(summary->changes);
    if (summary->branchChanges)
        add(*summary->branchChanges);
    return index;
}

// Past this many differing entries the comparison indexes every path instead.
constexpr qsizetype maxInPlaceDifferences = 16;

// Numbers both lists as one: with 3 changes, position 4 is entry 1 of branchChanges. Positions
// past the changes need branchChanges to be present.
const SnapshotFileSummary& entryAt(const SnapshotSummary& summary, qsizetype position)
{
    return position < summary.changes.size() ? summary.changes.at(position)
                                             : summary.branchChanges->at(position - summary.changes.size());
}

// The common case of a summary refreshed in place: both list the same paths
// in the same order, so the files that differ are found position by position
// without indexing every path. Nothing when the lists differ in shape or too
// many entries differ.
std::optional<std::pair<QSet<QString>, QSet<QString>>> changedInPlace(
    const SnapshotSummary& previous, const SnapshotSummary& next)
{
    // Equal shapes make each position below total valid in both summaries, as entryAt requires.
    if (previous.changes.size() != next.changes.size()
        || previous.branchChanges.has_value() != next.branchChanges.has_value()
        || (previous.branchChanges && previous.branchChanges->size() != next.branchChanges->size()))
        return std::nullopt;
    const qsizetype total = next.changes.size() + (next.branchChanges ? next.branchChanges->size() : 0);
    QVarLengthArray<qsizetype, maxInPlaceDifferences> differing;
    for (qsizetype i = 0; i < total; ++i) {
        const SnapshotFileSummary& before = entryAt(previous, i);
        const SnapshotFileSummary& after = entryAt(next, i);
        if (before.path != after.path)
            return std::nullopt;
        if (before == after)
            continue;
        // The 17th difference ends the attempt, which also limits how often the loop below scans
        // the earlier entries.
        if (differing.size() == maxInPlaceDifferences)
            return std::nullopt;
        differing.append(i);
    }
    std::pair<QSet<QString>, QSet<QString>> result;
    auto& [structural, changed] = result;
    for (const qsizetype i : differing) {
        const SnapshotFileSummary& before = entryAt(previous, i);
        const SnapshotFileSummary& after = entryAt(next, i);
        // A path counts by its first entry (a working-tree change shadows the branch's).
        bool shadowed = false;
        for (qsizetype earlier = 0; earlier < i && !shadowed; ++earlier)
            shadowed = entryAt(next, earlier).path == after.path;
        if (shadowed)
            continue;
        changed.insert(after.path);
        if (before.status != after.status) {
            structural.insert(after.path);
            if (before.oldPath)
                structural.insert(*before.oldPath);
            if (after.oldPath)
                structural.insert(*after.oldPath);
        }
    }
    return result;
}

} // namespace

// The first set holds paths that appeared, vanished or changed status, along with their old paths;
// the second holds each path whose entry differs at all. The comparison in place gives the same
// result as the index and only saves work. Without a previous summary, each path of next is in
// both sets.
std::pair<QSet<QString>, QSet<QString>> changedDiffPaths(
    const std::optional<SnapshotSummary>& previous, const std::optional<SnapshotSummary>& next)
{
    if (previous && next)
        if (std::optional<std::pair<QSet<QString>, QSet<QString>>> inPlace = changedInPlace(*previous, *next))
            return std::move(*inPlace);
    const auto before = indexFiles(previous);
    const auto after = indexFiles(next);
    QSet<QString> structural;
    QSet<QString> changed;
    QSet<QString> paths;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        paths.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        paths.insert(it.key());
    for (const QString& path : std::as_const(paths)) {
        const auto b = before.constFind(path);
        const auto a = after.constFind(path);
        const bool hasBefore = b != before.cend();
        const bool hasAfter = a != after.cend();
        if (hasBefore && hasAfter && *b == *a)
            continue;
        changed.insert(path);
        // The two flags are tested before the statuses because a path missing on one side has no
        // entry to read there; such a path counts as structural.
        if (!(hasBefore && hasAfter && b->status == a->status)) {
            structural.insert(path);
            if (hasBefore && b->oldPath)
                structural.insert(*b->oldPath);
            if (hasAfter && a->oldPath)
                structural.insert(*a->oldPath);
        }
    }
    return { structural, changed };
}

// For a/b/c.txt this gives the empty string, a and a/b; for c.txt only the empty string, which
// stands for the top level. The last piece is taken as the file's name, and a path without pieces
// adds nothing.
QSet<QString> ancestorDirectories(const QSet<QString>& paths)
{
    QSet<QString> directories;
    for (const QString& path : paths) {
        QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        pieces.removeLast();
        directories.insert(QString());
        QString prefix;
        for (const QString& piece : std::as_const(pieces)) {
            prefix = prefix.isEmpty() ? piece : prefix + u'/' + piece;
            directories.insert(prefix);
        }
    }
    return directories;
}

} // namespace zelmor
