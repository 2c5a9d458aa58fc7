/*
 * Provides the surroundings in which tests run a terminals area without a network, a keychain or
 * real time. TerminalTestWorld builds the area over TerminalTestPorts, which answer its questions
 * from plain fields and record what it sends, and over timers that stand still until a test
 * advances them. The free functions make the frames a service would send, and openV2Session uses
 * them in the order the area needs: open, measure, created, attached. The area owns the ports, so
 * the world's pointer to them is valid only as long as the area lives.
 */
#pragma once

#include "TestDoubles.h"
#include "auth/KeychainThread.h"
#include "features/terminals/DirectTicketService.h"
#include "features/terminals/TerminalSessionCache.h"
#include "features/terminals/TerminalTimers.h"
#include "features/terminals/TerminalsArea.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <map>
#include <memory>

namespace zelmor::test {

// Timers moved by hand: `advance` fires what falls due, in order of due time.
class ManualTerminalTimers final : public TerminalTimers {
public:
    Handle start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Counting up before use makes the first handle 1, so 0 is not handed out, and a handle is
        // not used twice.
        const Handle handle = ++m_next;
        m_pending.emplace(handle, Pending { m_now + delay.count(), std::move(fire) });
        return handle;
    }
    void cancel(Handle handle) override { m_pending.erase(handle); }

    void advance(qint64 milliseconds)
    {
        // The end is fixed before anything fires, yet timers started by a callback still count.
        // With the clock at 0, a timer at 250 that starts another of 500 puts it at 750, so
        // advance(1000) fires both.
        const qint64 target = m_now + milliseconds;
        while (true) {
            auto due = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                // The map is sorted by handle and the comparison is strict, so of two timers due
                // at the same time the one started first fires first.
                if (it->second.at <= target && (due == m_pending.end() || it->second.at < due->second.at))
                    due = it;
            }
            if (due == m_pending.end())
                break;
            // The clock stands at the timer's own due time while it fires, so a delay started
            // inside the callback counts from there and not from the end of the advance.
            m_now = due->second.at;
            std::function<void()> fire = std::move(due->second.fire);
            // The entry is gone before its callback runs, because the callback may start or cancel
            // timers and so change the map this iterator points into.
            m_pending.erase(due);
            fire();
        }
        // The rest of the span passes even when nothing was due in it.
        m_now = target;
    }
    int pendingCount() const { return int(m_pending.size()); }

private:
    struct Pending {
        qint64 at = 0;
        std::function<void()> fire;
    };
    Handle m_next = 0;
    // Counts from zero and is separate from the ports' now: advancing the timers does not move
    // that clock.
    qint64 m_now = 0;
    std::map<Handle, Pending> m_pending;
};

// The neighbours of the terminals area, set by the test. Frames the area
// sends go to `sink` when set (a realtime client), and are recorded either
// way, with "save" markers for the area's saves in the same log.
struct TerminalTestPorts final : TerminalsPorts {
    bool demo = false;
    ConnectionState state = ConnectionState::connected;
    std::optional<Worktree> worktree;
    std::optional<WorkerInfo> worker;
    bool v2 = true;
    bool realtime = true;
    // Stands still until a test assigns it.
    qint64 now = 1'700'000'000'000;
    std::function<void(const QJsonObject&)> sink;
    QList<QJsonObject> sent;
    QStringList log; // frame types and "save", in order
    // The cache over in-memory stores; `userId` and `orgId` make the scopes.
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    // Declared after both stores because its initializer reads them, and therefore destroyed
    // before them.
    std::unique_ptr<TerminalSessionCache> cache
        = std::make_unique<TerminalSessionCache>(*defaults, std::make_shared<KeychainThread>(keys));
    QString userId = QStringLiteral("user-1");
    std::optional<QString> orgId = QStringLiteral("org-1");

    bool isDemo() const override { return demo; }
    ConnectionState connection() const override { return state; }
    std::optional<Worktree> selectedWorktree() const override { return worktree; }
    std::optional<WorkerInfo> selectedWorker() const override { return worker; }
    bool isPendingTaskWorktree(const QString&) const override { return false; }
    bool serverTerminalV2() const override { return v2; }
    bool hasRealtime() const override { return realtime; }
    void sendRealtime(const QJsonObject& frame) override
    {
        // Recorded before the sink runs, so anything the sink brings about in turn stands later in
        // the log.
        sent.append(frame);
        log.append(frame.value(QLatin1String("type")).toString());
        if (sink)
            sink(frame);
    }
    qint64 nowMilliseconds() const override { return now; }
    void leaveDocumentPreview() override { }
    void clearBrowserSelection() override { }
    TerminalSessionCache* terminalCache() override { return cache.get(); }
    // A relaunch: this run's cache reads what an earlier run stored.
    void useStoresOf(const TerminalTestPorts& earlier)
    {
        // Both runs then share the same store objects. The stores are replaced before the cache,
        // which is built from them.
        defaults = earlier.defaults;
        keys = earlier.keys;
        cache = std::make_unique<TerminalSessionCache>(*defaults, std::make_shared<KeychainThread>(keys));
    }
    std::optional<QString> terminalCacheScope(const QString& worktreeId) const override
    {
        // Without an organisation there is no scope at all, rather than one with an empty part.
        if (!orgId)
            return std::nullopt;
        return organisationCacheScope(*orgId, worktreeId);
    }
    QString organisationCacheScope(const QString& org, const QString& worktreeId) const override
    {
        return QStringLiteral("http://127.0.0.1|") + userId + QLatin1Char('|') + org + QLatin1Char('|') + worktreeId;
    }
    QStringList signedOutCacheScopePrefixes() const override
    {
        // The prefix covers every organisation of the user. Its closing bar keeps user-1 from also
        // matching the scopes of user-10.
        return { QStringLiteral("http://127.0.0.1|") + userId + QLatin1Char('|') };
    }
    // Tickets for direct transports; none leaves every terminal on the relay.
    std::shared_ptr<DirectTicketService> tickets;
    std::shared_ptr<DirectTicketService> directTickets() const override { return tickets; }
    QByteArray directTransportFingerprint() const override
    {
        // Hashes the capabilities, so changed ones are expected to give another fingerprint;
        // without a worker or its capabilities it is empty.
        return worker && worker->capabilities ? QByteArray::number(qHash(*worker->capabilities)) : QByteArray();
    }

