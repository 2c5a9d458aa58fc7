// Navigation: the location the selection shows, its coalesced record in the
// history, settings opened and closed over the section the user came from,
// and the notice's text.

#include "app/AppModel.h"
#include "app/BrowserModelHooks.h"
#include "app/ModelAccess.h"
#include "app/NavigationHistory.h"
#include "app/PendingRoutesArea.h"
#include "app/SignInArea.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zelmor {

ZelmorLocation AppModel::currentLocation() const
{
    const std::optional<Worktree>& worktree = m_scope->worktrees.selectedWorktree();
    if (m_workspace->selectedSection() == PrimarySection::worktrees && worktree) {
        const std::optional<Chat>& chat = m_scope->chats.selectedChat();
        return ZelmorLocation::ofWorktree(worktree->id, chat ? std::optional<QString>(chat->id) : std::nullopt);
    }
    return ZelmorLocation::ofSection(m_workspace->selectedSection());
}

NavigationHistory& AppModel::navigationHistory() const
{
    return m_workspace->navigationHistory;
}

void AppModel::scheduleNavigationRecord()
{
    if (m_workspace->navigationRecordScheduled)
        return; // the pending record takes the location that holds when it runs
    if (m_workspace->navigationHistory.current() == currentLocation())
        return;
    m_workspace->navigationRecordScheduled = true;
    // Runs once the work in progress is done, so a burst of selection changes
    // leaves one record of where it ended.
    const QPointer<AppModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_workspace->navigationRecordScheduled = false;
        self->m_workspace->navigationHistory.record(self->currentLocation());
        // The saved shell follows the navigation record (debounced).
        self->scheduleShellSave();
    });
}

void AppModel::openSettings(std::optional<MacSettingsSection> landing)
{
    if (m_workspace->selectedSection() == PrimarySection::settings)
        return;
    m_workspace->settingsLandingSection = landing;
    m_workspace->sectionBeforeSettings = m_workspace->selectedSection();
    m_workspace->selectedSection.set(PrimarySection::settings);
    scheduleNavigationRecord();
}

void AppModel::closeSettings()
{
    if (m_workspace->selectedSection() != PrimarySection::settings)
        return;
    m_workspace->selectedSection.set(m_workspace->sectionBeforeSettings);
    scheduleNavigationRecord();
}

void AppModel::toggleSettings()
{
    if (m_workspace->selectedSection() == PrimarySection::settings)
        closeSettings();
    else
        openSettings();
}

std::optional<MacSettingsSection> AppModel::takeSettingsLandingSection()
{
    return std::exchange(m_workspace->settingsLandingSection, std::nullopt);
}

PrimarySection AppModel::sectionBeforeSettings() const
{
    return m_workspace->sectionBeforeSettings;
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

void AppModel::notePushRegistrationFailure(const QString& message)
{
    m_signIn->pushRegistration.set(PushRegistrationState::failed(message));
}

void AppModel::holdPushRoute(const QString& orgId, const QString& worktreeId, const QString& chatId)
{
    m_routes->pushRoute = QStringList { orgId, worktreeId, chatId };
}

void AppModel::dismissInvitation()
{
    m_routes->pendingInviteToken.set(std::nullopt);
}

QCoro::Task<> AppModel::navigateToLocation(ZelmorLocation location)
{
    const QPointer<AppModel> self(this);
    if (location.kind == ZelmorLocation::Kind::section) {
        if (location.section == PrimarySection::settings) {
            openSettings(std::nullopt);
            co_return;
        }
        if (m_workspace->selectedSection() == PrimarySection::settings)
            closeSettings();
        m_workspace->selectedSection.set(location.section);
        scheduleNavigationRecord();
        m_scope->worktrees.selectedWorktree.set(std::nullopt);
        scheduleNavigationRecord();
        m_scope->chats.selectedChat.set(std::nullopt);
        scheduleNavigationRecord();
        co_return;
    }

    const QList<Worktree>& worktrees = m_scope->worktrees.worktrees();
    const auto found = std::find_if(
        worktrees.cbegin(), worktrees.cend(), [&](const Worktree& worktree) { return worktree.id == location.id; });
    if (found == worktrees.cend())
        co_return;
    const Worktree worktree = *found;
    if (m_workspace->selectedSection() == PrimarySection::settings)
        closeSettings();
    const std::optional<Worktree>& selected = m_scope->worktrees.selectedWorktree();
    if (!selected || selected->id != worktree.id) {
        QCoro::Task<> select = selectWorktree(worktree);
        co_await std::move(select);
        if (!self)
            co_return;
    } else if (m_workspace->selectedSection() != PrimarySection::worktrees) {
        m_workspace->selectedSection.set(PrimarySection::worktrees);
        scheduleNavigationRecord();
    }
    if (!location.chatId)
        co_return;
    const std::optional<Chat>& selectedChat = m_scope->chats.selectedChat();
    if (selectedChat && selectedChat->id == *location.chatId)
        co_return;
    const QList<Chat> chats = chatsHooks().chatsByWorktree().value(worktree.id);
    for (const Chat& chat : chats) {
        if (chat.id == *location.chatId) {
            // The conversation comes to the front of the workspace tabs, then the chat opens.
            WorktreesState& area = m_scope->worktrees;
            if (area.isDocumentPreviewSelected())
                area.isDocumentPreviewSelected.set(false);
            if (BrowserModelHooks* browsers = areaRegistry().find<BrowserModelHooks>())
                browsers->clearBrowserSelection();
            QCoro::Task<> open = selectChat(chat);
            co_await std::move(open);
            co_return;
        }
    }
}

} // namespace zelmor
