// Worktree, snapshot and file operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<WorktreeDetailResponse> APIClientEndpoints::fetchWorktreeDetail(
    QString worktreeId, CancellationToken cancel) const
{
    return send<WorktreeDetailResponse>(endpoints::fetchWorktreeDetail(worktreeId), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::archiveWorktree(
    QString worktreeId, CancellationToken cancel) const
{
    return send<WorktreeMutationResponse>(endpoints::archiveWorktree(worktreeId), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::restoreWorktree(
    QString worktreeId, CancellationToken cancel) const
{
    return send<WorktreeMutationResponse>(endpoints::restoreWorktree(worktreeId), cancel);
}

QCoro::Task<std::optional<SnapshotSummary>> APIClientEndpoints::fetchSnapshotSummary(
    QString worktreeId, CancellationToken cancel) const
{
    return send<std::optional<SnapshotSummary>>(endpoints::fetchSnapshotSummary(worktreeId), cancel);
}

QCoro::Task<SnapshotDiffResponse> APIClientEndpoints::fetchSnapshotDiff(
    QString snapshotId, QString path, SnapshotDiffScope scope, CancellationToken cancel) const
{
    return send<SnapshotDiffResponse>(endpoints::fetchSnapshotDiff(snapshotId, path, rawValue(scope)), cancel);
}

QCoro::Task<SnapshotPathsResponse> APIClientEndpoints::fetchSnapshotPaths(
    QString snapshotId, CancellationToken cancel) const
{
    return send<SnapshotPathsResponse>(endpoints::fetchSnapshotPaths(snapshotId), cancel);
}

QCoro::Task<FileContentResponse> APIClientEndpoints::fetchFile(
    QString worktreeId, QString path, CancellationToken cancel) const
{
    return send<FileContentResponse>(endpoints::fetchFile(worktreeId, path), cancel);
}

QCoro::Task<DirectoryListingResponse> APIClientEndpoints::fetchDirectory(
    QString worktreeId, QString path, CancellationToken cancel) const
{
    return send<DirectoryListingResponse>(endpoints::fetchDirectory(worktreeId, path), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::renameWorktree(
    QString worktreeId, QString name, CancellationToken cancel) const
{
    return send<WorktreeMutationResponse>(endpoints::renameWorktree(worktreeId), UpdateWorktreeBody { name }, cancel);
}

QCoro::Task<DiscardChangesResponse> APIClientEndpoints::discardChanges(
    QString worktreeId, QList<QString> paths, QString clientRequestId, CancellationToken cancel, RetrySleep sleep) const
{
    return performIdempotent<DiscardChangesResponse>(endpoints::discardChanges(worktreeId),
        DiscardChangesBody { std::move(paths), clientRequestId }, cancel, std::move(sleep));
}

QCoro::Task<LocalSessionTicketResponse> APIClientEndpoints::requestLocalSessionTicket(
    QString workerId, QUrl audience, CancellationToken cancel) const
{
    return send<LocalSessionTicketResponse>(endpoints::requestLocalSessionTicket(),
        LocalSessionTicketRequest { std::move(workerId), audience.toString(QUrl::FullyEncoded) }, cancel);
}

} // namespace zelmor
