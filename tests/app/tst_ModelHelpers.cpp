/*
 * Checks small functions and value types around the app model: composer keys, directory listings,
 * digests, message texts, enum raw values, document previews, notices and terminal ids. Most of
 * the rules are given as tables: Qt Test runs the _data slot first, then calls the slot of the
 * same name once per row, which fetches its columns by name. The other slots build their input
 * inline. The slots share no state, so their order does not matter.
 */
#include "TestRegistry.h"
#include "app/ModelHelpers.h"
#include "app/ModelRecordTypes.h"
#include "app/ModelValueTypes.h"

#include <QRegularExpression>
#include <QTest>

using namespace zelmor;

namespace {

// A trailing slash marks a folder, so one list comparison checks names, kinds and order together.
QStringList describe(const QList<DirectoryEntry>& entries)
{
    QStringList result;
    for (const auto& entry : entries)
        result << (entry.directory ? entry.name + QLatin1Char('/') : entry.name);
    return result;
}

} // namespace

class ModelHelpersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void composerKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("chatId"); // empty: none
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("none") << QStringLiteral("none") << QString();
        // The reserved word is matched with its case: "none" means no chat, while "None" comes
        // back unchanged as an id.
        QTest::newRow("None is a chat id") << QStringLiteral("None") << QStringLiteral("None");
        QTest::newRow("draft with generation") << QStringLiteral("draft:w1#2") << QString();
        QTest::newRow("handoff") << QStringLiteral("handoff:w1:c1") << QString();
        QTest::newRow("chat id") << QStringLiteral("chat_9") << QStringLiteral("chat_9");
        // The prefix counts only with its colon: "draft:w1#2" gives no chat, "drafts" is an
        // ordinary id.
        QTest::newRow("draft without colon") << QStringLiteral("drafts") << QStringLiteral("drafts");
    }

    void composerKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, chatId);
        // A missing id is folded into an empty string, which is how the rows write it.
        QCOMPARE(chatIdFromComposerKey(key).value_or(QString()), chatId);
    }

    void directoryFromPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("expected");
        const QStringList project { QStringLiteral("README.md"), QStringLiteral("src/app/main.c"),
            QStringLiteral("src/util.c"), QStringLiteral("src/app/lib.c") };
        // README.md lies outside src. The two files below src/app collapse into the single folder
        // entry app/, and util.c is a direct child.
        QTest::newRow("subfolder") << project << QStringLiteral("src")
                                   << QStringList { QStringLiteral("app/"), QStringLiteral("util.c") };
        // An empty directory means the root of the paths. The three src files give one folder,
        // which is listed before README.md although that comes first in the input.
        QTest::newRow("root") << project << QString()
                              << QStringList { QStringLiteral("src/"), QStringLiteral("README.md") };
        // The empty segment between the slashes gives no entry of its own, and x is expected as a
        // folder.
        QTest::newRow("doubled slash") << QStringList { QStringLiteral("src//x") } << QStringLiteral("src")
                                       << QStringList { QStringLiteral("x/") };
        // A name that occurs both as a file and as a folder gives one entry, whose kind comes from
        // the path that stands first. The next row swaps the same two paths and gets a/ instead of
        // a.
        QTest::newRow("file first decides") << QStringList { QStringLiteral("a"), QStringLiteral("a/b") } << QString()
                                            << QStringList { QStringLiteral("a") };
        QTest::newRow("folder first decides") << QStringList { QStringLiteral("a/b"), QStringLiteral("a") } << QString()
                                              << QStringList { QStringLiteral("a/") };
        // src is the directory itself, src/ has nothing after its slash, and srcx/y shares only
        // the leading letters. A prefix test without the slash would wrongly list something for
        // srcx/y.
        QTest::newRow("directory itself and siblings ignored")
            << QStringList { QStringLiteral("src"), QStringLiteral("srcx/y"), QStringLiteral("src/") }
            << QStringLiteral("src") << QStringList {};
    }

    void directoryFromPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, directory);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(directoryEntriesFromPaths(paths, directory)), expected);
    }

    void desktopWorkerDigestIsPerOriginAndOrganisation()
    {
        const QString a = desktopWorkerScopeDigest(QStringLiteral("https://zelmor.app"), QStringLiteral("org_1"));
        const QString b = desktopWorkerScopeDigest(QStringLiteral("https://zelmor.app"), QStringLiteral("org_2"));
        const QString c = desktopWorkerScopeDigest(QStringLiteral("https://other.example"), QStringLiteral("org_1"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
        // b differs from a only in the organisation and c only in the origin, so both inputs have
        // to reach the hash.
        QVERIFY(a != b && a != c && b != c);
        // echo -n 'https://zelmor.app|org_1' | sha256sum
        QCOMPARE(a, QStringLiteral("fd819cc52108dcd60ac652c63cd774d61797d4a850c60c4709938eb0f6c8fdec"));
    }

    void channelLinkTexts_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<qint64>("requeued");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slack, requeued")
            << QStringLiteral("slack") << qint64(2)
            << QStringLiteral("Slack account linked. Anything you asked before linking is being picked up.");
        // With nothing requeued the text must not promise that earlier questions are picked up; a
        // count of -1 in the next row is treated the same way.
        QTest::newRow("teams, nothing requeued") << QStringLiteral("teams") << qint64(0)
                                                 << QStringLiteral("Microsoft Teams is linked to your Zelmor account.");
        QTest::newRow("other provider") << QStringLiteral("chat") << qint64(-1)
                                        << QStringLiteral("Chat is linked to your Zelmor account.");
    }

    void channelLinkTexts()
    {
        QFETCH(QString, provider);
        QFETCH(qint64, requeued);
        QFETCH(QString, expected);
        QCOMPARE(channelLinkedMessage(provider, requeued), expected);
    }

    void inspectorTabRawValuesAreExact()
    {
        // The raw value of the pr tab is "Checks", not the name of its enumerator, and case
        // matters: "pr" and "checks" both give nullopt.
        QCOMPARE(enumFromRaw<InspectorTab>(QStringLiteral("Checks")), std::optional<InspectorTab>(InspectorTab::pr));
        QCOMPARE(enumFromRaw<InspectorTab>(QStringLiteral("pr")), std::nullopt);
        QCOMPARE(enumFromRaw<InspectorTab>(QStringLiteral("checks")), std::nullopt);
        QCOMPARE(rawValue(PrimarySection::assistant), QStringLiteral("assistant"));
    }

    void documentPreviewIdentityAndEquality()
    {
        SnapshotFileSummary summary;
        summary.path = QStringLiteral("src/a.c");
        const auto changes = WorkspaceDocumentPreview::diff(summary, SnapshotDiffScope::changes);
        const auto branch = WorkspaceDocumentPreview::diff(summary, SnapshotDiffScope::branch);
        // Two diffs of one file share their id whatever the scope, but the scope does take part in
        // equality.
        QCOMPARE(changes.id(), branch.id());
        QVERIFY(!(changes == branch));

        AttachmentDocument first { QStringLiteral("att_1"), QStringLiteral("a.png"), QStringLiteral("image/png"), 10,
            AttachmentDocument::Source::local("x") };
        // Differs from first in all it sets except the id, and must still give an equal preview.
        AttachmentDocument second { QStringLiteral("att_1"), QStringLiteral("b.png"), QStringLiteral("image/jpeg"), 99,
            AttachmentDocument::Source::uploaded(QStringLiteral("o"), QStringLiteral("att_1")) };
        QVERIFY(WorkspaceDocumentPreview::attachment(first) == WorkspaceDocumentPreview::attachment(second));
        QCOMPARE(WorkspaceDocumentPreview::attachment(first).id(), QStringLiteral("attachment:att_1"));
        QVERIFY(!(WorkspaceDocumentPreview::file(QStringLiteral("src/a.c")) == changes));
    }

    // The id is part of equality, so showing one message twice gives two separate notices.
    void noticesOfTheSameTextAreDistinct()
    {
        const AppNotice first = AppNotice::make(QStringLiteral("Same"));
        const AppNotice second = AppNotice::make(QStringLiteral("Same"));
        QVERIFY(first.id != second.id);
        QVERIFY(!(first == second));
    }

    void erasureErrorJoinsItsMessages()
    {
        QCOMPARE(LocalErasureError({ QStringLiteral("one.") }).localizedDescription(), QStringLiteral("one."));
        // The messages are joined by one space; the full stops belong to the input.
        QCOMPARE(LocalErasureError({ QStringLiteral("one."), QStringLiteral("two.") }).localizedDescription(),
            QStringLiteral("one. two."));
    }

    void terminalIdentifiers()
    {
        // The class leaves out i, l, o and u: 10 digits and 22 letters make the 32 characters
        // counted below.
        const QRegularExpression shape(QStringLiteral("^term_[0-9a-hjkmnp-tv-z]{16}$"));
        QSet<QString> seen;
        QSet<QChar> used;
        for (int i = 0; i < 200; ++i) {
            const QString id = makeTerminalID();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            // mid(5) drops "term_". 200 ids of 16 characters are 3200 draws, about 100 for each of
            // 32 characters if the choice is even, so a missing one is practically ruled out.
            for (const QChar c : id.mid(5))
                used.insert(c);
        }
        QCOMPARE(seen.size(), 200);
        // Every character of the alphabet turns up, so no part of it is unreachable.
        QCOMPARE(used.size(), 32);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(ModelHelpersTest)
#include "tst_ModelHelpers.moc"
