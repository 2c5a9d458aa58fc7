// One loopback session against the fake worker over real sockets: how it
// opens and every way opening fails, renewals, the watch and subscription
// rules, closing, and its HTTP reads.

#include "LocalWorkerWorld.h"
#include "TaskOutcome.h"
#include "TestRegistry.h"
#include "models/FileContentResponse.h"

#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the connect to its end; the failure's reason, or "ready".
QString connectOutcome(const std::shared_ptr<LocalApiSession>& session, std::chrono::milliseconds helloTimeout = 2s)
{
    // settle() keeps a thrown failure as a value, so callers can compare outcomes. The first limit
    // is for the ping that finds the worker, the second for the answer to the hello.
    const TaskOutcome<void> outcome = settle(session->connect(2000ms, helloTimeout));
    if (const std::optional<LocalApiFailure> failure = outcome.errorAs<LocalApiFailure>())
        return failure->text();
    // A connect that ends without a failure does not prove there is a session: on one already
    // closed it returns quietly, and that must not read as "ready".
    return session->isReadyWithToken() ? u"ready"_s : u"not ready"_s;
}

} // namespace

// Drives a LocalApiSession directly, with no directory above it, so nothing here reconnects or
// retries. What the owner would be told arrives through onClose, and the worker's record of frames
// shows what was really sent.
class LocalApiSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one session through its whole life: open, watch, subscribe, revoked by the worker,
    // and closed for good.
    void opensWatchesAndClosesWithTheChatsItFollowed()
    {
        LocalWorkerWorld world;
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs());
        QStringList closed;
        // Joins the reason and the chats into one string, so that a single comparison covers the
        // reason, the chats and the number of calls.
        session->onClose = [&](const QString& reason, const QSet<QString>& chats) {
            closed << reason + u' ' + QStringList(chats.cbegin(), chats.cend()).join(u',');
        };
        QCOMPARE(connectOutcome(session), u"ready"_s);
        QCOMPARE(session->grantWorktreeIds(), QSet<QString> { u"wt1"_s });
        QCOMPARE(world.worker.framesOfType(u"local.hello"_s).size(), 1);

        // Of these three watches only the first sends a frame: the second repeats it, and the
        // third names a worktree outside the grant. Neither is an error.
        QCoro::waitFor(session->watchWorktree(u"wt1"_s));
        QCoro::waitFor(session->watchWorktree(u"wt1"_s));
        QCoro::waitFor(session->watchWorktree(u"not-granted"_s));
        QCoro::waitFor(session->subscribeChat(u"c1"_s));
        QCoro::waitFor(session->unsubscribeChat(u"never-followed"_s));
        // Three messages are due: the hello, one watch and one subscription. The pause after them
        // gives any surplus frame time to arrive before the counts are taken.
        QVERIFY(world.worker.http().waitForWebSocketMessages(3));
        QTest::qWait(50);
        QCOMPARE(world.worker.framesOfType(u"watch.worktree"_s).size(), 1);
        QCOMPARE(world.worker.framesOfType(u"subscribe.chat"_s).size(), 1);
        QVERIFY(world.worker.framesOfType(u"unsubscribe.chat"_s).isEmpty());

        world.worker.revoke(u"gone"_s);
        // The worker's reason is put after "revoked:", and the chat is still named although the
        // session has let go of its subscriptions by the time of the checks below.
        QTRY_COMPARE(closed, QStringList { u"revoked:gone c1"_s });
        QVERIFY(session->subscribedChats().isEmpty());
        QVERIFY(session->watchedWorktrees().isEmpty());
        // Closing again does nothing: the owner hears of the end once, with the first reason.
        session->close(u"replaced"_s);
        QCOMPARE(closed.size(), 1);
        // A closed session never opens again.
        QCOMPARE(connectOutcome(session), u"not ready"_s);
    }

    void failedOpenings_data()
    {
        // The first column picks what goes wrong; the second is the text expected alike from the
        // failed connect, from onClose and from the session's state.
        QTest::addColumn<QString>("misbehaviour");
        QTest::addColumn<QString>("reason");
        QTest::newRow("worker away") << u"away"_s << u"unreachable"_s;
        QTest::newRow("ticket refused by the service") << u"no ticket"_s << u"ticket_failed"_s;
        QTest::newRow("ticket for another audience") << u"spoiled"_s << u"ticket_binding_mismatch"_s;
        QTest::newRow("hello never answered") << u"silent"_s << u"handshake_timeout"_s;
        QTest::newRow("hello refused") << u"capacity"_s << u"rejected:capacity"_s;
        // The endpoint's scheme must have a websocket counterpart, which ftp lacks.
        QTest::newRow("no websocket scheme") << u"ftp"_s << u"invalid_endpoint"_s;
    }

    // Sets up one fault, then opens a session against it. All the switches are set before the
    // connect, since the handshake meets them in turn.
    void failedOpenings()
    {
        QFETCH(QString, misbehaviour);
        QFETCH(QString, reason);
        LocalWorkerWorld world;
        QUrl base;
        if (misbehaviour == "away"_L1)
            world.worker.goAway();
        world.ticketFails = misbehaviour == "no ticket"_L1;
        world.spoilAudience = misbehaviour == "spoiled"_L1;
        world.worker.setAnswersHellos(misbehaviour != "silent"_L1);
        if (misbehaviour == "capacity"_L1)
            world.worker.setRejectCode(u"capacity"_s);
        // Only this row passes an address of its own; in the others the base stays empty and the
        // session still uses the fake worker.
        if (misbehaviour == "ftp"_L1) {
            base = world.worker.baseUrl();
            base.setScheme(u"ftp"_s);
        }
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs(base));
        QString closedWith;
        session->onClose = [&](const QString& why, const QSet<QString>&) { closedWith = why; };
        // The hello gets 300 ms so that the row in which it is never answered ends soon; the other
        // rows fail for their own reason first.
        QCOMPARE(connectOutcome(session, 300ms), reason);
        // The session closed (and said so) before the connect failed.
        QCOMPARE(closedWith, reason);
        QCOMPARE(session->state().reason, reason);
        // Even with the worker away one ticket was asked for, so the request does not depend on
        // the worker having been reached. The ftp row is left out of this check.
        if (misbehaviour != "ftp"_L1)
            QCOMPARE(world.ticketsAsked, 1);
        if (misbehaviour == "spoiled"_L1) // a ticket bound elsewhere is never shown to the worker
            QVERIFY(world.worker.framesOfType(u"local.hello"_s).isEmpty());
    }

    // The ping's time counts only while this thread is free to hear the
    // worker: a stall right after the connect began (the window painting the
    // task just opened, a busy machine) does not make a worker that is there
    // unreachable, while one that takes the connection and never answers is.
    void thePingCountsOnlyTheTimeThisThreadCouldHearTheWorker_data()
    {
        // The two columns are combined so that the third row shows a stall does not excuse a
        // worker that never answers.
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("stalled, the worker is there") << true << false << u"ready"_s;
        QTest::newRow("the worker never answers") << false << true << u"unreachable"_s;
        QTest::newRow("stalled, the worker never answers") << true << true << u"unreachable"_s;
    }

    void thePingCountsOnlyTheTimeThisThreadCouldHearTheWorker()
    {
        QFETCH(bool, stalled);
        QFETCH(bool, silent);
        QFETCH(QString, outcome);
        LocalWorkerWorld world;
        // Takes connections and never says a word.
        QTcpServer mute;
        // Listening is enough for the system to complete incoming connections. Since nothing here
        // reads or writes on them, the caller sees an open connection and silence, not a refusal.
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        QUrl base = world.worker.baseUrl();
        // Only the port changes, so the rest of the address is as valid as the real worker's.
        if (silent)
            base.setPort(mute.serverPort());
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs(base));
        // A timer of 0 ms fires on the first turn of the event loop, when the connect has already
        // begun. The 600 ms sleep is twice the ping's limit, so counting plain elapsed time would
        // give up on a worker that is there.
        if (stalled)
            QTimer::singleShot(0, [] { QThread::msleep(600); });
        // The ping has 300 ms and the hello 2000 ms, so that it is the ping which decides the rows
        // with a silent worker.
        const TaskOutcome<void> opened = settle(session->connect(300ms, 2000ms));
        const std::optional<LocalApiFailure> failure = opened.errorAs<LocalApiFailure>();
        QCOMPARE(failure ? failure->text() : session->isReadyWithToken() ? u"ready"_s : u"not ready"_s, outcome);
    }

    // Covers the planned time of a renewal, two callers sharing one, the effect of a smaller grant
    // on the watches, and a refused renewal.
    void renewalsAreSharedAndNarrowTheWatches()
    {
        LocalWorkerWorld world;
        // Must come before the connect, because the first renewal is planned from the token
        // received while opening.
        world.worker.setTokenLifetime(600'000);
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs());
        QCOMPARE(connectOutcome(session), u"ready"_s);
        // Ten minutes of life: the renewal is planned three minutes before the end.
        QCOMPARE(world.sleeps, QList<qint64> { 420'000 });
        QCoro::waitFor(session->watchWorktree(u"wt1"_s));

        // The new grant replaces the old one: wt1, watched just now, is no longer in it.
        world.worker.grant({ u"wt2"_s });
        const QString firstToken = world.worker.currentToken();
        // Both calls are made before the event loop runs again, so the second finds the first
        // still under way and shares its answer; the one frame counted below proves it.
        QCoro::Task<LocalApiSession::Renewal> one = session->renew();
        QCoro::Task<LocalApiSession::Renewal> two = session->renew();
        QCOMPARE(QCoro::waitFor(std::move(one)), LocalApiSession::Renewal::accepted);
        QCOMPARE(QCoro::waitFor(std::move(two)), LocalApiSession::Renewal::accepted);
        QCOMPARE(world.worker.framesOfType(u"local.renew"_s).size(), 1);
        QVERIFY(world.worker.currentToken() != firstToken);
        QCOMPARE(session->grantWorktreeIds(), QSet<QString> { u"wt2"_s });
        // The watch on wt1 goes with its grant. It is dropped on this side alone, with no unwatch
        // frame sent.
        QVERIFY(session->watchedWorktrees().isEmpty());
        QVERIFY(world.worker.framesOfType(u"unwatch.worktree"_s).isEmpty());

        // A refused renewal keeps the session and its token, one failure more.
        world.worker.setRejectCode(u"expired"_s);
        QCOMPARE(QCoro::waitFor(session->renew()), LocalApiSession::Renewal::refused);
        QVERIFY(session->isReadyWithToken());
        QCOMPARE(session->renewAttempts(), 1);
        // The next try is planned 90 000 ms before the end of the ten minutes (600 000 - 510 000),
        // later than the first plan's 180 000 ms before it.
        QCOMPARE(world.sleeps.last(), qint64(510'000));
    }

    // Checks a request as it goes out and then each way it can fail: refused by status, lost on
    // the way, and made on a closed session.
    void requests()
    {
        LocalWorkerWorld world;
        // The plus sign in the name is deliberate: sent bare in a query it is commonly read as a
        // space, and the worker would look for another file.
        world.worker.setFile(u"wt1"_s, u"a+b.txt"_s, u"plus"_s);
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs());
        QCOMPARE(connectOutcome(session), u"ready"_s);

        const QByteArray body
            = QCoro::waitFor(session->request(u"GET"_s, u"/worktrees/wt1/file"_s, { { u"path"_s, u"a+b.txt"_s } }, {}));
        QCOMPARE(QJsonDocument::fromJson(body).object().value("content"_L1).toString(), u"plus"_s);
        const RecordedRequest sent = world.worker.http().lastRequest();
        // Compares the raw bytes, because a decoded query could not show whether the plus had been
        // escaped.
        QCOMPARE(sent.rawQuery, QByteArray("path=a%2Bb.txt"));
        QCOMPARE(sent.header("authorization"), "Bearer " + world.worker.currentToken().toUtf8());

        const auto failure = [&](const QString& path) {
            // Gives the failure as a value, or nothing if the request succeeded, so that a wrong
            // success also fails the comparisons.
            return settle(session->request(u"GET"_s, path, { { u"path"_s, u"x"_s } }, {})).errorAs<LocalApiFailure>();
        };
        QCOMPARE(failure(u"/worktrees/wt1/file"_s), LocalApiFailure::http(404, u"not_found"_s));
        QCOMPARE(failure(u"/worktrees/other/file"_s), LocalApiFailure::http(403, u"worktree_not_granted"_s));
        // Replies lost twice over (the network stack sends a read again once by itself).
        world.worker.loseReplies(u"/local/worktrees/wt1/file"_s, 2);
        const std::optional<LocalApiFailure> lost = failure(u"/worktrees/wt1/file"_s);
        QVERIFY(lost);
        // Only the kind is compared, as the text of a transport failure is not fixed here.
        QCOMPARE(lost->kind(), LocalApiFailure::Kind::transport);
        session->close(u"replaced"_s);
        // The same path now gives "not ready" instead of a status or a transport failure: the
        // session's state is what decides.
        QCOMPARE(failure(u"/worktrees/wt1/file"_s), LocalApiFailure::notReady());
    }

    // The rows cover how an id becomes a path segment, ids that form no route, and replies that
    // cannot be decoded.
    void fileReads_data()
    {
        QTest::addColumn<QString>("worktreeId");
        QTest::addColumn<QByteArray>("served"); // a 200 body served in place of the file; empty: the file
        QTest::addColumn<QString>("outcome"); // the file's text, or the failure's kind
        QTest::addColumn<QByteArray>("sentPath"); // empty: nothing goes out

        QTest::newRow("plain id") << u"wt1"_s << QByteArray() << u"plain"_s << QByteArray("/local/worktrees/wt1/file");
        // The slash must become %2F, or w/1 would turn into two segments and name another route.
        // Encoding twice would give w%252F1.
        QTest::newRow("an id's slash stays one segment, encoded once")
            << u"w/1"_s << QByteArray() << u"slash"_s << QByteArray("/local/worktrees/w%2F1/file");
        // The percent sign itself becomes %25, so w%1 is sent as w%251.
        QTest::newRow("an id's percent sign is encoded once")
            << u"w%1"_s << QByteArray() << u"percent"_s << QByteArray("/local/worktrees/w%251/file");
        // Left in a path, ".." means the parent directory, so it cannot serve as a segment; the
        // request must fail before anything is sent.
        QTest::newRow("dot-dot forms no route") << u".."_s << QByteArray() << u"notReady"_s << QByteArray();
        QTest::newRow("empty id forms no route") << QString() << QByteArray() << u"notReady"_s << QByteArray();
        QTest::newRow("a reply that is no file record") << u"wt1"_s << QByteArray(R"({"path":"a.txt","binary":"no"})")
                                                        << u"decoding"_s << QByteArray("/local/worktrees/wt1/file");
        QTest::newRow("a reply that is not JSON")
            << u"wt1"_s << QByteArray("<html>") << u"decoding"_s << QByteArray("/local/worktrees/wt1/file");
        // The body is one space because an empty value in this column means that the real file is
        // served.
        QTest::newRow("an empty reply") << u"wt1"_s << QByteArray(" ") << u"decoding"_s
                                        << QByteArray("/local/worktrees/wt1/file");
    }

    // Reads a.txt through the typed helper, then compares both the outcome and the path that went
    // over the wire.
    void fileReads()
    {
        QFETCH(QString, worktreeId);
        QFETCH(QByteArray, served);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, sentPath);

        LocalWorkerWorld world;
        // All the odd ids are granted and have a file, so a failing row points to the encoding and
        // not to a missing grant.
        world.worker.grant({ u"wt1"_s, u"w/1"_s, u"w%1"_s });
        world.worker.setFile(u"wt1"_s, u"a.txt"_s, u"plain"_s);
        world.worker.setFile(u"w/1"_s, u"a.txt"_s, u"slash"_s);
        world.worker.setFile(u"w%1"_s, u"a.txt"_s, u"percent"_s);
        if (!served.isEmpty())
            world.worker.http().route(
                "GET", u"/local/worktrees/wt1/file"_s, FakeReply::text(served, 200, "application/json"));
        auto session = std::make_shared<LocalApiSession>(world.sessionInputs());
        QCOMPARE(connectOutcome(session), u"ready"_s);
        // Forgets the requests made while opening, so that an empty list below means the read
        // itself sent nothing.
        world.worker.http().clearRequests();

        const TaskOutcome<FileContentResponse> read
            = settle(requestLocal<FileContentResponse>(session, u"GET"_s, localFileRoute(worktreeId, u"a.txt"_s)));
        if (const std::optional<LocalApiFailure> failure = read.errorAs<LocalApiFailure>()) {
            // Kinds the rows do not expect fall through to the failure's own text, which then
            // shows up in the failed comparison.
            const QString kind = failure->kind() == LocalApiFailure::Kind::notReady ? u"notReady"_s
                : failure->kind() == LocalApiFailure::Kind::decoding                ? u"decoding"_s
                                                                                    : failure->text();
            QCOMPARE(kind, outcome);
        } else {
            // Checked first, since the next line looks inside the value.
            QVERIFY(read.value);
            QCOMPARE(read.value->content, std::optional<QString>(outcome));
        }
        const QList<RecordedRequest> sent = world.worker.http().requests();
        // No request gives an empty path, which is what the rows without a route expect. The raw
        // path is used because decoding would hide how the id was escaped.
        QCOMPARE(sent.isEmpty() ? QByteArray() : sent.last().rawPath, sentPath);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalApiSessionTest)

} // namespace zelmor::test

#include "tst_LocalApiSession.moc"
