#pragma once

// What the model holds for its whole life, apart from its areas: the
// construction inputs, the clients and services, the session load's retry
// and the event cache's health. Only the model's own files include it.

#include "app/AppModel.h"
#include "app/DeviceProofSession.h"
#include "app/EventCacheWipe.h"
#include "core/Cancellation.h"

namespace zelmor {

struct AppModel::Core {
    bool isDemo = false;
    QStringList launchArguments;
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<CredentialStore> keychain;
    std::shared_ptr<KeychainThread> keychainThread;
    SharedTask<bool> storedTokenRead;
    ServerOrigin origin;
    QString baseURLString;
    std::shared_ptr<CredentialContext> credentialContext;
    std::shared_ptr<TokenBox> tokenBox;
    std::shared_ptr<SessionEpochBox> epochBox;
    std::shared_ptr<HttpTransport> networkSession;
    std::shared_ptr<HttpTransport> injectedAuthSession;
    std::function<QCoro::Task<>(QString)> remoteSignOutOverride;
    std::function<void()> deleteEventCacheFiles;
    AuthClientFactory makeAuthClient;
    const Clock* clock = nullptr;
    std::shared_ptr<const APIClient> api;
    std::shared_ptr<AuthRoutes> auth;
    std::unique_ptr<DeviceProofSession> deviceProofs;
    std::shared_ptr<ModelEventCache> eventCache;
    std::exception_ptr startupError;
    bool cacheDegraded = false;
    // Raised whenever the cache is wiped or the chats' history is dropped; a
    // write started under another generation is not trusted.
    quint64 cacheGeneration = 0;
    std::optional<qint64> cacheRetryAt; // ms since 1970
    std::chrono::milliseconds sessionRetryDelay { 2000 };
    bool sessionLoadOwed = false;
    int sessionRetryFailures = 0;
    CancellationSource sessionRetryCancel;
    std::unique_ptr<EventCacheWipe> cacheWipe;
    PendingMutationMap pendingMutationIDs;
    quint64 optimisticTokenCounter = 0;
};

} // namespace zelmor
