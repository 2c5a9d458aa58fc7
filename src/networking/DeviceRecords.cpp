/*
 * Converts the device, ticket and preview records to and from JSON by handing each one to the
 * shared coding templates. The pairing of JSON names with members is in each record's jsonFields()
 * in the header, so a new member needs an entry there and no change here. The JSON names are
 * string literals, so renaming a member does not change the format.
 */
#include "networking/DeviceRecords.h"

namespace zelmor {

RegisterDeviceBody RegisterDeviceBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<RegisterDeviceBody>(value);
}

QJsonObject RegisterDeviceBody::toJson() const
{
    return coding::writeRecord(*this);
}

// publicKey is a NativeDevicePublicKey rather than plain text, so its JSON form is settled by that
// type.
EnrollDeviceProofBody EnrollDeviceProofBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<EnrollDeviceProofBody>(value);
}

QJsonObject EnrollDeviceProofBody::toJson() const
{
    return coding::writeRecord(*this);
}

EnrollDeviceProofResponse EnrollDeviceProofResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<EnrollDeviceProofResponse>(value);
}

QJsonObject EnrollDeviceProofResponse::toJson() const
{
    return coding::writeRecord(*this);
}

NativeSessionBindingResponse NativeSessionBindingResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<NativeSessionBindingResponse>(value);
}

QJsonObject NativeSessionBindingResponse::toJson() const
{
    return coding::writeRecord(*this);
}

NativeDeviceInfo NativeDeviceInfo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<NativeDeviceInfo>(value);
}

QJsonObject NativeDeviceInfo::toJson() const
{
    return coding::writeRecord(*this);
}

// Each element of devices is a NativeDeviceInfo, so a change to that record's fields also changes
// this reply.
NativeDevicesResponse NativeDevicesResponse::fromJson(const QJsonValue& value)
{
    return coding::readRecord<NativeDevicesResponse>(value);
}

QJsonObject NativeDevicesResponse::toJson() const
{
    return coding::writeRecord(*this);
}

// The scope is nested in both the ticket request and the ticket itself, so changing its fields
// affects what is sent and what is read back.
DirectTicketScope DirectTicketScope::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectTicketScope>(value);
}

QJsonObject DirectTicketScope::toJson() const
{
    return coding::writeRecord(*this);
}

DirectTicketRequestBody DirectTicketRequestBody::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectTicketRequestBody>(value);
}

QJsonObject DirectTicketRequestBody::toJson() const
{
    return coding::writeRecord(*this);
}

// The audience is a QUrl here but plain text in DirectTicketRequestBody, so text that the request
// can carry may still make this read fail.
DirectTerminalTicket DirectTerminalTicket::fromJson(const QJsonValue& value)
{
    return coding::readRecord<DirectTerminalTicket>(value);
}

QJsonObject DirectTerminalTicket::toJson() const
{
    return coding::writeRecord(*this);
}

PreviewServiceInfo PreviewServiceInfo::fromJson(const QJsonValue& value)
{
    return coding::readRecord<PreviewServiceInfo>(value);
}

QJsonObject PreviewServiceInfo::toJson() const
{
    return coding::writeRecord(*this);
}

NativePreviewHandoff NativePreviewHandoff::fromJson(const QJsonValue& value)
{
    return coding::readRecord<NativePreviewHandoff>(value);
}

QJsonObject NativePreviewHandoff::toJson() const
{
    return coding::writeRecord(*this);
}

} // namespace zelmor
