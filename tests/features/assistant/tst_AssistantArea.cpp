/*
 * Drives the assistant area in two set-ups and checks both what its store shows and what reaches
 * the service. Most tests use AssistantWorld: they script conversations or failures in the routes,
 * refresh the area, act through it, then compare the store with the recorded requests and the
 * followed chats. The loading-flag test builds the area over HeldReplyPorts and HeldReplyTransport
 * instead, where a reply waits at a gate and the test picks which load ends first. Returned tasks
 * are finished before their results are read, while effects that come over the realtime connection
 * are polled with a timeout.
 */
#include "AssistantMetaTypes.h"
#include "AssistantWorld.h"
#include "Gate.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/chats/ChatsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "networking/APIClient.h"
#include "networking/HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Reads the id from the recorded JSON body. A body without the field gives an empty string, so the
// isEmpty check in the first test is what shows that an id was sent at all.
QString requestId(const RecordedRequest& request)
{
    return request.json().toObject().value(QStringLiteral("clientRequestId")).toString();
}

// A service whose every reply waits until the test gives it, so that the
// test decides which of two loads in flight ends first.
class HeldReplyTransport final : public HttpTransport {
public:
    // Records the request, then suspends until answer() opens its gate. The cancellation token is
    // ignored, so cancelling a load does not end its wait here.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken) override
    {
        // The suspended coroutine keeps its own reference beside the list's, so the entry stays
        // valid for the final read of the reply whatever happens to the list meanwhile.
        const std::shared_ptr<Held> held = std::make_shared<Held>();
        held->path = request.url.path();
        held->reply.url = request.url;
        // Appended before the wait, so count() shows a request while it is in flight. Entries are
        // not removed after an answer, which makes an index the order of arrival: 0 for the first
        // request, 1 for the second.
        m_held.append(held);
        co_await held->gate.wait();
        co_return held->reply;
    }

    qsizetype count() const { return m_held.size(); }
    QString path(qsizetype index) const { return m_held.at(index)->path; }
    // Completes the reply at this index and releases it. The index must be below count(). Without
    // a body the reply carries an empty JSON object.
    void answer(qsizetype index, int status, const QJsonObject& body = {})
    {
        Held& held = *m_held.at(index);
        held.reply.status = status;
        held.reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Opened last: from here on the waiting send may return the reply, so status and body must
        // already be in place.
        held.gate.open();
    }
    // Lets every request still held through, failed.
    void answerTheRest()
    {
        // The size is read again on each turn and entries are reached by index, so a request that
        // arrives while another is being released is let through as well.
        for (qsizetype index = 0; index < m_held.size(); ++index) {
            // A request that was already answered keeps its reply; overwriting it with 503 could
            // change a result not yet read.
            if (!m_held.at(index)->gate.isOpen())
                answer(index, 503);
        }
    }

private:
    // One request in flight: its path for the test to compare, the reply filled in two steps (the
    // URL on arrival, status and body in answer()), and the gate that holds it back.
    struct Held {
        QString path;
        HttpResponse reply;
        Gate gate;
    };
    QList<std::shared_ptr<Held>> m_held;
};

// The assistant's neighbours, reduced to a selected organisation the test
// changes and a REST client over the held service.
class HeldReplyPorts final : public AssistantPorts {
public:
    // Builds a real APIClient whose session is the held transport, so the area's requests take
    // their usual way through the client and stop at the gates.
    explicit HeldReplyPorts(std::shared_ptr<HeldReplyTransport> transport)
    {
        APIClient::Configuration configuration;
        // Gives request URLs a host to be built on. The transport opens no connection, and the
        // tests compare the path alone.
        configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        configuration.session = std::move(transport);
        configuration.tokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        // The same constant as epoch() below, so the client and the area see one unchanging
        // session for the whole test, and a change of organisation is the one thing that can set
        // two loads apart.
        configuration.sessionEpochProvider = [] { return quint64(1); };
        configuration.tokenUpdater = [](const QString&, quint64) -> QCoro::Task<> { co_return; };
        m_client = std::make_shared<const APIClient>(std::move(configuration));
    }

    // Public so that a test can switch the organisation while a load is in flight. selectedOrgId()
    // reads it at each call, so code that asks again after its reply sees the new value.
    std::optional<QString> org = QStringLiteral("o1");

