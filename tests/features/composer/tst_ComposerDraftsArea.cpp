/*
 * Checks which composer key is current, what the drafts store keeps under each kind of key, and
 * which events drop it again. Every test builds its own World, drives the model's areas directly
 * without a view, and reads the result back by key. Keys come in three forms: a bare chat id such
 * as "c1", "draft:w1" (or "draft:w1#2" after two prepared openings), and "handoff:w1:c1". Tests
 * set the open and shown state in WorktreesArea before they park, because draft and hand-off keys
 * take content only while their tab is open, whereas chat keys need nothing open.
 */
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/composer/ComposerDraftsArea.h"
#include "features/organisation/OrganisationArea.h"
#include "features/workspace/WorkspaceTabsArea.h"
#include "features/worktrees/WorktreeWorkspace.h"
#include "features/worktrees/WorktreesArea.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

using Parked = ParkedComposer;

ProviderSelection selectionWithModel(const QString& provider, const QString& model)
{
    ProviderSelection value;
    value.providerId.rawValue = provider;
    value.model = model;
    return value;
}

// Attachments stand in as the composer's opaque items.
QVariantList items(const QStringList& names)
{
    QVariantList list;
    for (const QString& name : names)
        list << name;
    return list;
}

// Reverses items() in the same order, so attachment lists can be compared as plain string lists
// and a failing comparison prints readable names.
QStringList names(const QVariantList& list)
{
    QStringList result;
    for (const QVariant& item : list)
        result << item.toString();
    return result;
}

// A signed-in model with worktrees "w1" and "w2" and chats "c1", "c2" of w1.
struct World {
    explicit World(bool demo = false)
    {
        // The flag is captured by value and applied while the model's inputs are prepared, so demo
        // mode is fixed before the model exists and cannot be switched on later in a test.
        model = fixture.makeModel([demo](AppModel::Inputs& inputs) { inputs.isDemo = demo; });
        Org org;
        org.id = QStringLiteral("o1");
        model->area<OrganisationArea>().setSelectedOrg(org);
        QMap<QString, QList<Chat>> chats;
        chats[QStringLiteral("w1")] = { chat(QStringLiteral("c1")), chat(QStringLiteral("c2")) };
        model->area<ChatsArea>().setChatsByWorktree(chats);
    }

    WorktreesArea& worktrees() { return model->area<WorktreesArea>(); }
    ComposerDraftsArea& drafts() { return model->area<ComposerDraftsArea>(); }

    // The provider is "codex" with an empty model. Since worktreeId defaults to "w1", selectChat
    // always selects a chat of w1, whatever id it is given.
    static Chat chat(const QString& id, const QString& worktreeId = QStringLiteral("w1"))
    {
        Chat value;
        value.id = id;
        value.worktreeId = worktreeId;
        value.orgId = QStringLiteral("o1");
        value.provider = selectionWithModel(QStringLiteral("codex"), QString());
        return value;
    }
    void selectWorktree(const QString& id)
    {
        Worktree value;
        value.id = id;
        value.orgId = QStringLiteral("o1");
        worktrees().setSelectedWorktree(value);
    }
    void selectChat(const std::optional<QString>& id)
    {
        model->area<ChatsArea>().setSelectedChat(id ? std::optional<Chat>(chat(*id)) : std::nullopt);
    }
    // Shows the worktree's new-chat draft (which opens its tab).
    void showDraft(const std::optional<QString>& worktreeId)
    {
        // The id has to be set first: markDraftChatOpen takes no argument and works from the draft
        // that is showing. Passing nullopt hides the draft but leaves tabs opened earlier open,
        // which the closing test relies on.
        worktrees().setDraftWorktreeId(worktreeId);
        model->area<WorktreesArea>().markDraftChatOpen();
    }
    // With show set to false the hand-off is open but not on screen. That is enough for its key to
    // accept content, and it leaves composerKey untouched.
    void openHandoff(const QString& worktreeId, const QString& chatId, bool show = true)
    {
        const DraftHandoffState state { worktreeId, chatId };
        worktrees().noteHandoffOpen(state);
        if (show)
            worktrees().setDraftHandoff(state);
    }
    // Opens the worktree's draft with prepared content until its generation
    // reaches `generation`, keeping what is parked there and its review mark.
    void setGeneration(const QString& worktreeId, qint64 generation)
    {
        // Each seeding raises the generation by one, so going from 1 to 3 takes two passes. A
        // worktree without an entry counts as 0, and one already at or above the target is left
        // alone. The loop ends only because seedDraftChat advances the counter.
        while (drafts().draftChatGenerations().value(worktreeId, 0) < generation) {
            // Must be read before seeding. Seeding moves draftKey from, say, "draft:w1#1" to
            // "draft:w1#2", and the content under the old key can no longer be read afterwards.
            const std::optional<Parked> kept = drafts().parkedComposer(drafts().draftKey(worktreeId));
            drafts().seedDraftChat(
                worktreeId, kept.value_or(Parked {}), drafts().reviewDraftWorktreeIds().contains(worktreeId));
        }
    }
    std::optional<Parked> parked(const QString& key) { return drafts().parkedComposer(key); }

