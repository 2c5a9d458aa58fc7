/*
 * Sets up one terminal transport against a fake worker, so that a test can drive it step by step
 * and read what it did. LocalHostFixture gives the computer a known host id, and the descriptor
 * helpers build matching descriptions of a running loopback or tailscale transport.
 * DirectTransportWorld wires the transport to its fakes and records relayed input, output and
 * fallback reasons. After construction, startDirect() starts it and waits until the direct path is
 * in use.
 */
#pragma once

#include "FakeTerminalDirectWorker.h"
#include "TerminalTestWorld.h"
#include "TestDoubles.h"
#include "app/LocalHostIdentity.h"
#include "features/terminals/DirectTerminalTransport.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::test {

inline const QString directTerminalId = QStringLiteral("term_direct0000000001");
inline const QString testHostId = QStringLiteral("host-id-of-this-computer-01");

// Makes this computer's host id the test's own, under a temporary home.
struct LocalHostFixture {
    QTemporaryDir home;
    // Read while the members are initialized, before the constructor body replaces HOME, so the
    // destructor can put the old value back.
    QByteArray previousHome = qgetenv("HOME");

    LocalHostFixture()
    {
        QDir(home.path()).mkpath(QStringLiteral(".zelmor"));
        QFile file(home.path() + QStringLiteral("/.zelmor/host-id"));
        if (file.open(QIODevice::WriteOnly))
            file.write(testHostId.toUtf8() + "\n");
        // Closing writes out the buffered id before anything can look for it under the new HOME.
        file.close();
        qputenv("HOME", home.path().toUtf8());
        // The identity is cached, so each change of HOME needs a reset after it; otherwise the id
        // read earlier would stay in use.
        LocalHostIdentity::resetCache();
    }
    ~LocalHostFixture()
    {
        qputenv("HOME", previousHome);
        LocalHostIdentity::resetCache();
    }
};

// The default host id matches the one LocalHostFixture writes. Pass another to describe a worker
// on a different computer.
inline LoopbackTransportDescriptor loopbackDescriptor(const QUrl& endpoint, const QString& hostId = testHostId)
{
    LoopbackTransportDescriptor descriptor;
    descriptor.transport = QStringLiteral("loopback");
    descriptor.protocolVersion = 1;
    descriptor.features = { QStringLiteral("terminal") };
    descriptor.state = QStringLiteral("running");
    descriptor.endpoint = endpoint;
    descriptor.audience = QUrl(QStringLiteral("https://worker.test/direct"));
    descriptor.workerThumbprint = QStringLiteral("thumb-1");
    descriptor.hostId = hostId;
    return descriptor;
}

inline DirectTransportDescriptor tailscaleDescriptor(const QUrl& endpoint)
{
    DirectTransportDescriptor descriptor;
    descriptor.transport = QStringLiteral("tailscale");
    descriptor.protocolVersion = 1;
    descriptor.features = { QStringLiteral("terminal") };
    descriptor.state = QStringLiteral("running");
    descriptor.endpoint = endpoint;
    descriptor.audience = QUrl(QStringLiteral("https://worker.test/direct"));
    descriptor.workerThumbprint = QStringLiteral("thumb-1");
    return descriptor;
}

// One transport against the fake worker, its timers moved by hand and its
// relayed input and output recorded.
struct DirectTransportWorld {
    FakeTerminalDirectWorker worker { directTerminalId };
    std::shared_ptr<FakeTerminalDirectTickets> tickets = std::make_shared<FakeTerminalDirectTickets>();
    std::shared_ptr<ManualTerminalTimers> timers = std::make_shared<ManualTerminalTimers>();
    ManualClock clock { QDateTime::currentMSecsSinceEpoch() };
    QList<std::pair<qint64, QString>> relayed;
    struct Output {
        qint64 sequence;
        QByteArray data;
        // Stored without being called, so the test decides when the output counts as applied.
        std::function<void()> applied;
    };
    QList<Output> outputs;
    // Every fallback reason, in order.
    QStringList reasons;
    // Declared last and so destroyed first, while the worker, the clock and the lists its
    // callbacks write to still exist.
    std::unique_ptr<DirectTerminalTransport> transport;

    explicit DirectTransportWorld(std::optional<QUrl> endpoint = std::nullopt)
    {
        QVERIFY(worker.listen());
        tickets->worker = &worker;
        // A given endpoint replaces the fake worker's address, while audience and thumbprint still
        // come from the tickets.
        DirectTerminalRoute route { DirectTerminalRoute::Kind::loopback, endpoint.value_or(worker.url()),
            tickets->audience, tickets->workerThumbprint };
        transport = std::make_unique<DirectTerminalTransport>(
            tickets, route, QStringLiteral("worker-1"), QStringLiteral("wt-1"), directTerminalId, 1,
            QStringLiteral("producer-1"),
            [this](qint64 sequence, const QString& data) {
                relayed.append({ sequence, data });
            },
            [this](qint64 sequence, const QByteArray& data, std::function<void()> applied) {
                outputs.append({ sequence, data, std::move(applied) });
            },
            timers, &clock);
        QObject::connect(transport.get(), &DirectTerminalTransport::stateChanged, [this] {
            if (transport->state() == DirectTerminalTransport::State::relay)
                reasons.append(transport->fallbackReason());
        });
    }

    void start() { QCoro::waitFor(transport->start()); }
    // Runs the event loop in real time until the state is reached or the timeout passes, although
    // the transport's own timers are manual.
    bool waitFor(DirectTerminalTransport::State state, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return transport->state() == state; }, timeoutMs);
    }
    // The direct state alone is not enough: it also waits until the worker has received an
    // acknowledgement. False means that either wait ran out.
    bool startDirect()
    {
        start();
        return waitFor(DirectTerminalTransport::State::direct)
            && worker.waitForReceived(QStringLiteral("direct.ack"), 1);
    }
};

} // namespace zelmor::test
