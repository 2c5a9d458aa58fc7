#pragma once

#include "auth/CredentialStore.h"

namespace zelmor {

// A store that keeps nothing: every read finds nothing, saves and removals
// succeed without effect. Used where no secret may outlive the process.
class TransientCredentialStore final : public CredentialStore {
public:
    QString read(const QString& account) const override;
    void save(const QString& value, const QString& account) override;
    void remove(const QString& account) override;
};

} // namespace zelmor
