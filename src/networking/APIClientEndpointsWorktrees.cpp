// Worktree, snapshot and file operations of the REST client.

#include "networking/APIClient.h"
#include "networking/EndpointCatalogue.h"
#include "networking/EndpointTasks.h"

namespace zelmor {

QCoro::Task<WorktreeDetailResponse> APIClientEndpoints::fetchWorktreeDetail(
    QString worktreeId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchWorktreeDetail(worktreeId), cancel);
}

// Archiving, restoring and renaming share one reply type, so a caller can apply the outcome of all
// three with the same code.
QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::archiveWorktree(
    QString worktreeId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::archiveWorktree(worktreeId), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::restoreWorktree(
    QString worktreeId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::restoreWorktree(worktreeId), cancel);
}

// The result is optional: a worktree without a summary is an ordinary answer, not an error, so
// callers must test the value before using it.
QCoro::Task<std::optional<SnapshotSummary>> APIClientEndpoints::fetchSnapshotSummary(
    QString worktreeId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchSnapshotSummary(worktreeId), cancel);
}

// Addressed by the snapshot's id, not the worktree's. The endpoint builder takes the scope as
// rawValue(scope) and not as the enum itself.
QCoro::Task<SnapshotDiffResponse> APIClientEndpoints::fetchSnapshotDiff(
    QString snapshotId, QString path, SnapshotDiffScope scope, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchSnapshotDiff(snapshotId, path, rawValue(scope)), cancel);
}

QCoro::Task<SnapshotPathsResponse> APIClientEndpoints::fetchSnapshotPaths(
    QString snapshotId, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchSnapshotPaths(snapshotId), cancel);
}

// path goes to the endpoint builder as given, here and in fetchDirectory; this level does not
// normalise it.
QCoro::Task<FileContentResponse> APIClientEndpoints::fetchFile(
    QString worktreeId, QString path, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchFile(worktreeId, path), cancel);
}

QCoro::Task<DirectoryListingResponse> APIClientEndpoints::fetchDirectory(
    QString worktreeId, QString path, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::fetchDirectory(worktreeId, path), cancel);
}

QCoro::Task<WorktreeMutationResponse> APIClientEndpoints::renameWorktree(
    QString worktreeId, QString name, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::renameWorktree(worktreeId), UpdateWorktreeBody { name }, cancel);
}

// paths is moved into the body, so it must not be read afterwards. An empty list gets no special
// treatment here and is sent like any other. clientRequestId is the caller's, so a repeated call
// can carry the same id.
QCoro::Task<DiscardChangesResponse> APIClientEndpoints::discardChanges(
    QString worktreeId, QList<QString> paths, QString clientRequestId, CancellationToken cancel, RetrySleep sleep) const
{
    return endpointTasks::send(client(), endpoints::discardChanges(worktreeId),
        DiscardChangesBody { std::move(paths), clientRequestId }, cancel, std::move(sleep));
}

// The endpoint takes no argument; the worker and the audience both travel in the body.
// FullyEncoded keeps the address percent-encoded, so a space in its path is sent as "%20". Whoever
// compares the audience later has to compare it in that same form.
QCoro::Task<LocalSessionTicketResponse> APIClientEndpoints::requestLocalSessionTicket(
    QString workerId, QUrl audience, CancellationToken cancel) const
{
    return endpointTasks::send(client(), endpoints::requestLocalSessionTicket(),
        LocalSessionTicketRequest { std::move(workerId), audience.toString(QUrl::FullyEncoded) }, cancel);
}

} // namespace zelmor
