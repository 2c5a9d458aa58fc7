/*
 * Keeps the terminal sessions of the selected worktree and turns user actions, timer expiries and
 * connection changes into realtime frames and status changes. The mutable state sits in m_session,
 * and the ports object supplies the worker, worktree, connection and cache. A session created
 * under the second lifecycle (createdV2) has an id chosen here, can be detached, attached again
 * and cached; a legacy one is opened through a one-at-a-time queue and fails when the connection
 * ends. Coroutines hold QPointers and check their conditions again after a wait, because the
 * worktree, the session or this object may be gone by then. Switching worktree runs suspend before
 * restore, since restore acts on an empty session list only.
 */
#include "features/terminals/TerminalsArea.h"

#include "app/DetachedTask.h"
#include "app/LocalHostIdentity.h"
#include "app/ModelHelpers.h"
#include "core/Clock.h"
#include "core/GuiThread.h"
#include "features/terminals/TerminalSessionCache.h"
#include "features/terminals/TerminalsDemoData.h"
#include "networking/RealtimeClientFrames.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringDecoder>

namespace zelmor {

namespace {

// Needed where the terminal.create frame is put together by hand in startTerminalSession: a size
// outside the protocol's limits is moved to the nearest limit instead of being sent as it is.
qint64 clampedTerminalCells(qint64 value)
{
    return std::clamp<qint64>(value, realtime::minimumTerminalCells, realtime::maximumTerminalCells);
}

// Live means attached or on the way to being attached. Opening is not included, so a caller that
// also cares about a terminal still being created has to test for it separately, as
// realtimeDisconnected does.
bool isLiveTerminalStatus(TerminalStatus::Case status)
{
    using Case = TerminalStatus::Case;
    return status == Case::attaching || status == Case::recovering || status == Case::open;
}

} // namespace

// A null timers argument selects the Qt timers, so a caller can pass its own to control time. The
// clock is not owned here and its raw pointer goes on to each session made by makeSession, so it
// has to outlive them.
TerminalsArea::TerminalsArea(
    std::unique_ptr<TerminalsPorts> ports, std::shared_ptr<TerminalTimers> timers, const Clock* clock, Timings timings)
    : m_ports(std::move(ports))
    , m_timers(timers ? std::move(timers) : std::make_shared<QtTerminalTimers>())
    , m_clock(clock)
    , m_timings(timings)
{
    ZELMOR_ASSERT_GUI_THREAD();
    // The slot returns at once outside demo mode; there, suspendWorktreeTerminals and
    // restoreWorktreeTerminals have to be called from elsewhere.
    connect(this, &TerminalsArea::selectedWorktreeChanged, this, &TerminalsArea::followDemoWorktree);
}

TerminalsArea::~TerminalsArea()
{
    // The ports and timers are still alive in the destructor body, and endSession needs both to
    // cancel timers and drop transports.
    endSession();
}

void TerminalsArea::spawn(QCoro::Task<> task)
{
    detachTask(std::move(task));
}

void TerminalsArea::send(const QJsonObject& frame)
{
    m_ports->sendRealtime(frame);
}

// ---- queries ------------------------------------------------------------------

bool TerminalsArea::terminalV2Enabled() const
{
    // Both ends have to agree: the server flag, an online worker and all six worker features. One
    // missing feature, or a worker that goes offline, makes the whole answer false, and callers
    // then take the legacy path or leave the session detached.
    if (!m_ports->serverTerminalV2())
        return false;
    const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
    if (!worker || worker->status != WorkerStatus::online || !worker->capabilities || !worker->capabilities->terminal)
        return false;
    const WorkerCapabilities::Terminal& terminal = *worker->capabilities->terminal;
    return terminal.lifecycleV2 && terminal.binaryFramesV1 && terminal.ansiSnapshotV1 && terminal.ackCreditV1
        && terminal.resizeLeaseV1 && terminal.encryptedHistoryV1;
}

std::optional<QString> TerminalsArea::selectedWorktreeId() const
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    return worktree ? std::optional<QString>(worktree->id) : std::nullopt;
}

// Returns null for an unknown id. The pointer is valid until the session is dropped, so code that
// waits in between keeps it in a QPointer or looks the id up again.
TerminalWorkspaceSession* TerminalsArea::session(const QUuid& id) const
{
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->id == id)
            return candidate;
    }
    return nullptr;
}

// The stored id is optional, and an empty optional equals no string, so a session that has no
// terminal yet is never returned, not even for an empty terminalId.
TerminalWorkspaceSession* TerminalsArea::sessionWithTerminal(const QString& terminalId) const
{
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->state().terminalId == terminalId)
            return candidate;
    }
    return nullptr;
}

TerminalWorkspaceSession* TerminalsArea::selectedTerminalSession() const
{
    return m_session.selectedTerminalSessionID ? session(*m_session.selectedTerminalSessionID) : nullptr;
}

TerminalWorkspaceSession* TerminalsArea::selectedWorkspaceTerminal() const
{
    if (!m_session.selectedWorkspaceTerminalID)
        return nullptr;
    // The id may have gone stale or may name an inspector session; both count as no workspace
    // terminal being selected.
    TerminalWorkspaceSession* found = session(*m_session.selectedWorkspaceTerminalID);
    return found && found->isWorkspaceTab ? found : nullptr;
}

// Keeps the order of the session list. That matters because the first entry becomes the selection
// when the selected session is closed or none is selected.
QList<TerminalWorkspaceSession*> TerminalsArea::inspectorTerminalSessions() const
{
    QList<TerminalWorkspaceSession*> out;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (!candidate->isWorkspaceTab)
            out.append(candidate);
    }
    return out;
}

QList<TerminalWorkspaceSession*> TerminalsArea::inspectorScriptSessions() const
{
    QList<TerminalWorkspaceSession*> out;
    for (TerminalWorkspaceSession* candidate : inspectorTerminalSessions()) {
        if (candidate->isScript())
            out.append(candidate);
    }
    return out;
}

QList<TerminalWorkspaceSession*> TerminalsArea::inspectorShellSessions() const
{
    QList<TerminalWorkspaceSession*> out;
    for (TerminalWorkspaceSession* candidate : inspectorTerminalSessions()) {
        if (!candidate->isScript())
            out.append(candidate);
    }
    return out;
}

QList<TerminalWorkspaceSession*> TerminalsArea::workspaceTerminalSessions() const
{
    QList<TerminalWorkspaceSession*> out;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->isWorkspaceTab)
            out.append(candidate);
    }
    return out;
}

WorktreeScriptSet TerminalsArea::selectedWorktreeScripts() const
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree)
        return {};
    return m_session.scriptsByWorktree.value(worktree->id);
}

bool TerminalsArea::selectedWorktreeIsProvisioning() const
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    return worktree && worktree->status == WorktreeStatus::provisioning;
}

// Shells in the inspector and in workspace tabs share one limit, while script sessions are free.
// With a limit of 8, five inspector shells, three workspace shells and any number of scripts leave
// no room for another shell.
bool TerminalsArea::canOpenShellTerminal() const
{
    int shells = 0;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (!candidate->isScript())
            ++shells;
    }
    return shells < maximumShellSessions;
}

// Stricter than the limit alone: outside demo mode the second lifecycle must be usable.
// openTerminal asks this for workspace tabs only, so an inspector shell can still be opened the
// legacy way.
bool TerminalsArea::canOpenTerminal() const
{
    if (!canOpenShellTerminal())
        return false;
    if (m_ports->isDemo())
        return true;
    const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
    return terminalV2Enabled() && worker && worker->status == WorkerStatus::online;
}

