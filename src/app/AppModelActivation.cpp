// Activation of the window: the reconcile of the selected organisation with
// the service, throttled while realtime is up, and the system's wake.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "app/ModelErrors.h"
#include "app/WorkspaceModelHooks.h"
#include "core/Clock.h"
#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QPointer>

namespace zelmor {

namespace {

// The least time between two reconciles while the realtime connection is up.
constexpr qint64 reconcileInterval = 20'000;

// Taking the areas, client and ids by value keeps them in this coroutine's own frame, so they last
// until the fetch has ended even if the model is destroyed while it waits.
QCoro::Task<OrgShellLoad> fetchLists(
    std::shared_ptr<ModelAreas> areas, std::shared_ptr<const APIClient> api, QString orgId, QStringList repoIds)
{
    QCoro::Task<OrgShellLoad> fetch = areas->fetchOrgShell(std::move(api), std::move(orgId), std::move(repoIds), {});
    co_return co_await std::move(fetch);
}

} // namespace

// Raised by each activation outside demo mode. A reconcile carries the value it started with and
// counts as outdated once the two differ.
qint64 AppModel::lifecycleGeneration() const
{
    return m_workspace->lifecycleGeneration;
}

bool AppModel::applicationActive() const
{
    return m_workspace->applicationActive;
}

void AppModel::handleWake()
{
    m_areas->refreshLocalWorkerApi(this);
}

// Reconnects the local workers first, then takes one of two paths: an owed session load runs
// whole, otherwise the workspace is reconciled. Demo mode leaves before any state changes.
QCoro::Task<> AppModel::handleAppActivation()
{
    if (m_isDemo)
        co_return;
    m_areas->reconnectLocalWorkers(this);
    // Raised before the first suspension, so a reconcile still waiting from an earlier activation
    // sees the change. If that one began with 4 and this makes it 5, the lists it fetched are
    // dropped.
    const qint64 generation = ++m_workspace->lifecycleGeneration;
    m_workspace->applicationActive = true;
    const QPointer<AppModel> self(this);
    if (m_sessionLoadOwed && m_tokenBox->read()) {
        // The session never loaded (the service could not be reached): the
        // whole load runs now, device proof included, instead of a reconcile.
        // One catch-up at a time: a second activation meanwhile starts none,
        // and a failure owes the load again.
        m_sessionLoadOwed = false;
        cancelSessionRetry();
        QCoro::Task<> load = bootstrap(m_epochBox->read(), false);
        co_await std::move(load);
        co_return;
    }
    if (m_signIn->phase() != AppPhase::workspace)
        co_return;

    const quint64 epoch = m_epochBox->read();
    // A local share keeps the areas alive across the waits below, whatever happens to the model.
    const std::shared_ptr<ModelAreas> areas = m_areas;
    QCoro::Task<> flush = areas->flushPushCleanupTombstone(this, epoch);
    co_await std::move(flush);
    // The model may be gone after the wait, so `self` has to be tested before any member is read.
    if (!self || m_epochBox->read() != epoch)
        co_return;
    QCoro::Task<> reconcile = reconcileOnActivation(generation, epoch);
    co_await std::move(reconcile);
}

// Fetches the organisation's lists and applies them, connects realtime if there is no client, then
// renews the selected worktree and chat from the new lists. What it compares against later is
// noted before the first wait, because the selection can change meanwhile.
QCoro::Task<> AppModel::reconcileOnActivation(qint64 generation, quint64 epoch)
{
    if (m_isDemo || m_epochBox->read() != epoch || !orgHooks().selectedOrg())
        co_return;
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ModelAreas> areas = m_areas;
    const QString orgId = orgHooks().selectedOrg()->id;
    const std::optional<QString> worktreeId = m_scope->worktrees.selectedWorktree()
        ? std::optional<QString>(m_scope->worktrees.selectedWorktree()->id)
        : std::nullopt;
    const std::optional<QString> chatId
        = m_scope->chats.selectedChat() ? std::optional<QString>(m_scope->chats.selectedChat()->id) : std::nullopt;
    // Read before the fetch, so `applyOrgLists` receives the revision from when the lists were
    // requested, not from when they arrived.
    const quint64 revision = areas->realtimeRevision(this);

    const std::optional<qint64>& lastAt = m_scope->realtime.lastActivationReconcileAt;
    // With the last reconcile at 100,000 ms, an activation at 115,000 stops here and one at
    // 120,000 goes on. Without a client, a live connection or an earlier reconcile there is no
    // throttling.
    if (m_scope->realtime.client && m_scope->session.connection() == ConnectionState::connected && lastAt
        && m_clock->nowMilliseconds() - *lastAt < reconcileInterval)
        co_return;

    // Everything below applies only to the session, activation and organisation it began in.
    const auto current = [self, epoch, generation, orgId] {
        if (!self || self->m_epochBox->read() != epoch || !self->m_workspace->applicationActive
            || self->m_workspace->lifecycleGeneration != generation)
            return false;
        const std::optional<Org>& selected = self->orgHooks().selectedOrg();
        return selected && selected->id == orgId;
    };

    QStringList repoIds;
    for (const Repo& repo : orgHooks().repos())
        repoIds.append(repo.id);
    OrgShellLoad lists;
    std::exception_ptr failure;
    QCoro::Task<OrgShellLoad> fetch = fetchLists(areas, m_api, orgId, repoIds);
    try {
        lists = co_await std::move(fetch);
    } catch (...) {
        // C++ allows no `co_await` inside a catch handler, so the error is kept and dealt with
        // after the block.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCancellationError(failure) || m_epochBox->read() != epoch)
            co_return;
        QCoro::Task<bool> ending = endSessionIfUnauthorized(failure, epoch);
        const bool ended = co_await std::move(ending);
        if (!self || ended || m_epochBox->read() != epoch)
            co_return;
        m_signIn->notice.set(AppNotice::make(localizedDescription(failure)));
        co_return;
    }
    if (!current())
        co_return;

    // Stamped only once lists have arrived for a session that is still current, so a failed
    // attempt does not hold back the next activation.
    m_scope->realtime.lastActivationReconcileAt = m_clock->nowMilliseconds();
    areas->applyOrgLists(this, std::move(lists), revision);
    if (!m_scope->worktrees.worktreesLoaded())
        m_scope->worktrees.worktreesLoaded.set(true);
    m_scope->worktrees.sidebarEnrichmentGeneration.set(m_scope->worktrees.sidebarEnrichmentGeneration() + 1);

    // The realtime connection.
    if (!m_scope->realtime.client) {
        m_scope->realtime.listsFreshAt = m_clock->nowMilliseconds();
        // Follows the area of this session: if the session's areas are replaced during the wait it
        // becomes null, and a later session's client is not taken by mistake.
        const QPointer<RealtimeArea> realtime(&m_scope->realtime);
        QCoro::Task<> connecting = areas->connectRealtime(this, orgId);
        co_await std::move(connecting);
        if (!self)
            co_return;
        if (!current()) {
            // The connection made here is given up, in the session it was made for.
            const std::shared_ptr<RealtimeConnection> made
                = realtime ? std::exchange(realtime->client, nullptr) : nullptr;
            // The client has already been taken out of the area, and this local share keeps the
            // connection alive until its stop has finished.
            if (made) {
                QCoro::Task<> stopping = made->stop();
                co_await std::move(stopping);
            }
            co_return;
        }
        QCoro::Task<> resubscribing = areas->resubscribeChats(this);
        co_await std::move(resubscribing);
        if (!self || !current())
            co_return;
    } else if (m_scope->session.connection() != ConnectionState::connected) {
        co_return;
    }

    // The selected worktree and chat, if they are still the ones noted.
    const std::optional<Worktree> selected = m_scope->worktrees.selectedWorktree();
    // Continues only if the selection is the one noted before the fetch; a worktree chosen
    // meanwhile is left alone.
    if (!selected || !worktreeId || selected->id != *worktreeId)
        co_return;
    for (const Worktree& worktree : m_scope->worktrees.worktrees()) {
        if (worktree.id != selected->id)
            continue;
        // The selection is a separate copy of the list's entry, so it is replaced when the fetched
        // one differs. Equal values cause neither a write nor a navigation record.
        if (worktree != *selected) {
            m_scope->worktrees.selectedWorktree.set(worktree);
            scheduleNavigationRecordOn(workspaceHooks());
        }
        break;
    }
    const std::optional<Chat> selectedChat = m_scope->chats.selectedChat();
    if (!chatId || !selectedChat || selectedChat->id != *chatId)
        co_return;
    // A worktree without an entry yields an empty list, so the loop does nothing and the selected
    // chat stays as it is.
    for (const Chat& chat : chatsHooks().chatsByWorktree().value(selected->id)) {
        if (chat.id != *chatId)
            continue;
        if (chat != *selectedChat) {
            m_scope->chats.selectedChat.set(chat);
            scheduleNavigationRecordOn(workspaceHooks());
        }
        break;
    }
}

} // namespace zelmor