    QList<QJsonObject> sentOf(const QString& type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& frame : sent) {
            if (frame.value(QLatin1String("type")).toString() == type)
                out.append(frame);
        }
        return out;
    }
};

inline Worktree terminalTestWorktree(const QString& id = QStringLiteral("wt-1"))
{
    Worktree worktree;
    worktree.id = id;
    worktree.name = QStringLiteral("fix-login");
    // The same id that terminalTestWorker carries, so the selected worktree and the selected
    // worker belong together.
    worktree.workerId = QStringLiteral("worker-1");
    worktree.status = WorktreeStatus::ready;
    return worktree;
}

inline WorkerInfo terminalTestWorker()
{
    WorkerInfo worker;
    worker.id = QStringLiteral("worker-1");
    worker.status = WorkerStatus::online;
    WorkerCapabilities capabilities;
    WorkerCapabilities::Terminal terminal;
    terminal.lifecycleV2 = terminal.binaryFramesV1 = terminal.ansiSnapshotV1 = terminal.ackCreditV1
        = terminal.resizeLeaseV1 = terminal.encryptedHistoryV1 = true;
    capabilities.terminal = terminal;
    capabilities.projectScripts = true;
    worker.capabilities = capabilities;
    return worker;
}

// An area over recorded ports and hand-moved timers.
struct TerminalTestWorld {
    TerminalTestPorts* ports = nullptr;
    std::shared_ptr<ManualTerminalTimers> timers = std::make_shared<ManualTerminalTimers>();
    std::unique_ptr<TerminalsArea> area;

    explicit TerminalTestWorld(bool v2 = true)
    {
        auto owned = std::make_unique<TerminalTestPorts>();
        // Taken before ownership moves into the area below. Tests steer the area through this
        // pointer afterwards.
        ports = owned.get();
        ports->worktree = terminalTestWorktree();
        ports->worker = terminalTestWorker();
        ports->v2 = v2;
        TerminalsArea::Timings timings;
        timings.viewportWait = std::chrono::milliseconds(0);
        area = std::make_unique<TerminalsArea>(std::move(owned), timers, nullptr, timings);
        // The log tells the two kinds of save apart: a synchronous one is written with an
        // exclamation mark.
        QObject::connect(area.get(), &TerminalsArea::persisted, [this](bool synchronously) {
            ports->log.append(synchronously ? QStringLiteral("save!") : QStringLiteral("save"));
        });
    }
    // The lambda connected above holds this, so the world has to stay at one address.
    TerminalTestWorld(const TerminalTestWorld&) = delete;
    TerminalTestWorld& operator=(const TerminalTestWorld&) = delete;
    // The cache's queued steps end before the world goes: a step still
    // waiting for the keychain's answer when the test's event loop stops for
    // good would never resume, and its frames would be reported as leaked.
    ~TerminalTestWorld()
    {
        if (ports && ports->cache)
            QCoro::waitFor(ports->cache->drained());
    }
};

inline RealtimeFrame created(const QString& terminalId, qint64 incarnation)
{
    return { RealtimeFrame::TerminalCreated { terminalId, incarnation } };
}

// Pass std::nullopt for a terminal that is attached without a resize lease.
inline RealtimeFrame attached(const QString& terminalId, qint64 incarnation, qint64 highSequence,
    std::optional<TerminalResizeLease> lease = TerminalResizeLease { QStringLiteral("lease-1"), 3, 1'800'000'000'000 })
{
    return { RealtimeFrame::TerminalAttached { terminalId, incarnation, highSequence, lease } };
}

inline RealtimeFrame output(const QString& terminalId, qint64 incarnation, qint64 sequence, const QByteArray& data)
{
    return { RealtimeFrame::TerminalV2Data { terminalId, incarnation, sequence, data } };
}

// Opens an inspector shell and walks it through created and attached.
inline TerminalWorkspaceSession* openV2Session(TerminalTestWorld& world, bool measured = true)
{
    QCoro::waitFor(world.area->openTerminal(100, 32, std::nullopt, false));
    // The session just opened is the last in the list. The area keeps it, so the returned pointer
    // must not outlive the world.
    TerminalWorkspaceSession* session = world.area->terminalSessions().constLast();
    // A test that passes false gets a session whose surface has not reported a size before the
    // created and attached frames arrive.
    if (measured) {
        session->surface()->session()->measure(TerminalViewport { 80, 24, 0, 0, 0, 0 });
        QCoreApplication::processEvents();
    }
    // Opening must already have given the session an id, since the optional is read without a
    // check.
    const QString terminalId = *session->state().terminalId;
    world.area->handleTerminalFrame(created(terminalId, 1));
    // Both frames name incarnation 1, the number to use in later output frames for this session.
    // The high sequence of -1 lies just below 0.
    world.area->handleTerminalFrame(attached(terminalId, 1, -1));
    QCoreApplication::processEvents();
    return session;
}

} // namespace zelmor::test
