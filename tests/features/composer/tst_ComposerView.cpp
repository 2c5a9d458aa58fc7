/*
 * Drives a whole ComposerView against a FakeComposerPort, from typing and attaching to sending,
 * handing off, parking drafts and drawing. A case sets fields on the port, calls changed() so the
 * view takes them in, acts through the view, and then reads the view's state and the calls the
 * port recorded. Fields must be set before changed(). Results that arrive later are awaited with
 * the QTRY macros, and a Gate holds a port call or an upload open so that the state in between can
 * be checked.
 */
#include "FakeComposerPort.h"
#include "TestRegistry.h"
#include "design_system/ZelmorMenu.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorRuntimeControls.h"
#include "design_system/ZelmorStyledButton.h"
#include "design_system/ZelmorText.h"
#include "features/composer/ui/ComposerAttachButton.h"
#include "features/composer/ui/ComposerAttachmentTrayView.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerSymbolButton.h"
#include "features/composer/ui/ComposerView.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QTemporaryFile>
#include <QTest>

#include <Gate.h>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Supports plan mode, unlike the codex entry in the runtime selection tests.
// newDraftNeverInheritsTheChatsRuntime relies on this.
ProviderStatusInfo codex()
{
    auto provider = providerInfo(QStringLiteral("codex"), QStringLiteral("Codex"),
        { modelInfo(QStringLiteral("gpt-5"), QStringLiteral("GPT-5")) });
    provider.features.planMode = true;
    return provider;
}

// Passing false gives an agent that refuses images, for the image notice and for the emptying of
// the tray.
ProviderStatusInfo claude(bool images = true)
{
    auto provider = providerInfo(QStringLiteral("claude"), QStringLiteral("Claude"),
        { modelInfo(QStringLiteral("opus"), QStringLiteral("Opus")) });
    provider.features.imageInput = images;
    return provider;
}

// A composer on a worktree whose worker runs Codex and Claude, showing chat c1 (Codex).
struct ComposerViewWorld {
    // Declared before the view, which keeps a pointer to it: members are destroyed in reverse
    // order, so the port outlives the view.
    FakeComposerPort port;
    std::unique_ptr<ComposerView> view;

    // The port is filled before the view is built, so the view starts out on chat c1 without a
    // call to changed(). The ids wt1 and org1 come back later in draft identities and in image
    // cache keys.
    explicit ComposerViewWorld(QList<ProviderStatusInfo> providers = { codex(), claude() })
    {
        port.worktree = worktreeOn(QStringLiteral("wt1"));
        port.workerList = { workerWith(providers) };
        port.chat = chatWith(QStringLiteral("c1"), QStringLiteral("codex"));
        Org org;
        org.id = QStringLiteral("org1");
        port.org = org;
        view = std::make_unique<ComposerView>(&port);
        // A short delay, so that runningUploadHoldsTheSendBack sees the progress sign soon.
        view->setSendProgressDelay(std::chrono::milliseconds(20));
        view->resize(760, 260);
        view->show();
    }

    // Sends real key presses to the editor, so the text is added at the cursor and passes the same
    // key handling as a user's typing.
    void type(const QString& text) { QTest::keyClicks(view->editor(), text); }
    // Returns once no upload task is running, whether the upload worked or failed. Do not use it
    // while an upload gate is closed, since the wait would time out; such a case calls
    // addAttachments directly.
    void attach(const QByteArray& bytes, const QString& name)
    {
        view->attachments()->addAttachments({ ComposerAttachmentSource::data(bytes, name) });
        QTRY_VERIFY(view->attachments()->runningTasks() == 0);
    }
    // Swaps the chat and tells the view, which parks the draft it was showing and restores the one
    // that belongs to the new chat.
    void showChat(std::optional<Chat> chat)
    {
        port.chat = std::move(chat);
        port.changed();
    }
    // The names are in call order. Comparing them with a one-element list therefore also proves
    // that the port recorded nothing else.
    QStringList callNames() const
    {
        QStringList names;
        for (const auto& call : port.calls)
            names.append(call.name);
        return names;
    }
};

} // namespace

class ComposerViewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The appearance is shared by
    // the whole process, so a dark setting left by a failed screenshot must not carry over.
    void init() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void acceptedSendClearsTheEditorAndTheTray()
    {
        ComposerViewWorld world;
        world.attach("notes", QStringLiteral("notes.txt"));
        // The spaces at both ends are there to be trimmed from the text that is sent.
        world.type(QStringLiteral("  Fix the build  "));
        QVERIFY(!world.view->isSendDisabled());
        QTest::keyClick(world.view->editor(), Qt::Key_Return);

        QCOMPARE(world.callNames(), QStringList { "sendMessage" });
        const auto& call = world.port.calls.first();
        QCOMPARE(call.text, QStringLiteral("Fix the build"));
        QCOMPARE(call.attachments.size(), 1);
        QCOMPARE(call.attachments.first().name, std::optional<QString>(QStringLiteral("notes.txt")));
        // The selected provider is the one chat c1 already runs on, which is why this is a plain
        // message and not a hand-off.
        QCOMPARE(call.selection->providerId.rawValue, QStringLiteral("codex"));
        QCOMPARE(world.view->draft(), QString());
        QVERIFY(world.view->attachments()->items().isEmpty());
    }

    void refusedSendKeepsEverything()
    {
        ComposerViewWorld world;
        // The port refuses the message, so the text and the file must stay for another try.
        world.port.sendResult = false;
        world.attach("notes", QStringLiteral("notes.txt"));
        world.type(QStringLiteral("Fix it"));
        world.view->sendButton()->click();
        QCOMPARE(world.callNames(), QStringList { "sendMessage" });
        QCOMPARE(world.view->draft(), QStringLiteral("Fix it"));
        QCOMPARE(world.view->attachments()->items().size(), 1);
    }

    void blankDraftIsNotSent()
    {
        ComposerViewWorld world;
        world.type(QStringLiteral("   "));
        // Shift-Return adds a line break, so the draft holds three spaces and a newline: not
        // empty, but blank.
        QTest::keyClick(world.view->editor(), Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(world.view->isSendDisabled());
        QVERIFY(!world.view->sendButton()->isEnabled());
        // Calls submit directly, past the disabled button, to show that submit itself turns a
        // blank draft away.
        world.view->submit();
        QVERIFY(world.port.calls.isEmpty());
    }

    void anotherProviderHandsTheChatOffAndKeepsAttachments()
    {
        ComposerViewWorld world;
        world.attach("notes", QStringLiteral("notes.txt"));
        // Chat c1 runs on Codex, so choosing a Claude model makes the next submit hand the chat
        // off instead of sending a message.
        world.view->selectModel(QStringLiteral("claude|opus"));
        world.type(QStringLiteral("Continue with Claude"));
        world.view->submit();
        QTRY_COMPARE(world.callNames(), QStringList { "handoffChat" });
        QCOMPARE(world.port.calls.first().chatId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(world.port.calls.first().selection->providerId.rawValue, QStringLiteral("claude"));
        QTRY_COMPARE(world.view->draft(), QString());
        // The text is cleared after a hand-off but the tray is not, unlike after an accepted send.
        QCOMPARE(world.view->attachments()->items().size(), 1);
    }

    void newChatDraftSendsItsUploadsAndEmptiesTheTray()
    {
        ComposerViewWorld world;
        world.port.chat.reset();
        // No chat together with this flag puts the view into a new chat draft, whose identity is
        // built from the worktree id.
        world.port.draftChatSelected = true;
        world.port.changed();
        QCOMPARE(world.view->draftIdentity(), QStringLiteral("draft:wt1"));
        QCOMPARE(world.view->placeholder(), QStringLiteral("Describe the task…"));
        world.attach("spec", QStringLiteral("spec.md"));
        world.type(QStringLiteral("Build the thing"));
        world.view->submit();
        QTRY_COMPARE(world.callNames(), QStringList { "createChat" });
        // Creating a chat takes the uploads along, so here the tray is emptied, in contrast to a
        // hand-off.
        QCOMPARE(world.port.calls.first().attachments.size(), 1);
        QTRY_VERIFY(world.view->attachments()->items().isEmpty());
        QCOMPARE(world.view->draft(), QString());
    }

    void editsDuringCreationSurvive()
    {
        ComposerViewWorld world;
        Gate gate;
        // Holds the creation open after the call has been recorded, which leaves time to type.
        world.port.asyncGate = &gate;
        world.port.chat.reset();
        world.port.draftChatSelected = true;
        world.port.changed();
        world.type(QStringLiteral("Build"));
        world.view->submit();
        // Waits for the call before typing on, so that " more" is an edit made after the text was
        // submitted.
        QTRY_COMPARE(world.port.calls.size(), 1);
        world.type(QStringLiteral(" more"));
        gate.open();
        QTRY_VERIFY(world.port.asyncGate->isOpen());
        // Gives the code that was waiting on the gate a chance to run; without it the draft could
        // be checked before the step that might clear it.
        QCoreApplication::processEvents();
        // The draft no longer equals the submitted "Build", so it is kept whole, including the
        // part already sent.
        QCOMPARE(world.view->draft(), QStringLiteral("Build more"));
    }

    void leavingDuringAHandOffReleasesTheOldParkedComposer()
    {
        ComposerViewWorld world;
        Gate gate;
        world.port.asyncGate = &gate;
        world.attach("notes", QStringLiteral("notes.txt"));
        world.view->selectModel(QStringLiteral("claude|opus"));
        world.type(QStringLiteral("Hand this over"));
        world.view->submit();
        QTRY_COMPARE(world.port.calls.size(), 1);

        // Leaves c1 while its hand-off is still waiting at the gate. The text moves to the parked
        // composer of c1 and the editor starts empty for c2.
        world.showChat(chatWith(QStringLiteral("c2"), QStringLiteral("codex")));
        QCOMPARE(world.view->draft(), QString());
        QCOMPARE(world.port.parked.value(QStringLiteral("c1")).text, QStringLiteral("Hand this over"));
        // Typed before the gate opens, so that clearing the visible editor by mistake would be
        // noticed.
        world.type(QStringLiteral("B's own text"));
        gate.open();
        // The finished hand-off belongs to a chat that is no longer shown, so the view asks the
        // port to release that chat's parked composer and leaves its own editor alone.
        QTRY_COMPARE(world.port.calls.size(), 2);
        QCOMPARE(world.port.calls.last().name, QStringLiteral("release"));
        QCOMPARE(world.port.calls.last().chatId, std::optional<QString>(QStringLiteral("c1")));
        QVERIFY(world.port.calls.last().keepAttachments);
        QCOMPARE(world.view->draft(), QStringLiteral("B's own text"));
        // A's parked composer is blanked and keeps its attachment.
        QCOMPARE(world.port.parked.value(QStringLiteral("c1")).text, QString());
        QCOMPARE(world.port.parked.value(QStringLiteral("c1")).attachments.size(), 1);
    }

    void draftsAreParkedAndRestoredPerChat()
    {
        ComposerViewWorld world;
        world.type(QStringLiteral("For chat A"));
        world.attach("a", QStringLiteral("a.txt"));
        // The switch parks text and file under c1. Chat c2 has nothing parked, so it opens empty
        // and takes its runtime from the chat.
        world.showChat(chatWith(QStringLiteral("c2"), QStringLiteral("claude")));
        QCOMPARE(world.view->draftIdentity(), QStringLiteral("c2"));
        QCOMPARE(world.view->draft(), QString());
        QVERIFY(world.view->attachments()->items().isEmpty());
        QCOMPARE(world.view->runtime().providerId.rawValue, QStringLiteral("claude"));
        world.type(QStringLiteral("For chat B"));

        world.showChat(chatWith(QStringLiteral("c1"), QStringLiteral("codex")));
        QCOMPARE(world.view->draft(), QStringLiteral("For chat A"));
        QCOMPARE(world.view->attachments()->items().size(), 1);
        QCOMPARE(world.view->attachments()->items().first().payload.name, std::optional<QString>("a.txt"));
        QCOMPARE(world.view->runtime().providerId.rawValue, QStringLiteral("codex"));
        // Going back to c2 shows that each chat keeps its own draft, not just the one left last.
        world.showChat(chatWith(QStringLiteral("c2"), QStringLiteral("claude")));
        QCOMPARE(world.view->draft(), QStringLiteral("For chat B"));
    }

    void newDraftNeverInheritsTheChatsRuntime()
    {
        ComposerViewWorld world;
        world.showChat(chatWith(QStringLiteral("c2"), QStringLiteral("claude")));
        world.view->selectModel(QStringLiteral("claude|opus"));
        world.view->togglePlanMode();
        world.port.chat.reset();
        world.port.draftChatSelected = true;
        world.port.changed();
        // Codex is the first provider in the list, and no default is set here. The Claude choice
        // made for c2 stays with c2.
        QCOMPARE(world.view->runtime().providerId.rawValue, QStringLiteral("codex"));
        QCOMPARE(world.view->runtime().modelId, QString());
        // codex() supports plan mode, so validation would not clear a flag carried over from the
        // chat. It has to be off from the start.
        QVERIFY(!world.view->runtime().planMode);
    }

    void handoffDraftParksTextButNoAttachmentsAndTakesNoPastes()
    {
        ComposerViewWorld world;
        world.port.handoff = DraftHandoffState { QStringLiteral("wt1"), QStringLiteral("c1") };
        // Copy the source before the next line empties the chat, or the hand-off would have no
        // source.
        world.port.handoffSource = world.port.chat;
        world.port.chat.reset();
        world.port.changed();
        // The identity names the worktree and the source chat, so hand-off drafts from different
        // chats are told apart.
        QCOMPARE(world.view->draftIdentity(), QStringLiteral("handoff:wt1:c1"));
        QVERIFY(world.view->attachButton()->isHidden());
        QCOMPARE(world.view->placeholder(), QStringLiteral("Describe how to continue…"));

        QMimeData image;
        image.setImageData(QImage(4, 4, QImage::Format_ARGB32));
        // The paste counts as handled although nothing is uploaded, so the editor does not go on
        // to process the image itself.
        QVERIFY(world.view->handlePaste(&image));
        QCOMPARE(world.view->attachments()->runningTasks(), 0);
        // The drop highlight is refused too, since this draft takes no files.
        world.view->setDropTargeted(true);
        QVERIFY(!world.view->isDropTargeted());

        world.type(QStringLiteral("Carry on"));
        world.view->submit();
        QTRY_COMPARE(world.callNames(), QStringList { "submitHandoffDraft" });
        QCOMPARE(world.port.calls.first().text, QStringLiteral("Carry on"));
    }

    // The number picks the entry of the provider table in readinessNotices and the extra setup
    // there, so rows, table and branches have to be changed together.
    void readinessNotices_data()
    {
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("notice");
        QTest::newRow("offline worker") << 0 << "This worker is offline.";
        QTest::newRow("provider detail for a chat") << 1 << "Log in to Codex.";
        QTest::newRow("no readiness yet") << 2 << "This worker has not reported provider readiness yet.";
        QTest::newRow("provider detail for a new draft") << 3 << "Log in to Codex.";
        QTest::newRow("hand-off without linked hand-offs")
            << 4 << "This worker has not reported a ready agent that supports linked handoffs.";
        QTest::newRow("image to an agent without image input")
            << 5 << "Claude does not accept images — remove them to send.";
    }

    void readinessNotices()
    {
        QFETCH(int, situation);
        QFETCH(QString, notice);
        auto notReady = codex();
        notReady.readiness = QStringLiteral("needs_login");
        notReady.detail = QStringLiteral("Log in to Codex.");
        auto noLinks = codex();
        noLinks.features.linkedHandoff = false;
        // Indexed by situation. Entry 2 is an empty list: the worker is there but names no
        // provider, which gives the "not reported" notice.
        const QList<QList<ProviderStatusInfo>> providers
            = { { codex() }, { notReady }, {}, { notReady }, { noLinks }, { claude(false) } };
        ComposerViewWorld world(providers.at(situation));
        if (situation == 0) {
            world.port.workerList.first().status = WorkerStatus::offline;
            // The provider is marked offline as well, and the notice must speak of the worker
            // rather than of the provider.
            world.port.workerList.first().capabilities->providers.first().readiness = QStringLiteral("offline");
        }
        if (situation == 3) {
            world.port.chat.reset();
            world.port.draftChatSelected = true;
        }
        if (situation == 4) {
            world.port.handoff = DraftHandoffState { QStringLiteral("wt1"), QStringLiteral("c1") };
            world.port.handoffSource = world.port.chat;
            // Cleared last, as the line above still copies it. Codex is ready here, so what is
            // lacking is just the linked hand-off.
            world.port.chat.reset();
        }
        if (situation == 5)
            world.port.chat = chatWith(QStringLiteral("c1"), QStringLiteral("claude"));
        world.port.changed();
        // Attached once the view shows the Claude chat, since this notice depends on both the
        // agent and the contents of the tray.
        if (situation == 5)
            world.attach(pngBytes(), QStringLiteral("shot.png"));
        // The same text has to appear in three places: the notice, its label and the help of the
        // disabled send button.
        QCOMPARE(world.view->notice(), std::optional<QString>(notice));
        QCOMPARE(world.view->noticeLabel()->text(), notice);
        QVERIFY(world.view->isSendDisabled());
        QCOMPARE(world.view->sendHelp(), notice);
    }

    void noWorkerBlocksSendingWithThePlainHelp()
    {
        ComposerViewWorld world;
        world.port.workerList.clear();
        // Changes the shortcut named in the help text from Return to Command-Return.
        world.port.prefs.submitShortcut = QStringLiteral("modEnter");
        world.port.changed();
        world.type(QStringLiteral("hello"));
        QVERIFY(world.view->isSendDisabled());
        // With no worker at all there is no notice, so the help falls back to the ordinary
        // shortcut text even though sending is blocked.
        QVERIFY(!world.view->notice());
        QCOMPARE(world.view->sendHelp(), QStringLiteral("Send (Command-Return)"));
    }

    void placeholders_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("whileWorking");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("label");
        QTest::newRow("idle chat") << int(ChatStatus::idle) << ""
                                   << "Message the agent…"
                                   << "Message the agent";
        // The placeholder follows the whileWorking preference, but the accessible name does not:
        // both running rows are called "Steer the running agent".
        QTest::newRow("running, queue") << int(ChatStatus::running) << "queue"
                                        << "Queue a message for the agent…"
                                        << "Steer the running agent";
        QTest::newRow("running, steer") << int(ChatStatus::running) << "steer"
                                        << "Steer the running agent…"
                                        << "Steer the running agent";
        // A queued chat is not running yet, so the "queue" preference has no effect on its texts.
        QTest::newRow("queued gets the plain texts") << int(ChatStatus::queued) << "queue"
                                                     << "Message the agent…"
                                                     << "Message the agent";
    }

    void placeholders()
    {
        QFETCH(int, status);
        QFETCH(QString, whileWorking);
        QFETCH(QString, placeholder);
        QFETCH(QString, label);
        ComposerViewWorld world;
        // An empty value leaves the port's own preference in place.
        if (!whileWorking.isEmpty())
            world.port.prefs.whileWorking = whileWorking;
        world.showChat(chatWith(QStringLiteral("c1"), QStringLiteral("codex"), ChatStatus(status)));
        QCOMPARE(world.view->editor()->placeholderText(), placeholder);
        QCOMPARE(world.view->editor()->accessibleName(), label);
        // Cancelling is offered just while running, but the model picker is locked for a queued
        // chat too. The queued row is what tells the two conditions apart.
        QCOMPARE(world.view->cancelButton()->isVisible(), status == int(ChatStatus::running));
        QCOMPARE(world.view->modelPicker()->isEnabled(), status == int(ChatStatus::idle));
        if (status != int(ChatStatus::idle))
            QCOMPARE(world.view->modelPicker()->toolTip(),
                QStringLiteral("Runtime settings are locked while the agent is working"));
    }

    void cancelRunAsksTheModel()
    {
        ComposerViewWorld world;
        world.showChat(chatWith(QStringLiteral("c1"), QStringLiteral("codex"), ChatStatus::running));
        QTest::mouseClick(world.view->cancelButton(), Qt::LeftButton);
        // The call is awaited because it need not be recorded by the time the click returns.
        QTRY_COMPARE(world.callNames(), QStringList { "cancelRun" });
    }

    void runningUploadHoldsTheSendBack()
    {
        ComposerViewWorld world;
        Gate gate;
        world.port.uploadGate = &gate;
        world.type(QStringLiteral("hello"));
        // Bypasses the attach helper, which would wait for an upload that the closed gate is
        // holding back.
        world.view->attachments()->addAttachments({ ComposerAttachmentSource::data("x", QStringLiteral("x.txt")) });
        // Waits until the upload has reached the port as well, so that it is certain to be held at
        // the gate.
        QTRY_VERIFY(world.view->attachments()->isUploading() && !world.port.uploads.isEmpty());
        QCOMPARE(world.view->sendHelp(), QStringLiteral("Waiting for files to finish uploading"));
        // Sending is disabled, so the key filter lets the press through to the editor, where it
        // breaks the line. "hello" has 5 characters, and a longer draft proves that.
        QTest::keyClick(world.view->editor(), Qt::Key_Return);
        QVERIFY(world.port.calls.isEmpty());
        QVERIFY(world.view->draft().startsWith(QStringLiteral("hello")));
        QVERIFY(world.view->draft().size() > 5); // the press became a new line
        // Shows up after the 20 ms set in ComposerViewWorld, so it has to be awaited.
        QTRY_VERIFY(world.view->showsSendProgress());
        gate.open();
        QTRY_VERIFY(!world.view->attachments()->isUploading());
        QVERIFY(!world.view->showsSendProgress());
        QCOMPARE(world.view->sendHelp(), QStringLiteral("Send (Return)"));
    }

    void failedUploadAsksForRemovalOrRetry()
    {
        ComposerViewWorld world;
        // Failures are looked up by file name, so this must match the name attached below.
        world.port.uploadFailures.insert(QStringLiteral("x.txt"), QStringLiteral("That file is empty."));
        world.type(QStringLiteral("hello"));
        world.attach("x", QStringLiteral("x.txt"));
        QTRY_VERIFY(world.view->attachments()->hasFailedUploads());
        // A failed file blocks sending even though there is text and nothing is running any more.
        QVERIFY(world.view->isSendDisabled());
        QCOMPARE(world.view->sendHelp(), QStringLiteral("Remove or retry the failed file before sending"));
    }

    void pastesAddFilesAndImages()
    {
        ComposerViewWorld world;
        QMimeData image;
        image.setImageData(QImage(8, 6, QImage::Format_ARGB32));
        world.view->editor()->setFocus();
        QVERIFY(world.view->handlePaste(&image));
        QTRY_COMPARE(world.view->attachments()->items().size(), 1);
        // A pasted image has no file name, so it gets a fixed one.
        QCOMPARE(world.view->attachments()->items().first().payload.name, std::optional<QString>("Pasted image"));
        // The image went to the tray and left nothing in the text.
        QCOMPARE(world.view->draft(), QString());

        // Qt replaces the XXXXXX with unique characters and keeps the suffix, which the media type
        // check below needs.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/pasteXXXXXX.txt"));
        QVERIFY(file.open());
        file.write("pasted");
        // Closing writes the bytes out so that the reader finds them. The file stays on disk until
        // the QTemporaryFile is destroyed, so it must stay in scope until the item has appeared.
        file.close();
        QMimeData urls;
        urls.setUrls({ QUrl::fromLocalFile(file.fileName()) });
        QVERIFY(world.view->handlePaste(&urls));
        QTRY_COMPARE(world.view->attachments()->items().size(), 2);
        QCOMPARE(world.view->attachments()->items().last().payload.mediaType, QStringLiteral("text/plain"));

        QMimeData text;
        text.setText(QStringLiteral("plain words"));
        // False hands plain text back to the editor for its normal paste.
        QVERIFY(!world.view->handlePaste(&text));
    }

    void dropsReadDroppedFiles()
    {
        ComposerViewWorld world;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/dropXXXXXX.md"));
        QVERIFY(file.open());
        file.write("# dropped");
        file.close();
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(file.fileName()) });
        // Dropped files end up in the same tray as pasted ones; the .md suffix gives
        // text/markdown.
        QVERIFY(world.view->handleDrop(&mime));
        QTRY_COMPARE(world.view->attachments()->items().size(), 1);
        QCOMPARE(world.view->attachments()->items().first().payload.mediaType, QStringLiteral("text/markdown"));
    }

    void uploadedImagesAreCachedForTheTranscript()
    {
        ComposerViewWorld world;
        world.attach(pngBytes(5, 5), QStringLiteral("shot.png"));
        QTRY_VERIFY(world.view->attachments()->uploadedRefs().size() == 1);
        const QString id = world.view->attachments()->uploadedRefs().first().id;
        // The cache key is the organisation id, a slash and the id of the upload. The size of 5 by
        // 5 matches the image attached here, so it is this picture that was stored.
        QCOMPARE(world.port.images->cachedImage(QStringLiteral("org1/") + id).size(), QSize(5, 5));
    }

    void switchingToAnAgentWithoutImagesEmptiesTheTray()
    {
        ComposerViewWorld world({ codex(), claude(false) });
        world.attach(pngBytes(), QStringLiteral("shot.png"));
        world.attach("notes", QStringLiteral("notes.txt"));
        QCOMPARE(world.view->attachments()->items().size(), 2);
        world.view->selectModel(QStringLiteral("claude|opus"));
        // The text file goes too: the tray is emptied as a whole, not just of its images.
        QVERIFY(world.view->attachments()->items().isEmpty());
    }

    void focus()
    {
        ComposerViewWorld world;
        QWidget other;
        other.show();
        other.activateWindow();
        // With a workspace tab selected, a change of chat must not pull the keyboard focus into
        // the composer.
        world.port.workspaceTabSelected = true;
        world.showChat(chatWith(QStringLiteral("c2"), QStringLiteral("codex")));
        QVERIFY(!world.view->editor()->hasFocus());
        world.view->activateWindow();
        // The explicit command does take the focus. The window is activated first because
        // QApplication::focusWidget() reports a widget of the active window.
        NotificationCenter::defaultCenter().post(ComposerView::focusCommand);
        QTRY_VERIFY(QApplication::focusWidget() == world.view->editor());
    }

    void editorGrowsFromFourToTwelveLines()
    {
        ComposerViewWorld world;
        const qreal line = ComposerView::bodyLineHeight();
        QCOMPARE(world.view->editorHeight(), ComposerView::minEditorHeight());
        // The smallest height is four lines rounded up to a whole number, plus 18. A line height
        // of 17.5, for example, gives 70 + 18 = 88.
        QCOMPARE(ComposerView::minEditorHeight(), std::ceil(line * 4) + 18);
        world.view->setDraft(QStringLiteral("1\n2\n3\n4\n5\n6"));
        QVERIFY(world.view->editorHeight() > ComposerView::minEditorHeight());
        const qreal six = world.view->editorHeight();
        world.view->setDraft(QStringLiteral("1\n2\n3\n4\n5\n6\n"));
        QVERIFY(world.view->editorHeight() > six); // a final line break counts at once
        // Thirty line breaks make 31 lines, well past the limit of twelve, so the height stops at
        // the maximum.
        world.view->setDraft(QString(30, QLatin1Char('\n')));
        QCOMPARE(world.view->editorHeight(), ComposerView::maxEditorHeight());
        QVERIFY(world.view->isEditorAtMaximum());
        // Widget heights are whole pixels, so the computed height is rounded up.
        QCOMPARE(world.view->editor()->height(), int(std::ceil(ComposerView::maxEditorHeight())));
    }

    void everyControlHasAnAccessibleName()
    {
        ComposerViewWorld world;
        world.attach(pngBytes(), QStringLiteral("shot.png"));
        // A running chat shows the cancel button, and the image adds a chip to the tray, so their
        // controls are checked as well.
        world.showChat(chatWith(QStringLiteral("c1"), QStringLiteral("codex"), ChatStatus::running));
        for (QWidget* control : world.view->findChildren<QWidget*>()) {
            // Skips what the keyboard cannot reach and what is hidden within the view. isVisibleTo
            // asks about the view, not about the screen.
            if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(world.view.get()))
                continue;
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<ComposerEditor*>(control))
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->metaObject()->className()));
        }
        // No model has been chosen, so the picker reads out the provider's name.
        QCOMPARE(world.view->modelPicker()->accessibleName(), QStringLiteral("Model: Codex"));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        QWidget frame;
        // Declared after the frame and so destroyed before it. The view becomes a child of the
        // frame below, and were the frame to go first it would delete the view that the unique_ptr
        // still owns.
        ComposerViewWorld world({ codex(), claude() });
        frame.setAutoFillBackground(true);
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, ZelmorPalette::windowBackground().color());
        frame.setPalette(palette);
        world.view->setParent(&frame);
        world.view->move(0, 0);
        frame.resize(800, 300);
        frame.show();
        // setParent hides a widget, so the view has to be shown again.
        world.view->show();
        // Makes one of the three files fail, so that the picture holds a failed chip beside
        // finished ones.
        world.port.uploadFailures.insert(QStringLiteral("broken.csv"), QStringLiteral("Upload failed"));
        world.attach(pngBytes(120, 80), QStringLiteral("screenshot.png"));
        world.attach("a,b", QStringLiteral("broken.csv"));
        world.attach("%PDF-1.4", QStringLiteral("Quarterly report.pdf"));
        world.type(QStringLiteral("Please look at the attached screenshot and fix the layout."));
        QTRY_VERIFY(!world.view->attachments()->isUploading());
        // Done after the files and the text are in, since the chips change the height the view
        // asks for.
        world.view->resize(800, world.view->sizeHint().height());
        const QImage shot = frame.grab().toImage();
        QVERIFY(!shot.isNull());
        // The pictures are written beside the test executable, one for each appearance.
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("composer-%1.png").arg(dark ? "dark" : "light"));
        QVERIFY(shot.save(path));
        // The card is drawn in the appearance's surface colour.
        const QPoint inside = world.view->card()->mapTo(&frame, QPoint(world.view->card()->width() / 2, 6));
        QCOMPARE(shot.pixelColor(inside).rgb(), ZelmorPalette::surface().color().rgb());
        // So is the strip beside the chips: it shows the card through it.
        const QPoint strip = world.view->card()->mapTo(&frame, QPoint(world.view->card()->width() - 60, 40));
        QCOMPARE(shot.pixelColor(strip).rgb(), ZelmorPalette::surface().color().rgb());
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }
};

ZELMOR_REGISTER_TEST(ComposerViewTest)
#include "tst_ComposerView.moc"