    ModelFixture fixture;
    // Declared after the fixture that builds it, so it is destroyed first.
    std::unique_ptr<AppModel> model;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Because Q_OBJECT stands in a .cpp file, the .moc include at the end has to stay.
class ComposerDraftsAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the order of precedence: chat, then hand-off, then new-chat draft, then "none".
    // The last row has generation 3 but shows no draft, so prepared openings alone do not make a
    // draft key current.
    void composerKeyFollowsWhatIsShown_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("handoff");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<QString>("key");
        QTest::newRow("a chat wins over both drafts") << true << true << true << qint64(0) << QStringLiteral("c1");
        QTest::newRow("a hand-off wins over the new-chat draft")
            << false << true << true << qint64(0) << QStringLiteral("handoff:w1:c2");
        QTest::newRow("draft without generations") << false << false << true << qint64(0) << QStringLiteral("draft:w1");
        QTest::newRow("draft after one prepared opening")
            << false << false << true << qint64(1) << QStringLiteral("draft:w1#1");
        QTest::newRow("nothing shown") << false << false << false << qint64(3) << QStringLiteral("none");
    }

    void composerKeyFollowsWhatIsShown()
    {
        QFETCH(bool, chat);
        QFETCH(bool, handoff);
        QFETCH(bool, draft);
        QFETCH(qint64, generation);
        QFETCH(QString, key);
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        // The generation is raised before the draft is shown, so the key is built from the final
        // count: generation 1 gives "draft:w1#1", while 0 gives "draft:w1" with no suffix.
        if (generation)
            world.setGeneration(QStringLiteral("w1"), generation);
        if (draft)
            world.showDraft(QStringLiteral("w1"));
        if (handoff)
            world.openHandoff(QStringLiteral("w1"), QStringLiteral("c2"));
        if (chat)
            world.selectChat(QStringLiteral("c1"));
        QCOMPARE(world.drafts().composerKey(), key);
    }

    // A draft key names its worktree only if its suffix equals the current generation. At
    // generation 2, "draft:w1#2" reads back as w1, while "draft:w1#1" and the plain "draft:w1"
    // give nothing. Generation 0 is written without a suffix, so "#0" is refused even when the
    // counter is 0.
    void draftKeysReadBackOnlyWhileCurrent_data()
    {
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("worktree"); // "-": no draft
        QTest::newRow("plain key, no generation") << qint64(0) << QStringLiteral("draft:w1") << QStringLiteral("w1");
        QTest::newRow("generation key") << qint64(2) << QStringLiteral("draft:w1#2") << QStringLiteral("w1");
        QTest::newRow("older generation") << qint64(2) << QStringLiteral("draft:w1#1") << QStringLiteral("-");
        QTest::newRow("plain key after a prepared opening")
            << qint64(2) << QStringLiteral("draft:w1") << QStringLiteral("-");
        QTest::newRow("generation zero never shows")
            << qint64(0) << QStringLiteral("draft:w1#0") << QStringLiteral("-");
        QTest::newRow("chat key") << qint64(0) << QStringLiteral("w1") << QStringLiteral("-");
        QTest::newRow("hand-off key") << qint64(0) << QStringLiteral("handoff:w1:c1") << QStringLiteral("-");
    }

    void draftKeysReadBackOnlyWhileCurrent()
    {
        QFETCH(qint64, generation);
        QFETCH(QString, key);
        QFETCH(QString, worktree);
        World world;
        if (generation)
            world.setGeneration(QStringLiteral("w1"), generation);
        // parseDraftKey returns an optional. "-" replaces an empty one so that both outcomes fit
        // the single worktree column.
        QCOMPARE(world.drafts().parseDraftKey(key).value_or(QStringLiteral("-")), worktree);
    }

    // A chat entry drops the selection it is handed: "claude" goes in and an empty optional comes
    // out. The text is stored untrimmed, so the leading spaces and the final newline must survive.
    void chatComposersKeepTextAndAttachmentsButNoSelection()
    {
        World world;
        world.drafts().parkComposer(
            { QStringLiteral("  half a thought\n"), selectionWithModel(QStringLiteral("claude"), {}),
                items({ QStringLiteral("a.png") }) },
            QStringLiteral("c1"));
        const std::optional<Parked> parked = world.parked(QStringLiteral("c1"));
        QVERIFY(parked);
        QCOMPARE(parked->text, QStringLiteral("  half a thought\n"));
        QVERIFY(!parked->selection);
        QCOMPARE(names(parked->attachments), QStringList { QStringLiteral("a.png") });
        QVERIFY(!world.parked(QStringLiteral("c2")));
    }

    void blankChatComposers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("kept");
        QTest::newRow("blank text, no attachment: entry removed") << QStringLiteral(" \n\t ") << QStringList() << false;
        QTest::newRow("no text, one attachment: kept")
            << QString() << QStringList { QStringLiteral("notes.txt") } << true;
    }

    void blankChatComposers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, attachments);
        QFETCH(bool, kept);
        World world;
        // Something is parked first so that the blank row proves an existing entry is removed, and
        // not merely that a blank one is never written. In the other row the same step shows that
        // the new content replaces the old.
        world.drafts().parkComposer({ QStringLiteral("earlier"), std::nullopt, {} }, QStringLiteral("c1"));
        world.drafts().parkComposer({ text, std::nullopt, items(attachments) }, QStringLiteral("c1"));
        const std::optional<Parked> parked = world.parked(QStringLiteral("c1"));
        QCOMPARE(parked.has_value(), kept);
        if (kept) {
            QCOMPARE(parked->text, text);
            QCOMPARE(names(parked->attachments), attachments);
        }
    }

    // Hand-off entries follow other rules than chat entries: the selection is kept and attachments
    // are dropped. Text alone decides whether there is an entry, so blank text with "a.png" clears
    // it, where a chat would keep it.
    void handoffComposersKeepTextAndSelectionOnlyWhileOpen()
    {
        World world;
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c1"), false);
        const QString key = QStringLiteral("handoff:w1:c1");
        world.drafts().parkComposer(
            { QStringLiteral("continue here"), selectionWithModel(QStringLiteral("claude"), QStringLiteral("opus")),
                items({ QStringLiteral("a.png") }) },
            key);
        std::optional<Parked> parked = world.parked(key);
        QVERIFY(parked);
        QCOMPARE(parked->text, QStringLiteral("continue here"));
        QVERIFY(parked->selection == selectionWithModel(QStringLiteral("claude"), QStringLiteral("opus")));
        QVERIFY(parked->attachments.isEmpty());

        // A blank text clears the entry, attachments or not.
        world.drafts().parkComposer({ QStringLiteral("  "), std::nullopt, items({ QStringLiteral("a.png") }) }, key);
        QVERIFY(!world.parked(key));

        // A draft whose tab is closed keeps nothing.
        world.drafts().closeHandoffDraft(QStringLiteral("w1"), QStringLiteral("c1"));
        world.drafts().parkComposer({ QStringLiteral("late"), std::nullopt, {} }, key);
        QVERIFY(!world.parked(key));
    }

    // The part after "handoff:" is split once into worktree and chat, with empty leading pieces
    // skipped. "handoff::w1:c1" therefore still means w1 and c1, but "handoff:w1::c1" means w1 and
    // the chat ":c1". Keys that do not yield two non-empty pieces store nothing.
    void handoffKeyShapes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("landsOnTheDraft");
        QTest::newRow("canonical") << QStringLiteral("handoff:w1:c1") << true;
        QTest::newRow("leading empty pieces dropped") << QStringLiteral("handoff::w1:c1") << true;
        QTest::newRow("only one split: the rest is the chat") << QStringLiteral("handoff:w1::c1") << false;
        QTest::newRow("one piece") << QStringLiteral("handoff:w1") << false;
        QTest::newRow("empty chat piece") << QStringLiteral("handoff:w1:") << false;
        QTest::newRow("empty worktree piece") << QStringLiteral("handoff::c1") << false;
    }

    void handoffKeyShapes()
    {
        QFETCH(QString, key);
        QFETCH(bool, landsOnTheDraft);
        World world;
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c1"), false);
        // A hand-off for the odd chat id ":c1" is opened as well. The key "handoff:w1::c1" then
        // has an open draft of its own, so its row shows that the text goes elsewhere and not just
        // that it was refused.
        world.openHandoff(QStringLiteral("w1"), QStringLiteral(":c1"), false);
        world.drafts().parkComposer({ QStringLiteral("text"), std::nullopt, {} }, key);
        QCOMPARE(world.parked(QStringLiteral("handoff:w1:c1")).has_value(), landsOnTheDraft);
        // A key of the hand-off prefix is never a chat's key.
        QVERIFY(!world.parked(key.mid(8)));
        // A malformed hand-off key must not fall through to the chat rules, which need no open tab
        // and would store the text under some id. The checks cover the key without its 8-character
        // prefix, such as "w1:c1", and the bare ids.
        QVERIFY(!world.parked(QStringLiteral("c1")));
        QVERIFY(!world.parked(QStringLiteral("w1")));
    }

    void draftComposersKeepEverythingWhileOpen()
    {
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        world.showDraft(QStringLiteral("w1"));
        // The text is left empty on purpose: a draft entry is kept for its selection and
        // attachments alone, and unlike chat and hand-off entries it keeps both of them.
        const Parked everything { QString(), selectionWithModel(QStringLiteral("claude"), QStringLiteral("opus")),
            items({ QStringLiteral("a.png"), QStringLiteral("b.txt") }) };
        world.drafts().parkComposer(everything, QStringLiteral("draft:w1"));
        std::optional<Parked> parked = world.parked(QStringLiteral("draft:w1"));
        QVERIFY(parked);
        QVERIFY(parked->selection == everything.selection);
        QCOMPARE(names(parked->attachments), names(everything.attachments));

        // Even empty content is kept for an open draft.
        world.drafts().parkComposer({}, QStringLiteral("draft:w1"));
        QVERIFY(world.parked(QStringLiteral("draft:w1")));

        // A worktree whose draft tab is not open keeps nothing.
        world.drafts().parkComposer(everything, QStringLiteral("draft:w2"));
        QVERIFY(!world.parked(QStringLiteral("draft:w2")));
    }

    // Covers a composer that still holds the key of an earlier opening. Once the generation moves
    // on, whatever it parks under that key must not reach the draft now open.
    void generationBumpIgnoresTheOldKey()
    {
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        world.setGeneration(QStringLiteral("w1"), 1);
        world.showDraft(QStringLiteral("w1"));
        world.drafts().parkComposer({ QStringLiteral("prepared"), std::nullopt, {} }, QStringLiteral("draft:w1#1"));

        // The spy is created after generation 1 was reached, so the count of 1 belongs to the
        // single step to generation 2.
        QSignalSpy generations(&world.drafts(), &ComposerDraftsArea::draftChatGenerationsChanged);
        // The helper reads "prepared" under "#1" and seeds it again, which is why the text is
        // expected under "#2" below although nothing was parked there directly.
        world.setGeneration(QStringLiteral("w1"), 2);
        QCOMPARE(generations.count(), 1);
        QCOMPARE(world.drafts().composerKey(), QStringLiteral("draft:w1#2"));
        // The composer's late attempt under the old key changes nothing.
        world.drafts().parkComposer({ QStringLiteral("typed before"), std::nullopt, {} }, QStringLiteral("draft:w1#1"));
        QVERIFY(!world.parked(QStringLiteral("draft:w1#1")));
        QCOMPARE(world.parked(QStringLiteral("draft:w1#2"))->text, QStringLiteral("prepared"));
    }

    // The sent text is "fix it" in every row. Parked text is compared without its surrounding
    // blanks, so " fix it \n" counts as sent, while "fix it, and the tests" was changed meanwhile
    // and stays. If attachments are to be kept, only the text is cleared, and the entry goes once
    // nothing is left in it.
    void releaseAfterASend_data()
    {
        QTest::addColumn<QString>("parkedText");
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<bool>("keepAttachments");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("left"); // "-": entry gone; else "text|attachments"
        QTest::newRow("sent text removes the entry")
            << QStringLiteral(" fix it \n") << QStringList { QStringLiteral("a.png") } << false << QStringLiteral("c1")
            << QStringLiteral("-");
        QTest::newRow("kept attachments stay without text")
            << QStringLiteral("fix it") << QStringList { QStringLiteral("a.png") } << true << QStringLiteral("c1")
            << QStringLiteral("|a.png");
        QTest::newRow("nothing to keep removes the entry")
            << QStringLiteral("fix it") << QStringList() << true << QStringLiteral("c1") << QStringLiteral("-");
        QTest::newRow("new text typed meanwhile stays")
            << QStringLiteral("fix it, and the tests") << QStringList() << false << QStringLiteral("c1")
            << QStringLiteral("fix it, and the tests|");
        QTest::newRow("draft keys are not released") << QStringLiteral("fix it") << QStringList() << false
                                                     << QStringLiteral("draft:c1") << QStringLiteral("fix it|");
        QTest::newRow("hand-off keys are not released") << QStringLiteral("fix it") << QStringList() << false
                                                        << QStringLiteral("handoff:w1:c1") << QStringLiteral("fix it|");
    }

    void releaseAfterASend()
    {
        QFETCH(QString, parkedText);
        QFETCH(QStringList, attachments);
        QFETCH(bool, keepAttachments);
        QFETCH(QString, key);
        QFETCH(QString, left);
        World world;
        // The content is parked under "c1" in each row and only the key being released varies.
        // "draft:c1" and "handoff:w1:c1" both contain that id, so these rows fail if the chat id
        // is picked out of a longer key.
        world.drafts().parkComposer({ parkedText, std::nullopt, items(attachments) }, QStringLiteral("c1"));
        // The second chat holds exactly the sent text, so a release that matched on text and
        // ignored the key would be caught by the last check.
        world.drafts().parkComposer({ QStringLiteral("fix it"), std::nullopt, {} }, QStringLiteral("c2"));
        world.drafts().releaseSentParkedComposer(key, QStringLiteral("fix it"), keepAttachments);
        const std::optional<Parked> parked = world.parked(QStringLiteral("c1"));
        // Writes the entry as text, a bar and the comma-joined names: an entry with no text and
        // one file becomes "|a.png", and a missing entry becomes "-".
        QCOMPARE(parked ? parked->text + u'|' + names(parked->attachments).join(u',') : QStringLiteral("-"), left);
        // Only the chat the text was sent to is released.
        QVERIFY(world.parked(QStringLiteral("c2")));
    }

    void closingTheDraftChatDropsItsBookkeeping()
    {
        World world;
        // Both tab queries and closeDraftChat work on the selected worktree. Without this
        // selection they would have no worktree to refer to once the draft is hidden.
        world.selectWorktree(QStringLiteral("w1"));
        // Prepared reviews of w1 (generation 1) and w2.
        world.drafts().seedDraftChat(QStringLiteral("w1"), { QStringLiteral("draft"), std::nullopt, {} }, true);
        // The second worktree gets a review mark too, so that closing the draft of w1 can be seen
        // to remove one mark and not the whole set.
        world.drafts().seedDraftChat(QStringLiteral("w2"), {}, true);
        world.showDraft(QStringLiteral("w1"));
        QCOMPARE(world.parked(QStringLiteral("draft:w1#1"))->text, QStringLiteral("draft"));
        // The worktree shows a chat, not its draft.
        world.showDraft(std::nullopt);
        world.selectChat(QStringLiteral("c1"));
        QVERIFY(workspaceTabs(*world.model).selectedWorktreeHasDraftChat());
        QVERIFY(workspaceTabs(*world.model).selectedWorktreeHasReviewDraft());

        // The draft is closed while a chat is on screen, so the worktree has to come from the
        // selection and not from draftWorktreeId, which is already empty here.
        workspaceTabs(*world.model).closeDraftChat();
        QVERIFY(!world.worktrees().draftWorktreeId());
        QVERIFY(!workspaceTabs(*world.model).selectedWorktreeHasDraftChat());
        QVERIFY(!workspaceTabs(*world.model).selectedWorktreeHasReviewDraft());
        QCOMPARE(world.drafts().reviewDraftWorktreeIds(), QSet<QString> { QStringLiteral("w2") });
        QVERIFY(!world.worktrees().session().draftFrontWorktreeIds.contains(QStringLiteral("w1")));
        QVERIFY(!world.parked(QStringLiteral("draft:w1#1")));
        // The counter outlives the tab. The next prepared opening becomes "#2", so content parked
        // late under "draft:w1#1" cannot turn up in it.
        QCOMPARE(world.drafts().draftChatGenerations().value(QStringLiteral("w1")), qint64(1));

        // With the draft showing, closing also hides it.
        world.selectChat(std::nullopt);
        world.showDraft(QStringLiteral("w1"));
        workspaceTabs(*world.model).closeDraftChat();
        QVERIFY(!world.worktrees().draftWorktreeId());
        QCOMPARE(world.drafts().composerKey(), QStringLiteral("none"));
    }

    void closingAHandoffDraftDropsItsContentButNotTheShownDraft()
    {
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c1"));
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c2"), false);
        // Puts the hand-off into frontHandoffByWorktree, so the check after closing has an entry
        // whose removal it can observe.
        world.worktrees().parkHandoffInFront({ QStringLiteral("w1"), QStringLiteral("c1") });
        world.drafts().parkComposer({ QStringLiteral("one"), std::nullopt, {} }, QStringLiteral("handoff:w1:c1"));
        world.drafts().parkComposer({ QStringLiteral("two"), std::nullopt, {} }, QStringLiteral("handoff:w1:c2"));

        world.drafts().closeHandoffDraft(QStringLiteral("w1"), QStringLiteral("c1"));
        QVERIFY(!world.parked(QStringLiteral("handoff:w1:c1")));
        QVERIFY(world.parked(QStringLiteral("handoff:w1:c2")));
        QVERIFY(!world.worktrees().session().frontHandoffByWorktree.contains(QStringLiteral("w1")));
        // closeHandoffDraft drops the parked content and the front marker but leaves draftHandoff
        // as it was, so the source chat can still be looked up. Hiding the hand-off is a separate
        // step, which dismissDraft takes below.
        QVERIFY(world.worktrees().draftHandoff() == DraftHandoffState({ QStringLiteral("w1"), QStringLiteral("c1") }));
        QCOMPARE(world.model->area<ChatsArea>().handoffSourceChat()->id, QStringLiteral("c1"));

        // Dismissing closes the hand-off on show and hides every draft.
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c2"));
        workspaceTabs(*world.model).dismissDraft();
        QVERIFY(!world.parked(QStringLiteral("handoff:w1:c2")));
        // The hand-off for c2 was noted as open twice, once hidden and once shown. A single
        // dismissal still has to leave no open hand-offs.
        QVERIFY(world.worktrees().session().openHandoffs.isEmpty());
        QCOMPARE(world.drafts().composerKey(), QStringLiteral("none"));
        QVERIFY(!world.model->area<ChatsArea>().handoffSourceChat());
    }

    void clearingAWorktreesWorkspaceDropsOnlyItsDrafts()
    {
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        world.showDraft(QStringLiteral("w1"));
        world.showDraft(QStringLiteral("w2"));
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c1"), false);
        // "c9" is not among the model's chats. Parking depends on the hand-off being open, not on
        // its source chat being loaded.
        world.openHandoff(QStringLiteral("w2"), QStringLiteral("c9"), false);
        for (const QString& key : { QStringLiteral("draft:w1"), QStringLiteral("draft:w2"),
                 QStringLiteral("handoff:w1:c1"), QStringLiteral("handoff:w2:c9"), QStringLiteral("c1") })
            world.drafts().parkComposer({ QStringLiteral("text"), std::nullopt, {} }, key);

        clearWorktreeWorkspace(*world.model, QStringLiteral("w1"));
        QVERIFY(!world.parked(QStringLiteral("draft:w1")));
        QVERIFY(!world.parked(QStringLiteral("handoff:w1:c1")));
        QVERIFY(!world.model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(QStringLiteral("w1")));
        QVERIFY(world.parked(QStringLiteral("draft:w2")));
        QVERIFY(world.parked(QStringLiteral("handoff:w2:c9")));
        // "c1" belongs to the cleared worktree, yet its parked text stays: clearing covers the
        // new-chat and hand-off drafts, not what was typed into existing chats.
        QVERIFY(world.parked(QStringLiteral("c1")));
    }

    void creatingAChatFromTheDraftDiscardsTheParkedDraft()
    {
        World world(true);
        world.selectWorktree(QStringLiteral("w1"));
        world.showDraft(QStringLiteral("w1"));
        // A prepared review left in the draft.
        world.drafts().seedDraftChat(QStringLiteral("w1"), { QStringLiteral("left over"), std::nullopt, {} }, true);
        QVERIFY(world.parked(QStringLiteral("draft:w1#1")));
        // waitFor spins the event loop until the coroutine has finished, so the checks below see
        // the state after the chat was created. The result is verified as well, because a failed
        // creation would say nothing about discarding the draft.
        QVERIFY(QCoro::waitFor(world.model->area<ChatsArea>().createChat(
            QStringLiteral("Build it"), selectionWithModel(QStringLiteral("codex"), {}), {})));
        QVERIFY(!world.model->area<WorktreesArea>().openDraftChatWorktreeIds().contains(QStringLiteral("w1")));
        QVERIFY(!world.parked(QStringLiteral("draft:w1#1")));
        QVERIFY(world.drafts().reviewDraftWorktreeIds().isEmpty());
    }

    void organisationResetAndSignOutEmptyEverythingButGenerations_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("organisation change") << false;
        QTest::newRow("end of session") << true;
    }

    void organisationResetAndSignOutEmptyEverythingButGenerations()
    {
        QFETCH(bool, signOut);
        World world;
        world.selectWorktree(QStringLiteral("w1"));
        // Three prepared openings, then a prepared review: generation 4.
        world.setGeneration(QStringLiteral("w1"), 3);
        world.drafts().seedDraftChat(QStringLiteral("w1"), {}, true);
        world.showDraft(QStringLiteral("w1"));
        world.openHandoff(QStringLiteral("w1"), QStringLiteral("c1"), false);
        world.worktrees().parkHandoffInFront({ QStringLiteral("w1"), QStringLiteral("c1") });
        const QStringList keys { QStringLiteral("draft:w1#4"), QStringLiteral("handoff:w1:c1"), QStringLiteral("c1") };
        for (const QString& key : keys)
            world.drafts().parkComposer({ QStringLiteral("secret plan"), std::nullopt, {} }, key);
        // Makes sure all three kinds of key really hold content first. Otherwise the checks after
        // the reset would also pass if parking had stored nothing.
        for (const QString& key : keys)
            QVERIFY2(world.parked(key), qPrintable(key));
        QVERIFY(world.drafts().reviewDraftWorktreeIds().contains(QStringLiteral("w1")));

        if (signOut) {
            world.model->eraseLocalSession(true, false);
        } else {
            Org other;
            other.id = QStringLiteral("o2");
            QCoro::waitFor(world.model->area<OrganisationArea>().selectOrg(other));
        }
        for (const QString& key : keys)
            QVERIFY2(!world.parked(key), qPrintable(key));
        QVERIFY(world.drafts().reviewDraftWorktreeIds().isEmpty());
        QVERIFY(world.model->area<WorktreesArea>().openDraftChatWorktreeIds().isEmpty());
        QVERIFY(world.worktrees().session().openHandoffs.isEmpty());
        QVERIFY(world.worktrees().session().frontHandoffByWorktree.isEmpty());
        QVERIFY(world.worktrees().session().draftFrontWorktreeIds.isEmpty());
        // Generations are the one thing kept. Starting again from 0 would let a later opening
        // reach "#4" once more, and a key from before the reset would then count as current.
        QCOMPARE(world.drafts().draftChatGenerations().value(QStringLiteral("w1")), qint64(4));
    }
};

// The tests here use the model's areas and build no widgets, which is what lets them register with
// the guiless macro.
ZELMOR_REGISTER_GUILESS_TEST(ComposerDraftsAreaTest)
#include "tst_ComposerDraftsArea.moc"
