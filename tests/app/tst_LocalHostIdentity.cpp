// This computer's host identifier and where a worker's worktree lies on it.

#include "LocalMachineFixture.h"
#include "TestRegistry.h"
#include "app/LocalHostIdentity.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// Start time in milliseconds. The functions under test take the time as an argument, so a test
// moves the clock by adding to this instead of waiting.
constexpr qint64 t0 = 1'700'000'000'000;
// Exactly 22 characters, the shortest length accepted, so cutting one off makes it invalid.
const QString id22 = QStringLiteral("abcdefghijklmnopqrstuv");

// Sets just the two identifiers and leaves the other fields at their defaults. The default worker
// matches the "w1" used in the folder rows.
Worktree worktreeOn(const QString& worktreeId, const QString& workerId = QStringLiteral("w1"))
{
    Worktree worktree;
    worktree.id = worktreeId;
    worktree.workerId = workerId;
    return worktree;
}

} // namespace

// Covers the chain from the text of an identifier, through the file it is read from and the
// remembered reading, to the two questions built on it: whether a worker runs on this computer and
// which local folder holds its worktree. Tests that touch the file create their own
// LocalMachineFixture, so each starts with its own home.
class LocalHostIdentityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The remembered reading is static and outlives a test function. Qt Test calls init and
    // cleanup around each data row too; without the reset, rows that all ask at t0 would get the
    // answer of the row before.
    void init() { LocalHostIdentity::resetCache(); }
    void cleanup() { LocalHostIdentity::resetCache(); }

    void validHostIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("22 letters") << id22 << id22;
        QTest::newRow("trailing line break is trimmed") << id22 + QStringLiteral("\n") << id22;
        QTest::newRow("white space around is trimmed")
            << QStringLiteral(" \t") + id22 + QStringLiteral("\r\n ") << id22;
        QTest::newRow("digits, underscore and dash")
            << QStringLiteral("AZaz09_-AZaz09_-AZaz09") << "AZaz09_-AZaz09_-AZaz09";
        // Both ends of the length range are included: 22 and 64 characters pass, 21 and 65 do not.
        QTest::newRow("64 characters") << QString(64, QLatin1Char('x')) << QString(64, QLatin1Char('x'));
        QTest::newRow("21 characters") << id22.left(21) << "";
        QTest::newRow("65 characters") << QString(65, QLatin1Char('x')) << "";
        // Length is measured after trimming: two spaces and 20 letters make 22 characters, but
        // only 20 remain.
        QTest::newRow("22 characters once trimmed is short") << QStringLiteral("  ") + id22.left(20) << "";
        // This row and the four after it, except the empty one, stay between 22 and 64 characters,
        // so the character itself must cause the refusal. Here the length is 24.
        QTest::newRow("a dot") << id22 + QStringLiteral(".x") << "";
        QTest::newRow("a space inside") << id22.left(11) + QStringLiteral(" ") + id22.mid(11) << "";
        QTest::newRow("a line break inside") << id22.left(11) + QStringLiteral("\n") + id22.mid(11) << "";
        QTest::newRow("a non-ASCII letter") << id22 + QStringLiteral("é") << "";
        // U+0663 is a digit to Unicode-aware checks such as QChar::isDigit, so the allowed set has
        // to be tested as plain ASCII.
        QTest::newRow("a non-ASCII digit") << id22 + QStringLiteral("\u0663") << "";
        QTest::newRow("empty") << QString() << "";
    }

    void validHostIds()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(
            LocalHostIdentity::validHostId(text), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    void readingTheHostIdFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: none
        const QByteArray id = id22.toLatin1();
        QTest::newRow("identifier and a line break") << id + "\n" << id22;
        // The byte 0xff cannot occur in UTF-8. One such byte rejects the whole content, even after
        // a valid identifier.
        QTest::newRow("not UTF-8") << id + "\xff"
                                   << "";
        // The identifier is valid, but the 4096th byte starts a two-byte character the read cuts in half.
        QTest::newRow("a character cut at 4096 bytes") << id + QByteArray(4096 - id.size() - 1, ' ') + "\xc3\xa9"
                                                       << "";
        // The part that is read holds nothing but line breaks, which trim away to an empty text.
        QTest::newRow("the identifier lies past 4096 bytes") << QByteArray(4096, '\n') + id << "";
        // 4096 - 22 = 4074 line breaks come first, so the identifier fills bytes 4075 to 4096 and
        // is still read whole.
        QTest::newRow("the identifier ends at 4096 bytes") << QByteArray(4096 - id.size(), '\n') + id << id22;
        QTest::newRow("an invalid identifier") << QByteArray("short\n") << "";
    }

    void readingTheHostIdFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        LocalMachineFixture machine;
        machine.writeHostIdFile(bytes);
        // The direct read goes first and the remembering one second; both must agree on the same
        // bytes. As init has cleared the memo, the second call has to consult the file as well.
        QCOMPARE(LocalHostIdentity::readHostIdFile(LocalHostIdentity::hostIdFilePath()),
            expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        QCOMPARE(LocalHostIdentity::current(t0), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    void aMissingFileGivesNone()
    {
        LocalMachineFixture machine;
        // The path follows the fixture's home, which is what keeps these tests on the fixture's
        // file.
        QCOMPARE(LocalHostIdentity::hostIdFilePath(), machine.home() + QStringLiteral("/.zelmor/host-id"));
        QCOMPARE(LocalHostIdentity::current(t0), std::nullopt);
    }

    void aReadingIsTrustedForThirtySeconds()
    {
        LocalMachineFixture machine;
        const QString first = QString(22, QLatin1Char('a'));
        const QString second = QString(22, QLatin1Char('b'));
        machine.writeHostIdFile(first.toLatin1());
        QCOMPARE(LocalHostIdentity::current(t0), first);

        machine.writeHostIdFile(second.toLatin1());
        // The file already holds the second identifier, so getting the first one back proves that
        // it was not read again. The limit is exclusive: at an age of 29'999 ms the memo holds, at
        // 30'000 ms it is stale.
        QCOMPARE(LocalHostIdentity::current(t0 + 29'999), first);
        QCOMPARE(LocalHostIdentity::current(t0 + 30'000), second);

        // A clock set back makes the memo stale.
        machine.writeHostIdFile(first.toLatin1());
        // The last reading was stored at t0 + 30'000, so its age here is -1'000 ms. A check for an
        // age below 30'000 alone would accept that and return the second identifier.
        QCOMPARE(LocalHostIdentity::current(t0 + 29'000), first);
    }

    void findingNothingIsRememberedToo()
    {
        LocalMachineFixture machine;
        QCOMPARE(LocalHostIdentity::current(t0), std::nullopt);
        machine.writeHostIdFile(id22.toLatin1());
        // The file exists by now, but the empty result from t0 is only 10 seconds old and still
        // answers.
        QCOMPARE(LocalHostIdentity::current(t0 + 10'000), std::nullopt);
        LocalHostIdentity::resetCache();
        // The time is the same as in the call before, so only the reset can account for the new
        // answer.
        QCOMPARE(LocalHostIdentity::current(t0 + 10'000), id22);
    }

    void whetherAWorkerRunsHere_data()
    {
        QTest::addColumn<bool>("ownFile");
        QTest::addColumn<QString>("advertised");
        QTest::addColumn<bool>("expected");
        const QString own = LocalMachineFixture::hostId();
        QTest::newRow("same identifier") << true << own << true;
        // The advertised identifier gets the same trimming as the one from the file.
        QTest::newRow("same identifier with white space around") << true << own + QStringLiteral("\n") << true;
        QTest::newRow("differs only in letter case") << true << own.toUpper() << false;
        // 26 characters from the allowed set: well formed, so the refusal comes from the
        // comparison and not from validation.
        QTest::newRow("another identifier") << true << QString(26, QLatin1Char('z')) << false;
        QTest::newRow("advertised one is invalid") << true << own + QStringLiteral(".") << false;
        // Without an identifier of its own this computer matches no worker, even when the
        // advertised one is valid.
        QTest::newRow("this computer has none") << false << own << false;
    }

    void whetherAWorkerRunsHere()
    {
        QFETCH(bool, ownFile);
        QFETCH(QString, advertised);
        QFETCH(bool, expected);
        LocalMachineFixture machine;
        if (ownFile)
            machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1() + "\n");
        QCOMPARE(isLocalWorkerHost(advertised, t0), expected);
    }

    void theWorktreeFolder_data()
    {
        QTest::addColumn<QString>("worktreeId");
        QTest::addColumn<QString>("workerId"); // the worker given; "none": none
        QTest::addColumn<QString>("advertisedHostId"); // "none": absent
        QTest::addColumn<QString>("worktreesRoot"); // "root": the fixture's, "none": absent
        QTest::addColumn<bool>("hasLoopback");
        QTest::addColumn<bool>("found");
        const QString own = LocalMachineFixture::hostId();
        QTest::newRow("a worktree of a worker here") << "wt1"
                                                     << "w1" << own << "root" << true << true;
        // The expected folder is the same as without the slash, so the separator must not be
        // doubled.
        QTest::newRow("root advertised with a trailing slash") << "wt1"
                                                               << "w1" << own << "root/" << true << true;
        QTest::newRow("no worker given") << "wt1"
                                         << "none" << own << "root" << true << false;
        QTest::newRow("another worker") << "wt1"
                                        << "w2" << own << "root" << true << false;
        QTest::newRow("no loopback route") << "wt1"
                                           << "w1" << own << "root" << false << false;
        QTest::newRow("no host identifier advertised") << "wt1"
                                                       << "w1"
                                                       << "none"
                                                       << "root" << true << false;
        QTest::newRow("a worker on another computer")
            << "wt1"
            << "w1" << QString(26, QLatin1Char('q')) << "root" << true << false;
        QTest::newRow("no worktrees root") << "wt1"
                                           << "w1" << own << "none" << true << false;
        // A relative root would resolve against the current directory of this process, which says
        // nothing about the worker's folders.
        QTest::newRow("a relative worktrees root") << "wt1"
                                                   << "w1" << own << "relative/root" << true << false;
        // Appended to the root, an empty id or '.' would name the root itself, and '..' its
        // parent.
        QTest::newRow("empty id") << ""
                                  << "w1" << own << "root" << true << false;
        QTest::newRow("id '.'") << "."
                                << "w1" << own << "root" << true << false;
        QTest::newRow("id '..'") << ".."
                                 << "w1" << own << "root" << true << false;
        // Although a/b would stay below the root, an id has to be a single path segment.
        QTest::newRow("id of two segments") << "a/b"
                                            << "w1" << own << "root" << true << false;
        QTest::newRow("id climbing out") << "../etc"
                                         << "w1" << own << "root" << true << false;
        // Just the exact names '.' and '..' are special; a test for leading dots would wrongly
        // refuse this one.
        QTest::newRow("id starting with dots stays one segment") << "..wt"
                                                                 << "w1" << own << "root" << true << true;
    }

    void theWorktreeFolder()
    {
        QFETCH(QString, worktreeId);
        QFETCH(QString, workerId);
        QFETCH(QString, advertisedHostId);
        QFETCH(QString, worktreesRoot);
        QFETCH(bool, hasLoopback);
        QFETCH(bool, found);
        LocalMachineFixture machine;
        // This computer has a valid identifier in every row, so a refusal stems from the worker or
        // the worktree.
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        // Turns the placeholder words of the column into real values, since the fixture's root is
        // known only at run time. Other text, such as relative/root, is passed on unchanged.
        std::optional<QString> root;
        if (worktreesRoot == QLatin1String("root"))
            root = machine.root();
        else if (worktreesRoot == QLatin1String("root/"))
            root = machine.root() + QLatin1Char('/');
        else if (worktreesRoot != QLatin1String("none"))
            root = worktreesRoot;
        std::optional<WorkerInfo> worker;
        if (workerId != QLatin1String("none")) {
            worker = LocalMachineFixture::worker(workerId,
                advertisedHostId == QLatin1String("none") ? std::nullopt : std::optional<QString>(advertisedHostId),
                root);
            // Removes just the loopback route from an otherwise complete worker, so nothing else
            // can explain the refusal.
            if (!hasLoopback)
                worker->capabilities->loopbackTransport.reset();
        }
        const std::optional<QUrl> folder = localWorktreeDirectory(worktreeOn(worktreeId), worker, t0);
        if (!found) {
            QCOMPARE(folder, std::nullopt);
            // A passing QCOMPARE carries on, so without this return the empty folder would reach
            // the checks below.
            return;
        }
        QVERIFY(folder);
        QVERIFY(folder->isLocalFile());
        // The path ends in a slash, so the URL denotes a directory.
        QCOMPARE(folder->toLocalFile(), machine.root() + QLatin1Char('/') + worktreeId + QLatin1Char('/'));
    }

    void aWorktreeFolderThatLinksOutOfTheRootIsRefused()
    {
        LocalMachineFixture machine;
        machine.writeHostIdFile(LocalMachineFixture::hostId().toLatin1());
        const WorkerInfo worker = machine.localWorker();
        // Has to outlive the query: once this directory is removed, the link would dangle and the
        // test would cover the other case instead.
        QTemporaryDir elsewhere;
        // The id "escaped" is a harmless single segment, so checking the name is not enough; the
        // link has to be resolved and its target compared with the root.
        QVERIFY(QFile::link(elsewhere.path(), machine.root() + QStringLiteral("/escaped")));
        QCOMPARE(localWorktreeDirectory(worktreeOn(QStringLiteral("escaped")), worker, t0), std::nullopt);
        // The target would lie under the root but does not exist, so the link cannot be resolved
        // to a real folder and is refused.
        QVERIFY(QFile::link(
            machine.root() + QStringLiteral("/missing-target"), machine.root() + QStringLiteral("/dangling")));
        QCOMPARE(localWorktreeDirectory(worktreeOn(QStringLiteral("dangling")), worker, t0), std::nullopt);

        // A link to another folder under the root is still the worker's.
        machine.worktreeFolder(QStringLiteral("real"));
        QVERIFY(QFile::link(machine.root() + QStringLiteral("/real"), machine.root() + QStringLiteral("/alias")));
        // Also shows that the worker itself is acceptable, so the two refusals above are due to
        // the links.
        QVERIFY(localWorktreeDirectory(worktreeOn(QStringLiteral("alias")), worker, t0));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalHostIdentityTest)
#include "tst_LocalHostIdentity.moc"
