#include "auth/TokenRotation.h"

#include "auth/KeychainThread.h"

#include <optional>

namespace zelmor {

QCoro::Task<> storeRotatedToken(QString token, quint64 epoch, std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<KeychainThread> keychain, std::function<QString()> currentAccount,
    std::shared_ptr<TokenBox> tokenBox)
{
    // The keychain's operations start when they are called: the save is queued
    // before the epoch lock is let go, and awaited after.
    std::optional<QCoro::Task<>> save;
    std::optional<QString> held;
    epochBox->runIfCurrent(epoch, [&] {
        save.emplace(keychain->save(token, currentAccount()));
        held = tokenBox->read();
    });
    if (!save)
        co_return;

    // The box still belongs to the session that sent the request while the
    // epoch is unchanged, or while nobody has replaced or cleared its token.
    const auto apply = [&](std::optional<QString> value) {
        if (!epochBox->runIfCurrent(epoch, [&] { tokenBox->write(value); }) && held)
            tokenBox->replaceIf(held, value);
    };
    std::exception_ptr failure;
    try {
        co_await std::move(*save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        apply(std::nullopt);
        std::rethrow_exception(failure);
    }
    apply(token);
}

std::function<QCoro::Task<>(const QString&, quint64)> makeTokenUpdater(std::shared_ptr<SessionEpochBox> epochBox,
    std::shared_ptr<KeychainThread> keychain, std::function<QString()> currentAccount,
    std::shared_ptr<TokenBox> tokenBox)
{
    return [epochBox = std::move(epochBox), keychain = std::move(keychain), currentAccount = std::move(currentAccount),
               tokenBox = std::move(tokenBox)](const QString& token, quint64 epoch) {
        return storeRotatedToken(token, epoch, epochBox, keychain, currentAccount, tokenBox);
    };
}

} // namespace zelmor
