// Preparing a review draft: the guidelines filled in and uploaded, the draft
// opened with the composer's content, the busy state and every failure road.

#include "ChatTestWorld.h"
#include "Gate.h"
#include "TestRegistry.h"
#include "features/chats/ChatReviewArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/AttachmentRef.h"
#include "models/PromptSettingsResponse.h"
#include "shell/ComposerAttachmentPreparer.h"
#include "wiring/AppModelChatReviewPorts.h"
#include "wiring/ui/AppModelComposerPort.h"

#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

const QString promptsPath = QStringLiteral("/api/orgs/o1/prompts");
const QString uploadPath = QStringLiteral("/api/orgs/o1/attachments");

// The default branch name shows up again in the demo test, whose expected guidelines mention
// "feature".
Worktree reviewedWorktree(const QString& id, const QString& branch = QStringLiteral("feature"))
{
    Worktree worktree = makeWorktree(id);
    worktree.branch = branch;
    return worktree;
}

// No value leaves the review prompt out of the settings, while an empty string puts in a prompt
// without text. The two take different failure roads in the data rows below.
QJsonObject promptSettings(const std::optional<QString>& review)
{
    PromptSettingsResponse settings;
    if (review)
        settings.effective.review = EffectivePrompt { *review, QStringLiteral("organization") };
    return settings.toJson();
}

// The service wraps the reference in an "attachment" object. The size is a fixed 10 whatever was
// uploaded; it is the id that the tests follow into the draft.
FakeReply uploaded(const QString& id)
{
    AttachmentRef ref;
    ref.id = id;
    ref.mediaType = QStringLiteral("text/markdown");
    ref.size = 10;
    ref.name = QStringLiteral("review-guidelines.md");
    return FakeReply::json(QJsonObject { { QStringLiteral("attachment"), ref.toJson() } });
}

// The model's own review ports, whose prompt fetch can be held at a gate.
class HoldingReviewPorts final : public AppModelChatReviewPorts {
public:
    using AppModelChatReviewPorts::AppModelChatReviewPorts;
    // Both arguments are taken by value: the coroutine can be suspended at the gate for a long
    // time, and references to the caller's strings might not outlive that.
    QCoro::Task<PromptSettingsResponse> fetchPromptSettings(QString orgId, QString repoId) override
    {
        // The local copy shares ownership, so the gate stays alive during the wait even if the
        // test replaces held meanwhile. Without a gate the fetch goes straight through.
        if (const std::shared_ptr<Gate> gate = held) {
            QCoro::Task<> waiting = gate->wait();
            co_await std::move(waiting);
        }
        // The base class has to be named here; a plain call would enter this override again
        // without end.
        QCoro::Task<PromptSettingsResponse> fetch = AppModelChatReviewPorts::fetchPromptSettings(orgId, repoId);
        co_return co_await std::move(fetch);
    }
    // Empty by default, so a test that sets no gate gets the ordinary behaviour of the ports.
    std::shared_ptr<Gate> held;
};

