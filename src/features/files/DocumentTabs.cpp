/*
 * Keeps the list of open documents, its selection and the memory of the last replacement
 * consistent as documents are opened, and resolves link paths to listed ones. Documents are
 * matched by id, so opening one that is already open updates its tab instead of adding another.
 */
#include "features/files/DocumentTabs.h"

#include <algorithm>

namespace zelmor {

namespace {

qsizetype documentIndexOfId(const QList<WorkspaceDocumentPreview>& documents, const QString& id)
{
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (documents.at(i).id() == id)
            return i;
    }
    return -1;
}

} // namespace

void DocumentTabs::open(const WorkspaceDocumentPreview& preview, bool inNewTab, qint64 nowMs)
{
    const QString id = preview.id();
    const qsizetype existing = documentIndexOfId(documents, id);
    if (existing >= 0) {
        qsizetype at = existing;
        if (inNewTab) {
            // If B replaced A at 1000 ms and B is opened in a new tab at 1300 ms, 300 is under
            // 600, so A goes back in at B's index and B moves one to the right. A is not restored
            // if it has been opened again meanwhile.
            if (lastReplaced && lastReplaced->by == id && nowMs - lastReplaced->atMs < restoreWindowMs
                && documentIndexOfId(documents, lastReplaced->preview.id()) < 0) {
                documents.insert(at, lastReplaced->preview);
                ++at;
            }
            lastReplaced.reset();
        } else if (lastReplaced && lastReplaced->by != id) {
            // A plain open of the replacing document itself keeps the memory, so a new-tab open
            // that follows can still restore.
            lastReplaced.reset();
        }
        documents[at] = preview;
    } else {
        const qsizetype selected = selectedId ? documentIndexOfId(documents, *selectedId) : -1;
        if (!inNewTab && selected >= 0) {
            // The old document must be saved before the next line overwrites its slot.
            lastReplaced = ReplacedDocument { documents.at(selected), id, nowMs };
            documents[selected] = preview;
        } else {
            documents.append(preview);
        }
    }
    selectedId = id;
}

std::optional<QString> resolveLinkPath(const QString& path, const std::optional<QStringList>& paths)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (!paths)
        return absolute ? std::nullopt : std::optional<QString>(path);
    if (absolute) {
        std::optional<QString> best;
        for (const QString& listed : *paths) {
            // The added slash makes the match start at a folder boundary, so "/w/xa.cpp" does not
            // match "a.cpp". For "/w/src/a.cpp", the listed "src/a.cpp" beats "a.cpp" because it
            // is longer.
            if (listed.isEmpty() || !path.endsWith(QLatin1Char('/') + listed))
                continue;
            if (!best || listed.size() > best->size())
                best = listed;
        }
        return best;
    }
    if (paths->isEmpty() || paths->contains(path))
        return path;
    std::optional<QString> best;
    const QString suffix = QLatin1Char('/') + path;
    for (const QString& listed : *paths) {
        if (!listed.endsWith(suffix))
            continue;
        if (!best || listed.size() < best->size())
            best = listed;
    }
    return best.value_or(path);
}

} // namespace zelmor
