// The tab strip's operations against doubles of the selection, the drafts
// and the unread marks.

#include "TestRegistry.h"
#include "features/workspace/WorkspaceTabsArea.h"

#include <QTest>

using namespace zelmor;

namespace {

// Only the id is filled in and the other fields keep their defaults, which is enough here because
// these tests tell worktrees apart by id alone.
Worktree worktree(const QString& id)
{
    Worktree value;
    value.id = id;
    return value;
}

// Holds what the ports would change on the model, and counts the writes that matter.
class FakeTabsPorts final : public WorkspaceTabsPorts {
public:
    std::optional<Worktree> selected;
    QList<WorkspaceDocumentPreview> previews;
    bool previewSelected = false;
    // Optional, so a test can tell that no preview id was ever handed over from one that was. The
    // setter takes a plain string, so once it has run this stays engaged.
    std::optional<QString> selectedPreviewID;
    int browserClears = 0;
    int terminalClears = 0;
    QSet<QString> openDrafts;
    QSet<QString> reviewDrafts;
    std::optional<QString> draftWorktree;
    std::optional<DraftHandoffState> handoff;
    QStringList retiredDrafts;
    QList<DraftHandoffState> forgottenHandoffs;
    QSet<QString> unread;
    int unreadWrites = 0;
    QStringList selectedChats;

    std::optional<Worktree> selectedWorktree() const override { return selected; }
    // Records the id and finishes without suspending, so a caller that awaits it carries on at
    // once and a test needs no event loop.
    QCoro::Task<> selectChat(Chat chat) override
    {
        selectedChats << chat.id;
        co_return;
    }
    QList<WorkspaceDocumentPreview> documentPreviews() const override { return previews; }
    bool isDocumentPreviewSelected() const override { return previewSelected; }
    void setDocumentPreviewSelected(bool value) override { previewSelected = value; }
    void setSelectedDocumentPreviewID(const QString& id) override { selectedPreviewID = id; }
    void clearBrowserSelection() override { ++browserClears; }
    void clearTerminalSelection() override { ++terminalClears; }
    QSet<QString> openDraftChatWorktreeIds() const override { return openDrafts; }
    QSet<QString> reviewDraftWorktreeIds() const override { return reviewDrafts; }
    std::optional<QString> draftWorktreeId() const override { return draftWorktree; }
    void setDraftWorktreeId(const std::optional<QString>& id) override { draftWorktree = id; }
    std::optional<DraftHandoffState> draftHandoff() const override { return handoff; }
    void setDraftHandoff(const std::optional<DraftHandoffState>& value) override { handoff = value; }
    // Only notes the request and leaves draftWorktree alone, so a cleared draft in a test is the
    // area's own doing.
    void retireDraftChat(const QString& worktreeId) override { retiredDrafts << worktreeId; }
    // Likewise leaves handoff untouched: if the handoff is gone afterwards, the area cleared it
    // through setDraftHandoff.
    void forgetHandoffDraft(const QString& worktreeId, const QString& sourceChatId) override
    {
        forgottenHandoffs << DraftHandoffState { worktreeId, sourceChatId };
    }
    QSet<QString> unreadChatIds() override { return unread; }
    // Replaces the whole set and counts the call even when the ids are the same, so a redundant
    // write by the area shows up in the counter.
    void setUnreadChatIds(const QSet<QString>& ids) override
    {
        unread = ids;
        ++unreadWrites;
    }
};

// Builds the area over its double. The area owns the ports and the raw pointer merely borrows
// them, so it is valid only as long as area is alive.
struct TabsWorld {
    FakeTabsPorts* ports = nullptr;
    std::unique_ptr<WorkspaceTabsArea> area;

    TabsWorld()
    {
        auto owned = std::make_unique<FakeTabsPorts>();
        // The pointer has to be taken before the move below, which leaves owned empty.
        ports = owned.get();
        area = std::make_unique<WorkspaceTabsArea>(std::move(owned));
    }
};

} // namespace

