/*
 * Keeps one fixed table of the settings pages and answers two lookups from it, by enum value and
 * by raw string.
 */
#include "features/settings/SettingsSections.h"

namespace zelmor {

const QList<SettingsSectionInfo>& settingsSections()
{
    using S = MacSettingsSection;
    // Built on the first call and kept for the rest of the run, so references to the list or its
    // rows stay valid.
    static const QList<SettingsSectionInfo> sections {
        { S::general, QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape") },
        { S::account, QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("person.crop.circle") },
        { S::members, QStringLiteral("members"), QStringLiteral("Members"), QStringLiteral("person.2") },
        { S::teams, QStringLiteral("teams"), QStringLiteral("Teams"), QStringLiteral("person.3") },
        { S::agents, QStringLiteral("agents"), QStringLiteral("Agents"), QStringLiteral("sparkles") },
        { S::prompts, QStringLiteral("prompts"), QStringLiteral("Prompts"), QStringLiteral("text.quote") },
        { S::git, QStringLiteral("git"), QStringLiteral("Git workflow"), QStringLiteral("arrow.triangle.branch") },
        { S::integrations, QStringLiteral("integrations"), QStringLiteral("Integrations"), QStringLiteral("link") },
        { S::tokens, QStringLiteral("tokens"), QStringLiteral("API tokens"), QStringLiteral("key") },
        { S::workers, QStringLiteral("workers"), QStringLiteral("Workers"), QStringLiteral("desktopcomputer") },
        { S::worker, QStringLiteral("worker"), QStringLiteral("This Computer"), QStringLiteral("cpu") },
        { S::notifications, QStringLiteral("notifications"), QStringLiteral("Notifications"), QStringLiteral("bell") },
    };
    return sections;
}

const SettingsSectionInfo& settingsSectionInfo(MacSettingsSection section)
{
    // Uses the enum value as a row index, so rows and enumerators must keep the same order: git is
    // the seventh row and must have the value 6. Inserting or moving a row without the same change
    // in the enum returns another page's data.
    return settingsSections().at(int(section));
}

std::optional<MacSettingsSection> settingsSectionFromRaw(const QString& rawValue)
{
    // The match is exact and case-sensitive, so "Git" finds nothing while "git" does.
    for (const SettingsSectionInfo& info : settingsSections())
        if (info.rawValue == rawValue)
            return info.section;
    return std::nullopt;
}

} // namespace zelmor
