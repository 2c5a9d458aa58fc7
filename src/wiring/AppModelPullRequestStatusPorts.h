/*
 * Declares the read-only adapter between the pull-request status area and the app model; it is a
 * QObject because it also relays a signal.
 */
#pragma once

#include "features/pullrequests/PullRequestStatusPorts.h"

#include <QPointer>

namespace zelmor {

class AppModel;

// The pull-request status's ports over the app model.
class AppModelPullRequestStatusPorts final : public PullRequestStatusPorts {
    Q_OBJECT
public:
    explicit AppModelPullRequestStatusPorts(AppModel* model, QObject* parent = nullptr);

    bool isDemo() const override;
    std::shared_ptr<const APIClient> api() const override;
    quint64 sessionEpoch() const override;
    qint64 nowMilliseconds() const override;
    std::optional<QString> selectedWorktreeId() const override;
    bool hasPullRequest(const QString& worktreeId) const override;

private:
    // Cleared when the model is destroyed, so the queries can test it before each use.
    QPointer<AppModel> m_model;
};

} // namespace zelmor
