#pragma once

#include "auth/CredentialStore.h"

#include <chrono>

namespace zelmor {

// The credential store over the system keychain (the Secret Service here):
// one generic secret per account under the store's service. Operations block
// until the keychain answers; they may be called from any thread, and the
// operations of every store run one after another in the order they were
// called. Nothing is ever written outside the keychain: when no keychain
// answers, the operation fails with a `status` error.
class KeychainStore final : public CredentialStore {
public:
    using KeychainError = zelmor::KeychainError;

    // How long an operation waits for the keychain before it reports that no
    // keychain answered. A keychain that would need to ask the user (a locked
    // collection) is thereby refused rather than waited for.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout { 20'000 };

    explicit KeychainStore(QString service, std::chrono::milliseconds answerTimeout = defaultAnswerTimeout);

    QString service() const { return m_service; }

    QString read(const QString& account) const override;
    void save(const QString& value, const QString& account) override;
    void remove(const QString& account) override;

private:
    QString m_service;
    std::chrono::milliseconds m_answerTimeout;
};

} // namespace zelmor
