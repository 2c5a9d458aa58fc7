/*
 * Brings up a screen of the demo window by name and returns the widget that shows it. openScreen()
 * compares the name with its branches from top to bottom and passes what it has not matched so far
 * to openSheetScreen(), which calls back for the screen that its sheet opens from. After an
 * action, the code polls for up to five seconds for a visible widget of the expected class, so
 * null means either an unknown name or a step that did not finish in time. The lists at the end
 * supply the names, which are matched as plain strings. Screens are opened on top of whatever
 * state the window is already in.
 */
#include "DemoScreens.h"

#include "design_system/ZelmorButtons.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/files/FileTreeRows.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/settings/SettingsArea.h"
#include "features/settings/SettingsSections.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/TasksArea.h"
#include "features/tasks/ui/CreateTaskSheet.h"
#include "features/tasks/ui/TaskStartPicker.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QListView>

namespace zelmor::test {

// The class is matched by its meta-object name, so the namespace has to be spelled out, and a
// subclass matches too. This lets callers look for a widget whose header they don't include. The
// window itself is not among the candidates.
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
    // The condition stores the widget as it tests it, so the one returned is the one seen visible
    // on the last poll. Events are processed between polls, which is what lets the screen appear
    // at all.
    const auto wait = [&window](const char* className) -> QWidget* {
        QWidget* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = shownNamed(window, className)) != nullptr; }, 5000))
            return nullptr;
        return found;
    };
    if (screen == QLatin1String("home")) {
        // Goes through the sidebar's own row, so the sidebar has to be showing when this name is
        // asked for.
        shown<WorkspaceSidebar>(window)->homeRow()->click();
        return wait("zelmor::WorktreeOverviewView");
    }
    if (screen == QLatin1String("automations")) {
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        return wait("zelmor::AutomationsView");
    }
    if (screen == QLatin1String("repositories")) {
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::repos);
        return wait("zelmor::RepositoriesView");
    }
    if (screen == QLatin1String("workers")) {
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::workers);
        return wait("zelmor::WorkersView");
    }
    // "settings " and a section's name ("settings general", "settings worker", …).
    for (const SettingsSectionInfo& info : settingsSections()) {
        // A section whose rawValue is "general" answers to "settings general", so a section added
        // to settingsSections() can be opened without a branch of its own.
        if (screen == QLatin1String("settings ") + info.rawValue) {
            model.area<WorkspaceArea>().openSettings(info.section);
            QWidget* settings = wait("zelmor::SettingsScreen");
            // The same SettingsScreen class serves all sections and may have been showing another
            // one already, so its presence is not enough: the model has to be on the requested
            // section too.
            return settings && model.area<SettingsArea>().section() == info.section ? settings : nullptr;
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
        // The cast holds because wait() returns null or a widget that inherits the named class.
        // Here and in the casts below, the string and the cast type have to change together.
        auto* automations = static_cast<AutomationsView*>(wait("zelmor::AutomationsView"));
        // The view can be visible before its rows are filled in, and first() needs a list that is
        // not empty.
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
    // A sheet that failed to show gives null here as well; no name further down equals a sheet's,
    // so such a call still ends in null. The callbacks from openSheetScreen() ask for "home",
    // "create task" and "automations", which are all matched above, so the two functions do not
    // call each other endlessly.
    if (QWidget* sheet = openSheetScreen(app, screen))
        return sheet;
    // The sign-in screen the demo's session leaves after it is signed out.
    if (screen == QLatin1String("sign in")) {
        // Waits for the sign-out to finish before looking for the view. The session is then gone
        // for whatever is opened in this window next.
        QCoro::waitFor(model.signOut());
        return wait("zelmor::SignInView");
    }
    if (screen == QLatin1String("palette")) {
        ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).post();
        return wait("zelmor::CommandPaletteOverlay");
    }
    if (screen == QLatin1String("diff")) {
        // The first changed file's diff, opened from the changes list.
        model.area<WorkspaceArea>().setInspectorTab(InspectorTab::changes);
        auto* changes = static_cast<ChangesPane*>(wait("zelmor::ChangesPane"));
        // The pane may show before its list has rows, and without a first row there would be no
        // rectangle to click.
        if (!changes || !QTest::qWaitFor([changes] { return changes->list()->model()->rowCount() > 0; }, 5000))
            return nullptr;
        const QModelIndex first = changes->list()->model()->index(0, 0);
        // The rows of a list view are painted, not widgets, so the click goes to the viewport, in
        // whose coordinates visualRect() answers.
        QTest::mouseClick(changes->list()->viewport(), Qt::LeftButton, {}, changes->list()->visualRect(first).center());
        auto* diff = static_cast<WorkspaceDiffPreview*>(wait("zelmor::WorkspaceDiffPreview"));
        // The preview can be visible while it shows something other than a diff, so its state is
        // awaited as well.
        if (!diff || !QTest::qWaitFor([diff] { return diff->shown() == WorkspaceDiffPreview::Shown::diff; }, 5000))
            return nullptr;
        return diff;
    }
    // A file of the task in a document tab of its own, opened from the file
    // tree as a double-click does, its folders opened as clicks do.
    if (screen == QLatin1String("document tab")) {
        model.area<WorkspaceArea>().setInspectorTab(InspectorTab::files);
        auto* files = static_cast<WorkspaceFileBrowser*>(wait("zelmor::WorkspaceFileBrowser"));
        if (!files || !QTest::qWaitFor([files] { return !files->rows().isEmpty(); }, 5000))
            return nullptr;
        // Gives the index of the first file, or of the first folder that is still closed, and -1
        // when there is none. With an open folder, a closed folder and a file as rows, a folder is
        // found at 1 and a file at 2.
        const auto firstOf = [files](FileTreeRow::Kind kind) {
            const QList<FileTreeRow>& rows = files->rows();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows.at(i).kind == kind && (kind == FileTreeRow::Kind::file || !rows.at(i).expanded))
                    return i;
            }
            return -1;
        };
        // Opens one closed folder per pass until some file has a row. An opened folder no longer
        // counts, so the next pass takes the first one still closed. At most eight are opened: the
        // pass with depth 8 gives up, as does one with no closed folder left.
        for (int depth = 0; firstOf(FileTreeRow::Kind::file) < 0; ++depth) {
            const int folder = firstOf(FileTreeRow::Kind::folder);
            const qsizetype before = files->rows().size();
            if (depth == 8 || folder < 0)
                return nullptr;
            files->activate(folder, false);
            // More rows are the sign that the folder has opened, so a folder with nothing in it
            // ends the search with null after the wait.
            if (!QTest::qWaitFor([&] { return files->rows().size() > before; }, 5000))
                return nullptr;
        }
        // The index is looked up again because opening folders shifts the rows. It can't be -1, as
        // the loop ends only once a file has a row.
        files->activate(firstOf(FileTreeRow::Kind::file), true);
        auto* document = static_cast<WorkspaceFilePreview*>(wait("zelmor::WorkspaceFilePreview"));
        if (!document
            || !QTest::qWaitFor([document] { return document->shown() == WorkspaceFilePreview::Shown::text; }, 5000))
            return nullptr;
        return document;
    }
    // A browser tab or a terminal tab in the centre, from the tab strip's
    // "New tab" menu.
    if (screen == QLatin1String("browser tab") || screen == QLatin1String("terminal tab")) {
        auto* newTab = static_cast<WorkspaceNewTabMenu*>(wait("zelmor::WorkspaceNewTabMenu"));
        if (!newTab)
            return nullptr;
        const bool browser = screen == QLatin1String("browser tab");
        // Entries are chosen by their label, so these strings have to match the menu's text.
        newTab->choose(browser ? QStringLiteral("Browser") : QStringLiteral("Terminal"));
        return wait(browser ? "zelmor::WorkspaceBrowserView" : "zelmor::TerminalSessionPane");
    }
    // "checks" is the one name that differs from its tab, which is InspectorTab::pr. For all four
    // names the widget returned is the inspector as a whole, not the content of the tab.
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

