/*
 * Exercises the assistant's store and its text helpers with no window and no service. The builders
 * below make small replies; a test feeds them to a store of its own through apply or
 * applyStartedConversation, acts on it, and reads the result back through the getters, so nothing
 * carries over from one test to the next. Most stores get a null defaults store and false, which
 * keeps the panel state in memory; the two tests about launches pass a MemoryDefaultsStore
 * instead. Table-driven tests take their rows from the slot of the same name ending in _data,
 * which Qt Test calls first.
 */
#include "AssistantMetaTypes.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "features/assistant/AssistantStore.h"
#include "features/assistant/AssistantTexts.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

using PanelState = AssistantStore::PanelState;

// Times are small bare numbers because the tests only compare them. Leave out the activity and the
// store sorts the conversation by createdAt instead. The session id matters as soon as a reply
// from another session is applied.
AssistantConversation conversation(const QString& chatId, qint64 createdAt, std::optional<qint64> activity = {},
    const QString& sessionId = QStringLiteral("s1"))
{
    AssistantConversation value;
    value.chatId = chatId;
    value.sessionId = sessionId;
    value.worktreeId = QStringLiteral("wt_a");
    value.origin = QStringLiteral("app");
    value.createdAt = createdAt;
    value.lastActivityAt = activity;
    return value;
}

// Two sessions made here differ in nothing but their id, so a test that swaps them shows the
// effect of the id alone.
AssistantSession session(const QString& id)
{
    AssistantSession value;
    value.id = id;
    value.orgId = QStringLiteral("o1");
    value.userId = QStringLiteral("u1");
    value.worktreeId = QStringLiteral("wt_a");
    value.workerId = QStringLiteral("w1");
    value.repoId = QStringLiteral("r1");
    return value;
}

Chat chat(const QString& id, ChatStatus status = ChatStatus::idle)
{
    Chat value;
    value.id = id;
    value.status = status;
    return value;
}

// The reply is of session s1, like the default of conversation(), so the two agree. The
// unavailable reason stays unset; a test that needs one sets it on the returned value.
AssistantStateResponse state(const QList<AssistantConversation>& conversations, bool available = true)
{
    AssistantStateResponse reply;
    reply.session = session(QStringLiteral("s1"));
    reply.conversations = conversations;
    reply.available = available;
    return reply;
}

// Session, conversation and chat carry matching ids, as one consistent reply. Created at 500 with
// no activity, the conversation sorts above those the tests create at 1 or 2.
StartAssistantConversationResponse started(const QString& sessionId, const QString& chatId)
{
    StartAssistantConversationResponse reply;
    reply.session = session(sessionId);
    reply.conversation = conversation(chatId, 500, std::nullopt, sessionId);
    reply.chat = chat(chatId, ChatStatus::queued);
    return reply;
}

// Reads the ids in the order the store hands them out, with no sorting here, so a comparison
// checks the store's own order.
QStringList order(const AssistantStore& store)
{
    QStringList ids;
    for (const AssistantConversation& c : store.conversations())
        ids << c.chatId;
    return ids;
}

} // namespace

class TestAssistantStore : public QObject {
    Q_OBJECT

private slots:
    void conversationsAreInDisplayOrder()
    {
        AssistantStore store(nullptr, false);
        // B has no activity and counts by its creation, 200, so it leads. A and C tie on activity
        // at 100, and C goes first although A was created later and comes earlier in the reply.
        store.apply(state({ conversation("A", 50, 100), conversation("B", 200), conversation("C", 10, 100) }));
        QCOMPARE(order(store), (QStringList { "B", "C", "A" }));
        // Activity moves a conversation to the top; a time in the past moves nothing back.
        store.touchConversation("A", 300);
        QCOMPARE(order(store), (QStringList { "A", "B", "C" }));
        // Time 1 lies before the 300 already recorded, so the later value has to stay; an event
        // that arrives late must not push a conversation down.
        store.touchConversation("A", 1);
        QCOMPARE(store.conversations().first().lastActivityAt, std::optional<qint64>(300));
    }

