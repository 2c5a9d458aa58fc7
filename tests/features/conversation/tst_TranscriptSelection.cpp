/*
 * Checks text selection in the chat transcript at two levels. Some tests call the position, word
 * and text functions directly on small hand-built rows. The others build a real view over a fake
 * source, send it mouse and key events, and read back the selected text, the clipboard or the
 * scroll offset. The view tests take their mouse points from row rectangles, so blocks must be
 * laid out before a drag, and again after a change if rectangles are read.
 */
#include "ConversationFixtures.h"
#include "FakeConversationSource.h"
#include "TestRegistry.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/TranscriptRowBuilder.h"
#include "features/conversation/ui/TranscriptSelection.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Wraps the view fixture with row-based mouse helpers. Tests name rows by id, and the points come
// from the current layout, so they need no fixed pixel positions.
struct SelectionFixture : TranscriptViewFixture<> {
    using TranscriptViewFixture::TranscriptViewFixture;
    void setBlocks(const BlockList& blocks)
    {
        // The source gets the new blocks first, then the view takes them up and lays them out.
        // Rectangles read by rowStart and rowEnd afterwards belong to the new content.
        source.setBlocks(QStringLiteral("chat-1"), blocks);
        view->flush();
        view->layoutVisible();
    }
    QWidget* port() const { return view->viewport(); }
    // The first text of a row (its top left corner, a little inside).
    QPoint rowStart(const QString& id, qreal indent = 0) const
    {
        // The indent moves the point right, past whatever stands before the text. With a row at
        // left 0 and top 100, an indent of 20 gives the point (23, 106).
        const QRectF rect = view->itemRect(id);
        return QPoint(int(rect.left() + indent + 3), int(rect.top() + 6));
    }
    QPoint rowEnd(const QString& id) const
    {
        // One pixel inside the bottom right corner, so the point still belongs to this row. It
        // usually lies off the glyphs and relies on the snapping that positionInARow checks to
        // reach the end of the row's text.
        const QRectF rect = view->itemRect(id);
        return QPoint(int(rect.right() - 1), int(rect.bottom() - 1));
    }
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mousePress(port(), Qt::LeftButton, {}, from);
        // A move has no button of its own, hence NoButton, but the left button must be in the held
        // set for this to count as a drag. sendEvent delivers at once, so the view has handled the
        // move before the release follows.
        QMouseEvent move(QEvent::MouseMove, to, port()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(port(), &move);
        QTest::mouseRelease(port(), Qt::LeftButton, {}, to);
    }
};

TranscriptPiece line(const QString& text, qreal y)
{
    TranscriptPiece piece;
    piece.kind = TranscriptPiece::Kind::text;
    piece.font = ZelmorFonts::font(ZelmorFonts::TextStyle::body);
    piece.text = text;
    // Each line is 18 high, so lines placed at y 0 and y 30 leave a gap from 18 to 30 for the
    // position test.
    piece.rect = QRectF(10, y, 200, 18);
    return piece;
}

BlockList conversation()
{
    // Speakers alternate, so a drag crosses both kinds of row. The bold word in a1 shows whether
    // Markdown marks leak into the selected text.
    return { userBlock(QStringLiteral("u1"), QStringLiteral("Alpha bravo")),
        assistantBlock(QStringLiteral("a1"), QStringLiteral("Charlie **delta** echo")),
        userBlock(QStringLiteral("u2"), QStringLiteral("Foxtrot")),
        assistantBlock(QStringLiteral("a2"), QStringLiteral("Golf hotel")) };
}

} // namespace

