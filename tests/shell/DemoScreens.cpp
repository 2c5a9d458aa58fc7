#include "DemoScreens.h"

#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/settings/SettingsArea.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/TasksArea.h"

#include <QAccessible>
#include <QListView>

namespace zelmor::test {

QWidget* shownNamed(QWidget& window, const char* className)
{
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->inherits(className) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QWidget* openScreen(ZelmorApplication& app, const QString& screen)
{
    QWidget& window = app.window();
    AppModel& model = app.model();
    const auto wait = [&window](const char* className) -> QWidget* {
        QWidget* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = shownNamed(window, className)) != nullptr; }, 5000))
            return nullptr;
        return found;
    };
    if (screen == QLatin1String("home")) {
        shown<WorkspaceSidebar>(window)->homeRow()->click();
        return wait("zelmor::WorktreeOverviewView");
    }
    if (screen == QLatin1String("automations")) {
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        return wait("zelmor::AutomationsView");
    }
    const std::pair<const char*, MacSettingsSection> sections[] = { { "general", MacSettingsSection::general },
        { "account", MacSettingsSection::account }, { "members", MacSettingsSection::members },
        { "teams", MacSettingsSection::teams }, { "agents", MacSettingsSection::agents },
        { "prompts", MacSettingsSection::prompts }, { "git", MacSettingsSection::git },
        { "integrations", MacSettingsSection::integrations }, { "tokens", MacSettingsSection::tokens },
        { "workers", MacSettingsSection::workers }, { "notifications", MacSettingsSection::notifications } };
    for (const auto& [name, section] : sections) {
        if (screen == QLatin1String("settings ") + QLatin1String(name)) {
            model.area<WorkspaceArea>().openSettings(section);
            QWidget* settings = wait("zelmor::SettingsScreen");
            return settings && model.area<SettingsArea>().section() == section ? settings : nullptr;
        }
    }
    if (screen == QLatin1String("assistant")) {
        ZelmorAppCommand(ZelmorAppCommand::Kind::toggleAssistant).post();
        return wait("zelmor::AssistantPanel");
    }
    if (screen == QLatin1String("create task")) {
        model.areaRegistry().get<TasksArea>().presenter().present(QString(), QStringLiteral("task"));
        return wait("zelmor::CreateTaskSheet");
    }
    if (screen == QLatin1String("automation") || screen == QLatin1String("automation editor")) {
        // The first automation, its detail or its editor.
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        auto* automations = static_cast<AutomationsView*>(wait("zelmor::AutomationsView"));
        if (!automations || !QTest::qWaitFor([automations] { return !automations->rows().isEmpty(); }, 5000))
            return nullptr;
        AutomationRow* first = automations->rows().first();
        if (screen == QLatin1String("automation editor")) {
            automations->openEditor(first->automation(), std::nullopt);
            return wait("zelmor::AutomationEditorCard");
        }
        QTest::mouseClick(first, Qt::LeftButton);
        return wait("zelmor::AutomationDetailView");
    }
    if (screen == QLatin1String("palette")) {
        ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).post();
        return wait("zelmor::CommandPaletteOverlay");
    }
    if (screen == QLatin1String("diff")) {
        // The first changed file's diff, opened from the changes list.
        model.area<WorkspaceArea>().setInspectorTab(InspectorTab::changes);
        auto* changes = static_cast<ChangesPane*>(wait("zelmor::ChangesPane"));
        if (!changes || !QTest::qWaitFor([changes] { return changes->list()->model()->rowCount() > 0; }, 5000))
            return nullptr;
        const QModelIndex first = changes->list()->model()->index(0, 0);
        QTest::mouseClick(changes->list()->viewport(), Qt::LeftButton, {}, changes->list()->visualRect(first).center());
        auto* diff = static_cast<WorkspaceDiffPreview*>(wait("zelmor::WorkspaceDiffPreview"));
        if (!diff || !QTest::qWaitFor([diff] { return diff->shown() == WorkspaceDiffPreview::Shown::diff; }, 5000))
            return nullptr;
        return diff;
    }
    const std::pair<const char*, InspectorTab> inspector[] = { { "files", InspectorTab::files },
        { "changes", InspectorTab::changes }, { "checks", InspectorTab::pr }, { "terminal", InspectorTab::terminal } };
    for (const auto& [name, tab] : inspector) {
        if (screen == QLatin1String(name)) {
            model.area<WorkspaceArea>().setInspectorTab(tab);
            return wait("zelmor::WorkspaceInspector");
        }
    }
    return nullptr;
}

QStringList keyboardScreens()
{
    return { QStringLiteral("create task"), QStringLiteral("files"), QStringLiteral("changes"),
        QStringLiteral("terminal"), QStringLiteral("home"), QStringLiteral("automations"),
        QStringLiteral("settings general"), QStringLiteral("settings account"), QStringLiteral("settings members"),
        QStringLiteral("settings teams"), QStringLiteral("settings agents"), QStringLiteral("settings prompts"),
        QStringLiteral("settings git"), QStringLiteral("settings integrations"), QStringLiteral("settings tokens"),
        QStringLiteral("settings workers"), QStringLiteral("settings notifications"), QStringLiteral("checks"),
        QStringLiteral("assistant") };
}

} // namespace zelmor::test
