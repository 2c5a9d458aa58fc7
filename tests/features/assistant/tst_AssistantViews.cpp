// The assistant's panel, list and pop-up against the fake service, driven by
// keyboard and mouse; pictures in light and dark written beside the program
// (assistant-<state>-<appearance>@<N>x.png) into the build's screenshots folder.

#include "AssistantMetaTypes.h"
#include "AssistantWorld.h"
#include "TestRegistry.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/ui/AssistantConversationList.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/assistant/ui/AssistantTranscript.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "platform/NotificationCenter.h"
#include "rendering/ui/MarkdownContentView.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGraphicsEffect>
#include <QImage>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// Lets an Appearance travel in a QVariant, which is how test tables and QFETCH carry their values.
// The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(zelmor::Appearance)

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The overlay gives the assistant no place outside this phase, so a test that wants to see the
// panel or pill enters it first.
void enterWorkspace(AppModel& model)
{
    model.setPhase(AppPhase::workspace);
}

// Marked as delivered, so it is an ordinary sent message. A withdrawn one is made by changing the
// delivery of the result.
ChatBlock userBlock(const QString& id, const QString& text)
{
    ChatBlock::User user;
    user.id = id;
    user.userId = QStringLiteral("u1");
    user.text = text;
    user.delivery.delivered = true;
    return ChatBlock(user);
}

// Publishing the same id again with longer text is how the tests play a streamed delta.
ChatBlock replyBlock(const QString& id, const QString& text)
{
    ChatBlock::Assistant reply;
    reply.id = id;
    reply.text = text;
    return ChatBlock(reply);
}

// Puts the blocks straight into the chat's transcript, past the service. Each call gives the whole
// list, so a block left out of the next call is gone from the conversation.
void setBlocks(AppModel& model, const QString& chatId, const QList<ChatBlock>& blocks)
{
    model.area<ChatHistoryArea>().transcriptBlocks().transcript(chatId).publishBlocks(BlockList(blocks));
}

// How many of the picture's pixels inside `area` stand out from `background`.
int inkedPixels(const QImage& image, const QRect& area, const QColor& background)
{
    // The area comes in widget coordinates while a grabbed picture is counted in device pixels. At
    // a ratio of 2, an area at (10, 20) of 100 by 40 becomes one at (20, 40) of 200 by 80.
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect();
    int inked = 0;
    // QRect's bottom and right are the last pixels inside, hence the <=. Only the far edges are
    // held to the picture, so the area must not begin above it or to its left.
    for (int y = pixels.top(); y <= pixels.bottom() && y < image.height(); ++y) {
        for (int x = pixels.left(); x <= pixels.right() && x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int difference = qAbs(pixel.red() - background.red()) + qAbs(pixel.green() - background.green())
                + qAbs(pixel.blue() - background.blue());
            // The three channel differences are added up, from 0 to 765. A pixel 30 away in each
            // channel makes 90 and is not counted; 31 away makes 93 and is. Faint tints and the
            // soft rims of letters drop out, so what is left is mostly solid text.
            if (difference > 90)
                ++inked;
        }
    }
    return inked;
}

} // namespace

