#include "models/WorkerCapabilities.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

WorkerCapabilities::Terminal WorkerCapabilities::Terminal::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Terminal terminal;
    terminal.lifecycleV2 = reader.required<bool>("lifecycleV2"_L1);
    terminal.binaryFramesV1 = reader.required<bool>("binaryFramesV1"_L1);
    terminal.ansiSnapshotV1 = reader.required<bool>("ansiSnapshotV1"_L1);
    terminal.ackCreditV1 = reader.required<bool>("ackCreditV1"_L1);
    terminal.resizeLeaseV1 = reader.required<bool>("resizeLeaseV1"_L1);
    terminal.providerLaunchV1 = reader.optional<bool>("providerLaunchV1"_L1);
    terminal.encryptedHistoryV1 = reader.required<bool>("encryptedHistoryV1"_L1);
    return terminal;
}

QJsonObject WorkerCapabilities::Terminal::toJson() const
{
    return JsonWriter()
        .put("lifecycleV2"_L1, lifecycleV2)
        .put("binaryFramesV1"_L1, binaryFramesV1)
        .put("ansiSnapshotV1"_L1, ansiSnapshotV1)
        .put("ackCreditV1"_L1, ackCreditV1)
        .put("resizeLeaseV1"_L1, resizeLeaseV1)
        .put("providerLaunchV1"_L1, providerLaunchV1)
        .put("encryptedHistoryV1"_L1, encryptedHistoryV1);
}

WorkerCapabilities WorkerCapabilities::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerCapabilities capabilities;
    capabilities.gitCredentialHelper = reader.required<bool>("gitCredentialHelper"_L1);
    capabilities.terminal = reader.optional<Terminal>("terminal"_L1);
    capabilities.directTransport = reader.optional<DirectTransportDescriptor>("directTransport"_L1);
    capabilities.loopbackTransport = reader.optional<LoopbackTransportDescriptor>("loopbackTransport"_L1);
    capabilities.usageRefresh = reader.optional<bool>("usageRefresh"_L1);
    capabilities.projectScripts = reader.optional<bool>("projectScripts"_L1);
    capabilities.providers = reader.required<QList<ProviderStatusInfo>>("providers"_L1);
    return capabilities;
}

QJsonObject WorkerCapabilities::toJson() const
{
    return JsonWriter()
        .put("gitCredentialHelper"_L1, gitCredentialHelper)
        .put("terminal"_L1, terminal)
        .put("directTransport"_L1, directTransport)
        .put("loopbackTransport"_L1, loopbackTransport)
        .put("usageRefresh"_L1, usageRefresh)
        .put("projectScripts"_L1, projectScripts)
        .put("providers"_L1, providers);
}

} // namespace zelmor
