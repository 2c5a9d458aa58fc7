#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

namespace zelmor {

// What the model's core calls of the organisation administration: the one
// handler of links into the app, the follow-ups once the workspace is up (pending links and callbacks, the
// pending notification route, the push clean-up) and the GitHub status
// reload of the organisation sync. The feature's area implements it and
// registers on the model; without it these calls do nothing.
class OrgAdminModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Every link opened in the app, however it arrived, goes through here.
    virtual QCoro::Task<> handleDeepLink(QUrl url) = 0;
    virtual QCoro::Task<> consumeIntegrationCallbacks() = 0;
    virtual QCoro::Task<bool> openPendingPushRoute() = 0;
    virtual QCoro::Task<> flushPushCleanupTombstone(quint64 sessionEpoch) = 0;
    virtual QCoro::Task<> refreshGitHubStatus(bool reportsErrors) = 0;
};

} // namespace zelmor
