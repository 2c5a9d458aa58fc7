// Terminal session state, resize leases and worktree scripts.
#include "RecordFixtures.h"
#include "RecordHarness.h"
#include "TestRegistry.h"
#include "models/TerminalResizeLease.h"
#include "models/TerminalSessionState.h"
#include "models/WorktreeScript.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace zelmor;
using namespace zelmor::test;
namespace fx = zelmor::test::fixtures;

// Qt needs these types declared before they can serve as test columns and be fetched back. The
// macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(zelmor::TerminalSequenceDisposition)
Q_DECLARE_METATYPE(zelmor::TerminalStatus)

namespace {

// The thirteen keys of a script with everything set. Rows that leave out the run's details list
// their seven keys separately, so a new key may need adding in both places.
const QStringList scriptKeys { "id", "kind", "name", "icon", "isDefault", "hidden", "state", "terminalId",
    "terminalIncarnation", "startedAt", "endedAt", "exitCode", "detail" };

// The id doubles as the name. Fields not set here keep their defaults, so the rows differ only in
// what decides visibility and the default choice.
WorktreeScript script(const QString& id, WorktreeScript::Kind kind, bool isDefault = false, bool hidden = false)
{
    WorktreeScript s;
    s.id = id;
    s.kind = kind;
    s.name = id;
    s.isDefault = isDefault;
    s.hidden = hidden;
    return s;
}

// Keeps the order of the scripts, so comparing the ids also checks the order and not just which
// scripts were chosen.
QStringList idsOf(const QList<WorktreeScript>& scripts)
{
    QStringList ids;
    for (const WorktreeScript& s : scripts)
        ids.append(s.id);
    return ids;
}

// Gives the counters, ids and lease values that differ from a fresh state, so that a field
// forgotten by the reset is noticed. If a field is added to the reset, it needs a non-fresh value
// here too.
TerminalSessionState attachingV2()
{
    TerminalSessionState state(QStringLiteral("term_1"), QStringLiteral("wt_1"), TerminalStatus::attaching(), true);
    state.lastSequence = 40;
    state.incarnation = 2;
    state.nextInputSequence = 9;
    state.reservedInputSequenceThrough = 70;
    state.resizeLease = TerminalResizeLease { QStringLiteral("lease_1"), 3, 1700000030000 };
    return state;
}

} // namespace