    void stateReplyDropsWhatIsNoLongerListed()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1), conversation("B", 2) }));
        store.setChats({ { "A", chat("A") }, { "B", chat("B") } });
        store.setUnreadChatIds({ "A", "B" });
        store.setSelectedChatId(QStringLiteral("A"));
        // The second reply lists B alone. The selection, chat and unread mark of A must go with
        // it, while those of B survive: a reply prunes what is kept per chat rather than clearing
        // it.
        store.apply(state({ conversation("B", 2) }));
        QCOMPARE(store.selectedChatId(), std::nullopt);
        QCOMPARE(store.chats().keys(), QList<QString> { "B" });
        QCOMPARE(store.unreadChatIds(), QSet<QString> { "B" });
    }

    void availabilityOfAStateReply_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<AssistantStore::Availability>("expected");
        QTest::newRow("available") << true << std::optional<QString>() << AssistantStore::Availability::ready();
        // With no reason in the reply the store supplies its own sentence, so the user is always
        // told something here.
        QTest::newRow("no reason given") << false << std::optional<QString>()
                                         << AssistantStore::Availability::unavailable(
                                                "The Zelmor assistant is not available in this organization yet.");
        // The fallback is chosen by whether a reason is present, not by what it says: one that is
        // present is passed on as it stands.
        QTest::newRow("empty reason kept")
            << false << std::optional<QString>(QString()) << AssistantStore::Availability::unavailable(QString());
    }

    void availabilityOfAStateReply()
    {
        QFETCH(bool, available);
        QFETCH(std::optional<QString>, reason);
        QFETCH(AssistantStore::Availability, expected);
        AssistantStore store(nullptr, false);
        AssistantStateResponse reply = state({}, available);
        // Set before apply, since the store works out its availability while applying the reply.
        reply.unavailableReason = reason;
        store.apply(reply);
        QCOMPARE(store.availability(), expected);
    }

    void startedConversationOfANewSessionReplacesTheOld()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1), conversation("B", 2) }));
        store.setChats({ { "A", chat("A") } });
        store.setUnreadChatIds({ "A" });
        // The reply is of s2 while the store holds s1, so A and B, the chat and the unread mark
        // all belong to a session that is over. Only N is left, and it becomes the selected one
        // without a separate call.
        store.applyStartedConversation(started("s2", "N"));
        QCOMPARE(order(store), QStringList { "N" });
        QCOMPARE(store.chats().keys(), QList<QString> { "N" });
        QVERIFY(store.unreadChatIds().isEmpty());
        QCOMPARE(store.selectedChatId(), std::optional<QString>("N"));
        QCOMPARE(store.session()->id, QStringLiteral("s2"));
        // The chat in the reply is merely queued, which already counts as running.
        QVERIFY(store.isRunning("N"));
        QCOMPARE(store.runStatusText("N"), std::optional<QString>(QStringLiteral("Queued\u2026")));
    }

    void startedConversationOfTheSameSessionIsAddedOnce()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1), conversation("N", 2) }));
        // N is already listed from the state reply, so the started one must take its place rather
        // than appear a second time.
        store.applyStartedConversation(started("s1", "N"));
        QCOMPARE(order(store), (QStringList { "N", "A" }));
    }

    void activityMarksUnreadUnlessShown_data()
    {
        QTest::addColumn<PanelState>("panel");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("unread");
        // The mark goes only if both conditions hold: the panel is open or maximized, and the chat
        // is the selected one. A minimized panel hides its conversation, so being selected is not
        // enough there.
        QTest::newRow("open, this one selected") << PanelState::open << "A" << false;
        QTest::newRow("maximized, this one selected") << PanelState::maximized << "A" << false;
        QTest::newRow("open, another selected") << PanelState::open << "B" << true;
        QTest::newRow("minimized, this one selected") << PanelState::minimized << "A" << true;
        QTest::newRow("closed, nothing selected") << PanelState::closed << "" << true;
    }

    void activityMarksUnreadUnlessShown()
    {
        QFETCH(PanelState, panel);
        QFETCH(QString, selected);
        QFETCH(bool, unread);
        AssistantStore store(nullptr, false);
        // A fixed clock makes the stamp noteActivity writes predictable: 5000 is later than both
        // creation times, so A moves above B.
        store.setNow([] { return qint64(5000); });
        store.apply(state({ conversation("A", 1), conversation("B", 2) }));
        store.writePanelState(panel);
        // A blank cell in the table means that nothing is selected, so the setter is not called at
        // all.
        if (!selected.isEmpty())
            store.setSelectedChatId(selected);
        // Marked last, after the panel and the selection are in place, so that neither step can
        // touch the mark. The rows that expect false therefore show that noteActivity takes an
        // existing mark away.
        store.setUnreadChatIds({ "A" });
        store.noteActivity("A");
        QCOMPARE(store.unreadChatIds().contains("A"), unread);
        QCOMPARE(order(store).first(), QStringLiteral("A"));
        QCOMPARE(store.conversations().first().lastActivityAt, std::optional<qint64>(5000));
    }

    void activityOfAnotherChatChangesNothing()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1) }));
        // The spies are attached after apply, so the signals of the reply itself are not counted.
        QSignalSpy unread(&store, &AssistantStore::unreadChatIdsChanged);
        QSignalSpy conversations(&store, &AssistantStore::conversationsChanged);
        // This id is not among the store's conversations. Activity in such a chat must raise
        // neither signal.
        store.noteActivity("workspace-chat");
        QCOMPARE(unread.count(), 0);
        QCOMPARE(conversations.count(), 0);
    }

    void panelOperations()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1) }));
        store.setSelectedChatId(QStringLiteral("A"));
        store.setUnreadChatIds({ "A" });
        store.writePanelState(PanelState::minimized);
        // Minimized counts as shown for toggle, so it closes the panel instead of opening it. The
        // conversation never came into view, so its unread mark stays.
        store.toggle();
        QCOMPARE(store.panelState(), PanelState::closed);
        QVERIFY(store.unreadChatIds().contains("A"));
        // From closed, toggle opens the panel. That brings the selected conversation into view and
        // clears its mark.
        store.toggle();
        QCOMPARE(store.panelState(), PanelState::open);
        QVERIFY(store.unreadChatIds().isEmpty());
        store.toggleMaximized();
        QCOMPARE(store.panelState(), PanelState::maximized);
        // open leaves a maximized panel at its size, whereas showPanel brings it back to the
        // ordinary one.
        store.open();
        QCOMPARE(store.panelState(), PanelState::maximized);
        store.showPanel();
        QCOMPARE(store.panelState(), PanelState::open);
        store.writePanelState(PanelState::closed);
        // A closed panel goes straight to maximized, without passing through open.
        store.toggleMaximized();
        QCOMPARE(store.panelState(), PanelState::maximized);
    }

    void panelStateIsKeptBetweenLaunches_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<PanelState>("expected");
        QTest::newRow("nothing saved") << QVariant() << PanelState::closed;
        QTest::newRow("minimized") << QVariant("minimized") << PanelState::minimized;
        QTest::newRow("maximized") << QVariant("maximized") << PanelState::maximized;
        // Saved words are matched with their case, and one that is not recognised falls back to
        // closed.
        QTest::newRow("other case") << QVariant("Open") << PanelState::closed;
        QTest::newRow("unknown word") << QVariant("docked") << PanelState::closed;
    }

    void panelStateIsKeptBetweenLaunches()
    {
        QFETCH(QVariant, saved);
        QFETCH(PanelState, expected);
        MemoryDefaultsStore defaults;
        // An invalid QVariant stands for a first launch, so the key is left out rather than
        // written with no value.
        if (saved.isValid())
            defaults.setValue(assistantPanelStateKey, saved);
        AssistantStore store(&defaults, true);
        QCOMPARE(store.panelState(), expected);
        // Starting up only reads. A word such as "docked" is still there afterwards, and is
        // replaced only when the panel state is next written.
        QCOMPARE(defaults.value(assistantPanelStateKey), saved);
        store.writePanelState(PanelState::open);
        // A second store over the same defaults plays the part of the next launch.
        AssistantStore again(&defaults, true);
        QCOMPARE(again.panelState(), PanelState::open);
    }

    void demoAndTestLaunchesKeepNothing()
    {
        MemoryDefaultsStore defaults;
        defaults.setValue(assistantPanelStateKey, QStringLiteral("open"));
        // With false the defaults are neither read nor written: the saved "open" is ignored here,
        // and "maximized" below never reaches them.
        AssistantStore store(&defaults, false);
        QCOMPARE(store.panelState(), PanelState::closed);
        store.writePanelState(PanelState::maximized);
        QCOMPARE(defaults.value(assistantPanelStateKey), QVariant("open"));
        // One of the two arguments is enough, and so is the second parameter when it is exactly
        // "1"; "true" does not count.
        QVERIFY(AssistantStore::isDemoOrTestLaunch({ "zelmor", "--demo-data" }, std::nullopt));
        QVERIFY(AssistantStore::isDemoOrTestLaunch({ "zelmor", "--ui-testing" }, std::nullopt));
        QVERIFY(AssistantStore::isDemoOrTestLaunch({ "zelmor" }, QStringLiteral("1")));
        QVERIFY(!AssistantStore::isDemoOrTestLaunch({ "zelmor" }, QStringLiteral("true")));
    }

    void resetKeepsThePanelAndTheFocusCounter()
    {
        AssistantStore store(nullptr, false);
        store.apply(state({ conversation("A", 1) }));
        store.writePanelState(PanelState::open);
        store.requestFocus();
        store.setDraft(QStringLiteral("half a thought"));
        store.setIsSending(true);
        store.setErrorMessage(QStringLiteral("boom"));
        // What came from the service goes, along with the draft, the sending flag and the error,
        // and availability returns to unknown rather than unavailable. The panel stays as the user
        // left it, and the counter stays at 1 after the single request.
        store.reset();
        QCOMPARE(store.panelState(), PanelState::open);
        QCOMPARE(store.focusRequest(), 1);
        QVERIFY(store.draft().isEmpty());
        QVERIFY(store.conversations().isEmpty());
        QCOMPARE(store.availability(), AssistantStore::Availability::unknown());
        QVERIFY(!store.isSending());
        QCOMPARE(store.errorMessage(), std::nullopt);
    }

    void systemNoticeSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("notice");
        QTest::addColumn<QString>("body");
        // White space is trimmed around the whole text, inside the tag and between notice and
        // body.
        QTest::newRow("notice then greeting") << "  <zelmor_system> Task t1 finished. </zelmor_system>\n\nHello  "
                                              << std::optional<QString>("Task t1 finished.") << "Hello";
        QTest::newRow("nothing after the notice")
            << "<zelmor_system>Done</zelmor_system>" << std::optional<QString>("Done") << "";
        // An empty notice is still a notice: the optional holds a value, unlike in the two rows
        // that follow.
        QTest::newRow("empty notice") << "<zelmor_system></zelmor_system>hi" << std::optional<QString>("") << "hi";
        // Without a complete tag nothing is split off, and the text comes back untouched, outer
        // spaces included.
        QTest::newRow("no closing tag") << " <zelmor_system>Done " << std::optional<QString>()
                                        << " <zelmor_system>Done ";
        QTest::newRow("tag not at the start") << "Hi <zelmor_system>x</zelmor_system>" << std::optional<QString>()
                                              << "Hi <zelmor_system>x</zelmor_system>";
        QTest::newRow("markup stays text")
            << "<zelmor_system><b>bold</b></zelmor_system>" << std::optional<QString>("<b>bold</b>") << "";
    }

    void systemNoticeSplit()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, notice);
        QFETCH(QString, body);
        const AssistantNoticeSplit split = splitAssistantSystemNotice(text);
        QCOMPARE(split.notice, notice);
        QCOMPARE(split.body, body);
    }

    void worktreeIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // The parenthesis and the full stop end an id. A repeated id is listed once, at its first
        // place.
        QTest::newRow("repeated and in parentheses")
            << "Started wt_ab1 and (wt_cd-2); see wt_ab1." << QStringList { "wt_ab1", "wt_cd-2" };
        QTest::newRow("glued to a word") << "xwt_ab1 _wt_cd 9wt_ef" << QStringList {};
        // A Latin letter with an accent, a Cyrillic letter and an Arabic digit stand before the
        // prefix. Each must block a match just as an ASCII letter would, so the check has to know
        // Unicode letters and digits.
        QTest::newRow("glued to a letter of another script")
            << QStringLiteral("\u00E9wt_x \u0436wt_y \u0661wt_z") << QStringList {};
        QTest::newRow("after punctuation of another script")
            << QStringLiteral("\u00ABwt_ab\u00BB \u3001wt_cd") << QStringList { "wt_ab", "wt_cd" };
        QTest::newRow("bare prefix") << "wt_ and wt_" << QStringList {};
        // Of the 70 letters 64 are kept after the prefix, 67 characters in all. The other six are
        // dropped and do not start another id.
        QTest::newRow("cut at 64") << "wt_" + QString(70, 'a') << QStringList { "wt_" + QString(64, 'a') };
        QTest::newRow("empty") << "" << QStringList {};
    }

    void worktreeIds()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QCOMPARE(assistantWorktreeIds(text), ids);
    }

    void channelLabels_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<std::optional<QString>>("team");
        QTest::addColumn<QString>("label");
        QTest::newRow("team") << "teams" << std::optional<QString>("Core") << "via Teams (Core)";
        // A run of hyphens becomes one space, and each word gets a capital followed by small
        // letters, so "CHAT" reads "Chat". Without a team the parentheses go too.
        QTest::newRow("two words, no team") << "google--CHAT" << std::optional<QString>() << "via Google Chat";
        QTest::newRow("empty") << "" << std::optional<QString>() << "via ";
    }

    void channelLabels()
    {
        QFETCH(QString, provider);
        QFETCH(std::optional<QString>, team);
        QFETCH(QString, label);
        AssistantConversationChannel channel;
        channel.provider = provider;
        channel.teamName = team;
        QCOMPARE(assistantChannelLabel(channel), label);
    }

    void scopeLabels()
    {
        QCOMPARE(apiTokenScopeLabel({ "tasks:write" }), QStringLiteral("Create and steer tasks"));
        // A scope is looked up by its exact spelling; one that is not found is shown as it came.
        QCOMPARE(apiTokenScopeLabel({ "Tasks:Write" }), QStringLiteral("Tasks:Write"));
        QCOMPARE(apiTokenScopeLabel({ "deploy" }), QStringLiteral("deploy"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file;
// without it the class has no meta-object to link with.
ZELMOR_REGISTER_TEST(TestAssistantStore)
#include "tst_AssistantStore.moc"
