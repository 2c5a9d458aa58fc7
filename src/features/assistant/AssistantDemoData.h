/*
 * Builds a fixed assistant session with two conversations and their transcripts, without any
 * request. One builder fills the state and an event map keyed by the conversations' chat ids;
 * small helpers assemble the events, so each entry names only its sequence, time, turn and
 * payload. Times are offsets from the moment passed in, which keeps the ages the same whenever the
 * data is made. The ids are constants, so repeated calls differ only by the time, organisation and
 * user given.
 */
#pragma once

// What the assistant shows on demo data: a session, two conversations (one
// about running tasks, one from a chat channel) and their events.

#include "models/AssistantState.h"
#include "models/ChatEvent.h"

#include <QList>
#include <QMap>

namespace zelmor {

struct AssistantDemoData {
    AssistantStateResponse state;
    QMap<QString, QList<ChatEvent>> events; // by chat id

    // Dated relative to `now` (ms since 1970); `userId` writes the questions.
    static AssistantDemoData make(qint64 now, const QString& orgId, const QString& userId);
};

namespace assistant_demo {

// Fills either the user id or the job id, never both, depending on the payload. A `userId` passed
// with a reply or a status is therefore ignored. Events of one turn share a job id derived from
// the turn: "t1" gives "demo-job-t1".
inline ChatEvent demoEvent(const QString& chatId, qint64 seq, qint64 time, const QString& turnId,
    ChatEvent::Payload payload, const QString& userId)
{
    ChatEvent event;
    event.seq = seq;
    event.chatId = chatId;
    event.ts = time;
    event.turnId = turnId;
    // The payload must be inspected here, before it is moved into the event below; after the move
    // its kind could no longer be relied on.
    if (payload.userMessage())
        event.userId = userId;
    else
        event.jobId = QStringLiteral("demo-job-") + turnId;
    event.payload = std::move(payload);
    return event;
}

// Wraps a finished piece of reply text as an agent event; `demoEvent` takes it through the
// conversion to its payload type.
inline AgentEvent text(const QString& value)
{
    AgentEvent event;
    event.type = QStringLiteral("text.done");
    event.text = value;
    return event;
}

// Sets only the status; the job it belongs to comes from the event that `demoEvent` wraps around
// it.
inline ChatEvent::Payload::JobStatusUpdate jobStatus(JobStatus status)
{
    ChatEvent::Payload::JobStatusUpdate update;
    update.status = status;
    return update;
}

} // namespace assistant_demo

// Session first, then the conversations, then the events, because the later parts copy ids and
// times from the earlier ones.
inline AssistantDemoData AssistantDemoData::make(qint64 now, const QString& orgId, const QString& userId)
{
    AssistantDemoData data;
    AssistantSession session;
    session.id = QStringLiteral("demo-assistant-session");
    session.orgId = orgId;
    session.userId = userId;
    session.worktreeId = QStringLiteral("demo-assistant-workspace");
    session.workerId = QStringLiteral("demo-worker");
    session.repoId = QStringLiteral("demo-repo");
    session.provider.providerId.rawValue = QStringLiteral("claude");
    session.createdAt = now - 3 * 86'400'000;
    data.state.session = session;
    // `AssistantStore::apply` turns this into the unavailable state, so `canSend` stays false
    // while the conversations can still be listed and read.
    data.state.available = false;

    AssistantConversation running;
    running.chatId = QStringLiteral("demo-assistant-1");
    running.sessionId = session.id;
    running.worktreeId = session.worktreeId;
    running.title = QStringLiteral("What's running right now?");
    running.origin = QStringLiteral("app");
    running.createdAt = now - 25 * 60'000;
    // Equal to the time of the last event in this chat's transcript below, so the list and the
    // transcript agree. Change both together.
    running.lastActivityAt = now - 4 * 60'000;

    AssistantConversation channel;
    channel.chatId = QStringLiteral("demo-assistant-2");
    channel.sessionId = session.id;
    channel.worktreeId = session.worktreeId;
    channel.title = QStringLiteral("Flaky checkout test");
    channel.origin = QStringLiteral("channel");
    channel.channel = AssistantConversationChannel { QStringLiteral("slack"), QStringLiteral("Platform"), std::nullopt,
        QStringLiteral("active") };
    // No last activity is set, so the store orders this conversation by its creation, two days
    // back, and it sorts below the one active four minutes ago.
    channel.createdAt = now - 2 * 86'400'000;
    data.state.conversations = { running, channel };

    // The first question carries the conversation's creation time; the rest of the first turn is
    // counted from it in milliseconds, so the answer at `start + 9000` comes nine seconds after
    // the question.
    const qint64 start = now - 25 * 60'000;
    // Sequence numbers start at 1 and rise without gaps within a chat, and times rise with them.
    // An event inserted in the middle means renumbering those after it.
    data.events.insert(running.chatId,
        {
            assistant_demo::demoEvent(running.chatId, 1, start, QStringLiteral("t1"),
                ChatEvent::Payload::UserMessage { QStringLiteral("What's running right now?"), {}, std::nullopt },
                userId),
            assistant_demo::demoEvent(running.chatId, 2, start + 1000, QStringLiteral("t1"),
                assistant_demo::jobStatus(JobStatus::running), userId),
            assistant_demo::demoEvent(running.chatId, 3, start + 9000, QStringLiteral("t1"),
                assistant_demo::text(
                    QStringLiteral("Two tasks are running:\n\n- **Pagination for the task list** is writing "
                                   "tests (started 20 minutes ago).\n- **Retry uploads on timeout** is waiting "
                                   "for review.\n\nNothing has failed today.")),
                userId),
            assistant_demo::demoEvent(running.chatId, 4, start + 9500, QStringLiteral("t1"),
                assistant_demo::jobStatus(JobStatus::completed), userId),
            assistant_demo::demoEvent(running.chatId, 5, now - 5 * 60'000, QStringLiteral("t2"),
                ChatEvent::Payload::UserMessage {
                    QStringLiteral("<zelmor_system>Task \u201cRetry uploads on timeout\u201d opened a pull "
                                   "request.</zelmor_system>\n\nCan you summarise what changed?"),
                    {}, std::nullopt },
                userId),
            assistant_demo::demoEvent(running.chatId, 6, now - 5 * 60'000 + 1000, QStringLiteral("t2"),
                assistant_demo::jobStatus(JobStatus::completed), userId),
            assistant_demo::demoEvent(running.chatId, 7, now - 4 * 60'000, QStringLiteral("t2"),
                assistant_demo::text(
                    QStringLiteral("The pull request adds a retry with backoff around attachment uploads and a "
                                   "test for the time-out path. It touches `UploadQueue` only.")),
                userId),
        });
    // Sequences and turn names start again for this chat, since they are counted per chat. The
    // question here comes from another user id than the one passed in, which shows a message
    // written by someone else.
    const qint64 earlier = channel.createdAt;
    data.events.insert(channel.chatId,
        {
            assistant_demo::demoEvent(channel.chatId, 1, earlier, QStringLiteral("t1"),
                ChatEvent::Payload::UserMessage {
                    QStringLiteral("The checkout test fails about once a day. Can someone look?"), {}, std::nullopt },
                QStringLiteral("demo-teammate")),
            assistant_demo::demoEvent(channel.chatId, 2, earlier + 60'000, QStringLiteral("t1"),
                assistant_demo::text(
                    QStringLiteral("I started a task to find the race in the checkout test and will post here "
                                   "when it has a fix.")),
                userId),
        });
    return data;
}

} // namespace zelmor