bool TerminalsArea::canLaunchAgentTerminal(const QString& providerId) const
{
    const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
    if (!worker || !worker->capabilities)
        return false;
    // A demo has no real launch to perform, so only the provider's readiness counts there.
    // Elsewhere an absent providerLaunchV1 flag is read as not supported.
    if (!m_ports->isDemo()) {
        const auto& terminal = worker->capabilities->terminal;
        if (!terminal || !terminal->providerLaunchV1.value_or(false))
            return false;
    }
    for (const ProviderStatusInfo& provider : worker->capabilities->providers) {
        // The first entry with this id decides; a provider that is listed but not ready gives the
        // same answer as one that is not listed.
        if (provider.providerId.rawValue == providerId)
            return provider.readiness == QLatin1String("ready");
    }
    return false;
}

bool TerminalsArea::workerSupportsProjectScripts() const
{
    const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
    return worker && worker->capabilities && worker->capabilities->projectScripts.value_or(false);
}

// ---- the session list -------------------------------------------------------------

TerminalWorkspaceSession* TerminalsArea::makeSession(
    qint64 number, std::optional<QString> program, bool isWorkspaceTab, TerminalSessionState state)
{
    // The new session is a child of this object but is not in the list yet, and its surface has no
    // handlers. The caller binds the surface first and then publishes the list.
    auto* created = new TerminalWorkspaceSession(number, std::move(program), isWorkspaceTab, std::move(state), m_clock);
    created->setParent(this);
    return created;
}

// Replaces the whole list and announces it once. Sessions missing from the new list are not
// deleted here; whoever removed them calls dropSession.
void TerminalsArea::publishSessions(QList<TerminalWorkspaceSession*> sessions)
{
    m_session.sessions = std::move(sessions);
    emit terminalSessionsChanged();
}

void TerminalsArea::dropSession(TerminalWorkspaceSession* dropped)
{
    // The handlers go first because the surface lives on until the event loop runs the deferred
    // deletion, and input or a resize in that gap must not reach a closed session. The deferral
    // also keeps the pointer usable for code further up the stack.
    dropped->surface()->onInput = {};
    dropped->surface()->onResize = {};
    dropped->deleteLater();
}

void TerminalsArea::setSelectedTerminalSessionID(std::optional<QUuid> id)
{
    if (m_session.selectedTerminalSessionID == id)
        return;
    m_session.selectedTerminalSessionID = id;
    emit selectionChanged();
}

// A state with no terminal id and createdV2 false, tied to the worktree selected at this moment.
// Without a selected worktree the worktree id stays empty, and startTerminalSession refuses such a
// session.
TerminalSessionState TerminalsArea::freshState(TerminalStatus status) const
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    return TerminalSessionState(
        std::nullopt, worktree ? std::optional<QString>(worktree->id) : std::nullopt, std::move(status), false);
}

void TerminalsArea::selectTerminalSession(const QUuid& id)
{
    if (!session(id))
        return;
    setSelectedTerminalSessionID(id);
    // This has an effect on script sessions only; a selected shell is connected by
    // prepareInspectorTerminal or by a retry.
    spawn(attachSelectedTerminal());
}

// ---- opening, starting, attaching -------------------------------------------------

QCoro::Task<> TerminalsArea::openTerminal(int columns, int rows, std::optional<QString> program, bool isWorkspaceTab)
{
    // Creates the session, shows it at once as closed, and then starts it, so the tab is visible
    // while the worker is still being asked. Requests that are not allowed end without a message.
    if (isWorkspaceTab && !canOpenTerminal())
        co_return;
    if (program) {
        if (*program != QLatin1String("claude") && *program != QLatin1String("codex"))
            co_return;
        if (!canLaunchAgentTerminal(*program))
            co_return;
    }
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    // The shell limit is asked again because an inspector terminal has not passed canOpenTerminal
    // above. A worktree still being provisioned cannot host a terminal yet.
    if (!worktree || worktree->status == WorktreeStatus::provisioning || !canOpenShellTerminal())
        co_return;

    TerminalWorkspaceSession* created
        = makeSession(m_session.nextTerminalNumber, program, isWorkspaceTab, freshState(TerminalStatus::closed()));
    ++m_session.nextTerminalNumber;
    // Bound before the list is published, so a view that reacts to the signal finds a surface
    // whose input already leads somewhere.
    bindTerminalSurface(created);
    QList<TerminalWorkspaceSession*> sessions = m_session.sessions;
    sessions.append(created);
    publishSessions(std::move(sessions));
    if (isWorkspaceTab) {
        selectWorkspaceTerminalTab(created->id);
    } else {
        setSelectedTerminalSessionID(created->id);
    }
    QCoro::Task<> step1 = startTerminalSession(created, columns, rows);
    co_await std::move(step1);
}

// Picks one of several ways to bring a session up: a local demo, the legacy queue, attaching to a
// terminal that already exists, or creating a new one. The target is a QPointer because the
// session can be closed while the coroutine waits.
QCoro::Task<> TerminalsArea::startTerminalSession(QPointer<TerminalWorkspaceSession> target, int columns, int rows)
{
    QPointer<TerminalsArea> self(this);
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    // A session may only be started for the worktree it belongs to. If the selection has moved on,
    // starting it would open a terminal in the wrong directory tree.
    if (!target || !worktree || !target->state().worktreeId || *target->state().worktreeId != worktree->id
        || worktree->status == WorktreeStatus::provisioning)
        co_return;

    if (m_ports->isDemo()) {
        target->surface()->reset();
        TerminalSessionState state = freshState(TerminalStatus::open());
        // The id follows the session number, so session 3 becomes demo-terminal-3. Nothing is
        // sent; the prompt is written straight to the surface.
        state.terminalId = QStringLiteral("demo-terminal-") + QString::number(target->number);
        target->setState(state);
        target->surface()->writeOutput(QStringLiteral("Zelmor terminal ") + QString::number(target->number)
            + QStringLiteral(" \u00B7 ") + worktree->name + QStringLiteral("\r\n$ "));
        co_return;
    }
    if (m_ports->connection() != ConnectionState::connected) {
        // Detached rather than failed, because the lack of a connection says nothing about the
        // terminal itself and a later attach or start can still pick it up.
        target->setStatus(TerminalStatus::detached());
        co_return;
    }
    const bool v2 = terminalV2Enabled();
    // A terminal made under the second lifecycle cannot be reopened by the legacy frames. It keeps
    // its id and waits as detached until the worker offers the needed features again.
    if (target->state().createdV2 && !v2) {
        target->setStatus(TerminalStatus::detached());
        co_return;
    }
    if (!v2) {
        // The legacy open frame has no place for a program, so going on would start a plain shell
        // where an agent was asked for.
        if (target->program) {
            target->setStatus(
                TerminalStatus::failed(QStringLiteral("Update the worker to launch Claude or Codex terminals.")));
            co_return;
        }
        // The fresh state drops any earlier terminal id before the session joins the queue. If
        // another legacy open is under way, this one waits, and it is later opened with its own
        // surface's size instead of the size passed here.
        target->surface()->reset();
        target->setState(freshState(TerminalStatus::opening()));
        m_session.queuedTerminalSessionIDs.append(target->id);
        QCoro::Task<> step2 = openNextQueuedTerminal(columns, rows);
        co_await std::move(step2);
        co_return;
    }
    // The id is chosen on this side before anything is sent. One that is already there is kept, so
    // a retry after an unanswered create names the same terminal and does not invent a second one.
    if (!target->state().terminalId) {
        TerminalSessionState state = target->state();
        state.terminalId = makeTerminalID();
        target->setState(state);
    }
    // createdV2 means the terminal was already created under the second lifecycle, so it is
    // attached to; another create for the same id would be wrong.
    if (target->state().createdV2) {
        QCoro::Task<> step3 = attachTerminal(target);
        co_await std::move(step3);
        if (self)
            scheduleTerminalPersist();
        co_return;
    }
    target->surface()->reset();
    target->setStatus(TerminalStatus::opening());
    const QString terminalId = *target->state().terminalId;
    const QString worktreeId = worktree->id;
    // The shell should start at the size it will be shown in, so the view gets a limited time to
    // measure itself. Ids are copied beforehand to compare with afterwards.
    QCoro::Task<> step4 = target->surface()->waitForMeasuredViewport(m_timings.viewportWait);
    co_await std::move(step4);
    if (!self || !target || !self->m_session.sessions.contains(target.data()))
        co_return;
    // During the wait the user may have switched worktree, closed the tab or retried. Unless
    // worktree, terminal id and the opening status are all as before, another path owns the
    // session now and a create frame sent here would be a stray one.
    const std::optional<Worktree> now = m_ports->selectedWorktree();
    if (!now || now->id != worktreeId || target->state().terminalId != terminalId
        || target->state().status.statusCase() != TerminalStatus::Case::opening)
        co_return;
    TerminalSurfaceStore* surface = target->surface();
    // A measured viewport wins over the caller's numbers. If prepareInspectorTerminal asked for
    // 100 by 32 and the surface measured 140 by 40, then 140 by 40 is sent; without a measurement
    // 100 by 32 stands.
    const int requestColumns = surface->hasMeasuredViewport() ? surface->columns() : columns;
    const int requestRows = surface->hasMeasuredViewport() ? surface->rows() : rows;
    if (m_ports->hasRealtime()) {
        QJsonObject frame {
            { QStringLiteral("type"), QStringLiteral("terminal.create") },
            { QStringLiteral("requestId"), realtime::newRequestId() },
            { QStringLiteral("terminalId"), terminalId },
            { QStringLiteral("worktreeId"), worktreeId },
            { QStringLiteral("cols"), clampedTerminalCells(requestColumns) },
            { QStringLiteral("rows"), clampedTerminalCells(requestRows) },
        };
        if (target->program)
            frame.insert(QStringLiteral("program"), *target->program);
        send(frame);
    }
    // The save is delayed, and it takes in a session only once createdV2 is set. A create that has
    // not been confirmed by the time the timer fires is therefore left out of the cache.
    scheduleTerminalPersist();
}

