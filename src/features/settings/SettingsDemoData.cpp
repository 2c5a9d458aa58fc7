/*
 * Builds fixed sample devices, API tokens and teams for the settings screen. Every time is an
 * offset from the caller's now, so the ages shown stay the same whenever the demo runs, and the
 * functions keep no state.
 */
#include "features/settings/SettingsDemoData.h"

namespace zelmor {

namespace {
// Milliseconds in a day, 86,400,000. The 64-bit type matters: 40 days come to 3,456,000,000,
// beyond a 32-bit int.
constexpr qint64 day = 24LL * 60 * 60 * 1000;
}

QList<NativeDeviceInfo> settingsDemoDevices(qint64 now)
{
    return {
        { QStringLiteral("demo-device-this"), QStringLiteral("This workstation"), now - 40 * day, now, {}, true },
        { QStringLiteral("demo-device-laptop"), QStringLiteral("Travel laptop"), now - 90 * day, now - 3 * day, {},
            false },
    };
}

QList<ApiToken> settingsDemoTokens(const QString& orgId, qint64 now)
{
    ApiToken client;
    client.id = QStringLiteral("demo-token-1");
    client.orgId = orgId;
    client.name = QStringLiteral("Laptop MCP client");
    client.prefix = QStringLiteral("zlm_4f2a");
    client.scopes = { ApiTokenScope { QStringLiteral("tasks:read") }, ApiTokenScope { QStringLiteral("tasks:write") } };
    client.createdAt = now - 20 * day;
    client.lastUsedAt = now - 2 * day;
    client.expiresAt = now + 70 * day;
    ApiToken ci;
    ci.id = QStringLiteral("demo-token-2");
    ci.orgId = orgId;
    ci.name = QStringLiteral("CI pipeline");
    ci.prefix = QStringLiteral("zlm_91cd");
    ci.scopes = { ApiTokenScope { QStringLiteral("git:write") } };
    ci.createdAt = now - 60 * day;
    // Revoked five days ago, with no expiry or last use set, in contrast to the active token
    // above.
    ci.revokedAt = now - 5 * day;
    return { client, ci };
}

QList<OrgTeam> settingsDemoTeams(
    const QString& orgId, const QStringList& memberIds, const QStringList& repoIds, qint64 now)
{
    // mid clips to what exists, so short or empty member and repository lists are fine: one
    // repository yields one, none yields none.
    return {
        { QStringLiteral("demo-team-platform"), orgId, QStringLiteral("Platform"), QStringLiteral("all"), memberIds, {},
            now - 30 * day },
        { QStringLiteral("demo-team-web"), orgId, QStringLiteral("Web"), QStringLiteral("selected"),
            memberIds.mid(0, 1), repoIds.mid(0, 2), now - 10 * day },
    };
}

} // namespace zelmor
