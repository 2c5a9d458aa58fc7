// The rules of the workspace tab strip: order, moves, neighbours and titles.

#include "TestRegistry.h"
#include "features/workspace/ui/WorkspaceTabEntry.h"

#include <QTest>

// Lets QVariant carry the type, which the test data columns and QFETCH need. The macro has to
// stand outside any namespace, hence its place before the others.
Q_DECLARE_METATYPE(zelmor::WorkspaceDocumentPreview)

using namespace zelmor;

namespace {

// The title is the id in capitals, so the two can be told apart; the creation time is what the
// natural order sorts by.
Chat chatAt(const QString& id, qint64 createdAt)
{
    Chat chat;
    chat.id = id;
    chat.title = id.toUpper();
    chat.createdAt = createdAt;
    return chat;
}

// Entries from ids: "chat:x" gives a chat, "document:file:p" a file, "draft" the draft.
QList<WorkspaceTabEntry> entries(const QStringList& ids)
{
    // The prefixes are cut off by length: "chat:" has 5 characters and "document:file:" has 14.
    // Any other text gives the draft, a mistyped id too.
    QList<WorkspaceTabEntry> result;
    for (const QString& id : ids) {
        if (id.startsWith(QLatin1String("chat:")))
            result << WorkspaceTabEntry::forChat(chatAt(id.mid(5), 0));
        else if (id.startsWith(QLatin1String("document:file:")))
            result << WorkspaceTabEntry::forDocument(WorkspaceDocumentPreview::file(id.mid(14)));
        else
            result << WorkspaceTabEntry::draft();
    }
    return result;
}

} // namespace