// Asks the worker for an existing terminal, handing over the last sequence number this session
// holds, and starts the timeout that repeats the request. If a condition is missing it returns
// without touching the status, so callers may invoke it for sessions that turn out not to qualify.
QCoro::Task<> TerminalsArea::attachTerminal(QPointer<TerminalWorkspaceSession> target)
{
    if (!target || !terminalV2Enabled() || m_ports->connection() != ConnectionState::connected
        || !target->state().terminalId || !target->state().createdV2)
        co_return;
    target->setStatus(TerminalStatus::attaching());
    if (m_ports->hasRealtime()) {
        send(realtime::attachTerminalFrame(realtime::newRequestId(), *target->state().terminalId,
            target->state().lastSequence, QStringLiteral("visible")));
        armAttachTimeout(target);
    }
}

// Makes the session's watch entry on first use and keeps its counters when there is one, so
// repeated attempts add up. The old timer is cancelled first, leaving one attach timeout per
// session. The callback carries the id, not the pointer, because the session may be closed before
// it fires.
void TerminalsArea::armAttachTimeout(TerminalWorkspaceSession* target)
{
    AttachWatch& watch = m_session.attachWatches[target->id];
    m_timers->cancel(watch.timeout);
    QPointer<TerminalsArea> self(this);
    const QUuid sessionId = target->id;
    watch.timeout = m_timers->start(m_timings.attachTimeout, [self, sessionId] {
        if (self)
            self->attachTimedOut(sessionId);
    });
}

// Counts the unanswered request, then either asks again or gives up. With attachAttempts at 3, the
// first and second timeout raise the count to 1 and 2 and attach again; the third makes it 3,
// which is no longer below the limit, and the session fails.
void TerminalsArea::attachTimedOut(const QUuid& sessionId)
{
    const auto found = m_session.attachWatches.find(sessionId);
    if (found == m_session.attachWatches.end())
        return;
    // The timer has fired, so its handle is void. A handle left here would keep settleAttachWatch
    // from ever finding the entry idle.
    found->timeout = 0;
    TerminalWorkspaceSession* target = session(sessionId);
    if (!target) {
        forgetAttachWatch(sessionId);
        return;
    }
    using Case = TerminalStatus::Case;
    const Case status = target->state().status.statusCase();
    // The session was opened, detached or ended in the meantime, so the timeout no longer means
    // anything and the status must stay.
    if (status != Case::attaching && status != Case::recovering)
        return;
    // No answer is not a refusal: the attachment is asked for again, and
    // only after the last unanswered one does the terminal fail.
    if (++found->unanswered < attachAttempts) {
        spawn(attachTerminal(target));
        return;
    }
    forgetAttachWatch(sessionId);
    m_session.reattachingSessions.remove(sessionId);
    target->setStatus(TerminalStatus::failed(QStringLiteral("The worker did not open this terminal. Try again.")));
}

// Clears one half of the watch. An answer stops the timeout and resets the unanswered count; the
// other call resets the count of reattaches. The entry goes once no timer and no reattach count is
// left: with reattaches at 2, an answer keeps the entry so the count survives, and a later call
// with answered false removes it.
void TerminalsArea::settleAttachWatch(const QUuid& sessionId, bool answered)
{
    const auto found = m_session.attachWatches.find(sessionId);
    if (found == m_session.attachWatches.end())
        return;
    if (answered) {
        m_timers->cancel(found->timeout);
        found->timeout = 0;
        found->unanswered = 0;
    } else {
        found->reattaches = 0;
    }
    if (found->timeout == 0 && found->reattaches == 0 && found->delayedReattach == 0)
        m_session.attachWatches.erase(found);
}

// Removes the entry before cancelling its two timers, so the counters are lost too and the next
// attach starts counting from zero. For an unknown id, take returns a default entry.
void TerminalsArea::forgetAttachWatch(const QUuid& sessionId)
{
    const AttachWatch watch = m_session.attachWatches.take(sessionId);
    m_timers->cancel(watch.timeout);
    m_timers->cancel(watch.delayedReattach);
}

void TerminalsArea::forgetAllAttachWatches()
{
    // The keys are copied because each pass removes an entry from the map being walked.
    const QList<QUuid> sessionIds = m_session.attachWatches.keys();
    for (const QUuid& sessionId : sessionIds)
        forgetAttachWatch(sessionId);
}

QCoro::Task<> TerminalsArea::selectWorkspaceTerminal(QPointer<TerminalWorkspaceSession> target)
{
    // Acts only if this is still the selected tab, so a late call for a tab the user has left does
    // not connect it.
    if (!target || m_session.selectedWorkspaceTerminalID != target->id)
        co_return;
    // A detached terminal of the second lifecycle is attached to, while one not created that way
    // is started when closed or detached. Other statuses are left alone: a failed terminal waits
    // for an explicit retry, and a live one needs nothing.
    const TerminalStatus::Case status = target->state().status.statusCase();
    if (target->state().createdV2 && status == TerminalStatus::Case::detached) {
        QCoro::Task<> step5 = attachTerminal(target);
        co_await std::move(step5);
    } else if (!target->state().createdV2
        && (status == TerminalStatus::Case::closed || status == TerminalStatus::Case::detached)) {
        QCoro::Task<> step6 = startTerminalSession(target, target->surface()->columns(), target->surface()->rows());
        co_await std::move(step6);
    }
}

