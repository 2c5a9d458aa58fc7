#pragma once

#include "app/AppModel.h"
#include "app/Published.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// A setup callback received through a link and shown once the workspace is up.
struct PendingCallback {
    QString provider; // chat channels only
    QString result;
    QString orgId;
};

// Links and callbacks that wait for a signed-in workspace. A refused
// credential keeps them for the next sign-in; a sign-out replaces the area.
class PendingRoutesArea final : public ModelArea {
public:
    using ModelArea::ModelArea;

    Published<std::optional<QString>> pendingInviteToken { this, &AppModel::pendingInviteTokenChanged };

    std::optional<PendingCallback> gitHubCallback;
    std::optional<PendingCallback> linearCallback;
    std::optional<PendingCallback> channelCallback;
    std::optional<QString> channelLinkToken;
    // A push notification's route (organisation, worktree, chat) waiting to be opened.
    std::optional<QStringList> pushRoute;
    // An organisation link waiting for its organisation (organisation id first).
    std::optional<QStringList> organizationRoute;
};

} // namespace zelmor
