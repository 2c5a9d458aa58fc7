#pragma once

#include "networking/NativeDevicePublicKey.h"

#include <QString>
#include <QUrl>

namespace zelmor {

// The device identity as the REST, authentication and realtime clients see
// it. One instance serves every request of a signed-in session, so every
// member must be safe to call from several tasks at once, and the three
// properties give the same values each time they are read.
class NativeDeviceProofProviding {
public:
    virtual ~NativeDeviceProofProviding() = default;

    // The identifier of this device's proof key, sent verbatim in
    // "X-Zelmor-Device-Id" and in the enrolment body.
    virtual QString deviceId() const = 0;
    // The device's display name, sent when the key is enrolled.
    virtual QString displayName() const = 0;
    // The public half of the proof key.
    virtual NativeDevicePublicKey publicKey() const = 0;

    // A fresh proof for one request, the value of its "DPoP" header: made over
    // the method as set on the request, the request's complete URL (with its
    // query), the bearer token exactly as sent, and `timeMilliseconds` (the
    // current wall-clock time, milliseconds since 1970). Throws when the URL
    // cannot be normalised or encoding or signing fails; the request is then
    // not sent.
    virtual QString proof(
        const QString& method, const QUrl& url, const QString& accessToken, qint64 timeMilliseconds) const = 0;
};

} // namespace zelmor