// Ignores inspector sessions and sessions no longer in the list, because the workspace selection
// must not point at either.
void TerminalsArea::showWorkspaceTerminal(TerminalWorkspaceSession* target)
{
    if (!target || !target->isWorkspaceTab || !m_session.sessions.contains(target))
        return;
    selectWorkspaceTerminalTab(target->id);
}

void TerminalsArea::selectWorkspaceTerminalTab(const QUuid& id)
{
    // In this order: the document gives up the front, the terminal takes it,
    // the browser's selection goes.
    m_ports->leaveDocumentPreview();
    m_session.selectedWorkspaceTerminalID = id;
    emit selectionChanged();
    m_ports->clearBrowserSelection();
}

// Returns early without a selection, so clearing twice does not emit a second signal.
void TerminalsArea::clearWorkspaceTerminalSelection()
{
    if (!m_session.selectedWorkspaceTerminalID)
        return;
    m_session.selectedWorkspaceTerminalID.reset();
    emit selectionChanged();
}

// Gets the inspector ready to show: refreshes the scripts, makes sure something is selected, and
// connects the selected session if its status calls for it. openIfNone decides whether an empty
// inspector gets a new shell.
QCoro::Task<> TerminalsArea::prepareInspectorTerminal(bool openIfNone)
{
    QPointer<TerminalsArea> self(this);
    QCoro::Task<> step7 = refreshWorktreeScripts();
    co_await std::move(step7);
    if (!self)
        co_return;
    // Read after the refresh and not before, since the selected worktree may have changed during
    // the wait.
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || worktree->status == WorktreeStatus::provisioning)
        co_return;
    const QList<TerminalWorkspaceSession*> inspector = inspectorTerminalSessions();
    if (inspector.isEmpty()) {
        if (openIfNone) {
            QCoro::Task<> step8 = openTerminal(100, 32, std::nullopt, false);
            co_await std::move(step8);
        }
        co_return;
    }
    // An existing selection is kept; the first session steps in only when nothing is selected or
    // the selected id is stale. This happens before the connection check, so the inspector has a
    // selection offline as well.
    if (!selectedTerminalSession())
        setSelectedTerminalSessionID(inspector.first()->id);
    if (m_ports->connection() != ConnectionState::connected && !m_ports->isDemo())
        co_return;
    QPointer<TerminalWorkspaceSession> selected = selectedTerminalSession();
    if (!selected)
        co_return;
    if (selected->isScript()) {
        QCoro::Task<> step9 = attachSelectedTerminal();
        co_await std::move(step9);
        co_return;
    }
    // A closed shell is started, and a created one that is not yet open is attached to. Failed and
    // exited shells stay as they are, so opening the inspector does not silently rerun them.
    const TerminalStatus::Case status = selected->state().status.statusCase();
    if (status == TerminalStatus::Case::closed) {
        QCoro::Task<> step10
            = startTerminalSession(selected, selected->surface()->columns(), selected->surface()->rows());
        co_await std::move(step10);
    } else if (selected->state().createdV2
        && (status == TerminalStatus::Case::attaching || status == TerminalStatus::Case::recovering
            || status == TerminalStatus::Case::detached)) {
        QCoro::Task<> step11 = attachTerminal(selected);
        co_await std::move(step11);
    }
}

QCoro::Task<> TerminalsArea::attachSelectedTerminal()
{
    // Handles script sessions only. Unlike a shell, an exited or closed script is attached to as
    // well; open, opening and failed ones are skipped. attachTerminal still requires createdV2, so
    // not all that pass here lead to a frame.
    if (m_ports->connection() != ConnectionState::connected || m_ports->isDemo())
        co_return;
    QPointer<TerminalWorkspaceSession> selected = selectedTerminalSession();
    if (!selected || !selected->isScript())
        co_return;
    using Case = TerminalStatus::Case;
    const Case status = selected->state().status.statusCase();
    if (status == Case::exited || status == Case::closed || status == Case::attaching || status == Case::recovering
        || status == Case::detached) {
        QCoro::Task<> step12 = attachTerminal(selected);
        co_await std::move(step12);
    }
}

// ---- input, resize, interrupt --------------------------------------------------------

void TerminalsArea::bindTerminalSurface(TerminalWorkspaceSession* bound)
{
    // The surface calls these handlers whenever the user types or the view changes size, possibly
    // after this object or the session has gone, hence the two weak pointers. The id is passed on,
    // so input goes to the session that owns the surface and not to the selected one.
    QPointer<TerminalsArea> self(this);
    QPointer<TerminalWorkspaceSession> weak(bound);
    bound->surface()->onInput = [self, weak](const QByteArray& bytes) {
        if (self && weak)
            self->spawn(self->sendTerminalInput(bytes, weak->id));
    };
    bound->surface()->onResize = [self, weak](int columns, int rows) {
        if (self && weak)
            self->spawn(self->resizeTerminal(weak->id, columns, rows));
    };
}

// Without a session id the selected inspector session is used. Input for a terminal that is not
// open is dropped, not stored for later.
QCoro::Task<> TerminalsArea::sendTerminalInput(QByteArray bytes, std::optional<QUuid> sessionId)
{
    const std::optional<QUuid> id = sessionId ? sessionId : m_session.selectedTerminalSessionID;
    TerminalWorkspaceSession* target = id ? session(*id) : nullptr;
    if (!target || target->state().status.statusCase() != TerminalStatus::Case::open || !target->state().terminalId)
        co_return;
    // Stateless decoding treats each chunk on its own, so a chunk that ends inside a multi-byte
    // character is an error and is dropped whole. The conversion takes place when the result
    // becomes a QString, which is why hasError is asked only afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        co_return;
    if (m_ports->isDemo()) {
        // Enter arrives as a bare carriage return, which would only move the cursor to the line
        // start. Typing "ls" and Enter in one chunk echoes "ls" with a full line break, followed
        // by "Demo terminal received: ls" and a new prompt.
        QString echo = text;
        echo.replace(u'\r', QStringLiteral("\r\n"));
        target->surface()->writeOutput(echo);
        if (text.contains(u'\r') || text.contains(u'\n'))
            target->surface()->writeOutput(
                QStringLiteral("Demo terminal received: ") + text.trimmed() + QStringLiteral("\r\n$ "));
        co_return;
    }
    if (terminalV2Enabled() && target->state().createdV2) {
        TerminalSessionState state = target->state();
        const qint64 sequence = state.nextInputSequence;
        // A number may never be used twice, even across a restart: the
        // reservation is saved before a number beyond it leaves.
        state.nextInputSequence = sequence + 1;
        // With a reservation of 100 and both counters at 0, the first input uses number 0, moves
        // next to 1 and reserves through 101. Numbers 1 to 100 then leave without a save, and
        // number 101 moves next to 102, past the reservation, and saves again.
        const bool reserve = state.reservedInputSequenceThrough < state.nextInputSequence;
        if (reserve)
            state.reservedInputSequenceThrough = state.nextInputSequence + inputSequenceReservation;
        // The state is stored before the save because persistTerminalSessions reads it from the
        // session; the other way round, the old reservation would be written.
        target->setState(state);
        if (reserve)
            persistTerminalSessions(true);
        if (DirectTerminalTransport* transport = directTerminal(*state.terminalId)) {
            // The transport decides between its socket and the relay.
            transport->send(sequence, text);
        } else if (m_ports->hasRealtime() && !text.isEmpty()) {
            send(QJsonObject {
                { QStringLiteral("type"), QStringLiteral("terminal.input") },
                { QStringLiteral("terminalId"), *state.terminalId },
                { QStringLiteral("producerId"), state.producerId },
                { QStringLiteral("inputSeq"), std::max<qint64>(sequence, 0) },
                { QStringLiteral("data"), text },
            });
        }
        co_return;
    }
    // Legacy input has no sequence number. Long text, such as a paste, is cut into several frames
    // that are sent in order.
    if (m_ports->hasRealtime()) {
        for (const QString& piece : realtime::splitTerminalInput(text, realtime::terminalInputPieceLimit))
            send(realtime::terminalInputFrame(*target->state().terminalId, piece));
    }
}