QWidget* openSheetScreen(ZelmorApplication& app, const QString& screen)
{
    QWidget& window = app.window();
    const auto wait = [&window](const char* className) -> QWidget* {
        QWidget* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = shownNamed(window, className)) != nullptr; }, 5000))
            return nullptr;
        return found;
    };
    // The create-task sheet and the repository sheet from Home's buttons,
    // pressed with the pointer or from the keyboard.
    const bool newTask = screen.startsWith(QLatin1String("new task by "));
    const bool connect = screen.startsWith(QLatin1String("connect repository by "));
    if (newTask || connect) {
        auto* home = static_cast<WorktreeOverviewView*>(openScreen(app, QStringLiteral("home")));
        if (!home)
            return nullptr;
        QAbstractButton* button = newTask ? home->newTaskButton() : home->connectButton();
        // A disabled button ignores both the click and the key, so the press has to wait until it
        // is enabled.
        if (!button || !QTest::qWaitFor([button] { return button->isVisible() && button->isEnabled(); }, 5000))
            return nullptr;
        if (screen.endsWith(QLatin1String("click"))) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            button->setFocus(Qt::TabFocusReason);
            // Space presses a focused QAbstractButton, which needs no default-button handling as
            // Return would.
            QTest::keyClick(button, Qt::Key_Space);
        }
        // One wait serves both buttons, since the repository sheet is expected under the same
        // class as the create-task sheet.
        return wait("zelmor::CreateTaskSheet");
    }
    // The start picker of the create-task sheet, opened with Return.
    if (screen == QLatin1String("task start picker")) {
        auto* sheet = static_cast<CreateTaskSheet*>(openScreen(app, QStringLiteral("create task")));
        if (!sheet || !QTest::qWaitFor([sheet] { return sheet->startPicker()->trigger()->isEnabled(); }, 5000))
            return nullptr;
        sheet->startPicker()->trigger()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sheet->startPicker()->trigger(), Qt::Key_Return);
        // Here the pointer itself is awaited, not a visible class name: popover() is null until
        // the picker has opened.
        if (!QTest::qWaitFor([sheet] { return sheet->startPicker()->popover() != nullptr; }, 5000))
            return nullptr;
        return sheet->startPicker()->popover();
    }
    // An automation opened with the pointer in a window of the minimum size:
    // too narrow for the list and the detail side by side.
    if (screen == QLatin1String("automation at the minimum size")) {
        // Resized before the list is opened, so the click below meets the narrow layout. The
        // window is not resized back, and screens opened in it later start from this size.
        window.resize(1040, 680);
        auto* automations = static_cast<AutomationsView*>(openScreen(app, QStringLiteral("automations")));
        if (!automations || !QTest::qWaitFor([automations] { return !automations->rows().isEmpty(); }, 5000))
            return nullptr;
        QTest::mouseClick(automations->rows().first(), Qt::LeftButton);
        // The detail has to show, but the whole automations view is returned, so the caller can
        // examine how the two share the narrow space.
        return wait("zelmor::AutomationDetailView") ? automations : nullptr;
    }
    return nullptr;
}

