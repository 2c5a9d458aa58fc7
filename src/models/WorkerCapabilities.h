#pragma once

#include "models/DirectTransportDescriptor.h"
#include "models/JsonCoding.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/ProviderStatusInfo.h"

#include <optional>

namespace zelmor {

// What a worker supports.
struct WorkerCapabilities {
    // The worker's terminal protocol feature flags.
    struct Terminal {
        bool lifecycleV2 = false;
        bool binaryFramesV1 = false;
        bool ansiSnapshotV1 = false;
        bool ackCreditV1 = false;
        bool resizeLeaseV1 = false;
        std::optional<bool> providerLaunchV1; // absent counts as false
        bool encryptedHistoryV1 = false;

        bool operator==(const Terminal&) const = default;
        friend size_t qHash(const Terminal& value, size_t seed = 0)
        {
            return coding::hashFields(seed, value.lifecycleV2, value.binaryFramesV1, value.ansiSnapshotV1,
                value.ackCreditV1, value.resizeLeaseV1, value.providerLaunchV1, value.encryptedHistoryV1);
        }

        static Terminal fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
    };

    bool gitCredentialHelper = false;
    std::optional<Terminal> terminal;
    std::optional<DirectTransportDescriptor> directTransport;
    std::optional<LoopbackTransportDescriptor> loopbackTransport;
    std::optional<bool> usageRefresh; // absent counts as false
    std::optional<bool> projectScripts;
    QList<ProviderStatusInfo> providers; // in the service's order; may be empty

    bool operator==(const WorkerCapabilities&) const = default;
    friend size_t qHash(const WorkerCapabilities& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.gitCredentialHelper, value.terminal, value.directTransport,
            value.loopbackTransport, value.usageRefresh, value.projectScripts, value.providers);
    }

    static WorkerCapabilities fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
