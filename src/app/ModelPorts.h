#pragma once

// What the app model's core calls of subsystems that plug into it: the
// authentication routes, the chat event cache, the realtime client and direct
// terminal transports. Each is a narrow interface so that a test can put a
// double in its place.

#include "app/ModelRecordTypes.h"
#include "app/SharedTask.h"
#include "core/Cancellation.h"
#include "models/Chat.h"
#include "models/ChatEvent.h"
#include "models/ChatEventsCoverage.h"
#include "models/Org.h"
#include "models/PullRequestInfo.h"
#include "models/PullRequestStatus.h"
#include "models/cache/ModelEventCache.h"
#include "models/transcript/EventBatchContext.h"
#include "networking/RealtimeConnection.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace zelmor {

class APIClient;
class AppModel;
class HttpTransport;
class LocalApiDirectoryPort;
class NativeDeviceProofProviding;
struct RealtimeFrame;

// ---- authentication routes ---------------------------------------------------

// The answer to a sign-in: whether the second factor is asked for, and the
// bearer token the reply carried, if any.
struct SignInResult {
    bool twoFactorRequired = false;
    std::optional<QString> token;
};

// The service's authentication routes. A client keeps the cookies of a
// pending sign-in; a new client starts with none.
class AuthRoutes {
public:
    virtual ~AuthRoutes() = default;
    virtual QCoro::Task<SignInResult> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<QString> signUp(QString name, QString email, QString password) = 0;
    virtual QCoro::Task<QString> verifyTwoFactor(QString code, bool backup) = 0;
    virtual QCoro::Task<> signOut(QString token, std::optional<QString> deviceToken) = 0;
};

// Makes an authentication client for a base URL, an HTTP session (none: the
// client makes its own with an empty cookie jar) and a device identity.
using AuthClientFactory = std::function<std::shared_ptr<AuthRoutes>(const QUrl& baseURL,
    std::shared_ptr<HttpTransport> session, std::shared_ptr<NativeDeviceProofProviding> deviceProof)>;

// ---- long-lived objects the model owns -----------------------------------------

// Opens the event cache; throws when it cannot be opened.
using EventCacheFactory = std::function<std::shared_ptr<ModelEventCache>()>;

// One direct terminal transport.
class DirectTerminalConnection {
public:
    virtual ~DirectTerminalConnection() = default;
    // Stops the transport; a second stop does nothing; never fails.
    virtual QCoro::Task<> stop() = 0;
};

// An early fetch of an organisation's shell that the session load may use or drop.
struct OrgShellPrefetch {
    QString orgId;
    SharedTask<OrgShellLoad> task;
    CancellationSource cancellation;
};

// The performance interval from opening a chat to its first transcript row.
inline constexpr int openChatInterval = 1;

} // namespace zelmor
