#pragma once

#include "app/ModelPorts.h"
#include "networking/ServerOrigin.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class CredentialStore;
class DefaultsStore;
class HttpTransport;

// What the application gives the model. Only `defaults` is required.
struct AppModelInputs {
    std::shared_ptr<DefaultsStore> defaults;
    QString keychainService = QStringLiteral("zelmorapp.session");
    // An event cache to use instead of opening one.
    std::shared_ptr<ModelEventCache> eventCache;
    // Opens the event cache when none is given; may throw.
    EventCacheFactory makeEventCache;
    // Deletes the event cache's files at their default location; used when
    // the cache could not be opened and a session ends. May throw.
    std::function<void()> deleteEventCacheFiles;
    // The HTTP session of the REST client (the shared one in the application).
    std::shared_ptr<HttpTransport> networkSession;
    // The HTTP session of the authentication client; none: it makes its own.
    std::shared_ptr<HttpTransport> injectedAuthSession;
    // Demo mode; none: from the launch arguments and the environment.
    std::optional<bool> isDemo;
    // Replaces the remote sign-out request; takes the bearer token; may throw.
    std::function<QCoro::Task<>(QString)> remoteSignOutOverride;

    // Seams for tests and other platforms.
    std::shared_ptr<CredentialStore> credentialStore; // the keychain store when none (never in demo mode)
    // How long a keychain operation is awaited before it counts as failed.
    std::chrono::milliseconds keychainAnswerTimeout = std::chrono::milliseconds(20'000);
    std::optional<ServerOrigin> origin; // the built-in origin when none
    const Clock* clock = nullptr; // the system clock when none
    std::optional<QStringList> arguments; // the process's arguments when none
    std::optional<QProcessEnvironment> environment; // the process's environment when none
    AuthClientFactory makeAuthClient;
    // The first pause before a session load that could not reach the
    // service runs again; it doubles with each failure, up to a minute.
    std::chrono::milliseconds sessionRetryDelay = std::chrono::milliseconds(2000);
};

} // namespace zelmor
