// The coalesced record of the place shown in the workspace frame's history,
// the notice's text and the links held for later.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/NavigationHistory.h"
#include "app/PendingRoutesArea.h"
#include "app/SignInArea.h"
#include "app/WorkspaceFrame.h"
#include "app/WorkspaceModelHooks.h"

#include <QPointer>
#include <QTimer>

namespace zelmor {

void AppModel::scheduleNavigationRecord()
{
    if (m_workspace->navigationRecordScheduled)
        return; // the pending record takes the location that holds when it runs
    const WorkspaceModelHooks* workspace = workspaceHooks();
    if (!workspace || workspace->navigationHistory().current() == workspace->currentLocation())
        return;
    m_workspace->navigationRecordScheduled = true;
    // Runs once the work in progress is done, so a burst of selection changes
    // leaves one record of where it ended.
    const QPointer<AppModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_workspace->navigationRecordScheduled = false;
        if (const WorkspaceModelHooks* frame = self->workspaceHooks())
            frame->navigationHistory().record(frame->currentLocation());
        // The saved shell follows the navigation record (debounced).
        self->scheduleShellSave();
    });
}

std::optional<QString> AppModel::noticeMessage() const
{
    const std::optional<AppNotice>& notice = m_signIn->notice();
    return notice ? std::optional<QString>(notice->message) : std::nullopt;
}

void AppModel::setNoticeMessage(const std::optional<QString>& message)
{
    if (message)
        m_signIn->notice.set(AppNotice::make(*message));
    else if (m_signIn->notice())
        m_signIn->notice.set(std::nullopt);
}

void AppModel::dismissDeepLinkNotice()
{
    m_signIn->deepLinkNotice.set(std::nullopt);
}

void AppModel::dismissInvitation()
{
    m_routes->pendingInviteToken.set(std::nullopt);
}

} // namespace zelmor
