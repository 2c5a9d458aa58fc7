/*
 * Joins the terminals area to a live socket for tests. Frames the area sends leave through the
 * ports' sink to the client, while incoming frames and state changes come back through two static
 * coroutines. The ports start out as connecting, so a test calls waitConnected before it relies on
 * the link.
 */
#pragma once

#include "FakeService.h"
#include "FakeTerminalRelay.h"
#include "TerminalTestWorld.h"
#include "networking/RealtimeClient.h"
#include "networking/RealtimeFrame.h"

#include <QTest>

namespace zelmor::test {

// The terminals area over a real realtime client connected to the fake
// service, whose relay plays the worker's shells.
struct TerminalRelayWorld {
    FakeService service;
    FakeTerminalRelay relay { service };
    TerminalTestWorld world;
    std::shared_ptr<RealtimeClient> client;

    TerminalRelayWorld()
    {
        // A failed QVERIFY returns from the constructor at once and leaves client null, which is
        // why the destructor tests the pointer.
        QVERIFY(service.start());
        world.ports->state = ConnectionState::connecting;
        RealtimeClient::Options options;
        options.socketURL = *RealtimeClient::organisationSocketURL(service.baseUrl(), QStringLiteral("org-1"));
        options.tokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        options.onFrame = [this](RealtimeFrame frame) { return deliver(this, std::move(frame)); };
        options.onState = [this](RealtimeClient::State state) { return changeState(this, state); };
        client = RealtimeClient::create(std::move(options));
        // Set before start, so that a frame the area sends while handling realtimeConnected
        // already finds its way to the client.
        world.ports->sink = [this](const QJsonObject& frame) { client->send(frame); };
        client->start();
    }

    ~TerminalRelayWorld()
    {
        // The client's callbacks hold this and write into world, so it is stopped before any
        // member is destroyed.
        if (client)
            QCoro::waitFor(client->stop());
        QTest::qWait(20);
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return world.ports->state == ConnectionState::connected; }, 5000);
    }

    TerminalsArea& area() { return *world.area; }

    static QCoro::Task<> deliver(TerminalRelayWorld* self, RealtimeFrame frame)
    {
        // Capabilities only set the port's flag; the area does not see this frame.
        if (const auto* capabilities = frame.get<RealtimeFrame::TerminalCapabilities>())
            self->world.ports->v2 = capabilities->lifecycleV2;
        else
            self->world.area->handleTerminalFrame(frame);
        co_return;
    }

    static QCoro::Task<> changeState(TerminalRelayWorld* self, RealtimeClient::State state)
    {
        if (state == RealtimeClient::State::connected) {
            // The port changes first, so the area reads the new state if it asks from inside the
            // call below.
            self->world.ports->state = ConnectionState::connected;
            self->world.area->realtimeConnected();
        } else if (state == RealtimeClient::State::reconnecting) {
            self->world.ports->state = ConnectionState::reconnecting;
            self->world.area->realtimeDisconnected();
        }
        co_return;
    }
};

} // namespace zelmor::test
