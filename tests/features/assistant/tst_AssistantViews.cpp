// The assistant's panel, list and pop-up against the fake service, driven by
// keyboard and mouse; pictures in light and dark written beside the program
// (assistant-<state>-<appearance>@<N>x.png) into the build's screenshots folder.

#include "AssistantMetaTypes.h"
#include "AssistantWorld.h"
#include "TestRegistry.h"
#include "app/SignInArea.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/ui/AssistantConversationList.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantPopupOverlay.h"
#include "features/assistant/ui/AssistantTranscript.h"
#include "features/assistant/ui/AssistantViews.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

Q_DECLARE_METATYPE(zelmor::Appearance)

using namespace zelmor;
using namespace zelmor::test;

namespace {

void enterWorkspace(AppModel& model)
{
    ModelAccess::signIn(model).phase.set(AppPhase::workspace);
}

} // namespace

class TestAssistantViews : public QObject {
    Q_OBJECT

private slots:
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark); }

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
        QVERIFY(!overlay.isVisible());

        // The menu command (Ctrl+J) toggles the assistant from anywhere.
        NotificationCenter::defaultCenter().post(QStringLiteral("zelmorapp.command.toggleAssistant"));
        QTRY_VERIFY(overlay.panel() != nullptr);
        QCOMPARE(overlay.geometry(), QRect(1100 - 16 - 400, 760 - 16 - 640, 400, 640));
        AssistantComposer* composer = overlay.panel()->composer();
        QTRY_VERIFY(composer->field()->hasFocus());
        QCOMPARE(composer->field()->placeholderText(), QStringLiteral("Ask the assistant\u2026"));
        QVERIFY(!composer->sendButton()->isEnabled());
        QTest::keyClicks(composer->field(), QStringLiteral("What's running?"));
        QVERIFY(composer->sendButton()->isEnabled());
        QVERIFY(!composer->sendButton()->isBusy());
        QTest::keyClick(composer->field(), Qt::Key_Return);
        // While the conversation starts the button turns and takes no click.
        QVERIFY(composer->sendButton()->isBusy());
        QVERIFY(!composer->sendButton()->isEnabled());
        QVERIFY(!composer->field()->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(world.store().selectedChatId(), std::optional<QString>("ac1"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(overlay.panel()->transcript() != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(world.replies("ac1"), QStringLiteral("Looking into it."), 10000);
        QTRY_VERIFY(!composer->sendButton()->isBusy());
        // The field had the keyboard when it was disabled, and has it back.
        QTRY_VERIFY(composer->field()->hasFocus());
        QCOMPARE(overlay.panel()->title(), QStringLiteral("What's running?"));
        QCOMPARE(composer->field()->placeholderText(), QStringLiteral("Reply\u2026"));

        // Escape minimises to the pill; the pill's body brings the panel back.
        QTest::keyClick(composer->field(), Qt::Key_Escape);
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::minimized);
        QTRY_VERIFY(overlay.pill()->isVisible());
        overlay.pill()->body()->setFocus();
        QTest::keyClick(overlay.pill()->body(), Qt::Key_Space);
        QCOMPARE(world.store().panelState(), AssistantStore::PanelState::open);
    }

    void placementFollowsTheSidebar_data()
    {
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("leading");
        QTest::newRow("narrow sidebar") << QVariant(200.0) << false << 257;
        QTest::newRow("stored width") << QVariant(300.0) << false << 317;
        QTest::newRow("wide sidebar") << QVariant(500.0) << false << 377;
        QTest::newRow("collapsed") << QVariant(300.0) << true << 16;
    }

    void placementFollowsTheSidebar()
    {
        QFETCH(QVariant, width);
        QFETCH(bool, collapsed);
        QFETCH(int, leading);
        AssistantWorld world;
        enterWorkspace(world.model());
        world.world.fixture.defaults->setValue(QStringLiteral("ZelmorSidebarPaneWidth"), width);
        world.world.fixture.defaults->setValue(QStringLiteral("ZelmorSidebarCollapsed"), collapsed);
        QWidget host;
        AssistantPopupOverlay overlay(world.area, &world.model(), world.world.fixture.defaults.get(), &host);
        world.store().writePanelState(AssistantStore::PanelState::maximized);
        QCOMPARE(overlay.placement(QSize(1200, 800)).left(), leading);
        world.store().writePanelState(AssistantStore::PanelState::open);
        QCOMPARE(overlay.placement(QSize(1200, 300)).height(), 320);
        // Outside the workspace nothing of the assistant shows.
        ModelAccess::signIn(world.model()).phase.set(AppPhase::signedOut);
        QVERIFY(overlay.placement(QSize(1200, 800)).isEmpty());
    }

    void aSystemNoticeIsPlainText()
    {
        AssistantWorld world;
        world.routes->addConversation(FakeAssistantRoutes::conversation("A", 100, "First"),
            { userEvent("A", 1, "<zelmor_system><b>Task</b> <a href='x'>done</a></zelmor_system>\n\nThanks") });
        world.connect();
        finish(world.area->refreshAssistant());
        finish(world.area->openAssistantConversation("A"));
        AssistantTranscript transcript(world.area, "A");
        QTRY_VERIFY(!transcript.findChildren<AssistantSystemNotice*>().isEmpty());
        const AssistantSystemNotice* notice = transcript.findChildren<AssistantSystemNotice*>().first();
        QCOMPARE(notice->text(), QStringLiteral("<b>Task</b> <a href='x'>done</a>"));
        QCOMPARE(notice->accessibleName(), QStringLiteral("Zelmor notice: <b>Task</b> <a href='x'>done</a>"));
    }

    void conversationRowsTellStateAndAge()
    {
        AssistantWorld world;
        AssistantConversation untitled = FakeAssistantRoutes::conversation("A", 1'000'000);
        AssistantConversation channel = FakeAssistantRoutes::conversation("B", 1'000'000 - 90'000, "Deploys");
        channel.channel = AssistantConversationChannel { "teams", QStringLiteral("Core"), std::nullopt, "active" };
        world.routes->addConversation(untitled);
        world.routes->addConversation(channel);
        finish(world.area->refreshAssistant());
        Chat running;
        running.id = "A";
        running.status = ChatStatus::running;
        world.store().setChats({ { "A", running } });
        world.store().setUnreadChatIds({ "A" });
        AssistantConversationList list(world.area);
        list.setNow([] { return qint64(1'000'000 + 30'000); });
        QCOMPARE(list.rows().size(), 2);
        const AssistantConversationRow* first = list.rows().at(0);
        QCOMPARE(first->displayedTitle(), QStringLiteral("Untitled conversation"));
        QCOMPARE(first->ageText(), QStringLiteral("now"));
        QCOMPARE(first->accessibleName(), QStringLiteral("Untitled conversation, just now, running, unread"));
        const AssistantConversationRow* second = list.rows().at(1);
        QCOMPARE(second->ageText(), QStringLiteral("2m"));
        QVERIFY(second->accessibleName().startsWith(QStringLiteral("Deploys, 2 minutes ago")));
        world.store().reset();
        QTRY_VERIFY(list.showsEmptyMessage());
    }

    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QString>("state");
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
        ModelAccess::worktrees(world.model()).worktrees.set({ makeWorktree("wt_pagination") });
        if (state != QLatin1String("empty")) {
            AssistantConversation first
                = FakeAssistantRoutes::conversation("A", 1'700'000'000'000, "Paginate the task list");
            AssistantConversation second = FakeAssistantRoutes::conversation("B", 1'690'000'000'000, "");
            second.channel
                = AssistantConversationChannel { "slack", QStringLiteral("Platform"), std::nullopt, "active" };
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
        world.store().writePanelState(
            state == QLatin1String("pill") ? AssistantStore::PanelState::minimized : AssistantStore::PanelState::open);
        if (state == QLatin1String("pill"))
            world.store().setUnreadChatIds({ "A" });
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::qWait(150);
        const QImage image = host.grab().toImage();
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
        const QString name = QStringLiteral("%1/assistant-%2-%3@%4x.png")
                                 .arg(QStringLiteral(ZELMOR_SCREENSHOT_DIR), state,
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(image.devicePixelRatio());
        QVERIFY(image.save(name));
        if (state == QLatin1String("conversation")) {
            QVERIFY(overlay.panel()->transcript() != nullptr);
            QVERIFY(!overlay.panel()
                         ->transcript()
                         ->findChildren<QAbstractButton*>("assistantTaskChip-wt_pagination")
                         .isEmpty());
        }
    }
};

ZELMOR_REGISTER_TEST(TestAssistantViews)
#include "tst_AssistantViews.moc"
