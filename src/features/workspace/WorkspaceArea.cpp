// Navigation: the location the selection shows, places of the history shown
// again, and settings opened and closed over the section the user came from.

#include "features/workspace/WorkspaceArea.h"

#include "core/GuiThread.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zelmor {

WorkspaceArea::WorkspaceArea(std::unique_ptr<WorkspacePorts> ports, QObject* parent)
    : WorkspaceModelHooks(parent)
    , m_ports(std::move(ports))
    , m_navigationHistory(std::make_unique<NavigationHistory>())
{
    ZELMOR_ASSERT_GUI_THREAD();
}

WorkspaceArea::~WorkspaceArea() = default;

void WorkspaceArea::setSelectedSection(PrimarySection value)
{
    m_selectedSection = value;
    emit selectedSectionChanged();
}

void WorkspaceArea::setInspectorTab(InspectorTab value)
{
    m_inspectorTab = value;
    emit inspectorTabChanged();
}

ZelmorLocation WorkspaceArea::currentLocation() const
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    // The chat counts only together with its worktree, and only in the worktrees section: with
    // settings in front the location is the settings section, even while a worktree stays
    // selected.
    if (m_selectedSection == PrimarySection::worktrees && worktree) {
        const std::optional<Chat> chat = m_ports->selectedChat();
        return ZelmorLocation::ofWorktree(worktree->id, chat ? std::optional<QString>(chat->id) : std::nullopt);
    }
    return ZelmorLocation::ofSection(m_selectedSection);
}

void WorkspaceArea::scheduleNavigationRecord()
{
    if (m_navigationRecordScheduled)
        return; // the pending record takes the location that holds when it runs
    // Returning here also skips the shell save, which is asked for only from the record below.
    if (navigationHistory().current() == currentLocation())
        return;
    m_navigationRecordScheduled = true;
    // Runs once the work in progress is done, so a burst of selection changes
    // leaves one record of where it ended.
    const QPointer<WorkspaceArea> self(this);
    // Passing `this` as the context makes Qt drop the call if the area is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before recording, so a change set off by the record or the save can schedule the
        // next one.
        self->m_navigationRecordScheduled = false;
        self->navigationHistory().record(self->currentLocation());
        // The saved shell follows the navigation record (debounced).
        self->m_ports->scheduleShellSave();
    });
}

void WorkspaceArea::openSettings(std::optional<MacSettingsSection> landing)
{
    // Opening twice must not run the lines below: the section to return to would become settings
    // itself, and closing would lead nowhere.
    if (m_selectedSection == PrimarySection::settings)
        return;
    // Set before the section changes, because that emits a signal and a listener may take the
    // landing page at once.
    m_settingsLandingSection = landing;
    m_sectionBeforeSettings = m_selectedSection;
    setSelectedSection(PrimarySection::settings);
    scheduleNavigationRecord();
}

void WorkspaceArea::closeSettings()
{
    if (m_selectedSection != PrimarySection::settings)
        return;
    setSelectedSection(m_sectionBeforeSettings);
    scheduleNavigationRecord();
}

void WorkspaceArea::toggleSettings()
{
    if (m_selectedSection == PrimarySection::settings)
        closeSettings();
    else
        openSettings();
}

std::optional<MacSettingsSection> WorkspaceArea::takeSettingsLandingSection()
{
    // Taking empties the field, so a later opening without a landing page does not reuse this one.
    return std::exchange(m_settingsLandingSection, std::nullopt);
}

QCoro::Task<> WorkspaceArea::navigateToLocation(ZelmorLocation location)
{
    const QPointer<WorkspaceArea> self(this);
    if (location.kind == ZelmorLocation::Kind::section) {
        if (location.section == PrimarySection::settings) {
            openSettings(std::nullopt);
            co_return;
        }
        if (m_selectedSection == PrimarySection::settings)
            closeSettings();
        setSelectedSection(location.section);
        // The record runs after this turn, when the selection is cleared: going to the worktrees
        // section is then recorded as the section, not as the worktree selected until now.
        scheduleNavigationRecord();
        m_ports->clearSelection();
        co_return;
    }

    const QList<Worktree> worktrees = m_ports->worktrees();
    const auto found = std::find_if(
        worktrees.cbegin(), worktrees.cend(), [&](const Worktree& worktree) { return worktree.id == location.id; });
    // A worktree no longer listed leaves everything as it is, with settings still open if they
    // were.
    if (found == worktrees.cend())
        co_return;
    const Worktree worktree = *found;
    if (m_selectedSection == PrimarySection::settings)
        closeSettings();
    const std::optional<Worktree> selected = m_ports->selectedWorktree();
    if (!selected || selected->id != worktree.id) {
        QCoro::Task<> select = m_ports->selectWorktree(worktree);
        co_await std::move(select);
        // Selecting may take long enough for the area to be destroyed, and the lines below use its
        // members.
        if (!self)
            co_return;
    } else if (m_selectedSection != PrimarySection::worktrees) {
        // The right worktree is already selected behind another section, so only the section has
        // to change.
        setSelectedSection(PrimarySection::worktrees);
        scheduleNavigationRecord();
    }
    // A place without a chat ends here, with whichever chat is selected by now.
    if (!location.chatId)
        co_return;
    const std::optional<Chat> selectedChat = m_ports->selectedChat();
    if (selectedChat && selectedChat->id == *location.chatId)
        co_return;
    const QList<Chat> chats = m_ports->worktreeChats(worktree.id);
    // If the chat is no longer listed, the loop ends without a match and the worktree stays shown.
    // After selectChat no member is used, so `self` needs no second check.
    for (const Chat& chat : chats) {
        if (chat.id == *location.chatId) {
            // The conversation comes to the front of the workspace tabs, then the chat opens.
            m_ports->putConversationInFront();
            QCoro::Task<> open = m_ports->selectChat(chat);
            co_await std::move(open);
            co_return;
        }
    }
}

} // namespace zelmor