// Each test builds an AssistantWorld, whose routes play the service, and puts real widgets over
// its area and store. The usual order is to add conversations to the routes, connect, enter the
// workspace, and then finish a refresh, which fills the store the widgets read. Checks with QTRY_
// wait for what arrives through the event loop, such as focus, streamed text or the end of a
// movement; plain checks claim that the change has already happened when the call returns.
class TestAssistantViews : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test and every row of a table. The appearance is shared by
    // the whole process, so a row that switched to light would otherwise leave it on for the next
    // test.
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark); }

    // Until the assistant can take a prompt its field looks inert and says
    // why; once ready it looks live and says nothing more.
    void theFieldLooksInertAndSaysWhyUntilTheAssistantIsReady()
    {
        AssistantWorld world;
        // Connected but not yet refreshed, the store has no answer about the assistant, and that
        // alone must keep the field disabled.
        world.connect();
        enterWorkspace(world.model());
        AssistantComposer composer(world.area);
        QPlainTextEdit* field = composer.field();
        QVERIFY(!field->isEnabled());
        QVERIFY(!field->toolTip().isEmpty());
        // The reason is given twice, as a tooltip for the pointer and as a description for a
        // screen reader, and the two must not drift apart.
        QCOMPARE(field->accessibleDescription(), field->toolTip());
        // A palette holds the colours of all its groups at once, so the disabled and the live look
        // can be compared while the field is disabled. Both the placeholder and the typed text
        // have to differ, since the field may hold a draft when it goes inert.
        const QPalette inks = field->palette();
        QVERIFY(inks.color(QPalette::Disabled, QPalette::PlaceholderText)
            != inks.color(QPalette::Active, QPalette::PlaceholderText));
        QVERIFY(inks.color(QPalette::Disabled, QPalette::Text) != inks.color(QPalette::Active, QPalette::Text));
        finish(world.area->refreshAssistant());
        QTRY_VERIFY(field->isEnabled());
        QVERIFY(field->toolTip().isEmpty());
        QVERIFY(field->accessibleDescription().isEmpty());
    }

    // Opened while the assistant cannot take a prompt, the panel still takes
    // the keyboard from the page behind it: its "Try again" has it and says
    // why; once the assistant is back, its field has it.
    void anUnavailableAssistantStillTakesTheKeyboard()
    {
        // The flag makes this world's service answer that the assistant is unavailable, which the
        // check after the refresh confirms.
        AssistantWorld world(true);
        world.connect();
        enterWorkspace(world.model());
        finish(world.area->refreshAssistant());
        QCOMPARE(world.store().availability().kind, AssistantStore::Availability::Kind::unavailable);
        QWidget host;
        host.resize(1100, 760);
        // Plays the page behind the assistant. It must really hold the keyboard before the command
        // is posted, or the later focus checks would not show that it was taken away.
        auto* behind = new QPlainTextEdit(&host);
        behind->setGeometry(16, 16, 300, 80);
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        behind->setFocus();
        QTRY_VERIFY(behind->hasFocus());

        // The same notification as the menu command, so the path from the command to the overlay
        // is covered too. The panel does not exist until then, hence the wait for a pointer.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleAssistant"));
        QTRY_VERIFY(overlay.panel() != nullptr);
        AssistantComposer* composer = overlay.panel()->composer();
        QVERIFY(!composer->field()->isEnabled());
        auto* retry = overlay.panel()->findChild<QWidget*>(QStringLiteral("assistantTryAgain"));
        QVERIFY(retry);
        // A disabled field cannot take focus, so the keyboard has to go to the one useful control
        // that can.
        QTRY_VERIFY(retry->hasFocus());
        QCOMPARE(retry->accessibleDescription(), AssistantArea::demoUnavailableReason());
        // Nothing was clicked there: its ring shows where the keyboard is.
        QVERIFY(ZelmorFocusRing::of(retry));
        QTRY_VERIFY(ZelmorFocusRing::of(retry)->isShowing());

        // Goes straight to the store, as if a later refresh had found the assistant ready. The
        // button that has the keyboard is then no longer needed, so focus must pass on to the
        // field and not fall back to the page.
        AssistantStateResponse ready;
        ready.available = true;
        world.store().apply(ready);
        QTRY_VERIFY(composer->field()->isEnabled());
        QTRY_VERIFY(composer->field()->hasFocus());
    }

    void aQuestionFromThePopUpStreamsItsAnswer()
    {
        AssistantWorld world;
        world.connect();
        enterWorkspace(world.model());
        finish(world.area->refreshAssistant());
        QWidget host;
        host.resize(1100, 760);
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // A store with nothing saved starts closed, so the overlay must stay hidden even though
        // its host is on screen.
        QVERIFY(!overlay.isVisible());

        // The menu command (Ctrl+J) toggles the assistant from anywhere.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleAssistant"));
        QTRY_VERIFY(overlay.panel() != nullptr);
        // The panel is 400 by 640 and keeps 16 from the right and bottom edges: in a host of 1100
        // by 760 that puts its corner at (684, 104). The check waits because the panel may still
        // be rising into place.
        QTRY_COMPARE(overlay.geometry(), QRect(1100 - 16 - 400, 760 - 16 - 640, 400, 640));
        AssistantComposer* composer = overlay.panel()->composer();
        QTRY_VERIFY(composer->field()->hasFocus());
        QCOMPARE(composer->field()->placeholderText(), QStringLiteral("Ask the assistant\u2026"));
        // There is nothing to send while the prompt is empty, so the button is off although the
        // assistant is ready.
        QVERIFY(!composer->sendButton()->isEnabled());
        QTest::keyClicks(composer->field(), QStringLiteral("What's running?"));
        QVERIFY(composer->sendButton()->isEnabled());
        QVERIFY(!composer->sendButton()->isBusy());
        QTest::keyClick(composer->field(), Qt::Key_Return);
        // While the conversation starts the button turns and takes no click.
        QVERIFY(composer->sendButton()->isBusy());
        // These checks do not wait: the key press itself must lock the button and the field, or a
        // second Return could start a second conversation.
        QVERIFY(!composer->sendButton()->isEnabled());
        QVERIFY(!composer->field()->isEnabled());

        // Once the service has answered, the new conversation is selected without a click. The
        // longer limit leaves room for the whole exchange, from the request to the streamed reply.
        QTRY_COMPARE_WITH_TIMEOUT(world.store().selectedChatId(), std::optional<QString>("ac1"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(overlay.panel()->transcript() != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("ac1"), QStringLiteral("Looking into it."), 10000);
        QTRY_VERIFY(!composer->sendButton()->isBusy());
        // The field had the keyboard when it was disabled, and has it back.
        QTRY_VERIFY(composer->field()->hasFocus());
        // With no other title to go by, the panel is headed by the question itself, and the prompt
        // now asks for a reply rather than a first question.
        QCOMPARE(overlay.panel()->title(), QStringLiteral("What's running?"));
        QCOMPARE(composer->field()->placeholderText(), QStringLiteral("Reply\u2026"));

        // Escape minimises to the pill; the pill's body brings the panel back.
        QTest::keyClick(composer->field(), Qt::Key_Escape);
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::minimized);
        QTRY_VERIFY(overlay.pill()->isVisible());
        // Reached by Tab, the pill's body shows the focus; Space opens the panel.
        overlay.pill()->body()->clearFocus();
        // Focus is cleared first because a widget that already has it gets no new focus event. The
        // reason given is Tab, as the ring is meant for those who arrive by keyboard.
        overlay.pill()->body()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ZelmorFocusRing::of(overlay.pill()->body())->isShowing());
        QTest::keyClick(overlay.pill()->body(), Qt::Key_Space);
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::open);
    }

    void placementFollowsTheSidebar_data()
    {
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("leading");
        // The stored width is held between 240 and 360 and then 17 is added: 200 is raised to 240
        // and gives 257, 300 gives 317, and 500 is cut to 360 and gives 377.
        QTest::newRow("narrow sidebar") << QVariant(200.0) << false << 257;
        QTest::newRow("stored width") << QVariant(300.0) << false << 317;
        QTest::newRow("wide sidebar") << QVariant(500.0) << false << 377;
        // A collapsed sidebar takes no room, so its stored 300 is ignored and the panel starts 16
        // from the edge.
        QTest::newRow("collapsed") << QVariant(300.0) << true << 16;
    }

    void placementFollowsTheSidebar()
    {
        QFETCH(QVariant, width);
        QFETCH(bool, collapsed);
        QFETCH(int, leading);
        AssistantWorld world;
        enterWorkspace(world.model());
        // The overlay is handed this same defaults store, so the values stand in for what the
        // sidebar would have saved.
        world.world.fixture.defaults->setValue(QStringLiteral("ZelmorSidebarPaneWidth"), width);
        world.world.fixture.defaults->setValue(QStringLiteral("ZelmorSidebarCollapsed"), collapsed);
        QWidget host;
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        world.store().writePanelState(AssistantStore::PanelState::maximized);
        // placement works from the size it is given, so the host need not be shown or resized.
        // Only the maximized form is compared with the sidebar here.
        QCOMPARE(overlay.placement(QSize(1200, 800)).left(), leading);
        world.store().writePanelState(AssistantStore::PanelState::open);
        // In a window only 300 high the panel still gets 320: the height has a lower limit that
        // wins over the room there is.
        QCOMPARE(overlay.placement(QSize(1200, 300)).height(), 320);
        // Outside the workspace nothing of the assistant shows.
        world.model().setPhase(AppPhase::signedOut);
        QVERIFY(overlay.placement(QSize(1200, 800)).isEmpty());
    }

    void aSystemNoticeIsPlainText()
    {
        AssistantWorld world;
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", 100, "First"),
            { userEvent("A", 1, "<zelmor_system><b>Task</b> <a href='x'>done</a></zelmor_system>\n\nThanks") });
        world.connect();
        finish(world.area->refreshAssistant());
        // Opening the conversation loads its events; a transcript made for it can then build the
        // notice from the message.
        finish(world.area->openAssistantConversation("A"));
        AssistantTranscript transcript(world.area, "A");
        QTRY_VERIFY(!transcript.findChildren<AssistantSystemNotice*>().isEmpty());
        const AssistantSystemNotice* notice = transcript.findChildren<AssistantSystemNotice*>().first();
        // Tags written inside the notice must come out letter by letter. If they were rendered, a
        // message could put bold text or a working link where the app itself seems to speak.
        QCOMPARE(notice->text(), QStringLiteral("<b>Task</b> <a href='x'>done</a>"));
        QCOMPARE(notice->accessibleName(), QStringLiteral("Zelmor notice: <b>Task</b> <a href='x'>done</a>"));
    }

    void conversationRowsTellStateAndAge()
    {
        AssistantWorld world;
        AssistantConversation untitled = FakeAssistantRoutes::conversation("A", 1'000'000);
        // Created 90 seconds before the first one, so it sorts second; together with the clock set
        // below this also fixes its age.
        AssistantConversation channel = FakeAssistantRoutes::conversation("B", 1'000'000 - 90'000, "Deploys");
        channel.channel = AssistantConversationChannel { "teams", QStringLiteral("Core"), std::nullopt, "active" };
        world.routes->addConversation(untitled);
        world.routes->addConversation(channel);
        finish(world.area->refreshAssistant());
        Chat running;
        running.id = "A";
        running.status = ChatStatus::running;
        // Status and unread mark come from the store, not from the conversation, and both have to
        // show up in the row's accessible name.
        world.store().setChats({ { "A", running } });
        world.store().setUnreadChatIds({ "A" });
        AssistantConversationList list(world.area);
        // The clock stands 30 seconds after A, which is still "now". B is 90 + 30 = 120 seconds
        // old, exactly two minutes.
        list.setNow([] { return qint64(1'000'000 + 30'000); });
        QCOMPARE(list.rows().size(), 2);
        const AssistantConversationRow* first = list.rows().at(0);
        QCOMPARE(first->displayedTitle(), QStringLiteral("Untitled conversation"));
        QCOMPARE(first->ageText(), QStringLiteral("now"));
        // The spoken name spells out what the row shows by its look: title, age, then running and
        // unread, in that order.
        QCOMPARE(first->accessibleName(), QStringLiteral("Untitled conversation, just now, running, unread"));
        const AssistantConversationRow* second = list.rows().at(1);
        QCOMPARE(second->ageText(), QStringLiteral("2m"));
        QVERIFY(second->accessibleName().startsWith(QStringLiteral("Deploys, 2 minutes ago")));
        // The channel line is read too, after the name.
        QCOMPARE(second->accessibleDescription(), QStringLiteral("via Teams (Core)"));
        // Asks the accessibility layer itself, since a screen reader gets its text there and not
        // from the widget's property. The query takes a non-const object, hence the cast.
        QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<AssistantConversationRow*>(second))
                     ->text(QAccessible::Description),
            QStringLiteral("via Teams (Core)"));
        QVERIFY(first->accessibleDescription().isEmpty());
        // Emptying the store must reach a list that is already built, which then shows its message
        // in place of the rows.
        world.store().reset();
        QTRY_VERIFY(list.showsEmptyMessage());
    }

    void olderConversationsShowTheDateOfTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("spoken");
        // The row leaves out the year to save room, while the spoken form includes it. Both follow
        // the order of day and month in the locale.
        QTest::newRow("US English, month first") << "en_US"
                                                 << "Mar 1"
                                                 << "Mar 1, 2026";
        QTest::newRow("British English, day first") << "en_GB"
                                                    << "1 Mar"
                                                    << "1 Mar 2026";
    }

    void olderConversationsShowTheDateOfTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, age);
        QFETCH(QString, spoken);
        // A QLocale made without arguments is the current default. The guard puts it back even
        // when a failed check returns early, so later tests do not run in another locale.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        // Noon UTC on 1 March 2026, seen 30 days later: the same day in every nearby zone.
        const qint64 time = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        AssistantWorld world;
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", time, "Release"));
        finish(world.area->refreshAssistant());
        AssistantConversationList list(world.area);
        // Thirty days are 2,592,000,000 milliseconds, more than a 32-bit int can hold, so the
        // product is computed in qint64.
        list.setNow([time] { return time + qint64(30) * 86'400'000; });
        QCOMPARE(list.rows().size(), 1);
        QCOMPARE(list.rows().first()->ageText(), age);
        QCOMPARE(list.rows().first()->accessibleName(), QStringLiteral("Release, ") + spoken);
    }

    void theTranscriptDraws_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }

    // The transcript's rows are painted into the window's picture, with the
    // edge fade over them, at the pixel ratio the run uses (1x and 2x).
    void theTranscriptDraws()
    {
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        AssistantWorld world;
        QList<ChatBlock> blocks;
        // Twelve questions with their answers make 24 rows, far more than a window 500 high can
        // show, so there is something to scroll and to fade.
        for (int i = 0; i < 12; ++i) {
            blocks << userBlock(QStringLiteral("u%1").arg(i), QStringLiteral("Question %1").arg(i));
            blocks << replyBlock(QStringLiteral("r%1").arg(i),
                QStringLiteral("Answer **%1**: the task list loads fifty rows at a time.").arg(i));
        }
        setBlocks(world.model(), "A", blocks);
        QWidget host;
        host.resize(400, 500);
        // Gives the host the colours of the chosen appearance before it is shown, so the picture
        // and the background it is measured against belong together.
        ZelmorAppearance::shared().applyTo(&host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* transcript = new AssistantTranscript(world.area, "A", &host);
        layout->addWidget(transcript);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(transcript->rowHosts().size(), 24);
        // Opened at its end, the older rows lie beyond the top edge.
        QTRY_VERIFY(transcript->edgeFade()->edges().top);
        // At the end of the conversation nothing lies below, so the bottom edge must not be faded,
        // or the latest words would look dimmed.
        QVERIFY(!transcript->edgeFade()->edges().bottom);

        const QImage image = host.grab().toImage();
        // The picture has to carry the window's pixel ratio, as inkedPixels relies on it to find
        // the rows.
        QCOMPARE(image.devicePixelRatio(), host.devicePixelRatioF());
        const AssistantRowHost* last = transcript->rowHosts().last();
        QVERIFY(last->isVisible());
        // A row knows its place only within its parent, so its corner is mapped to the host, whose
        // picture is examined.
        const QRect lastRow(last->mapTo(&host, QPoint(0, 0)), last->size());
        QVERIFY(lastRow.intersects(host.rect()));
        const QColor background = ZelmorPalette::windowBackground().color();
        // The row may reach past the window, so only the part inside it is counted. More than 40
        // solid pixels is little for a line of text but more than an empty row would give.
        QVERIFY2(
            inkedPixels(image, lastRow.intersected(host.rect()), background) > 40, "the last reply's text is drawn");

        // Scrolled to the top, the fade moves to the other end.
        transcript->scrollArea()->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(transcript->edgeFade()->edges().bottom);
        QVERIFY(!transcript->edgeFade()->edges().top);
        const QImage top = host.grab().toImage();
        const AssistantRowHost* first = transcript->rowHosts().first();
        QVERIFY2(inkedPixels(top, QRect(first->mapTo(&host, QPoint(0, 0)), first->size()), background) > 40,
            "the first question is drawn");
    }

    // A streamed delta rebuilds only the row of the block that changed.
    void eachBlockKeepsItsRowHost()
    {
        AssistantWorld world;
        setBlocks(world.model(), "A",
            { userBlock("u1", "What changed?"), replyBlock("r1", "Pagination."), replyBlock("r2", "Look") });
        AssistantTranscript transcript(world.area, "A");
        transcript.resize(420, 400);
        transcript.show();
        QVERIFY(QTest::qWaitForWindowExposed(&transcript));
        QCOMPARE(transcript.rowHosts().size(), 3);
        // QPointer turns null when its widget is destroyed. A plain address could be given out
        // again to a new widget, and a rebuilt row would then pass for the old one.
        const QPointer<AssistantRowHost> question = transcript.rowHosts().at(0);
        const QPointer<QWidget> questionRow = question->content();
        const QPointer<QWidget> firstReplyRow = transcript.rowHosts().at(1)->content();
        const QPointer<AssistantRowHost> streaming = transcript.rowHosts().at(2);
        const QPointer<QWidget> streamingRow = streaming->content();

        // Only the text of r2 grows, from "Look" to "Look here"; the other two blocks are equal to
        // those published before.
        setBlocks(world.model(), "A",
            { userBlock("u1", "What changed?"), replyBlock("r1", "Pagination."), replyBlock("r2", "Look here") });
        // Checked without waiting, as the rows are brought up to date while the blocks are
        // published. The question keeps both its host and its content.
        QCOMPARE(transcript.rowHosts().at(0), question.data());
        QCOMPARE(question->content(), questionRow.data());
        QCOMPARE(transcript.rowHosts().at(1)->content(), firstReplyRow.data());
        QCOMPARE(transcript.rowHosts().at(2), streaming.data());
        // The host of the streaming reply stays and only its content is replaced, so the row keeps
        // its place in the layout while text streams in.
        QVERIFY(streaming->content() != streamingRow.data());
        // The new row is laid out at its host's width before anything is drawn.
        QCOMPARE(streaming->content()->width(), streaming->width());
        QVERIFY(streaming->content()->findChild<MarkdownContentView*>());
        QCOMPARE(
            streaming->content()->findChild<MarkdownContentView*>()->accessibleName(), QStringLiteral("Look here"));

        // A withdrawn message loses its row; the others keep theirs.
        ChatBlock::User withdrawn = *userBlock("u1", "What changed?").as<ChatBlock::User>();
        withdrawn.delivery.withdrawn = true;
        setBlocks(world.model(), "A",
            { ChatBlock(withdrawn), replyBlock("r1", "Pagination."), replyBlock("r2", "Look here") });
        // The withdrawn block is still in the list that was published; it is the transcript that
        // gives it no row. The first reply moves up to index 0 with the content it had.
        QCOMPARE(transcript.rowHosts().size(), 2);
        QCOMPARE(transcript.rowHosts().at(0)->content(), firstReplyRow.data());
        // The host leaves rowHosts at once but is destroyed later from the event loop, hence the
        // wait.
        QTRY_VERIFY(question.isNull());

        // A reply that has no text yet keeps a host that shows nothing and
        // takes no spacing, until its first words arrive.
        setBlocks(world.model(), "A",
            { replyBlock("r1", "Pagination."), replyBlock("r2", "Look here"), replyBlock("r3", "") });
        QCOMPARE(transcript.rowHosts().size(), 3);
        QVERIFY(transcript.rowHosts().at(2)->content() == nullptr);
        QVERIFY(transcript.rowHosts().at(2)->isHidden());
        setBlocks(world.model(), "A",
            { replyBlock("r1", "Pagination."), replyBlock("r2", "Look here"), replyBlock("r3", "And") });
        // The same block id now has text, so the waiting host gets its content and appears, again
        // without a turn of the event loop.
        QVERIFY(transcript.rowHosts().at(2)->content() != nullptr);
        QVERIFY(!transcript.rowHosts().at(2)->isHidden());
    }

    // The conversation is one named stop that shows focus and scrolls from the keyboard.
    void theConversationScrollsFromTheKeyboard()
    {
        AssistantWorld world;
        QList<ChatBlock> blocks;
        // Twenty rows overflow a view 300 high; without that Home and End would have nowhere to
        // go.
        for (int i = 0; i < 20; ++i)
            blocks << userBlock(QStringLiteral("u%1").arg(i), QStringLiteral("Question %1").arg(i));
        setBlocks(world.model(), "A", blocks);
        AssistantTranscript transcript(world.area, "A");
        transcript.resize(400, 300);
        transcript.show();
        // A widget reports focus only while its window is active, so the test asks for activation
        // and waits for it before looking at focus.
        QApplication::setActiveWindow(&transcript);
        QVERIFY(QTest::qWaitForWindowActive(&transcript));
        QScrollArea* scroll = transcript.scrollArea();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(scroll);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Assistant conversation"));
        QCOMPARE(face->role(), QAccessible::Pane);
        scroll->clearFocus();
        scroll->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(scroll->hasFocus());
        QVERIFY(ZelmorFocusRing::of(scroll) && ZelmorFocusRing::of(scroll)->isShowing());
        // A conversation opens at its end and follows new text from there, which is the state the
        // Home key is about to break.
        QTRY_VERIFY(transcript.isFollowingLatest());
        QTest::keyClick(scroll, Qt::Key_Home);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        // Leaving the end by key must stop the following, or the next streamed words would pull
        // the reader back down. The button to the latest message then offers the way back.
        QVERIFY(!transcript.isFollowingLatest());
        QTRY_VERIFY(transcript.latestButton()->isVisible());
        QTest::keyClick(scroll, Qt::Key_End);
        // Reaching the end again is enough to resume following; no click on the button is needed.
        QVERIFY(transcript.isFollowingLatest());
    }

    void formsRiseAndSinkUnlessMotionIsReduced_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    void formsRiseAndSinkUnlessMotionIsReduced()
    {
        QFETCH(bool, reduceMotion);
        // Reduced motion is a setting of the whole process, so the earlier value is kept and put
        // back by the guard, whichever way the test ends.
        const bool before = ZelmorAppearance::shared().reduceMotion();
        ZelmorAppearance::shared().setReduceMotion(reduceMotion);
        const auto restore = qScopeGuard([before] { ZelmorAppearance::shared().setReduceMotion(before); });
        AssistantWorld world;
        enterWorkspace(world.model());
        QWidget host;
        host.resize(1000, 700);
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!overlay.isVisible());

        world.store().writePanelState(AssistantStore::PanelState::open);
        // placement gives the resting place in the current state, not where a movement has got to,
        // so it serves as the reference for both branches.
        const QRect open = overlay.placement(host.size());
        if (reduceMotion) {
            // With reduced motion the panel must be in place as soon as the state is written, so
            // nothing here waits.
            QVERIFY(!overlay.isEntering());
            QCOMPARE(overlay.geometry(), open);
            QVERIFY(overlay.graphicsEffect() == nullptr);
        } else {
            // It starts 8 points low and clear, and rises into place.
            QVERIFY(overlay.isEntering());
            QCOMPARE(overlay.geometry(), open.translated(0, 8));
            QVERIFY(overlay.graphicsEffect() != nullptr);
            QTRY_VERIFY(!overlay.isEntering());
            QCOMPARE(overlay.geometry(), open);
            // The effect has to be gone once the panel is at rest. Left in place, it would send
            // every repaint of the panel through an extra picture.
            QVERIFY(overlay.graphicsEffect() == nullptr);
        }

        // In place, it casts its shadow into the window below without taking its clicks.
        QVERIFY(overlay.shadow()->isVisible());
        QVERIFY(overlay.shadow()->geometry().contains(open));
        QVERIFY(overlay.shadow()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // This point lies 8 above and to the left of the panel, over the shadow. childAt passes
        // over widgets that let the mouse through, so finding none means that a click there
        // reaches the host.
        QCOMPARE(host.childAt(open.topLeft() - QPoint(8, 8)), nullptr);

        // Minimising: the panel sinks away as a picture while the pill rises.
        world.store().writePanelState(AssistantStore::PanelState::minimized);
        QVERIFY(overlay.pill()->isVisible());
        if (reduceMotion) {
            QVERIFY(overlay.leavingForm() == nullptr);
            QCOMPARE(overlay.geometry(), overlay.placement(host.size()));
        } else {
            QVERIFY(overlay.leavingForm() != nullptr);
            // The picture has to start exactly where the panel stood, or the panel would seem to
            // jump before it sinks. Only the corner is compared.
            QCOMPARE(overlay.leavingForm()->geometry().topLeft(), open.topLeft());
            QVERIFY(overlay.leavingForm()->testAttribute(Qt::WA_TransparentForMouseEvents));
            QTRY_VERIFY(overlay.leavingForm() == nullptr);
            QTRY_VERIFY(!overlay.isEntering());
            // The overlay has taken the pill's place by now, as placement answers for the
            // minimized state.
            QCOMPARE(overlay.geometry(), overlay.placement(host.size()));
        }

        // Closing leaves nothing of the assistant once the form has gone.
        // Closed while the panel still rises: it stops at once, with no effect left on it.
        world.store().writePanelState(AssistantStore::PanelState::open);
        // Written directly after opening, with no turn of the event loop between, so closing is
        // sure to meet the panel while it still rises.
        world.store().writePanelState(AssistantStore::PanelState::closed);
        QVERIFY(!overlay.isVisible());
        QVERIFY(!overlay.isEntering());
        QVERIFY(overlay.graphicsEffect() == nullptr);
        QVERIFY(!overlay.shadow()->isVisible());
        // The overlay itself is hidden at once; only the picture of the leaving form lives on for
        // a moment, and it too has to go.
        QTRY_VERIFY(overlay.leavingForm() == nullptr);
    }

    // With a conversation open, Tab walks every control of the panel, and
    // each is named with a role and drawn differently while focused.
    void thePanelIsWalkedFromTheKeyboard()
    {
        AssistantWorld world;
        // The reply names this task. It has to be known to the app for the chip to have something
        // to open at the end of the test.
        world.model().area<WorktreesArea>().replaceWorktrees({ makeWorktree("wt_pagination") });
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", 1'700'000'000'000, "Pagination"),
            { userEvent("A", 1, "What changed?"), replyEvent("A", 2, "The task **wt_pagination** added a limit.") });
        world.connect();
        enterWorkspace(world.model());
        finish(world.area->refreshAssistant());
        finish(world.area->openAssistantConversation("A"));
        QWidget host;
        host.resize(900, 700);
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        world.store().writePanelState(AssistantStore::PanelState::open);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The walk compares pictures, so the entrance must be over first; a panel still moving
        // would differ between two grabs for reasons that have nothing to do with focus.
        QTRY_VERIFY(!overlay.isEntering());
        AssistantPanel* panel = overlay.panel();
        QTRY_VERIFY(panel->transcript() != nullptr);
        // Both rows have to be there before the walk starts, since the task chip inside the reply
        // is one of the stops.
        QTRY_COMPARE(panel->transcript()->rowHosts().size(), 2);
        QTRY_VERIFY(panel->composer()->field()->hasFocus());

        QList<QWidget*> stops { QApplication::focusWidget() };
        // The walk ends when focus is back at the prompt. If Tab got stuck on a control, that
        // control would be added again and again, so the limit of 60 ends the loop and the check
        // after it fails.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == stops.first())
                break;
            stops.append(now);
        }
        QVERIFY2(stops.size() < 60, "Tab comes back round to the prompt");
        QStringList names;
        QStringList faults;
        const int flash = QApplication::cursorFlashTime();
        // A blinking text cursor could change the picture by itself and pass for a focus mark. A
        // flash time of 0 keeps it steady.
        QApplication::setCursorFlashTime(0);
        const auto around = [&host](QWidget* widget) {
            // Four more points on each side take in a ring drawn outside the control. It is the
            // host that is grabbed, since such a ring is not part of the control's own picture.
            const QRect area = QRect(widget->mapTo(&host, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4);
            return host.grab(area.intersected(host.rect())).toImage();
        };
        for (QWidget* stop : stops) {
            // Faults are gathered rather than checked one by one, so a single run names every
            // control that needs work. Client and NoRole say nothing about what a control does and
            // so count as having no role.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
            const QString name = face ? face->text(QAccessible::Name) : QString();
            names << name;
            if (name.isEmpty())
                faults << QStringLiteral("unnamed: ") + QString::fromLatin1(stop->metaObject()->className());
            else if (face->role() == QAccessible::Client || face->role() == QAccessible::NoRole)
                faults << QStringLiteral("no role: ") + name;
            // Each stop is pictured without focus and then with it, with a short wait before each
            // picture for the repaint. Two equal pictures mean that a keyboard user could not tell
            // where they are.
            stop->clearFocus();
            QTest::qWait(20);
            const QImage plain = around(stop);
            stop->setFocus(Qt::TabFocusReason);
            QTest::qWait(20);
            if (around(stop) == plain)
                faults << QStringLiteral("no focus shown: ") + name;
        }
        // Put back before the checks that follow, because a failed check leaves the function at
        // once.
        QApplication::setCursorFlashTime(flash);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Names are matched by their beginning, as a chip's name goes on with its task after "Open
        // task ".
        for (const QString& expected : { QStringLiteral("All conversations"), QStringLiteral("New conversation"),
                 QStringLiteral("Assistant options"), QStringLiteral("Minimise assistant"),
                 QStringLiteral("Maximise assistant"), QStringLiteral("Close assistant"),
                 QStringLiteral("Assistant conversation"), QStringLiteral("Open task ") }) {
            QVERIFY2(std::any_of(names.begin(), names.end(),
                         [&expected](const QString& name) { return name.startsWith(expected); }),
                qPrintable(expected + QStringLiteral(" is not reached; stops: ") + names.join(QStringLiteral(" | "))));
        }

        // Space on a task chip opens the task and puts the assistant away.
        QAbstractButton* chip = panel->transcript()->findChild<QAbstractButton*>("assistantTaskChip-wt_pagination");
        QVERIFY(chip);
        chip->setFocus(Qt::TabFocusReason);
        // The key goes to the chip itself. Three things have to follow from it: the assistant
        // closes, a task gets selected, and it is the one the chip stands for.
        QTest::keyClick(chip, Qt::Key_Space);
        QTRY_COMPARE(world.store().panelState(), AssistantStore::PanelState::closed);
        QTRY_VERIFY(world.model().area<WorktreesArea>().selectedWorktree().has_value());
        QCOMPARE(world.model().area<WorktreesArea>().selectedWorktree()->id, QStringLiteral("wt_pagination"));
    }

    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("state");
        // Two appearances by four states make eight rows, with tags such as "list-dark" that also
        // tell the pictures apart.
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            for (const char* state : { "empty", "list", "conversation", "pill" }) {
                const QString name = QStringLiteral("%1-%2").arg(QString::fromLatin1(state),
                    appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QTest::newRow(qPrintable(name)) << appearance << QString::fromLatin1(state);
            }
        }
    }

    void screenshots()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QString, state);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        AssistantWorld world;
        world.model().area<WorktreesArea>().replaceWorktrees({ makeWorktree("wt_pagination") });
        // Only the empty state goes without conversations. "list" has both but opens neither, and
        // "conversation" goes on to open A.
        if (state != QLatin1String("empty")) {
            AssistantConversation first
                = FakeAssistantRoutes::conversation("A", 1'700'000'000'000, "Paginate the task list");
            // Older than the first, with a blank title and a channel, so the list picture shows a
            // second kind of row.
            AssistantConversation second = FakeAssistantRoutes::conversation("B", 1'690'000'000'000, "");
            second.channel
                = AssistantConversationChannel { "slack", QStringLiteral("Platform"), std::nullopt, "active" };
            // The message opens with a system notice and the reply mixes bold text, code and a
            // list, so one picture covers the forms a transcript can take here.
            world.routes->addConversation(first,
                { userEvent("A", 1,
                      "<zelmor_system>Task \u201cPagination\u201d opened a pull request.</zelmor_system>\n\nWhat "
                      "changed?"),
                    replyEvent("A", 2,
                        "The task **wt_pagination** added `limit` and `cursor` parameters:\n\n- the list loads 50 "
                        "rows at a time\n- a test covers the last page") });
            world.routes->addConversation(second, { userEvent("B", 1, "Hello") });
        }
        world.connect();
        enterWorkspace(world.model());
        finish(world.area->refreshAssistant());
        if (state == QLatin1String("conversation"))
            finish(world.area->openAssistantConversation("A"));
        QWidget host;
        host.resize(900, 700);
        ZelmorAppearance::shared().applyTo(&host);
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        // Written before the host is shown, so the overlay is in the wanted form from the start.
        world.store().writePanelState(
            state == QLatin1String("pill") ? AssistantStore::PanelState::minimized : AssistantStore::PanelState::open);
        if (state == QLatin1String("pill"))
            world.store().setUnreadChatIds({ "A" });
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The picture is taken once the form is in place and, in a
        // conversation, its rows have arrived.
        QTRY_VERIFY(!overlay.isEntering());
        // The other states have no open conversation, so waiting for a transcript there would only
        // run into the time limit.
        if (state == QLatin1String("conversation")) {
            QTRY_VERIFY(overlay.panel()->transcript() != nullptr);
            QTRY_COMPARE(overlay.panel()->transcript()->rowHosts().size(), 2);
        }
        QTest::qWait(50);
        const QImage image = host.grab().toImage();
        // Creates any folders that are missing and is content if they exist. Saving an image does
        // not create them, so this has to come first.
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        const QString name = QStringLiteral("%1/assistant-%2-%3@%4x.png")
                                 .arg(QStringLiteral(ZELMOR_SCREENSHOT_DIR), state,
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        if (state == QLatin1String("conversation")) {
            const AssistantRowHost* reply = overlay.panel()->transcript()->rowHosts().last();
            // A picture that saves without error can still be blank, so the reply's row is
            // examined for text as well.
            QVERIFY2(inkedPixels(image, QRect(reply->mapTo(&host, QPoint(0, 0)), reply->size()),
                         ZelmorPalette::windowBackground().color())
                    > 40,
                "the reply is drawn");
            // The task id in the reply must have become a chip, not stayed bold text; the chip is
            // found by its object name, which ends in the id.
            QVERIFY(!overlay.panel()
                         ->transcript()
                         ->findChildren<QAbstractButton*>("assistantTaskChip-wt_pagination")
                         .isEmpty());
        }
    }
};

ZELMOR_REGISTER_TEST(TestAssistantViews)
#include "tst_AssistantViews.moc"
