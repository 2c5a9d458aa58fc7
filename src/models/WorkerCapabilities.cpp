#include "models/WorkerCapabilities.h"

namespace zelmor {

WorkerCapabilities::Terminal WorkerCapabilities::Terminal::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    Terminal terminal;
    terminal.lifecycleV2 = reader.required<bool>(QStringLiteral("lifecycleV2"));
    terminal.binaryFramesV1 = reader.required<bool>(QStringLiteral("binaryFramesV1"));
    terminal.ansiSnapshotV1 = reader.required<bool>(QStringLiteral("ansiSnapshotV1"));
    terminal.ackCreditV1 = reader.required<bool>(QStringLiteral("ackCreditV1"));
    terminal.resizeLeaseV1 = reader.required<bool>(QStringLiteral("resizeLeaseV1"));
    terminal.providerLaunchV1 = reader.optional<bool>(QStringLiteral("providerLaunchV1"));
    terminal.encryptedHistoryV1 = reader.required<bool>(QStringLiteral("encryptedHistoryV1"));
    return terminal;
}

QJsonObject WorkerCapabilities::Terminal::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("lifecycleV2"), lifecycleV2)
        .put(QStringLiteral("binaryFramesV1"), binaryFramesV1)
        .put(QStringLiteral("ansiSnapshotV1"), ansiSnapshotV1)
        .put(QStringLiteral("ackCreditV1"), ackCreditV1)
        .put(QStringLiteral("resizeLeaseV1"), resizeLeaseV1)
        .put(QStringLiteral("providerLaunchV1"), providerLaunchV1)
        .put(QStringLiteral("encryptedHistoryV1"), encryptedHistoryV1);
}

WorkerCapabilities WorkerCapabilities::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerCapabilities capabilities;
    capabilities.gitCredentialHelper = reader.required<bool>(QStringLiteral("gitCredentialHelper"));
    capabilities.terminal = reader.optional<Terminal>(QStringLiteral("terminal"));
    capabilities.directTransport = reader.optional<DirectTransportDescriptor>(QStringLiteral("directTransport"));
    capabilities.loopbackTransport = reader.optional<LoopbackTransportDescriptor>(QStringLiteral("loopbackTransport"));
    capabilities.usageRefresh = reader.optional<bool>(QStringLiteral("usageRefresh"));
    capabilities.projectScripts = reader.optional<bool>(QStringLiteral("projectScripts"));
    capabilities.providers = reader.required<QList<ProviderStatusInfo>>(QStringLiteral("providers"));
    return capabilities;
}

QJsonObject WorkerCapabilities::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("gitCredentialHelper"), gitCredentialHelper)
        .put(QStringLiteral("terminal"), terminal)
        .put(QStringLiteral("directTransport"), directTransport)
        .put(QStringLiteral("loopbackTransport"), loopbackTransport)
        .put(QStringLiteral("usageRefresh"), usageRefresh)
        .put(QStringLiteral("projectScripts"), projectScripts)
        .put(QStringLiteral("providers"), providers);
}

} // namespace zelmor
