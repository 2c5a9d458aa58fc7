// The saved shell's ports over the model.

#include "app/AppModel.h"
#include "app/ChatHistoryModelHooks.h"
#include "app/ChatsModelHooks.h"
#include "app/ModelDefaultsKeys.h"
#include "app/OrganisationModelHooks.h"
#include "app/RealtimeModelHooks.h"
#include "app/SessionArea.h"
#include "app/SessionScope.h"
#include "app/SignInArea.h"
#include "app/WorkspaceModelHooks.h"
#include "app/WorktreesModelHooks.h"
#include "core/Clock.h"
#include "core/DefaultsStore.h"
#include "features/chats/ChatsArea.h"
#include "features/workspace/SavedShellArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCaching.h"
#include "networking/SessionEpochBox.h"
#include "platform/Signposts.h"

#include <QPointer>

namespace zelmor {

namespace {

// Adapter through which the saved shell is read from and restored into the model. The const half
// gathers what a saved shell needs, such as user, worktrees, chat and snapshot, and the setters
// write the same kinds of state back to the areas that own them.
class AppModelSavedShellPorts final : public SavedShellPorts {
public:
    explicit AppModelSavedShellPorts(AppModel* model)
        : m_model(model)
    { }

    bool isDemo() const override { return m_model && m_model->isDemo(); }
    quint64 epoch() const override { return m_model ? m_model->epochBox()->read() : 0; }
    qint64 nowMilliseconds() const override { return m_model->clock().nowMilliseconds(); }
    // Reports that a cache object exists, which is a separate question from canUseEventCache,
    // where the model applies its own test.
    bool hasEventCache() const override { return m_model && m_model->eventCache(); }
    std::shared_ptr<EventCaching> eventCaching() const override { return m_model ? m_model->eventCaching() : nullptr; }
    bool canUseEventCache() const override { return m_model && m_model->canUseEventCache(); }
    quint64 cacheGeneration() const override { return m_model ? m_model->cacheGeneration() : 0; }
    // The key is built from the server origin, so credentials stored for two origins do not answer
    // for each other. The optional is empty when nothing is stored.
    std::optional<QString> storedCredentialUser() const override
    {
        return m_model->defaults().stringValue(defaults_keys::credentialUser(m_model->origin().string));
    }
    // Unlike the credential user, this key is a constant, so one value is shared by all origins.
    std::optional<QString> eventCacheOrg() const override
    {
        return m_model->defaults().stringValue(defaults_keys::eventCacheOrg);
    }
    AppPhase phase() const override { return m_model->phase(); }

    OrganisationModelHooks& organisation() const override
    {
        return m_model->areaRegistry().get<OrganisationModelHooks>();
    }
    ChatsModelHooks& chats() const override { return m_model->areaRegistry().get<ChatsModelHooks>(); }

    std::optional<User> user() const override { return m_model->user(); }
    UserPreferences preferences() const override { return m_model->preferences(); }
    QList<Worktree> worktrees() const override { return m_model->area<WorktreesArea>().worktrees(); }
    bool worktreesLoaded() const override { return m_model->area<WorktreesArea>().worktreesLoaded(); }
    std::optional<Worktree> selectedWorktree() const override
    {
        return m_model->area<WorktreesArea>().selectedWorktree();
    }
    // A worktree counts as a pending task when its id is in the worktrees area's pending set.
    bool isPendingTask(const QString& worktreeId) const override
    {
        return m_model->area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktreeId);
    }
    // Tests the model first and reports no chat when it is gone.
    std::optional<Chat> selectedChat() const override
    {
        return m_model ? m_model->area<ChatsArea>().selectedChat() : std::nullopt;
    }
    std::optional<SnapshotSummary> snapshot() const override { return m_model->area<WorktreesArea>().snapshot(); }

    void setUser(const User& user) override { m_model->setUser(user); }
    void setPreferences(const UserPreferences& preferences) override { m_model->setPreferences(preferences); }
    // Replaces the whole list and does not merge. Marking the list as loaded is a separate step,
    // markWorktreesLoaded.
    void setWorktrees(const QList<Worktree>& worktrees) override
    {
        m_model->area<WorktreesArea>().replaceWorktrees(worktrees);
    }
    void markWorktreesLoaded() override { m_model->area<WorktreesArea>().setWorktreesLoaded(true); }
    void setConnection(ConnectionState state) override { m_model->area<RealtimeModelHooks>().setConnection(state); }
    void setPhase(AppPhase phase) override { m_model->setPhase(phase); }
    // Closes the cold-start measurement; the interval and the name must match those it was opened
    // with.
    void endLaunchInterval() override
    {
        endPerfInterval(PerfInterval::coldStartToFirstUsefulPaint, QStringLiteral("launch"));
    }
    // Without a workspace area the section is dropped, and nothing remembers it for later.
    void setSelectedSection(PrimarySection section) override
    {
        if (WorkspaceModelHooks* workspace = m_model->areaRegistry().find<WorkspaceModelHooks>())
            workspace->setSelectedSection(section);
    }
    void scheduleNavigationRecord() override
    {
        if (m_model)
            scheduleNavigationRecordOn(m_model->areaRegistry().find<WorkspaceModelHooks>());
    }
    void setSelectedWorktree(const Worktree& worktree) override
    {
        m_model->area<WorktreesArea>().setSelectedWorktree(worktree);
    }
    // Writes the summary twice: under its worktree's id through the hooks, then as the snapshot
    // now shown. Skipping the first would leave the per-worktree record behind what is on screen.
    void showSnapshotSummary(const SnapshotSummary& summary, const QString& worktreeId) override
    {
        m_model->area<WorktreesModelHooks>().storeSnapshotSummary(summary, worktreeId);
        m_model->area<WorktreesArea>().setSnapshot(summary);
    }
    // Restores a chat together with the memory of it. For worktree w1 and chat c1, c1 becomes the
    // last chat of w1 and the previous chat, and then the selection.
    void setSelectedChat(const QString& worktreeId, const Chat& chat) override
    {
        WorktreesArea& worktrees = m_model->area<WorktreesArea>();
        // Both memories are written before the selection changes, so code that reacts to the new
        // selection finds them in place.
        worktrees.rememberLastSelectedChat(worktreeId, chat.id);
        worktrees.rememberPreviousChat(chat.id);
        m_model->area<ChatsArea>().setSelectedChat(chat);
    }
    // The predicate moves into the load, so whatever it captures has to stay valid for as long as
    // the load may call it.
    QCoro::Task<> loadChatEvents(QString chatId, quint64 epoch, std::function<bool()> isCurrent) override
    {
        return m_model->area<ChatHistoryModelHooks>().loadChatEvents(std::move(chatId), epoch, std::move(isCurrent));
    }

private:
    QPointer<AppModel> m_model;
};

} // namespace

// The area receives sole ownership of the ports, while the ports refer to the model weakly.
std::unique_ptr<SavedShellArea> makeSavedShellArea(AppModel& model)
{
    return std::make_unique<SavedShellArea>(std::make_unique<AppModelSavedShellPorts>(&model));
}

} // namespace zelmor
