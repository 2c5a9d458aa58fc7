#pragma once

#include "models/PullRequestStatus.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// What the model's core calls of the pull-request status: the status part of
// a realtime pull-request update, and the end of the organisation's refresh
// tasks. The feature's area implements it and registers on the model;
// without it these calls do nothing.
class PullRequestStatusModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void applyPullRequestStatus(
        const QString& worktreeId, const std::optional<PullRequestStatus>& status, quint64 epoch)
        = 0;
    virtual void cancelPullRequestStatusRefresh() = 0;
};

} // namespace zelmor