// A world whose selected worktree can be reviewed, with the composer's own attachment builder.
struct SignedInReviewWorld : ChatWorld {
    explicit SignedInReviewWorld(bool demo = false)
        : ChatWorld({}, demo)
    {
        // ports is ready at this point because member initialisers run after the base class has
        // built the model and before this body.
        model->areaRegistry().add(std::make_unique<ChatReviewArea>(ports));
        review().setAttachmentPreparer(composerAttachmentPreparer());
        select(reviewedWorktree(QStringLiteral("wt1")));
    }
    // Adds to the worktrees already listed instead of replacing them. When a test selects wt2, wt1
    // is still listed, so whatever happens to the review of wt1 is due to the changed selection
    // and not to a removed worktree.
    void select(const Worktree& worktree)
    {
        QList<Worktree> all = model->area<WorktreesArea>().worktrees();
        all.append(worktree);
        model->area<WorktreesArea>().replaceWorktrees(all);
        model->area<WorktreesArea>().setSelectedWorktree(worktree);
    }
    ComposerDraftsArea& drafts() { return model->area<ComposerDraftsArea>(); }
    ChatReviewArea& review() { return model->area<ChatReviewArea>(); }
    // What the composer finds when it shows the worktree's draft.
    std::optional<ComposerPort::Parked> composerContent(const QString& worktreeId)
    {
        // A fresh port for each question, and the key as it is now: content parked under an
        // earlier key of the same worktree is not found.
        AppModelComposerPort port(model.get(), {});
        return port.parkedComposer(drafts().draftKey(worktreeId));
    }
    // A draft can leave traces in three places: the open drafts, the parked composer content and
    // the review marks. One trace is enough for true, so a negated check proves that all three are
    // clear.
    bool hasDraft(const QString& worktreeId)
    {
        return model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(worktreeId)
            || drafts().parkedComposer(drafts().draftKey(worktreeId))
            || drafts().reviewDraftWorktreeIds().contains(worktreeId);
    }
    // Kept as a plain pointer next to the area that uses it, so a test can still set the gate
    // after the ports were handed over.
    HoldingReviewPorts* ports = new HoldingReviewPorts(model.get());
};

} // namespace

class TestChatReview : public QObject {
    Q_OBJECT

private slots:
    void theDraftHoldsTheRequestAndTheUploadedGuidelines()
    {
        SignedInReviewWorld world;
        // The branch name holds the base branch's placeholder: it must stay as written.
        world.select(reviewedWorktree(QStringLiteral("wt1"), QStringLiteral("fix/{{baseBranch}}")));
        // The template names the branch twice, so replacing just the first placeholder would be
        // caught.
        world.fixture.service.route("GET", promptsPath,
            FakeReply::json(promptSettings(QStringLiteral("Check {{branch}} vs {{baseBranch}}; again {{branch}}."))));
        world.fixture.service.route("POST", uploadPath, uploaded(QStringLiteral("att-1")));
        // Connected before the preparation starts, or the change to busy would be missed and the
        // count at the end would be one short.
        QSignalSpy busy(&world.review(), &ChatReviewArea::isPreparingReviewChanged);

        QVERIFY(QCoro::waitFor(world.review().prepareReview()));

        const QList<RecordedRequest> prompts = world.fixture.service.requests("GET", promptsPath);
        QCOMPARE(prompts.size(), 1);
        // The prompt is asked for by the repo of the worktree, not just by organisation.
        QCOMPARE(prompts.first().query.queryItemValue(QStringLiteral("repoId")), QStringLiteral("r1"));
        const QList<RecordedRequest> uploads = world.fixture.service.requests("POST", uploadPath);
        QCOMPARE(uploads.size(), 1);
        // Shows that inserted text is not searched again. Filling in the branch first and then
        // looking for the base placeholder in the result would give "fix/main" here.
        QCOMPARE(uploads.first().body, QByteArray("Check fix/{{baseBranch}} vs main; again fix/{{baseBranch}}."));
        QCOMPARE(uploads.first().header("content-type"), QByteArray("text/markdown"));
        QCOMPARE(uploads.first().query.queryItemValue(QStringLiteral("name")), QStringLiteral("review-guidelines.md"));

        QCOMPARE(world.model->area<WorktreesArea>().draftWorktreeId(), std::optional<QString>(QStringLiteral("wt1")));
        QVERIFY(world.model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(QStringLiteral("wt1")));
        QVERIFY(world.drafts().reviewDraftWorktreeIds().contains(QStringLiteral("wt1")));
        // The first draft of a worktree is generation 1; the count goes up when a preparation
        // replaces it.
        QCOMPARE(world.drafts().draftChatGenerations().value(QStringLiteral("wt1")), 1);
        const std::optional<ComposerPort::Parked> content = world.composerContent(QStringLiteral("wt1"));
        QVERIFY(content);
        QCOMPARE(content->text, QStringLiteral("Review the changes in this workspace"));
        QVERIFY(!content->selection);
        QCOMPARE(content->attachments.size(), 1);
        const ComposerAttachment& attachment = content->attachments.first();
        // The upload is finished before the draft opens: the attachment is already ready and
        // carries the id from the service's reply.
        QCOMPARE(attachment.state.kind, ComposerAttachment::UploadState::Kind::ready);
        QCOMPARE(attachment.state.ref.id, QStringLiteral("att-1"));
        QCOMPARE(attachment.payload.name, std::optional<QString>(QStringLiteral("review-guidelines.md")));
        QCOMPARE(attachment.payload.mediaType, QStringLiteral("text/markdown"));
        QVERIFY(!attachment.id.isNull());

        QVERIFY(!world.review().isPreparingReview());
        QCOMPARE(busy.size(), 2); // on, then off
        QVERIFY(!world.model->notice());
    }

