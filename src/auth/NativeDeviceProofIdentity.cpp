/*
 * Keeps one P-256 signing key per origin and session binding and signs a DPoP proof for a request
 * with it. The constructor checks the binding, then loads the key record from the credential
 * store, or creates and saves one when no usable record is found, and derives the public key and
 * the signer from it. proof works from those two alone and does not go back to the store: it
 * encodes header and claims, signs the joined text and appends the signature.
 */
#include "auth/NativeDeviceProofIdentity.h"

#include "auth/CredentialStore.h"
#include "auth/DeviceCrypto.h"
#include "auth/DpopTargetURI.h"
#include "auth/P256SigningKey.h"
#include "core/CryptoError.h"
#include "core/OpenSslLibrary.h"
#include "models/JsonCoding.h"
#include "models/RecordFields.h"
#include "networking/APIError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <optional>

namespace zelmor {

namespace {

const QString softwareKind = QStringLiteral("software");
constexpr qsizetype displayNameLimit = 80;

// The key record kept in the credential store.
struct StoredKey {
    QString deviceId;
    QString kind;
    QString key; // standard base64 of the key bytes

    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("deviceId", &StoredKey::deviceId),
            field("kind", &StoredKey::kind),
            field("key", &StoredKey::key),
        };
    }

    static StoredKey fromJson(const QJsonValue& value) { return coding::readRecord<StoredKey>(value); }
    QJsonObject toJson() const { return coding::writeRecord(*this); }
};

// What both loadStored and createAndStore return, so the constructor goes on the same way with a
// restored key and a new one.
struct LoadedKey {
    QString deviceId;
    P256SigningKey key;
};