// Qt Test runs the private slots: initTestCase once before the others, and each slot ending in
// _data to supply the rows for the test of the same name.
class TestTranscriptSelection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ChatTranscriptView::setUiTestingForTests(true); }

    // Points beside, between, above and below a row's texts land on the nearest text.
    void positionInARow_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("offset");
        // Above the text the answer is the very start, offset 0, even though x 50 lies well inside
        // the line's rectangle.
        QTest::newRow("above all text") << QPointF(50, -5) << 1 << 0;
        QTest::newRow("left of the first line") << QPointF(0, 5) << 1 << 0;
        QTest::newRow("right of the first line") << QPointF(400, 5) << 1 << 5;
        // At y 25 the point is 7 below the first line and 5 above the second, yet it belongs to
        // the end of the first. A gap goes to the line above it, not to the closer edge.
        QTest::newRow("in the gap between lines") << QPointF(50, 25) << 1 << 5;
        QTest::newRow("left of the second line") << QPointF(0, 35) << 2 << 0;
        QTest::newRow("below all text") << QPointF(50, 200) << 2 << 4;
    }
    void positionInARow()
    {
        QFETCH(QPointF, point);
        QFETCH(int, piece);
        QFETCH(int, offset);
        TranscriptRowLayout layout;
        TranscriptPiece glyph;
        glyph.kind = TranscriptPiece::Kind::symbol;
        glyph.rect = QRectF(0, 0, 10, 10);
        // The symbol takes index 0, so the two lines are pieces 1 and 2. It also covers the point
        // (0, 5), which must still resolve to "alpha": pieces that are not text are passed over
        // even when hit.
        layout.pieces << glyph << line(QStringLiteral("alpha"), 0) << line(QStringLiteral("beta"), 30);
        const auto at = TranscriptTextSelection::positionAt(layout, point);
        // A failed check returns from the test here, so the empty result is not dereferenced
        // below.
        QVERIFY(at);
        QCOMPARE(at->piece, piece);
        QCOMPARE(at->offset, offset);
    }

    void rowWithoutTextHasNoPosition()
    {
        TranscriptRowLayout layout;
        TranscriptPiece fill;
        // The tested point (5, 5) lies inside this rectangle, so the empty result comes from the
        // lack of text and not from a miss.
        fill.rect = QRectF(0, 0, 100, 20);
        layout.pieces << fill;
        QVERIFY(!TranscriptTextSelection::positionAt(layout, QPointF(5, 5)));
    }

    void wordInALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("word");
        // Offset 8 is the "t" of "beta_gamma". The underscore counts as part of the word and the
        // comma ends it, giving the range 6 to 16.
        QTest::newRow("inside a word") << QStringLiteral("alpha beta_gamma, delta") << 8
                                       << QStringLiteral("beta_gamma");
        QTest::newRow("at a word's start") << QStringLiteral("alpha beta") << 6 << QStringLiteral("beta");
        // Offset 5 is the space, so the word that ends there is taken, range 0 to 5.
        QTest::newRow("just past a word") << QStringLiteral("alpha beta") << 5 << QStringLiteral("alpha");
        // Offset 2 is the comma with a space before it. No word touches it on either side, so the
        // range is empty.
        QTest::newRow("between punctuation") << QStringLiteral("a , b") << 2 << QString();
        QTest::newRow("end of text") << QStringLiteral("alpha") << 5 << QStringLiteral("alpha");
    }
    void wordInALine()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(QString, word);
        const TranscriptPiece piece = line(text, 0);
        const auto [from, to] = TranscriptTextSelection::wordAt(piece, offset);
        // The range is half open: "to" is one past the last character, and equal ends give an
        // empty string.
        QCOMPARE(text.mid(from, to - from), word);
    }

    // Dragging from the first row to the last selects across them; Ctrl+C
    // copies the rendered Markdown as plain text.
    void dragAcrossRowsCopiesPlainText()
    {
        SelectionFixture f(conversation());
        // Emptied first, so text left from earlier cannot satisfy the comparison at the end.
        QGuiApplication::clipboard()->clear();
        f.drag(f.rowStart(QStringLiteral("u1")), f.rowEnd(QStringLiteral("a2")));
        QVERIFY(f.view->hasSelection());
        const QString text = f.view->selectedText();
        QVERIFY2(text.startsWith(QStringLiteral("Alpha bravo\n")), qPrintable(text));
        // Rows are parted by a blank line, while texts within a row are parted by a single
        // newline, as after "Alpha bravo" above.
        QVERIFY2(text.contains(QStringLiteral("\n\nCharlie delta echo\n\n")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Golf hotel")), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("Foxtrot")) < text.indexOf(QStringLiteral("Golf")));
        QVERIFY(!text.contains(QLatin1Char('*')));
        // Qt's text documents mark paragraph breaks with U+2029 in selected text, so this makes
        // sure such breaks have become ordinary newlines.
        QVERIFY(!text.contains(QChar::ParagraphSeparator));
        QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // Dragging upwards selects the same text as dragging downwards.
    void backwardDragSelectsTheSameText()
    {
        SelectionFixture f(conversation());
        f.drag(f.rowStart(QStringLiteral("a1"), 20), f.rowEnd(QStringLiteral("u2")));
        const QString forward = f.view->selectedText();
        // The same two points with their roles swapped: the fixed end is now the later one. This
        // drag also has to replace the selection left by the first.
        f.drag(f.rowEnd(QStringLiteral("u2")), f.rowStart(QStringLiteral("a1"), 20));
        QCOMPARE(f.view->selectedText(), forward);
        // Two empty strings would also compare equal, so the content itself is checked too.
        QVERIFY2(forward.startsWith(QStringLiteral("Charlie delta echo\n\nFoxtrot")), qPrintable(forward));
    }

    void doubleClickSelectsAWord()
    {
        SelectionFixture f(conversation());
        QTest::mouseDClick(f.port(), Qt::LeftButton, {}, f.rowStart(QStringLiteral("a1"), 20));
        QCOMPARE(f.view->selectedText(), QStringLiteral("Charlie"));
    }

    // A click without a drag clears the selection; so does Escape.
    void clickAndEscapeClear()
    {
        SelectionFixture f(conversation());
        f.drag(f.rowStart(QStringLiteral("u1")), f.rowEnd(QStringLiteral("a1")));
        QVERIFY(f.view->hasSelection());
        QTest::mouseClick(f.port(), Qt::LeftButton, {}, f.rowStart(QStringLiteral("a2"), 20));
        QVERIFY(!f.view->hasSelection());
        f.drag(f.rowStart(QStringLiteral("u1")), f.rowEnd(QStringLiteral("a1")));
        QVERIFY(f.view->hasSelection());
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QVERIFY(!f.view->hasSelection());
        // Copy without a selection leaves the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // The selection is held by row: text streaming into the last row and
    // scrolling away and back leave it as it was.
    void selectionSurvivesStreamingAndScrolling()
    {
        BlockList blocks;
        for (int i = 0; i < 20; ++i) {
            blocks.append(userBlock(QStringLiteral("u%1").arg(i), QStringLiteral("Question %1").arg(i)));
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), QStringLiteral("Answer %1").arg(i)));
        }
        blocks.append(assistantBlock(QStringLiteral("live"), QStringLiteral("Partial"), false));
        SelectionFixture f(blocks, QSize(800, 400));
        // Selects a18, u19 and a19, stopping just above the live row that is about to grow.
        f.drag(f.rowStart(QStringLiteral("a18"), 20), f.rowEnd(QStringLiteral("a19")));
        const QString selected = f.view->selectedText();
        QVERIFY2(selected.startsWith(QStringLiteral("Answer 18\n\nQuestion 19")), qPrintable(selected));
        BlockList next = blocks;
        next.replace(next.size() - 1,
            assistantBlock(QStringLiteral("live"), QStringLiteral("Partial answer that keeps growing"), false));
        f.setBlocks(next);
        QCOMPARE(f.view->selectedText(), selected);
        f.view->userScrollBy(-2000);
        // repaint draws immediately, so the view has really painted the scrolled position before
        // the selection is read again.
        f.view->viewport()->repaint();
        QCOMPARE(f.view->selectedText(), selected);
        f.view->jumpToLatest();
        QCOMPARE(f.view->selectedText(), selected);
        // A row that leaves the transcript takes the selection with it.
        QList<ChatBlock> shorter = next.toList();
        // The list holds 41 blocks, so this removes indexes 38 to 40: u19, a19 and the live row.
        // The row a18, where the drag began, remains, yet the selection must go entirely and is
        // not trimmed to what is left.
        shorter.remove(shorter.size() - 3, 3);
        f.setBlocks(BlockList(shorter));
        QVERIFY(!f.view->hasSelection());
    }

    // Dragging past the bottom edge scrolls on and extends the selection.
    void draggingPastTheEdgeScrolls()
    {
        BlockList blocks;
        for (int i = 0; i < 40; ++i)
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), QStringLiteral("Answer %1").arg(i)));
        SelectionFixture f(blocks, QSize(800, 300));
        // Scrolls up first, since the drag below needs room to scroll down. The starting offset is
        // read only after this.
        f.view->userScrollBy(-3000);
        const qreal before = f.view->scrollOffset();
        const QPoint start(f.port()->width() / 2, 10);
        QTest::mousePress(f.port(), Qt::LeftButton, {}, start);
        const QPoint below(f.port()->width() / 2, f.port()->height() + 40);
        QMouseEvent move(QEvent::MouseMove, below, f.port()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(f.port(), &move);
        // Only one move event was sent, so the scrolling has to carry on by itself while the
        // pointer rests 40 below the edge. QTRY_VERIFY runs the event loop while it waits, which
        // lets that happen.
        QTRY_VERIFY(f.view->scrollOffset() > before + 100);
        QTest::mouseRelease(f.port(), Qt::LeftButton, {}, below);
        const qreal after = f.view->scrollOffset();
        // The release must end the scrolling: the offset may not change while events run for
        // another 50 ms.
        QTest::qWait(50);
        QCOMPARE(f.view->scrollOffset(), after);
        // The rows scrolled into view must have joined the selection, not just moved past.
        QVERIFY(f.view->selectedText().count(QStringLiteral("Answer")) > 5);
    }

    // A picture of a selection across a bubble and a reply, light and dark.
    void selectionScreenshot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void selectionScreenshot()
    {
        QFETCH(bool, dark);
        // The appearance is shared by the whole process, so it is set before the view is built and
        // put back to no setting at the end, or later tests would inherit it.
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        SelectionFixture f(conversation(), QSize(760, 420));
        ZelmorAppearance::shared().applyTo(f.view.get());
        f.drag(f.rowStart(QStringLiteral("u1")), f.rowStart(QStringLiteral("u2")));
        QVERIFY(f.view->hasSelection());
        f.view->viewport()->repaint();
        // Saving an image does not create missing folders. The test only checks that the picture
        // was written; judging its look is left to a person.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        QVERIFY(f.view->grab().save(
            QStringLiteral(ZELMOR_SCREENSHOT_DIR "/transcript-selection-%1.png").arg(dark ? "dark" : "light")));
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    // The author line reads name before time; the avatar is no text: the
    // member's picture when loaded, else a letter that selection skips.
    void authorLineOfABubble()
    {
        TranscriptRowContext context;
        context.names.insert(QStringLiteral("u-1"), QStringLiteral("Ada Lovelace"));
        const ChatBlock block = userBlock(QStringLiteral("u1"), QStringLiteral("Hello"));
        const TranscriptRowLayout letter
            = TranscriptRowBuilder::block(context, block, std::nullopt, false, std::nullopt);
        const QString text = TranscriptTextSelection::text(letter, TranscriptRowSelection::whole());
        QVERIFY2(text.startsWith(QStringLiteral("Hello\nAda Lovelace\n")), qPrintable(text));
        // The name starts with "A", so a letter avatar that counted as text would show up as a
        // line of its own.
        QVERIFY(!text.contains(QStringLiteral("\nA\n")));

        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QStringList asked;
        context.avatar = [&](const QString& userId) {
            asked << userId;
            return std::optional<QImage>(picture);
        };
        const TranscriptRowLayout withPicture
            = TranscriptRowBuilder::block(context, block, std::nullopt, false, std::nullopt);
        // The picture is asked for exactly once per build, by the user's id "u-1" and not by the
        // block's id "u1".
        QCOMPARE(asked, QStringList { QStringLiteral("u-1") });
        const auto image = std::find_if(withPicture.pieces.cbegin(), withPicture.pieces.cend(),
            [](const TranscriptPiece& piece) { return piece.kind == TranscriptPiece::Kind::image; });
        QVERIFY(image != withPicture.pieces.cend());
        // The 40 by 40 picture is fitted to 20 by 20, and a radius of 10, half the side, makes it
        // a circle.
        QCOMPARE(image->rect.size(), QSizeF(20, 20));
        QCOMPARE(image->radius, 10.0);
        // The picture is a single piece standing in for the letter avatar, which takes one piece
        // more.
        QCOMPARE(withPicture.pieces.size(), letter.pieces.size() - 1);
    }

    // A press on a control still works the control and selects nothing.
    void controlsStillClick()
    {
        BlockList blocks { userBlock(QStringLiteral("u"), QStringLiteral("Go")),
            toolBlock(QStringLiteral("t1"), QStringLiteral("Bash"),
                jsonObject({ { "command", JSONValue(QStringLiteral("ls")) } }), QStringLiteral("file.txt")) };
        SelectionFixture f(blocks);
        // The row's id is taken from the view, because it need not equal the block's id "t1".
        const QString row = f.view->itemIds().value(1);
        const qreal before = f.view->itemRect(row).height();
        QTest::mouseClick(f.port(), Qt::LeftButton, {}, f.rowStart(row, 30));
        QVERIFY(!f.view->hasSelection());
        // The click changes the row's height, which only shows in itemRect after a new layout. The
        // test accepts growing or shrinking, since either proves that the control reacted.
        f.view->layoutVisible();
        QVERIFY(f.view->itemRect(row).height() != before);
    }
};

ZELMOR_REGISTER_TEST(TestTranscriptSelection)
#include "tst_TranscriptSelection.moc"