    void aPreparationIsRefusedWithoutAWorktreeOrWhileAnotherRuns_data()
    {
        QTest::addColumn<bool>("withWorktree");
        QTest::addColumn<bool>("alreadyPreparing");
        QTest::newRow("no worktree") << false << false;
        QTest::newRow("another preparation") << true << true;
    }

    void aPreparationIsRefusedWithoutAWorktreeOrWhileAnotherRuns()
    {
        QFETCH(bool, withWorktree);
        QFETCH(bool, alreadyPreparing);
        SignedInReviewWorld world;
        if (!withWorktree)
            world.model->area<WorktreesArea>().setSelectedWorktree(std::nullopt);
        // The prompt route exists, so an empty request list below means that nothing was asked,
        // not that nothing could be answered.
        world.fixture.service.route("GET", promptsPath, FakeReply::json(promptSettings(QStringLiteral("x"))));
        // The other preparation waits before its first request.
        world.ports->held = std::make_shared<Gate>();
        // Holds the first preparation so it stays alive, suspended at the gate, while the second
        // one is tried.
        std::optional<QCoro::Task<bool>> other;
        if (alreadyPreparing)
            other = world.review().prepareReview();

        QVERIFY(!QCoro::waitFor(world.review().prepareReview()));
        // The refused call must not touch the busy state: with another preparation running it
        // stays on, and without one it was never switched on.
        QCOMPARE(world.review().isPreparingReview(), alreadyPreparing);
        // This covers both preparations, since the first is held in front of its prompt fetch.
        QVERIFY(world.fixture.service.requests().isEmpty());
        QVERIFY(!world.hasDraft(QStringLiteral("wt1")));
        QVERIFY(!world.model->notice());

        // Lets the held preparation run to its end, so that it does not stay suspended when the
        // world is torn down.
        world.ports->held->open();
        if (other)
            QVERIFY(!QCoro::waitFor(std::move(*other))); // no upload route: it fails
    }

    void everyFailureShowsOneNoticeAndOpensNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("reviewPrompt");
        QTest::addColumn<int>("uploadStatus");
        QTest::addColumn<QString>("notice");
        // The number of uploads tells how far the preparation got: 0 when it stopped before
        // sending the file, 1 when the service turned it down.
        QTest::addColumn<int>("uploads");
        QTest::newRow("no review prompt")
            << std::optional<QString>() << 200
            << QStringLiteral("Could not prepare the review: This server does not offer code review yet.") << 0;
        // The notice is a fixed opening followed by the message the service sent with its 500
        // status.
        QTest::newRow("upload refused") << std::optional<QString>(QStringLiteral("Look at {{branch}}")) << 500
                                        << QStringLiteral("Could not prepare the review: Storage is full") << 1;
        // An empty prompt gives no bytes: the payload builder refuses before any upload.
        QTest::newRow("empty guidelines") << std::optional<QString>(QString()) << 200
                                          << QStringLiteral("Could not prepare the review: ")
                + AttachmentPayloadError(
                    AttachmentPayloadError::Kind::unreadable, QStringLiteral("review-guidelines.md"))
                      .description() << 0;
    }

    void everyFailureShowsOneNoticeAndOpensNothing()
    {
        QFETCH(std::optional<QString>, reviewPrompt);
        QFETCH(int, uploadStatus);
        QFETCH(QString, notice);
        QFETCH(int, uploads);
        SignedInReviewWorld world;
        world.fixture.service.route("GET", promptsPath, FakeReply::json(promptSettings(reviewPrompt)));
        // The upload is routed in all rows, and the rows that expect no upload would even get a
        // successful reply. Their count of 0 thus comes from the preparation stopping earlier.
        world.fixture.service.route("POST", uploadPath,
            uploadStatus == 200 ? uploaded(QStringLiteral("att-1"))
                                : failure(uploadStatus, QStringLiteral("Storage is full")));
        QSignalSpy notices(world.model.get(), &AppModel::noticeChanged);

        QVERIFY(!QCoro::waitFor(world.review().prepareReview()));

        QCOMPARE(world.model->noticeMessage(), std::optional<QString>(notice));
        // Counts changes as well as comparing the text: a second notice, even with the same words,
        // would not pass.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(world.fixture.service.requests("POST", uploadPath).size(), uploads);
        QVERIFY(!world.hasDraft(QStringLiteral("wt1")));
        QVERIFY(!world.model->area<WorktreesArea>().draftWorktreeId());
        QVERIFY(!world.review().isPreparingReview());
    }

    void aRefusedCredentialEndsTheSessionWithoutANotice()
    {
        SignedInReviewWorld world;
        world.fixture.service.route("GET", promptsPath, failure(401, QStringLiteral("Signed out")));

        QVERIFY(!QCoro::waitFor(world.review().prepareReview()));

        // The sign-out may complete after the preparation has returned, so the phase is polled.
        QTRY_COMPARE(world.model->phase(), AppPhase::signedOut);
        const std::optional<QString> notice = world.model->noticeMessage();
        // Ending the session may show a notice of its own. Just the review's notice is ruled out,
        // and the first half keeps an empty optional from being dereferenced.
        QVERIFY(!notice || !notice->startsWith(QStringLiteral("Could not prepare the review")));
        QVERIFY(!world.review().isPreparingReview());
    }

    void anotherSelectionDuringTheUploadLeavesNoDraft()
    {
        SignedInReviewWorld world;
        world.fixture.service.route("GET", promptsPath, FakeReply::json(promptSettings(QStringLiteral("Look"))));
        // The delay of 100 ms keeps the upload open long enough for the selection to change while
        // it is under way.
        world.fixture.service.route("POST", uploadPath, uploaded(QStringLiteral("att-1")).withDelay(100));

        // A QCoro task starts running when it is called and returns at its first suspension, so
        // the busy state is already on in the next line.
        QCoro::Task<bool> preparing = world.review().prepareReview();
        QVERIFY(world.review().isPreparingReview());
        // The first request is the prompt fetch and the second the upload, so waiting for two
        // places the change of selection inside the upload.
        world.fixture.service.waitForRequests(2);
        world.select(reviewedWorktree(QStringLiteral("wt2")));

        QVERIFY(!QCoro::waitFor(std::move(preparing)));
        QVERIFY(!world.hasDraft(QStringLiteral("wt1")));
        QVERIFY(!world.hasDraft(QStringLiteral("wt2")));
        QVERIFY(!world.model->area<WorktreesArea>().draftWorktreeId());
        QVERIFY(!world.review().isPreparingReview());
        // Dropping the review because the user moved on is not a failure, so it stays silent,
        // unlike the failures tested above.
        QVERIFY(!world.model->notice());
    }

    void preparingTwiceReplacesTheDraftUnderANewKey()
    {
        SignedInReviewWorld world;
        world.fixture.service.route("GET", promptsPath, FakeReply::json(promptSettings(QStringLiteral("Look"))));
        // Two different ids, so the attachment found at the end tells which of the two uploads the
        // draft holds.
        world.fixture.service.routeSequence(
            "POST", uploadPath, { uploaded(QStringLiteral("att-1")), uploaded(QStringLiteral("att-2")) });

        QVERIFY(QCoro::waitFor(world.review().prepareReview()));
        // Taken while the first draft is current; the second preparation changes what draftKey
        // returns for the same worktree.
        const QString firstKey = world.drafts().draftKey(QStringLiteral("wt1"));
        // The user typed into the first draft; the second preparation replaces it.
        world.drafts().parkComposer(ParkedComposer { QStringLiteral("my notes"), {}, {} }, firstKey);
        QVERIFY(QCoro::waitFor(world.review().prepareReview()));

        QCOMPARE(world.drafts().draftChatGenerations().value(QStringLiteral("wt1")), 2);
        // The typed notes were parked under the old key. Since the current key is a different one,
        // a composer that shows the new draft does not pick them up.
        QVERIFY(world.drafts().draftKey(QStringLiteral("wt1")) != firstKey);
        QVERIFY(world.drafts().reviewDraftWorktreeIds().contains(QStringLiteral("wt1")));
        const std::optional<ComposerPort::Parked> content = world.composerContent(QStringLiteral("wt1"));
        QVERIFY(content);
        QCOMPARE(content->text, QStringLiteral("Review the changes in this workspace"));
        QCOMPARE(content->attachments.size(), 1);
        QCOMPARE(content->attachments.first().state.ref.id, QStringLiteral("att-2"));
    }

    void aPlainDraftClearsTheReviewMark()
    {
        SignedInReviewWorld world;
        world.review().seedDraftChat(QStringLiteral("wt1"), { QStringLiteral("review"), {}, {} }, true);
        // The same worktree is seeded again, this time with the last argument false: the mark of
        // the first call must go while the draft itself stays open with the new text.
        world.review().seedDraftChat(QStringLiteral("wt1"), { QStringLiteral("plain"), {}, {} }, false);
        QVERIFY(!world.drafts().reviewDraftWorktreeIds().contains(QStringLiteral("wt1")));
        QVERIFY(world.model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(QStringLiteral("wt1")));
        QCOMPARE(world.drafts().parkedComposer(world.drafts().draftKey(QStringLiteral("wt1")))->text,
            QStringLiteral("plain"));
    }

    void demoModeUsesTheBuiltInTemplateAndSendsNothing()
    {
        SignedInReviewWorld world(true);

        QVERIFY(QCoro::waitFor(world.review().prepareReview()));

        // Neither the prompt settings nor the upload may reach the service, so the whole list is
        // checked, not one path.
        QVERIFY(world.fixture.service.requests().isEmpty());
        const std::optional<ComposerPort::Parked> content = world.composerContent(QStringLiteral("wt1"));
        QVERIFY(content);
        QCOMPARE(content->attachments.size(), 1);
        const ComposerAttachment& attachment = content->attachments.first();
        // The demo reference is made up locally, and its id prefix tells it apart from the ids a
        // service reply would give.
        QVERIFY(attachment.state.ref.id.startsWith(QStringLiteral("att_demo_")));
        // The built-in template is filled in too: "feature" is the default branch of
        // reviewedWorktree, and the base reads "origin/main" here, where the signed-in test gets
        // "main".
        QCOMPARE(attachment.payload.data,
            QByteArray("# Review guidelines\n\nReview the diff of feature against origin/main and list every bug "
                       "the author would want to fix."));
        QVERIFY(world.drafts().reviewDraftWorktreeIds().contains(QStringLiteral("wt1")));
    }
};

ZELMOR_REGISTER_TEST(TestChatReview)
#include "tst_ChatReview.moc"