void TerminalsArea::sendLeasedResize(TerminalWorkspaceSession* target, int columns, int rows)
{
    const TerminalSessionState& state = target->state();
    // The second lifecycle allows a resize only to the holder of a lease, and the frame quotes the
    // lease's id and epoch. Without a lease the resize is dropped without a message.
    if (!state.createdV2 || !state.resizeLease || !state.terminalId)
        return;
    // A lease that expires at exactly this millisecond already counts as expired.
    if (state.resizeLease->expiresAt <= m_ports->nowMilliseconds())
        return;
    if (m_ports->hasRealtime())
        send(realtime::resizeTerminalV2Frame(
            *state.terminalId, state.resizeLease->leaseId, state.resizeLease->epoch, columns, rows));
}

QCoro::Task<> TerminalsArea::resizeTerminal(std::optional<QUuid> sessionId, int columns, int rows)
{
    // The same fallback as for input: no session id means the selected inspector session. A
    // terminal that is not open yet ignores the resize.
    const std::optional<QUuid> id = sessionId ? sessionId : m_session.selectedTerminalSessionID;
    TerminalWorkspaceSession* target = id ? session(*id) : nullptr;
    if (!target || target->state().status.statusCase() != TerminalStatus::Case::open || !target->state().terminalId
        || m_ports->isDemo())
        co_return;
    if (terminalV2Enabled()) {
        sendLeasedResize(target, columns, rows);
        co_return;
    }
    if (m_ports->hasRealtime())
        send(realtime::resizeTerminalFrame(*target->state().terminalId, columns, rows));
}

QCoro::Task<> TerminalsArea::interruptTerminal(std::optional<QUuid> sessionId)
{
    const std::optional<QUuid> id = sessionId ? sessionId : m_session.selectedTerminalSessionID;
    if (!id)
        co_return;
    // Byte 3 is what Ctrl+C sends. It takes the normal input path, so it gets its own sequence
    // number, keeps its place behind earlier input and is dropped if the terminal is not open.
    QCoro::Task<> step13 = sendTerminalInput(QByteArray(1, '\x03'), id);
    co_await std::move(step13);
}

// ---- detaching, retrying, closing ----------------------------------------------------

QCoro::Task<> TerminalsArea::retryTerminal(QUuid sessionId)
{
    // Under the second lifecycle a retry goes through startTerminalSession, which attaches to a
    // created terminal or asks again for one that never came. Otherwise the old legacy terminal is
    // closed and a new one opened. Without a connection nothing changes, except in a demo.
    if (m_ports->connection() != ConnectionState::connected && !m_ports->isDemo())
        co_return;
    QPointer<TerminalWorkspaceSession> target = session(sessionId);
    if (target && terminalV2Enabled()) {
        QCoro::Task<> step14 = startTerminalSession(target, target->surface()->columns(), target->surface()->rows());
        co_await std::move(step14);
        co_return;
    }
    QCoro::Task<> step15 = reopenLegacyTerminal(sessionId);
    co_await std::move(step15);
}

// A legacy terminal cannot be attached to again, so it is replaced: close the old one, forget its
// buffered output, then start the session anew. If the second lifecycle is usable after all, the
// session is attached to and nothing is closed.
QCoro::Task<> TerminalsArea::reopenLegacyTerminal(QUuid sessionId)
{
    QPointer<TerminalWorkspaceSession> target = session(sessionId);
    if (!target)
        co_return;
    if (terminalV2Enabled()) {
        QCoro::Task<> step16 = attachTerminal(target);
        co_await std::move(step16);
        co_return;
    }
    const std::optional<QString> terminalId = target->state().terminalId;
    if (terminalId && !m_ports->isDemo() && m_ports->hasRealtime())
        send(realtime::closeTerminalFrame(*terminalId));
    // Output still buffered under the old id has to go before the start, which clears the surface
    // for the new terminal.
    if (terminalId)
        discardTerminalBuffers(*terminalId);
    // startTerminalSession adds the id to the queue again; a leftover entry would open the session
    // twice.
    m_session.queuedTerminalSessionIDs.removeAll(sessionId);
    QCoro::Task<> step17 = startTerminalSession(target, target->surface()->columns(), target->surface()->rows());
    co_await std::move(step17);
}

// Drops output frames, snapshots and the acknowledgement window held for one terminal. The flush
// timer is shared by all terminals, so it is cancelled only when no other terminal has frames
// waiting.
void TerminalsArea::discardTerminalBuffers(const QString& terminalId)
{
    auto& frames = m_session.pendingTerminalFrames;
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                     [&](const PendingTerminalFrame& frame) { return frame.terminalId == terminalId; }),
        frames.end());
    m_session.pendingTerminalSnapshots.remove(terminalId);
    removeTerminalAckWindow(terminalId);
    if (frames.isEmpty()) {
        m_timers->cancel(m_session.terminalFlushTask);
        m_session.terminalFlushTask = 0;
    }
}

// The scope picks the group: true for workspace tabs, false for inspector sessions, empty for
// both. Sessions stay in the list as detached, so their output remains visible and they can be
// attached to later.
QCoro::Task<> TerminalsArea::detachTerminals(std::optional<bool> scope)
{
    if (m_ports->isDemo())
        co_return;
    // Saved synchronously before anything is detached, so the cache holds the output and sequence
    // numbers as they stand now.
    persistTerminalSessions(true);
    // The walk uses its own list of weak pointers, so a session removed or deleted in the middle
    // neither upsets the loop nor leaves a dangling pointer.
    const QList<QPointer<TerminalWorkspaceSession>> walked = [&] {
        QList<QPointer<TerminalWorkspaceSession>> out;
        for (TerminalWorkspaceSession* candidate : m_session.sessions)
            out.append(candidate);
        return out;
    }();
    for (const QPointer<TerminalWorkspaceSession>& candidate : walked) {
        if (!candidate)
            continue;
        const TerminalSessionState& state = candidate->state();
        // Legacy terminals are passed over because the detach frame belongs to the second
        // lifecycle.
        if (!state.createdV2 || (scope && *scope != candidate->isWorkspaceTab)
            || !isLiveTerminalStatus(state.status.statusCase()) || !state.terminalId)
            continue;
        dropDirectTerminal(*state.terminalId);
        if (m_ports->hasRealtime())
            send(realtime::detachTerminalFrame(realtime::newRequestId(), *state.terminalId));
        candidate->setStatus(TerminalStatus::detached());
    }
}

