#pragma once

#include "networking/SessionEpochBox.h"
#include "networking/TokenBox.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zelmor {

class KeychainThread;

// Takes up a bearer token that the service rotated in a reply, for the
// session that sent the request. `epoch` is the session epoch the request
// read before it was sent; with another epoch nothing happens. Otherwise the
// save of the token under `currentAccount()` (the bearer account of the
// session's user, which the credential context derives under its own lock) is
// handed to the keychain's thread while the epoch lock is held, so that it
// lands before the removals of any later sign-out; the wait for it holds no
// lock. Once saved, the token goes into `tokenBox`; when saving fails,
// `tokenBox` is emptied and the store's error is rethrown. Either write is made
// only while the box still belongs to that session: the epoch is unchanged, or
// the box still holds the token it held when the save was queued (a sign-in or
// sign-out replaces or clears it; an empty box never counts). Locks are taken in the order epoch,
// credential context, token box.
QCoro::Task<> storeRotatedToken(QString token, quint64 epoch, std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<KeychainThread> keychain, std::function<QString()> currentAccount,
    std::shared_ptr<TokenBox> tokenBox);

// The token updater of a REST client, bound to the session's boxes and
// keychain (and not to the model that owns them).
std::function<QCoro::Task<>(const QString&, quint64)> makeTokenUpdater(std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<KeychainThread> keychain, std::function<QString()> currentAccount,
    std::shared_ptr<TokenBox> tokenBox);

} // namespace zelmor
