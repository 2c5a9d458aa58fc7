// The loopback protocol's codecs: what the worker's frames decode to (or that
// they are dropped), what the client's frames encode to, how a failed reply
// is read, the routes, the socket URL and the renewal times.

#include "TestRegistry.h"
#include "features/localworker/LocalApiDirectory.h"
#include "features/localworker/LocalApiSession.h"
#include "features/localworker/LocalApiWire.h"
#include "models/DecodingError.h"

#include <QJsonDocument>
#include <QTest>

// Table-driven checks of pure functions: text, bytes, URLs or numbers go in, and the result is
// compared with what a row expects. Slots whose name ends in _data fill a table, and the slot of
// the same name without the ending runs once for each row. Decoded server frames first pass
// through describe, which flattens the nested variants to one line of text, so that a row needs no
// C++ value. Client frames and cancel replies travel in the table as values of their own types,
// which is why those two are declared as metatypes. No state is kept between slots or rows.
Q_DECLARE_METATYPE(zelmor::LocalClientFrame)
Q_DECLARE_METATYPE(zelmor::LocalCancelResponse)

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

namespace {

// A bare member, not a whole object: rows put it after a text ending in a comma and add the
// closing brace themselves. The single id "w1" is what describe prints at the end of an accepted
// answer.
const QString grant
    = uR"("grant":{"grantId":"g","userId":"u","orgId":"o","canWrite":true,"orgActive":true,"worktreeIds":["w1"]})"_s;
// A complete object, placed as the one element of an "events" array. Its null userId is what makes
// describe print "nobody".
const QString provisionalEventJson
    = uR"({"chatId":"c1","ts":5,"userId":null,"eventId":"e1","provisional":true,"payload":{"kind":"note","text":"hi"}})"_s;

// A short description of a decoded frame, so that rows can say what they expect.
QString describe(const std::optional<LocalIncomingFrame>& frame)
{
    // This has to come first, because each branch below dereferences the optional. "dropped" means
    // no frame came out at all, which differs from "unknown", a frame whose type was not
    // recognised.
    if (!frame)
        return u"dropped"_s;
    // Hello and renewal answers decode to the same alternative, and only the renewal flag tells
    // them apart.
    if (const auto* answer = std::get_if<LocalSessionAnswer>(&*frame)) {
        const QString kind = answer->renewal ? u"renew"_s : u"hello"_s;
        // Token, expiry and worktree ids are the only parts of an acceptance put into the text, so
        // rows say nothing about how the other grant fields decode.
        if (const auto* accepted = std::get_if<LocalSessionAccepted>(&answer->outcome))
            return kind + u" accepted "_s + accepted->token + u' ' + QString::number(accepted->expiresAt) + u' '
                + accepted->grant.worktreeIds.join(u',');
        // std::get throws if the outcome holds some other alternative, so a new kind of outcome
        // needs its own branch before this line.
        return kind + u" rejected "_s + rawValue(std::get<LocalSessionRejectCode>(answer->outcome));
    }
    if (const auto* push = std::get_if<LocalServerFrame>(&*frame)) {
        if (const auto* changed = std::get_if<LocalServerFrame::WorktreeChanged>(&push->frame))
            return u"changed "_s + changed->worktreeId;
        // Whatever is not a worktree change is taken to be a provisional push. Another kind of
        // push would throw std::bad_variant_access here until it gets a branch above.
        const auto& provisional = std::get<LocalChatProvisional>(push->frame);
        QStringList events;
        for (const ProvisionalChatEvent& item : provisional.events)
            events << item.eventId + u'/' + item.userId.value_or(u"nobody"_s);
        return u"provisional "_s + provisional.chatId + u' ' + events.join(u',');
    }
    if (const auto* revoked = std::get_if<LocalRevoked>(&*frame))
        return u"revoked "_s + revoked->code;
    if (const auto* pong = std::get_if<LocalPong>(&*frame))
        return u"pong "_s + QString::number(pong->t);
    // The last alternative is taken without a test, so a new frame type must be handled before
    // this line or it throws.
    return u"unknown "_s + std::get<LocalUnknownFrame>(*frame).type;
}

} // namespace

