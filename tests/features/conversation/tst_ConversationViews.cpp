#include "ConversationFixtures.h"
#include "FakeConversationSource.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "features/conversation/ChatTranscriptView.h"
#include "features/conversation/ConversationView.h"
#include "features/conversation/DemoTranscript.h"
#include "features/conversation/TranscriptFindBar.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace zelmor;
using namespace zelmor::test;

namespace {

Chat chatWithId(const QString& id)
{
    Chat chat;
    chat.id = id;
    chat.title = QStringLiteral("Fix the flaky cache test");
    chat.provider.providerId = ProviderID { QStringLiteral("claude") };
    return chat;
}

BlockList repliesBlocks(int count, int textLines = 3)
{
    BlockList blocks;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            blocks.append(userBlock(QStringLiteral("u%1").arg(i), QStringLiteral("Question %1").arg(i)));
        } else {
            QStringList lines;
            for (int l = 0; l < textLines; ++l)
                lines << QStringLiteral("Answer %1 line %2 with some words to wrap.").arg(i).arg(l);
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), lines.join(QStringLiteral("\n\n"))));
        }
    }
    return blocks;
}

struct Fixture {
    FakeConversationSource source;
    std::unique_ptr<ChatTranscriptView> view;

    explicit Fixture(const BlockList& blocks, QSize size = QSize(800, 600))
    {
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        view = std::make_unique<ChatTranscriptView>(&source);
        view->resize(size);
        view->show();
        view->setChatId(QStringLiteral("chat-1"));
        view->layoutVisible();
    }
    void setBlocks(const BlockList& blocks)
    {
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        view->flush();
        view->layoutVisible();
    }
};

} // namespace

class TestConversationViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ChatTranscriptView::setUiTestingForTests(true);
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    }

    void opensAtTheBottomAndFollows()
    {
        Fixture f(repliesBlocks(60));
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
        BlockList more = repliesBlocks(62);
        f.setBlocks(more);
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
        QVERIFY(!f.view->latestButton()->isVisible());
    }

    void scrollingUpDetachesAndNewOutputIsNoticed()
    {
        Fixture f(repliesBlocks(60));
        f.view->userScrollBy(-1000);
        QVERIFY(!f.view->isFollowingLatest());
        QVERIFY(f.view->latestButton()->isVisible());
        QCOMPARE(f.view->latestButton()->text(), QStringLiteral("Latest"));
        const qreal before = f.view->scrollOffset();
        const QString topId = f.view->itemIds().at(0);
        f.setBlocks(repliesBlocks(62));
        // The reader's place is kept; the button says something arrived.
        QCOMPARE(f.view->scrollOffset(), before);
        QVERIFY(f.view->hasUnseenActivity());
        QCOMPARE(f.view->latestButton()->text(), QStringLiteral("New activity"));
        // Back within 80 points of the bottom: following again.
        f.view->userScrollBy(f.view->distanceFromBottom() - 40);
        QVERIFY(f.view->isFollowingLatest());
        QVERIFY(!f.view->hasUnseenActivity());
        QVERIFY(!f.view->latestButton()->isVisible());
        Q_UNUSED(topId);
    }

    void jumpToLatest()
    {
        Fixture f(repliesBlocks(60));
        f.view->userScrollBy(-2000);
        QTest::mouseClick(f.view->latestButton(), Qt::LeftButton);
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
    }

    void keyboardScrolls()
    {
        Fixture f(repliesBlocks(60));
        f.view->setFocus();
        QTest::keyClick(f.view.get(), Qt::Key_PageUp);
        QVERIFY(!f.view->isFollowingLatest());
        QTest::keyClick(f.view.get(), Qt::Key_Home);
        QCOMPARE(f.view->scrollOffset(), 0.0);
        QTest::keyClick(f.view.get(), Qt::Key_End);
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
    }

    // Older history arriving above keeps the rows on screen where they are.
    void prependKeepsTheAnchor()
    {
        BlockList blocks = repliesBlocks(40);
        Fixture f(blocks);
        f.view->userScrollBy(-600);
        QVERIFY(!f.view->isFollowingLatest());
        const QString anchor = QStringLiteral("a31");
        const qreal before = f.view->itemRect(anchor).top();
        BlockList older;
        for (int i = 0; i < 10; ++i)
            older.append(assistantBlock(QStringLiteral("old%1").arg(i), QStringLiteral("Older text\n\nwith lines")));
        for (const ChatBlock& block : blocks)
            older.append(block);
        f.setBlocks(older);
        QCOMPARE(f.view->itemRect(anchor).top(), before);
    }

    // A streamed delta re-lays only the row it changed.
    void streamingRelaysOnlyTheLastRow()
    {
        BlockList blocks = repliesBlocks(30);
        blocks.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false));
        Fixture f(blocks);
        const qint64 before = f.view->layoutBuildCount();
        BlockList next = blocks;
        next.replace(
            next.size() - 1, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial answer grows"), false));
        f.setBlocks(next);
        f.view->viewport()->repaint();
        QCOMPARE(f.view->layoutBuildCount() - before, 1);
    }

    void streamingRevealsGradually()
    {
        ChatTranscriptView::setUiTestingForTests(false);
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            assistantBlock(QStringLiteral("live"), QStringLiteral("Start"), false) };
        Fixture f(blocks);
        BlockList next = blocks;
        next.replace(
            1, assistantBlock(QStringLiteral("live"), QStringLiteral("Start") + QString(40, QLatin1Char('x')), false));
        f.setBlocks(next);
        // Not all at once: the reveal needs several ticks for 40 characters.
        const QString full = QStringLiteral("Start") + QString(40, QLatin1Char('x'));
        QCOMPARE(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(QStringLiteral("Start")));
        QVERIFY(f.view->isRevealing());
        QTRY_COMPARE_WITH_TIMEOUT(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(full), 2000);
        // A replacement of the same length is shown at once.
        QString replaced = full;
        replaced[0] = QLatin1Char('Z');
        next.replace(1, assistantBlock(QStringLiteral("live"), replaced, false));
        f.setBlocks(next);
        QCOMPARE(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(replaced));
        ChatTranscriptView::setUiTestingForTests(true);
    }

    void windowOfBlocks_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("afterReveal");
        QTest::newRow("450 blocks") << 450 << 150 << 0;
        QTest::newRow("1000 blocks") << 1000 << 300 << 300;
    }

    void windowOfBlocks()
    {
        QFETCH(int, blocks);
        QFETCH(int, offered);
        QFETCH(int, afterReveal);
        Fixture f(repliesBlocks(blocks, 1));
        QCOMPARE(f.view->derivation()->hiddenBlockCount > 0, true);
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Show %1 older entries").arg(offered));
        f.view->revealOlderEntries();
        QCOMPARE(f.view->visibleBlockLimit(), 600);
        if (afterReveal == 0)
            QVERIFY(!f.view->itemIds().contains(QStringLiteral("older-entries")));
        else
            QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Show %1 older entries").arg(afterReveal));
        QCOMPARE(f.source.transcriptScrollStates().statesByChat.value(QStringLiteral("chat-1")).visibleBlockLimit,
            std::optional<qsizetype>(600));
    }

    // Find moving onto a row older than the window widens the window.
    void focusWidensTheWindow()
    {
        BlockList blocks = repliesBlocks(700, 1);
        Fixture f(blocks);
        QVERIFY(!f.view->itemIds().contains(QStringLiteral("u2")));
        f.view->setFocusedRowId(QStringLiteral("u2"));
        QVERIFY(f.view->itemIds().contains(QStringLiteral("u2")));
        QCOMPARE(f.view->visibleBlockLimit(), 900);
        QVERIFY(!f.view->isFollowingLatest());
        const QRectF rect = f.view->itemRect(QStringLiteral("u2"));
        QVERIFY(rect.top() >= 0 && rect.bottom() <= f.view->viewport()->height());
    }

    void chatSwitchRestoresThePlace()
    {
        Fixture f(repliesBlocks(60));
        f.source.setBlocks(QStringLiteral("chat-2"), repliesBlocks(10));
        f.view->userScrollBy(-900);
        const qreal place = f.view->itemRect(QStringLiteral("a41")).top();
        f.view->setChatId(QStringLiteral("chat-2"));
        QVERIFY(f.view->isFollowingLatest());
        f.view->setChatId(QStringLiteral("chat-1"));
        f.view->layoutVisible();
        QVERIFY(!f.view->isFollowingLatest());
        QVERIFY(!f.view->hasUnseenActivity());
        QCOMPARE(f.view->itemRect(QStringLiteral("a41")).top(), place);
        // The chat grew while away: "New activity".
        f.view->setChatId(QStringLiteral("chat-2"));
        f.source.setBlocks(QStringLiteral("chat-1"), repliesBlocks(64));
        f.view->setChatId(QStringLiteral("chat-1"));
        QVERIFY(f.view->hasUnseenActivity());
    }

    void olderHistoryLoadsNearTheTopOnlyWhenScrolledByHand()
    {
        Fixture f(repliesBlocks(40));
        f.source.setOlderHistory(QStringLiteral("chat-1"), OlderHistoryState::of(OlderHistoryState::Kind::available));
        f.view->flush();
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Load earlier messages"));
        QVERIFY(f.source.calls.isEmpty());
        f.view->userScrollBy(-100000);
        QCOMPARE(f.source.calls, QStringList { QStringLiteral("loadOlder:chat-1") });
    }

    void failedPendingSendOffersRetry()
    {
        Fixture f(BlockList {});
        PendingSend send;
        send.clientRequestId = QStringLiteral("req-1");
        send.chatId = QStringLiteral("chat-1");
        send.text = QStringLiteral("Please fix it");
        send.state = PendingSend::State::failed(QString());
        f.source.setPendingSends(QStringLiteral("chat-1"), { send });
        f.view->flush();
        f.view->layoutVisible();
        QCOMPARE(f.view->itemIds(), QStringList { QStringLiteral("pending-req-1") });
        QCOMPARE(f.view->itemRect(QStringLiteral("pending-req-1")).top(), ChatTranscriptView::columnPadding);
        // Click "Retry", the left one of the two buttons at the bottom right.
        const QRectF rect = f.view->itemRect(QStringLiteral("pending-req-1"));
        bool clicked = false;
        for (int x = int(rect.right()) - 2; x > rect.right() - 200 && !clicked; x -= 4) {
            QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(x, int(rect.bottom()) - 10));
            clicked = !f.source.calls.isEmpty() && f.source.calls.last().startsWith(QStringLiteral("retry"));
        }
        QVERIFY(clicked);
        QCOMPARE(f.source.calls.last(), QStringLiteral("retry:chat-1:req-1"));
        QVERIFY(f.source.calls.contains(QStringLiteral("discard:chat-1:req-1")));
    }

    void runRowWhileWorking()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Fixture f(BlockList { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            statusBlock(QStringLiteral("s"), JobStatus::running, now, now) });
        QCOMPARE(f.view->itemIds().last(), QStringLiteral("run"));
        QCOMPARE(f.view->accessibleTextOf(f.view->itemIds().size() - 1), QStringLiteral("Working"));
    }

    void accessibleRows()
    {
        Fixture f(repliesBlocks(4));
        f.source.members = QList<OrgMember> {};
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.view.get());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 4);
        QAccessibleInterface* first = list->child(0);
        QCOMPARE(first->role(), QAccessible::ListItem);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("User u-1: Question 0"));
        QVERIFY(list->child(1)->text(QAccessible::Name).startsWith(QStringLiteral("Agent: Answer 1")));
        QCOMPARE(list->indexOfChild(first), 0);
    }

    // Clicking a collapsed activity group opens it; a find term inside opens it too.
    void disclosureAndHighlight()
    {
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("secret plan")),
            toolBlock(QStringLiteral("x"), QStringLiteral("Bash"), jsonObject({ { "command", QStringLiteral("ls") } }),
                QStringLiteral("file.txt")),
            assistantBlock(QStringLiteral("a"), QStringLiteral("Done")) };
        Fixture f(blocks);
        const qreal collapsed = f.view->itemRect(QStringLiteral("activity:t")).height();
        f.view->setHighlight(QStringLiteral("file.txt"));
        const qreal opened = f.view->itemRect(QStringLiteral("activity:t")).height();
        QVERIFY(opened > collapsed + 20);
        f.view->setHighlight(std::nullopt);
        QCOMPARE(f.view->itemRect(QStringLiteral("activity:t")).height(), collapsed);
        const QRectF header = f.view->itemRect(QStringLiteral("activity:t"));
        QTest::mouseClick(
            f.view->viewport(), Qt::LeftButton, {}, QPoint(int(header.left()) + 40, int(header.top()) + 6));
        QVERIFY(f.view->itemRect(QStringLiteral("activity:t")).height() > collapsed + 20);
    }

    // ---- the pane and its find bar ----

    void findCommandOpensThenSteps()
    {
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.setBlocks(QStringLiteral("chat-1"),
            BlockList { userBlock(QStringLiteral("u1"), QStringLiteral("apple")),
                assistantBlock(QStringLiteral("a1"), QStringLiteral("apple pie")),
                userBlock(QStringLiteral("u2"), QStringLiteral("pear")),
                assistantBlock(QStringLiteral("a2"), QStringLiteral("apple tart")) });
        ConversationView pane(&source);
        pane.resize(900, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.findInTranscript();
        QVERIFY(pane.isFindVisible());
        QVERIFY(pane.findBar()->isVisible());
        QCOMPARE(pane.findCursor(), 0);
        QTest::keyClicks(pane.findBar()->field(), QStringLiteral("APPLE"));
        QCOMPARE(
            pane.matchRowIDs(), (QStringList { QStringLiteral("u1"), QStringLiteral("a1"), QStringLiteral("a2") }));
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("1 of 3"));
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("3 of 3"));
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Return);
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("1 of 3"));
        const int focusRequest = pane.findFocusRequest();
        pane.findInTranscript();
        QCOMPARE(pane.findCursor(), 1);
        QCOMPARE(pane.findFocusRequest(), focusRequest + 1);
        QVERIFY(!pane.transcript()->isFollowingLatest());
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Escape);
        QVERIFY(!pane.isFindVisible());
        QCOMPARE(pane.findQuery(), QStringLiteral("APPLE"));
        QCOMPARE(pane.findCursor(), 0);
    }

    void findWithBlankQuery()
    {
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.setBlocks(
            QStringLiteral("chat-1"), BlockList { userBlock(QStringLiteral("u1"), QStringLiteral("apple")) });
        ConversationView pane(&source);
        pane.show();
        pane.findInTranscript();
        pane.setFindQuery(QStringLiteral("  "));
        QCOMPARE(pane.findBar()->counter()->text(), QString());
        QVERIFY(!pane.findBar()->nextButton()->isEnabled());
        pane.findInTranscript();
        QCOMPARE(pane.findCursor(), 0);
        pane.setFindQuery(QStringLiteral("zzz"));
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("No matches"));
    }

    void findCommandIgnoredWithoutAChat()
    {
        FakeConversationSource source;
        ConversationView pane(&source);
        pane.findInTranscript();
        QVERIFY(!pane.isFindVisible());
        source.draftChat = true;
        pane.findInTranscript();
        QVERIFY(pane.isFindVisible());
    }

    void newMatchingRowsKeepTheCursor()
    {
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        BlockList blocks { userBlock(QStringLiteral("u1"), QStringLiteral("apple")),
            userBlock(QStringLiteral("u2"), QStringLiteral("apple")) };
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        ConversationView pane(&source);
        pane.show();
        pane.findInTranscript();
        pane.setFindQuery(QStringLiteral("apple"));
        pane.stepFind(1);
        blocks.append(userBlock(QStringLiteral("u3"), QStringLiteral("apple again")));
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        QCOMPARE(pane.findCursor(), 1);
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("2 of 3"));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // A realistic long chat with an answer streaming in, in both appearances.
    void screenshots()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        FakeConversationSource source;
        source.members = DemoTranscript::members();
        User ada;
        ada.id = DemoTranscript::userId();
        ada.name = QStringLiteral("Ada Lovelace");
        source.signedIn = ada;
        Worktree worktree;
        worktree.id = QStringLiteral("wt-1");
        worktree.name = QStringLiteral("fix-flaky-cache-test");
        worktree.repoId = QStringLiteral("repo-1");
        source.worktree = worktree;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.setBlocks(QStringLiteral("chat-1"), DemoTranscript::build(6, true));
        ConversationView pane(&source);
        ZelmorAppearance::shared().applyTo(&pane);
        pane.resize(1100, 1400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.transcript()->flush();
        const QImage image = pane.grab().toImage();
        const QString path = QStringLiteral(ZELMOR_SCREENSHOT_DIR "/conversation-%1.png").arg(dark ? "dark" : "light");
        QVERIFY(image.save(path));
        QVERIFY(pane.transcript()->isFollowingLatest());
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

QTEST_MAIN(TestConversationViews)
#include "tst_ConversationViews.moc"
