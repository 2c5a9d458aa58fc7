/*
 * Sets up a listening fake worker and hands tests either the inputs for a single session or a
 * whole LocalApiDirectory wired to it. Both routes take their tickets from mint() and their time
 * from the same manual clock, so a flag or clock change made by a test reaches sessions that
 * already exist. Callbacks append to plain lists that the test reads afterwards. The callbacks
 * capture the world by pointer, so sessions and directories must not call them once it is gone.
 */
#pragma once

// A worker on this computer for the local API's tests: this computer's host
// identity, the fake worker, a clock the test moves, tickets minted (or
// spoiled) on the service's behalf, and a sleep that records what it was
// asked to wait and then lets the test decide (`passSleeps` ends the waits
// under way as if their time had come).

#include "FakeLocalWorker.h"
#include "LocalMachineFixture.h"
#include "TestDoubles.h"
#include "core/CancellableSleep.h"
#include "features/localworker/LocalApiDirectory.h"
#include "networking/NetworkTransport.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

namespace zelmor::test {

struct LocalWorkerWorld {
    LocalWorkerWorld()
    {
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        worker.setNow([this] { return clock.nowMilliseconds(); });
        worker.grant({ QStringLiteral("wt1") });
        // A constructor has no way to fail a test, so the process ends here if there is no worker
        // to talk to.
        if (!worker.start())
            qFatal("the fake worker could not listen");
    }
    ~LocalWorkerWorld()
    {
        // The order matters: a wait woken by the second cancel looks at endSleeps to tell the end
        // of the world from passSleeps, so endSleeps must be cancelled already.
        endSleeps.cancel();
        passing.cancel();
    }

    WorkerInfo info() const { return worker.worker(LocalMachineFixture::hostId()); }

    QCoro::Task<LocalSessionTicketResponse> mint()
    {
        // Counted before the failure check, so refused requests are included.
        ++ticketsAsked;
        if (ticketFails)
            throw LocalApiFailure::transport(QStringLiteral("no ticket"));
        QJsonObject ticket = worker.mintTicket();
        // Changes the audience after minting by adding a slash, so the ticket no longer names the
        // audience the session was given.
        if (spoilAudience)
            ticket.insert(QStringLiteral("audience"), ticket.value(QStringLiteral("audience")).toString() + u'/');
        co_return LocalSessionTicketResponse::fromJson(ticket);
    }

    // Records the wait; the first `quickSleeps` pass at once, later ones last
    // until `passSleeps` or until the world ends (then they are cancelled).
    QCoro::Task<> sleep(std::chrono::milliseconds duration)
    {
        sleeps << duration.count();
        // The wait is already in the list when it is compared: with quickSleeps at 2, sizes 1 and
        // 2 pass and the third waits. At 0 every one waits.
        if (sleeps.size() <= quickSleeps) {
            // A short real wait, not a plain return, so a retry loop still goes through the event
            // loop.
            co_await sleepFor(std::chrono::milliseconds(1));
            co_return;
        }
        // Taken before the wait and kept in the coroutine, so the check after waking does not
        // reach into the world.
        const CancellationToken end = endSleeps.token();
        try {
            co_await sleepFor(std::chrono::hours(1), passing.token());
        } catch (const OperationCancelled&) {
            // Cancelled by passSleeps, the wait returns normally, as if the time were up; only the
            // world's end passes the cancellation on.
            if (end.isCancelled())
                throw;
        }
    }

    // The waits under way end as if their time had come.
    void passSleeps() { std::exchange(passing, CancellationSource()).cancel(); }

    LocalApiSession::Inputs sessionInputs(QUrl base = {})
    {
        LocalApiSession::Inputs inputs;
        inputs.workerId = worker.workerId();
        inputs.baseURL = base.isEmpty() ? worker.baseUrl() : base;
        inputs.audience = worker.audience();
        inputs.workerThumbprint = FakeLocalWorker::thumbprint();
        inputs.mintTicket = [this](QString, QUrl) { return mint(); };
        inputs.http = http;
        inputs.now = [this] { return clock.nowMilliseconds(); };
        // Unlike sleep(), this wait ignores quickSleeps and passSleeps and ends early only through
        // the caller's token. It still adds to the same list, and so counts towards quickSleeps.
        inputs.sleep = [this](std::chrono::milliseconds duration, CancellationToken cancel) {
            sleeps << duration.count();
            return sleepFor(std::chrono::hours(1), std::move(cancel));
        };
        return inputs;
    }

    std::shared_ptr<LocalApiDirectory> makeDirectory()
    {
        auto directory = std::make_shared<LocalApiDirectory>(http, timings);
        LocalApiPolicy policy;
        // The policy is moved into the directory; a strong pointer in its callback would make the
        // directory own itself and never be freed.
        const std::weak_ptr<LocalApiDirectory> weak = directory;
        policy.makeSession = [this, weak](QString workerId, LoopbackTransportDescriptor descriptor,
                                 QUrl baseURL) -> std::shared_ptr<LocalApiSessionPort> {
            const std::shared_ptr<LocalApiDirectory> owner = weak.lock();
            if (!owner)
                return nullptr;
            LocalApiSessionSpec spec;
            spec.workerId = workerId;
            spec.baseURL = baseURL;
            // The descriptor must carry both an audience and a thumbprint, as they are
            // dereferenced directly.
            spec.audience = *descriptor.audience;
            spec.workerThumbprint = *descriptor.workerThumbprint;
            spec.mintTicket = [this](QString, QUrl) { return mint(); };
            return owner->makeSession(spec);
        };
        policy.onPush = [this](QString, LocalServerFrame frame) { pushes << frame; };
        policy.onClose = [this](QString workerId, QSet<QString> chats) {
            // A QSet has no fixed order, so the ids are sorted to give comparable text: worker "w"
            // with chats c2 and c1 is recorded as "w:c1,c2", and with none as "w:".
            QStringList sorted(chats.cbegin(), chats.cend());
            sorted.sort();
            closes << workerId + u':' + sorted.join(u',');
        };
        policy.onReady = [this](QString workerId, std::shared_ptr<LocalApiSessionPort>) { readies << workerId; };
        // Read at each call, so a test can change the answer after the directory is made.
        policy.wants = [this](QString) { return wanted; };
        policy.workerLookup = [this](QString) -> std::optional<WorkerInfo> { return info(); };
        policy.now = [this] { return clock.nowMilliseconds(); };
        directory->install(std::move(policy));
        directory->setReconnectSleep([this](std::chrono::milliseconds duration) { return sleep(duration); });
        return directory;
    }

    LocalMachineFixture machine;
    FakeLocalWorker worker;
    ManualClock clock;
    std::shared_ptr<HttpTransport> http = std::make_shared<NetworkTransport>();
    LocalApiTimings timings { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 60'000,
        std::chrono::milliseconds(5000) };
    CancellationSource endSleeps;
    // passSleeps puts a fresh source here before cancelling the old one, so a wait begun by a
    // woken coroutine is not cancelled at once.
    CancellationSource passing;
    int ticketsAsked = 0;
    bool ticketFails = false;
    bool spoilAudience = false;
    bool wanted = true;
    qsizetype quickSleeps = 0;
    QList<qint64> sleeps;
    QList<LocalServerFrame> pushes;
    QStringList closes;
    QStringList readies;
};

} // namespace zelmor::test
