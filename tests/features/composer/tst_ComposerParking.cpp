// The composer in the workspace over the real model: switching chats and
// drafts parks what was typed, attached and chosen in the model and brings
// it back, although the workspace builds a new conversation (and composer)
// for every chat it shows.

#include "FakeComposerPort.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "design_system/ZelmorPalette.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/worktrees/WorktreesArea.h"
#include "wiring/ui/AppModelComposerPort.h"
#include "wiring/ui/AppModelConversationSource.h"

#include <QAbstractButton>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Offers exactly one model per agent, so a test can tell from the model id alone which agent is in
// use.
ProviderStatusInfo agent(const QString& id, const QString& name, const QString& model, const QString& modelName)
{
    return providerInfo(id, name, { modelInfo(model, modelName) }, { QStringLiteral("low"), QStringLiteral("high") });
}

// A demo-mode model (no requests) with task "wt1" on a worker running Codex
// and Claude, its chats "c1" and "c2", and the workspace built as the app
// builds it: each chat or draft gets a conversation with a composer over
// one port to the model.
struct ParkingWorld {
    ParkingWorld()
    {
        model = fixture.makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; });
        Org org;
        org.id = QStringLiteral("o1");
        model->area<OrganisationArea>().setSelectedOrg(org);
        // One worker offers both agents, so the draft can switch to "claude|opus" while chat "c1"
        // stays on Codex.
        model->area<OrganisationArea>().setWorkers({ workerWith(
            { agent(QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("gpt-5"), QStringLiteral("GPT-5")),
                agent(QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("opus"),
                    QStringLiteral("Opus")) }) });
        Worktree task = worktreeOn(QStringLiteral("wt1"));
        task.orgId = QStringLiteral("o1");
        model->area<WorktreesArea>().replaceWorktrees({ task });
        model->area<ChatsArea>().setChatsByWorktree({ { QStringLiteral("wt1"), { chatA(), chatB() } } });
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        model->area<WorktreesArea>().setSelectedWorktree(task);

        source = std::make_unique<AppModelConversationSource>(model.get());
        port = std::make_unique<AppModelComposerPort>(model.get(), AppModelComposerPort::ChatOperations {});
        WorkspaceContent content;
        // Captures this and reads source and port only when a view is built. Both must be set
        // before the container first asks for a page, and the world must stay at its address while
        // the container lives.
        const auto conversation = [this](QWidget* parent) -> QWidget* {
            auto* view = new ConversationView(source.get(), parent);
            auto* composer = new ComposerView(port.get());
            composer->setSendProgressDelay(std::chrono::milliseconds(20));
            view->setComposer(composer);
            return view;
        };
        // The chat passed in is ignored. The new view gets only the shared source and port, which
        // find out from the model what is showing.
        content.chat = [conversation](AppModel*, const Chat&, QWidget* parent) { return conversation(parent); };
        content.draft = [conversation](AppModel*, QWidget* parent) { return conversation(parent); };
        // The other pages play no part here: plain stand-ins.
        const auto standIn = [](AppModel*, QWidget* parent) -> QWidget* { return new QWidget(parent); };
        content.home = standIn;
        content.inspector = standIn;
        content.document = [](AppModel*, const WorkspaceDocumentPreview&, QWidget* parent) -> QWidget* {
            return new QWidget(parent);
        };
        content.browser
            = [](AppModel*, WorkspaceBrowserSession*, QWidget* parent) -> QWidget* { return new QWidget(parent); };
        content.terminal
            = [](AppModel*, TerminalWorkspaceSession*, QWidget* parent) -> QWidget* { return new QWidget(parent); };
        for (const PrimarySection section :
            { PrimarySection::automations, PrimarySection::repos, PrimarySection::workers, PrimarySection::settings })
            content.sections[section] = standIn;
        container = std::make_unique<WorkspaceContainerView>(model.get(), content);
        container->resize(1400, 900);
        // Needed for composer(), which looks for a visible view: a child widget is not visible
        // until its window has been shown.
        container->show();
    }

    static Chat chatA() { return chatWith(QStringLiteral("c1"), QStringLiteral("codex")); }
    static Chat chatB() { return chatWith(QStringLiteral("c2"), QStringLiteral("claude")); }

    // The composer on screen (the one of a conversation being replaced may linger hidden).
    ComposerView* composer() const
    {
        for (ComposerView* view : container->findChildren<ComposerView*>()) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }
    // Shows a chat and waits for its composer.
    ComposerView* open(const Chat& chat)
    {
        // The switch goes through the model and not through the container, so the workspace has to
        // follow the model by itself. The pointer returned by an earlier call belongs to the
        // previous conversation and should not be used after this.
        finish(model->area<WorktreesArea>().selectChat(chat));
        return waitForComposer(chat.id);
    }
    ComposerView* openDraft()
    {
        finish(model->area<WorktreesArea>().openDraft(QStringLiteral("wt1")));
        // The key has no "#" suffix because no test here makes a prepared opening, so the
        // generation of "wt1" stays 0.
        return waitForComposer(QStringLiteral("draft:wt1"));
    }
    ComposerView* waitForComposer(const QString& key)
    {
        // Runs the event loop for up to five seconds until the visible composer carries the key.
        // Visibility alone would not do, since the previous chat's composer may still be showing.
        // composer() is tested first because there may be none between two views. A timeout gives
        // nullptr, which callers check with QVERIFY.
        if (!QTest::qWaitFor([&] { return composer() && composer()->draftIdentity() == key; }, 5000))
            return nullptr;
        return composer();
    }
    static void type(ComposerView* view, const QString& text)
    {
        // The keystrokes go to the editor widget itself, so the text takes the same path as real
        // typing and is not set from code.
        view->editor()->setFocus();
        // A new line is Shift+Return, as a user types it (Return sends).
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(view->editor(), lines.at(i));
        }
    }
    static void attach(ComposerView* view, const QByteArray& bytes, const QString& name)
    {
        view->attachments()->addAttachments({ ComposerAttachmentSource::data(bytes, name) });
        // Adding an attachment starts work that finishes later, so this waits until no task is
        // running before the test goes on.
        QTRY_VERIFY(view->attachments()->runningTasks() == 0);
    }
    static QStringList attachmentNames(ComposerView* view)
    {
        QStringList names;
        // An attachment without a name gives an empty string, so the list has one entry per item
        // and a count mismatch cannot hide.
        for (const ComposerAttachment& item : view->attachments()->items())
            names << item.payload.name.value_or(QString());
        return names;
    }

    // Members are destroyed in reverse order, and this order depends on it: the container's views
    // hold plain pointers to source and port, and those hold one to the model. Declaring the
    // container earlier would leave its views with dangling pointers during teardown.
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppModelConversationSource> source;
    std::unique_ptr<AppModelComposerPort> port;
    std::unique_ptr<WorkspaceContainerView> container;
};

} // namespace

class ComposerParkingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test. The appearance object is shared by the whole process, so a setting
    // left by another test would otherwise carry over.
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void switchingChatsKeepsEachChatsTextAndAttachments()
    {
        ParkingWorld world;
        ComposerView* composer = world.open(ParkingWorld::chatA());
        QVERIFY(composer);
        ParkingWorld::type(composer, QStringLiteral("Rename the module\nand update imports"));
        ParkingWorld::attach(composer, "first notes", QStringLiteral("notes.txt"));
        // Waits for the upload to finish before leaving the chat, so what gets parked is a
        // completed attachment. That is what the check for no second upload further down depends
        // on.
        QTRY_COMPARE(composer->attachments()->uploadedRefs().size(), 1);

        composer = world.open(ParkingWorld::chatB());
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QString());
        QVERIFY(composer->attachments()->items().isEmpty());
        // Chat "c2" was created with Claude. Seeing its own provider here shows that nothing of
        // the Codex composer was carried along.
        QCOMPARE(composer->runtime().providerId.rawValue, QStringLiteral("claude"));
        ParkingWorld::type(composer, QStringLiteral("Only for B"));

        composer = world.open(ParkingWorld::chatA());
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QStringLiteral("Rename the module\nand update imports"));
        QCOMPARE(ParkingWorld::attachmentNames(composer), QStringList { QStringLiteral("notes.txt") });
        // The finished upload comes back finished: nothing is uploaded again.
        QCOMPARE(composer->attachments()->uploadedRefs().size(), 1);
        QVERIFY(!composer->attachments()->isUploading());
        QCOMPARE(composer->runtime().providerId.rawValue, QStringLiteral("codex"));

        composer = world.open(ParkingWorld::chatB());
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QStringLiteral("Only for B"));
        QVERIFY(composer->attachments()->items().isEmpty());
    }

    void sendingClearsOnlyTheSentChatsDraft()
    {
        ParkingWorld world;
        ComposerView* composer = world.open(ParkingWorld::chatB());
        // B is filled first and then left, so its text is already parked in the model when A
        // sends.
        ParkingWorld::type(composer, QStringLiteral("Waiting in B"));
        composer = world.open(ParkingWorld::chatA());
        ParkingWorld::type(composer, QStringLiteral("Ship it"));
        ParkingWorld::attach(composer, "log", QStringLiteral("run.log"));
        // The button is enabled only once the composer is ready to send, and a click on a disabled
        // button would do nothing.
        QTRY_VERIFY(composer->sendButton()->isEnabled());

        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        QCOMPARE(composer->draft(), QString());
        QVERIFY(composer->attachments()->items().isEmpty());

        composer = world.open(ParkingWorld::chatB());
        QCOMPARE(composer->draft(), QStringLiteral("Waiting in B"));
        // Returning to A matters because leaving it parked its composer again. Blank content
        // removes a chat's entry, so the sent text must not reappear here or in the store.
        composer = world.open(ParkingWorld::chatA());
        QCOMPARE(composer->draft(), QString());
        QVERIFY(composer->attachments()->items().isEmpty());
        const ComposerDraftsArea& drafts = world.model->area<ComposerDraftsArea>();
        QVERIFY(!drafts.parkedComposer(QStringLiteral("c1")));
        QCOMPARE(drafts.parkedComposer(QStringLiteral("c2"))->text, QStringLiteral("Waiting in B"));
    }

    void theNewChatDraftKeepsItsTextAndRuntime()
    {
        ParkingWorld world;
        ComposerView* composer = world.openDraft();
        QVERIFY(composer);
        ParkingWorld::type(composer, QStringLiteral("Start a migration task"));
        // The choice is written as provider and model joined by a bar. It differs from the Codex
        // provider of chat A, so the checks below can tell the draft's own runtime from the
        // chat's.
        composer->selectModel(QStringLiteral("claude|opus"));
        QCOMPARE(composer->runtime().modelId, QStringLiteral("opus"));

        composer = world.open(ParkingWorld::chatA());
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QString());
        QCOMPARE(composer->runtime().providerId.rawValue, QStringLiteral("codex"));

        composer = world.openDraft();
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QStringLiteral("Start a migration task"));
        QCOMPARE(composer->runtime().providerId.rawValue, QStringLiteral("claude"));
        QCOMPARE(composer->runtime().modelId, QStringLiteral("opus"));
    }

    void closingTheDraftTabDiscardsItsText()
    {
        ParkingWorld world;
        ComposerView* composer = world.openDraft();
        ParkingWorld::type(composer, QStringLiteral("Throwaway idea"));
        // Switching to a chat parks the draft's text first. The tab is then closed from the model
        // with no draft composer on screen, so the parked copy is what has to go.
        world.open(ParkingWorld::chatA());
        workspaceTabs(*world.model).closeDraftChat();
        // Closing does not change the generation, so the reopened draft has the same key
        // "draft:wt1". An entry left behind would therefore show up in the new composer.
        composer = world.openDraft();
        QVERIFY(composer);
        QCOMPARE(composer->draft(), QString());
    }
};

ZELMOR_REGISTER_TEST(ComposerParkingTest)
#include "tst_ComposerParking.moc"