// The stored identity, or none when there is no usable record: absent,
// unreadable as data, or holding a key that does not restore here. A store
// that fails for any other reason (it did not answer) is an error: replacing
// the record then would give the device a new identity for a passing fault.
std::optional<LoadedKey> loadStored(const CredentialStore& store, const QString& account)
{
    QString text;
    try {
        text = store.read(account);
    } catch (const KeychainError& error) {
        if (error.kind() == KeychainError::Kind::status)
            throw;
        // Every other kind counts as no record; the constructor then saves a new key under the
        // same account.
        return std::nullopt;
    }
    try {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const StoredKey stored = StoredKey::fromJson(document.object());
        // Records made by a hardware-backed key cannot be restored on this platform.
        if (stored.kind != softwareKind)
            return std::nullopt;
        // Without the abort flag Qt skips invalid characters, and a damaged record could decode to
        // different key bytes.
        auto decoded = QByteArray::fromBase64Encoding(
            stored.key.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        QByteArray raw = std::move(*decoded);
        std::optional<LoadedKey> loaded;
        // The error is caught right here so that the wipe below runs whether or not the key
        // restores; on failure `loaded` stays empty.
        try {
            loaded = LoadedKey { stored.deviceId, P256SigningKey::fromRawRepresentation(raw) };
        } catch (const CryptoError&) { }
        wipeSecret(raw.data(), size_t(raw.size()));
        return loaded;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

LoadedKey createAndStore(CredentialStore& store, const QString& account)
{
    // 24 random bytes are 192 bits, which base64url writes as 32 characters.
    LoadedKey created { base64URLEncoded(secureRandomBytes(24)), P256SigningKey::generate() };
    QByteArray raw = created.key.rawRepresentation();
    StoredKey record { created.deviceId, softwareKind, QString::fromLatin1(raw.toBase64()) };
    // The record already holds its own base64 copy, so the raw buffer can be cleared before the
    // save.
    wipeSecret(raw.data(), size_t(raw.size()));
    const QString text = QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
    // Saving comes before returning: if it throws, the constructor fails too, and no identity
    // exists whose key was not stored.
    store.save(text, account);
    return created;
}

// The base64url alphabet has no ".", so the dots that proof puts between segments stay
// unambiguous.
QByteArray segment(const QJsonObject& object)
{
    return QJsonDocument(object)
        .toJson(QJsonDocument::Compact)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QString NativeDeviceProofIdentity::credentialAccountFor(const ServerOrigin& origin, const QString& sessionBinding)
{
    // Both parts select the record, so another origin or binding gets another key. With a changed
    // format, existing records would no longer be found and new keys would be made.
    return QStringLiteral("native-device-proof|") + origin.string + QLatin1Char('|') + sessionBinding;
}

NativeDeviceProofIdentity::NativeDeviceProofIdentity(
    const ServerOrigin& origin, const QString& sessionBinding, std::shared_ptr<CredentialStore> credentialStore)
{
    // Checked before the binding enters the account name and before the store is touched.
    // Upper-case digits are refused.
    static const QRegularExpression bindingPattern(QStringLiteral("^[a-f0-9]{64}$"));
    if (!bindingPattern.match(sessionBinding).hasMatch())
        throw APIError::invalidResponse();
    m_credentialStore = std::move(credentialStore);
    m_sessionBinding = sessionBinding;
    m_credentialAccount = credentialAccountFor(origin, sessionBinding);
    m_displayName = defaultDisplayName();

    std::optional<LoadedKey> loaded = loadStored(*m_credentialStore, m_credentialAccount);
    if (!loaded)
        loaded = createAndStore(*m_credentialStore, m_credentialAccount);

    m_deviceId = loaded->deviceId;
    m_publicKey = makeNativeDevicePublicKey(loaded->key.x963Representation());
    // The lambda holds its own copy of the key, because `loaded` ends with the constructor.
    m_signer = [key = loaded->key](const QByteArray& message) { return key.sign(message); };
}

QString NativeDeviceProofIdentity::proof(
    const QString& method, const QUrl& url, const QString& accessToken, qint64 timeMilliseconds) const
{
    const QJsonObject header {
        { QStringLiteral("typ"), QStringLiteral("dpop+jwt") },
        { QStringLiteral("alg"), QStringLiteral("ES256") },
        { QStringLiteral("jwk"), m_publicKey.toJson() },
    };
    const QString htu = dpopTargetURI(url); // before any random bytes are drawn
    // The claims tie the proof to one method, target and access token. The token enters only as
    // its digest, 32 bytes written as 43 characters, and `jti` differs for each proof through its
    // 16 random bytes. A time of 1999 ms gives an `iat` of 1.
    const QJsonObject claims {
        { QStringLiteral("htm"), method.toUpper() },
        { QStringLiteral("htu"), htu },
        { QStringLiteral("iat"), timeMilliseconds / 1000 }, // whole seconds, cut towards zero
        { QStringLiteral("jti"), base64URLEncoded(secureRandomBytes(16)) },
        { QStringLiteral("ath"), base64URLEncoded(sha256Digest(accessToken.toUtf8())) },
    };
    const QByteArray signingInput = segment(header) + '.' + segment(claims);
    const QByteArray signature = m_signer(signingInput);
    // The signed bytes themselves are sent; the signature covers this exact text.
    return QString::fromLatin1(signingInput) + QLatin1Char('.') + base64URLEncoded(signature);
}

QString NativeDeviceProofIdentity::defaultDisplayName()
{
    return displayNameFromHostName(QSysInfo::machineHostName());
}

QString NativeDeviceProofIdentity::displayNameFromHostName(const QString& hostName)
{
    const QString trimmed = hostName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Zelmor Native");
    // Counts graphemes, not UTF-16 units, so the cut never splits a letter from its combining
    // accent.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // position() is an index in UTF-16 units, as left() expects, and may exceed 80. A name of
        // exactly 80 graphemes comes back whole, one of 81 loses its last.
        if (++count == displayNameLimit)
            return trimmed.left(graphemes.position());
    }
    return trimmed;
}

} // namespace zelmor