    bool isDemo() const override { return false; }
    quint64 epoch() const override { return 1; }
    std::optional<QString> selectedOrgId() const override { return org; }
    std::shared_ptr<const APIClient> api() const override { return m_client; }
    RetrySleep retrySleep() const override { return {}; }
    QList<ChatEvent> events(const QString&) const override { return {}; }
    QCoro::Task<> loadChatEvents(QString, quint64, std::function<bool()>) override { co_return; }
    QCoro::Task<> applyEventsPage(ChatEventsPage, QString) override { co_return; }
    QSet<QString> followedChatIds() const override { return {}; }
    void setFollowed(const QString&, bool) override { }
    void subscribeChatUpdates(const QString&) override { }
    QCoro::Task<> unsubscribeChat(QString) override { co_return; }
    QCoro::Task<std::optional<QString>> resolveActiveJobId(QString) override { co_return std::nullopt; }
    void cancelRunLocally(const Chat&, const QString&) override { }
    QString clientRequestID(const QString& label, const QMap<QString, QString>&) override { return label; }
    void removePendingMutationID(const QString&) override { }
    QCoro::Task<bool> endSessionIfUnauthorized(std::exception_ptr, quint64) override { co_return false; }
    const QList<Worktree>& worktrees() const override { return m_worktrees; }
    std::optional<User> user() const override { return std::nullopt; }
    QList<OrgMember> members() const override { return {}; }
    TranscriptBlockStore* transcriptBlocks() const override { return nullptr; }
    std::optional<QString> submitShortcut() const override { return std::nullopt; }
    void openWorktree(const Worktree&) override { }
    void reviseQueuedMessage(const QString&, const QString&, const QString&) override { }
    void withdrawQueuedMessage(const QString&, const QString&) override { }
    void sendQueuedMessageNow(const QString&, const QString&) override { }

private:
    std::shared_ptr<const APIClient> m_client;
    // Stays empty. It is a member because worktrees() returns a reference, which needs a list that
    // lives as long as the ports.
    QList<Worktree> m_worktrees;
};

// The assistant area over the held service; what is still held when the
// test ends is let through, failed, so that no load outlives it.
struct HeldReplyAssistant {
    HeldReplyAssistant()
        : transport(std::make_shared<HeldReplyTransport>())
        , ports(new HeldReplyPorts(transport))
        , area(ports, &defaults, false)
    { }
    // The destructor's body runs before the members are destroyed, so the area and its store still
    // exist when the released loads resume.
    ~HeldReplyAssistant() { transport->answerTheRest(); }

    // The organisation's assistant state, with one conversation named after it.
    static QJsonObject state(const QString& orgId)
    {
        // The ids are derived from the organisation, so a test can tell whose reply the store
        // holds: "o2" gives session "s-o2" and a conversation "c-o2" titled "o2".
        AssistantStateResponse reply;
        reply.session = FakeAssistantRoutes::session(QStringLiteral("s-") + orgId, orgId);
        reply.conversations = { FakeAssistantRoutes::conversation(QStringLiteral("c-") + orgId, 100, orgId) };
        reply.available = true;
        return reply.toJson();
    }

