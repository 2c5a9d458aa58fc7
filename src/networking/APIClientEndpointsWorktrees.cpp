// Worktree, snapshot and file operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<WorktreeDetailResponse> APIClientEndpoints::fetchWorktreeDetail(QString worktreeId,
                                                                            CancellationToken cancel) const
{
    return send<WorktreeDetailResponse>(endpoints::fetchWorktreeDetail(worktreeId), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::archiveWorktree(QString worktreeId,
                                                                          CancellationToken cancel) const
{
    return send<WorktreeMutationResponse>(endpoints::archiveWorktree(worktreeId), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::restoreWorktree(QString worktreeId,
                                                                          CancellationToken cancel) const
{
    return send<WorktreeMutationResponse>(endpoints::restoreWorktree(worktreeId), cancel);
}

QCoro::Task<std::optional<SnapshotSummary>> APIClientEndpoints::fetchSnapshotSummary(QString worktreeId,
                                                                                     CancellationToken cancel) const
{
    return send<std::optional<SnapshotSummary>>(endpoints::fetchSnapshotSummary(worktreeId), cancel);
}

QCoro::Task<SnapshotDiffResponse> APIClientEndpoints::fetchSnapshotDiff(QString snapshotId, QString path,
                                                                        SnapshotDiffScope scope,
                                                                        CancellationToken cancel) const
{
    return send<SnapshotDiffResponse>(endpoints::fetchSnapshotDiff(snapshotId, path, rawValue(scope)), cancel);
}

QCoro::Task<SnapshotPathsResponse> APIClientEndpoints::fetchSnapshotPaths(QString snapshotId,
                                                                          CancellationToken cancel) const
{
    return send<SnapshotPathsResponse>(endpoints::fetchSnapshotPaths(snapshotId), cancel);
}

QCoro::Task<FileContentResponse> APIClientEndpoints::fetchFile(QString worktreeId, QString path,
                                                               CancellationToken cancel) const
{
    return send<FileContentResponse>(endpoints::fetchFile(worktreeId, path), cancel);
}

QCoro::Task<DirectoryListingResponse> APIClientEndpoints::fetchDirectory(QString worktreeId, QString path,
                                                                         CancellationToken cancel) const
{
    return send<DirectoryListingResponse>(endpoints::fetchDirectory(worktreeId, path), cancel);
}

} // namespace zelmor
