#pragma once

#include "networking/NativeDeviceProofProviding.h"
#include "networking/ServerOrigin.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zelmor {

class CredentialStore;

// This device's signing key for one signed-in session, with the device
// identifier and public key the service knows it by. The key record rests in
// the credential store under `credentialAccount`. Immutable once made; every
// member may be used from any thread at once.
class NativeDeviceProofIdentity final : public NativeDeviceProofProviding {
public:
    // Signs bytes with the private key: raw r then s, 64 bytes. Throws on failure.
    using Signer = std::function<QByteArray(const QByteArray&)>;

    // Loads the identity stored for this origin and binding, or makes and
    // stores a new one. Throws `APIError::invalidResponse` when the binding is
    // not 64 lower-case hexadecimal digits (nothing is read or written), the
    // store's error when it does not answer (the record is left as it is), and
    // the store's error when a new record cannot be saved.
    NativeDeviceProofIdentity(
        const ServerOrigin& origin, const QString& sessionBinding, std::shared_ptr<CredentialStore> credentialStore);

    const Signer& signer() const { return m_signer; }
    QString deviceId() const override { return m_deviceId; }
    NativeDevicePublicKey publicKey() const override { return m_publicKey; }
    QString displayName() const override { return m_displayName; }
    QString sessionBinding() const { return m_sessionBinding; }
    const std::shared_ptr<CredentialStore>& credentialStore() const { return m_credentialStore; }
    QString credentialAccount() const { return m_credentialAccount; }
    // The account under which the key of an origin and session binding is stored.
    static QString credentialAccountFor(const ServerOrigin& origin, const QString& sessionBinding);

    // A proof of possession of the key for one request: a compact ES256 token
    // of type "dpop+jwt" bound to the method, the normalised URL, the time
    // (whole seconds) and the SHA-256 of the access token, with a fresh random
    // identifier. Throws `BadURLError` for a URL it cannot bind (before any
    // random bytes are drawn) and `CryptoError` when randomness or signing fails.
    QString proof(
        const QString& method, const QUrl& url, const QString& accessToken, qint64 timeMilliseconds) const override;

    // The computer's host name, trimmed and cut to 80 characters, or "Zelmor Native".
    static QString defaultDisplayName();
    // The same rule applied to a given host name.
    static QString displayNameFromHostName(const QString& hostName);

private:
    Signer m_signer;
    QString m_deviceId;
    NativeDevicePublicKey m_publicKey;
    QString m_displayName;
    QString m_sessionBinding;
    std::shared_ptr<CredentialStore> m_credentialStore;
    QString m_credentialAccount;
};

} // namespace zelmor