// Every test builds its own TabsWorld, so nothing carries over between slots or data rows. The
// class is declared in a source file, so its Q_OBJECT code comes from the moc include at the end.
class WorkspaceTabsAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectingADocumentTab_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("an open tab") << QStringLiteral("b.txt") << true;
        QTest::newRow("a tab that was closed") << QStringLiteral("gone.txt") << false;
    }

    void selectingADocumentTab()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        TabsWorld world;
        world.ports->previews = { WorkspaceDocumentPreview::file(QStringLiteral("a.txt")),
            WorkspaceDocumentPreview::file(QStringLiteral("b.txt")) };
        // The request is built from a path, not taken from the list. With b.txt it matches the
        // second open preview; with gone.txt it matches none, and the area must then leave every
        // selection as it was.
        world.area->selectDocumentPreview(WorkspaceDocumentPreview::file(path));
        QCOMPARE(world.ports->previewSelected, shown);
        QCOMPARE(world.ports->selectedPreviewID.has_value(), shown);
        if (shown)
            QCOMPARE(*world.ports->selectedPreviewID, WorkspaceDocumentPreview::file(path).id());
        // The browser and terminal tabs keep the front when nothing else takes it.
        QCOMPARE(world.ports->browserClears, shown ? 1 : 0);
        QCOMPARE(world.ports->terminalClears, shown ? 1 : 0);
    }

    void openingAChatBringsTheConversationToTheFront()
    {
        TabsWorld world;
        world.ports->previewSelected = true;
        Chat chat;
        chat.id = QStringLiteral("c1");
        // The task is kept but not awaited. QCoro starts a task eagerly and the double never
        // suspends, so the whole operation has run by the time the checks below read the ports.
        QCoro::Task<> opening = world.area->openChat(chat);
        QCOMPARE(world.ports->selectedChats, QStringList { QStringLiteral("c1") });
        QVERIFY(!world.ports->previewSelected);
        QCOMPARE(world.ports->browserClears, 1);
        QCOMPARE(world.ports->terminalClears, 1);
    }

    void closingAHandoffDraft_data()
    {
        QTest::addColumn<QString>("shownSource");
        QTest::addColumn<bool>("stillShown");
        // The shown handoff and the closed one are both w1 with source c1, so the view is cleared.
        // In the next row the shown one is w1 with c2: the same worktree is not enough for a
        // match, and it stays.
        QTest::newRow("the one on show") << QStringLiteral("c1") << false;
        QTest::newRow("another one is on show") << QStringLiteral("c2") << true;
    }

    void closingAHandoffDraft()
    {
        QFETCH(QString, shownSource);
        QFETCH(bool, stillShown);
        TabsWorld world;
        world.ports->handoff = DraftHandoffState { QStringLiteral("w1"), shownSource };
        world.area->closeHandoffDraft(DraftHandoffState { QStringLiteral("w1"), QStringLiteral("c1") });
        // Forgetting is expected in both rows, since the closed draft has to go whether or not it
        // is the one on show.
        QCOMPARE(world.ports->forgottenHandoffs,
            (QList<DraftHandoffState> { DraftHandoffState { QStringLiteral("w1"), QStringLiteral("c1") } }));
        QCOMPARE(world.ports->handoff.has_value(), stillShown);
    }

    void closingTheDraftChat_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("draftOnShow");
        QTest::addColumn<QStringList>("retired");
        QTest::addColumn<bool>("draftStillShown");
        QTest::newRow("the selected task's draft") << "w1"
                                                   << "w1" << QStringList { "w1" } << false;
        // Closing acts on the selected worktree, not on the draft on show: w1 is retired, while
        // the view keeps w2 because it belongs to another worktree.
        QTest::newRow("another task's draft on show") << "w1"
                                                      << "w2" << QStringList { "w1" } << true;
        // With nothing selected there is no draft to close, so nothing is retired and the w1 draft
        // stays on show.
        QTest::newRow("no task selected") << ""
                                          << "w1" << QStringList() << true;
    }

    void closingTheDraftChat()
    {
        QFETCH(QString, selected);
        QFETCH(QString, draftOnShow);
        QFETCH(QStringList, retired);
        QFETCH(bool, draftStillShown);
        TabsWorld world;
        if (!selected.isEmpty())
            world.ports->selected = worktree(selected);
        world.ports->draftWorktree = draftOnShow;
        world.area->closeDraftChat();
        QCOMPARE(world.ports->retiredDrafts, retired);
        QCOMPARE(world.ports->draftWorktree.has_value(), draftStillShown);
    }

    void markingUnreadTwiceWritesOnce()
    {
        TabsWorld world;
        // The mark already present must survive. The port takes the full set, so the area has to
        // write c0 and c1 together; passing just the new id would drop c0.
        world.ports->unread = { QStringLiteral("c0") };
        QVERIFY(world.area->markChatUnread(QStringLiteral("c1")));
        // The return value says whether the mark was new. The repeated call answers false and
        // writes nothing, which keeps the counter at 1.
        QVERIFY(!world.area->markChatUnread(QStringLiteral("c1")));
        QCOMPARE(world.ports->unread, (QSet<QString> { QStringLiteral("c0"), QStringLiteral("c1") }));
        QCOMPARE(world.ports->unreadWrites, 1);
    }

    void draftMarksFollowTheSelection()
    {
        TabsWorld world;
        world.ports->openDrafts = { QStringLiteral("w1") };
        world.ports->reviewDrafts = { QStringLiteral("w2") };
        // A draft exists for w1, but without a selected worktree the answer is still no.
        QVERIFY(!world.area->selectedWorktreeHasDraftChat());
        world.ports->selected = worktree(QStringLiteral("w1"));
        QVERIFY(world.area->selectedWorktreeHasDraftChat());
        // Open drafts and review drafts are separate sets: w1 is in the first only, w2 in the
        // second only.
        QVERIFY(!world.area->selectedWorktreeHasReviewDraft());
        // The selection changes in the ports alone and the area is not told, so it has to read the
        // selection and the sets anew on each question instead of caching an answer.
        world.ports->selected = worktree(QStringLiteral("w2"));
        QVERIFY(world.area->selectedWorktreeHasReviewDraft());
    }
};

ZELMOR_REGISTER_TEST(WorkspaceTabsAreaTest)

#include "tst_WorkspaceTabsArea.moc"