// Qt Test finds the tests through the private slots, so a slot's name and section matter. Q_OBJECT
// in a .cpp file also needs the .moc include at the end.
class LocalApiWireTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverFrames_data()
    {
        // Columns must be declared before the first row, and the values of each row must match
        // them in order and type. The names are those QFETCH asks for.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hello refused for capacity")
            << uR"({"type":"local.hello.result","accepted":false,"code":"capacity"})"_s << u"hello rejected capacity"_s;
        QTest::newRow("hello refused, rate limited")
            << uR"({"type":"local.hello.result","accepted":false,"code":"rate_limited"})"_s
            << u"hello rejected rate_limited"_s;
        // An unlisted code drops the whole answer instead of giving a refusal with an unknown
        // reason. A revocation, further down, keeps whatever code text it carries.
        QTest::newRow("refusal with a code outside the six")
            << uR"({"type":"local.renew.result","accepted":false,"code":"busy"})"_s << u"dropped"_s;
        QTest::newRow("hello accepted")
            << (uR"({"type":"local.hello.result","accepted":true,"token":"t","expiresAt":9,)"_s + grant + u"}"_s)
            << u"hello accepted t 9 w1"_s;
        QTest::newRow("renewal accepted, an extra code ignored")
            << (uR"({"type":"local.renew.result","accepted":true,"code":"x","token":"t","expiresAt":9,)"_s + grant
                   + u"}"_s)
            << u"renew accepted t 9 w1"_s;
        QTest::newRow("renewal accepted without a grant")
            << uR"({"type":"local.renew.result","accepted":true,"token":"t","expiresAt":9})"_s << u"dropped"_s;
        // The string "true" is not converted to a boolean.
        QTest::newRow("accepted as a string")
            << uR"({"type":"local.hello.result","accepted":"true"})"_s << u"dropped"_s;
        QTest::newRow("revoked with any code")
            << uR"({"type":"local.revoked","code":"org_switched"})"_s << u"revoked org_switched"_s;
        QTest::newRow("pong") << uR"({"type":"pong","t":1})"_s << u"pong 1"_s;
        QTest::newRow("pong without t") << uR"({"type":"pong"})"_s << u"dropped"_s;
        // "Pong" does not match "pong", but the frame is well formed and has a type, so it comes
        // out as unknown and not as dropped.
        QTest::newRow("type compared with case") << uR"({"type":"Pong","t":1})"_s << u"unknown Pong"_s;
        QTest::newRow("no type") << uR"({"t":1})"_s << u"dropped"_s;
        QTest::newRow("type not a string") << uR"({"type":7})"_s << u"dropped"_s;
        QTest::newRow("not JSON") << u"local.revoked"_s << u"dropped"_s;
        QTest::newRow("provisional event without a user")
            << (uR"({"type":"chat.provisional","chatId":"c1","deliveryId":"d","deliverySeq":1,"events":[)"_s
                   + provisionalEventJson + u"]}"_s)
            << u"provisional c1 e1/nobody"_s;
        // The frame's own fields are complete. The one bad event costs the whole frame, which does
        // not arrive with an empty event list.
        QTest::newRow("provisional event without its flag")
            << uR"({"type":"chat.provisional","chatId":"c1","deliveryId":"d","deliverySeq":1,"events":[{"chatId":"c1","ts":5,"eventId":"e1","payload":{"kind":"note","text":"hi"}}]})"_s
            << u"dropped"_s;
        QTest::newRow("worktree change without a summary")
            << uR"({"type":"worktree.changed","worktreeId":"w1"})"_s << u"dropped"_s;
    }

    void serverFrames()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(decodeLocalIncomingFrame(text)), expected);
    }

    void clientFrames_data()
    {
        QTest::addColumn<LocalClientFrame>("frame");
        QTest::addColumn<QString>("expected");
        // The expected text is compared character by character, so key order counts. It is
        // alphabetical: "ticket" before "type", and "type" before "worktreeId".
        QTest::newRow("hello") << LocalClientFrame::helloTicket(u"t1"_s)
                               << uR"({"ticket":"t1","type":"local.hello"})"_s;
        QTest::newRow("renewal carries a ticket, not a token")
            << LocalClientFrame::renew(u"t2"_s) << uR"({"ticket":"t2","type":"local.renew"})"_s;
        QTest::newRow("watch") << LocalClientFrame::watchWorktree(u"w1"_s)
                               << uR"({"type":"watch.worktree","worktreeId":"w1"})"_s;
        QTest::newRow("unsubscribe") << LocalClientFrame::unsubscribeChat(u"c1"_s)
                                     << uR"({"chatId":"c1","type":"unsubscribe.chat"})"_s;
    }

    void clientFrames()
    {
        QFETCH(LocalClientFrame, frame);
        QFETCH(QString, expected);
        QCOMPARE(frame.text(), expected);
    }

    void cancelReplies_data()
    {
        // Where reads is false the last two columns are mere fillers, since the test returns
        // before it looks at them.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<LocalCancelResponse>("expected");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("accepted") << QByteArray(R"({"accepted":true})") << true << LocalCancelResponse { true, {} }
                                  << QByteArray(R"({"accepted":true})");
        QTest::newRow("refused with a code") << QByteArray(R"({"accepted":false,"code":"job_finished"})") << true
                                             << LocalCancelResponse { false, u"job_finished"_s }
                                             << QByteArray(R"({"accepted":false,"code":"job_finished"})");
        // Reading and writing are not mirror images here: a null code becomes no code, and no code
        // is written by leaving the key out.
        QTest::newRow("null code reads as none")
            << QByteArray(R"({"accepted":false,"code":null})") << true << LocalCancelResponse { false, {} }
            << QByteArray(R"({"accepted":false})");
        // A missing flag is an error and is not read as a refusal.
        QTest::newRow("accepted missing")
            << QByteArray(R"({"code":"x"})") << false << LocalCancelResponse {} << QByteArray();
        QTest::newRow("accepted not a boolean")
            << QByteArray(R"({"accepted":"yes"})") << false << LocalCancelResponse {} << QByteArray();
    }

    void cancelReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        QFETCH(LocalCancelResponse, expected);
        QFETCH(QByteArray, written);
        // Text that does not parse would become an empty object here, so a row's body must be
        // valid JSON to test what its name says.
        const QJsonValue json = QJsonDocument::fromJson(body).object();
        if (!reads) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, LocalCancelResponse::fromJson(json));
            return;
        }
        const LocalCancelResponse response = LocalCancelResponse::fromJson(json);
        QCOMPARE(response, expected);
        QCOMPARE(QJsonDocument(response.toJson()).toJson(QJsonDocument::Compact), written);
        // The request does not depend on the row; it is checked again with each reply that reads.
        QCOMPARE(QJsonDocument(LocalCancelRequest { u"job-1"_s }.toJson()).toJson(QJsonDocument::Compact),
            QByteArray(R"({"jobId":"job-1"})"));
    }

    void failedReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("error body") << 403 << QByteArray(R"({"code":"worktree_not_granted","message":"no"})")
                                    << u"worktree_not_granted"_s;
        QTest::newRow("not an error body") << 404 << QByteArray("<html>") << u"http_404"_s;
        // The body is valid JSON with a code, yet without a message it does not count as an error
        // body. The "x" is discarded and the code is built from the status: 500 gives "http_500".
        QTest::newRow("error body without a message") << 500 << QByteArray(R"({"code":"x"})") << u"http_500"_s;
    }

    void failedReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QCOMPARE(localHttpFailure(status, body), LocalApiFailure::http(status, code));
    }

    void routesKeepTheIdentifierOneSegment()
    {
        const std::optional<LocalRoute> file = localFileRoute(u"a/b"_s, u"src/a b.txt"_s);
        // A failed QVERIFY leaves the slot, so the dereferences below do not run on an empty
        // optional.
        QVERIFY(file);
        // The slash inside the id is escaped, so "a/b" stays one path segment. The file's path
        // goes into the query instead and is still unescaped at this point.
        QCOMPARE(file->path, u"/worktrees/a%2Fb/file"_s);
        QCOMPARE(file->query, (QList<QPair<QString, QString>> { { u"path"_s, u"src/a b.txt"_s } }));
        // As a path segment ".." means the parent and an empty id leaves no segment, so neither
        // gives a route.
        QCOMPARE(localDirectoryRoute(u".."_s, u"x"_s), std::nullopt);
        QCOMPARE(localDirectoryRoute(QString(), u"x"_s), std::nullopt);
    }

    void socketURL_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https upper case") << QUrl(u"HTTPS://127.0.0.1:9/api"_s) << u"wss://127.0.0.1:9/api/ws"_s;
        // "/ws" is added to the path and not to the end of the text: "/l?x=1" becomes "/l/ws?x=1".
        QTest::newRow("http keeps the query") << QUrl(u"http://127.0.0.1:9/l?x=1"_s) << u"ws://127.0.0.1:9/l/ws?x=1"_s;
        // The empty string stands for no URL, matching the fallback in the comparison below.
        QTest::newRow("ftp") << QUrl(u"ftp://127.0.0.1/l"_s) << QString();
    }

    void socketURL()
    {
        QFETCH(QUrl, base);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = LocalApiSession::webSocketURL(base);
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void loopbackEndpoints_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << QUrl(u"http://127.0.0.1:5/l"_s) << true;
        QTest::newRow("127.8.9.1") << QUrl(u"wss://127.8.9.1/l"_s) << true;
        QTest::newRow("::1") << QUrl(u"http://[::1]:5/l"_s) << true;
        QTest::newRow("localhost") << QUrl(u"https://localhost/l"_s) << true;
        QTest::newRow("another machine") << QUrl(u"http://192.168.1.4/l"_s) << false;
        QTest::newRow("a name") << QUrl(u"http://worker.example/l"_s) << false;
        // A loopback host is not enough: the scheme counts, and in the next row a user name in the
        // URL also rules it out.
        QTest::newRow("file scheme") << QUrl(u"file://127.0.0.1/l"_s) << false;
        QTest::newRow("with a user") << QUrl(u"http://me@127.0.0.1/l"_s) << false;
    }

    void loopbackEndpoints()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, loopback);
        QCOMPARE(LocalApiDirectory::isLoopbackEndpoint(url), loopback);
    }

    void renewalTimes_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<qint64>("delay"); // -1: none
        // The delay is the time to expiry less a lead that halves with each failure: 600,000 -
        // 180,000 = 420,000 ms, then 90,000 and 45,000 ms are taken off.
        QTest::newRow("first: 3 minutes before expiry") << 0 << qint64(600'000) << qint64(420'000);
        QTest::newRow("after one failure: 90 s before") << 1 << qint64(600'000) << qint64(510'000);
        QTest::newRow("after two failures: 45 s before") << 2 << qint64(600'000) << qint64(555'000);
        QTest::newRow("after three: none") << 3 << qint64(600'000) << qint64(-1);
        // 100,000 - 180,000 is negative and becomes 0. Zero is still a renewal, due now, unlike
        // the -1 of the row above.
        QTest::newRow("closer than the lead: at once") << 0 << qint64(100'000) << qint64(0);
    }

    void renewalTimes()
    {
        QFETCH(int, failures);
        QFETCH(qint64, expiresIn);
        QFETCH(qint64, delay);
        // The present is passed in as a fixed number, so the result does not depend on the
        // machine's clock.
        const qint64 now = 1'700'000'000'000;
        QCOMPARE(LocalApiSession::renewDelay(failures, now + expiresIn, now).value_or(-1), delay);
    }

    void reconnectBackoff()
    {
        QList<qint64> seconds;
        // The delay doubles from 2 s. The sixth value, at attempts = 5, would be 64 s and is held
        // at 60, as are the later ones.
        for (int attempts = 0; attempts < 8; ++attempts)
            seconds << LocalApiDirectory::reconnectDelay(attempts).count() / 1000;
        QCOMPARE(seconds, (QList<qint64> { 2, 4, 8, 16, 32, 60, 60, 60 }));
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalApiWireTest)

} // namespace zelmor::test

#include "tst_LocalApiWire.moc"
