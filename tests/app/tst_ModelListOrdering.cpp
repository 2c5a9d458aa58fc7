/*
 * Checks the sort functions for chats, worktrees and directory entries, the ordinary string order
 * and the activity ranking. The sorts are templates over the element type, so small local structs
 * with the needed members are enough to drive them. Each table row holds a list and the expected
 * order; the test slot sorts its fetched copy in place and compares the ids or names that the
 * helpers extract.
 */
#include "TestRegistry.h"
#include "app/ModelListOrdering.h"

#include <QTest>

using namespace zelmor;

namespace {

// The member names are part of the contract with the sort template and cannot be changed here
// alone. An empty lastEventAt stands for a chat without events.
struct ChatStub {
    QString id;
    qint64 createdAt = 0;
    std::optional<qint64> lastEventAt;
};

struct WorktreeStub {
    QString id;
    qint64 createdAt = 0;
};

struct EntryStub {
    QString name;
    bool directory = false;
};

QStringList ids(const QList<ChatStub>& chats)
{
    QStringList result;
    for (const auto& chat : chats)
        result << chat.id;
    return result;
}

QStringList ids(const QList<WorktreeStub>& worktrees)
{
    QStringList result;
    for (const auto& worktree : worktrees)
        result << worktree.id;
    return result;
}

// The slash keeps a file and a folder of the same name apart, which the row with two entries
// called src depends on.
QStringList names(const QList<EntryStub>& entries)
{
    QStringList result;
    for (const auto& entry : entries)
        result << (entry.directory ? entry.name + QLatin1Char('/') : entry.name);
    return result;
}

} // namespace

class ModelListOrderingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chatsByActivity_data()
    {
        QTest::addColumn<QList<ChatStub>>("chats");
        QTest::addColumn<QStringList>("expected");
        const ChatStub created5000 { QStringLiteral("c5000"), 5000, std::nullopt };
        const ChatStub event4000 { QStringLiteral("e4000"), 1000, 4000 };
        const ChatStub event6000 { QStringLiteral("e6000"), 10, 6000 };
        QTest::newRow("empty") << QList<ChatStub> {} << QStringList {};
        QTest::newRow("one") << QList<ChatStub> { created5000 } << QStringList { QStringLiteral("c5000") };
        // The times compared are 6000, 5000 and 4000. c5000 has no event and counts by its
        // creation; e4000 counts by its event, not by its creation at 1000.
        QTest::newRow("creation time stands in for a missing event time") << QList<ChatStub> { event4000, created5000,
            event6000 } << QStringList { QStringLiteral("e6000"), QStringLiteral("c5000"), QStringLiteral("e4000") };
        // old and new both have 700 as their last event, so they stay in input order although new
        // was created later. This needs a stable sort. x has no event and leads with its creation
        // time of 800.
        QTest::newRow("ties keep their order whatever their creation")
            << QList<ChatStub> { { QStringLiteral("old"), 1, 700 }, { QStringLiteral("new"), 600, 700 },
                   { QStringLiteral("x"), 800, std::nullopt } }
            << QStringList { QStringLiteral("x"), QStringLiteral("old"), QStringLiteral("new") };
    }

    void chatsByActivity()
    {
        QFETCH(QList<ChatStub>, chats);
        QFETCH(QStringList, expected);
        sortChatsByActivity(chats);
        QCOMPARE(ids(chats), expected);
    }

    void worktreesNewestFirst_data()
    {
        QTest::addColumn<QList<WorktreeStub>>("worktrees");
        QTest::addColumn<QStringList>("expected");
        // b and a share the time 5 and stay as listed; a tie-break by id would swap them.
        QTest::newRow("same millisecond keeps list order") << QList<WorktreeStub> {
            { QStringLiteral("b"), 5 }, { QStringLiteral("a"), 5 }, { QStringLiteral("c"), 9 }
        } << QStringList { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") };
        QTest::newRow("negative after zero") << QList<WorktreeStub> { { QStringLiteral("neg"), -1 },
            { QStringLiteral("zero"), 0 } } << QStringList { QStringLiteral("zero"), QStringLiteral("neg") };
        // The difference between these two does not fit in 64 bits, so an order computed by
        // subtraction would overflow. The values have to be compared directly.
        QTest::newRow("extremes") << QList<WorktreeStub> {
            { QStringLiteral("min"), std::numeric_limits<qint64>::min() },
            { QStringLiteral("max"), std::numeric_limits<qint64>::max() }
        } << QStringList { QStringLiteral("max"), QStringLiteral("min") };
    }

    void worktreesNewestFirst()
    {
        QFETCH(QList<WorktreeStub>, worktrees);
        QFETCH(QStringList, expected);
        sortWorktreesNewestFirst(worktrees);
        QCOMPARE(ids(worktrees), expected);
    }

    void directoryEntries_data()
    {
        QTest::addColumn<QList<EntryStub>>("entries");
        QTest::addColumn<QStringList>("expected");
        // The kind is compared before the name, so zeta/ precedes alpha.
        QTest::newRow("folder before file")
            << QList<EntryStub> { { QStringLiteral("alpha"), false }, { QStringLiteral("zeta"), true } }
            << QStringList { QStringLiteral("zeta/"), QStringLiteral("alpha") };
        // As plain text a10 would come before a2, because 1 sorts before 2. Runs of digits are
        // compared as whole numbers instead.
        QTest::newRow("numbers by value") << QList<EntryStub> {
            { QStringLiteral("a10"), false }, { QStringLiteral("a2"), false }, { QStringLiteral("a1"), false }
        } << QStringList { QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a10") };
        // Both runs are larger than a 64-bit integer can hold, so they must be compared without
        // converting them to one. Plain text order would put the 1 before the 9 and fail too.
        QTest::newRow("long digit runs beyond 64 bits") << QList<EntryStub> {
            { QStringLiteral("v100000000000000000000"), false }, { QStringLiteral("v99999999999999999999"), false }
        } << QStringList { QStringLiteral("v99999999999999999999"), QStringLiteral("v100000000000000000000") };
        // Ignoring case, Apple precedes both spellings of notes. Those two then tie, and N
        // (U+004E) goes before n (U+006E).
        QTest::newRow("case ignored, then upper case first") << QList<EntryStub> {
            { QStringLiteral("notes"), false }, { QStringLiteral("Notes"), false }, { QStringLiteral("Apple"), false }
        } << QStringList { QStringLiteral("Apple"), QStringLiteral("Notes"), QStringLiteral("notes") };
        // 01 and 1 have the same value, so the text decides: the 0 in f01 sorts before the 1 in
        // f1.
        QTest::newRow("leading zeros equal by value, then string order")
            << QList<EntryStub> { { QStringLiteral("f1"), false }, { QStringLiteral("f01"), false } }
            << QStringList { QStringLiteral("f01"), QStringLiteral("f1") };
        QTest::newRow("same name, folder first") << QList<EntryStub> { { QStringLiteral("src"), false },
            { QStringLiteral("src"), true } } << QStringList { QStringLiteral("src/"), QStringLiteral("src") };
        QTest::newRow("prefix first") << QList<EntryStub> { { QStringLiteral("ab"), false },
            { QStringLiteral("a"), false } }
                                      << QStringList { QStringLiteral("a"), QStringLiteral("ab") };
    }

    void directoryEntries()
    {
        QFETCH(QList<EntryStub>, entries);
        QFETCH(QStringList, expected);
        sortDirectoryEntries(entries);
        QCOMPARE(names(entries), expected);
    }

    void ordinaryStringOrderIsByScalarValue()
    {
        // U+FF5E sorts below U+1F600 by scalar value, though its UTF-16 unit is larger.
        const QString fullwidth = QString(QChar(0xFF5E));
        // In UTF-16 this is a surrogate pair starting with 0xD83D, which is below 0xFF5E;
        // comparing code units would reverse the result.
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QVERIFY(compareStringsOrdinary(fullwidth, emoji) < 0);
        // Canonically equivalent spellings are equal.
        QCOMPARE(compareStringsOrdinary(QStringLiteral("e\u0301"), QStringLiteral("\u00e9")), 0);
        // Unlike the directory order, this one does not ignore case: B is U+0042 and precedes a,
        // U+0061.
        QStringList strings { QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a") };
        sortStringsAscending(strings);
        QCOMPARE(strings, (QStringList { QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b") }));
    }

    void activityRankingIsUnsigned()
    {
        QMap<QString, quint64> activity;
        activity.insert(QStringLiteral("small"), 5);
        // Only the top bit is set. Read as a signed number this would be the lowest value there is
        // and rank last instead of first.
        activity.insert(QStringLiteral("huge"), quint64(1) << 63);
        activity.insert(QStringLiteral("mid"), 70);
        const auto ranking = chatActivityRanking(activity);
        QCOMPARE(ranking.size(), 3);
        QCOMPARE(ranking.at(0).first, QStringLiteral("huge"));
        QCOMPARE(ranking.at(1).first, QStringLiteral("mid"));
        QCOMPARE(ranking.at(2).first, QStringLiteral("small"));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(ModelListOrderingTest)
#include "tst_ModelListOrdering.moc"
