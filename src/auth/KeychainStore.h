#pragma once

#include "auth/CredentialStore.h"

namespace zelmor {

// The credential store over the system keychain (the Secret Service here):
// one generic secret per account under the store's service. Operations block
// until the keychain answers; they may be called from any thread, and the
// operations of every store run one after another in the order they were
// called. Nothing is ever written outside the keychain: when no keychain
// service is there, the operation fails with a `status` error. The app reaches
// the store only through its `KeychainThread`, which bounds each wait.
class KeychainStore final : public CredentialStore {
public:
    using KeychainError = zelmor::KeychainError;

    explicit KeychainStore(QString service);

    QString service() const { return m_service; }

    QString read(const QString& account) const override;
    void save(const QString& value, const QString& account) override;
    void remove(const QString& account) override;

private:
    QString m_service;
};

} // namespace zelmor
