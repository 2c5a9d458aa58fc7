#pragma once

// What the file views need of the session core: the selection and snapshot,
// the nearest source of a worktree's files (this computer's disk, the worker
// on this computer, then the service) and the session's notices.

#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"
#include "models/SnapshotSummary.h"
#include "models/Worktree.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class LocalApiSessionPort;

class FileViewsPorts {
public:
    virtual ~FileViewsPorts() = default;

    // Session and time.
    virtual quint64 epoch() const = 0;
    virtual bool isDemo() const = 0;
    virtual qint64 nowMs() const = 0;

    // The selected worktree and its snapshot summary.
    virtual std::optional<Worktree> selectedWorktree() const = 0;
    virtual std::optional<SnapshotSummary> snapshot() const = 0;
    // Reads the selected worktree's summary again after its snapshot was gone.
    virtual QCoro::Task<> refreshAfterGitChange(QString worktreeId, quint64 epoch) = 0;

    // Where the worktree's files can be read: its folder on this computer,
    // a ready session of its worker here, and the service.
    virtual std::optional<QUrl> localWorktreeURL(const Worktree& worktree) const = 0;
    virtual std::shared_ptr<LocalApiSessionPort> readyLocalSession(const Worktree& worktree) = 0;
    // A request to the worker here failed: the session may be dropped or retried.
    virtual QCoro::Task<> handleLocalFailure(std::exception_ptr failure, Worktree worktree) = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;

    // Runs a read the user asked for: a failure shows a notice, a refused
    // credential ends the session.
    virtual QCoro::Task<> performWithNotice(std::function<QCoro::Task<>()> operation) = 0;
    // The text of the notice shown, if any.
    virtual std::optional<QString> noticeMessage() const = 0;
    // A file the user clicked has shown its content.
    virtual void endFileInterval(const QString& path) = 0;
};

} // namespace zelmor