// Checks how a terminal session judges incoming chunks and recovers from a refused attach, and how
// leases and scripts are read and presented. Slots ending in _data supply the rows for the slot of
// the same name. The session checks copy the state before a call and compare afterwards, so they
// also prove that nothing changed when nothing should; they rely on the state's equality covering
// its fields.
class TestTerminalAndScriptRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The incarnation is compared first: an older one makes the chunk a duplicate, a newer one
    // asks for a resync. Only within the same incarnation does the sequence count: up to the last
    // one is a duplicate, exactly one more applies, and anything further is a gap.
    void sequenceDisposition_data()
    {
        QTest::addColumn<qint64>("incarnation");
        QTest::addColumn<qint64>("lastSequence");
        QTest::addColumn<qint64>("chunkIncarnation");
        QTest::addColumn<qint64>("chunkSequence");
        QTest::addColumn<TerminalSequenceDisposition>("disposition");

        using D = TerminalSequenceDisposition;
        QTest::newRow("next chunk") << qint64(3) << qint64(10) << qint64(3) << qint64(11) << D::apply;
        QTest::newRow("same chunk again") << qint64(3) << qint64(10) << qint64(3) << qint64(10) << D::duplicate;
        QTest::newRow("old chunk") << qint64(3) << qint64(10) << qint64(3) << qint64(2) << D::duplicate;
        // Sequence 50 is far beyond 10, but it belongs to an earlier incarnation and so must not
        // be taken for a gap.
        QTest::newRow("older incarnation") << qint64(3) << qint64(10) << qint64(2) << qint64(50) << D::duplicate;
        QTest::newRow("gap") << qint64(3) << qint64(10) << qint64(3) << qint64(12) << D::resync;
        // Even sequence 0 of a newer incarnation is not applied directly, because the state still
        // holds the position of the old one.
        QTest::newRow("newer incarnation") << qint64(3) << qint64(10) << qint64(4) << qint64(0) << D::resync;
        // With -1 as "nothing seen yet", sequence 0 is simply the next chunk and the first one
        // needs no special case.
        QTest::newRow("first chunk") << qint64(0) << qint64(-1) << qint64(0) << qint64(0) << D::apply;
        QTest::newRow("first chunk missing") << qint64(0) << qint64(-1) << qint64(0) << qint64(1) << D::resync;
        QTest::newRow("sequence -1 before anything")
            << qint64(0) << qint64(-1) << qint64(0) << qint64(-1) << D::duplicate;
        QTest::newRow("fresh state, later incarnation")
            << qint64(0) << qint64(-1) << qint64(1) << qint64(0) << D::resync;
        // Adding one to the last sequence would overflow here, so the duplicate case has to be
        // settled before any such sum.
        QTest::newRow("at the top of the range") << qint64(0) << std::numeric_limits<qint64>::max() << qint64(0)
                                                 << std::numeric_limits<qint64>::max() << D::duplicate;
        QTest::newRow("far ahead") << qint64(0) << qint64(5) << qint64(0) << std::numeric_limits<qint64>::max()
                                   << D::resync;
        // Subtracting the smallest qint64 from 0 would overflow; the incarnations have to be
        // compared directly. The sequence 6 would otherwise be the next one after 5.
        QTest::newRow("negative chunk incarnation")
            << qint64(0) << qint64(5) << std::numeric_limits<qint64>::min() << qint64(6) << D::duplicate;
    }

    void sequenceDisposition()
    {
        QFETCH(qint64, incarnation);
        QFETCH(qint64, lastSequence);
        QFETCH(qint64, chunkIncarnation);
        QFETCH(qint64, chunkSequence);
        QFETCH(TerminalSequenceDisposition, disposition);

        TerminalSessionState state;
        state.incarnation = incarnation;
        state.lastSequence = lastSequence;
        // Asking for the disposition only classifies the chunk and does not advance the position.
        // The caller still has to record the sequence after applying it.
        const TerminalSessionState before = state;
        QCOMPARE(state.sequenceDisposition(chunkIncarnation, chunkSequence), disposition);
        QVERIFY(state == before);
    }

    // These are also the values that a refused attach must bring back, apart from the worktree and
    // the status.
    void newStateStartsFresh()
    {
        const TerminalSessionState state;
        QVERIFY(!state.terminalId && !state.worktreeId && !state.resizeLease);
        QVERIFY(state.status == TerminalStatus::closed());
        // Starts at -1 and not 0; otherwise the first chunk, numbered 0, would be dropped as a
        // duplicate.
        QCOMPARE(state.lastSequence, qint64(-1));
        QCOMPARE(state.incarnation, qint64(0));
        QCOMPARE(state.nextInputSequence, qint64(0));
        QCOMPARE(state.reservedInputSequenceThrough, qint64(0));
        QVERIFY(!state.createdV2);
        QVERIFY(state.producerId.startsWith(QStringLiteral("prod_")));
        // Each state gets its own producer id.
        QVERIFY(TerminalSessionState().producerId != state.producerId);
    }

    // The reset needs three things at once: the exact error code, a version-2 terminal and the
    // attaching status. The first row meets them all and each later row breaks just one, so a
    // dropped condition shows up in its own row.
    void terminalForbidden_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("createdV2");
        QTest::addColumn<TerminalStatus>("status");
        QTest::addColumn<bool>("applies");

        QTest::newRow("saved version-2 terminal being attached")
            << "terminal_forbidden" << true << TerminalStatus::attaching() << true;
        QTest::newRow("not version 2") << "terminal_forbidden" << false << TerminalStatus::attaching() << false;
        QTest::newRow("version 2 but detached") << "terminal_forbidden" << true << TerminalStatus::detached() << false;
        QTest::newRow("version 2 but open") << "terminal_forbidden" << true << TerminalStatus::open() << false;
        QTest::newRow("version 2 but opening") << "terminal_forbidden" << true << TerminalStatus::opening() << false;
        QTest::newRow("another error code") << "terminal_not_found" << true << TerminalStatus::attaching() << false;
        // Codes are compared with case, so the same word in capitals is a different code.
        QTest::newRow("code in capitals") << "TERMINAL_FORBIDDEN" << true << TerminalStatus::attaching() << false;
    }

    void terminalForbidden()
    {
        QFETCH(QString, code);
        QFETCH(bool, createdV2);
        QFETCH(TerminalStatus, status);
        QFETCH(bool, applies);

        // Starts from the filled-in state and overrides only the two fields that the row varies.
        TerminalSessionState state = attachingV2();
        state.createdV2 = createdV2;
        state.status = status;
        const TerminalSessionState before = state;
        QCOMPARE(state.applyTerminalForbidden(code), applies);
        if (!applies) {
            // A report that does not apply must leave everything alone, the producer id included;
            // an early change before the conditions are checked would show here.
            QVERIFY(state == before);
            return;
        }
        QVERIFY(!state.terminalId);
        // Only the terminal is given up. The worktree is kept, so the state still knows where a
        // new shell belongs.
        QCOMPARE(state.worktreeId, before.worktreeId);
        // The status turns into a failure that carries the text for the user, instead of going
        // back to closed as in a fresh state.
        QCOMPARE(state.status.failureMessage(),
            std::optional<QString>("This saved terminal is no longer available. Try again to start a new shell."));
        QCOMPARE(state.lastSequence, qint64(-1));
        QCOMPARE(state.incarnation, qint64(0));
        QCOMPARE(state.nextInputSequence, qint64(0));
        QCOMPARE(state.reservedInputSequenceThrough, qint64(0));
        // Input numbering starts again at 0, and it does so under a new producer id, so the old
        // pair of id and sequence numbers is not used a second time.
        QVERIFY(state.producerId != before.producerId);
        QVERIFY(state.producerId.startsWith(QStringLiteral("prod_")));
        QVERIFY(!state.createdV2);
        QVERIFY(!state.resizeLease);
        // A second report changes nothing more: the state is no longer attaching.
        const TerminalSessionState after = state;
        QVERIFY(!state.applyTerminalForbidden(code));
        QVERIFY(state == after);
    }

    // Equality looks at the kind and at what it carries. Two exits with different codes differ,
    // and a failure with a null message is still not the same as closed.
    void statusEquality()
    {
        QVERIFY(TerminalStatus::exited(2) == TerminalStatus::exited(2));
        QVERIFY(!(TerminalStatus::exited(2) == TerminalStatus::exited(0)));
        QVERIFY(!(TerminalStatus::exited(0) == TerminalStatus::closed()));
        QVERIFY(!(TerminalStatus::failed(QString()) == TerminalStatus::closed()));
        QVERIFY(TerminalStatus::failed("x") == TerminalStatus::failed("x"));
        QVERIFY(!(TerminalStatus::failed("x") == TerminalStatus::failed("y")));
        QVERIFY(!(TerminalStatus::open() == TerminalStatus::detached()));
        // Negative exit codes are kept as they are. For statuses of another kind the accessors
        // return nothing, not 0 or an empty text.
        QCOMPARE(TerminalStatus::exited(-9).exitCode(), std::optional<qint64>(-9));
        QVERIFY(!TerminalStatus::open().exitCode());
        QVERIFY(!TerminalStatus::exited(1).failureMessage());
    }

    // Checks shape, uniqueness and spread together, over enough ids to make a chance failure
    // practically impossible.
    void producerIds()
    {
        // Ten digits and 22 letters make 32 characters; i, l, o and u are left out. The expression
        // is static, so it is not built again on a later call.
        static const QRegularExpression shape(QStringLiteral("^prod_[0-9abcdefghjkmnpqrstvwxyz]{16}$"));
        QSet<QString> seen;
        QSet<QChar> used;
        for (int i = 0; i < 2000; ++i) {
            const QString id = makeTerminalProducerId();
            // Five characters of prefix and sixteen drawn ones.
            QCOMPARE(id.size(), 21);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            // Starts after "prod_". Its o and underscore are not in the alphabet and would raise
            // the count below from 32 to 34.
            for (qsizetype j = 5; j < id.size(); ++j)
                used.insert(id.at(j));
        }
        // Sixteen characters out of 32 give 2^80 possible ids, so a repeat among 2000 points to a
        // broken source of randomness. The same run draws 32'000 characters, about 1000 of each if
        // evenly spread.
        QCOMPARE(seen.size(), 2000);
        // Every letter of the alphabet turns up, none outside it.
        QCOMPARE(used.size(), 32);
    }

    // Reading rows list the keys expected of the record; failing rows give the kind of error by
    // name and the key at fault.
    void resizeLeases_data()
    {
        addRecordColumns();
        readsKeysRow("full lease", fx::text(fx::resizeLease()), { "leaseId", "epoch", "expiresAt" });
        // An unknown key neither fails the read nor comes back: the expected keys are the same
        // three as in the row above.
        readsKeysRow("unknown keys ignored", fx::text(fx::with(fx::resizeLease(), "extra", 1)),
            { "leaseId", "epoch", "expiresAt" });
        failsRow("without expiry", fx::text(fx::without(fx::resizeLease(), "expiresAt")), "keyNotFound", "expiresAt");
        // A default QJsonValue is null. A null in a required field is reported differently from an
        // absent key, which the row above covers.
        failsRow("null epoch", fx::text(fx::with(fx::resizeLease(), "epoch", QJsonValue())), "valueNotFound", "epoch");
        failsRow("fractional epoch", fx::text(fx::with(fx::resizeLease(), "epoch", 1.5)), "typeMismatch", "epoch");
        failsRow("numeric lease id", fx::text(fx::with(fx::resizeLease(), "leaseId", 1)), "typeMismatch", "leaseId");
    }

    // The record type is fixed by the template argument, because these rows carry no type name.
    void resizeLeases() { checkRecordRow<TerminalResizeLease>(); }

    void scripts_data()
    {
        addRecordColumns();
        const QJsonObject s = fx::worktreeScript();
        readsKeysRow("full script", fx::text(s), scriptKeys);
        QJsonObject bare = s;
        // Strips the six keys that exist only once a script has run. They must then stay absent
        // from the result and not turn into nulls.
        for (const char* key : { "startedAt", "endedAt", "exitCode", "terminalId", "terminalIncarnation", "detail" })
            bare.remove(QLatin1String(key));
        readsKeysRow("without the run's details", fx::text(bare),
            { "id", "kind", "name", "icon", "isDefault", "hidden", "state" });
        readsKeysRow("archive kind, canceled state",
            fx::text(fx::with(fx::with(s, "kind", "archive"), "state", "canceled")), scriptKeys);
        // Start times may be fractional, so both 1712 and 1712.5 are accepted; the exit code
        // further down has to be whole.
        readsKeysRow("whole-number start time", fx::text(fx::with(s, "startedAt", 1712)), scriptKeys);
        failsRow("unknown state", fx::text(fx::with(s, "state", "paused")), "dataCorrupted", "state");
        // The reader knows the one-l spelling, used in the archive row above, and takes the other
        // for an unknown state.
        failsRow("cancelled with two l", fx::text(fx::with(s, "state", "cancelled")), "dataCorrupted", "state");
        failsRow("unknown kind", fx::text(fx::with(s, "kind", "test")), "dataCorrupted", "kind");
        failsRow("missing hidden flag", fx::text(fx::without(s, "hidden")), "keyNotFound", "hidden");
        failsRow("fractional exit code", fx::text(fx::with(s, "exitCode", 2.5)), "typeMismatch", "exitCode");
        failsRow("start time as text", fx::text(fx::with(s, "startedAt", "1712.5")), "typeMismatch", "startedAt");
    }

    void scripts() { checkRecordRow<WorktreeScript>(); }

    // Times must come through reading and writing without being cut to whole numbers. The
    // fractions .5 and .25 are exact in binary, so the written digits can be searched for
    // literally.
    void fractionalTimesSurvive()
    {
        const WorktreeScript s = WorktreeScript::fromJson(fx::worktreeScript());
        QCOMPARE(s.startedAt, std::optional<double>(1712.5));
        const QByteArray text = compactJsonText(s.toJson());
        // The search has no space after the colon, so it depends on the compact form of the text.
        QVERIFY2(text.contains("\"startedAt\":1712.5"), text.constData());
        QVERIFY2(text.contains("\"endedAt\":1800.25"), text.constData());
    }

    // Icons without an entry fall back to "play.fill". The match is exact, so a capital letter or
    // a trailing space is enough to reach the fallback.
    void systemImages_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("image");

        const QList<std::pair<const char*, const char*>> table { { "hammer", "hammer" }, { "test-tube", "testtube.2" },
            { "circle-check", "checkmark.circle" }, { "monitor", "display" }, { "database", "cylinder.split.1x2" },
            { "terminal", "terminal" }, { "rocket", "paperplane" }, { "book", "book" },
            { "wrench", "wrench.and.screwdriver" }, { "globe", "globe" }, { "package", "shippingbox" },
            { "Hammer", "play.fill" }, { "", "play.fill" }, { "play", "play.fill" }, { "hammer ", "play.fill" } };
        // An empty icon would leave its row without a name in the output, so that one gets a
        // readable label.
        for (const auto& [icon, image] : table)
            QTest::newRow(*icon ? icon : "(empty)") << QString::fromLatin1(icon) << QString::fromLatin1(image);
    }

    void systemImages()
    {
        QFETCH(QString, icon);
        QFETCH(QString, image);
        WorktreeScript s;
        s.icon = icon;
        QCOMPARE(s.systemImage(), image);
    }

    // The state travels as an int and is cast back in the slot below, which spares it a metatype
    // declaration of its own.
    void statusTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<std::optional<qint64>>("exitCode");
        QTest::addColumn<QString>("text");

        using S = WorktreeScript::State;
        using O = std::optional<qint64>;
        QTest::newRow("idle") << int(S::idle) << O() << "Idle";
        // An exit code matters only to a failed script. Here 3 is ignored, as is 130 in the
        // canceled row.
        QTest::newRow("running") << int(S::running) << O(3) << "Running";
        QTest::newRow("succeeded") << int(S::succeeded) << O(0) << "Done";
        QTest::newRow("failed with code 2") << int(S::failed) << O(2) << "Exit 2";
        QTest::newRow("failed with code -1") << int(S::failed) << O(-1) << "Exit -1";
        // What counts is whether a code is present, not whether it is nonzero: 0 gives "Exit 0",
        // and only an absent code gives "Failed".
        QTest::newRow("failed with code 0") << int(S::failed) << O(0) << "Exit 0";
        QTest::newRow("failed without code") << int(S::failed) << O() << "Failed";
        QTest::newRow("timeout") << int(S::timeout) << O() << "Timed out";
        QTest::newRow("canceled") << int(S::canceled) << O(130) << "Stopped";
        QTest::newRow("unavailable") << int(S::unavailable) << O() << "Unavailable";
    }

    void statusTexts()
    {
        QFETCH(int, state);
        QFETCH(std::optional<qint64>, exitCode);
        QFETCH(QString, text);
        WorktreeScript s;
        s.state = WorktreeScript::State(state);
        s.exitCode = exitCode;
        QCOMPARE(s.statusText(), text);
    }

    // Hidden and archive scripts are never visible and cannot be the default. Among the others the
    // first one marked as default wins, then a run script, and a setup script is used when it is
    // all there is.
    void scriptSets_data()
    {
        QTest::addColumn<QList<WorktreeScript>>("scripts");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<std::optional<QString>>("defaultId");

        using K = WorktreeScript::Kind;
        using O = std::optional<QString>;
        // The marked script is hidden and drops out. Of setup and dev, the run script is chosen
        // although it comes second.
        QTest::newRow("hidden default gives way to the run script") << QList<WorktreeScript> {
            script("hiddenDefault", K::run, true, true), script("setup", K::setup), script("dev", K::run)
        } << QStringList { "setup", "dev" } << O("dev");
        QTest::newRow("a marked default wins over an earlier run script")
            << QList<WorktreeScript> { script("dev", K::run), script("test", K::setup, true) }
            << QStringList { "dev", "test" } << O("test");
        QTest::newRow("only a setup script")
            << QList<WorktreeScript> { script("setup", K::setup) } << QStringList { "setup" } << O("setup");
        // Being marked as default does not help an archive script, so the choice falls to the
        // setup script.
        QTest::newRow("archive default is never the default")
            << QList<WorktreeScript> { script("cleanup", K::archive, true), script("setup", K::setup) }
            << QStringList { "setup" } << O("setup");
        // With nothing visible there is no default at all, so callers must be ready for an empty
        // result.
        QTest::newRow("only archive and hidden scripts")
            << QList<WorktreeScript> { script("cleanup", K::archive), script("secret", K::run, false, true) }
            << QStringList {} << O();
        QTest::newRow("no scripts") << QList<WorktreeScript> {} << QStringList {} << O();
        // Between two marked scripts list order decides. The kind plays no part, or the run script
        // b would win.
        QTest::newRow("first of two defaults")
            << QList<WorktreeScript> { script("a", K::setup, true), script("b", K::run, true) }
            << QStringList { "a", "b" } << O("a");
    }

    void scriptSets()
    {
        QFETCH(QList<WorktreeScript>, scripts);
        QFETCH(QStringList, visible);
        QFETCH(std::optional<QString>, defaultId);

        // The set carries a problem throughout, which shows that reported problems do not change
        // what is visible or chosen.
        WorktreeScriptSet set { scripts, { QStringLiteral("problem") } };
        QCOMPARE(idsOf(set.visibleScripts()), visible);
        const auto chosen = set.defaultScript();
        // The result may be empty, so it is tested before its id is read; only the id is compared
        // with the row.
        QCOMPARE(chosen ? std::optional<QString>(chosen->id) : std::nullopt, defaultId);
    }

    // Sets are equal only if both the scripts, down to their run details, and the problems match.
    // A comparison by id alone would miss a script that has just started.
    void scriptSetEquality()
    {
        const WorktreeScriptSet a { { script("a", WorktreeScript::Kind::run) }, { QStringLiteral("x") } };
        WorktreeScriptSet b = a;
        QVERIFY(a == b);
        b.problems.append(QStringLiteral("y"));
        QVERIFY(!(a == b));
        WorktreeScriptSet c = a;
        // Writing through the index detaches the copy's list from the one it shares with the
        // original, so only the copy changes.
        c.scripts[0].startedAt = 1.0;
        QVERIFY(!(a == c));
    }
};

// The moc output below needs the complete class and so has to stay after it.
ZELMOR_REGISTER_GUILESS_TEST(TestTerminalAndScriptRecords)
#include "tst_TerminalAndScriptRecords.moc"
