#pragma once

#include "networking/NativeDeviceProofProviding.h"

#include <QList>
#include <QMutex>

#include <exception>
#include <optional>
#include <stdexcept>

namespace zelmor::test {

// A device identity that signs nothing: each proof is "proof-<n>" with a
// fresh n, and every call is recorded. A failure can be scripted.
class FakeDeviceProof final : public NativeDeviceProofProviding {
public:
    struct Call {
        QString method;
        QUrl url;
        QString accessToken;
        qint64 timeMilliseconds = 0;
    };

    explicit FakeDeviceProof(QString deviceId = QStringLiteral("device-1"))
        : m_deviceId(std::move(deviceId))
    { }

    QString deviceId() const override { return m_deviceId; }
    QString displayName() const override { return QStringLiteral("Test Computer"); }
    NativeDevicePublicKey publicKey() const override
    {
        return { QStringLiteral("EC"), QStringLiteral("P-256"), QStringLiteral("x"), QStringLiteral("y") };
    }
    QString proof(const QString& method, const QUrl& url, const QString& accessToken, qint64 time) const override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(Call { method, url, accessToken, time });
        if (failure)
            std::rethrow_exception(failure);
        return QStringLiteral("proof-%1").arg(m_calls.size());
    }

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // When set, every proof fails with this error.
    std::exception_ptr failure;

private:
    QString m_deviceId;
    mutable QMutex m_mutex;
    mutable QList<Call> m_calls;
};

} // namespace zelmor::test
