#pragma once

// The demo window as the shell's tests drive it: started on the demo data,
// with a task open, and each of its screens brought up as a person would.

#include "DemoAppInputs.h"
#include "WidgetAudit.h"
#include "app/AppModel.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/worktrees/WorktreesArea.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QApplication>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace zelmor::test {

// The first shown widget of a class in the window.
template <typename T> T* shown(QWidget& window)
{
    for (T* widget : window.findChildren<T*>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The first shown widget of a class (by its full name) in the window.
QWidget* shownNamed(QWidget& window, const char* className);

// The demo app in its window of the usual size.
class DemoWindow {
public:
    DemoWindow()
    {
        app = std::make_unique<ZelmorApplication>(demoAppInputs(m_cache.path()));
        app->window().resize(1440, 900);
        app->show();
    }

    // Waits for the workspace with a task open, its transcript and composer.
    bool openTask()
    {
        QWidget& window = app->window();
        if (!QTest::qWaitFor([&] { return app->model().phase() == AppPhase::workspace; }, 10000))
            return false;
        SidebarProjectList* sidebar = nullptr;
        if (!QTest::qWaitFor([&] { return (sidebar = shown<SidebarProjectList>(window)) != nullptr; }, 10000))
            return false;
        if (!QTest::qWaitFor([&] { return app->model().area<WorktreesArea>().selectedWorktree().has_value(); }, 2000)) {
            for (int i = 0; i < sidebar->rows().size(); ++i) {
                if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task) {
                    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->rowRect(i).center());
                    break;
                }
            }
        }
        // The workspace may be on screen before the event loop has turned
        // once (the demo launches before the window is shown); the place it
        // opened on is recorded in the history on that turn, as it is for a
        // user, who cannot click before it.
        return QTest::qWaitFor(
            [&] {
                AppModel& model = app->model();
                return model.area<WorktreesArea>().selectedWorktree().has_value() && shown<ChatTranscriptView>(window)
                    && shown<ComposerView>(window)
                    && model.area<WorkspaceArea>().navigationHistory().current()
                    == model.area<WorkspaceArea>().currentLocation();
            },
            10000);
    }

    std::unique_ptr<ZelmorApplication> app;

private:
    QTemporaryDir m_cache;
};

// The screens a keyboard user reaches from the demo window, by the names
// `openScreen` takes.
QStringList keyboardScreens();

// The sheets and pickers a keyboard user reaches over the demo window, each
// opened as a person would (with the pointer or from the keyboard), by the
// names `openScreen` takes.
QStringList sheetScreens();
// Opens one of those; null for another name or when it does not show.
QWidget* openSheetScreen(ZelmorApplication& app, const QString& screen);

// Every screen `openScreen` brings up: those above, each settings section,
// the sheets, a diff, a document, browser and terminal tab in the centre,
// the palette, an automation and its editor.
QStringList everyScreen();

// Brings one screen of the demo window up ("home", "automations",
// "settings general", "files", "diff", "browser tab", …, and "sign in", which
// signs the demo's session out) and names the widget that holds it; null
// when it does not show.
QWidget* openScreen(ZelmorApplication& app, const QString& screen);

// The demo window at a size (its least by default), active, with a task open.
struct ActiveDemoWindow {
    explicit ActiveDemoWindow(QSize size = QSize(1040, 680)) { demo.app->window().resize(size); }
    bool open()
    {
        if (!demo.openTask())
            return false;
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget& window() { return demo.app->window(); }
    AppModel& model() { return demo.app->model(); }
    DemoWindow demo;
};

} // namespace zelmor::test