QCoro::Task<> TerminalsArea::closeTerminalSession(QUuid sessionId)
{
    TerminalWorkspaceSession* target = session(sessionId);
    if (!target)
        co_return;
    // A copy, since the terminal id and flags are needed further down, after other steps have
    // changed the session's surroundings.
    const TerminalSessionState state = target->state();
    if (target->isScript() && state.terminalId) {
        // The dismissal is stored with the terminal's incarnation, so a later run under the same
        // terminal id can be told apart from the one closed here. The script's own figure comes
        // first and the session's fills in if it is absent.
        const qint64 incarnation = target->script()->terminalIncarnation.value_or(state.incarnation);
        m_session.dismissedScriptTerminals.insert(*state.terminalId, incarnation);
    }
    if (!m_ports->isDemo() && state.terminalId && m_ports->hasRealtime()) {
        // Closing the tab of a script only detaches from it, because the terminal belongs to the
        // script run and not to this tab. A shell is really closed, with the frame of the
        // lifecycle it was created under.
        if (target->isScript())
            send(realtime::detachTerminalFrame(realtime::newRequestId(), *state.terminalId));
        else if (state.createdV2)
            send(realtime::closeTerminalV2Frame(realtime::newRequestId(), *state.terminalId));
        else
            send(realtime::closeTerminalFrame(*state.terminalId));
    }
    if (state.terminalId) {
        dropDirectTerminal(*state.terminalId);
        discardTerminalBuffers(*state.terminalId);
    }
    // Every place that refers to the session by id is cleared, or a queued open or a running
    // timeout would later act on a closed session.
    m_session.queuedTerminalSessionIDs.removeAll(sessionId);
    m_session.reattachingSessions.remove(sessionId);
    forgetAttachWatch(sessionId);
    target->surface()->finishProcess(0);
    QList<TerminalWorkspaceSession*> sessions = m_session.sessions;
    sessions.removeAll(target);
    // The selection moves to the first remaining inspector session. It is set directly and
    // announced further down, so listeners to the list signal already find a selection that
    // matches the new list.
    if (m_session.selectedTerminalSessionID == sessionId) {
        const QList<TerminalWorkspaceSession*> inspector = [&] {
            QList<TerminalWorkspaceSession*> out;
            for (TerminalWorkspaceSession* candidate : sessions) {
                if (!candidate->isWorkspaceTab)
                    out.append(candidate);
            }
            return out;
        }();
        m_session.selectedTerminalSessionID
            = inspector.isEmpty() ? std::nullopt : std::optional<QUuid>(inspector.value(0)->id);
    }
    if (m_session.selectedWorkspaceTerminalID == sessionId)
        m_session.selectedWorkspaceTerminalID.reset();
    publishSessions(std::move(sessions));
    emit selectionChanged();
    // Dropped only after both signals, when the list and the selections no longer lead to it. The
    // save that follows then writes the list without this session, so it does not come back on
    // restore.
    dropSession(target);
    persistTerminalSessions(false);
}

// ---- the legacy open queue -------------------------------------------------------------

QCoro::Task<> TerminalsArea::openNextQueuedTerminal(std::optional<int> columns, std::optional<int> rows)
{
    // One legacy open at a time. The open frame is built from a worktree and a size and names no
    // session, so openingTerminalSessionID is the record of which session the request was for.
    if (m_session.openingTerminalSessionID)
        co_return;
    while (!m_session.queuedTerminalSessionIDs.isEmpty()) {
        const QUuid id = m_session.queuedTerminalSessionIDs.takeFirst();
        TerminalWorkspaceSession* target = session(id);
        // The session may have been closed while it waited; the loop then moves on to the next id
        // instead of stopping the queue.
        if (!target || !target->state().worktreeId)
            continue;
        m_session.openingTerminalSessionID = id;
        target->setStatus(TerminalStatus::opening());
        startTerminalOpenTimeout(id);
        if (m_ports->hasRealtime())
            send(realtime::openTerminalFrame(*target->state().worktreeId,
                columns.value_or(target->surface()->columns()), rows.value_or(target->surface()->rows())));
        co_return;
    }
}

void TerminalsArea::startTerminalOpenTimeout(const QUuid& sessionId)
{
    // The slot is shared by all legacy opens, so an earlier timer must not live on and strike the
    // session opened next.
    m_timers->cancel(m_session.openingTerminalTimeout);
    QPointer<TerminalsArea> self(this);
    m_session.openingTerminalTimeout = m_timers->start(m_timings.legacyOpenTimeout, [self, sessionId] {
        if (self)
            self->terminalOpenTimedOut(sessionId);
    });
}

void TerminalsArea::terminalOpenTimedOut(const QUuid& sessionId)
{
    // Ignores a timeout for a session that no longer holds the slot. Otherwise the session is
    // marked as failed, its process is ended with -1, and the slot is freed for the next in line.
    if (m_session.openingTerminalSessionID != sessionId)
        return;
    m_session.openingTerminalTimeout = 0;
    if (TerminalWorkspaceSession* target = session(sessionId)) {
        TerminalSessionState state = target->state();
        state.terminalId.reset();
        state.status = TerminalStatus::failed(QStringLiteral("The worker did not open this terminal. Try again."));
        target->setState(state);
        target->surface()->finishProcess(-1);
    }
    spawn(finishTerminalOpening());
}

QCoro::Task<> TerminalsArea::finishTerminalOpening()
{
    // The slot has to be emptied before the next open is tried, because openNextQueuedTerminal
    // returns at once while a session id is in it.
    m_timers->cancel(m_session.openingTerminalTimeout);
    m_session.openingTerminalTimeout = 0;
    m_session.openingTerminalSessionID.reset();
    QCoro::Task<> step18 = openNextQueuedTerminal(std::nullopt, std::nullopt);
    co_await std::move(step18);
}

// ---- persistence points ----------------------------------------------------------------

void TerminalsArea::scheduleTerminalPersist()
{
    // The pending save will include this change; its moment stays.
    if (m_session.terminalPersistTask != 0)
        return;
    QPointer<TerminalsArea> self(this);
    m_session.terminalPersistTask = m_timers->start(m_timings.persistDebounce, [self] {
        if (!self)
            return;
        self->m_session.terminalPersistTask = 0;
        self->persistTerminalSessions(false);
    });
}

// Writes the selected worktree's terminals to the cache. A direct call replaces the delayed save:
// the timer is cancelled first, even if it then turns out that there is nothing to save to.
void TerminalsArea::persistTerminalSessions(bool synchronously)
{
    m_timers->cancel(m_session.terminalPersistTask);
    m_session.terminalPersistTask = 0;
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || m_ports->isDemo())
        return;
    TerminalSessionCache* cache = m_ports->terminalCache();
    const std::optional<QString> scope = m_ports->terminalCacheScope(worktree->id);
    if (!scope || !cache)
        return;
    QList<CachedTerminalSession> records;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        const TerminalSessionState& state = candidate->state();
        // Only shells created under the second lifecycle are kept, as those can be attached to
        // after a restart. Scripts, legacy terminals and sessions of other worktrees are left out.
        if (state.worktreeId != worktree->id || candidate->isScript() || !state.terminalId || !state.createdV2)
            continue;
        CachedTerminalSession record;
        record.terminalId = *state.terminalId;
        record.worktreeId = worktree->id;
        record.number = candidate->number;
        record.createdV2 = true;
        record.producerId = state.producerId;
        // The higher number is stored so that a restart continues beyond anything that may have
        // been sent. With next at 40 and a reservation through 101, 101 is saved; the numbers
        // between are given up.
        record.nextInputSequence = std::max(state.nextInputSequence, state.reservedInputSequenceThrough);
        record.program = candidate->program;
        record.isWorkspaceTab = candidate->isWorkspaceTab;
        record.visibleOutput = candidate->surface()->visibleOutput();
        record.visibleSequence = candidate->surface()->visibleSequence();
        // An incarnation is stored only next to a sequence number, because the restore can use the
        // one only together with the other.
        if (record.visibleSequence)
            record.incarnation = state.incarnation;
        records.append(record);
    }
    // An empty list is passed on too; that is the case after the last cacheable terminal was
    // closed.
    cache->save(records, *scope, synchronously);
    ++m_persistCount;
    emit persisted(synchronously);
}

