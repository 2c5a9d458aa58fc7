#pragma once

// A signed-in model over the fake service, connected to its realtime peer,
// with the assistant's area registered and the assistant's service side
// scripted (FakeAssistantRoutes): organisation "o1", user "u1".

#include "FakeAssistantRoutes.h"
#include "FakeRealtimePeer.h"
#include "ModelTestWorld.h"
#include "core/Clock.h"
#include "features/assistant/AssistantArea.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/organisation/RealtimeArea.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "wiring/AppModelAssistantPorts.h"

#include <QTest>

namespace zelmor::test {

// A user's message and a finished reply in a conversation's log.
inline ChatEvent userEvent(const QString& chatId, qint64 seq, const QString& text)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1'700'000'000'000 + seq;
    event.turnId = QStringLiteral("turn-") + QString::number(seq);
    event.userId = QStringLiteral("u1");
    event.payload = ChatEvent::Payload::UserMessage { text, {}, std::nullopt };
    return event;
}

inline ChatEvent replyEvent(const QString& chatId, qint64 seq, const QString& text)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = 1'700'000'000'000 + seq;
    event.turnId = QStringLiteral("turn-") + QString::number(seq - 1);
    event.jobId = QStringLiteral("job-") + QString::number(seq);
    AgentEvent done;
    done.type = QStringLiteral("text.done");
    done.text = text;
    event.payload = done;
    return event;
}

struct AssistantWorld {
    explicit AssistantWorld(bool demo = false)
        : world(options(demo))
    {
        peer = std::make_unique<FakeRealtimePeer>(world.fixture.service);
        peer->onConnect = [this](QWebSocket*) { peer->sendJson(FakeRealtimePeer::protocolReady()); };
        routes = std::make_unique<FakeAssistantRoutes>(world.fixture.service);
        area = &world.model->areaRegistry().add(makeAssistantArea(*world.model));
    }

    static ModelWorldOptions options(bool demo)
    {
        ModelWorldOptions value;
        value.demo = demo;
        return value;
    }

    // Connects the realtime client; the organisation's lists count as fresh,
    // so the connection's start asks for no reconciliation.
    void connect()
    {
        world.model->area<RealtimeArea>().markListsFresh();
        finish(world.model->area<RealtimeArea>().connectRealtime(QStringLiteral("o1")));
        QTRY_COMPARE_WITH_TIMEOUT(world.model->area<RealtimeArea>().connection(), ConnectionState::connected, 10000);
    }

    // The realtime client stops before the model goes, so its loop ends with it.
    ~AssistantWorld()
    {
        if (const auto realtime = world.model->area<RealtimeArea>().realtimeState().client) {
            QCoro::Task<> stop = realtime->stop();
            QCoro::waitFor(std::move(stop));
        }
    }

    AssistantStore& store() { return area->store(); }
    AppModel& model() { return *world.model; }

    // The text of the chat's assistant replies, joined.
    QString replies(const QString& chatId) const
    {
        QString text;
        for (const ChatBlock& block : world.model->area<ChatHistoryArea>().transcriptBlocks().blocks(chatId)) {
            if (const ChatBlock::Assistant* assistant = block.as<ChatBlock::Assistant>())
                text += assistant->text;
        }
        return text;
    }

    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const
    {
        return world.fixture.service.requests(method, path);
    }

    ModelWorld world;
    std::unique_ptr<FakeRealtimePeer> peer;
    std::unique_ptr<FakeAssistantRoutes> routes;
    AssistantArea* area = nullptr;
};

} // namespace zelmor::test
