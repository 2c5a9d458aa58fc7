/*
 * Signals a missing record by throwing, so even a value just saved is not found.
 */
#include "auth/TransientCredentialStore.h"

namespace zelmor {

QString TransientCredentialStore::read(const QString&) const
{
    throw KeychainError::notFound();
}

void TransientCredentialStore::save(const QString&, const QString&)
{ }

void TransientCredentialStore::remove(const QString&)
{ }

} // namespace zelmor
