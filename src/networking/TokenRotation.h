#pragma once

#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QString>

#include <functional>
#include <memory>

namespace zelmor {

class CredentialStore;

// Takes up a bearer token that the service rotated in a reply, for the
// session that sent the request. `epoch` is the session epoch the request
// read before it was sent. Holding the epoch lock: when the epoch is still
// current, saves the token in `store` under `currentAccount()` (the bearer
// account of the session's user, which the credential context derives under
// its own lock) and then puts it in `tokenBox`; when saving fails, empties
// `tokenBox` and rethrows the store's error. With another epoch it does
// nothing. Locks are taken in the order epoch, credential context, token box.
// Safe to call from any thread.
void storeRotatedToken(const QString& token, quint64 epoch, SessionEpochBox& epochBox, CredentialStore& store,
    const std::function<QString()>& currentAccount, TokenBox& tokenBox);

// The token updater of a REST client, bound to the session's boxes and store
// (and not to the model that owns them).
std::function<void(const QString&, quint64)> makeTokenUpdater(std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<CredentialStore> store, std::function<QString()> currentAccount,
    std::shared_ptr<TokenBox> tokenBox);

} // namespace zelmor
