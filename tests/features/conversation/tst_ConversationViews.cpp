/*
 * Drives the chat widgets against an in-memory source and checks what a user would see or hear
 * from a screen reader. A typical test builds a list of blocks, hands it to the source, has the
 * widget bring itself up to date, then reads row ids, rectangles, texts or work counters. Actions
 * go the other way: a click or key press ends in a call recorded by the source, and the test
 * compares that record. The UI testing switch, the appearance setting and the notification center
 * are shared by the whole process, so tests that change the first two set them back at their end.
 */
#include "ConversationFixtures.h"
#include "FakeConversationSource.h"
#include "TestRegistry.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "features/conversation/ui/ChatContextMeter.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/conversation/ui/DemoTranscript.h"
#include "features/conversation/ui/QueuedMessageDock.h"
#include "features/conversation/ui/TaskParticipants.h"
#include "features/conversation/ui/TranscriptFind.h"
#include "features/conversation/ui/TranscriptFindBar.h"
#include "platform/NotificationCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoro/QCoroSignal>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace zelmor;
using namespace zelmor::test;

// Test data columns are stored by meta type, and two data functions have columns holding a list of
// block lists. The macro specializes a Qt template, so it has to stand at global scope, outside
// the anonymous namespace below.
Q_DECLARE_METATYPE(QList<zelmor::BlockList>)

namespace {

// Builds a chat in which just the id varies. The id must be the one the test passes to the
// source's setBlocks, as that is how a chat and its blocks are matched.
Chat chatWithId(const QString& id)
{
    Chat chat;
    chat.id = id;
    chat.title = QStringLiteral("Fix the flaky cache test");
    chat.provider.providerId = ProviderID { QStringLiteral("claude") };
    return chat;
}

// Makes an alternating chat: even indexes are questions, odd ones answers, so a count of 4 gives
// u0, a1, u2, a3. Ids and texts depend on the index alone, so a longer list starts with exactly
// the blocks of a shorter one. Going from 60 to 62 is therefore a plain append of u60 and a61. A
// count of 0 gives an empty list.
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
            // The blank line between the lines makes them separate paragraphs, which is how
            // textLines controls the height of an answer. Tests with hundreds of blocks pass 1 to
            // keep the rows short.
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), lines.join(QStringLiteral("\n\n"))));
        }
    }
    return blocks;
}

// The first item whose top edge is on screen.
QString firstVisibleId(ChatTranscriptView& view)
{
    // Walks the rows from the top down and compares their rectangles with the viewport, whose top
    // is 0. A row that begins above the edge is passed over even if its lower part shows: with
    // tops at -30, 120 and 260 the second row is returned.
    for (const QString& id : view.itemIds()) {
        const QRectF rect = view.itemRect(id);
        if (rect.top() >= 0 && rect.top() < view.viewport()->height())
            return id;
    }
    // Empty when no row starts inside the viewport, for instance when one tall row covers it.
    // Tests that use the id as an anchor check for this first.
    return {};
}

// Collects the regions a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // Watches the widget from the moment of construction, so paints that happened earlier are not
    // in the region. Create it after the first paints have settled if just the later ones matter.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The region is a union over the paint events seen and is not cleared between them, so a
        // second, larger repaint still shows up in a check made later.
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        // Letting the event through keeps the widget painting as usual; returning true would
        // swallow the paint.
        return false;
    }
};