    // Members are initialised in the order of declaration: the area takes the address of the
    // defaults and the ports, and the ports take the transport, so the area must stay last. It is
    // then also the first to be destroyed.
    MemoryDefaultsStore defaults;
    std::shared_ptr<HeldReplyTransport> transport;
    HeldReplyPorts* ports;
    AssistantArea area;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. The tests build their own world, so no
// state passes from one to the next.
class TestAssistantArea : public QObject {
    Q_OBJECT

private slots:
    void aQuestionStartsAConversationWhoseAnswerStreamsIn()
    {
        AssistantWorld world;
        world.connect();
        // Makes the scripted answer pause after its first piece, so the half-finished state can be
        // observed for as long as the checks need. It has to be set before the question is sent.
        world.routes->holdAfterPiece = 1;
        finish(world.area->refreshAssistant());
        QCOMPARE(world.store().availability(), AssistantStore::Availability::ready());
        world.store().writePanelState(AssistantStore::PanelState::open);

        // The spaces in front and the line break at the end are there to be trimmed: the posted
        // prompt below is "What's running right now?".
        world.store().setDraft(QStringLiteral("  What's running right now?\n"));
        finish(world.area->submit());
        QVERIFY(world.store().draft().isEmpty());
        const QList<RecordedRequest> posts = world.requests("POST", world.routes->conversationsPath());
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = posts.first().json().toObject();
        QCOMPARE(body.value("prompt").toString(), QStringLiteral("What's running right now?"));
        QVERIFY(!requestId(posts.first()).isEmpty());
        QVERIFY(!body.contains("title"));

        // "ac1" is the id the scripted service gives the conversation started here. It becomes the
        // selected one without a separate call to open it.
        QCOMPARE(world.store().selectedChatId(), std::optional<QString>("ac1"));
        QVERIFY(!world.store().isStarting());
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "ac1" }, 10000);
        // Part of the answer arrives while the run goes on.
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("ac1"), QStringLiteral("Looking"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(world.store().isRunning("ac1"), 10000);
        QCOMPARE(world.store().runStatusText("ac1"), std::optional<QString>(QStringLiteral("Working\u2026")));
        world.routes->resume();
        // The comparison is exact, so a repeated first piece, such as "LookingLooking into it.",
        // would fail as surely as a missing one.
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("ac1"), QStringLiteral("Looking into it."), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.store().isRunning("ac1"), 10000);
        // Activity in the conversation on show leaves no unread mark.
        QVERIFY(world.store().unreadChatIds().isEmpty());
        // The used-up client request id is not offered again.
        QVERIFY(world.model().pendingMutationIDs().isEmpty());
    }

    void onlyTheOpenConversationIsFollowed()
    {
        AssistantWorld world;
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", 100, "First"),
            { userEvent("A", 1, "Hello A"), replyEvent("A", 2, "Answer A") });
        world.routes->addConversation(FakeAssistantRoutes::conversation("B", 200, "Second"),
            { userEvent("B", 1, "Hello B"), replyEvent("B", 2, "Answer B") });
        world.connect();
        finish(world.area->refreshAssistant());
        QCOMPARE(world.store().conversations().size(), 2);
        // The list is not in the order of adding: B, made with 200, comes before A, made with 100,
        // although A was added first.
        QCOMPARE(world.store().conversations().first().chatId, QStringLiteral("B"));

        finish(world.area->openAssistantConversation("A"));
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("A"), QStringLiteral("Answer A"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "A" }, 10000);
        finish(world.area->openAssistantConversation("B"));
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("B"), QStringLiteral("Answer B"), 10000);
        // Equality of the sets covers both halves of the switch: a result of A and B together,
        // with the old conversation still followed, would not pass.
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "B" }, 10000);
        // The service's view was checked above; this is the client's own record of its
        // subscriptions, and the two must agree.
        QCOMPARE(world.model().area<ChatsArea>().subscribedAssistantChatIds(), QSet<QString> { "B" });

        finish(world.area->showAssistantConversationList());
        QCOMPARE(world.store().selectedChatId(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(world.routes->followed().isEmpty(), 10000);
        QVERIFY(world.model().area<ChatsArea>().subscribedAssistantChatIds().isEmpty());
    }

    // Showing the panel loads the state and opens the selected conversation
    // at once: the conversation is subscribed from the position its loaded
    // history reaches, never from before it, however the two interleave and
    // however often the panel is shown again.
    void theOpenConversationIsSubscribedFromItsLastPosition()
    {
        AssistantWorld world;
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", 100, "First"),
            { userEvent("A", 1, "Hello A"), replyEvent("A", 2, "Answer A") });
        world.connect();
        finish(world.area->refreshAssistant());
        // Set directly in the store, not through openAssistantConversation, so the history is not
        // loaded by opening it here. Showing the panel has to do both the loading and the
        // subscribing.
        world.store().setSelectedChatId(QStringLiteral("A"));
        world.store().writePanelState(AssistantStore::PanelState::closed);

        // Returns no task to wait for, so its effects are polled: first the history, then the
        // subscription, then the end of loading.
        world.area->toggleAssistant();
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("A"), QStringLiteral("Answer A"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "A" }, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.store().isLoading(), 10000);
        // The log of A ends at seq 2, so a subscription that continues from the loaded history
        // carries 2; a lower number would ask for events already held. The isEmpty check is needed
        // because all_of is true for an empty list.
        const auto fromTheLastPosition = [&world] {
            const QList<qint64> positions = world.routes->subscriptions("A");
            return !positions.isEmpty()
                && std::all_of(positions.begin(), positions.end(), [](qint64 after) { return after == 2; });
        };
        QVERIFY(fromTheLastPosition());

        // Hidden and shown again, then synchronised: subscribed again, still
        // from the position held, and nothing is shown twice.
        world.area->toggleAssistant();
        // The call before this hides the panel and this one shows it again, which starts a new
        // load.
        world.area->toggleAssistant();
        // Three state requests in total: the explicit refresh at the start and one for each of the
        // two times the panel was shown. The history, requested once per showing, comes to two.
        QTRY_COMPARE_WITH_TIMEOUT(world.requests("GET", world.routes->statePath()).size(), qsizetype(3), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            world.requests("GET", FakeAssistantRoutes::chatPath("A")).size(), qsizetype(2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.store().isLoading(), 10000);
        // Runs after the loading has ended, so the position it subscribes from is the settled one.
        finish(world.area->syncAssistantSubscriptions());
        // A lower bound, since how many subscriptions are sent depends on how the loads and the
        // synchronising interleave. What is fixed is the position, checked next for all of them.
        QTRY_VERIFY_WITH_TIMEOUT(world.routes->subscriptions("A").size() >= 2, 10000);
        QVERIFY(fromTheLastPosition());
        QCOMPARE(world.replies("A"), QStringLiteral("Answer A"));
    }

    // Synchronising the subscriptions unfollows every followed conversation
    // but the selected one, and subscribes the selected one again, followed
    // or not.
    void aSyncKeepsOnlyTheSelectedConversationAndSubscribesItAgain_data()
    {
        // "followed" is what the client is subscribed to before the synchronising, an empty
        // "selected" means no conversation is open, and "frames" lists the expected messages as
        // sorted text, so the subscribe line comes before the unsubscribe lines.
        QTest::addColumn<QStringList>("followed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("three followed, the middle one selected") << QStringList { "A", "B",
            "C" } << QStringLiteral("B") << QStringList { "subscribe B after 2", "unsubscribe A", "unsubscribe C" };
        QTest::newRow("the selected one alone")
            << QStringList { "B" } << QStringLiteral("B") << QStringList { "subscribe B after 2" };
        // B is selected but missing from the followed set: it must still be subscribed, and A
        // dropped.
        QTest::newRow("the selected one not followed yet")
            << QStringList { "A" } << QStringLiteral("B") << QStringList { "subscribe B after 2", "unsubscribe A" };
        QTest::newRow("none selected") << QStringList { "A", "C" } << QString()
                                       << QStringList { "unsubscribe A", "unsubscribe C" };
    }

    void aSyncKeepsOnlyTheSelectedConversationAndSubscribesItAgain()
    {
        QFETCH(QStringList, followed);
        QFETCH(QString, selected);
        QFETCH(QStringList, frames);
        AssistantWorld world;
        for (const char* id : { "A", "B", "C" })
            world.routes->addConversation(FakeAssistantRoutes::conversation(id, 100, "Talk"),
                { userEvent(id, 1, "Hello"), replyEvent(id, 2, "Answer") });
        world.connect();
        finish(world.area->refreshAssistant());
        // Opening the conversation loads its two events, which is where the position in "subscribe
        // B after 2" comes from.
        if (!selected.isEmpty()) {
            finish(world.area->openAssistantConversation(selected));
            QTRY_COMPARE_WITH_TIMEOUT(world.replies(selected), QStringLiteral("Answer"), 10000);
        }
        ChatsArea& chats = world.model().area<ChatsArea>();
        // Opening a conversation also subscribes it, so the set is emptied first and then filled
        // with exactly what the row asks for.
        for (const QString& id : chats.subscribedAssistantChatIds())
            chats.setAssistantChatSubscribed(id, false);
        for (const QString& id : followed)
            chats.setAssistantChatSubscribed(id, true);
        // Marks the end of the messages received so far; received() looks at what comes after it,
        // which leaves out the frames from opening the conversation.
        const qsizetype sent = world.world.fixture.service.webSocketMessages().size();

        finish(world.area->syncAssistantSubscriptions());

        // The chat frames the service received since, in a stable order.
        const auto received = [&world, sent] {
            QStringList seen;
            const QList<QString> messages = world.world.fixture.service.webSocketMessages().mid(sent);
            for (const QString& message : messages) {
                const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
                const QString type = frame.value("type").toString();
                const QString chat = frame.value("chatId").toString();
                // Other message types on the connection are passed over, so they do not disturb
                // the comparison.
                if (type == QLatin1String("subscribe.chat"))
                    seen << QStringLiteral("subscribe %1 after %2").arg(chat).arg(frame.value("afterSeq").toInteger());
                else if (type == QLatin1String("unsubscribe.chat"))
                    seen << QStringLiteral("unsubscribe ") + chat;
            }
            // A set has no fixed order, so neither have the frames sent for its members; sorting
            // makes the list comparable with the row.
            seen.sort();
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(received(), frames, 10000);
        QCOMPARE(
            chats.subscribedAssistantChatIds(), selected.isEmpty() ? QSet<QString> {} : QSet<QString> { selected });
    }

    void aMessageWhileItWorksWaitsBehindTheRun()
    {
        AssistantWorld world;
        world.connect();
        world.routes->holdAfterPiece = 1;
        finish(world.area->refreshAssistant());
        world.store().writePanelState(AssistantStore::PanelState::open);
        world.store().setDraft(QStringLiteral("Create a task"));
        finish(world.area->submit());
        QTRY_VERIFY_WITH_TIMEOUT(world.store().isRunning("ac1"), 10000);
        // The service holds the run after its first piece; resuming before
        // that would be lost and leave the first run held for good.
        QTRY_VERIFY_WITH_TIMEOUT(world.routes->isHolding(), 10000);

        // Return while the turn runs still sends: the prompt goes to the open conversation.
        world.store().setDraft(QStringLiteral("Also check the tests"));
        // A running turn does not block submitting. The message goes to the open conversation's
        // messages path and not to the one that starts conversations.
        QVERIFY(world.area->canSubmit());
        finish(world.area->submit());
        const QList<RecordedRequest> messages
            = world.requests("POST", FakeAssistantRoutes::chatPath("ac1") + "/messages");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().json().toObject().value("text").toString(), QStringLiteral("Also check the tests"));
        QVERIFY(!messages.first().json().toObject().contains("provider"));
        QCOMPARE(world.routes->prompts("ac1"), (QStringList { "Create a task", "Also check the tests" }));
        QVERIFY(!world.store().isSending());

        world.routes->resume();
        // The first run ends; the queued message runs next and is answered too.
        QTRY_VERIFY_WITH_TIMEOUT(world.routes->isHolding() && world.routes->answeringTurn() != "turn-1", 10000);
        QVERIFY(world.store().isRunning("ac1") || world.routes->isAnswering());
        // The hold set at the start applies to the second run too, so it needs a resume of its
        // own.
        world.routes->resume();
        QTRY_VERIFY_WITH_TIMEOUT(!world.routes->isAnswering(), 10000);
        // Counts the finished replies in the service's log, one for each prompt. agent() is empty
        // for events such as user messages, hence the check before the type is read.
        qsizetype answers = 0;
        for (const ChatEvent& event : world.routes->log("ac1")) {
            if (event.payload.agent() && event.payload.agent()->type == QStringLiteral("text.done"))
                ++answers;
        }
        QCOMPARE(answers, 2);
        // The transcript joins both answers in one string, so only its end is compared.
        QTRY_VERIFY_WITH_TIMEOUT(world.replies("ac1").endsWith(QStringLiteral("Looking into it.")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!world.store().isRunning("ac1"), 10000);
    }

    void anUncertainSendKeepsItsRequestIdForTheRepeat()
    {
        AssistantWorld world;
        world.routes->addConversation(
            FakeAssistantRoutes::conversation("A", 100, "First"), { userEvent("A", 1, "Hi") });
        world.connect();
        finish(world.area->refreshAssistant());
        finish(world.area->openAssistantConversation("A"));
        // A 503 leaves open whether the message was taken, unlike the 422 in the next test, which
        // is a definite refusal.
        world.routes->messageFailure = 503;
        world.store().setDraft(QStringLiteral("Try this"));
        finish(world.area->submit());
        const QString path = FakeAssistantRoutes::chatPath("A") + "/messages";
        // The retried mutation sent the same body three times, then gave up.
        QCOMPARE(world.requests("POST", path).size(), 3);
        QCOMPARE(world.store().draft(), QStringLiteral("Try this"));
        QVERIFY(world.store().errorMessage().has_value());
        QVERIFY(!world.store().isSending());

        world.routes->messageFailure.reset();
        world.store().setErrorMessage(std::nullopt);
        // Sends the restored draft unchanged, which is what lets the repeat use the id of the
        // first attempt.
        finish(world.area->submit());
        const QList<RecordedRequest> sent = world.requests("POST", path);
        // Three attempts from the failed submission and one from the repeat. The loop then checks
        // that the four share one id.
        QCOMPARE(sent.size(), 4);
        for (const RecordedRequest& request : sent)
            QCOMPARE(requestId(request), requestId(sent.first()));
        // "Hi" comes from the log set up above; "Try this" appears once, although it was posted
        // four times.
        QCOMPARE(world.routes->prompts("A"), (QStringList { "Hi", "Try this" }));
        QVERIFY(world.store().draft().isEmpty());
    }

    void aRefusedStartPutsThePromptBack()
    {
        AssistantWorld world;
        world.connect();
        finish(world.area->refreshAssistant());
        world.routes->startFailure = 422;
        world.store().setDraft(QStringLiteral("Summarise my open Linear issues"));
        finish(world.area->submit());
        QCOMPARE(world.store().draft(), QStringLiteral("Summarise my open Linear issues"));
        QVERIFY(world.store().errorMessage().has_value());
        QVERIFY(!world.store().isStarting());
        QVERIFY(world.store().conversations().isEmpty());
        // A certain refusal uses up nothing: no pending record stays.
        QVERIFY(world.model().pendingMutationIDs().isEmpty());
    }

    void aPromptInFlightAtSignOutIsNotPutBack()
    {
        AssistantWorld world;
        world.connect();
        finish(world.area->refreshAssistant());
        // The refusal is delayed by 300 ms, which leaves time to sign out between the arrival of
        // the request and its reply.
        world.world.fixture.service.route("POST", world.routes->conversationsPath(),
            FakeReply::json(QJsonObject { { "error", "slow" } }, 422).withDelay(300));
        world.store().setDraft(QStringLiteral("secret plans"));
        // The task is kept and not finished yet, so the submission is still in flight at the
        // sign-out. The wait below makes sure the request has reached the service first.
        QCoro::Task<> submitting = world.area->submit();
        QTRY_COMPARE_WITH_TIMEOUT(world.requests("POST", world.routes->conversationsPath()).size(), 1, 10000);
        finish(world.model().signOut());
        // The submission must run to its end before the checks, as the refusal is the point where
        // the prompt would otherwise be put back, as in the test above.
        finish(std::move(submitting));
        QVERIFY(world.store().draft().isEmpty());
        QCOMPARE(world.store().errorMessage(), std::nullopt);
        QCOMPARE(world.store().availability(), AssistantStore::Availability::unknown());
    }

    void stopCancelsTheRunningJobOnly()
    {
        AssistantWorld world;
        world.connect();
        // Keeps the job running, so there is something to cancel.
        world.routes->holdAfterPiece = 1;
        finish(world.area->refreshAssistant());
        world.store().setDraft(QStringLiteral("Create a task"));
        finish(world.area->submit());
        QTRY_VERIFY_WITH_TIMEOUT(world.store().isRunning("ac1"), 10000);
        finish(world.area->stopAssistantTurn());
        const QList<RecordedRequest> cancels = world.requests("POST", FakeAssistantRoutes::chatPath("ac1") + "/cancel");
        QCOMPARE(cancels.size(), 1);
        // The cancellation names the job of the first turn and not merely the conversation.
        QCOMPARE(cancels.first().json().toObject().value("jobId").toString(), QStringLiteral("job-turn-1"));
        QTRY_VERIFY_WITH_TIMEOUT(!world.store().isRunning("ac1"), 10000);

        // Nothing runs any more: a second stop sends nothing.
        finish(world.area->stopAssistantTurn());
        QCOMPARE(world.requests("POST", FakeAssistantRoutes::chatPath("ac1") + "/cancel").size(), 1);
    }

    void archivingForgetsAndUnfollows()
    {
        AssistantWorld world;
        world.routes->addConversation(
            FakeAssistantRoutes::conversation("A", 100, "First"), { userEvent("A", 1, "Hi") });
        world.routes->addConversation(
            FakeAssistantRoutes::conversation("B", 50, "Second"), { userEvent("B", 1, "Yo") });
        world.connect();
        finish(world.area->refreshAssistant());
        finish(world.area->openAssistantConversation("A"));
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "A" }, 10000);
        finish(world.area->archiveAssistantConversation("A"));
        QCOMPARE(world.requests("DELETE", world.routes->conversationsPath() + "/A").size(), 1);
        QCOMPARE(world.store().selectedChatId(), std::nullopt);
        QCOMPARE(world.store().conversations().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(world.routes->followed().isEmpty(), 10000);
        // After a relaunch the list comes back from the service as it now is.
        AssistantStore& store = world.store();
        // Empties the local state, so the list compared below can come only from the refresh.
        store.reset();
        finish(world.area->refreshAssistant());
        QCOMPARE(store.conversations().size(), 1);
        QCOMPARE(store.conversations().first().chatId, QStringLiteral("B"));
    }

    // The conversation that turns unread is the selected one. With the panel minimised it does not
    // count as seen, although it is still followed and so still receives its answer.
    void activityInAnotherConversationMarksItUnread()
    {
        AssistantWorld world;
        world.routes->addConversation(
            FakeAssistantRoutes::conversation("A", 100, "First"), { userEvent("A", 1, "Hi") });
        world.connect();
        finish(world.area->refreshAssistant());
        world.store().writePanelState(AssistantStore::PanelState::open);
        finish(world.area->openAssistantConversation("A"));
        QTRY_COMPARE_WITH_TIMEOUT(world.routes->followed(), QSet<QString> { "A" }, 10000);
        // The user minimises the panel; the conversation gets an answer meanwhile.
        world.store().writePanelState(AssistantStore::PanelState::minimized);
        world.store().setDraft(QStringLiteral("ping"));
        finish(world.area->submit());
        QTRY_VERIFY_WITH_TIMEOUT(world.store().unreadChatIds().contains("A"), 10000);
        // Showing the panel puts the selected conversation in view again, which clears its mark.
        world.store().showPanel();
        QVERIFY(world.store().unreadChatIds().isEmpty());
    }

    void openingATaskClosesThePanel()
    {
        AssistantWorld world;
        world.model().area<WorktreesArea>().replaceWorktrees({ makeWorktree("wt_abc") });
        world.world.routeDetail(makeWorktree("wt_abc"), {});
        world.world.routeSummary("wt_abc", std::nullopt);
        world.store().writePanelState(AssistantStore::PanelState::open);
        // The unknown task is tried first, while the panel is open: a task that cannot be found
        // must leave the panel as it was.
        finish(world.area->openAssistantTask("wt_gone"));
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::open);
        finish(world.area->openAssistantTask("wt_abc"));
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::closed);
        QCOMPARE(world.model().area<WorkspaceArea>().selectedSection(), PrimarySection::worktrees);
        QTRY_VERIFY_WITH_TIMEOUT(world.model().area<WorktreesArea>().selectedWorktree()
                && world.model().area<WorktreesArea>().selectedWorktree()->id == "wt_abc",
            10000);
        // The selection's own loads finish before the model goes.
        QTRY_VERIFY_WITH_TIMEOUT(world.world.requestCount("GET", "/api/worktrees/wt_abc") > 0, 10000);
        // The count above shows that the request arrived, not that its reply has been handled, so
        // the event loop runs a little longer.
        QTest::qWait(300);
    }

    // Two loads of the assistant in flight: the first ends while the later
    // one still loads. The loading flag stays up until the later one ends,
    // and another organisation's failure is not shown in this one's panel.
    void theLoadingFlagFollowsTheLatestLoad_data()
    {
        // "firstResets" chooses between a workspace reset and a refresh as the first load,
        // "firstStatus" is the reply it gets, and "firstFailureShown" tells whether the store then
        // holds an error.
        QTest::addColumn<bool>("firstResets");
        QTest::addColumn<bool>("switchesOrganisation");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<bool>("firstFailureShown");

        QTest::newRow("another organisation's refresh answers") << false << true << 200 << false;
        QTest::newRow("another organisation's refresh fails") << false << true << 503 << false;
        QTest::newRow("another organisation's reset fails") << true << true << 503 << false;
        QTest::newRow("an earlier refresh answers") << false << false << 200 << false;
        // The one row that expects an error: the failed load belongs to the organisation still
        // selected, so its message is shown even though a later load is running.
        QTest::newRow("an earlier refresh fails") << false << false << 503 << true;
        QTest::newRow("a reset answers") << true << false << 200 << false;
    }

    void theLoadingFlagFollowsTheLatestLoad()
    {
        QFETCH(bool, firstResets);
        QFETCH(bool, switchesOrganisation);
        QFETCH(int, firstStatus);
        QFETCH(bool, firstFailureShown);

        HeldReplyAssistant held;
        AssistantStore& store = held.area.store();
        QCoro::Task<> first = firstResets ? held.area.resetAssistantWorkspace() : held.area.refreshAssistant();
        // Waits until the first load is held before the second starts, which fixes index 0 as the
        // first and index 1 as the later one.
        QTRY_COMPARE(held.transport->count(), qsizetype(1));
        QVERIFY(store.isLoading());
        if (switchesOrganisation) {
            // As the organisation's switch does: the store is reset, then
            // the new organisation is selected and the panel refreshes for it.
            held.area.resetAssistant();
            held.ports->org = QStringLiteral("o2");
        }
        const QString latestOrg = *held.ports->org;
        QCoro::Task<> latest = held.area.refreshAssistant();
        QTRY_COMPARE(held.transport->count(), qsizetype(2));
        // Confirms that the second request is for the organisation now selected,
        // "/api/orgs/o2/assistant" after a switch, before it is answered with that organisation's
        // state.
        QCOMPARE(held.transport->path(1), QStringLiteral("/api/orgs/%1/assistant").arg(latestOrg));
        QVERIFY(store.isLoading());

        // The first load is answered with the state of "o1" even after a switch, as its request
        // was made for that organisation.
        held.transport->answer(0, firstStatus,
            firstStatus == 200 ? HeldReplyAssistant::state(QStringLiteral("o1"))
                               : QJsonObject { { QStringLiteral("error"), QStringLiteral("The assistant is busy.") } });
        finish(std::move(first));
        QVERIFY2(store.isLoading(), "the end of an overtaken load cleared the loading flag");
        QCOMPARE(store.errorMessage().has_value(), firstFailureShown);

        held.transport->answer(1, 200, HeldReplyAssistant::state(latestOrg));
        finish(std::move(latest));
        QVERIFY(!store.isLoading());
        QCOMPARE(store.conversations().size(), 1);
        // After a switch this is "c-o2", which shows that the late reply for "o1" did not stay in
        // the store. The size of 1 rules out a mixture of both lists.
        QCOMPARE(store.conversations().first().chatId, QStringLiteral("c-") + latestOrg);
    }

    void demoModeStaysOffTheNetwork()
    {
        AssistantWorld world(true);
        // Every refresh leaves the same state: no session, no conversations, unavailable.
        for (int refresh = 0; refresh < 2; ++refresh) {
            finish(world.area->refreshAssistant());
            QCOMPARE(world.store().availability(),
                AssistantStore::Availability::unavailable(AssistantArea::demoUnavailableReason()));
            QVERIFY(!world.store().session());
            QVERIFY(world.store().conversations().isEmpty());
        }
        world.store().setDraft(QStringLiteral("hello"));
        QVERIFY(!world.area->canSubmit());
        // Calls the sending directly, past the canSubmit check, to show that it refuses by itself:
        // it returns false and sets the demo error, and no request to start a conversation is
        // recorded.
        QCoro::Task<bool> sending = world.area->sendAssistantPrompt(QStringLiteral("hello"));
        QVERIFY(!QCoro::waitFor(std::move(sending)));
        QCOMPARE(world.store().errorMessage(), std::optional<QString>(AssistantArea::demoSendError()));
        QVERIFY(world.requests("POST", world.routes->conversationsPath()).isEmpty());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included here, after
// its definition, for the slots to be linked in.
ZELMOR_REGISTER_TEST(TestAssistantArea)
#include "tst_AssistantArea.moc"
