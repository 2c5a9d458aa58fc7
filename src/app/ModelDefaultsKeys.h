#pragma once

#include <QString>

namespace zelmor::defaults_keys {

// The keys under which the app model keeps small values across launches. A
// key that ends in the origin is the fixed prefix followed by the service
// origin's normalised text, so each origin keeps its own value.

// Boolean true while a sign-out has not finished erasing local data.
inline const QString signOutPending = QStringLiteral("ZelmorSignOutPending");
// The id of the organisation whose chat history the event cache holds.
inline const QString eventCacheOrg = QStringLiteral("ZelmorEventCacheOrg");
// The id of the last selected organisation; outlives sign-out.
inline const QString selectedOrg = QStringLiteral("ZelmorSelectedOrg");
// Data: the JSON of one push clean-up tombstone.
inline const QString pushCleanupTombstone = QStringLiteral("ZelmorPushCleanupTombstone");
// Data: a JSON object of mutation key → pending mutation record.
inline const QString pendingMutationIDs = QStringLiteral("ZelmorPendingMutationIDs");
// The push-notification device token last registered.
inline const QString lastAPNsDeviceToken = QStringLiteral("ZelmorLastAPNsDeviceToken");
// Boolean: whether the user wants push notifications.
inline const QString pushNotificationsEnabled = QStringLiteral("ZelmorPushNotificationsEnabled");
// The list of unread chat ids.
inline const QString unreadChats = QStringLiteral("ZelmorUnreadChats");

// The id of the user the stored bearer token is bound to.
inline QString credentialUser(const QString& origin)
{
    return QStringLiteral("ZelmorCredentialUser|") + origin;
}

// The enrolled device identity: its session binding, ":", its device id.
inline QString deviceProofEnrolled(const QString& origin)
{
    return QStringLiteral("ZelmorDeviceProofEnrolled|") + origin;
}

// The session bindings of the device keys this computer may hold for the
// origin (a list of strings): noted before a key is made, so that the end of
// a session finds and deletes every one, loaded or not.
inline QString deviceProofKeys(const QString& origin)
{
    return QStringLiteral("ZelmorDeviceProofKeys|") + origin;
}

// An organisation's access revision (an integer).
inline QString accessRevision(const QString& orgId)
{
    return QStringLiteral("ZelmorAccessRevision.") + orgId;
}

// The prefix of the keys of the pull-request editors' recovery copies (the
// draft text the user typed) of one origin: each key goes on with the user,
// organisation, repository and worktree ids, each after a "|".
inline QString pullRequestDrafts(const QString& origin)
{
    return QStringLiteral("ZelmorPrDraft|") + origin + QLatin1Char('|');
}

// This computer's desktop worker id, under the digest of origin and organisation.
inline QString desktopWorkerID(const QString& scopeDigest)
{
    return QStringLiteral("ZelmorDesktopWorkerID.") + scopeDigest;
}

} // namespace zelmor::defaults_keys
