#include "networking/DeviceRecords.h"

namespace zelmor {

RegisterDeviceBody RegisterDeviceBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    RegisterDeviceBody record;
    record.deviceToken = reader.required<QString>(QStringLiteral("deviceToken"));
    record.platform = reader.required<QString>(QStringLiteral("platform"));
    record.orgId = reader.required<QString>(QStringLiteral("orgId"));
    return record;
}

QJsonObject RegisterDeviceBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("deviceToken"), deviceToken)
        .put(QStringLiteral("platform"), platform)
        .put(QStringLiteral("orgId"), orgId);
}

EnrollDeviceProofBody EnrollDeviceProofBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    EnrollDeviceProofBody record;
    record.deviceId = reader.required<QString>(QStringLiteral("deviceId"));
    record.deviceName = reader.required<QString>(QStringLiteral("deviceName"));
    record.publicKey = reader.required<NativeDevicePublicKey>(QStringLiteral("publicKey"));
    return record;
}

QJsonObject EnrollDeviceProofBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("deviceId"), deviceId)
        .put(QStringLiteral("deviceName"), deviceName)
        .put(QStringLiteral("publicKey"), publicKey);
}

EnrollDeviceProofResponse EnrollDeviceProofResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    EnrollDeviceProofResponse record;
    record.deviceId = reader.required<QString>(QStringLiteral("deviceId"));
    record.thumbprint = reader.required<QString>(QStringLiteral("thumbprint"));
    return record;
}

QJsonObject EnrollDeviceProofResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("deviceId"), deviceId).put(QStringLiteral("thumbprint"), thumbprint);
}

NativeSessionBindingResponse NativeSessionBindingResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    NativeSessionBindingResponse record;
    record.sessionBinding = reader.required<QString>(QStringLiteral("sessionBinding"));
    return record;
}

QJsonObject NativeSessionBindingResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("sessionBinding"), sessionBinding);
}

NativeDeviceInfo NativeDeviceInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    NativeDeviceInfo record;
    record.id = reader.required<QString>(QStringLiteral("id"));
    record.name = reader.required<QString>(QStringLiteral("name"));
    record.enrolledAt = reader.required<qint64>(QStringLiteral("enrolledAt"));
    record.lastSeenAt = reader.required<qint64>(QStringLiteral("lastSeenAt"));
    record.revokedAt = reader.optional<qint64>(QStringLiteral("revokedAt"));
    record.current = reader.required<bool>(QStringLiteral("current"));
    return record;
}

QJsonObject NativeDeviceInfo::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("enrolledAt"), enrolledAt)
        .put(QStringLiteral("lastSeenAt"), lastSeenAt)
        .put(QStringLiteral("revokedAt"), revokedAt)
        .put(QStringLiteral("current"), current);
}

NativeDevicesResponse NativeDevicesResponse::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    NativeDevicesResponse record;
    record.devices = reader.required<QList<NativeDeviceInfo>>(QStringLiteral("devices"));
    return record;
}

QJsonObject NativeDevicesResponse::toJson() const
{
    return JsonWriter().put(QStringLiteral("devices"), devices);
}

DirectTicketScope DirectTicketScope::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectTicketScope record;
    record.kind = reader.required<QString>(QStringLiteral("kind"));
    record.terminalId = reader.required<QString>(QStringLiteral("terminalId"));
    return record;
}

QJsonObject DirectTicketScope::toJson() const
{
    return JsonWriter().put(QStringLiteral("kind"), kind).put(QStringLiteral("terminalId"), terminalId);
}

DirectTicketRequestBody DirectTicketRequestBody::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectTicketRequestBody record;
    record.workerId = reader.required<QString>(QStringLiteral("workerId"));
    record.worktreeId = reader.required<QString>(QStringLiteral("worktreeId"));
    record.audience = reader.required<QString>(QStringLiteral("audience"));
    record.scope = reader.required<DirectTicketScope>(QStringLiteral("scope"));
    return record;
}

QJsonObject DirectTicketRequestBody::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("workerId"), workerId)
        .put(QStringLiteral("worktreeId"), worktreeId)
        .put(QStringLiteral("audience"), audience)
        .put(QStringLiteral("scope"), scope);
}

DirectTerminalTicket DirectTerminalTicket::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    DirectTerminalTicket record;
    record.ticketId = reader.required<QString>(QStringLiteral("ticketId"));
    record.ticket = reader.required<QString>(QStringLiteral("ticket"));
    record.expiresAt = reader.required<qint64>(QStringLiteral("expiresAt"));
    record.audience = reader.required<QUrl>(QStringLiteral("audience"));
    record.workerThumbprint = reader.required<QString>(QStringLiteral("workerThumbprint"));
    record.scope = reader.required<DirectTicketScope>(QStringLiteral("scope"));
    return record;
}

QJsonObject DirectTerminalTicket::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("ticketId"), ticketId)
        .put(QStringLiteral("ticket"), ticket)
        .put(QStringLiteral("expiresAt"), expiresAt)
        .put(QStringLiteral("audience"), audience)
        .put(QStringLiteral("workerThumbprint"), workerThumbprint)
        .put(QStringLiteral("scope"), scope);
}

PreviewServiceInfo PreviewServiceInfo::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    PreviewServiceInfo record;
    record.id = reader.required<QString>(QStringLiteral("id"));
    record.worktreeId = reader.required<QString>(QStringLiteral("worktreeId"));
    record.name = reader.required<QString>(QStringLiteral("name"));
    record.protocolName = reader.required<QString>(QStringLiteral("protocol"));
    record.basePath = reader.required<QString>(QStringLiteral("basePath"));
    record.expiresAt = reader.required<qint64>(QStringLiteral("expiresAt"));
    record.websocket = reader.required<bool>(QStringLiteral("websocket"));
    return record;
}

QJsonObject PreviewServiceInfo::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("worktreeId"), worktreeId)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("protocol"), protocolName)
        .put(QStringLiteral("basePath"), basePath)
        .put(QStringLiteral("expiresAt"), expiresAt)
        .put(QStringLiteral("websocket"), websocket);
}

NativePreviewHandoff NativePreviewHandoff::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    NativePreviewHandoff record;
    record.cookieName = reader.required<QString>(QStringLiteral("cookieName"));
    record.cookieValue = reader.required<QString>(QStringLiteral("cookieValue"));
    record.cookiePath = reader.required<QString>(QStringLiteral("cookiePath"));
    record.expiresAt = reader.required<qint64>(QStringLiteral("expiresAt"));
    record.url = reader.required<QUrl>(QStringLiteral("url"));
    return record;
}

QJsonObject NativePreviewHandoff::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("cookieName"), cookieName)
        .put(QStringLiteral("cookieValue"), cookieValue)
        .put(QStringLiteral("cookiePath"), cookiePath)
        .put(QStringLiteral("expiresAt"), expiresAt)
        .put(QStringLiteral("url"), url);
}

} // namespace zelmor
