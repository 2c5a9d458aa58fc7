// The chats area over a signed-in model: the session's chat state is one
// value, and the end of a session puts a fresh one in its place.

#include "ChatTestWorld.h"
#include "TestRegistry.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

class TestChatsArea : public QObject {
    Q_OBJECT

private slots:
    // After a sign-out nothing of the old session's chats is left: the open
    // chat, a worker's provisional events, the replays, the followed
    // assistant chats, the loaded windows and the activity stamps are gone;
    // the old value itself is gone (a suspended operation holding it ends
    // quietly), and the closed chat is announced once the fresh value is in place.
    void theEndOfASessionReplacesTheChatState()
    {
        ChatWorld world;
        ChatsArea& chats = world.model->area<ChatsArea>();
        chats.setSelectedChat(chatRecord(chatA));
        QVERIFY(chats.recordProvisionalEvents(chatA, { provisionalEvent(chatA) }, 0));
        chats.setChatReplaying(chatA, true);
        chats.setAssistantChatSubscribed(QStringLiteral("assistant-1"), true);
        chats.holdChatEvents(chatA, agentTexts(chatA, 1, 3));
        chats.noteActivity(chatA);
        const QPointer<const ChatsState> ended(&chats.chatsState());

        bool announcedAfterReplacement = false;
        QSignalSpy selectionChanged(&world.model->area<WorktreesArea>(), &WorktreesArea::selectedChatChanged);
        QObject::connect(&world.model->area<WorktreesArea>(), &WorktreesArea::selectedChatChanged, &chats, [&] {
            announcedAfterReplacement = !ended && !chats.selectedChat() && chats.provisional().events(chatA).isEmpty();
        });

        world.model->epochBox()->advance();
        world.model->eraseLocalSession(false, false);

        QVERIFY(!ended);
        QVERIFY(!selectionChanged.isEmpty());
        QVERIFY(announcedAfterReplacement);
        QVERIFY(!chats.selectedChat());
        QVERIFY(!world.model->area<WorktreesArea>().selectedChat());
        QVERIFY(chats.provisional().entriesByChat().isEmpty());
        QVERIFY(!chats.isReplayingChat(chatA));
        QVERIFY(chats.subscribedAssistantChatIds().isEmpty());
        QVERIFY(chats.eventsByChat().isEmpty());
        QVERIFY(chats.chatsState().chatActivity.isEmpty());
        QCOMPARE(chats.chatsState().chatActivityCounter, quint64(0));
    }
};

ZELMOR_REGISTER_TEST(TestChatsArea)
#include "tst_ChatsArea.moc"