// ---- the worktree switch and the session's end ---------------------------------------------

void TerminalsArea::suspendWorktreeTerminals(const QString& worktreeId)
{
    // Nothing is done if all sessions already belong to the given worktree or there are none, so a
    // repeated call does not tear down the terminals in use. A session without a worktree counts
    // as foreign.
    bool foreign = false;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->state().worktreeId != worktreeId)
            foreign = true;
    }
    if (!foreign)
        return;
    persistTerminalSessions(false);
    // Each terminal id with the worktree it belongs to.
    QList<QPair<QString, std::optional<QString>>> detaching;
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        const TerminalSessionState& state = candidate->state();
        if (state.createdV2 && isLiveTerminalStatus(state.status.statusCase()) && state.terminalId)
            detaching.append({ *state.terminalId, state.worktreeId });
    }
    // The ids to detach were gathered above because the reset empties the session list.
    clearPendingTerminalFrames();
    resetTerminalSessions();
    // Detached on the next turn, unless the user is back on the worktree by
    // then: its terminals are in use again, or on their way back from the
    // cache, which takes longer than a turn.
    QPointer<TerminalsArea> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, detaching] {
            if (!self)
                return;
            const std::optional<QString> shown = self->selectedWorktreeId();
            for (const auto& [terminalId, worktreeId] : detaching) {
                // The check that worktreeId is set matters when no worktree is selected: two empty
                // optionals compare equal, and the terminal would be taken for one in use and
                // never detached.
                if (self->sessionWithTerminal(terminalId) || (worktreeId && worktreeId == shown))
                    continue;
                if (self->m_ports->hasRealtime())
                    self->send(realtime::detachTerminalFrame(realtime::newRequestId(), terminalId));
            }
        },
        Qt::QueuedConnection);
}

void TerminalsArea::restoreWorktreeTerminals(const QString& worktreeId)
{
    // Never mixes cached sessions into existing ones; the caller suspends the old worktree first.
    if (!m_session.sessions.isEmpty())
        return;
    if (m_ports->isDemo()) {
        showDemoTerminal(worktreeId);
        return;
    }
    const std::optional<QString> scope = m_ports->terminalCacheScope(worktreeId);
    if (!scope || !m_ports->terminalCache())
        return;
    // Raising the generation numbers this restore. If it is 4 and a reset makes the counter 5
    // while the cache is still loading, the result for 4 no longer matches and is thrown away.
    spawn(restoreFromCache(worktreeId, *scope, ++m_session.restoreGeneration));
}

// The strings are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first wait.
QCoro::Task<> TerminalsArea::restoreFromCache(QString worktreeId, QString scope, quint64 generation)
{
    QPointer<TerminalsArea> self(this);
    TerminalSessionCache* cache = m_ports->terminalCache();
    if (!cache)
        co_return;
    // Also readies the key for the saves that input waits for.
    cache->warmKey(scope);
    QCoro::Task<QList<CachedTerminalSession>> loading = cache->load(scope);
    const QList<CachedTerminalSession> cached = co_await std::move(loading);
    // The keychain may take its time: only a restore nothing overtook applies.
    if (!self || m_session.restoreGeneration != generation || !m_session.sessions.isEmpty()
        || selectedWorktreeId() != worktreeId || m_ports->terminalCacheScope(worktreeId) != scope)
        co_return;
    applyCachedSessions(worktreeId, cached);
}

// Rebuilds sessions from cached records as detached and created, so the next attach can resume
// them. Records for another worktree or without createdV2 are skipped.
void TerminalsArea::applyCachedSessions(const QString& worktreeId, const QList<CachedTerminalSession>& cached)
{
    QList<TerminalWorkspaceSession*> sessions;
    qint64 highest = 0;
    for (const CachedTerminalSession& record : cached) {
        if (record.worktreeId != worktreeId || !record.createdV2)
            continue;
        TerminalSessionState state(record.terminalId, worktreeId, TerminalStatus::detached(), true);
        if (record.producerId)
            state.producerId = *record.producerId;
        // A missing number or one below 1 becomes 0. Next and reserved are set to the same value,
        // so the first input always makes a new reservation: restored at 101, it uses 101, moves
        // next to 102 and saves.
        const qint64 next = record.nextInputSequence.value_or(0) < 1 ? 0 : *record.nextInputSequence;
        state.nextInputSequence = next;
        state.reservedInputSequenceThrough = next;
        // The sequence is trusted only with its incarnation and the output it refers to. If one is
        // missing, the text is still shown but lastSequence keeps its default, so the attach does
        // not claim output that this side cannot show.
        const bool sequenced = record.incarnation && record.visibleSequence && !record.visibleOutput.isEmpty();
        if (sequenced) {
            state.incarnation = *record.incarnation;
            state.lastSequence = *record.visibleSequence;
        }
        TerminalWorkspaceSession* restored
            = makeSession(record.number, record.program, record.isWorkspaceTab.value_or(false), state);
        bindTerminalSurface(restored);
        if (!record.visibleOutput.isEmpty()) {
            restored->surface()->appendVisibleOutput(
                record.visibleOutput, sequenced ? record.visibleSequence : std::nullopt);
            // The replay repaints the view as soon as it measures itself.
            restored->surface()->writeOrQueue(record.visibleOutput, {});
        }
        sessions.append(restored);
        highest = std::max(highest, record.number);
    }
    if (sessions.isEmpty())
        return;
    publishSessions(std::move(sessions));
    // New shells continue after the highest restored number. Sessions 1 and 4 make the next one 5,
    // so two tabs never share a number; a counter that is already higher is not lowered.
    if (m_session.nextTerminalNumber < highest + 1)
        m_session.nextTerminalNumber = highest + 1;
    const QList<TerminalWorkspaceSession*> inspector = inspectorTerminalSessions();
    setSelectedTerminalSessionID(inspector.isEmpty() ? std::nullopt : std::optional<QUuid>(inspector.first()->id));
    // Emitted last, when list, numbering and selection are all in place for whoever attaches the
    // restored sessions.
    emit terminalsRestored(worktreeId);
}

// Puts one open shell with a prepared transcript on the selected worktree. The transcript goes
// both to the stored output and to the view, which may not have measured itself yet.
void TerminalsArea::showDemoTerminal(const QString& worktreeId)
{
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!worktree || worktree->id != worktreeId || worktree->status == WorktreeStatus::provisioning)
        return;
    TerminalSessionState state = freshState(TerminalStatus::open());
    state.terminalId = QStringLiteral("demo-terminal-1");
    TerminalWorkspaceSession* shell = makeSession(m_session.nextTerminalNumber++, std::nullopt, false, state);
    bindTerminalSurface(shell);
    const QByteArray transcript = demoTerminalOutput(worktree->name);
    shell->surface()->appendVisibleOutput(transcript, std::nullopt);
    shell->surface()->writeOrQueue(transcript, {});
    publishSessions({ shell });
    setSelectedTerminalSessionID(shell->id);
}

