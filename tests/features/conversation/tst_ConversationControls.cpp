// The transcript's controls and pictures (attachment grids in message
// bubbles, keyboard use, eased scrolling) and the header's pull-request
// control and folder menu.

#include "ConversationFixtures.h"
#include "FakeConversationSource.h"
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "app/CodeEditor.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/LocalWorktreeOpenMenu.h"
#include "features/conversation/ui/PrNavigationButton.h"
#include "features/conversation/ui/TranscriptRowBuilder.h"
#include "features/conversation/ui/TranscriptSelection.h"
#include "platform/DesktopLauncher.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace zelmor;
using namespace zelmor::test;

namespace {

class ControlsSource : public FakeConversationSource {
public:
    std::optional<PullRequestInfo> pullRequest;
    std::optional<PullRequestStatus> pullRequestStatus;
    std::optional<QUrl> folder;
    bool inspectorCollapsed = true;
    MemoryDefaultsStore defaults;
    QList<WorkspaceDocumentPreview> opened;
    QList<QUrl> urls;

    std::optional<PullRequestInfo> selectedPullRequest() const override { return pullRequest; }
    std::optional<PullRequestStatus> selectedPullRequestStatus() const override { return pullRequestStatus; }
    std::optional<QUrl> localWorktreeURL() const override { return folder; }
    const DefaultsStore* preferences() const override { return &defaults; }
    bool offersInspectorToggle() const override { return true; }
    bool isInspectorCollapsed() const override { return inspectorCollapsed; }
    void setInspectorCollapsed(bool collapsed) override
    {
        inspectorCollapsed = collapsed;
        calls << QStringLiteral("inspector:%1").arg(collapsed);
    }
    void openDocumentPreview(const WorkspaceDocumentPreview& preview) override { opened << preview; }
    void openURL(const QUrl& url) override { urls << url; }
};

// A desktop whose programs are the ones it is told about.
class RecordingLauncher : public DesktopLauncher {
public:
    QStringList programs;
    QStringList started;
    QStringList revealed;

    QString findProgram(const QString& name) const override
    {
        return programs.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool startProgram(const QString& program, const QStringList& arguments, const QString&) override
    {
        started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    }
    bool openUrl(const QUrl&) override { return false; }
    void revealInFileManager(const QString& path) override { revealed << path; }
};

AttachmentRef attachment(const QString& id, const QString& mediaType, std::optional<QString> name = std::nullopt)
{
    AttachmentRef ref;
    ref.id = id;
    ref.mediaType = mediaType;
    ref.size = 1200;
    ref.name = std::move(name);
    return ref;
}

ChatBlock userWithAttachments(const QString& id, const QString& text, const QList<AttachmentRef>& attachments)
{
    ChatBlock block = userBlock(id, text);
    ChatBlock::User user = *block.as<ChatBlock::User>();
    user.attachments = attachments;
    return user;
}

QImage solidImage(QColor colour, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QList<const TranscriptHit*> hitsOf(const TranscriptRowLayout& layout, TranscriptHit::Action action)
{
    QList<const TranscriptHit*> hits;
    for (const TranscriptHit& hit : layout.hits)
        if (hit.action == action)
            hits << &hit;
    return hits;
}

struct ControlsFixture : TranscriptViewFixture<ControlsSource> {
    using TranscriptViewFixture::TranscriptViewFixture;
    // Clicks the centre of a viewport rectangle.
    void click(const QRectF& rect) const
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center().toPoint());
    }
};

} // namespace

