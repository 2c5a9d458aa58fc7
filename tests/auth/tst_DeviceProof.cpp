/*
 * Asks a device identity for DPoP proofs and checks what they contain. init() gives each test row
 * a new identity over an empty in-memory store, and each proof a test accepts goes through
 * verified(), which checks the header, the signature and the form of the claims against that
 * identity's public key. The tests then compare the values that depend on the request. verified()
 * does not end its caller when a check fails, so callers look at wellFormed and
 * currentTestFailed() before going on. Other tests cover refused URLs, form encoding and the
 * conversion and restoring of keys.
 */
#include "AuthTests.h"
#include "ProofChecks.h"
#include "TestDoubles.h"
#include "auth/DeviceCrypto.h"
#include "auth/DpopTargetURI.h"
#include "auth/NativeDeviceProofIdentity.h"
#include "auth/P256SigningKey.h"
#include "core/BadURLError.h"
#include "core/CryptoError.h"
#include "models/DecodingError.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace zelmor;
using zelmor::test::DecodedProof;
using zelmor::test::decodeProof;

namespace {

const ServerOrigin origin = *ServerOrigin::fromText(QStringLiteral("https://zelmor.test"));
const QString binding = QString(64, QLatin1Char('a'));

// Works out the token hash separately from the code under test: SHA-256 over the UTF-8 bytes, then
// base64url without padding. The 32-byte digest gives 43 characters, since 256 bits at 6 bits each
// need 42.67.
QString expectedAth(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class TestDeviceProof : public QObject {
    Q_OBJECT

    std::shared_ptr<test::MemoryCredentialStore> m_store;
    std::unique_ptr<NativeDeviceProofIdentity> m_identity;

    // Decodes a proof and checks what every proof of this identity must hold.
    DecodedProof verified(const QString& token)
    {
        const DecodedProof proof = decodeProof(token);
        if (!proof.wellFormed) {
            qWarning() << proof.error;
            return proof;
        }
        const NativeDevicePublicKey key = m_identity->publicKey();
        const QJsonObject expectedHeader {
            { QStringLiteral("typ"), QStringLiteral("dpop+jwt") },
            { QStringLiteral("alg"), QStringLiteral("ES256") },
            { QStringLiteral("jwk"),
                QJsonObject { { QStringLiteral("kty"), QStringLiteral("EC") },
                    { QStringLiteral("crv"), QStringLiteral("P-256") }, { QStringLiteral("x"), key.x },
                    { QStringLiteral("y"), key.y } } },
        };
        // The QTest macros leave the enclosing function with a plain return, which does not fit a
        // function that returns a DecodedProof. The lambda takes that return: the first failed
        // check skips the rest of them, and the proof is still handed back.
        [&] {
            // The whole object is compared, so a member beyond these three, or one added to the
            // jwk such as the private "d", fails too.
            QCOMPARE(proof.header, expectedHeader);
            // ES256 in a JWS is r and s as two plain 32-byte numbers, 64 bytes together, not a DER
            // structure of varying length.
            QCOMPARE(proof.signature.size(), 64);
            const QJsonObject jwk = proof.header.value(QStringLiteral("jwk")).toObject();
            QVERIFY2(test::verifyES256(jwk.value(QStringLiteral("x")).toString(),
                         jwk.value(QStringLiteral("y")).toString(), proof.signingInput, proof.signature),
                "the signature does not verify against the key in the header");
            // QJsonObject returns its keys sorted, so the list is alphabetical; one claim more or
            // less fails.
            QCOMPARE(proof.claims.keys(), (QStringList { "ath", "htm", "htu", "iat", "jti" }));
            QVERIFY(proof.claims.value(QStringLiteral("iat")).isDouble());
            const QString jti = proof.claims.value(QStringLiteral("jti")).toString();
            // 16 bytes are 128 bits, which take 22 base64url characters without padding. Text that
            // does not decode becomes an empty array and fails on its size of 0.
            QCOMPARE(jti.size(), 22);
            QCOMPARE(test::decodeBase64Url(jti.toLatin1()).value_or(QByteArray()).size(), 16);
        }();
        return proof;
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_shared<test::MemoryCredentialStore>();
        m_identity = std::make_unique<NativeDeviceProofIdentity>(origin, binding, m_store);
    }

    void claimsBindTheRequest_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<QString>("htm");
        QTest::addColumn<QString>("htu");
        QTest::addColumn<qint64>("iat");

        // Milliseconds go in and whole seconds come out: 1'700'000'000'000 ms is expected as an
        // iat of 1'700'000'000.
        const qint64 t = 1'700'000'000'000;
        QTest::newRow("plain https request") << "GET" << QUrl("https://zelmor.test/api/orgs") << "tok" << t << "GET"
                                             << "https://zelmor.test/api/orgs" << qint64(1'700'000'000);
        QTest::newRow("lower-case method is upper-cased")
            << "post" << QUrl("https://zelmor.test/api/x") << "tok" << t << "POST"
            << "https://zelmor.test/api/x" << qint64(1'700'000'000);
        QTest::newRow("wss becomes https")
            << "GET" << QUrl("wss://zelmor.test/api/ws/org/o1?protocolVersion=14") << "tok" << t << "GET"
            << "https://zelmor.test/api/ws/org/o1?protocolVersion=14" << qint64(1'700'000'000);
        QTest::newRow("upper-case WS becomes http")
            << "GET" << QUrl("WS://127.0.0.1:8080/api/ws") << "tok" << t << "GET"
            << "http://127.0.0.1:8080/api/ws" << qint64(1'700'000'000);
        QTest::newRow("query sorted by name") << "GET" << QUrl("https://h/p?b=2&a=1") << "tok" << t << "GET"
                                              << "https://h/p?a=1&b=2" << qint64(1'700'000'000);
        QTest::newRow("equal names sorted by value") << "GET" << QUrl("https://h/p?a=2&a=1") << "tok" << t << "GET"
                                                     << "https://h/p?a=1&a=2" << qint64(1'700'000'000);
        QTest::newRow("bare item written with =") << "GET" << QUrl("https://h/p?flag") << "tok" << t << "GET"
                                                  << "https://h/p?flag=" << qint64(1'700'000'000);
        // The bare a is taken as a with an empty value, and the empty value sorts before x, so
        // a=x&a turns into a=&a=x.
        QTest::newRow("absent value sorts as empty") << "GET" << QUrl("https://h/p?a=x&a") << "tok" << t << "GET"
                                                     << "https://h/p?a=&a=x" << qint64(1'700'000'000);
        QTest::newRow("escaped space written as plus") << "GET" << QUrl("https://h/p?q=a%20b") << "tok" << t << "GET"
                                                       << "https://h/p?q=a+b" << qint64(1'700'000'000);
        QTest::newRow("plus written as %2B") << "GET" << QUrl("https://h/p?q=C%2B%2B") << "tok" << t << "GET"
                                             << "https://h/p?q=C%2B%2B" << qint64(1'700'000'000);
        // A plus sign in the URL is not read as a space: it comes out as %2B, while %20 in the row
        // for the escaped space comes out as a plus.
        QTest::newRow("literal plus stays a plus sign") << "GET" << QUrl("https://h/p?q=a+b") << "tok" << t << "GET"
                                                        << "https://h/p?q=a%2Bb" << qint64(1'700'000'000);
        QTest::newRow("tilde and non-ASCII byte-encoded")
            << "GET" << QUrl("https://h/p?n=%C3%A9~") << "tok" << t << "GET"
            << "https://h/p?n=%C3%A9%7E" << qint64(1'700'000'000);
        QTest::newRow("fragment dropped") << "GET" << QUrl("https://h/p?a=1#part") << "tok" << t << "GET"
                                          << "https://h/p?a=1" << qint64(1'700'000'000);
        QTest::newRow("bare question mark dropped") << "GET" << QUrl("https://h/p?") << "tok" << t << "GET"
                                                    << "https://h/p" << qint64(1'700'000'000);
        QTest::newRow("trailing slash and default port kept")
            << "GET" << QUrl("https://h:443/api/") << "tok" << t << "GET"
            << "https://h:443/api/" << qint64(1'700'000'000);
        QTest::newRow("no path added") << "GET" << QUrl("https://h") << "tok" << t << "GET"
                                       << "https://h" << qint64(1'700'000'000);
        // Only the query is rewritten. In the path %20 stays %20 instead of becoming a plus, and
        // %2F stays escaped, since a bare slash would split the segment.
        QTest::newRow("path escapes kept")
            << "DELETE" << QUrl("https://h/api/orgs/a%2Fb/x%20y") << "tok" << t << "DELETE"
            << "https://h/api/orgs/a%2Fb/x%20y" << qint64(1'700'000'000);
        QTest::newRow("user information kept") << "GET" << QUrl("http://u:p@h:8/x") << "tok" << t << "GET"
                                               << "http://u:p@h:8/x" << qint64(1'700'000'000);
        QTest::newRow("1.9 s after a second keeps that second")
            << "GET" << QUrl("https://h/") << "tok" << t + 1900 << "GET"
            << "https://h/" << qint64(1'700'000'001);
        // -1500 ms divided by 1000 as integers is -1 in C++; rounding down would give -2.
        QTest::newRow("time before 1970 cut towards zero")
            << "GET" << QUrl("https://h/") << "tok" << qint64(-1500) << "GET"
            << "https://h/" << qint64(-1);
        QTest::newRow("empty token still hashed") << "GET" << QUrl("https://h/") << "" << t << "GET"
                                                  << "https://h/" << qint64(1'700'000'000);
    }

    void claimsBindTheRequest()
    {
        QFETCH(QString, method);
        QFETCH(QUrl, url);
        QFETCH(QString, token);
        QFETCH(qint64, timeMs);
        QFETCH(QString, htm);
        QFETCH(QString, htu);
        QFETCH(qint64, iat);

        const DecodedProof proof = verified(m_identity->proof(method, url, token, timeMs));
        QVERIFY2(proof.wellFormed, qPrintable(proof.error));
        // A check that failed inside verified() ended only its lambda, so this function has to
        // stop by itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(proof.claims.value(QStringLiteral("htm")).toString(), htm);
        QCOMPARE(proof.claims.value(QStringLiteral("htu")).toString(), htu);
        QCOMPARE(proof.claims.value(QStringLiteral("iat")).toInteger(), iat);
        QCOMPARE(proof.claims.value(QStringLiteral("ath")).toString(), expectedAth(token));
        QCOMPARE(proof.claims.value(QStringLiteral("ath")).toString().size(), 43);
    }

    void unsupportedTargetsAreRefused_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("ftp") << QUrl("ftp://h/file");
        QTest::newRow("file") << QUrl("file:///etc/passwd");
        QTest::newRow("no scheme") << QUrl("h/api/orgs");
        QTest::newRow("empty") << QUrl();
        // The port is above 65535, so QUrl itself holds this URL as invalid, though its scheme
        // would be accepted.
        QTest::newRow("invalid") << QUrl("http://h:99999999/x");
    }

    void unsupportedTargetsAreRefused()
    {
        QFETCH(QUrl, url);
        QVERIFY_THROWS_EXCEPTION(BadURLError, m_identity->proof(QStringLiteral("GET"), url, QStringLiteral("tok"), 0));
    }

    void everyProofIsFresh()
    {
        // Method, URL, token and time are the same in each round, so differences between the
        // proofs can only come from jti and from signing.
        const QUrl url(QStringLiteral("https://zelmor.test/api/chats/c1/events?afterSeq=3&limit=50"));
        QSet<QString> identifiers;
        QSet<QByteArray> signatures;
        QSet<QByteArray> headers;
        constexpr int count = 40;
        for (int i = 0; i < count; ++i) {
            const DecodedProof proof
                = verified(m_identity->proof(QStringLiteral("GET"), url, QStringLiteral("tok"), 1'700'000'000'000));
            QVERIFY2(proof.wellFormed, qPrintable(proof.error));
            if (QTest::currentTestFailed())
                return;
            identifiers.insert(proof.claims.value(QStringLiteral("jti")).toString());
            signatures.insert(proof.signature);
            headers.insert(proof.signingInput.left(proof.signingInput.indexOf('.')));
        }
        // Forty different jti values and signatures, but a single header, since the key and the
        // way it is written do not change.
        QCOMPARE(identifiers.size(), count);
        QCOMPARE(signatures.size(), count);
        QCOMPARE(headers.size(), 1);
    }

    // One identity signs on six threads at once. The threads only collect text; decoding and
    // checking wait until all of them have ended, so the QTest macros run on the test's own
    // thread.
    void proofsFromManyThreadsAllVerify()
    {
        constexpr int threads = 6;
        constexpr int perThread = 15;
        // Sized before the threads start, and thread t appends to results[t] alone, so no lock is
        // used and the outer list does not change size under them.
        QList<QStringList> results(threads);
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            workers.append(QThread::create([this, &results, t] {
                for (int i = 0; i < perThread; ++i)
                    results[t].append(m_identity->proof(QStringLiteral("POST"), QUrl(QStringLiteral("https://h/api/x")),
                        QStringLiteral("tok"), 1'700'000'000'000));
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            // The wait is bounded so that a deadlock in signing fails the test instead of hanging
            // it, and a QThread may be deleted only after it has ended.
            QVERIFY(worker->wait(60'000));
            delete worker;
        }
        QSet<QString> identifiers;
        for (const QStringList& tokens : results) {
            QCOMPARE(tokens.size(), perThread);
            for (const QString& token : tokens) {
                const DecodedProof proof = verified(token);
                QVERIFY(proof.wellFormed);
                identifiers.insert(proof.claims.value(QStringLiteral("jti")).toString());
            }
        }
        QCOMPARE(identifiers.size(), threads * perThread);
    }

    void formEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unreserved kept") << "AZaz09*-._"
                                         << "AZaz09*-._";
        QTest::newRow("space as plus") << "a b"
                                       << "a+b";
        QTest::newRow("plus escaped") << "+"
                                      << "%2B";
        QTest::newRow("tilde escaped") << "~"
                                       << "%7E";
        QTest::newRow("reserved escaped upper-case hex") << "/?&=:#"
                                                         << "%2F%3F%26%3D%3A%23";
        QTest::newRow("non-ASCII byte by byte") << QString::fromUtf8("\u00e9") << "%C3%A9";
        // In UTF-16 this character is two surrogates. They have to be joined before encoding,
        // which gives one four-byte UTF-8 sequence; encoding each half alone would not.
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\U0001F600") << "%F0%9F%98%80";
        QTest::newRow("empty") << ""
                               << "";
    }

    void formEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(formEncodedComponent(text), encoded);
    }

    void publicKeyCoordinates()
    {
        // Keys are random, so several are tried; a coordinate that starts with zero bytes must
        // still be written in full length.
        for (int i = 0; i < 8; ++i) {
            const P256SigningKey key = P256SigningKey::generate();
            // The uncompressed form: the byte 0x04, then 32 bytes of x and 32 bytes of y, 65 in
            // all. Hence x starts at offset 1 and y at offset 33 below.
            const QByteArray point = key.x963Representation();
            QCOMPARE(point.size(), 65);
            const NativeDevicePublicKey jwk = makeNativeDevicePublicKey(point);
            QCOMPARE(jwk.kty, QStringLiteral("EC"));
            QCOMPARE(jwk.crv, QStringLiteral("P-256"));
            QCOMPARE(jwk.x.size(), 43);
            QCOMPARE(jwk.y.size(), 43);
            for (const QString& coordinate : { jwk.x, jwk.y })
                QVERIFY(!coordinate.contains('+') && !coordinate.contains('/') && !coordinate.contains('='));
            QCOMPARE(test::decodeBase64Url(jwk.x.toLatin1()).value(), point.mid(1, 32));
            QCOMPARE(test::decodeBase64Url(jwk.y.toLatin1()).value(), point.mid(33, 32));
            // For each x the curve has two points, y and p - y. With the choice between them
            // fixed, x alone tells which key is meant.
            QVERIFY2(test::hasSmallerY(jwk.y), "a generated key must be identified by its x coordinate alone");

            // The key restored from its raw scalar is the same key.
            const P256SigningKey restored = P256SigningKey::fromRawRepresentation(key.rawRepresentation());
            QCOMPARE(restored.x963Representation(), point);
            const QByteArray message("signed by one, checked with the other");
            QVERIFY(test::verifyES256(jwk.x, jwk.y, message, restored.sign(message)));
            // One added byte must break the signature, which also shows that the helper does not
            // accept whatever it is given.
            QVERIFY(!test::verifyES256(jwk.x, jwk.y, message + '!', key.sign(message)));
        }
    }

    void publicKeyJson()
    {
        const NativeDevicePublicKey key = m_identity->publicKey();
        const QJsonObject json = key.toJson();
        QCOMPARE(json.keys(), (QStringList { "crv", "kty", "x", "y" }));
        QCOMPARE(NativeDevicePublicKey::fromJson(json), key);
        for (const QString& member : json.keys()) {
            QJsonObject missing = json;
            missing.remove(member);
            QVERIFY_THROWS_EXCEPTION(DecodingError, NativeDevicePublicKey::fromJson(missing));
        }
    }

    void malformedPointsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("point");
        QTest::newRow("compressed form") << (QByteArray(1, '\x02') + QByteArray(32, '\x01'));
        // Starts with the right byte but is one byte short of 65; the next row has the right
        // length and only the first byte wrong.
        QTest::newRow("64 bytes") << QByteArray(64, '\x04');
        QTest::newRow("wrong first byte") << (QByteArray(1, '\x05') + QByteArray(64, '\x01'));
        QTest::newRow("empty") << QByteArray();
    }

    void malformedPointsAreRefused()
    {
        QFETCH(QByteArray, point);
        QVERIFY_THROWS_EXCEPTION(CryptoError, makeNativeDevicePublicKey(point));
    }

    void rawScalarsOutsideTheCurveAreRefused_data()
    {
        QTest::addColumn<QByteArray>("scalar");
        // A private scalar must lie between 1 and the curve order minus 1. Zero and the all-ones
        // value have the right length and fail on range; the last two rows fail on length.
        QTest::newRow("zero") << QByteArray(32, '\0');
        QTest::newRow("all ones, above the order") << QByteArray(32, '\xff');
        QTest::newRow("31 bytes") << QByteArray(31, '\x01');
        QTest::newRow("33 bytes") << QByteArray(33, '\x01');
    }

    void rawScalarsOutsideTheCurveAreRefused()
    {
        QFETCH(QByteArray, scalar);
        QVERIFY_THROWS_EXCEPTION(CryptoError, P256SigningKey::fromRawRepresentation(scalar));
    }
};

std::unique_ptr<QObject> makeDeviceProofTest()
{
    return std::make_unique<TestDeviceProof>();
}

#include "tst_DeviceProof.moc"
