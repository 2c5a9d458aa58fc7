#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;

// What the pull-request status needs of the rest of the app: the session's
// client and epoch, the clock, demo mode, the selected worktree and whether a
// worktree has a pull request. Emits `sessionEnded` when the session's state
// is replaced.
class PullRequestStatusPorts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PullRequestStatusPorts() override = default;

    virtual bool isDemo() const = 0;
    virtual std::shared_ptr<const APIClient> api() const = 0;
    virtual quint64 sessionEpoch() const = 0;
    virtual qint64 nowMilliseconds() const = 0;
    virtual std::optional<QString> selectedWorktreeId() const = 0;
    virtual bool hasPullRequest(const QString& worktreeId) const = 0;

signals:
    void sessionEnded();
};

} // namespace zelmor
