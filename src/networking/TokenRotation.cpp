/*
 * Saves a rotated token to the credential store first and to memory second. Both steps run inside
 * the epoch check, so a late reply from an earlier session cannot overwrite the current session's
 * token.
 */
#include "networking/TokenRotation.h"

#include "auth/CredentialStore.h"

namespace zelmor {

void storeRotatedToken(const QString& token, quint64 epoch, SessionEpochBox& epochBox, CredentialStore& store,
    const std::function<QString()>& currentAccount, TokenBox& tokenBox)
{
    epochBox.runIfCurrent(epoch, [&] {
        const QString account = currentAccount();
        try {
            store.save(token, account);
        } catch (...) {
            // After a failed save the box holds neither the old token nor the new one.
            tokenBox.write(std::nullopt);
            throw;
        }
        tokenBox.write(token);
    });
}

std::function<void(const QString&, quint64)> makeTokenUpdater(std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<CredentialStore> store, std::function<QString()> currentAccount, std::shared_ptr<TokenBox> tokenBox)
{
    // The closure shares ownership of the boxes and the store, which stay alive as long as any
    // copy of it. All are dereferenced unchecked, so none may be null.
    return [epochBox = std::move(epochBox), store = std::move(store), currentAccount = std::move(currentAccount),
               tokenBox = std::move(tokenBox)](const QString& token, quint64 epoch) {
        storeRotatedToken(token, epoch, *epochBox, *store, currentAccount, *tokenBox);
    };
}

} // namespace zelmor
