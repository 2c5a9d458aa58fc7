/*
 * Tests the sidebar's calculations without opening a window: grouping tasks by repository, the
 * order and row counts that follow from it, the arithmetic of dragging a repository, and the texts
 * and marks of a row. Most tests are tables of inputs and expected results. The grouping memo is
 * the part with state: it keeps the last grouping and, given a new list, either regroups or
 * reports which shown places changed. The drag is the other one, fed with one translation after
 * another.
 */
#include "TestRegistry.h"
#include "design_system/SidebarRowText.h"
#include "features/sidebar/ui/SidebarGroupingMemo.h"
#include "features/sidebar/ui/SidebarRepoDrag.h"

#include <QTest>

#include <functional>

using namespace zelmor;

namespace {

// The name is the bare id and the branch has a prefix, so a test can tell which of the two a title
// came from.
Worktree task(const QString& id, const QString& repoId, WorktreeStatus status = WorktreeStatus::ready)
{
    Worktree value;
    value.id = id;
    value.repoId = repoId;
    value.name = id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = status;
    return value;
}

Repo repo(const QString& id)
{
    Repo value;
    value.id = id;
    value.name = id;
    return value;
}

QStringList ids(const QList<Worktree>& list)
{
    QStringList result;
    for (const auto& value : list)
        result << value.id;
    return result;
}

// All chats share one id, as the run mark tests differ in status alone.
Chat chat(ChatStatus status)
{
    Chat value;
    value.id = QStringLiteral("c");
    value.status = status;
    return value;
}

// Two repositories; the last task is archived.
QList<Worktree> memoStart()
{
    return { task("a1", "A"), task("b1", "B"), task("a2", "A"), task("x1", "A", WorktreeStatus::archived) };
}

} // namespace

// Test columns carry their values in a QVariant, which needs the type to be known to Qt's
// meta-type system. The macro belongs at global scope, hence the full name.
Q_DECLARE_METATYPE(zelmor::SidebarGroupingMemo::Placement)

class SidebarLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grouping_data()
    {
        QTest::addColumn<QList<Worktree>>("worktrees");
        QTest::addColumn<QStringList>("groupA");
        QTest::addColumn<QStringList>("groupB");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("empty") << QList<Worktree> {} << QStringList {} << QStringList {} << QStringList {};
        QTest::newRow("keeps input order per repository")
            << QList<Worktree> { task("3", "A"), task("2", "B"), task("1", "A") } << QStringList { "3", "1" }
            << QStringList { "2" } << QStringList { "A", "B" };
        // Tasks in error or still provisioning stay in their group. Repository A has nothing but
        // an archived task, so it must not appear as a key at all.
        QTest::newRow("archived left out, no empty group")
            << QList<Worktree> { task("1", "A", WorktreeStatus::archived), task("2", "B", WorktreeStatus::error),
                   task("3", "B", WorktreeStatus::provisioning) }
            << QStringList {} << QStringList { "2", "3" } << QStringList { "B" };
    }
    void grouping()
    {
        QFETCH(QList<Worktree>, worktrees);
        QFETCH(QStringList, groupA);
        QFETCH(QStringList, groupB);
        QFETCH(QStringList, keys);
        SidebarGroupingMemo memo;
        const auto& groups = memo.grouped(worktrees);
        QCOMPARE(ids(groups.value("A")), groupA);
        QCOMPARE(ids(groups.value("B")), groupB);
        // A missing group and an empty one both read as an empty list above, so the keys are
        // compared as well. They are sorted first because their order is not part of the contract
        // tested here.
        QStringList actualKeys = groups.keys();
        actualKeys.sort();
        QCOMPARE(actualKeys, keys);
    }

    void memoUpdate_data()
    {
        QTest::addColumn<QList<Worktree>>("after");
        QTest::addColumn<bool>("regrouped");
        QTest::addColumn<QList<SidebarGroupingMemo::Placement>>("changed");
        const QList<Worktree> before = memoStart();
        // Applies an edit to a copy of the starting list, so the rows are independent of one
        // another.
        const auto edited = [&](const std::function<void(QList<Worktree>&)>& edit) {
            QList<Worktree> list = before;
            edit(list);
            return list;
        };
        using Changes = QList<SidebarGroupingMemo::Placement>;
        // The test builds its starting list anew, so the two lists share no storage and have to be
        // recognised as equal by their values.
        QTest::newRow("equal copy") << QList<Worktree>(before) << false << Changes {};
        // A placement counts within the group and not within the list: list[2] is a2, the second
        // task of A, hence index 1.
        QTest::newRow("one task's value, in place") << edited([](auto& list) { list[2].diffStat.additions = 5; })
                                                    << false << Changes { { QStringLiteral("A"), 1 } };
        QTest::newRow("two tasks' values, in place") << edited([](auto& list) {
            list[0].name = QStringLiteral("renamed");
            list[1].diffStat.deletions = 3;
        }) << false << Changes { { QStringLiteral("A"), 0 }, { QStringLiteral("B"), 0 } };
        // The archived task is in no group, so there is no place to report.
        QTest::newRow("archived task's value, nothing shown changes")
            << edited([](auto& list) { list[3].name = QStringLiteral("renamed"); }) << false << Changes {};
        // When membership or order changes, the whole grouping is made anew and no single places
        // are reported. The same goes for the rows below.
        QTest::newRow("task archived") << edited([](auto& list) { list[0].status = WorktreeStatus::archived; }) << true
                                       << Changes {};
        QTest::newRow("archived task restored")
            << edited([](auto& list) { list[3].status = WorktreeStatus::ready; }) << true << Changes {};
        QTest::newRow("tasks swap places") << edited([](auto& list) { list.swapItemsAt(0, 2); }) << true << Changes {};
        QTest::newRow("task moves repository")
            << edited([](auto& list) { list[2].repoId = QStringLiteral("B"); }) << true << Changes {};
        QTest::newRow("task added") << edited([](auto& list) { list.append(task("b2", "B")); }) << true << Changes {};
        QTest::newRow("task removed") << edited([](auto& list) { list.removeAt(1); }) << true << Changes {};
    }
    void memoUpdate()
    {
        QFETCH(QList<Worktree>, after);
        QFETCH(bool, regrouped);
        QFETCH(QList<SidebarGroupingMemo::Placement>, changed);
        SidebarGroupingMemo memo;
        // The first grouping is derivation one. The update may add a second when it has to
        // regroup, which gives the expected 2 or 1.
        memo.grouped(memoStart());
        const SidebarGroupingMemo::Update update = memo.update(after);
        QCOMPARE(update.regrouped, regrouped);
        QCOMPARE(update.changed, changed);
        QCOMPARE(memo.derivations(), regrouped ? 2 : 1);
        // Whichever way they were reached, the groups are those of the new list.
        SidebarGroupingMemo fresh;
        QCOMPARE(memo.grouped(after), fresh.grouped(after));
        // Asking for the groups of the list just passed to update must use what is held already,
        // so the count has not moved.
        QCOMPARE(memo.derivations(), regrouped ? 2 : 1);
    }

    void taskOrder_data()
    {
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("rows");
        // A row count is the header plus the shown tasks: A has two tasks and gives 3, B has five
        // and gives 6. C has none to show and gives 1, the same as a collapsed repository.
        QTest::newRow("all expanded") << QStringList {} << QStringList { "a1", "a2", "b1", "b2", "b3", "b4", "b5" }
                                      << QList<int> { 3, 6, 1 };
        QTest::newRow("first collapsed") << QStringList { "A" } << QStringList { "b1", "b2", "b3", "b4", "b5" }
                                         << QList<int> { 1, 6, 1 };
        QTest::newRow("all collapsed") << QStringList { "A", "B", "C" } << QStringList {} << QList<int> { 1, 1, 1 };
    }
    void taskOrder()
    {
        QFETCH(QStringList, collapsed);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, rows);
        // C has only archived tasks; X names no listed repository.
        const QList<Worktree> worktrees { task("a1", "A"), task("b1", "B"), task("x1", "X"), task("a2", "A"),
            task("b2", "B"), task("b3", "B"), task("c1", "C", WorktreeStatus::archived), task("b4", "B"),
            task("b5", "B") };
        SidebarGroupingMemo memo;
        const QList<Repo> repos { repo("A"), repo("B"), repo("C") };
        const QSet<QString> collapsedSet(collapsed.begin(), collapsed.end());
        // Tasks follow the order of the repositories and not of the worktree list, so a2 comes
        // before b1 although it stands later in the input. x1 is left out because the order is
        // built from the listed repositories.
        QCOMPARE(ids(sidebarTaskOrder(repos, collapsedSet, memo.grouped(worktrees))), order);
        QCOMPARE(sidebarRowCounts(repos, collapsedSet, memo.grouped(worktrees)), rows);
    }

    // A row is 36 high with a gap of 1 between rows: three rows make 3 × 36 + 2 = 110.
    void blockHeights() { QCOMPARE(sidebarBlockHeights({ 1, 3 }), (QList<double> { 36, 110 })); }

    void dragUpdate_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<double>>("translations");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<double>>("offsets");
        // Blocks of 30 with a gap of 1 put the slots 31 apart. At 40 the nearest slot is the one
        // at 31, so the dragged block's offset is 31 and the block it passed moves up by 31.
        QTest::newRow("down one") << 0 << QList<double> { 40 } << 1 << QList<double> { 31, -31, 0 };
        // The middle between the slots at 31 and 62 is 46.5. On a tie slot 1 is kept, and at 47,
        // in the next row, slot 2 takes over.
        QTest::newRow("exactly half-way keeps the upper slot")
            << 0 << QList<double> { 40, 46.5 } << 1 << QList<double> { 31, -31, 0 };
        QTest::newRow("down two") << 0 << QList<double> { 47 } << 2 << QList<double> { 62, -31, -31 };
        QTest::newRow("back home") << 0 << QList<double> { 47, 0 } << 0 << QList<double> { 0, 0, 0 };
        // Dragging upwards mirrors this: the last block goes to -31 and the middle one makes room
        // by moving down 31.
        QTest::newRow("up one from the last") << 2 << QList<double> { -40 } << 1 << QList<double> { 0, 31, -31 };
        QTest::newRow("far beyond clamps") << 0 << QList<double> { 5000 } << 2 << QList<double> { 62, -31, -31 };
        QTest::newRow("far above clamps") << 2 << QList<double> { -5000 } << 0 << QList<double> { 31, 31, -62 };
        // There is no block at index 5, so the target stays as given and nothing moves.
        QTest::newRow("outside the rows") << 5 << QList<double> { 40 } << 5 << QList<double> { 0, 0, 0 };
    }
    void dragUpdate()
    {
        QFETCH(int, from);
        QFETCH(QList<double>, translations);
        QFETCH(int, to);
        QFETCH(QList<double>, offsets);
        // The arguments are the repository's id, its starting index, the block heights and the gap
        // between blocks.
        SidebarRepoDrag drag = SidebarRepoDrag::start("r", from, { 30, 30, 30 }, 1);
        // A translation is the total distance from the start and not a step since the last update.
        // Added up, 40 and 46.5 would reach the third slot, and 47 followed by 0 would not lead
        // back home.
        for (double translation : translations)
            drag.update(translation);
        QCOMPARE(drag.to, to);
        QCOMPARE(drag.offsets, offsets);
    }

    void dragUnevenBlocks()
    {
        // A 110-point block (repository with two tasks) dragged below a 36-point one.
        SidebarRepoDrag drag = SidebarRepoDrag::start("r", 0, { 110, 36 }, 1);
        drag.update(37);
        QCOMPARE(drag.to, 1);
        // A block moves by the height of what it passes plus the gap: the dragged one by 36 + 1 =
        // 37, and the small one by 110 + 1 = 111 the other way.
        QCOMPARE(drag.offsets, (QList<double> { 37, -111 }));
    }

    void dragMovedFlag()
    {
        SidebarRepoDrag drag = SidebarRepoDrag::start("r", 0, { 30, 30 }, 1);
        drag.update(2);
        drag.update(-2);
        // A distance of 2 in either direction does not yet count as moving, so a slightly unsteady
        // click is not taken for a drag.
        QVERIFY(!drag.moved);
        drag.update(2.5);
        // Once set, the flag stays set, even when the block returns to where it started.
        drag.update(0);
        QVERIFY(drag.moved);
    }

    void dragSameTargetKeepsOffsets()
    {
        SidebarRepoDrag drag = SidebarRepoDrag::start("r", 0, { 30, 30, 30 }, 1);
        drag.update(40);
        drag.offsets[2] = 99; // a marker: an update with the same target must not rebuild
        drag.update(41);
        // Both 40 and 41 lead to slot 1. Rebuilding would have put 0 back here, while the
        // translation itself must still follow the pointer.
        QCOMPARE(drag.offsets.at(2), 99.0);
        QCOMPARE(drag.translation, 41.0);
    }

    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("expected");
        // The target is the index after the item has been taken out: without 1 the list is 0, 2,
        // 3, and inserting at index 3 puts it last.
        QTest::newRow("1 to 3") << 1 << 3 << QList<int> { 0, 2, 3, 1 };
        QTest::newRow("3 to 0") << 3 << 0 << QList<int> { 3, 0, 1, 2 };
        QTest::newRow("same") << 1 << 1 << QList<int> { 0, 1, 2, 3 };
        // Four items have the indexes 0 to 3, so 4 is refused, not read as "after the last". An
        // index out of range returns the list unchanged.
        QTest::newRow("out of range") << 1 << 4 << QList<int> { 0, 1, 2, 3 };
        QTest::newRow("negative") << -1 << 0 << QList<int> { 0, 1, 2, 3 };
    }
    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, expected);
        QCOMPARE(reordered(QList<int> { 0, 1, 2, 3 }, from, to), expected);
    }

    void statsCount_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1k";
        QTest::newRow("1500") << qint64(1500) << "1.5k";
        QTest::newRow("2340") << qint64(2340) << "2.3k";
        // 1.25 is exact in binary, and printf rounds such a tie to the even digit, giving 1.2 and
        // not 1.3.
        QTest::newRow("1250 rounds like printf") << qint64(1250) << "1.2k";
        // 9.999 rounds to 10.0 at one decimal, and the empty decimal is dropped as it is for 1000.
        QTest::newRow("9999") << qint64(9999) << "10k";
        QTest::newRow("10499") << qint64(10499) << "10k";
        // From ten thousand on there are no decimals, and a tie goes up: 10.5 becomes 11, where
        // rounding to even would give 10.
        QTest::newRow("10500") << qint64(10500) << "11k";
        QTest::newRow("12345") << qint64(12345) << "12k";
    }
    void statsCount()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(SnapshotStatsText::count(n), text);
    }

    void statsText_data()
    {
        QTest::addColumn<qint64>("additions");
        QTest::addColumn<qint64>("deletions");
        QTest::addColumn<QString>("plus");
        QTest::addColumn<QString>("minus");
        QTest::addColumn<QString>("label");
        // A zero leaves its visible text empty, but the spoken label still names both counts.
        QTest::newRow("nothing") << qint64(0) << qint64(0) << ""
                                 << ""
                                 << "0 additions, 0 deletions";
        // The minus is the character U+2212 and not a hyphen, so comparing with "-5" would fail.
        QTest::newRow("only deletions") << qint64(0) << qint64(5) << "" << QString(QChar(0x2212)) + "5"
                                        << "0 additions, 5 deletions";
        QTest::newRow("one addition") << qint64(1) << qint64(0) << "+1"
                                      << ""
                                      << "1 addition, 0 deletions";
        QTest::newRow("one deletion") << qint64(12) << qint64(1) << "+12" << QString(QChar(0x2212)) + "1"
                                      << "12 additions, 1 deletion";
    }
    void statsText()
    {
        QFETCH(qint64, additions);
        QFETCH(qint64, deletions);
        QFETCH(QString, plus);
        QFETCH(QString, minus);
        QFETCH(QString, label);
        const auto text = SnapshotStatsText::of({ additions, deletions });
        QCOMPARE(text.additions, plus);
        QCOMPARE(text.deletions, minus);
        QCOMPARE(text.accessibilityLabel, label);
        // The text as a whole is empty when both visible parts are, whatever the label says.
        QCOMPARE(text.isEmpty(), plus.isEmpty() && minus.isEmpty());
    }

    void runMark_data()
    {
        QTest::addColumn<WorktreeStatus>("status");
        QTest::addColumn<QList<Chat>>("chats");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<WorktreeRunMark>("mark");
        // The rows fix which state wins when several apply: a failure over running, and queued
        // over unread.
        QTest::newRow("error beats running")
            << WorktreeStatus::error << QList<Chat> { chat(ChatStatus::running) } << false << WorktreeRunMark::failed;
        // The failed chat comes second in the list, so the mark cannot be taken from the first
        // chat alone.
        QTest::newRow("failed chat beats running")
            << WorktreeStatus::ready << QList<Chat> { chat(ChatStatus::running), chat(ChatStatus::failed) } << false
            << WorktreeRunMark::failed;
        // Setting up a task counts as running even before it has a chat.
        QTest::newRow("provisioning without chats")
            << WorktreeStatus::provisioning << QList<Chat> {} << false << WorktreeRunMark::running;
        QTest::newRow("queued beats unread")
            << WorktreeStatus::ready << QList<Chat> { chat(ChatStatus::queued) } << true << WorktreeRunMark::queued;
        QTest::newRow("unread") << WorktreeStatus::ready << QList<Chat> { chat(ChatStatus::idle) } << true
                                << WorktreeRunMark::unread;
        QTest::newRow("quiet") << WorktreeStatus::ready << QList<Chat> {} << false << WorktreeRunMark::none;
    }
    void runMark()
    {
        QFETCH(WorktreeStatus, status);
        QFETCH(QList<Chat>, chats);
        QFETCH(bool, unread);
        QFETCH(WorktreeRunMark, mark);
        Worktree value = task("t", "r", status);
        QCOMPARE(worktreeRunMark(value, chats, unread), mark);
    }

    void title()
    {
        Worktree value = task("t", "r");
        QCOMPARE(worktreeTitle(value), QStringLiteral("t"));
        // With the name cleared, the title falls back to the branch, so a row is not left blank.
        value.name.clear();
        QCOMPARE(worktreeTitle(value), QStringLiteral("zelmor/t"));
    }

    void monogram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("github");
        // Tells a repository without a GitHub name from one whose name is empty. The test passes
        // nullopt when this is false.
        QTest::addColumn<bool>("hasGithub");
        QTest::addColumn<QString>("letter");
        QTest::newRow("lower-case letter") << "zelmor"
                                           << "" << false << "Z";
        QTest::newRow("digit") << "9lives"
                               << "" << false << "9";
        // "--" has no letter or digit to offer, so the letter comes from the last piece of
        // "acme/widgets", which is widgets.
        QTest::newRow("punctuation falls back to the repository piece") << "--"
                                                                        << "acme/widgets" << true << "W";
        // Splitting "acme//" at the slashes leaves empty pieces at the end. They are passed over
        // and acme supplies the letter.
        QTest::newRow("skips empty pieces") << ""
                                            << "acme//" << true << "A";
        QTest::newRow("nothing") << ""
                                 << "" << false << "#";
        QTest::newRow("accented") << QString::fromUtf8("édition") << "" << false << QString::fromUtf8("É");
        // The e and its combining accent are two code units but one visible letter. Taking just
        // the first unit would lose the accent.
        QTest::newRow("combining mark kept")
            << QString::fromUtf8("e\u0301cole") << "" << false << QString::fromUtf8("E\u0301");
        // Upper-casing can lengthen the text, so callers must not assume that a monogram is a
        // single character.
        QTest::newRow("sharp s upper-cases to two letters") << QString::fromUtf8("ßeta") << "" << false << "SS";
    }
    void monogram()
    {
        QFETCH(QString, name);
        QFETCH(QString, github);
        QFETCH(bool, hasGithub);
        QFETCH(QString, letter);
        QCOMPARE(repoMonogram(name, hasGithub ? std::optional<QString>(github) : std::nullopt), letter);
    }
};

Q_DECLARE_METATYPE(zelmor::WorktreeRunMark)

ZELMOR_REGISTER_TEST(SidebarLogicTest)
#include "tst_SidebarLogic.moc"