// Each name needs a branch in openSheetScreen() that matches it exactly; one without a branch
// comes back from openScreen() as null, just like a screen that failed to show.
QStringList sheetScreens()
{
    return { QStringLiteral("new task by click"), QStringLiteral("new task by keyboard"),
        QStringLiteral("connect repository by click"), QStringLiteral("connect repository by keyboard"),
        QStringLiteral("task start picker"), QStringLiteral("automation at the minimum size") };
}

QStringList everyScreen()
{
    QStringList screens = keyboardScreens();
    for (const SettingsSectionInfo& info : settingsSections()) {
        const QString section = QStringLiteral("settings ") + info.rawValue;
        // keyboardScreens() already names many of the sections, "settings general" for one, and
        // those must not be listed twice. A section missing there is still added here.
        if (!screens.contains(section))
            screens << section;
    }
    screens << sheetScreens();
    // "sign in" is left out: it ends the session that the other screens rely on.
    screens << QStringList { QStringLiteral("diff"), QStringLiteral("document tab"), QStringLiteral("browser tab"),
        QStringLiteral("terminal tab"), QStringLiteral("palette"), QStringLiteral("automation"),
        QStringLiteral("automation editor") };
    return screens;
}

// The settings names are written out by hand, so a new section joins everyScreen() by itself but
// this list only when it is added here.
QStringList keyboardScreens()
{
    return { QStringLiteral("create task"), QStringLiteral("files"), QStringLiteral("changes"),
        QStringLiteral("terminal"), QStringLiteral("home"), QStringLiteral("automations"),
        QStringLiteral("repositories"), QStringLiteral("workers"), QStringLiteral("settings general"),
        QStringLiteral("settings account"), QStringLiteral("settings members"), QStringLiteral("settings teams"),
        QStringLiteral("settings agents"), QStringLiteral("settings prompts"), QStringLiteral("settings git"),
        QStringLiteral("settings integrations"), QStringLiteral("settings tokens"), QStringLiteral("settings workers"),
        QStringLiteral("settings notifications"), QStringLiteral("checks"), QStringLiteral("assistant") };
}

} // namespace zelmor::test
