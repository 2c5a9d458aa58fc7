/*
 * Holds the features a worker reports, with the terminal flags in a nested record and the
 * transports as optional descriptors. jsonFields ties JSON names to members for the shared helpers
 * in `coding`, and fromJson, toJson and qHash go through those helpers.
 */
#pragma once

#include "models/DirectTransportDescriptor.h"
#include "models/JsonCoding.h"
#include "models/LoopbackTransportDescriptor.h"
#include "models/ProviderStatusInfo.h"
#include "models/RecordFields.h"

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

        // A flag added above needs an entry here to be carried in JSON; operator== picks it up
        // without one.
        static constexpr auto jsonFields()
        {
            return std::tuple {
                field("lifecycleV2", &WorkerCapabilities::Terminal::lifecycleV2),
                field("binaryFramesV1", &WorkerCapabilities::Terminal::binaryFramesV1),
                field("ansiSnapshotV1", &WorkerCapabilities::Terminal::ansiSnapshotV1),
                field("ackCreditV1", &WorkerCapabilities::Terminal::ackCreditV1),
                field("resizeLeaseV1", &WorkerCapabilities::Terminal::resizeLeaseV1),
                field("providerLaunchV1", &WorkerCapabilities::Terminal::providerLaunchV1),
                field("encryptedHistoryV1", &WorkerCapabilities::Terminal::encryptedHistoryV1),
            };
        }

        // Compares the optional itself: an absent providerLaunchV1 and one set to false are
        // unequal, though both count as false.
        bool operator==(const Terminal&) const = default;
        // Has to agree with operator==: equal values must give the same hash, or lookups in QHash
        // and QSet fail.
        friend size_t qHash(const Terminal& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

        static Terminal fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
    };

    bool gitCredentialHelper = false;
    // No value is distinct from a Terminal whose flags are all false.
    std::optional<Terminal> terminal;
    std::optional<DirectTransportDescriptor> directTransport;
    std::optional<LoopbackTransportDescriptor> loopbackTransport;
    std::optional<bool> usageRefresh; // absent counts as false
    // Three states: true, false and not given.
    std::optional<bool> projectScripts;
    QList<ProviderStatusInfo> providers; // in the service's order; may be empty

    // The strings are the JSON keys, so renaming a member leaves the format alone as long as its
    // string stays.
    static constexpr auto jsonFields()
    {
        return std::tuple {
            field("gitCredentialHelper", &WorkerCapabilities::gitCredentialHelper),
            field("terminal", &WorkerCapabilities::terminal),
            field("directTransport", &WorkerCapabilities::directTransport),
            field("loopbackTransport", &WorkerCapabilities::loopbackTransport),
            field("usageRefresh", &WorkerCapabilities::usageRefresh),
            field("projectScripts", &WorkerCapabilities::projectScripts),
            field("providers", &WorkerCapabilities::providers),
        };
    }

    bool operator==(const WorkerCapabilities&) const = default;
    friend size_t qHash(const WorkerCapabilities& value, size_t seed = 0) { return coding::hashRecord(value, seed); }

    static WorkerCapabilities fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

} // namespace zelmor
