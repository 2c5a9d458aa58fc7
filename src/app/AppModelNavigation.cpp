// The notice's text and the links held for later.

#include "app/AppModel.h"
#include "app/PendingRoutesArea.h"
#include "app/SignInArea.h"

namespace zelmor {

// Reads and writes the notice as plain text, and sets or clears the deep link notice and the held
// invitation token, all directly on the sign-in and routes areas.
std::optional<QString> AppModel::noticeMessage() const
{
    const std::optional<AppNotice>& notice = m_signIn->notice();
    return notice ? std::optional<QString>(notice->message) : std::nullopt;
}

void AppModel::setNoticeMessage(const std::optional<QString>& message)
{
    // Clearing writes only when a notice is set, so an empty one is not set again.
    if (message)
        m_signIn->notice.set(AppNotice::make(*message));
    else if (m_signIn->notice())
        m_signIn->notice.set(std::nullopt);
}

void AppModel::showDeepLinkNotice(const QString& message)
{
    m_signIn->deepLinkNotice.set(message);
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