// A transcript view showing the given blocks as "chat-1", in a size the test may choose. Tests
// that compare positions depend on the size, since it decides how text wraps and how many rows
// fit.
struct Fixture : TranscriptViewFixture<> {
    explicit Fixture(const BlockList& blocks, QSize size = QSize(800, 600))
        : TranscriptViewFixture(blocks, size, chatWithId(QStringLiteral("chat-1")))
    { }
    // Replaces the chat's blocks and brings the view up to date before returning, so a test can
    // read rectangles and counters on the next line without running the event loop.
    void setBlocks(const BlockList& blocks)
    {
        // The id has to stay the same as the one given to the base class above, or the new blocks
        // would go to a chat this view does not show. The source comes first because flush can
        // only pick up what it already holds.
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        view->flush();
        view->layoutVisible();
    }
};

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the table for the
// slot of the same name without the suffix. A failing QVERIFY or QCOMPARE returns from its slot,
// so the steps after it do not run.
class TestConversationViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With the switch on, streamed text does not have to be waited for. The two reveal tests
        // turn it off for their own duration, because the gradual reveal is what they check.
        ChatTranscriptView::setUiTestingForTests(true);
        // Saving an image does not create missing folders, so the folder has to exist before the
        // screenshot tests run. An existing folder is fine.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    }

    // Covers the resting state: a view opened on a long chat stands at its end, and stays there
    // when the chat grows. The button for returning to the end has no purpose then and must be
    // hidden.
    void opensAtTheBottomAndFollows()
    {
        Fixture f(repliesBlocks(60));
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
        // Same 60 blocks plus a question and an answer at the end, so the content grows below the
        // last row.
        BlockList more = repliesBlocks(62);
        f.setBlocks(more);
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
        QVERIFY(!f.view->latestButton()->isVisible());
    }

    // Follows one reader through the whole cycle: scroll up, stay put while output arrives below,
    // then scroll back down. The button goes from "Latest" to "New activity" to hidden along the
    // way.
    void scrollingUpDetachesAndNewOutputIsNoticed()
    {
        Fixture f(repliesBlocks(60));
        // Negative amounts move towards older rows. 1000 is well beyond the 80 points near the
        // bottom in which the view counts as following.
        f.view->userScrollBy(-1000);
        QVERIFY(!f.view->isFollowingLatest());
        QVERIFY(f.view->latestButton()->isVisible());
        QCOMPARE(f.view->latestButton()->text(), QStringLiteral("Latest"));
        const QString onScreen = firstVisibleId(*f.view);
        QVERIFY(!onScreen.isEmpty());
        // Taken before the update, in viewport coordinates. The same value afterwards means the
        // row did not move on screen.
        const qreal before = f.view->itemRect(onScreen).top();
        f.setBlocks(repliesBlocks(62));
        // The reader's place is kept; the button says something arrived.
        QCOMPARE(f.view->itemRect(onScreen).top(), before);
        QVERIFY(f.view->hasUnseenActivity());
        QCOMPARE(f.view->latestButton()->text(), QStringLiteral("New activity"));
        // Back within 80 points of the bottom: following again.
        f.view->userScrollBy(f.view->distanceFromBottom() - 40);
        // The scroll above went down by the whole distance less 40, so 40 points remain. With 1300
        // to go it would have moved 1260. That is inside the 80 point range, so following resumes
        // without touching the exact bottom.
        QVERIFY(f.view->isFollowingLatest());
        QVERIFY(!f.view->hasUnseenActivity());
        QVERIFY(!f.view->latestButton()->isVisible());
    }

    // Uses a real mouse click on the button, which also checks that the button can be hit where it
    // is shown after a scroll.
    void jumpToLatest()
    {
        Fixture f(repliesBlocks(60));
        f.view->userScrollBy(-2000);
        QTest::mouseClick(f.view->latestButton(), Qt::LeftButton);
        QVERIFY(f.view->isFollowingLatest());
        QCOMPARE(f.view->distanceFromBottom(), 0.0);
    }

    // Page Up is enough to detach from the end, Home must land exactly on offset 0, and End must
    // both reach the bottom and resume following.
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
        const QString anchor = firstVisibleId(*f.view);
        QVERIFY(!anchor.isEmpty());
        // itemRect is relative to the viewport. For this value to survive the update, the scroll
        // offset has to grow by exactly the height of the ten rows put in above.
        const qreal before = f.view->itemRect(anchor).top();
        BlockList older;
        for (int i = 0; i < 10; ++i)
            older.append(assistantBlock(QStringLiteral("old%1").arg(i), QStringLiteral("Older text\n\nwith lines")));
        // The original blocks follow in their old order with their old ids, so the anchor row can
        // still be found by its id after the update.
        for (const ChatBlock& block : blocks)
            older.append(block);
        f.setBlocks(older);
        QCOMPARE(f.view->itemRect(anchor).top(), before);
    }

    // A streamed delta re-lays only the row it changed.
    void streamingRelaysOnlyTheLastRow()
    {
        BlockList blocks = repliesBlocks(30);
        // The last argument marks the reply as unfinished, which is what makes it a streamed one.
        blocks.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false));
        Fixture f(blocks);
        // Read after the fixture has laid out its rows, so the difference below counts the work of
        // the update alone.
        const qint64 before = f.view->layoutBuildCount();
        BlockList next = blocks;
        next.replace(
            next.size() - 1, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial answer grows"), false));
        f.setBlocks(next);
        // repaint paints right away rather than through the event loop. Layouts built as late as
        // during painting are thereby included in the count.
        f.view->viewport()->repaint();
        // Exactly one: 0 would mean the new text was not laid out, and more would mean that rows
        // with unchanged text were laid out again.
        QCOMPARE(f.view->layoutBuildCount() - before, 1);
    }

    // A streamed event in one chat leaves the view of another chat asleep.
    void aStreamedEventWakesOnlyItsChatsView()
    {
        BlockList blocks = repliesBlocks(10);
        blocks.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false));
        Fixture f(blocks);
        f.source.setBlocks(QStringLiteral("chat-2"), repliesBlocks(6));
        // Both views share one source, so the second view can hear about changes in the first
        // one's chat. The test is about it not acting on them.
        ChatTranscriptView other(&f.source);
        other.resize(800, 600);
        other.show();
        other.setChatId(QStringLiteral("chat-2"));
        other.layoutVisible();
        // The baselines come after both views have settled; otherwise the rebuilds from opening
        // the chats would be counted as well.
        const qint64 otherBefore = other.rebuildCount();
        const qint64 shownBefore = f.view->rebuildCount();

        BlockList next = blocks;
        next.replace(
            next.size() - 1, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial answer grows"), false));
        f.setBlocks(next);
        // Gives work that was merely scheduled a chance to run, and the flush that follows forces
        // whatever is still pending. An unwanted rebuild of the other view thus cannot slip in
        // after the comparison.
        QTest::qWait(50);
        other.flush();
        // One rebuild, although the update was followed by a flush, a layout and 50 ms of events:
        // the flush must leave no second rebuild queued.
        QCOMPARE(f.view->rebuildCount() - shownBefore, 1);
        QCOMPARE(other.rebuildCount(), otherBefore);
    }

    // A view fed the rows each fold touched ends as a view rebuilt from the
    // blocks: the same rows, heights and scroll position.
    void foldsApplyAsAFullRebuild_data()
    {
        // The blocks shown first, then the blocks after each fold.
        QTest::addColumn<QList<BlockList>>("folds");
        // When true, the reader is scrolled up before the folds arrive, so the case tests that the
        // place is kept rather than that the end is followed.
        QTest::addColumn<bool>("readingAbove");

        // Blocks u0 to a19. The ids u20 and a21 used below continue the same numbering and do not
        // clash with these.
        const BlockList base = repliesBlocks(20);
        // Takes the list by value and returns an extended copy. Earlier states stay as they were,
        // which matters because the same list serves as the start of several cases.
        const auto with = [](BlockList blocks, std::initializer_list<ChatBlock> more) {
            for (const ChatBlock& block : more)
                blocks.append(block);
            return blocks;
        };
        // Returns a copy with one block exchanged; the length stays the same. The index must lie
        // inside the list.
        const auto replacedAt = [](BlockList blocks, qsizetype index, const ChatBlock& block) {
            blocks.replace(index, block);
            return blocks;
        };

        const BlockList asked = with(base, { userBlock(QStringLiteral("u20"), QStringLiteral("One more question")) });
        // The states are cumulative: 20 blocks, then 21, then 22. Each fold is given as the whole
        // chat after it, not as the blocks it added.
        const BlockList answered = with(asked, { assistantBlock(QStringLiteral("a21"), QStringLiteral("Its answer")) });
        for (const bool above : { false, true })
            QTest::addRow("append%s", above ? ", reading above" : "")
                << QList<BlockList> { base, asked, answered } << above;

        const BlockList live = with(base, { assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false) });
        const QString longer = QStringLiteral("Partial answer that grows.\n\nA second paragraph,\n\nand a third one.");
        // Three stages of one reply: a few more letters, then two further paragraphs that change
        // the row's height, then the same text marked finished. The last one changes nothing but
        // the flag. The reply is at index 20 throughout, right after the 20 base blocks.
        const QList<BlockList> deltas {
            replacedAt(
                live, live.size() - 1, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial ans"), false)),
            replacedAt(live, live.size() - 1, assistantBlock(QStringLiteral("live"), longer, false)),
            replacedAt(live, live.size() - 1, assistantBlock(QStringLiteral("live"), longer, true)),
        };
        for (const bool above : { false, true })
            QTest::addRow("delta on the tail%s", above ? ", reading above" : "")
                << (QList<BlockList> { live } + deltas) << above;

        // Past the window's limit the oldest blocks stay hidden.
        const BlockList many
            = with(repliesBlocks(310, 1), { assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false) });
        // 311 blocks are more than the 300 a newly opened view shows (see windowOfBlocks), so
        // there is hidden history above while the tail grows from one line to three paragraphs.
        QTest::addRow("delta on the tail past the window") << QList<BlockList> { many,
            replacedAt(many, many.size() - 1, assistantBlock(QStringLiteral("live"), longer, false)) }
                                                           << false;

        // A turn's work step by step: reasoning starts, a tool call begins without output, its
        // output arrives, then the reasoning is finished and the answer follows. The reasoning and
        // the call belong to one activity row, so a fold may change a row without adding one.
        const BlockList thinking
            = with(asked, { thinkingBlock(QStringLiteral("t1"), QStringLiteral("Looking"), false) });
        const BlockList called = with(thinking,
            { toolBlock(QStringLiteral("k1"), QStringLiteral("Read"), std::nullopt, std::nullopt, false, false) });
        // The call keeps its id and place and gains an output, so this is a replacement at index
        // 22, not an append.
        const BlockList returned = replacedAt(called, called.size() - 1,
            toolBlock(QStringLiteral("k1"), QStringLiteral("Read"), std::nullopt, QStringLiteral("contents")));
        // thinking.size() - 1 is 21, the place of the reasoning block. It is still valid in the
        // longer list because the tool call was added behind it.
        QTest::addRow("tool call folded into the activity row") << QList<BlockList> { thinking, called, returned,
            with(replacedAt(
                     returned, thinking.size() - 1, thinkingBlock(QStringLiteral("t1"), QStringLiteral("Looking"))),
                { assistantBlock(QStringLiteral("a22"), QStringLiteral("Found it")) }) }
                                                                << false;

        // Six older blocks, old-u0, old-a1 and so on, then the base. The ids differ from those of
        // the base, so the old rows remain recognizable while their indexes move up by 6.
        BlockList prepended;
        for (int i = 0; i < 6; ++i)
            prepended.append(i % 2 == 0
                    ? userBlock(QStringLiteral("old-u%1").arg(i), QStringLiteral("Older question"))
                    : assistantBlock(QStringLiteral("old-a%1").arg(i), QStringLiteral("Older\n\nanswer")));
        for (const ChatBlock& block : base)
            prepended.append(block);
        for (const bool above : { false, true })
            QTest::addRow("older history prepended%s", above ? ", reading above" : "")
                << QList<BlockList> { base, prepended } << above;

        // Built by hand, not through userBlock, to give it an id of its own. The later block has
        // the same text but the id u20, so the row cannot be carried over by its id alone.
        ChatBlock::User provisional { QStringLiteral("provisional-1"), 0, QStringLiteral("u-1"),
            QStringLiteral("Sent from here"), 0, {}, {} };
        const BlockList sent = with(base, { provisional });
        // The second step swaps the last block and the third adds the start of a reply. The list
        // is 21, 21 and then 22 blocks long.
        QTest::addRow("provisional event replaced by its sequenced one") << QList<BlockList> {
            sent,
            replacedAt(sent, sent.size() - 1, userBlock(QStringLiteral("u20"), QStringLiteral("Sent from here"))),
            with(replacedAt(sent, sent.size() - 1, userBlock(QStringLiteral("u20"), QStringLiteral("Sent from here"))),
                { assistantBlock(QStringLiteral("a21"), QStringLiteral("Partial"), false) }),
        } << false;

        // The queued message sits behind the unfinished reply. It is first marked withdrawn in
        // place, then gone: 22, 22 and then 21 blocks, ending in the plain live list.
        const BlockList queued = with(live, { queuedUserBlock(QStringLiteral("q1"), QStringLiteral("Then this")) });
        QTest::addRow("withdrawn provisional event") << QList<BlockList> {
            queued,
            replacedAt(
                queued, queued.size() - 1, withdrawnUserBlock(QStringLiteral("q1"), QStringLiteral("Then this"))),
            live,
        } << false;

        // The middle of the chat is exchanged. Blocks 10 to 13 are left out and eight new ones
        // stand in their place, so 20 - 4 + 8 = 24 blocks result. The rows before and behind the
        // span keep their ids.
        BlockList respliced;
        for (qsizetype i = 0; i < base.size(); ++i) {
            // The new span goes in once, when the loop reaches the first block to be dropped. That
            // puts it between blocks 9 and 14.
            if (i == 10) {
                for (int k = 0; k < 4; ++k) {
                    respliced.append(
                        userBlock(QStringLiteral("r-u%1").arg(k), QStringLiteral("Edited question %1").arg(k)));
                    respliced.append(
                        assistantBlock(QStringLiteral("r-a%1").arg(k), QStringLiteral("Edited\n\nanswer")));
                }
            }
            // Skips indexes 10, 11, 12 and 13, the span replaced above.
            if (i < 10 || i >= 14)
                respliced.append(base.at(i));
        }
        for (const bool above : { false, true })
            QTest::addRow("span replaced by a longer one%s", above ? ", reading above" : "")
                << QList<BlockList> { base, respliced } << above;
    }

    // Runs the same folds through two views and compares them after each fold: one gets them as
    // ordinary changes, the other as full resets. A third view, opened on the final blocks, then
    // serves as the reference for heights and offsets.
    void foldsApplyAsAFullRebuild()
    {
        QFETCH(QList<BlockList>, folds);
        // Removes the opening state from the list, so the loop below sees just the folds. The data
        // rows have at least one fold after it, which the later call to last() depends on.
        const BlockList start = folds.takeFirst();
        QFETCH(bool, readingAbove);

        // The same folds reach a second view as resets, which rebuild it whole.
        Fixture f(start);
        // The second view needs a chat id of its own. With a shared id a reset of its transcript
        // would hit the first view as well.
        f.source.setBlocks(QStringLiteral("chat-2"), start);
        ChatTranscriptView rebuilt(&f.source);
        // Equal sizes are a precondition of the comparison, because the width decides where text
        // wraps and so how high the rows are.
        rebuilt.resize(f.view->size());
        rebuilt.show();
        rebuilt.setChatId(QStringLiteral("chat-2"));
        rebuilt.layoutVisible();
        if (readingAbove) {
            f.view->userScrollBy(-400);
            rebuilt.userScrollBy(-400);
            QVERIFY(!f.view->isFollowingLatest());
        }
        // What the reader sees: the first row on screen and where it stands.
        const auto place = [](ChatTranscriptView& view) {
            const QString id = firstVisibleId(view);
            return std::pair(id, view.itemRect(id).top());
        };
        // Makes sure the two views start from the same place; otherwise a difference found after a
        // fold would say nothing about the fold.
        QCOMPARE(place(*f.view), place(rebuilt));
        for (const BlockList& blocks : folds) {
            f.setBlocks(blocks);
            ChatTranscript& other = f.source.store.transcript(QStringLiteral("chat-2"));
            other.clearBlocks();
            other.publishBlocks(blocks);
            // The fixture's setBlocks brings its own view up to date, but this second view has to
            // be flushed and laid out here before the two are compared.
            rebuilt.flush();
            rebuilt.layoutVisible();
            QCOMPARE(f.view->itemIds(), rebuilt.itemIds());
            QCOMPARE(f.view->isFollowingLatest(), rebuilt.isFollowingLatest());
            QCOMPARE(f.view->hasUnseenActivity(), rebuilt.hasUnseenActivity());
            // Compares just whether both are at the bottom. The exact offsets are left to the end
            // of the test, where the rows of the views have been measured.
            QCOMPARE(f.view->distanceFromBottom() == 0, rebuilt.distanceFromBottom() == 0);
            QCOMPARE(place(*f.view), place(rebuilt));
        }

        // And as a view opened on the last blocks from scratch; with every
        // row measured, the rows, their heights and the scroll position agree.
        f.source.setBlocks(QStringLiteral("chat-3"), folds.last());
        ChatTranscriptView fresh(&f.source);
        fresh.resize(f.view->size());
        fresh.show();
        fresh.setChatId(QStringLiteral("chat-3"));
        fresh.layoutVisible();
        const QStringList ids = fresh.itemIds();
        QCOMPARE(f.view->itemIds(), ids);
        // Remembered before the remaining rows are measured. Measuring rows above may change the
        // content's height, and the reader must not be moved by that.
        const auto placeBefore = place(*f.view);
        // itemRect is called here for its side effect of measuring the row; the result is not
        // used. After the loop the heights in the three views are measured ones and can be
        // compared exactly.
        for (ChatTranscriptView* view : { f.view.get(), &rebuilt, &fresh }) {
            for (const QString& id : ids)
                view->itemRect(id);
            view->layoutVisible();
        }
        if (readingAbove)
            QCOMPARE(place(*f.view), placeBefore);
        for (const QString& id : ids) {
            QCOMPARE(f.view->itemRect(id).height(), fresh.itemRect(id).height());
            QCOMPARE(f.view->itemRect(id).height(), rebuilt.itemRect(id).height());
        }
        // Equal heights per row do not yet cover the space between rows; the total does.
        QCOMPARE(f.view->contentHeight(), fresh.contentHeight());
        QCOMPARE(f.view->scrollOffset(), rebuilt.scrollOffset());
        // The fresh view opens at the bottom, so its offset is comparable just when the first view
        // follows the end too. For a reader further up, the reset view is the one to compare with,
        // as it was scrolled by the same amount.
        if (!readingAbove) {
            QCOMPARE(f.view->scrollOffset(), fresh.scrollOffset());
            QCOMPARE(f.view->distanceFromBottom(), 0.0);
        }
    }

    // A delta that leaves the streamed reply's height as it was repaints the
    // reply's row and nothing else.
    void aStreamedDeltaRepaintsOnlyItsRow()
    {
        BlockList blocks = repliesBlocks(30);
        blocks.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false));
        Fixture f(blocks);
        // Paint events arrive for an exposed window, so without this wait the recorder could stay
        // empty for reasons that have nothing to do with the delta.
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        // Lets the paints of opening the window run out before the recorder is attached. They
        // cover the whole viewport and would fail the check on the region.
        QTest::qWait(20);
        PaintRecorder painted(f.view->viewport());
        BlockList next = blocks;
        // The text grows from one word to two and still fits on a line, so the row's height, and
        // with it the position of the rows above, does not change.
        next.replace(next.size() - 1, assistantBlock(QStringLiteral("live"), QStringLiteral("Partial answer"), false));
        // Baseline for the check at the end. The last turn consists of u28, a29 and the live
        // reply, which is where the limit of 3 rows comes from.
        const qint64 derivedBefore = f.view->derivedRowCount();
        f.setBlocks(next);
        // Waits for the first paint of the update; the short wait after it collects paints that
        // may follow, so a second, larger one is caught too.
        QTRY_VERIFY(!painted.region.isEmpty());
        QTest::qWait(20);
        // The row's slot: its text, the gap above it and the margin of a focus highlight.
        const QRect row = f.view->itemRect(QStringLiteral("live")).toAlignedRect();
        // Of 30 blocks numbered from 0 the last is a29, an answer, so this is the row directly
        // above the streamed one.
        const QRect previous = f.view->itemRect(QStringLiteral("a29")).toAlignedRect();
        const QRect shown = painted.region.boundingRect();
        // The lowest 8 points of the previous row are left out of the check, since the repainted
        // slot may reach a little into them.
        QVERIFY(!painted.region.intersects(previous.adjusted(0, 0, 0, -8)));
        // Allows 32 points above the row and 8 below it. For a row from 500 to 530 a painted area
        // from 468 to 538 still passes. The message prints both ranges, which tells which side
        // went over.
        QVERIFY2(shown.top() >= row.top() - 32 && shown.bottom() <= row.bottom() + 8,
            qPrintable(QStringLiteral("painted %1..%2, row %3..%4")
                           .arg(shown.top())
                           .arg(shown.bottom())
                           .arg(row.top())
                           .arg(row.bottom())));
        QVERIFY(painted.region.intersects(row));
        // Only the last turn (its question and replies) was derived again.
        QVERIFY(f.view->derivedRowCount() - derivedBefore <= 3);
    }

    // Checks both sides of the reveal: text that continues what is on screen comes in steps, while
    // text that replaces it appears at once.
    void streamingRevealsGradually()
    {
        // Turned off before the fixture is made and back on at the end of the slot, as the reveal
        // in steps does not happen while the switch is on.
        ChatTranscriptView::setUiTestingForTests(false);
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            assistantBlock(QStringLiteral("live"), QStringLiteral("Start"), false) };
        Fixture f(blocks);
        BlockList next = blocks;
        // Index 1 is the reply. Its text grows from 5 to 45 characters and still begins with what
        // is already shown, the condition for a gradual reveal.
        next.replace(
            1, assistantBlock(QStringLiteral("live"), QStringLiteral("Start") + QString(40, QLatin1Char('x')), false));
        f.setBlocks(next);
        // Not all at once: the reveal needs several ticks for 40 characters.
        const QString full = QStringLiteral("Start") + QString(40, QLatin1Char('x'));
        // No event loop has run since the update, so no tick can have happened: the text is still
        // the old one, whatever the speed of the reveal.
        QCOMPARE(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(QStringLiteral("Start")));
        QVERIFY(f.view->isRevealing());
        // Runs the event loop until the full text is shown, for 2 seconds at most. It checks that
        // the reveal ends, not how fast it is.
        QTRY_COMPARE_WITH_TIMEOUT(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(full), 2000);
        // A replacement of the same length is shown at once.
        QString replaced = full;
        // Changes the first letter and keeps the length of 45. The new text does not extend the
        // shown one, and no tick is waited for before the next check.
        replaced[0] = QLatin1Char('Z');
        next.replace(1, assistantBlock(QStringLiteral("live"), replaced, false));
        f.setBlocks(next);
        QCOMPARE(f.view->revealedText(QStringLiteral("live")), std::optional<QString>(replaced));
        ChatTranscriptView::setUiTestingForTests(true);
    }

    // Reasoning is shown inside an activity group together with the tool call behind it. The
    // revealed text is still asked for by the id of the block, "t", not by that of the group's
    // row.
    void reasoningRevealsInsideItsGroup()
    {
        ChatTranscriptView::setUiTestingForTests(false);
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("Thinking"), false),
            toolBlock(QStringLiteral("x"), QStringLiteral("Bash")) };
        Fixture f(blocks);
        BlockList next = blocks;
        const QString full = QStringLiteral("Thinking") + QString(40, QLatin1Char('y'));
        next.replace(1, thinkingBlock(QStringLiteral("t"), full, false));
        f.setBlocks(next);
        // As with a reply, the old text stays until the first tick, since the update itself runs
        // no event loop.
        QCOMPARE(f.view->revealedText(QStringLiteral("t")), std::optional<QString>(QStringLiteral("Thinking")));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->revealedText(QStringLiteral("t")), std::optional<QString>(full), 2000);
        ChatTranscriptView::setUiTestingForTests(true);
    }

    // The columns are the length of the chat, the number on the button at the top, and that number
    // after one press, where 0 means that the button is gone.
    void windowOfBlocks_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("afterReveal");
        // A new view shows 300 blocks, so 150 are hidden here. One press raises the limit to 600,
        // which covers the 450.
        QTest::newRow("450 blocks") << 450 << 150 << 0;
        // 700 blocks are hidden, but the button offers one step of 300. With 600 shown, 400 are
        // still hidden, so it offers 300 again.
        QTest::newRow("1000 blocks") << 1000 << 300 << 300;
    }

    void windowOfBlocks()
    {
        QFETCH(int, blocks);
        QFETCH(int, offered);
        QFETCH(int, afterReveal);
        Fixture f(repliesBlocks(blocks, 1));
        QCOMPARE(f.view->derivation()->hiddenBlockCount > 0, true);
        // The button is a row of the list like the others and comes first, hence index 0.
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Show %1 older entries").arg(offered));
        f.view->revealOlderEntries();
        // The limit goes up by a whole step, from 300 to 600, even when the chat has fewer blocks
        // than that.
        QCOMPARE(f.view->visibleBlockLimit(), 600);
        if (afterReveal == 0)
            QVERIFY(!f.view->itemIds().contains(QStringLiteral("older-entries")));
        else
            QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Show %1 older entries").arg(afterReveal));
        // The widened window is also stored with the chat's scroll state in the source, which
        // outlives the view.
        QCOMPARE(f.source.transcriptScrollStates().statesByChat.value(QStringLiteral("chat-1")).visibleBlockLimit,
            std::optional<qsizetype>(600));
    }

    // Find moving onto a row older than the window widens the window.
    void focusWidensTheWindow()
    {
        // Of 700 blocks the last 300 are shown, so the oldest row on show is number 400 and u2 is
        // far above it.
        BlockList blocks = repliesBlocks(700, 1);
        Fixture f(blocks);
        QVERIFY(!f.view->itemIds().contains(QStringLiteral("u2")));
        f.view->setFocusedRowId(QStringLiteral("u2"));
        QVERIFY(f.view->itemIds().contains(QStringLiteral("u2")));
        // Reaching index 2 takes 698 blocks from the end. In steps of 300 the limit goes 300, 600,
        // 900, and 900 is the first that is enough.
        QCOMPARE(f.view->visibleBlockLimit(), 900);
        // The view has to let go of the end here, or the next update would scroll the focused row
        // away again.
        QVERIFY(!f.view->isFollowingLatest());
        const QRectF rect = f.view->itemRect(QStringLiteral("u2"));
        QVERIFY(rect.top() >= 0 && rect.bottom() <= f.view->viewport()->height());
    }

    // The place in a chat belongs to the chat, not to the view: one view moves between two chats
    // and must find the old place again. Coming back to an unchanged chat must not claim news.
    void chatSwitchRestoresThePlace()
    {
        Fixture f(repliesBlocks(60));
        f.source.setBlocks(QStringLiteral("chat-2"), repliesBlocks(10));
        f.view->userScrollBy(-900);
        const QString onScreen = firstVisibleId(*f.view);
        QVERIFY(!onScreen.isEmpty());
        const qreal place = f.view->itemRect(onScreen).top();
        f.view->setChatId(QStringLiteral("chat-2"));
        // A chat not shown before opens at its end, regardless of where the reader stood in the
        // previous one.
        QVERIFY(f.view->isFollowingLatest());
        f.view->setChatId(QStringLiteral("chat-1"));
        f.view->layoutVisible();
        QVERIFY(!f.view->isFollowingLatest());
        QVERIFY(!f.view->hasUnseenActivity());
        QCOMPARE(f.view->itemRect(onScreen).top(), place);
        // The chat grew while away: "New activity".
        f.view->setChatId(QStringLiteral("chat-2"));
        // Four blocks are added while the view shows the other chat, so the news has to be noticed
        // on return and not from a change seen live.
        f.source.setBlocks(QStringLiteral("chat-1"), repliesBlocks(64));
        f.view->setChatId(QStringLiteral("chat-1"));
        QVERIFY(f.view->hasUnseenActivity());
    }

    void olderHistoryLoadsNearTheTopOnlyWhenScrolledByHand()
    {
        Fixture f(repliesBlocks(40));
        // Says that the server side has more history. The view offers it in a row at the top, but
        // must not fetch it by itself.
        f.source.setOlderHistory(QStringLiteral("chat-1"), OlderHistoryState::of(OlderHistoryState::Kind::available));
        f.view->flush();
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Load earlier messages"));
        // The view is still at the end of the chat, so offering the row must not have triggered a
        // load.
        QVERIFY(f.source.calls.isEmpty());
        // Far more than the height of the content, so the view ends at the top however high the
        // rows turn out.
        f.view->userScrollBy(-100000);
        // Comparing the whole list also proves that the one scroll asked for the history once.
        QCOMPARE(f.source.calls, QStringList { QStringLiteral("loadOlder:chat-1") });
    }

    void failedPendingSendOffersRetry()
    {
        // Starting from an empty chat makes the pending send the sole row, so its id and position
        // can be stated exactly.
        Fixture f(BlockList {});
        PendingSend send;
        send.clientRequestId = QStringLiteral("req-1");
        send.chatId = QStringLiteral("chat-1");
        send.text = QStringLiteral("Please fix it");
        send.state = PendingSend::State::failed(QString());
        f.source.setPendingSends(QStringLiteral("chat-1"), { send });
        f.view->flush();
        f.view->layoutVisible();
        // The row's id is the request id with "pending-" in front, which keeps it apart from the
        // ids of blocks.
        QCOMPARE(f.view->itemIds(), QStringList { QStringLiteral("pending-req-1") });
        QCOMPARE(f.view->itemRect(QStringLiteral("pending-req-1")).top(), ChatTranscriptView::columnPadding);
        // Click "Retry", the left one of the two buttons at the bottom right.
        const QRectF rect = f.view->itemRect(QStringLiteral("pending-req-1"));
        bool clicked = false;
        // Looks for the button by clicking: from the right edge leftwards in steps of 4 points,
        // over at most 200 points and 10 above the bottom, until a retry is recorded. No button
        // positions have to be known this way.
        for (int x = int(rect.right()) - 2; x > rect.right() - 200 && !clicked; x -= 4) {
            QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(x, int(rect.bottom()) - 10));
            clicked = !f.source.calls.isEmpty() && f.source.calls.last().startsWith(QStringLiteral("retry"));
        }
        QVERIFY(clicked);
        QCOMPARE(f.source.calls.last(), QStringLiteral("retry:chat-1:req-1"));
        // The scan meets the right button before the left one, so a discard was recorded on the
        // way. The source just records it and the row stays, which lets the scan go on.
        QVERIFY(f.source.calls.contains(QStringLiteral("discard:chat-1:req-1")));
    }

    // A running status ends the chat with a row of its own, "run". The id is not that of the
    // status block, which is "s".
    void runRowWhileWorking()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Fixture f(BlockList { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            statusBlock(QStringLiteral("s"), JobStatus::running, now, now) });
        QCOMPARE(f.view->itemIds().last(), QStringLiteral("run"));
        QCOMPARE(f.view->accessibleTextOf(f.view->itemIds().size() - 1), QStringLiteral("Working"));
    }

    // Names become part of a row's text when it is built. A list of members that arrives later
    // therefore has to reach the rows that exist already.
    void memberNamesReachBuiltRows()
    {
        Fixture f(repliesBlocks(4));
        // No member with this id is known yet, so the id itself stands in for the name.
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("User u-1: Question 0"));
        const qint64 before = f.view->layoutBuildCount();
        OrgMember ada;
        ada.userId = QStringLiteral("u-1");
        ada.name = QStringLiteral("Ada");
        f.source.members = QList<OrgMember> { ada };
        // The list is a plain field of the source, so setting it tells nobody. The view hears of
        // it through this signal.
        Q_EMIT f.source.membersChanged();
        f.view->flush();
        f.view->layoutVisible();
        QCOMPARE(f.view->accessibleTextOf(0), QStringLiteral("Ada: Question 0"));
        // A changed label alone would not be enough: the name is drawn as well, so the layout must
        // be built again.
        QVERIFY(f.view->layoutBuildCount() > before);
    }

    // Checks the tree a screen reader walks: one list, with a child for each of the four rows,
    // whose name says who spoke and what.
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
        // The way back from child to index has to agree with the way there.
        QCOMPARE(list->indexOfChild(first), 0);
    }

    // Clicking a collapsed activity group opens it; a find term inside opens it too.
    void disclosureAndHighlight()
    {
        // The reasoning and the tool call form one row, named after its first block: "activity:t".
        // The text "file.txt" occurs just in the tool's output, so it is out of sight while the
        // group is closed.
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("secret plan")),
            toolBlock(QStringLiteral("x"), QStringLiteral("Bash"), jsonObject({ { "command", QStringLiteral("ls") } }),
                QStringLiteral("file.txt")),
            assistantBlock(QStringLiteral("a"), QStringLiteral("Done")) };
        Fixture f(blocks);
        const qreal collapsed = f.view->itemRect(QStringLiteral("activity:t")).height();
        f.view->setHighlight(QStringLiteral("file.txt"));
        const qreal opened = f.view->itemRect(QStringLiteral("activity:t")).height();
        // Opening adds whole lines, so more than 20 points are expected; a smaller change would
        // not count as opened.
        QVERIFY(opened > collapsed + 20);
        f.view->setHighlight(std::nullopt);
        // The group was opened by the term and not by the user, so it closes again with the term,
        // down to the exact height from before.
        QCOMPARE(f.view->itemRect(QStringLiteral("activity:t")).height(), collapsed);
        const QRectF header = f.view->itemRect(QStringLiteral("activity:t"));
        // 40 points in and 6 below the top left corner is a spot in the header line of the group,
        // which is where a click toggles it.
        QTest::mouseClick(
            f.view->viewport(), Qt::LeftButton, {}, QPoint(int(header.left()) + 40, int(header.top()) + 6));
        QVERIFY(f.view->itemRect(QStringLiteral("activity:t")).height() > collapsed + 20);
    }

    // ---- the pane and its find bar ----

    void findCommandOpensThenSteps()
    {
        // "apple" occurs in three of the four messages and "pear" does not match, so the counters
        // below run to 3.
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
        // Typed in capitals against lower case text: the search ignores case.
        QTest::keyClicks(pane.findBar()->field(), QStringLiteral("APPLE"));
        QCOMPARE(
            pane.matchRowIDs(), (QStringList { QStringLiteral("u1"), QStringLiteral("a1"), QStringLiteral("a2") }));
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("1 of 3"));
        // Steps backwards from the first match and wraps to the last. The plain Return after it
        // wraps forward from the last to the first.
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("3 of 3"));
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Return);
        QCOMPARE(pane.findBar()->counter()->text(), QStringLiteral("1 of 3"));
        const int focusRequest = pane.findFocusRequest();
        // With the bar already open the same command means "next match": the cursor goes from 0 to
        // 1. It also asks for the focus again, in case the user had clicked elsewhere.
        pane.findInTranscript();
        QCOMPARE(pane.findCursor(), 1);
        QCOMPARE(pane.findFocusRequest(), focusRequest + 1);
        // Going to a match leaves the end of the chat, or new output would pull the match out of
        // sight.
        QVERIFY(!pane.transcript()->isFollowingLatest());
        QTest::keyClick(pane.findBar()->field(), Qt::Key_Escape);
        QVERIFY(!pane.isFindVisible());
        // Closing keeps the query for the next time but starts again at the first match.
        QCOMPARE(pane.findQuery(), QStringLiteral("APPLE"));
        QCOMPARE(pane.findCursor(), 0);
    }

    // Tells apart three cases: a query of spaces counts as no query and shows no counter, a real
    // query without hits says "No matches", and stepping with nothing to step through leaves the
    // cursor at 0.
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

    // The command reaches the pane through the shared notification center, and its effect is
    // checked without running the event loop. Without a chat there is nothing to search; a draft
    // is enough for the bar to open.
    void findCommandIgnoredWithoutAChat()
    {
        FakeConversationSource source;
        ConversationView pane(&source);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.findInTranscript"));
        QVERIFY(!pane.isFindVisible());
        source.draftChat = true;
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.findInTranscript"));
        QVERIFY(pane.isFindVisible());
    }

    // A new chat belongs to a worktree, so the command does nothing until one is selected. After
    // that the draft is opened with the id of that worktree.
    void newChatCommandOpensTheDraft()
    {
        FakeConversationSource source;
        ConversationView pane(&source);
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.newChat"));
        QVERIFY(source.calls.isEmpty());
        Worktree worktree;
        worktree.id = QStringLiteral("wt-9");
        source.worktree = worktree;
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.newChat"));
        QCOMPARE(source.calls, QStringList { QStringLiteral("draft:wt-9") });
    }

    // The key is the window menu's (see the shell's key tests); the command it
    // posts opens the bar with the keyboard in its field.
    void findCommandFromTheTranscriptFocusesTheField()
    {
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        ConversationView pane(&source);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The focus starts in the transcript, so the check at the end proves that it really moved.
        pane.transcript()->setFocus();
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.findInTranscript"));
        QVERIFY(pane.isFindVisible());
        // The focus may arrive after a turn of the event loop, hence the retrying check, while the
        // bar itself must be open at once.
        QTRY_VERIFY(pane.findBar()->field()->hasFocus());
    }

    // A further match below the current one changes the total but not the position: "2 of 2"
    // becomes "2 of 3".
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

    // Each change of the chat moves the find's matches to what a whole
    // search finds, searching only the rows it touched where it can, and
    // the match the user is on stays on the same row.
    void findMatchesFollowChanges_data()
    {
        // The last two columns run parallel to the steps, one entry per step, and are read with
        // the same index. A case with a new step needs a new entry in both.
        QTest::addColumn<BlockList>("start");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QList<BlockList>>("steps");
        // After each step: the row the user is on, and how many rows were searched.
        QTest::addColumn<QStringList>("focused");
        QTest::addColumn<QList<int>>("searched");

        const auto u = [](const char* id, const char* text) {
            return userBlock(QString::fromLatin1(id), QString::fromLatin1(text));
        };
        const auto a = [](const char* id, const char* text, bool done = true) {
            return assistantBlock(QString::fromLatin1(id), QString::fromLatin1(text), done);
        };
        // Six blocks, of which u1, a1 and u3 contain "apple". The cases below are counted from
        // this: cursor 0 is u1, 1 is a1 and 2 is u3.
        const BlockList base { u("u1", "apple"), a("a1", "apple pie"), u("u2", "pear"), a("a2", "plain"),
            u("u3", "apple again"), a("a3", "done") };
        // Returns the base chat without the block of the given id and leaves the base itself as it
        // is.
        const auto without = [&base](const QString& id) {
            QList<ChatBlock> blocks = base.toList();
            blocks.removeIf([&id](const ChatBlock& block) { return block.id() == id; });
            return BlockList(blocks);
        };
        const auto joined
            = [](const BlockList& head, const BlockList& tail) { return BlockList(head.toList() + tail.toList()); };
        const QString apple = QStringLiteral("apple");

        // Two rows are searched per step although the chat has 7 and then 8 blocks. An append
        // costs a little work at the end, not a search of the whole chat.
        QTest::newRow("sends and replies appended")
            << base << apple << QStringLiteral("a1")
            << QList<BlockList> { joined(base, { u("u4", "apple four") }),
                   joined(base, { u("u4", "apple four"), a("a4", "apple five") }) }
            << QStringList { QStringLiteral("a1"), QStringLiteral("a1") } << QList<int> { 2, 2 };

        // The reply becomes a match in the second step, when "appl" turns into "apple", and stays
        // one match when the word occurs twice in the third. One row is searched per step, the one
        // that streams.
        const BlockList streamed = joined(base, { u("u4", "go") });
        QTest::newRow("a streamed reply makes and extends a match")
            << joined(streamed, { a("a4", "ap", false) }) << apple << QStringLiteral("u3")
            << QList<BlockList> { joined(streamed, { a("a4", "appl", false) }),
                   joined(streamed, { a("a4", "apple", false) }),
                   joined(streamed, { a("a4", "apple, then apple pie", false) }) }
            << QStringList { QStringLiteral("u3"), QStringLiteral("u3"), QStringLiteral("u3") }
            << QList<int> { 1, 1, 1 };

        // The current match moves from index 2 to 1, so the cursor has to change for the row to
        // stay the same. Four rows are searched, as many as stand behind the removed one: u2, a2,
        // u3 and a3.
        QTest::newRow("a match before the current one removed")
            << base << apple << QStringLiteral("u3") << QList<BlockList> { without(QStringLiteral("a1")) }
            << QStringList { QStringLiteral("u3") } << QList<int> { 4 };
        // The matches u1, a1, u3 become u1, u3. Index 1, where the cursor was, now holds u3.
        QTest::newRow("the current match removed gives way to the next")
            << base << apple << QStringLiteral("a1") << QList<BlockList> { without(QStringLiteral("a1")) }
            << QStringList { QStringLiteral("u3") } << QList<int> { 4 };
        // The cursor was at 2, and just two matches are left. It has to move back to the last of
        // them, a1 at index 1.
        QTest::newRow("the last match removed while on it")
            << base << apple << QStringLiteral("u3") << QList<BlockList> { without(QStringLiteral("u3")) }
            << QStringList { QStringLiteral("a1") } << QList<int> { 1 };
        // The removed match is behind the cursor, so neither the row nor its index changes. One
        // row is searched, as one row, a3, follows the gap.
        QTest::newRow("a match after the current one removed")
            << base << apple << QStringLiteral("a1") << QList<BlockList> { without(QStringLiteral("u3")) }
            << QStringList { QStringLiteral("a1") } << QList<int> { 1 };

        // Both older blocks match and come first, so a1 moves from index 1 to 3. All 8 blocks are
        // searched.
        QTest::newRow("older history prepended")
            << base << apple << QStringLiteral("a1")
            << QList<BlockList> { joined({ u("u0", "older apple"), a("a0", "an apple") }, base) }
            << QStringList { QStringLiteral("a1") } << QList<int> { 8 };

        // The new chat shares no id with the old one, so the current row is gone and the cursor
        // falls on x1, the one match. The counts equal the lengths of the lists, 1 and 2.
        QTest::newRow("a reset, then a reply")
            << base << apple << QStringLiteral("a1")
            << QList<BlockList> { BlockList { u("x1", "apple x") },
                   BlockList { u("x1", "apple x"), a("xa", "apple y") } }
            << QStringList { QStringLiteral("x1"), QStringLiteral("x1") } << QList<int> { 1, 2 };

        // A send still queued is shown to find but left out of the view's
        // rows, so every change searches the whole chat.
        const BlockList queued = joined(base, { queuedUserBlock(QStringLiteral("q"), QStringLiteral("apple queued")) });
        // The 8 rows are the six base blocks, the queued send and the new reply.
        QTest::newRow("a queued send") << queued << apple << QStringLiteral("u3")
                                       << QList<BlockList> { joined(queued, { a("a4", "apple") }) }
                                       << QStringList { QStringLiteral("u3") } << QList<int> { 8 };

        // A second block with an id already held makes the first one's row a
        // match too, which only a whole search sees.
        QTest::newRow("an id held twice")
            << base << apple << QStringLiteral("a1") << QList<BlockList> { joined(base, { a("a2", "apple") }) }
            << QStringList { QStringLiteral("a1") } << QList<int> { 7 };

        // A question, reasoning and a tool call that has no output yet. The call is unfinished, so
        // its block can still change.
        const BlockList working { u("u1", "go"), thinkingBlock(QStringLiteral("t"), QStringLiteral("plan")),
            toolBlock(QStringLiteral("x"), QStringLiteral("Bash"), std::nullopt, QString(), false, false) };
        // The output lands above the row the user is on. The user must stay on u2, whichever index
        // it has after the change.
        QTest::newRow("tool output streamed into a group")
            << joined(working, { u("u2", "needle") }) << QStringLiteral("needle") << QStringLiteral("u2")
            << QList<BlockList> { BlockList { working.at(0), working.at(1),
                   toolBlock(QStringLiteral("x"), QStringLiteral("Bash"), std::nullopt, QStringLiteral("a needle"),
                       false, false),
                   u("u2", "needle") } }
            << QStringList { QStringLiteral("u2") } << QList<int> { 2 };
    }

    // Checks the matches kept up to date by the pane against a complete search over the same
    // blocks, together with the current row, the amount of searching and the counter's text.
    void findMatchesFollowChanges()
    {
        QFETCH(BlockList, start);
        QFETCH(QString, query);
        QFETCH(QString, current);
        QFETCH(QList<BlockList>, steps);
        QFETCH(QStringList, focused);
        QFETCH(QList<int>, searched);
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.setBlocks(QStringLiteral("chat-1"), start);
        ConversationView pane(&source);
        pane.findInTranscript();
        pane.setFindQuery(query);
        QCOMPARE(pane.matchRowIDs(), TranscriptFind::matchRowIDs(start, query));
        // The cursor starts at 0, so stepping by the index of the wanted row lands on it: 1 for
        // a1, 0 for a row that is already the current one. A row missing from the matches would
        // give -1, which the next line catches.
        pane.stepFind(pane.matchRowIDs().indexOf(current));
        QCOMPARE(pane.matchRowIDs().value(pane.findCursor()), current);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // The counter adds up over the life of the pane, so the cost of a step is the
            // difference.
            const qint64 searchedBefore = pane.findMatches().searchedRowCount();
            source.setBlocks(QStringLiteral("chat-1"), steps.at(i));
            const QStringList matches = pane.matchRowIDs();
            QCOMPARE(matches, TranscriptFind::matchRowIDs(steps.at(i), query));
            // value gives an empty string for a cursor outside the list instead of reading past
            // its end, so a wrong cursor fails the comparison.
            QCOMPARE(matches.value(pane.findCursor()), focused.at(i));
            QCOMPARE(pane.findMatches().searchedRowCount() - searchedBefore, searched.at(i));
            QCOMPARE(pane.findBar()->counter()->text(),
                TranscriptFind::statusText(query, pane.findCursor(), matches.size()));
        }
    }

    // ---- header ----

    void headerActions()
    {
        // Overrides just the answers and actions this test is about and records the calls in the
        // list the fake already has. A local class cannot have Q_OBJECT, but overriding virtual
        // functions does not need it.
        struct Source : FakeConversationSource {
            bool inspectorCollapsed = false;
            bool isInspectorCollapsed() const override { return inspectorCollapsed; }
            void setInspectorCollapsed(bool collapsed) override { inspectorCollapsed = collapsed; }
            void continueOnAnotherWorker() override { calls << QStringLiteral("continue"); }
            void openHandoffForSelectedChat() override { calls << QStringLiteral("handoff"); }
            bool offersHandoff() const override { return true; }
            bool offersInspectorToggle() const override { return true; }
        } source;
        Worktree worktree;
        worktree.id = QStringLiteral("w");
        worktree.name = QStringLiteral("task");
        // No member with this id is known, so the tooltip shows a short form of four letters,
        // "User abcd".
        worktree.createdBy = QStringLiteral("abcdefabcd");
        source.worktree = worktree;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        source.workerOffline = true;
        ChatHeader header(&source);
        header.show();
        QVERIFY(!header.workerState()->isHidden());
        // One button has two jobs: with the worker offline it continues on another worker, and
        // online it starts a handoff. The test goes through both with the same button.
        QCOMPARE(header.chatButton()->accessibleName(), QStringLiteral("Continue on another worker"));
        header.chatButton()->click();
        QCOMPARE(source.calls, QStringList { QStringLiteral("continue") });
        source.workerOffline = false;
        // workerOffline is a plain field that announces nothing, so the header has to be told to
        // read it again.
        header.refresh();
        QVERIFY(header.workerState()->isHidden());
        QCOMPARE(header.chatButton()->accessibleName(), QStringLiteral("Handoff"));
        header.chatButton()->click();
        QCOMPARE(source.calls.last(), QStringLiteral("handoff"));
        QVERIFY(!header.archiveButton()->isEnabled());
        QCOMPARE(header.breadcrumb()->toolTip(), QStringLiteral("Repository › task · created by User abcd"));
        QCOMPARE(header.breadcrumb()->accessibleName(), QStringLiteral("Repository, task"));
        QCOMPARE(header.inspectorButton()->accessibleName(), QStringLiteral("Hide inspector"));
        // Unlike with workerOffline, the test does not call refresh here: the header must change
        // the button's name itself after the click.
        header.inspectorButton()->click();
        QVERIFY(source.inspectorCollapsed);
        QCOMPARE(header.inspectorButton()->accessibleName(), QStringLiteral("Show inspector"));
        QCOMPARE(header.participants()->accessibleName(), QStringLiteral("Task participants (1)"));
    }

    // An action the app cannot carry out has no control: no review, no
    // handoff while the worker is online, no inspector toggle, no rename.
    void headerShowsNoControlForMissingActions()
    {
        // The plain fake source, without the overrides of the previous test, stands for an app
        // that offers none of the optional actions.
        FakeConversationSource source;
        Worktree worktree;
        worktree.id = QStringLiteral("w");
        worktree.name = QStringLiteral("task");
        source.worktree = worktree;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        ChatHeader header(&source);
        header.show();
        QVERIFY(header.reviewButton()->isHidden());
        QVERIFY(header.chatButton()->isHidden());
        QVERIFY(header.inspectorButton()->isHidden());
        QVERIFY(!header.archiveButton()->isHidden());
        QVERIFY(!header.breadcrumb()->toolTip().contains(QStringLiteral("rename")));
        QTest::mouseDClick(header.breadcrumb(), Qt::LeftButton);
        // A rename field may be created a turn of the event loop later, so its absence means
        // something just after pending events have run.
        QCoreApplication::processEvents();
        QVERIFY(!header.renameField());
        // Offline, the chat slot continues on another worker, which the app can always do.
        source.workerOffline = true;
        header.refresh();
        QVERIFY(!header.chatButton()->isHidden());
    }

    // A double click (or F2 from the keyboard) on the breadcrumb swaps the
    // task name for a rename field of 160 to 360 points; a single click does
    // nothing; the field leaves when the rename ends.
    void headerRenamesInPlace()
    {
        // Plays the app's part in a rename: it holds the id of the task being renamed and tells
        // the header when that changes. The field and the task menu come from here too, and both
        // requests are recorded.
        struct Source : FakeConversationSource {
            std::optional<QString> renaming;
            bool offersRename() const override { return true; }
            std::optional<QString> renamingWorktreeId() const override { return renaming; }
            void setRenamingWorktreeId(const std::optional<QString>& id) override
            {
                renaming = id;
                // This signal is how the header learns that a rename began or ended. The test
                // relies on it instead of calling refresh.
                Q_EMIT headerStateChanged();
            }
            QLineEdit* createRenameField(const Worktree& worktree, QWidget* parent) override
            {
                calls << QStringLiteral("field:") + worktree.id;
                // The parent owns the field, so nobody here has to delete it. It is returned
                // empty, which leaves filling it to the header.
                return new QLineEdit(parent);
            }
            bool populateTaskMenu(QMenu* menu, const Worktree& worktree) override
            {
                calls << QStringLiteral("menu:") + worktree.id;
                menu->addAction(QStringLiteral("Rename"));
                return true;
            }
        } source;
        Worktree worktree;
        worktree.id = QStringLiteral("w");
        worktree.name = QStringLiteral("Fix the cache");
        worktree.createdBy = QStringLiteral("abcdefabcd");
        source.worktree = worktree;
        ChatHeader header(&source);
        header.resize(900, 52);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QCOMPARE(header.breadcrumb()->toolTip(),
            QStringLiteral("Repository › Fix the cache · created by User abcd · double-click to rename"));
        QCOMPARE(header.breadcrumb()->accessibleName(), QStringLiteral("Repository, Fix the cache"));
        QTest::mouseClick(header.breadcrumb(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Checked after the pending events have run, so a rename started with a delay by the
        // single click would be seen.
        QVERIFY(!source.renaming);
        QTest::mouseDClick(header.breadcrumb(), Qt::LeftButton);
        QCOMPARE(source.renaming, std::optional<QString>(QStringLiteral("w")));
        // The state changes with the double click, while the field may follow a turn of the event
        // loop later.
        QTRY_VERIFY(header.renameField());
        QLineEdit* field = header.renameField();
        // The source returned an empty field, so both the text and the selection come from the
        // header. With the name selected, typing replaces it.
        QCOMPARE(field->text(), QStringLiteral("Fix the cache"));
        QCOMPARE(field->selectedText(), QStringLiteral("Fix the cache"));
        // focusWidget tells which child of the header holds the focus inside it and does not
        // require the window to be the active one.
        QCOMPARE(header.focusWidget(), field);
        // The width is right once the layout has run, hence the retry for the lower bound. The
        // upper bound matters because the header is 900 wide and the field could take more.
        QTRY_VERIFY(field->width() >= 160);
        QVERIFY(field->width() <= 360);
        QVERIFY(header.taskName()->isHidden());
        // The rename ends (the field commits or abandons through the model).
        source.setRenamingWorktreeId(std::nullopt);
        QVERIFY(!header.renameField());
        QVERIFY(!header.taskName()->isHidden());
        // From the keyboard.
        header.breadcrumb()->setFocus();
        QTest::keyClick(header.breadcrumb(), Qt::Key_F2);
        QTRY_VERIFY(header.renameField());
        // One field for the double click and one for F2: a rename gets a new field, not the one of
        // the previous rename.
        QCOMPARE(source.calls.count(QStringLiteral("field:w")), 2);
        // Another task's rename shows no field here.
        source.setRenamingWorktreeId(QStringLiteral("other"));
        QCoreApplication::processEvents();
        // The rename in progress is for "other", while this header shows "w". Switching ids also
        // removes the field that F2 had opened.
        QVERIFY(!header.renameField());
        // The context menu is the task's menu.
        QTimer::singleShot(0, [] {
            // A menu that runs an event loop of its own would hold up the sendEvent below until it
            // is closed. The timer is queued beforehand and fires inside that loop. It does
            // nothing if no popup is open.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QContextMenuEvent menuEvent(
            QContextMenuEvent::Keyboard, QPoint(4, 4), header.breadcrumb()->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(header.breadcrumb(), &menuEvent);
        QVERIFY(source.calls.contains(QStringLiteral("menu:w")));
    }

    // ---- queued message dock ----

    void dockShowsQueuedTurnsAndSends()
    {
        // Two people have a message waiting: the signed-in user and a member. The dock lists both
        // but gives controls just for the user's own.
        FakeConversationSource source;
        User me;
        me.id = QStringLiteral("me");
        me.name = QStringLiteral("Me");
        source.signedIn = me;
        OrgMember grace;
        grace.userId = QStringLiteral("grace");
        grace.name = QStringLiteral("Grace");
        source.members = QList<OrgMember> { grace };
        WorkspaceQueueDock dock(&source, QStringLiteral("chat-1"));
        QVERIFY(dock.isHidden());
        // The blocks arrive after the dock was made, and the dock has to pick them up and show
        // itself without being asked.
        source.setBlocks(QStringLiteral("chat-1"),
            BlockList { statusBlock(QStringLiteral("s"), JobStatus::running),
                queuedUserBlock(QStringLiteral("q1"), QStringLiteral("mine"), QStringLiteral("me")),
                queuedUserBlock(QStringLiteral("q2"), QStringLiteral("hers"), QStringLiteral("grace")) });
        QCOMPARE(dock.rows().size(), 2);
        QCOMPARE(dock.header()->text(), QStringLiteral("2 queued"));
        QVERIFY(!dock.isHidden());
        QueuedMessageRow* mine = dock.rows().at(0);
        QueuedMessageRow* hers = dock.rows().at(1);
        QVERIFY(!mine->control(QStringLiteral("Delete"))->isHidden());
        QVERIFY(hers->findChildren<QLabel*>().size() > 0);
        // Looks through the labels of the row for the sender's name, because the row has no
        // accessor for it.
        bool from = false;
        for (QLabel* label : hers->findChildren<QLabel*>())
            from = from || label->text() == QStringLiteral("from Grace");
        QVERIFY(from);
        // For a message of someone else the container of the controls is hidden, not the button
        // itself, so the question goes to the parent.
        QVERIFY(hers->control(QStringLiteral("Delete"))->parentWidget()->isHidden());
    }

    // Takes one row through editing, sending and removing. The source's list of calls shows what
    // was really requested, and a request carries the turn's id, "turn-q1", not the block's.
    void dockRowActions()
    {
        FakeConversationSource source;
        User me;
        me.id = QStringLiteral("me");
        source.signedIn = me;
        source.setBlocks(QStringLiteral("chat-1"),
            BlockList { statusBlock(QStringLiteral("s"), JobStatus::running),
                queuedUserBlock(QStringLiteral("q1"), QStringLiteral("mine"), QStringLiteral("me")) });
        WorkspaceQueueDock dock(&source, QStringLiteral("chat-1"));
        dock.show();
        QueuedMessageRow* row = dock.rows().first();
        // Unchanged text after trimming: the editor closes without a request.
        row->startEditing();
        // Trimmed, this is "mine" again, the text the message already has, so there is nothing to
        // send.
        row->editor()->setPlainText(QStringLiteral("  mine \n"));
        row->save();
        QVERIFY(!row->isEditing());
        QVERIFY(source.calls.isEmpty());
        // Blank drafts cannot be saved.
        row->startEditing();
        row->editor()->setPlainText(QStringLiteral("  \n "));
        QVERIFY(!row->control(QStringLiteral("Save"))->isEnabled());
        row->editor()->setPlainText(QStringLiteral(" better words "));
        // The draft had a space at either end; the request recorded below holds the trimmed text.
        row->save();
        // Saving ends when the request has completed, which takes the event loop, so the check is
        // retried.
        QTRY_VERIFY(!row->isEditing());
        QCOMPARE(source.calls, QStringList { QStringLiteral("revise:chat-1:turn-q1:better words") });
        row->sendNow();
        QTRY_VERIFY(!row->pending());
        QCOMPARE(source.calls.last(), QStringLiteral("sendNow:chat-1:turn-q1"));
        // Demo mode sends nothing.
        source.demo = true;
        row->remove();
        QTRY_VERIFY(!row->pending());
        // Still the revise and the send from before: the removal ran to its end in demo mode
        // without reaching the source.
        QCOMPARE(source.calls.size(), 2);
    }

    // Holds an action open for as long as the test wants, to look at the row in the meantime.
    // While one action is pending, the buttons are disabled and further actions are ignored.
    void dockRowWaitsForItsAction()
    {
        QPushButton gate;
        QueuedMessage message;
        message.id = QStringLiteral("q1");
        message.turnId = QStringLiteral("t1");
        message.text = QStringLiteral("text");
        message.canManage = message.canEdit = true;
        QueuedMessageDock::Actions actions;
        // The action waits until the gate button is clicked. The coroutine reads its capture
        // through the lambda, so both the lambda and the gate have to outlive the wait; the gate
        // is declared first and is therefore destroyed last.
        actions.onDelete = [&gate](QString) -> QCoro::Task<> { co_await qCoro(&gate, &QPushButton::clicked); };
        QueuedMessageDock dock(QStringLiteral("queuedMessage"), actions);
        dock.setMessages({ message });
        QueuedMessageRow* row = dock.rows().first();
        row->remove();
        // The pending action is set before remove returns, so there is no moment in which a second
        // one could start.
        QCOMPARE(row->pending(), std::optional<QueuedMessageRow::Action>(QueuedMessageRow::Action::remove));
        QVERIFY(!row->control(QStringLiteral("Delete"))->isEnabled());
        QVERIFY(!row->control(QStringLiteral("SendNow"))->isEnabled());
        row->sendNow(); // ignored while an action is in flight
        QCOMPARE(row->pending(), std::optional<QueuedMessageRow::Action>(QueuedMessageRow::Action::remove));
        // Lets the waiting action finish. The row becomes free once the event loop has carried
        // this through.
        gate.click();
        QTRY_VERIFY(!row->pending());
        QVERIFY(row->control(QStringLiteral("Delete"))->isEnabled());
    }

    void failedPendingSendInTheDock()
    {
        PendingSend send;
        send.clientRequestId = QStringLiteral("req");
        send.state = PendingSend::State::failed(QString());
        QueuedMessage message;
        // The message has the request id as its own id, and the retry action gets exactly this id
        // back.
        message.id = QStringLiteral("req");
        message.canManage = message.canEdit = true;
        message.send = send.state;
        QStringList retried;
        QueuedMessageDock::Actions actions;
        actions.onRetry = [&retried](QString id) { retried << id; };
        QueuedMessageDock dock(QStringLiteral("queuedMessage"), actions);
        dock.setMessages({ message });
        // control is used as a general widget, so it is cast to a button to click it. The cast
        // gives null for anything else, which the next line checks.
        auto* retry = qobject_cast<QAbstractButton*>(dock.rows().first()->control(QStringLiteral("Retry")));
        QVERIFY(retry);
        retry->click();
        QCOMPARE(retried, QStringList { QStringLiteral("req") });
        bool text = false;
        for (QLabel* label : dock.findChildren<QLabel*>())
            text = text || label->text() == QStringLiteral("Could not send this message.");
        QVERIFY(text);
    }

    // ---- context meter ----

    void meterOpensAfterTheDelay()
    {
        // 50000 of 200000 tokens make 25.0% used and 75.0% free, shown as "50.0k / 200.0k". The
        // usage comes from the reply in the chat, and the model's name from the constructor.
        FakeConversationSource source;
        TokenUsage usage;
        usage.contextTokens = 50000;
        usage.contextWindow = 200000;
        usage.costUsd = 0.01;
        source.setBlocks(QStringLiteral("chat-1"),
            BlockList { ChatBlock::Assistant {
                QStringLiteral("a"), 0, QStringLiteral("hi"), true, usage, std::nullopt, std::nullopt } });
        ChatContextMeter meter(&source, QStringLiteral("chat-1"), QStringLiteral("Opus"));
        // Keep the real pointer off the meter: only the events below hover it.
        QCursor::setPos(1500, 1500);
        meter.move(100, 100);
        meter.show();
        QCOMPARE(meter.accessibleDescription(), QStringLiteral("25.0% of the context window used"));
        QCOMPARE(meter.card()->headerValue(), QStringLiteral("50.0k / 200.0k"));
        QCOMPARE(meter.card()->shownRows(),
            (QStringList {
                QStringLiteral("Free space=75.0%"), QStringLiteral("Cost=$0.01"), QStringLiteral("Model=Opus") }));
        // Hovering is simulated with events sent straight to the meter, so the test does not
        // depend on a real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&meter, &enter);
        // Right after entering, the card must still be closed: the delay keeps it from flashing
        // when the pointer merely passes over. The next line waits for the delay to run out.
        QVERIFY(!meter.isCardPresented());
        QTRY_VERIFY(meter.isCardPresented());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&meter, &leave);
        QVERIFY(!meter.isCardPresented());
        // Leaving before the delay: the card never opens.
        QCoreApplication::sendEvent(&meter, &enter);
        QCoreApplication::sendEvent(&meter, &leave);
        // Waits 50 ms longer than the delay, so a timer that was not stopped by leaving would have
        // fired by now.
        QTest::qWait(ContextMeterControl::hoverDelayMs + 50);
        QVERIFY(!meter.isCardPresented());
    }

    // The chat has no blocks at all, so there is no usage to show. The card and the accessible
    // text must say so instead of showing zeros.
    void meterWithoutUsage()
    {
        FakeConversationSource source;
        ChatContextMeter meter(&source, QStringLiteral("chat-1"), QString());
        QVERIFY(meter.card()->showsEmptyText());
        QCOMPARE(meter.accessibleDescription(), QStringLiteral("No context usage reported yet"));
    }

    // Every block kind, a find term, an opened tool call and a failed send.
    void blockKindScreenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void blockKindScreenshots()
    {
        QFETCH(bool, dark);
        // The setting belongs to a shared object and is made before the view exists; applyTo
        // further down then hands the colors to this view.
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        FakeConversationSource source;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        // These blocks are built directly because they need values, such as a failure reason or a
        // summary, that the short helpers used elsewhere here are not given.
        ChatBlock::Handoff handoff { QStringLiteral("h"), 0, QStringLiteral("src"),
            ProviderID { QStringLiteral("codex") }, 42, true, QStringLiteral("Earlier context") };
        ChatBlock::FinishedBackgroundTask background { QStringLiteral("bg"), 0, QStringLiteral("task"), std::nullopt,
            QStringLiteral("Run the full test suite"), QStringLiteral("completed"),
            QStringLiteral(
                "All 412 tests passed.\nCoverage 81%.\nNo flaky cache test in 50 runs.\nSlowest: event_cache 2.1s") };
        ChatBlock::FinishedBackgroundTask failedTask { QStringLiteral("bg2"), 0, QStringLiteral("task2"), std::nullopt,
            QStringLiteral("Lint"), QStringLiteral("failed"), std::nullopt };
        ChatBlock::Assistant failedReply { QStringLiteral("af"), 0, QStringLiteral("I tried to open the cache file."),
            true, std::nullopt, std::nullopt, QStringLiteral("The model stopped: rate limited.") };
        ChatBlock::Status canceled { QStringLiteral("sc"), 0, JobStatus::canceled, std::nullopt, 0, 65300 };
        // The order matters: the reasoning and the two tool calls are neighbors, so they fall into
        // one group. The second call has failed, which puts both outcomes in the picture.
        BlockList blocks { handoff, userBlock(QStringLiteral("u"), QStringLiteral("Why is the cache test flaky?")),
            sessionBlock(QStringLiteral("s"), QStringLiteral("0123456789abcdef")),
            statusBlock(QStringLiteral("st"), JobStatus::queued),
            thinkingBlock(QStringLiteral("t"), QStringLiteral("The cache writer commits once per drained queue.")),
            toolBlock(QStringLiteral("x"), QStringLiteral("Read"),
                jsonObject({ { "file_path", QStringLiteral("/srv/w/worktrees/w1/src/Cache.cpp") } }),
                QStringLiteral("class Cache {\n  void append();\n};")),
            toolBlock(QStringLiteral("y"), QStringLiteral("Bash"),
                jsonObject({ { "command", QStringLiteral("ctest -R cache") } }),
                QStringLiteral("Error: cache test timed out\nat line 4"), true),
            failedReply,
            ChatBlock::Log { QStringLiteral("l"), 0, QStringLiteral("info"), QStringLiteral("Worker reconnected.") },
            ChatBlock::Log { QStringLiteral("le"), 0, QStringLiteral("error"), QStringLiteral("Disk almost full.") },
            background, failedTask, canceled, statusBlock(QStringLiteral("sf"), JobStatus::failed) };
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        // A failed send is not a block. It is kept by the source beside the chat, with its reason,
        // and appears in the picture as a row of its own.
        PendingSend send;
        send.clientRequestId = QStringLiteral("req");
        send.chatId = QStringLiteral("chat-1");
        send.text = QStringLiteral("Try again with a longer timeout");
        send.state = PendingSend::State::failed(QStringLiteral("The network connection was lost."));
        source.setPendingSends(QStringLiteral("chat-1"), { send });
        ChatTranscriptView view(&source);
        ZelmorAppearance::shared().applyTo(&view);
        view.resize(900, 1300);
        view.show();
        view.setChatId(QStringLiteral("chat-1"));
        // "cache" occurs in several kinds of blocks, among them the tool calls, so the marking of
        // hits is in the picture and the group is opened by the term.
        view.setHighlight(QStringLiteral("cache"));
        view.layoutVisible();
        const QImage image = view.grab().toImage();
        // The theme is part of the file name, so the two data rows do not overwrite each other.
        // The picture is just saved, not compared with a stored one.
        QVERIFY(
            image.save(QStringLiteral(ZELMOR_SCREENSHOT_DIR "/transcript-kinds-%1.png").arg(dark ? "dark" : "light")));
        // Clears the setting, because the shared object lives on and the next test would otherwise
        // start with this theme.
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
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
        // The signed-in user gets the id the sample chat uses for its user, so the sample's
        // messages count as the user's own.
        ada.id = DemoTranscript::userId();
        ada.name = QStringLiteral("Ada Lovelace");
        source.signedIn = ada;
        Worktree worktree;
        worktree.id = QStringLiteral("wt-1");
        worktree.name = QStringLiteral("fix-flaky-cache-test");
        worktree.repoId = QStringLiteral("repo-1");
        source.worktree = worktree;
        source.chat = chatWithId(QStringLiteral("chat-1"));
        // The whole pane is shown here, header and transcript together, with sample content
        // instead of the block-by-block list of the other screenshot test.
        source.setBlocks(QStringLiteral("chat-1"), DemoTranscript::build(6, true));
        ConversationView pane(&source);
        ZelmorAppearance::shared().applyTo(&pane);
        pane.resize(1100, 1400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Applies pending changes before the pane is drawn into the image, so the picture does not
        // depend on timing.
        pane.transcript()->flush();
        const QImage image = pane.grab().toImage();
        const QString path = QStringLiteral(ZELMOR_SCREENSHOT_DIR "/conversation-%1.png").arg(dark ? "dark" : "light");
        QVERIFY(image.save(path));
        // A streaming answer at the end must not have pushed the view off the bottom while it was
        // laid out.
        QVERIFY(pane.transcript()->isFollowingLatest());
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }
};

// Makes the class known to the test program's registry. The .moc include after it is needed
// because a class with Q_OBJECT is declared in a source file: the generated code holds the list of
// slots that Qt Test runs, and it must come after the class.
ZELMOR_REGISTER_TEST(TestConversationViews)
#include "tst_ConversationViews.moc"
