#include "ConversationFixtures.h"
#include "FakeConversationSource.h"

#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"
#include "features/conversation/ChatTranscriptView.h"
#include "features/conversation/ConversationView.h"
#include "features/conversation/DemoTranscript.h"
#include "features/conversation/TranscriptFindBar.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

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

} // namespace

class TestConversationViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ChatTranscriptView::setUiTestingForTests(true);
        QDir().mkpath(QStringLiteral(ZELMOR_SCREENSHOT_DIR));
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
