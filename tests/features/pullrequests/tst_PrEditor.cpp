/*
 * Runs a PrEditor against scripted HTTP replies and checks two things: the state it exposes and
 * the requests the service recorded. A test usually builds a PrWorld, serves replies on it, asks
 * it for an editor, drives the editor's coroutines to their end with settle(), then compares.
 * Serving a route again between steps replaces the earlier answer, so the steps within a test
 * depend on their order. The world's defaults store outlives the editors made from it, which is
 * how a restart is played: destroy one editor, make another on the same store. Slots ending in
 * _data supply the rows for the slot of the same name.
 */
#include "ModelTestDoubles.h"
#include "PullRequestsFixture.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A body that is not a JSON object comes back as an empty object, so a missing key then reads as
// an empty string or zero instead of crashing the test.
QJsonObject bodyOf(const RecordedRequest& request)
{
    return request.json().toObject();
}

// The agent side of the resolve flow, scripted by the test.
class ScriptedPrAgent final : public PrAgentServices {
public:
    // Runs synchronously inside the ask, before the answer is given, so whatever it changes (the
    // served workspace, running) is in place when the editor goes on.
    std::function<void()> onAsk; // runs when the agent is asked
    // The answer to the ask. With false the resolve flow ends with the error that tells the user
    // to open a chat.
    bool sends = true;
    // Read through worktreeHasActiveRun(), so a test can flip it while the flow is waiting, for
    // instance from a timer.
    bool running = false;
    int asked = 0;
    QCoro::Task<bool> askAgentToResolveConflicts(QString, GitWorkspaceState) override
    {
        // Counted before onAsk runs and whatever sends says, so asked is the number of attempts
        // and not the number of accepted requests.
        ++asked;
        if (onAsk)
            onAsk();
        co_return sends;
    }
    bool worktreeHasActiveRun(const QString&) const override { return running; }
};

} // namespace

// Lets QTest carry the function in a data column for fieldLimits. The macro has to stand at global
// scope, ahead of the addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(std::function<void(PrDraft&)>)

class PrEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no draft stored on the server, the first refresh has to build one from the open pull
    // request, taking over its title, base branch and draft flag.
    void freshEditorSeedsDraftFromGitHub()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.github = openPullRequest();
        // A pull request without a body must turn into empty text in the draft.
        workspace.github->status.body.reset();
        workspace.github->status.draft = true;
        workspace.github->baseBranch = QStringLiteral("develop");
        world.serveWorkspace(workspace);
        auto editor = world.editor();
        settle(editor->refresh(false));
        const PrEditorState& s = editor->state();
        QCOMPARE(s.draft.title, QStringLiteral("Title"));
        QCOMPARE(s.draft.body, QString());
        QVERIFY(s.draft.isDraft);
        QCOMPARE(s.draft.baseBranch, QStringLiteral("develop"));
        // Revision 0 together with the saved status: the seeded text is not yet stored as a draft,
        // but it does not count as an edit by the user either.
        QCOMPARE(s.draft.revision, 0);
        QCOMPARE(s.saveStatus, prSaveStatus::saved);
        QCOMPARE(s.metadataRevision, QStringLiteral("m1"));
        // The argument of refresh() travels as the text "false" or "true" in the query.
        QCOMPARE(world.service.lastRequest().query.queryItemValue("refresh"), QStringLiteral("false"));
    }

    // One editor goes through five answers in a row. Each step starts from the state the previous
    // one left, so the steps can't be reordered or split without rebuilding that state.
    void refreshFoldsLaterAnswers()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(2);
        workspace.github = openPullRequest();
        world.serveWorkspace(workspace);
        auto editor = world.editor();
        settle(editor->refresh(true));
        // Here a server draft exists as well as a pull request, and the server draft wins over
        // seeding from GitHub.
        QCOMPARE(editor->state().draft, *workspace.draft);

        // GitHub unreadable this time: the last known state stays.
        PrWorkspace lacking = workspace;
        lacking.github.reset();
        lacking.githubError = QStringLiteral("GitHub timed out");
        world.serveWorkspace(lacking);
        settle(editor->refresh(true));
        // The old github value and the new githubError are held side by side, so a set error does
        // not mean that github is empty.
        QCOMPARE(editor->state().workspace->github, workspace.github);
        QCOMPARE(editor->state().workspace->githubError, QStringLiteral("GitHub timed out"));

        // A new metadata revision with the same texts is adopted silently.
        workspace.github->metadataRevision = QStringLiteral("m2");
        world.serveWorkspace(workspace);
        settle(editor->refresh(true));
        QCOMPARE(editor->state().metadataRevision, QStringLiteral("m2"));
        QVERIFY(!editor->state().metadataConflict);

        // A new one whose title changed on GitHub is a metadata conflict.
        workspace.github->metadataRevision = QStringLiteral("m3");
        workspace.github->status.title = QStringLiteral("Renamed on GitHub");
        world.serveWorkspace(workspace);
        settle(editor->refresh(true));
        // The revision stays at m2, the last one adopted, while the conflict is open. Moving it to
        // m3 now would make the editor look as if it had already accepted the new title.
        QCOMPARE(editor->state().metadataRevision, QStringLiteral("m2"));
        QVERIFY(editor->state().metadataConflict);

        // Another client's revision on a clean, loaded editor.
        workspace.draft = prDraft(9, QStringLiteral("Elsewhere"));
        world.serveWorkspace(workspace);
        settle(editor->refresh(true));
        // Revision 9 is set aside as remoteDraft and the draft being shown stays at revision 2.
        // The user's text is not swapped under them, even though nothing was unsaved.
        QCOMPARE(editor->state().remoteDraft, workspace.draft);
        QCOMPARE(editor->state().saveStatus, prSaveStatus::saved);
        QCOMPARE(editor->state().draft.revision, 2);

        // Passing true takes GitHub's texts. The new title differs from the saved draft, so the
        // editor becomes dirty, and m3 is adopted now that the conflict is settled.
        editor->resolveMetadataConflict(true);
        QCOMPARE(editor->state().draft.title, QStringLiteral("Renamed on GitHub"));
        QVERIFY(editor->state().dirty);
        QCOMPARE(editor->state().metadataRevision, QStringLiteral("m3"));
    }

    void refreshFailureKeepsState_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        // Both broken replies start from a valid workspace and spoil a single key, so the error
        // can come from nothing else.
        QJsonObject lacking = prWorkspace().toJson();
        lacking.remove("draft");
        QJsonObject mistyped = prWorkspace().toJson();
        mistyped.insert("canWrite", "yes");
        // A reply that cannot be read tells the user so, never which key was wrong.
        QTest::newRow("the service refuses") << FakeReply::json(QJsonObject { { "error", "nope" } }, 500) << "nope";
        QTest::newRow("a workspace key is missing")
            << FakeReply::json(lacking)
            << QStringLiteral("Could not read the server response: The data couldn\u2019t be read because it is "
                              "missing.");
        QTest::newRow("a field has the wrong type")
            << FakeReply::json(mistyped)
            << QStringLiteral("Could not read the server response: The data couldn\u2019t be read because it "
                              "isn\u2019t in the correct format.");
    }

    void refreshFailureKeepsState()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        PrWorld world;
        world.serveWorkspace(prWorkspace());
        auto editor = world.editor();
        settle(editor->refresh(false));
        // Copied by value before the second refresh, so the comparison at the end is with the old
        // workspace and not with whatever the editor holds by then.
        const std::optional<PrWorkspace> before = editor->state().workspace;
        // Replaces the good answer on the same path. The first refresh has loaded a workspace, and
        // the failing one must leave it as it was and just set the error.
        world.service.route("GET", world.path("/pr"), reply);
        settle(editor->refresh(false));
        QCOMPARE(editor->state().error, std::optional<QString>(error));
        QVERIFY(!editor->state().refreshing);
        QCOMPARE(editor->state().workspace, before);
    }

    // Three calls lead to two requests: the first refresh, then the reload. The refresh made in
    // between is dropped, while the reload is held back until the running one has finished.
    void secondRefreshIsDroppedAndReloadWaits()
    {
        PrWorld world;
        // The delay keeps the first fetch in flight while the other two calls are made.
        world.serveWorkspace(prWorkspace(), 80);
        auto editor = world.editor();
        // A QCoro task starts running when it is called, so refreshing is already set on the next
        // line, before anything is awaited.
        QCoro::Task<> first = editor->refresh(false);
        QVERIFY(editor->state().refreshing);
        settle(editor->refresh(true)); // returns at once
        // Not even the first request has reached the service yet. Had the second refresh waited
        // for the first, at least one would be recorded here.
        QCOMPARE(world.service.requests().size(), 0);
        settle(editor->reload());
        settle(std::move(first));
        const QList<RecordedRequest> fetches = world.service.requests("GET", world.path("/pr"));
        QCOMPARE(fetches.size(), 2);
        // The reload asks the server to refresh, unlike the first call, which passed false. This
        // also shows that the second fetch is the reload and not a repeat of the first.
        QCOMPARE(fetches[1].query.queryItemValue("refresh"), QStringLiteral("true"));
    }

    // Three edits 25 ms apart have to end in one save that carries the last text.
    void autosaveCoalescesEdits()
    {
        PrWorld world;
        world.serveSaves(4);
        auto editor = world.editor();
        for (const QString& title : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") }) {
            editor->setTitle(title);
            QTest::qWait(25);
        }
        // Checked 25 ms after the last edit, so the autosave delay of the world's editor has to be
        // longer than that gap.
        QCOMPARE(world.saves().size(), 0);
        QTRY_COMPARE(world.saves().size(), 1);
        QCOMPARE(bodyOf(world.saves()[0]).value("title").toString(), QStringLiteral("abc"));
        QTRY_COMPARE(editor->state().saveStatus, prSaveStatus::saved);
        // The draft takes the revision from the save's answer, 4 here, and will expect it on the
        // next save.
        QCOMPARE(editor->state().draft.revision, 4);
        QVERIFY(!editor->state().dirty);
        // Leaves time for a surplus autosave to show up before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(world.saves().size(), 1);
    }

    // An edit made while a save is in flight must survive the answer to that save and then go out
    // in a save of its own.
    void typingDuringSaveIsSavedNext()
    {
        PrWorld world;
        world.serveSaves(7, 120);
        auto editor = world.editor();
        editor->setBody(QStringLiteral("first"));
        // The service has recorded the request but holds its reply back, so the next edit lands
        // while the save is under way.
        QTRY_COMPARE(world.saves().size(), 1);
        editor->setBody(QStringLiteral("first, then more"));
        QTRY_COMPARE(editor->state().draft.revision, 7);
        // The answer confirms "first", but the body has moved on since. Clearing dirty here would
        // lose the later text, because no second save would follow.
        QVERIFY(editor->state().dirty);
        QCOMPARE(editor->state().draft.body, QStringLiteral("first, then more"));
        QTRY_COMPARE(world.saves().size(), 2);
        // The second save builds on the revision the first one returned. Sending the older one
        // would look like a stale write.
        QCOMPARE(bodyOf(world.saves()[1]).value("expectedRevision").toInteger(), 7);
        QCOMPARE(bodyOf(world.saves()[1]).value("body").toString(), QStringLiteral("first, then more"));
        QTRY_VERIFY(!editor->state().dirty);
    }

    // After deactivate() both edits and refreshes are ignored: the title stays empty, no refresh
    // time is set and no request goes out.
    void inactiveEditorIgnoresEdits()
    {
        PrWorld world;
        world.serveWorkspace(prWorkspace());
        auto editor = world.editor();
        editor->deactivate();
        editor->setTitle(QStringLiteral("late"));
        settle(editor->refresh(true));
        QCOMPARE(editor->state().draft.title, QString());
        QVERIFY(!editor->lastRefreshAt());
        QVERIFY(world.service.requests().isEmpty());
        // The store holds an entry under the recovery key even though no edit was accepted.
        QVERIFY(world.defaults.contains(editor->recoveryKey()));
    }

    void fieldLimits_data()
    {
        // Each row changes one field of the draft and says whether an explicit save may then send
        // it. The limits are inclusive: a title of 200 and a body of 8000 pass, one more of either
        // is refused.
        QTest::addColumn<std::function<void(PrDraft&)>>("change");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty base branch")
            << std::function<void(PrDraft&)>([](PrDraft& d) { d.baseBranch.clear(); }) << false;
        QTest::newRow("title of 201") << std::function<void(PrDraft&)>([](PrDraft& d) { d.title = QString(201, 'x'); })
                                      << false;
        QTest::newRow("title of 200") << std::function<void(PrDraft&)>([](PrDraft& d) { d.title = QString(200, 'x'); })
                                      << true;
        // Each repeat is two 4-byte UTF-8 sequences and so four QChars. The title has a
        // QString::size() of 800 and still passes, which means the limit counts characters as a
        // user sees them, not UTF-16 units or code points.
        QTest::newRow("200 emoji count 200") << std::function<void(PrDraft&)>([](PrDraft& d) {
            d.title = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").repeated(200);
        }) << true;
        QTest::newRow("body of 8001") << std::function<void(PrDraft&)>([](PrDraft& d) { d.body = QString(8001, 'x'); })
                                      << false;
        QTest::newRow("body of 8000") << std::function<void(PrDraft&)>([](PrDraft& d) { d.body = QString(8000, 'x'); })
                                      << true;
        QTest::newRow("commit message of 501")
            << std::function<void(PrDraft&)>([](PrDraft& d) { d.commitMessage = QString(501, 'x'); }) << false;
    }
    void fieldLimits()
    {
        QFETCH(std::function<void(PrDraft&)>, change);
        QFETCH(bool, sent);
        PrWorld world;
        world.serveSaves();
        auto editor = world.editor();
        editor->editDraft(change);
        // A refused save is not an error of the task: it finishes with false, sends nothing and
        // leaves the fieldLimits status for the user.
        const TaskOutcome<bool> saved = settle(editor->save());
        QCOMPARE(*saved.value, sent);
        QCOMPARE(world.saves().size(), sent ? 1 : 0);
        if (!sent)
            QCOMPARE(editor->state().saveStatus, prSaveStatus::fieldLimits);
    }

    // Demo data: no client, the workspace shown locally. An edit is kept and
    // its save sends nothing, neither from the autosave nor when asked.
    void editorWithoutAClientKeepsItsEdits()
    {
        // Declared before the editor, which is given a pointer to it, so that it is destroyed
        // after the editor.
        MemoryDefaultsStore defaults;
        PrEditor editor(QStringLiteral("w1"), QStringLiteral("main"), QStringLiteral("demo|w1"), nullptr, &defaults);
        // Short enough for the 30 ms wait below to cover the autosave, so its path without a
        // client is exercised too and not just the explicit save.
        editor.autosaveDelay = std::chrono::milliseconds(5);
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(3);
        editor.showLocalWorkspace(workspace);
        editor.setTitle(QStringLiteral("Edited title"));
        QTest::qWait(30); // the autosave has run
        const TaskOutcome<bool> saved = settle(editor.save());
        // Success and value are separate here: the task ends without an exception, yet reports
        // that nothing was saved. The edit therefore stays dirty at revision 3.
        QVERIFY(saved.succeeded());
        QCOMPARE(*saved.value, false);
        QCOMPARE(editor.state().draft.title, QStringLiteral("Edited title"));
        QCOMPARE(editor.state().draft.revision, 3);
        QVERIFY(editor.state().dirty);
        QVERIFY(!editor.state().saving);
        QVERIFY(!editor.state().error);
    }

    void staleSaveRaisesDraftConflict_data()
    {
        QTest::addColumn<bool>("useRemote");
        QTest::newRow("keep this device's text") << false;
        QTest::newRow("use the other version") << true;
    }
    // The server refuses the save with 409 because its draft has moved to revision 5. The editor
    // must show both texts and send nothing more until the user picks one.
    void staleSaveRaisesDraftConflict()
    {
        QFETCH(bool, useRemote);
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(5, QStringLiteral("Theirs"));
        world.serveWorkspace(workspace);
        world.service.route("PUT", world.path("/pr/draft"), FakeReply::json(QJsonObject { { "error", "stale" } }, 409));
        auto editor = world.editor();
        editor->setTitle(QStringLiteral("Mine"));
        QCOMPARE(*settle(editor->save()).value, false);
        // The test itself never refreshes, so the other draft can only have come from a fetch the
        // editor made after the 409.
        QCOMPARE(editor->state().remoteDraft, workspace.draft);
        QCOMPARE(editor->state().saveStatus, prSaveStatus::failed);
        QCOMPARE(*settle(editor->save()).value, false); // blocked until settled
        // Still the one request from the first attempt: an open conflict stops the second save
        // before it reaches the service.
        QCOMPARE(world.saves().size(), 1);

        world.serveSaves(6);
        editor->resolveDraftConflict(useRemote);
        QVERIFY(!editor->state().remoteDraft);
        if (useRemote) {
            // Taking the other version replaces the whole draft, revision included, so nothing is
            // left to save.
            QCOMPARE(editor->state().draft, *workspace.draft);
            QVERIFY(!editor->state().dirty);
            QCOMPARE(editor->state().saveStatus, prSaveStatus::saved);
            return;
        }
        QCOMPARE(*settle(editor->save()).value, true);
        const QJsonObject body = bodyOf(world.saves().last());
        // Keeping the local text still moves the expected revision to 5, the one the conflict
        // brought in. With the old revision the server would refuse the save again.
        QCOMPARE(body.value("expectedRevision").toInteger(), 5);
        QCOMPARE(body.value("title").toString(), QStringLiteral("Mine"));
    }

    // The save fails with 503, the editor is destroyed, and a second one on the same store must
    // bring the text back as unsaved.
    void recoveryCopySurvivesRestart()
    {
        PrWorld world;
        world.service.route("PUT", world.path("/pr/draft"), FakeReply::json(QJsonObject {}, 503));
        {
            auto editor = world.editor();
            editor->setTitle(QStringLiteral("typed but unsaved"));
            QCOMPARE(*settle(editor->save()).value, false);
            QCOMPARE(editor->state().saveStatus, prSaveStatus::failed);
            // Stored with its keys in field order, the draft's own too.
            const QByteArray stored = world.defaults.dataValue(editor->recoveryKey()).value_or(QByteArray());
            // QJsonObject sorts its keys, which would put "dirty" before "draft" and "body" before
            // "revision". This prefix therefore fails if the copy is written straight from one.
            // The revision is 0 because no save has succeeded.
            QVERIFY2(stored.startsWith(R"({"draft":{"revision":0,"title":"typed but unsaved","body":"",)"),
                stored.constData());
            QVERIFY2(
                stored.endsWith(R"(},"dirty":true,"selectedScope":false,"selectedPaths":[]})"), stored.constData());
        }
        // Made without a refresh, so all the state checked below comes from the stored copy.
        auto restarted = world.editor();
        QCOMPARE(restarted->state().draft.title, QStringLiteral("typed but unsaved"));
        QVERIFY(restarted->state().dirty);
        QCOMPARE(restarted->state().saveStatus, prSaveStatus::recoveredOnDevice);

        // Another worktree of the same scope but for another user never sees it.
        PrEditor other(world.worktree, QStringLiteral("main"), QStringLiteral("https://zelmor.test|u2|o1|r1|w1"),
            world.api, &world.defaults);
        // The scope differs in its user part, u2, and so does the recovery key. Loading means that
        // no copy was found.
        QCOMPARE(other.state().saveStatus, prSaveStatus::loading);
    }

    // A copy is taken as a whole or not at all. The three broken rows end in loading, as if
    // nothing had been stored, even where the draft inside is readable.
    void unreadableRecoveryCopies_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("status");
        const QByteArray draft = QJsonDocument(prDraft(3).toJson()).toJson(QJsonDocument::Compact);
        QTest::newRow("clean copy") << QByteArray(R"({"draft":)" + draft
            + R"(,"dirty":false,"selectedScope":true,)"
              R"("selectedPaths":["a"]})")
                                    << prSaveStatus::savedOnDevice;
        // The draft is valid here, but selectedPaths is a required key, so leaving it out is
        // enough to reject the copy.
        QTest::newRow("no selected paths")
            << QByteArray(R"({"draft":)" + draft + R"(,"dirty":true,"selectedScope":false})") << prSaveStatus::loading;
        QTest::newRow("not json") << QByteArray("{draft") << prSaveStatus::loading;
        // A string where a boolean belongs is not converted; it makes the copy unreadable.
        QTest::newRow("wrong type") << QByteArray(R"({"draft":)" + draft
            + R"(,"dirty":"yes","selectedScope":false,)"
              R"("selectedPaths":[]})")
                                    << prSaveStatus::loading;
    }
    void unreadableRecoveryCopies()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, status);
        PrWorld world;
        // Must be stored before the editor is created, since the copy is read during construction.
        // The key is a fixed prefix followed by the scope, and changing either would orphan copies
        // already on devices.
        world.defaults.setValue(QStringLiteral("ZelmorPrDraft|") + world.scope, stored);
        auto editor = world.editor();
        QCOMPARE(editor->state().saveStatus, status);
        QCOMPARE(editor->state().loaded, status != prSaveStatus::loading);
        // A clean copy gives savedOnDevice, whereas the dirty one in recoveryCopySurvivesRestart
        // gives recoveredOnDevice.
        if (status == prSaveStatus::savedOnDevice) {
            QCOMPARE(editor->state().draft.revision, 3);
            QCOMPARE(editor->state().selectedPaths, QSet<QString> { "a" });
            QVERIFY(!editor->state().uncertainAction);
        }
    }

    // An operation ID belongs to one action and not to one request: a new action gets a new ID,
    // while a resend after a lost reply repeats the old one.
    void actionsCarryTheirOwnOperationIds()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(1);
        world.serveWorkspace(workspace);
        world.serveActions(QStringLiteral("completed"));
        auto editor = world.editor();
        settle(editor->refresh(false));
        QVERIFY(*settle(editor->runAction(QStringLiteral("push"), false)).value);
        // The request arrives and is recorded, but its answer is dropped. The editor can't tell
        // whether the push took place, so it has to ask again under the same ID.
        world.service.loseReplies("POST", world.path("/pr/action"), 1);
        QVERIFY(*settle(editor->runAction(QStringLiteral("push"), false)).value);
        const QList<RecordedRequest> sent = world.actions();
        // One request for the first push and two for the second.
        QCOMPARE(sent.size(), 3); // the lost reply was sent again
        const QString first = bodyOf(sent[0]).value("operationId").toString();
        // Upper-case hex without braces. QUuid's own text is lower case, so an ID passed on
        // unchanged would fail this match.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(first)
                    .hasMatch());
        QVERIFY(bodyOf(sent[1]).value("operationId").toString() != first);
        // The whole body is compared, because a resend that differed in any field would no longer
        // be the same operation.
        QCOMPARE(bodyOf(sent[2]), bodyOf(sent[1]));
        // The key must be present with an explicit null when there is no preparation; leaving it
        // out is not accepted here.
        QVERIFY(bodyOf(sent[0]).contains("preparationId"));
        QVERIFY(bodyOf(sent[0]).value("preparationId").isNull());
        QVERIFY(!editor->state().uncertainAction);
    }

    // When every attempt fails with 503, the outcome of the action is unknown. The editor records
    // it, and after a restart that action has to be finished before any other.
    void uncertainActionResumesAfterRestart()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(1);
        world.serveWorkspace(workspace);
        world.service.route("POST", world.path("/pr/action"), FakeReply::json(QJsonObject {}, 503));
        QString operationId;
        {
            auto editor = world.editor();
            settle(editor->refresh(false));
            QVERIFY(!*settle(editor->runAction(QStringLiteral("push"), false)).value);
            QVERIFY(editor->state().uncertainAction);
            operationId = editor->state().uncertainAction->operationId;
            // One call sends the request three times before giving up and leaving the action
            // recorded as uncertain.
            QCOMPARE(world.actions().size(), 3);
        }
        world.serveActions(QStringLiteral("completed"));
        // Drops the failed attempts, so the checks below see just what the restarted editor sends.
        world.service.clearRequests();
        auto restarted = world.editor();
        QCOMPARE(restarted->state().uncertainAction->operationId, operationId);
        settle(restarted->refresh(false));
        // The call asks for a commit, but the recorded push goes out under its old ID. The
        // arguments give way to the pending action.
        QVERIFY(*settle(restarted->runAction(QStringLiteral("commit"), true)).value);
        QCOMPARE(world.saves().size(), 0); // a resumed action saves nothing first
        QCOMPARE(bodyOf(world.actions().last()).value("operationId").toString(), operationId);
        QCOMPARE(bodyOf(world.actions().last()).value("action").toString(), QStringLiteral("push"));
        QVERIFY(!restarted->state().uncertainAction);
    }

    // stillRecorded says whether the action must survive as uncertain. An empty error means that
    // the error text is not checked for that row.
    void actionAnswers_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("stillRecorded");
        QTest::addColumn<QString>("error");
        QTest::newRow("running") << "running" << 200 << false << true
                                 << "The Git action is still running. Recover it before continuing.";
        // Conflicts are a definite outcome: the call returns true and the record is cleared,
        // although the merge itself is not finished.
        QTest::newRow("conflicts") << "conflicts" << 200 << true << false << QString();
        QTest::newRow("failed") << "failed" << 200 << false << false << "The Git action failed.";
        // A 409 says the server did not accept the action, so there is nothing to recover. Compare
        // the 503 in uncertainActionResumesAfterRestart, which leaves the outcome open and keeps
        // the record.
        QTest::newRow("definite refusal") << QString() << 409 << false << false << QString();
    }
    void actionAnswers()
    {
        QFETCH(QString, status);
        QFETCH(int, httpStatus);
        QFETCH(bool, result);
        QFETCH(bool, stillRecorded);
        QFETCH(QString, error);
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(1);
        world.serveWorkspace(workspace);
        if (httpStatus == 200)
            world.serveActions(status);
        else
            world.service.route(
                "POST", world.path("/pr/action"), FakeReply::json(QJsonObject { { "error", "refused" } }, httpStatus));
        auto editor = world.editor();
        settle(editor->refresh(false));
        QCOMPARE(*settle(editor->runAction(QStringLiteral("sync-base"), false)).value, result);
        QCOMPARE(editor->state().uncertainAction.has_value(), stillRecorded);
        QVERIFY(!editor->state().busy);
        if (!error.isEmpty())
            QCOMPARE(editor->state().error, error);
        if (stillRecorded) {
            // Built on the same store while the first editor is still alive. It finds the action,
            // so the record was written when the answer came and not on destruction.
            PrEditor restarted(world.worktree, "main", world.scope, world.api, &world.defaults);
            QVERIFY(restarted.state().uncertainAction);
        }
    }

    void completedCommitConsumesMessage()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(1);
        workspace.draft->commitMessage = QStringLiteral("Fix it");
        // An empty entry is enough: it makes the list of changes non-empty, so there is something
        // to commit.
        workspace.git->changes.append(FileChange {});
        world.serveWorkspace(workspace);
        world.servePreparation();
        world.serveActions(QStringLiteral("completed"), QStringLiteral("abc"));
        world.serveSaves(2);
        auto editor = world.editor();
        settle(editor->refresh(false));
        settle(editor->commit());
        QCOMPARE(bodyOf(world.actions().last()).value("action").toString(), QStringLiteral("commit-push"));
        // The commit flow prepares first and passes that preparation's ID on with the action.
        QCOMPARE(bodyOf(world.actions().last()).value("preparationId").toString(), QStringLiteral("prep1"));
        // The message is used up once the commit completes, so it can't be reused by accident for
        // the next one. Clearing it changes the draft, which is why the editor ends dirty.
        QCOMPARE(editor->state().draft.commitMessage, QString());
        QVERIFY(editor->state().dirty);
        QVERIFY(!editor->state().runningFlow);
    }

    void createStopsWithoutText()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        world.serveWorkspace(workspace);
        // A body of blanks alone must count as missing. The generated title is still taken over,
        // so the flow stops for want of a description.
        world.servePreparation(QStringLiteral("Generated title"), QStringLiteral("   "));
        world.serveSaves();
        auto editor = world.editor();
        settle(editor->refresh(false));
        settle(editor->createPullRequest(true));
        QCOMPARE(editor->state().draft.title, QStringLiteral("Generated title"));
        QVERIFY(editor->state().draft.isDraft);
        QCOMPARE(editor->state().error, QStringLiteral("Add a PR title and description before creating the PR."));
        QVERIFY(world.actions().isEmpty());
        const QJsonObject preparation = bodyOf(world.service.requests("POST", world.path("/pr/prepare")).last());
        QVERIFY(preparation.value("generate").toBool());
        // Compared as a QJsonValue because toBool() would also give false for a missing key, and
        // the key has to be sent.
        QCOMPARE(preparation.value("inferCommitConvention"), QJsonValue(false));
        QVERIFY(!preparation.contains("model") && !preparation.contains("providerId"));
    }

    void mergeSendsForceOnlyWhenForced_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("normal") << false;
        QTest::newRow("forced") << true;
    }
    void mergeSendsForceOnlyWhenForced()
    {
        QFETCH(bool, force);
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.github = openPullRequest();
        // A required review blocks a normal merge, which gives the forced row something to
        // override.
        if (force)
            workspace.github->reviewDecision = QStringLiteral("REVIEW_REQUIRED"); // a blocker the user overrides
        world.serveWorkspace(workspace);
        world.service.route("POST", world.path("/pull-request/merge"),
            FakeReply::json(QJsonObject { { "merged", true }, { "message", "ok" } }));
        auto editor = world.editor();
        settle(editor->refresh(false));
        if (force) {
            settle(editor->merge(false)); // refused: a blocker
            QVERIFY(world.service.requests("POST", world.path("/pull-request/merge")).isEmpty());
        }
        settle(editor->merge(force));
        const QList<RecordedRequest> merges = world.service.requests("POST", world.path("/pull-request/merge"));
        QCOMPARE(merges.size(), 1);
        const QJsonObject body = bodyOf(merges[0]);
        QCOMPARE(body.value("expectedHeadSha").toString(), QStringLiteral("h1"));
        // The force key is left out of a normal merge altogether instead of being sent as false.
        QCOMPARE(body.contains("force"), force);
        if (force)
            QCOMPARE(body.value("force"), QJsonValue(true));
        QVERIFY(!editor->state().busy && !editor->state().runningFlow);
        // One fetch from the explicit refresh and one after the merge. The refused attempt in the
        // forced row adds none.
        QCOMPARE(world.service.requests("GET", world.path("/pr")).size(), 2); // refreshed after merging
    }

    // This failure code leaves the update half settled, so the editor keeps it as uncertain.
    // Publishing again must repeat the same operation instead of starting a new one.
    void metadataUpdateKeepsItsIdAfterDraftStateFailure()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.draft = prDraft(1);
        workspace.github = openPullRequest();
        world.serveWorkspace(workspace);
        world.serveSaves(2);
        world.service.route("PATCH", world.path("/pr"),
            FakeReply::json(QJsonObject { { "error", "draft state" }, { "code", "pr_draft_state_failed" } }, 422));
        auto editor = world.editor();
        settle(editor->refresh(false));
        editor->setTitle(QStringLiteral("New title"));
        settle(editor->publishMetadata());
        QVERIFY(editor->state().uncertainMetadata);
        // Copied now because the record is cleared once the second attempt succeeds.
        const QString id = editor->state().uncertainMetadata->operationId;
        PrGitHub published = *workspace.github;
        published.metadataRevision = QStringLiteral("m2");
        world.service.route("PATCH", world.path("/pr"), FakeReply::json(published.toJson()));
        settle(editor->publishMetadata());
        const QList<RecordedRequest> updates = world.service.requests("PATCH", world.path("/pr"));
        QCOMPARE(updates.size(), 2);
        QCOMPARE(bodyOf(updates[1]).value("operationId").toString(), id);
        // Still m1: the failed attempt did not advance the revision. It moves to m2 when the
        // successful reply delivers it.
        QCOMPARE(bodyOf(updates[1]).value("expectedMetadataRevision").toString(), QStringLiteral("m1"));
        QVERIFY(!editor->state().uncertainMetadata);
        QCOMPARE(editor->state().metadataRevision, QStringLiteral("m2"));
    }

    // The workspace reports a failed push, OP-1, that could be recovered. Trying this while
    // another task runs must do nothing, not even record the action as uncertain.
    void recoverWhileBusyChangesNothing()
    {
        PrWorld world;
        PrWorkspace workspace = prWorkspace();
        workspace.operation = prOperation(QStringLiteral("OP-1"), QStringLiteral("push"), QStringLiteral("failed"));
        world.serveWorkspace(workspace);
        // The delay holds the preparation open long enough for the recovery attempt to fall inside
        // it.
        world.service.route("POST", world.path("/pr/prepare"), FakeReply::json(QJsonObject {}, 500).withDelay(100));
        world.serveActions(QStringLiteral("completed"));
        auto editor = world.editor();
        settle(editor->refresh(false));
        QCoro::Task<bool> busy = editor->prepare(false, std::nullopt, true);
        QVERIFY(editor->state().busy);
        settle(editor->recoverOperation());
        QVERIFY(!editor->state().uncertainAction);
        settle(std::move(busy));
        // With the editor free again, the same call now resends the push under the server's ID,
        // OP-1.
        settle(editor->recoverOperation());
        QCOMPARE(bodyOf(world.actions().last()).value("operationId").toString(), QStringLiteral("OP-1"));
    }

    // Plays the whole flow through changing replies: conflicts are served, the agent is asked and
    // clears them, continue-sync finishes the merge, and the commit this leaves is pushed.
    void resolveFlowHandsConflictsToTheAgent()
    {
        PrWorld world;
        PrWorkspace conflicted = prWorkspace();
        conflicted.git->sync = PrSync { QStringLiteral("S1"), QStringLiteral("main"), QStringLiteral("h0") };
        conflicted.git->conflicts = { QStringLiteral("a.txt") };
        world.serveWorkspace(conflicted);
        world.servePreparation();
        world.serveSaves(1);
        ScriptedPrAgent agent;
        agent.onAsk = [&] {
            agent.running = true;
            PrWorkspace resolved = prWorkspace();
            // The sync stays open while the conflicts are gone. That combination tells the editor
            // to continue the merge instead of asking the agent again.
            resolved.git->sync = conflicted.git->sync;
            world.serveWorkspace(resolved);
            // Ends the agent's run 50 ms later, while settle() is running the event loop. Until
            // then the flow has to wait, although the served workspace is already free of
            // conflicts.
            QTimer::singleShot(50, [&] { agent.running = false; });
        };
        world.service.route("POST", world.path("/pr/action"), [&](const RecordedRequest& request) {
            const QJsonObject body = request.json().toObject();
            if (body.value("action").toString() == QLatin1String("continue-sync")) {
                PrWorkspace finished = prWorkspace();
                // One commit ahead of the remote gives the flow its reason to push after
                // continue-sync.
                finished.git->ahead = 1;
                world.serveWorkspace(finished);
            }
            // Echoes the ID and action of the request, so that the answer matches the operation
            // the editor is waiting for.
            PrOperation op = prOperation(
                body.value("operationId").toString(), body.value("action").toString(), QStringLiteral("completed"));
            return FakeReply::json(op.toJson());
        });
        auto editor = world.editor();
        bool sawWaiting = false;
        // waitingForAgent is true just in the middle of the flow and false again at the end, so it
        // has to be sampled on each change.
        connect(editor.get(), &PrEditor::changed, this, [&] { sawWaiting |= editor->state().waitingForAgent; });
        settle(editor->resolveConflicts(&agent));
        QCOMPARE(agent.asked, 1);
        QVERIFY(sawWaiting);
        QStringList actions;
        for (const RecordedRequest& request : world.actions())
            actions << bodyOf(request).value("action").toString();
        QVERIFY2(actions == QStringList({ "continue-sync", "push" }),
            qPrintable(actions.join(',') + QLatin1Char(' ') + editor->state().error.value_or(QString())));
        QVERIFY(!editor->state().runningFlow && !editor->state().waitingForAgent);
    }

    void resolveFlowGivesUpAfterTwoAttempts()
    {
        PrWorld world;
        PrWorkspace conflicted = prWorkspace();
        conflicted.git->sync = PrSync { QStringLiteral("S1"), QStringLiteral("main"), QStringLiteral("h0") };
        conflicted.git->conflicts = { QStringLiteral("a.txt") };
        world.serveWorkspace(conflicted);
        ScriptedPrAgent agent; // never seen working: each wait lasts the grace period
        auto editor = world.editor();
        settle(editor->resolveConflicts(&agent));
        // The conflicts stay in every answer, so the flow asks a second time and then hands over
        // to the user without sending any Git action.
        QCOMPARE(agent.asked, 2);
        QCOMPARE(editor->state().error,
            QStringLiteral("The agent couldn't resolve every conflict. Review them, then choose Resolve again."));
        QVERIFY(world.actions().isEmpty());

        // The same editor starts again with an agent that can't take the request. The new error
        // must replace the one from the run before.
        agent.sends = false;
        settle(editor->resolveConflicts(&agent));
        QCOMPARE(editor->state().error,
            QStringLiteral("Open a chat in this workspace so the agent can resolve the conflicts."));
    }

    // With no sync open and no conflicts, the flow begins by merging the base branch. The
    // workspace is still clean afterwards, so the agent is not needed and the flow ends after that
    // one action.
    void cleanBranchMergesBaseFirst()
    {
        PrWorld world;
        world.serveWorkspace(prWorkspace());
        world.serveActions(QStringLiteral("completed"));
        ScriptedPrAgent agent;
        auto editor = world.editor();
        settle(editor->resolveConflicts(&agent));
        QCOMPARE(world.actions().size(), 1);
        QCOMPARE(bodyOf(world.actions()[0]).value("action").toString(), QStringLiteral("sync-base"));
        QCOMPARE(agent.asked, 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after the
// definition; without it the meta-object code would be missing at link time.
ZELMOR_REGISTER_TEST(PrEditorTest)
#include "tst_PrEditor.moc"
