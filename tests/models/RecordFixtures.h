#pragma once

// Valid JSON forms of the records, with small editing helpers for the tables
// and the fuzz test. Kept out of the test classes' files.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace zelmor::test::fixtures {

QByteArray text(const QJsonValue& value);

// A copy of `object` with `path` (dotted, "a.b[0].c") set to `value`, or
// removed when `value` is undefined.
QJsonObject with(const QJsonObject& object, const QString& path, const QJsonValue& value);
QJsonObject without(const QJsonObject& object, const QString& path);

// Agents and attachments.
QJsonObject attachment();
QJsonObject tokenUsage();
QJsonObject backgroundTask();
QJsonObject agentEventFull();

// Chat events: one payload of each kind, and an event around a payload.
QJsonObject userMessagePayload();
QJsonObject handoffPayload();
QJsonObject agentPayload();
QJsonObject jobStatusPayload();
QJsonObject unknownPayload();
QJsonObject chatEvent(const QJsonObject& payload);
QJsonObject chatEventsPage();
QJsonObject providerSelection();
QJsonObject chat();
QJsonObject job();
QJsonObject chatDetail();
QJsonObject presenceUser();

// Workers and providers.
QJsonObject providerFeatures();
QJsonObject providerModel(const QString& id, bool isDefault);
QJsonObject providerUsage();
QJsonObject providerStatus();
QJsonObject directTransport();
QJsonObject loopbackTransport();
QJsonObject terminalFlags();
QJsonObject workerCapabilities();
QJsonObject deliveryStall();
QJsonObject worker();

// Terminals and scripts.
QJsonObject resizeLease();
QJsonObject worktreeScript();

} // namespace zelmor::test::fixtures