void TerminalsArea::followDemoWorktree()
{
    if (!m_ports->isDemo())
        return;
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    // The remembered worktree id makes repeated signals for the same worktree harmless: a demo
    // shell that the user has typed into, or closed, is not replaced. A provisioning worktree is
    // left for a later signal.
    if (!worktree || worktree->status == WorktreeStatus::provisioning || m_session.demoShellWorktreeId == worktree->id)
        return;
    suspendWorktreeTerminals(worktree->id);
    restoreWorktreeTerminals(worktree->id);
    // Remembered only if a shell really appeared, so that a failed try is repeated on the next
    // signal.
    if (!m_session.sessions.isEmpty())
        m_session.demoShellWorktreeId = worktree->id;
}

// Drops all sessions locally without sending any frame; a caller that wants the terminals detached
// on the worker has to note their ids first, as suspendWorktreeTerminals does. Both signals come
// last, when no field points at a dropped session any more.
void TerminalsArea::resetTerminalSessions()
{
    // Overtakes a cache load still in flight, whose sessions would otherwise turn up after the
    // reset.
    ++m_session.restoreGeneration;
    dropAllDirectTerminals();
    m_timers->cancel(m_session.terminalPersistTask);
    m_session.terminalPersistTask = 0;
    removeAllTerminalAckWindows();
    // The list is emptied before the loop starts, so code that runs during the teardown finds no
    // half-closed session in it.
    const QList<TerminalWorkspaceSession*> sessions = std::exchange(m_session.sessions, {});
    for (TerminalWorkspaceSession* dropped : sessions) {
        dropped->surface()->finishProcess(0);
        dropSession(dropped);
    }
    m_timers->cancel(m_session.openingTerminalTimeout);
    m_session.openingTerminalTimeout = 0;
    m_session.openingTerminalSessionID.reset();
    m_session.queuedTerminalSessionIDs.clear();
    m_session.reattachingSessions.clear();
    forgetAllAttachWatches();
    m_session.nextTerminalNumber = 1;
    m_session.selectedTerminalSessionID.reset();
    m_session.selectedWorkspaceTerminalID.reset();
    emit terminalSessionsChanged();
    emit selectionChanged();
}

void TerminalsArea::endSession()
{
    clearPendingTerminalFrames();
    resetTerminalSessions();
    m_timers->cancel(m_session.terminalPersistTask);
    // The generation must survive the replacement of the state. Were it to start over at 0, a load
    // begun as number 1 before the end could match the first restore of the next session and bring
    // back old terminals.
    const quint64 restores = m_session.restoreGeneration;
    m_session = SessionState {};
    m_session.restoreGeneration = restores + 1;
    emit scriptsChanged();
}

// Works by scope prefix, so it needs no list of worktrees. Without a prefix nothing is erased.
void TerminalsArea::forgetSignedOutTerminals()
{
    const QStringList prefixes = m_ports->signedOutCacheScopePrefixes();
    TerminalSessionCache* cache = m_ports->terminalCache();
    if (prefixes.isEmpty() || !cache)
        return;
    spawn(cache->erase(prefixes));
}

void TerminalsArea::forgetCachedTerminals(const QStringList& worktreeIds)
{
    TerminalSessionCache* cache = m_ports->terminalCache();
    if (!cache)
        return;
    for (const QString& worktreeId : worktreeIds) {
        // A worktree for which no scope can be made has nothing to look up and is skipped.
        if (const std::optional<QString> scope = m_ports->terminalCacheScope(worktreeId))
            cache->clear(*scope);
    }
}

void TerminalsArea::leaveOrganisationTerminals(const QString& orgId)
{
    TerminalSessionCache* cache = m_ports->terminalCache();
    const std::optional<Worktree> worktree = m_ports->selectedWorktree();
    if (!cache || !worktree || orgId.isEmpty())
        return;
    // The scope is built from the organisation passed in and not from the current one. Only the
    // entry of the selected worktree is cleared.
    cache->clear(m_ports->organisationCacheScope(orgId, worktree->id));
}

// Tells two changes apart. If the second lifecycle becomes usable or stops being so, the sessions
// are attached or detached; if it stays usable but the worker offers other transports, only the
// direct connections are made again.
void TerminalsArea::terminalCapabilitiesChanged()
{
    // Brings the terminals in line with whether the second lifecycle is
    // usable and with the transports the selected worktree's worker offers;
    // a refresh that finds nothing changed does nothing.
    const bool eligible = terminalV2Enabled();
    decltype(m_session.activeDirectDescriptor) descriptor;
    if (eligible) {
        const std::optional<WorkerInfo> worker = m_ports->selectedWorker();
        // terminalV2Enabled has just found a worker with capabilities, and nothing has been
        // awaited since, so both can be dereferenced here.
        descriptor.emplace(worker->capabilities->directTransport, worker->capabilities->loopbackTransport);
    }
    const bool descriptorChanged = descriptor != m_session.activeDirectDescriptor;
    if (eligible && descriptorChanged) {
        // The loopback route checks this computer's identity again.
        LocalHostIdentity::resetCache();
    }
    if (eligible != m_session.directRefreshEligible) {
        // Stored before any session is touched, so a call that arrives while the sessions are
        // being changed finds nothing new to do.
        m_session.directRefreshEligible = eligible;
        m_session.activeDirectDescriptor = descriptor;
        const QList<QPointer<TerminalWorkspaceSession>> walked = [&] {
            QList<QPointer<TerminalWorkspaceSession>> out;
            for (TerminalWorkspaceSession* candidate : m_session.sessions)
                out.append(candidate);
            return out;
        }();
        if (eligible) {
            for (const QPointer<TerminalWorkspaceSession>& candidate : walked) {
                if (candidate && candidate->state().createdV2)
                    spawn(attachTerminal(candidate));
            }
            return;
        }
        // Direct connections go first, then open sessions become detached. They keep their ids, so
        // the attach above picks them up when the worker qualifies again.
        dropAllDirectTerminals();
        for (const QPointer<TerminalWorkspaceSession>& candidate : walked) {
            if (candidate && candidate->state().createdV2
                && candidate->state().status.statusCase() == TerminalStatus::Case::open)
                candidate->setStatus(TerminalStatus::detached());
        }
        return;
    }
    if (eligible && descriptorChanged) {
        m_session.activeDirectDescriptor = descriptor;
        reconnectDirectTerminals();
    }
}

// Attaches every session of the second lifecycle whatever its status, since the new connection
// knows nothing of the old attachments. Legacy sessions are left for a retry by the user.
void TerminalsArea::realtimeConnected()
{
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        if (candidate->state().createdV2)
            spawn(attachTerminal(candidate));
    }
}

void TerminalsArea::realtimeDisconnected()
{
    // No answer comes on a closed connection; the next one attaches afresh.
    m_session.reattachingSessions.clear();
    forgetAllAttachWatches();
    for (TerminalWorkspaceSession* candidate : m_session.sessions) {
        using Case = TerminalStatus::Case;
        const Case status = candidate->state().status.statusCase();
        // Opening is named separately because it is not among the live statuses, yet its answer is
        // lost with the connection too. Exited, closed and failed sessions keep their status.
        if (status != Case::opening && !isLiveTerminalStatus(status))
            continue;
        // Detached ones are attached again by realtimeConnected. The others cannot be resumed, so
        // they are shown as failed with a hint to retry.
        if (candidate->state().createdV2)
            candidate->setStatus(TerminalStatus::detached());
        else
            candidate->setStatus(TerminalStatus::failed(
                QStringLiteral("Realtime connection ended. Reconnect to retry this legacy terminal.")));
    }
}

} // namespace zelmor
