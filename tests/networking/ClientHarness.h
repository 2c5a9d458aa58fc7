#pragma once

// A REST client wired to test doubles: a token, an epoch, a token updater
// that records what it is handed, an optional device identity (installed or
// still pending) and a manual clock.

#include "FakeDeviceProof.h"
#include "FinishedTask.h"
#include "TestDoubles.h"
#include "core/CancellableSleep.h"
#include "networking/APIClient.h"

#include <QList>

#include <memory>

namespace zelmor::test {

enum class ProofMode { none, installed, pendingProvider, pendingNone, pendingNever, pendingFails };

class ClientHarness {
public:
    std::optional<QString> token = QStringLiteral("tok");
    quint64 epoch = 7;
    int epochReads = 0;
    int pendingCalls = 0;
    QList<std::pair<QString, quint64>> updates;
    std::exception_ptr updaterFailure;
    std::shared_ptr<FakeDeviceProof> proof = std::make_shared<FakeDeviceProof>();
    ManualClock clock { 1'700'000'123'456 };
    // Cancelled when the harness goes, so that waits that never end do end.
    CancellationSource pendingLifetime;

    ~ClientHarness()
    {
        pendingLifetime.cancel();
        QCoreApplication::processEvents();
    }

    APIClient client(const QUrl& base, std::shared_ptr<HttpTransport> transport, ProofMode mode = ProofMode::none)
    {
        APIClient::Configuration configuration;
        configuration.baseURL = base;
        configuration.session = std::move(transport);
        configuration.tokenProvider = [this] { return token; };
        configuration.sessionEpochProvider = [this] {
            ++epochReads;
            return epoch;
        };
        configuration.tokenUpdater = [this](const QString& rotated, quint64 forEpoch) {
            updates.append({ rotated, forEpoch });
            if (updaterFailure)
                std::rethrow_exception(updaterFailure);
            return finishedTask();
        };
        configuration.clock = &clock;
        if (mode == ProofMode::installed)
            configuration.deviceProof = proof;
        if (mode == ProofMode::pendingProvider || mode == ProofMode::pendingNone || mode == ProofMode::pendingNever
            || mode == ProofMode::pendingFails) {
            configuration.pendingDeviceProof = [this, mode] {
                ++pendingCalls;
                return pendingOutcome(mode, mode == ProofMode::pendingNone ? nullptr : proof, pendingLifetime.token());
            };
        }
        return APIClient(std::move(configuration));
    }

private:
    // Resolves after a short wait, as a preparation running in the background would.
    static QCoro::Task<std::shared_ptr<NativeDeviceProofProviding>> pendingOutcome(
        ProofMode mode, std::shared_ptr<NativeDeviceProofProviding> provider, CancellationToken lifetime)
    {
        if (mode == ProofMode::pendingNever)
            co_await sleepFor(std::chrono::hours(1), lifetime);
        co_await sleepFor(std::chrono::milliseconds(5), lifetime);
        if (mode == ProofMode::pendingFails)
            throw std::runtime_error("The device key could not be read.");
        co_return provider;
    }
};

} // namespace zelmor::test
