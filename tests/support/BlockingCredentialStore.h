#pragma once

#include "TestDoubles.h"

#include <QSemaphore>

#include <atomic>
#include <memory>

namespace zelmor::test {

// A credential store in memory whose operations can be held on the thread
// that runs them, as a keychain does while it asks the user to unlock it.
// A held operation signals `entered`, then waits for `release` (at most ten
// seconds, so that a test that never releases it fails instead of hanging)
// and then does its work.
class BlockingCredentialStore final : public CredentialStore {
public:
    QString read(const QString& account) const override
    {
        hold(holdReads);
        return memory->read(account);
    }
    void save(const QString& value, const QString& account) override
    {
        hold(holdSaves);
        memory->save(value, account);
    }
    void remove(const QString& account) override
    {
        hold(holdRemovals);
        memory->remove(account);
    }

    std::shared_ptr<MemoryCredentialStore> memory = std::make_shared<MemoryCredentialStore>();
    std::atomic<bool> holdReads = false;
    std::atomic<bool> holdSaves = false;
    std::atomic<bool> holdRemovals = false;
    mutable QSemaphore entered;
    mutable QSemaphore release;
    // Operations that waited in vain for `release`.
    mutable std::atomic<int> unreleased = 0;

private:
    void hold(const std::atomic<bool>& flag) const
    {
        if (!flag)
            return;
        entered.release();
        if (!release.tryAcquire(1, 10'000))
            ++unreleased;
    }
};

} // namespace zelmor::test