class TestConversationControls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ChatTranscriptView::setUiTestingForTests(true);
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
    }
    void cleanup()
    {
        ChatTranscriptView::setUiTestingForTests(true);
        ZelmorAppearance::shared().setReduceMotion(false);
    }

    // ---- attachment grids ----

    void gridColumns_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("columnWidth");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        // 7 images at 360 points: rows of 3, 3 and 1 cells of 116 × 96.
        QTest::newRow("seven at 360") << 7 << 360.0 << 3 << 116 << 360.0 << 96.0 * 3 + 12;
        QTest::newRow("wider than 360 is 360") << 7 << 452.0 << 3 << 116 << 360.0 << 96.0 * 3 + 12;
        QTest::newRow("one cell is one column wide") << 1 << 360.0 << 3 << 116 << 116.0 << 96.0;
        QTest::newRow("two columns at 200") << 3 << 200.0 << 2 << 97 << 200.0 << 96.0 * 2 + 6;
        QTest::newRow("narrow keeps one column of 88") << 2 << 50.0 << 1 << 88 << 88.0 << 96.0 * 2 + 6;
    }
    void gridColumns()
    {
        QFETCH(int, count);
        QFETCH(qreal, available);
        QFETCH(int, columns);
        QFETCH(int, columnWidth);
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        const auto grid = TranscriptRowBuilder::messageGrid(count, available, [](qsizetype) { return 96.0; });
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.columnWidth, columnWidth);
        QCOMPARE(grid.width, width);
        QCOMPARE(grid.height, height);
    }

    void sentMessageShowsItsAttachmentsAsNamedControls()
    {
        TranscriptRowContext context;
        context.orgId = QStringLiteral("org-1");
        const QList<AttachmentRef> attachments { attachment(QStringLiteral("a1"), QStringLiteral("image/png")),
            attachment(QStringLiteral("a2"), QStringLiteral("application/pdf")),
            attachment(QStringLiteral("a3"), QStringLiteral("image/jpeg; q=1"), QStringLiteral("diagram.jpg")) };
        const ChatBlock block = userWithAttachments(QStringLiteral("u1"), QStringLiteral("See these"), attachments);
        const TranscriptRowLayout layout = TranscriptRowBuilder::block(context, block, std::nullopt, false, {});
        const auto cells = hitsOf(layout, TranscriptHit::Action::openAttachment);
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0]->key, QStringLiteral("a1"));
        QCOMPARE(cells[0]->label, QStringLiteral("Attached image"));
        QCOMPARE(cells[1]->label, QStringLiteral("Attached file"));
        QCOMPARE(cells[1]->toolTip, QStringLiteral("Open attachment"));
        QCOMPARE(cells[2]->label, QStringLiteral("diagram.jpg"));
        QCOMPARE(cells[2]->toolTip, QStringLiteral("Open diagram.jpg"));
        // Images are 96 points high and files 54, in one row of three.
        QCOMPARE(cells[0]->rect.height(), 96.0);
        QCOMPARE(cells[1]->rect.height(), 54.0);
        QCOMPARE(cells[0]->rect.top(), cells[2]->rect.top());
        // The grid stands above the message's text, inside the bubble.
        qreal textTop = -1;
        for (const TranscriptPiece& piece : layout.pieces)
            if (piece.kind == TranscriptPiece::Kind::document && piece.document
                && piece.document->toPlainText() == QStringLiteral("See these"))
                textTop = piece.rect.top();
        QVERIFY(textTop > cells[0]->rect.bottom());
        QCOMPARE(layout.pieces.first().kind, TranscriptPiece::Kind::fill);
        QVERIFY(layout.pieces.first().rect.contains(cells[0]->rect));
    }

    void withoutAnOrganisationAttachmentsAreShownButNotOpenable()
    {
        TranscriptRowContext context;
        int asked = 0;
        context.attachmentImage = [&](const AttachmentRef&) {
            ++asked;
            return TranscriptPicture { TranscriptPicture::State::loaded, solidImage(Qt::red) };
        };
        const ChatBlock block = userWithAttachments(
            QStringLiteral("u1"), QString(), { attachment(QStringLiteral("a1"), QStringLiteral("image/png")) });
        const TranscriptRowLayout layout = TranscriptRowBuilder::block(context, block, std::nullopt, false, {});
        QVERIFY(hitsOf(layout, TranscriptHit::Action::openAttachment).isEmpty());
        QCOMPARE(asked, 0);
        // The placeholder shows the photo symbol.
        bool photo = false;
        for (const TranscriptPiece& piece : layout.pieces)
            photo |= piece.kind == TranscriptPiece::Kind::symbol && piece.text == QLatin1String("photo");
        QVERIFY(photo);
    }

    void shellOutputScrollsSideways_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("a long line") << QString(QString(300, QLatin1Char('x')) + QStringLiteral("END\nshort")) << true;
        QTest::newRow("short lines") << QStringLiteral("ok\ndone") << false;
    }
    void shellOutputScrollsSideways()
    {
        QFETCH(QString, output);
        QFETCH(bool, scrolls);
        TranscriptRowContext context;
        context.width = 500;
        context.expansion = [](const QString&) { return std::optional<bool>(true); };
        const auto offset = std::make_shared<qreal>(0);
        QStringList keys;
        context.sideScroll = [offset, &keys](const QString& key) {
            keys << key;
            return offset;
        };
        const ChatBlock tool = toolBlock(QStringLiteral("t1"), QStringLiteral("command_execution"),
            jsonObject({ { "command", QStringLiteral("make test") } }), output);
        const TranscriptRowLayout layout = TranscriptRowBuilder::activity(
            context, QStringLiteral("r1"), { ActivityNode { tool, {}, std::nullopt, false } });
        QVERIFY(!keys.isEmpty());
        for (const QString& key : keys)
            QCOMPARE(key, TranscriptRowBuilder::toolKey(tool));
        QList<const TranscriptPiece*> boxes;
        const TranscriptPiece* bar = nullptr;
        for (const TranscriptPiece& piece : layout.pieces) {
            if (piece.kind == TranscriptPiece::Kind::document && piece.sideScroll)
                boxes << &piece;
            if (piece.kind == TranscriptPiece::Kind::sideScrollBar)
                bar = &piece;
        }
        // The command and the output scroll together.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0]->sideScroll, offset);
        QCOMPARE(boxes[1]->sideScroll, offset);
        QCOMPARE(bar != nullptr, scrolls);
        const TranscriptPiece& out = *boxes[1];
        QCOMPARE(out.contentWidth > out.rect.width(), scrolls);
        // An offset past the end stops at the end; lines stay whole, never wrapped.
        *offset = 1e6;
        QCOMPARE(out.sideOffset(), std::max(0.0, out.contentWidth - out.rect.width()));
        QCOMPARE(out.document->textWidth(), -1.0);
        if (!scrolls)
            return;
        QVERIFY(bar->rect.top() >= out.rect.bottom());
        const auto picture = [&layout] {
            QImage image(560, int(layout.height) + 2, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            layout.paint(&painter, QRectF(0, 0, image.width(), image.height()), 0, 0);
            return image;
        };
        // Scrolled, the box shows other characters, and a click there lands on them.
        const QPointF leftEdge(out.rect.left() + 1, out.rect.top() + 2);
        *offset = 0;
        const QImage start = picture();
        const auto atStart = TranscriptTextSelection::positionAt(layout, leftEdge);
        *offset = 1e6;
        const QImage end = picture();
        const auto atEnd = TranscriptTextSelection::positionAt(layout, leftEdge);
        QVERIFY(start != end);
        start.save(QCoreApplication::applicationDirPath() + QStringLiteral("/shell-box-start.png"));
        end.save(QCoreApplication::applicationDirPath() + QStringLiteral("/shell-box-end.png"));
        QVERIFY(atStart && atEnd);
        QVERIFY2(atEnd->offset > atStart->offset + 100, qPrintable(QString::number(atEnd->offset)));
    }

    void referencedImagesLeadTheBubbleAndOpenTheirAddress()
    {
        TranscriptRowContext context;
        context.orgId = QStringLiteral("org-1");
        const ChatBlock block = userBlock(QStringLiteral("u1"), QStringLiteral("Look ![](https://example.com/a.png)"));
        const TranscriptRowLayout layout = TranscriptRowBuilder::block(context, block, std::nullopt, false, {});
        const auto cells = hitsOf(layout, TranscriptHit::Action::openImage);
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells[0]->key, QStringLiteral("https://example.com/a.png"));
        QCOMPARE(cells[0]->label, QStringLiteral("Referenced image"));
        QCOMPARE(cells[0]->toolTip, QStringLiteral("Open image"));
    }

    void pendingSendShowsItsAttachments()
    {
        ControlsFixture f({ userBlock(QStringLiteral("u0"), QStringLiteral("Earlier")) });
        PendingSend send;
        send.clientRequestId = QStringLiteral("req-1");
        send.chatId = QStringLiteral("chat-1");
        send.text = QStringLiteral("With a file");
        send.attachments
            = { attachment(QStringLiteral("a9"), QStringLiteral("text/plain"), QStringLiteral("notes.txt")) };
        f.source.setPendingSends(QStringLiteral("chat-1"), { send });
        f.view->flush();
        f.view->layoutVisible();
        QVERIFY(f.view->itemIds().contains(QStringLiteral("pending-req-1")));
        const QRectF bubble = f.view->itemRect(QStringLiteral("pending-req-1"));
        // Clicking the file's tile opens it as an uploaded attachment of the organisation.
        bool clicked = false;
        for (int y = int(bubble.top()); y < int(bubble.bottom()) && !clicked; y += 4) {
            for (int x = int(bubble.right()) - 20; x > int(bubble.left()) && !clicked; x -= 8) {
                QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, QPoint(x, y));
                clicked = !f.source.opened.isEmpty();
            }
        }
        QVERIFY(clicked);
        const WorkspaceDocumentPreview& preview = f.source.opened.first();
        QCOMPARE(preview.kind, WorkspaceDocumentPreview::Kind::attachment);
        QCOMPARE(preview.document.id, QStringLiteral("a9"));
        QCOMPARE(preview.document.name, std::optional<QString>(QStringLiteral("notes.txt")));
        QCOMPARE(preview.document.source.kind, AttachmentDocument::Source::Kind::uploaded);
        QCOMPARE(preview.document.source.orgId, QStringLiteral("org-1"));
        QCOMPARE(preview.document.source.attachmentId, QStringLiteral("a9"));
    }

    void thumbnailsComeFromTheImageStore()
    {
        AttachmentImageStore store(1 << 24, 50, 50);
        int fetches = 0;
        store.setLoader([&fetches](QString, QString) -> QCoro::Task<QByteArray> {
            ++fetches;
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            solidImage(Qt::blue, QSize(64, 48)).save(&buffer, "PNG");
            co_return png;
        });
        // One image is in the cache already (just uploaded), one is fetched.
        store.insertCached(QStringLiteral("org-1/cached"), solidImage(Qt::green), 100);
        ControlsFixture f({ userWithAttachments(QStringLiteral("u1"), QStringLiteral("Two pictures"),
            { attachment(QStringLiteral("cached"), QStringLiteral("image/png")),
                attachment(QStringLiteral("remote"), QStringLiteral("image/png")) }) });
        f.source.setAttachmentImages(&store);
        f.view->setChatId(std::nullopt);
        f.view->setChatId(QStringLiteral("chat-1"));
        f.view->layoutVisible();
        f.view->grab();
        // The fetched one arrives and the row is drawn again with it.
        QTRY_COMPARE(fetches, 1);
        QTRY_VERIFY([&] {
            const QImage shot = f.view->grab().toImage();
            bool green = false;
            bool blue = false;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3) {
                    const QColor c = shot.pixelColor(x, y);
                    green |= c.green() > 200 && c.red() < 40 && c.blue() < 40;
                    blue |= c.blue() > 200 && c.red() < 40 && c.green() < 40;
                }
            return green && blue;
        }());
        QCOMPARE(fetches, 1);
    }

    // A sent message with pictures and files and a pending one, light and
    // dark, with the keyboard on the first file.
    void attachmentBubbleScreenshot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void attachmentBubbleScreenshot()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        AttachmentImageStore store(1 << 24, 50, 50);
        QImage sky(320, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sky);
        QLinearGradient gradient(0, 0, 0, 200);
        gradient.setColorAt(0, QColor(0x4A, 0x90, 0xD9));
        gradient.setColorAt(1, QColor(0xF2, 0xC1, 0x6B));
        painter.fillRect(sky.rect(), gradient);
        painter.end();
        store.insertCached(QStringLiteral("org-1/shot"), sky, 1000);
        AttachmentRef shot
            = attachment(QStringLiteral("shot"), QStringLiteral("image/png"), QStringLiteral("shot.png"));
        AttachmentRef loading = attachment(QStringLiteral("wide"), QStringLiteral("image/png"));
        loading.width = 1600;
        loading.height = 900;
        ControlsFixture f(
            { userWithAttachments(QStringLiteral("u1"),
                  QStringLiteral("The failing run, its log and the design ![mock](ftp://example.com/m.png)"),
                  { shot, loading,
                      attachment(QStringLiteral("log"), QStringLiteral("text/plain"),
                          QStringLiteral("integration-run-2041-with-a-long-name.log")) }),
                assistantBlock(QStringLiteral("r1"), QStringLiteral("Looking at the log now.")) },
            QSize(760, 560));
        f.source.setAttachmentImages(&store);
        PendingSend send;
        send.clientRequestId = QStringLiteral("req-1");
        send.chatId = QStringLiteral("chat-1");
        send.text = QStringLiteral("And this one");
        send.attachments = { attachment(QStringLiteral("p1"), QStringLiteral("application/pdf")) };
        f.source.setPendingSends(QStringLiteral("chat-1"), { send });
        f.view->setChatId(std::nullopt);
        f.view->setChatId(QStringLiteral("chat-1"));
        ZelmorAppearance::shared().applyTo(f.view.get());
        f.view->flush();
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        f.view->clearFocus();
        f.view->setFocus(Qt::TabFocusReason);
        QVERIFY(f.view->focusedControl());
        f.view->viewport()->repaint();
        QVERIFY(f.view->grab().save(
            QStringLiteral(ZELMOR_SCREENSHOT_DIR "/transcript-attachments-%1.png").arg(dark ? "dark" : "light")));
        ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
    }

    // ---- keyboard ----

    void tabWalksTheRowsControlsAndLeaves()
    {
        QWidget window;
        auto* before = new QLineEdit(&window);
        ControlsSource source;
        Chat chat;
        chat.id = QStringLiteral("chat-1");
        source.chat = chat;
        source.setBlocks(QStringLiteral("chat-1"),
            { userWithAttachments(QStringLiteral("u1"), QStringLiteral("Have a look"),
                  { attachment(
                      QStringLiteral("a1"), QStringLiteral("application/pdf"), QStringLiteral("design.pdf")) }),
                thinkingBlock(QStringLiteral("t1"), QStringLiteral("Considering the options")),
                assistantBlock(QStringLiteral("a1"), QStringLiteral("Done.")) });
        auto* view = new ChatTranscriptView(&source, &window);
        auto* after = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view, 1);
        layout->addWidget(after);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setChatId(QStringLiteral("chat-1"));
        view->flush();
        view->layoutVisible();
        before->setFocus(Qt::TabFocusReason);

        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        QVERIFY(view->focusedControl().has_value());
        QCOMPARE(view->focusedControlLabel(), QStringLiteral("design.pdf"));
        QVERIFY(!view->focusedControlRect().isEmpty());
        // The screen reader reads the transcript as the control in focus.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("design.pdf"));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(source.opened.size(), 1);

        // The reasoning row's disclosure is next; Space opens it.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        QVERIFY(view->focusedControlLabel().contains(QStringLiteral("Collapsed")));
        const QString group = QStringLiteral("activity:t1");
        QVERIFY(view->itemIds().contains(group));
        const qreal closed = view->itemRect(group).height();
        QTest::keyClick(view, Qt::Key_Space);
        view->layoutVisible();
        QVERIFY(view->itemRect(group).height() > closed);
        QVERIFY(view->focusedControlLabel().contains(QStringLiteral("Expanded")));

        // Past the last control the focus leaves the transcript; Shift+Tab comes back to it.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QVERIFY(!view->focusedControl());
        QTest::keyClick(after, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), view);
        QVERIFY(view->focusedControlLabel().contains(QStringLiteral("Expanded")));
        QCOMPARE(accessible->text(QAccessible::Name), view->focusedControlLabel());
    }

    // ---- motion ----

    void jumpingToTheLatestEasesUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void jumpingToTheLatestEasesUnlessMotionIsReduced()
    {
        QFETCH(bool, reduce);
        BlockList blocks;
        for (int i = 0; i < 40; ++i) {
            blocks.append(userBlock(QStringLiteral("u%1").arg(i), QStringLiteral("Message %1").arg(i)));
            blocks.append(assistantBlock(QStringLiteral("a%1").arg(i), QStringLiteral("Reply %1\n\nwith more").arg(i)));
        }
        ControlsFixture f(blocks);
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        ChatTranscriptView::setUiTestingForTests(false);
        ZelmorAppearance::shared().setReduceMotion(reduce);
        f.view->userScrollBy(-3000);
        QVERIFY(!f.view->isFollowingLatest());
        f.view->jumpToLatest();
        if (reduce) {
            QVERIFY(!f.view->isScrollAnimating());
            QCOMPARE(f.view->distanceFromBottom(), 0.0);
        } else {
            QVERIFY(f.view->isScrollAnimating());
            QVERIFY(f.view->distanceFromBottom() > 0);
            QTRY_VERIFY(!f.view->isScrollAnimating());
            QCOMPARE(f.view->distanceFromBottom(), 0.0);
        }
        QVERIFY(f.view->isFollowingLatest());
    }

    void openingADisclosureFadesItsDetailsIn_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void openingADisclosureFadesItsDetailsIn()
    {
        QFETCH(bool, reduce);
        ControlsFixture f({ userBlock(QStringLiteral("u1"), QStringLiteral("Why?")),
            thinkingBlock(QStringLiteral("t1"), QStringLiteral("Because of the cache")) });
        ChatTranscriptView::setUiTestingForTests(false);
        ZelmorAppearance::shared().setReduceMotion(reduce);
        const QString group = QStringLiteral("activity:t1");
        const QRectF row = f.view->itemRect(group);
        QVERIFY(!row.isEmpty());
        f.click(QRectF(row.topLeft() + QPointF(30, 4), QSizeF(4, 4)));
        QVERIFY(f.view->itemRect(group).height() > row.height());
        QCOMPARE(f.view->isDisclosureFading(), !reduce);
        QTRY_VERIFY(!f.view->isDisclosureFading());
    }

    // ---- header ----

    void pullRequestControlFollowsTheTaskAndTheInspector_data()
    {
        QTest::addColumn<bool>("hasPullRequest");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("menuEntries");
        QTest::newRow("none") << false << QString() << false << "Create PR"
                              << "arrow.triangle.pull" << 0;
        QTest::newRow("open") << true << "open" << false << "#42 · Open"
                              << "arrow.triangle.pull" << 2;
        QTest::newRow("draft") << true << "open" << true << "#42 · Draft"
                               << "arrow.triangle.pull" << 2;
        QTest::newRow("merged") << true << "MERGED" << false << "#42 · Merged"
                                << "arrow.triangle.merge" << 2;
        QTest::newRow("closed") << true << "closed" << false << "#42 · Closed"
                                << "xmark.circle" << 2;
    }
    void pullRequestControlFollowsTheTaskAndTheInspector()
    {
        QFETCH(bool, hasPullRequest);
        QFETCH(QString, state);
        QFETCH(bool, draft);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(int, menuEntries);
        ControlsSource source;
        Worktree worktree;
        worktree.id = QStringLiteral("wt-1");
        worktree.name = QStringLiteral("cache-fix");
        source.worktree = worktree;
        if (hasPullRequest) {
            PullRequestInfo info;
            info.number = 42;
            info.url = QStringLiteral("https://example.com/pr/42");
            info.state = QStringLiteral("open");
            source.pullRequest = info;
            PullRequestStatus status;
            status.number = 42;
            status.url = info.url;
            status.state = state;
            status.draft = draft;
            source.pullRequestStatus = status;
        }
        ChatHeader header(&source);
        header.resize(1000, 52);
        header.show();
        PrNavigationButton* button = header.pullRequestButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->fields().title, title);
        QCOMPARE(button->fields().symbol, symbol);
        QCOMPARE(button->fields().primaryIdentifier, QStringLiteral("openPrInspector"));
        QCOMPARE(button->menu().size(), menuEntries);
        QVERIFY(!button->primaryButton()->accessibleName().isEmpty() || button->fields().primaryLabel.has_value());
        // Its main part shows the inspector, which hides the control.
        button->primaryButton()->click();
        QCOMPARE(source.calls, QStringList { QStringLiteral("inspector:0") });
        header.refresh();
        QVERIFY(!button->isVisible());
        if (menuEntries > 0) {
            button->menu().first().perform();
            QCOMPARE(source.urls, QList<QUrl> { QUrl(QStringLiteral("https://example.com/pr/42")) });
        }
    }

    void folderMenuOnlyForALocalFolder()
    {
        ControlsSource source;
        Worktree worktree;
        worktree.id = QStringLiteral("wt-1");
        source.worktree = worktree;
        ChatHeader header(&source);
        header.show();
        QVERIFY(!header.folderMenu()->isVisible());
        source.folder = QUrl::fromLocalFile(QStringLiteral("/home/dev/tasks/cache-fix"));
        header.refresh();
        QVERIFY(header.folderMenu()->isVisible());
        QCOMPARE(header.folderMenu()->accessibleName(), QStringLiteral("Open task folder"));
        QCOMPARE(header.folderMenu()->directory(), *source.folder);
        // A web address is not a folder here.
        source.folder = QUrl(QStringLiteral("https://example.com/tasks"));
        header.refresh();
        QVERIFY(!header.folderMenu()->isVisible());
    }

    void folderMenuOptionsAndActions()
    {
        MemoryDefaultsStore defaults;
        RecordingLauncher launcher;
        LocalWorktreeOpenMenu menu(&defaults, &launcher);
        const QString path = QStringLiteral("/home/dev/tasks/cache fix; rm -rf ~");
        menu.setDirectory(QUrl::fromLocalFile(path));
        // No editor installed: the file manager and the path only.
        QStringList ids;
        for (const ZelmorMenuOption& option : menu.currentOptions())
            ids << option.id;
        QCOMPARE(ids, (QStringList { QStringLiteral("finder"), QStringLiteral("copy") }));
        QCOMPARE(menu.currentOptions().last().detail, std::optional<QString>(path));
        menu.perform(QStringLiteral("editor"));
        QVERIFY(launcher.started.isEmpty());

        // The preferred installed editor leads, and gets the path as one argument.
        const CodeEditor& zed = *std::find_if(CodeEditor::catalogue().cbegin(), CodeEditor::catalogue().cend(),
            [](const CodeEditor& editor) { return editor.name == QLatin1String("Zed"); });
        launcher.programs = { QStringLiteral("code"), QStringLiteral("zed") };
        defaults.setValue(CodeEditor::preferenceKey, zed.id);
        const QList<ZelmorMenuOption> options = menu.currentOptions();
        QCOMPARE(options.first().id, QStringLiteral("editor"));
        QCOMPARE(options.first().title, QStringLiteral("Open in Zed"));
        menu.perform(QStringLiteral("editor"));
        QCOMPARE(launcher.started.size(), 1);
        QVERIFY(launcher.started.first().startsWith(QStringLiteral("/usr/bin/zed")));
        QVERIFY(launcher.started.first().endsWith(path));

        menu.perform(QStringLiteral("finder"));
        QCOMPARE(launcher.revealed, QStringList { path });
        menu.perform(QStringLiteral("copy"));
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        menu.perform(QStringLiteral("something else"));
        QCOMPARE(launcher.started.size(), 1);
    }
};

ZELMOR_REGISTER_TEST(TestConversationControls)
#include "tst_ConversationControls.moc"