// Tests the WorkspaceTabs functions on plain lists, without a model or widgets. Most results are
// compared as ids, and a missing result is turned into an empty value so that one data column can
// express both.
class WorkspaceTabLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The chats are given out of order and "x" is listed as closed: it falls out even though its
    // time lies between the others. What remains is sorted by time, 1, 2, 3, and then come the
    // file and the draft.
    void naturalOrderPutsOldestChatFirstThenDocumentsThenDraft()
    {
        const QList<Chat> open
            = WorkspaceTabs::openChats({ chatAt("c3", 3), chatAt("c1", 1), chatAt("c2", 2), chatAt("x", 2) }, { "x" });
        const QList<WorkspaceTabEntry> natural
            = WorkspaceTabs::naturalTabs(open, { WorkspaceDocumentPreview::file("src/a.cpp") }, true);
        QCOMPARE(WorkspaceTabs::ids(natural),
            QStringList({ "chat:c1", "chat:c2", "chat:c3", "document:file:src/a.cpp", "draft" }));
    }

    // "b" and "a" share the time 5 and must stay in the order they were given; sorting by id would
    // swap them. "c" with time 1 still moves to the front.
    void equalTimesKeepTheModelsOrder()
    {
        const QList<Chat> open = WorkspaceTabs::openChats({ chatAt("b", 5), chatAt("a", 5), chatAt("c", 1) }, {});
        QCOMPARE(WorkspaceTabs::ids(WorkspaceTabs::naturalTabs(open, {}, false)),
            QStringList({ "chat:c", "chat:b", "chat:a" }));
    }

    // The stored order decides first, and tabs it does not know follow in natural order. In the
    // second row "draft", "chat:b" and "chat:a" come as stored, then "chat:n" and the file. Stored
    // ids without a tab, such as "chat:gone", leave no gap.
    void userOrder_data()
    {
        QTest::addColumn<QStringList>("natural");
        QTest::addColumn<QStringList>("ordered");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty order keeps natural") << QStringList { "chat:a", "chat:b", "draft" } << QStringList {}
                                                   << QStringList { "chat:a", "chat:b", "draft" };
        QTest::newRow("new tabs follow the ordered ones")
            << QStringList { "chat:a", "chat:b", "chat:n", "document:file:f", "draft" }
            << QStringList { "draft", "chat:b", "chat:a" }
            << QStringList { "draft", "chat:b", "chat:a", "chat:n", "document:file:f" };
        QTest::newRow("closed ids are skipped")
            << QStringList { "chat:a", "chat:c" } << QStringList { "chat:c", "chat:gone", "chat:a" }
            << QStringList { "chat:c", "chat:a" };
        QTest::newRow("a returning id takes its old place")
            << QStringList { "chat:a", "chat:b", "draft" } << QStringList { "chat:b", "draft", "chat:a" }
            << QStringList { "chat:b", "draft", "chat:a" };
    }
    void userOrder()
    {
        QFETCH(QStringList, natural);
        QFETCH(QStringList, ordered);
        QFETCH(QStringList, expected);
        QCOMPARE(WorkspaceTabs::ids(WorkspaceTabs::ordered(entries(natural), ordered)), expected);
    }

    // The strip is A, B, C, D. Moving A onto C lands behind it, giving B, C, A, D; moving D onto B
    // lands in front of it, giving A, D, B, C. The moved tab thus ends up at the target's old
    // position.
    void move_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("expected"); // empty: no move
        QTest::newRow("rightwards lands after the target") << "A"
                                                           << "C" << QStringList { "B", "C", "A", "D" };
        QTest::newRow("leftwards lands before the target") << "D"
                                                           << "B" << QStringList { "A", "D", "B", "C" };
        QTest::newRow("onto itself") << "B"
                                     << "B" << QStringList {};
        QTest::newRow("unknown source") << "X"
                                        << "B" << QStringList {};
        QTest::newRow("unknown target") << "A"
                                        << "X" << QStringList {};
    }
    void move()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        const std::optional<QStringList> result = WorkspaceTabs::moved({ "A", "B", "C", "D" }, from, to);
        // No move gives no list at all, which becomes the empty list of the rows. A real move is
        // never empty, so the two cannot be confused.
        QCOMPARE(result.value_or(QStringList {}), expected);
    }

    // Steps from the current tab to the next chat on one side. Documents are passed over, the
    // draft counts as a chat, and the ends do not wrap. A current id without a tab has no
    // neighbours.
    void adjacentChat_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("next skips documents") << "chat:a" << 1 << "chat:b";
        QTest::newRow("previous skips documents") << "chat:b" << -1 << "chat:a";
        QTest::newRow("next onto the draft") << "chat:b" << 1 << "draft";
        QTest::newRow("no wrap at the end") << "draft" << 1 << "";
        QTest::newRow("no wrap at the start") << "chat:a" << -1 << "";
        QTest::newRow("current without a tab") << "chat:closed" << 1 << "";
    }
    void adjacentChat()
    {
        QFETCH(QString, current);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        // The file stands between the two chats, so a step that did not skip it would land on
        // "document:file:x".
        const QList<WorkspaceTabEntry> tabs = entries({ "chat:a", "document:file:x", "chat:b", "draft" });
        const std::optional<WorkspaceTabEntry> target = WorkspaceTabs::adjacentChatTab(tabs, current, offset);
        QCOMPARE(target ? target->id() : QString(), expected);
    }

    // Unlike the neighbour step, this search goes round the end: from "z" it comes back to "x". A
    // chat that is alone in the strip gets nothing, although the list of open chats still offers
    // "o1"; that list is used only when the chat has no tab itself.
    void nextChatTabReadsTheStripAsARing_data()
    {
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("expected");
        const QStringList strip { "chat:x", "chat:y", "document:file:b", "chat:z" };
        QTest::newRow("wraps from the last") << strip << "z"
                                             << "x";
        QTest::newRow("passes over a document") << strip << "y"
                                                << "z";
        QTest::newRow("only chat") << QStringList { "chat:x", "document:file:b" } << "x"
                                   << "";
        QTest::newRow("no tab: first other open chat") << strip << "closed"
                                                       << "o1";
    }
    void nextChatTabReadsTheStripAsARing()
    {
        QFETCH(QStringList, tabs);
        QFETCH(QString, chat);
        QFETCH(QString, expected);
        // "closed" heads the open chats on purpose: the fallback has to pass over the chat asked
        // about and take "o1".
        const std::optional<Chat> next
            = WorkspaceTabs::nextChatTab(entries(tabs), { chatAt("closed", 0), chatAt("o1", 1) }, chat);
        QCOMPARE(next ? next->id : QString(), expected);
    }

    // A file or diff is titled by the last part of its path, while its identifier keeps the full
    // path, so files of the same name stay apart. Attachments use their name, or a general title
    // when they have none.
    void documentTitles_data()
    {
        QTest::addColumn<WorkspaceDocumentPreview>("preview");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("identifier");
        AttachmentDocument named;
        named.id = "a1";
        named.name = "notes.pdf";
        named.mediaType = "application/pdf";
        // The media type is compared without regard to case and without its parameter, so
        // "IMAGE/PNG; charset=binary" still counts as an image.
        AttachmentDocument pngWithParameter;
        pngWithParameter.id = "a2";
        pngWithParameter.mediaType = "IMAGE/PNG; charset=binary";
        // An image type by its prefix, yet not one of the accepted kinds, so the title falls back
        // to "Attached file".
        AttachmentDocument svg;
        svg.id = "a3";
        svg.mediaType = "image/svg+xml";
        SnapshotFileSummary summary;
        summary.path = "lib/diff.rs";
        QTest::newRow("file") << WorkspaceDocumentPreview::file("src/app/main.cpp") << "main.cpp"
                              << "fileTab:src/app/main.cpp";
        QTest::newRow("diff") << WorkspaceDocumentPreview::diff(summary, SnapshotDiffScope::changes) << "diff.rs"
                              << "diffTab:lib/diff.rs";
        QTest::newRow("named attachment") << WorkspaceDocumentPreview::attachment(named) << "notes.pdf"
                                          << "attachmentTab:a1";
        QTest::newRow("unnamed image with parameter")
            << WorkspaceDocumentPreview::attachment(pngWithParameter) << "Attached image"
            << "attachmentTab:a2";
        QTest::newRow("unnamed image outside the four") << WorkspaceDocumentPreview::attachment(svg) << "Attached file"
                                                        << "attachmentTab:a3";
    }
    void documentTitles()
    {
        QFETCH(WorkspaceDocumentPreview, preview);
        QFETCH(QString, title);
        QFETCH(QString, identifier);
        QCOMPARE(WorkspaceTabs::documentTitle(preview), title);
        QCOMPARE(WorkspaceTabs::documentIdentifier(preview), identifier);
    }

    // Puts together title, provider, model and status for screen readers and tool tips. Parts that
    // are empty are left out along with their separator.
    void chatTexts()
    {
        Chat chat = chatAt("c", 0);
        chat.title.clear();
        chat.provider.providerId.rawValue = "claude";
        chat.status = ChatStatus::running;
        QCOMPARE(WorkspaceTabs::chatTitle(chat), QStringLiteral("Untitled chat"));
        QCOMPARE(
            WorkspaceTabs::chatAccessibleName(chat, true), QStringLiteral("Untitled chat, Claude, Running, unread"));
        QCOMPARE(WorkspaceTabs::chatToolTip(chat), QStringLiteral("Untitled chat\nClaude \u00B7 Running"));
        chat.provider.model = "opus";
        // Only a truly empty title is replaced in the tool tip; one made of spaces is shown as it
        // is.
        chat.title = "  ";
        QCOMPARE(WorkspaceTabs::chatToolTip(chat), QStringLiteral("  \nClaude \u00B7 opus \u00B7 Running"));
    }

    // With no blocks to write, the concise and the full form must be the same text: a single line
    // with the title, apart from blank space at either end.
    void aChatWithoutBlocksExportsItsTitleLineInBothForms()
    {
        Chat chat = chatAt("c", 0);
        chat.title = "Ship it";
        const QString concise = WorkspaceTabs::emptyTranscriptMarkdown(chat, false);
        QVERIFY(concise.contains(QStringLiteral("Ship it")));
        QCOMPARE(concise.trimmed().count(u'\n'), 0);
        QCOMPARE(WorkspaceTabs::emptyTranscriptMarkdown(chat, true), concise);
    }
};

ZELMOR_REGISTER_TEST(WorkspaceTabLogicTest)
#include "tst_WorkspaceTabLogic.moc"
