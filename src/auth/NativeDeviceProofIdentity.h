#pragma once

#include "auth/NativeDevicePublicKey.h"

#include <QByteArray>
#include <QDateTime>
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
class NativeDeviceProofIdentity {
public:
    // Signs bytes with the private key: raw r then s, 64 bytes. Throws on failure.
    using Signer = std::function<QByteArray(const QByteArray&)>;

    // Loads the identity stored for this origin and binding, or makes and
    // stores a new one. Throws when the binding is not 64 lower-case
    // hexadecimal digits, when the store does not answer, and when a new
    // record cannot be saved.
    NativeDeviceProofIdentity(const QString& origin, const QString& sessionBinding,
                              std::shared_ptr<CredentialStore> credentialStore);

    const Signer& signer() const { return m_signer; }
    QString deviceId() const { return m_deviceId; }
    NativeDevicePublicKey publicKey() const { return m_publicKey; }
    QString displayName() const { return m_displayName; }
    QString sessionBinding() const { return m_sessionBinding; }
    const std::shared_ptr<CredentialStore>& credentialStore() const { return m_credentialStore; }
    QString credentialAccount() const { return m_credentialAccount; }

    // A proof of possession of the key for one request: a compact ES256 token
    // of type "dpop+jwt" bound to the method, the normalised URL, the time and
    // the SHA-256 of the access token, with a fresh random identifier.
    QString proof(const QString& method, const QUrl& url, const QString& accessToken, const QDateTime& time) const;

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
