// The demo workspace as `zelmor --demo-data` (and so `make run`) shows it:
// every screen has something to show, and each is grabbed light and dark
// into $ZELMOR_SCREENSHOT_DIR (default: the build folder's
// "screenshots/demo"). scripts/demo-screenshots.sh runs it for the README.

#include "DemoAppInputs.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "app/AppModel.h"
#include "design_system/ZelmorMenuPanel.h"
#include "design_system/ZelmorPalette.h"
#include "features/assistant/ui/AssistantPanel.h"
#include "features/assistant/ui/AssistantViews.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/browser/BrowserArea.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/home/ui/HomeTaskRow.h"
#include "features/home/ui/WorktreeOverviewView.h"
#include "features/pullrequests/ui/PrWorkspaceView.h"
#include "features/settings/ui/SettingsScreen.h"
#include "features/sidebar/ui/OrgAccountMenu.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/terminals/TerminalWorkspaceSession.h"
#include "features/terminals/ui/TerminalInspectorSection.h"
#include "features/terminals/ui/TerminalSessionPane.h"
#include "features/workspace/ui/InspectorTabButton.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/workspace/ui/WorkspaceNewTabMenu.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "shell/AppRootView.h"
#include "shell/MainWindow.h"
#include "shell/ZelmorApplication.h"

#include <QAbstractButton>
#include <QDir>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A folder from the environment is taken as it is, so a relative one depends on the working
// directory. The fallback starts at the executable's folder and does not.
QString outputFolder()
{
    const QString chosen = qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots/demo");
}

// Finds the first visible widget of type T at any depth below the window, or null. Views are built
// and shown with a delay, so most callers poll this until it returns something.
template <typename T> T* shown(QWidget& window)
{
    for (T* widget : window.findChildren<T*>()) {
        // A widget counts as visible only if its parents are too, so pages that exist but are
        // hidden behind another one are passed over.
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Saves the window as "<name>-light.png" and "<name>-dark.png".
bool grabLightAndDark(QWidget& window, const QString& name)
{
    const QString out = outputFolder();
    // Saving does not create folders. Returning here also leaves the appearance untouched.
    if (!QDir().mkpath(out))
        return false;
    // The appearance is shared by the whole process, so a change made here reaches every window
    // until it is reset.
    ZelmorAppearance& appearance = ZelmorAppearance::shared();
    bool saved = true;
    for (const Appearance look : { Appearance::light, Appearance::dark }) {
        appearance.setAppearanceSetting(look);
        // Runs the event loop for a moment so that the widgets can take on the new look before
        // they are grabbed.
        QTest::qWait(100);
        // The save stands before "&& saved" so that it runs even after an earlier failure: if the
        // light picture fails, the dark one is still written and the result stays false.
        saved = window.grab().save(out + QLatin1Char('/') + name
                    + (look == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))
            && saved;
    }
    // Takes the forced look away again, so that the steps and tests that follow do not inherit the
    // dark one.
    appearance.setAppearanceSetting(std::nullopt);
    return saved;
}

// The visible enabled button under `root` named or titled `title`.
QAbstractButton* buttonNamed(QWidget* root, const QString& title)
{
    // The root is used at once and must not be null. The search covers all levels below it.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // A disabled button is treated as not found, so a caller that polls also waits for the
        // button to become usable. The title must match exactly, including case.
        if (button->isVisible() && button->isEnabled()
            && (button->text() == title || button->accessibleName() == title))
            return button;
    }
    return nullptr;
}

// The demo app, with nothing of it kept after the test.
struct DemoApp {
    DemoApp()
    {
        // The members are constructed before this body runs, so the cache folder already exists
        // when its path is handed to the application.
        app = std::make_unique<ZelmorApplication>(demoAppInputs(cacheFolder.path()));
        app->window().resize(1440, 900);
        app->show();
    }
    QWidget& window() { return app->window(); }
    AppModel& model() { return app->model(); }

    // Must stay declared before the application. Members are destroyed in reverse order, so the
    // application is gone before the folder it was given is deleted.
    QTemporaryDir cacheFolder;
    std::unique_ptr<ZelmorApplication> app;
};

} // namespace

// These tests are a check and a picture run at once: each picture is taken only after the screen
// has reached a known state, and a picture that cannot be saved fails the test.
class DemoScreenshotsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDemoWorkspaceLightAndDark()
    {
        // Declared before the application for the same reason as in DemoApp: it has to be deleted
        // last.
        QTemporaryDir cacheFolder;
        QVERIFY(cacheFolder.isValid());
        ZelmorApplication::Inputs inputs;
        inputs.model.defaults = std::make_shared<MemoryDefaultsStore>();
        inputs.model.credentialStore = std::make_shared<MemoryCredentialStore>();
        inputs.model.networkSession = std::make_shared<NetworkTransport>();
        const QString folder = cacheFolder.path();
        // Captures the path and not the folder object, which cannot be copied. The folder itself
        // stays alive in this function for as long as the application does.
        inputs.model.makeEventCache = [folder] { return std::make_shared<EventCache>(folder); };
        // The first entry stands for the program name, as in a real command line. The switch comes
        // after it.
        inputs.model.arguments = QStringList { QStringLiteral("zelmor"), QStringLiteral("--demo-data") };
        // An empty environment, so variables of the shell that runs the test do not get in through
        // this input.
        inputs.model.environment = QProcessEnvironment();
        ZelmorApplication app(std::move(inputs));
        // Checked before anything is shown: without demo mode the waits below would only run into
        // their time limits and hide the cause.
        QVERIFY(app.model().isDemo());
        app.window().resize(1440, 900);
        app.show();

        // The workspace with a task open: its transcript and the composer.
        QTRY_COMPARE_WITH_TIMEOUT(app.model().phase(), AppPhase::workspace, 10000);
        SidebarProjectList* sidebar = nullptr;
        // The assignment inside the condition is repeated with every try, so the pointer holds the
        // widget that ended the wait. The extra parentheses keep it one macro argument.
        QTRY_VERIFY_WITH_TIMEOUT((sidebar = shown<SidebarProjectList>(app.window())) != nullptr, 10000);
        // Gives the application two seconds to select a task by itself. Only if it does not is a
        // row clicked, and the wait after the loop covers both cases.
        if (!QTest::qWaitFor([&] { return app.model().area<WorktreesArea>().selectedWorktree().has_value(); }, 2000)) {
            // Opens the first task, as a click in the sidebar would.
            for (int i = 0; i < sidebar->rows().size(); ++i) {
                // The list also holds rows of other kinds, so its first row need not be a task.
                if (sidebar->rows().at(i).kind == SidebarProjectList::Row::Kind::task) {
                    // The viewport is the widget that receives the mouse in a scrolling list, so
                    // the click goes there and not to the list itself.
                    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->rowRect(i).center());
                    break;
                }
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.model().area<WorktreesArea>().selectedWorktree().has_value(), 10000);
        ChatTranscriptView* transcript = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((transcript = shown<ChatTranscriptView>(app.window())) != nullptr, 10000);
        // A visible transcript may still be empty. At least four items are required before the
        // picture is taken.
        QTRY_VERIFY_WITH_TIMEOUT(transcript->itemCount() > 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown<ComposerView>(app.window()) != nullptr, 10000);
        transcript->flush();

        const QString out = outputFolder();
        QVERIFY(QDir().mkpath(out));
        ZelmorAppearance& appearance = ZelmorAppearance::shared();
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            appearance.setAppearanceSetting(look);
            QTest::qWait(100);
            const QString name = look == Appearance::dark ? QStringLiteral("workspace-dark.png")
                                                          : QStringLiteral("workspace-light.png");
            QVERIFY(app.window().grab().save(out + QLatin1Char('/') + name));
        }
        // And at the window's smallest size, where the panes must still not overlap.
        app.window().resize(app.window().minimumSize());
        for (const Appearance look : { Appearance::light, Appearance::dark }) {
            appearance.setAppearanceSetting(look);
            QTest::qWait(100);
            const QString name = look == Appearance::dark ? QStringLiteral("workspace-minimum-dark.png")
                                                          : QStringLiteral("workspace-minimum-light.png");
            QVERIFY(app.window().grab().save(out + QLatin1Char('/') + name));
        }
        // Gives the shared appearance back, since it outlives this application and the next test
        // starts its own.
        appearance.setAppearanceSetting(std::nullopt);
    }

    // Every screen a person reaches in the demo window shows demo data, not
    // an empty state: a task's changes and a diff, a terminal, the pull
    // request's checks, a browser tab, Home, Automations, the assistant and
    // each settings section.
    void everyScreenHasSomethingToShow()
    {
        DemoApp demo;
        QWidget& window = demo.window();
        QTRY_COMPARE_WITH_TIMEOUT(demo.model().phase(), AppPhase::workspace, 10000);
        // Unlike the test above, this one has no click to fall back on: the demo must select a
        // task by itself.
        QTRY_VERIFY_WITH_TIMEOUT(demo.model().area<WorktreesArea>().selectedWorktree().has_value(), 10000);
        WorkspaceInspector* inspector = nullptr;
        // The inspector is kept for later, as its tab buttons are used again for the pull request.
        QTRY_VERIFY_WITH_TIMEOUT((inspector = shown<WorkspaceInspector>(window)) != nullptr, 10000);

        // A diff of a changed file.
        QTest::mouseClick(inspector->tabButton(InspectorTab::changes), Qt::LeftButton);
        ChangesPane* changes = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((changes = shown<ChangesPane>(window)) != nullptr, 10000);
        // The rows may arrive after the pane. Until there is one, index(0, 0) is invalid and there
        // would be nothing to click.
        QTRY_VERIFY_WITH_TIMEOUT(changes->list()->model()->rowCount() > 0, 10000);
        const QModelIndex first = changes->list()->model()->index(0, 0);
        // visualRect is given in the coordinates of the viewport, so the click must go to the
        // viewport as well.
        QTest::mouseClick(changes->list()->viewport(), Qt::LeftButton, {}, changes->list()->visualRect(first).center());
        WorkspaceDiffPreview* diff = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((diff = shown<WorkspaceDiffPreview>(window)) != nullptr, 10000);
        // The preview can be visible before it has a diff to show, so its state is awaited and not
        // just the widget.
        QTRY_COMPARE_WITH_TIMEOUT(diff->shown(), WorkspaceDiffPreview::Shown::diff, 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("diff")));

        // A terminal in the inspector.
        TerminalInspectorSection* terminals = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((terminals = shown<TerminalInspectorSection>(window)) != nullptr, 10000);
        QAbstractButton* newTerminal = nullptr;
        // Looks only below the terminal section, so a button of the same name elsewhere in the
        // window is not picked up.
        QTRY_VERIFY_WITH_TIMEOUT(
            (newTerminal = buttonNamed(terminals, QStringLiteral("New terminal"))) != nullptr, 10000);
        QTest::mouseClick(newTerminal, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(terminals->currentPane() != nullptr, 10000);
        TerminalWorkspaceSession* session = terminals->currentPane()->session();
        // The pane exists before its terminal is ready. The text is worth reading only once the
        // status is open.
        QTRY_COMPARE_WITH_TIMEOUT(session->state().status, TerminalStatus::open(), 10000);
        // While there is no text, the fallback is an empty string, which contains no "$", so the
        // wait goes on. The picture then shows a terminal with output and not a blank one.
        QTRY_VERIFY_WITH_TIMEOUT(
            session->surface()->session()->visibleText().value_or(QString()).contains(QStringLiteral("$")), 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("terminal")));

        // The pull request's checks.
        QTest::mouseClick(inspector->tabButton(InspectorTab::pr), Qt::LeftButton);
        PrWorkspaceView* pullRequest = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pullRequest = shown<PrWorkspaceView>(window)) != nullptr, 10000);
        // The view appears before its content, and a filled title is the sign that the pull
        // request has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!pullRequest->titleField()->text().isEmpty(), 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("pull-request")));

        // A browser tab in the centre.
        WorkspaceNewTabMenu* newTab = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((newTab = shown<WorkspaceNewTabMenu>(window)) != nullptr, 10000);
        newTab->choose(QStringLiteral("Browser"));
        const QString worktreeId = demo.model().area<WorktreesArea>().selectedWorktree()->id;
        // A worktree without an entry gives an empty list, so the size starts at 0 and must reach
        // exactly 1. The tab is looked up under the id of the selected worktree.
        QTRY_COMPARE_WITH_TIMEOUT(
            demo.model().area<BrowserArea>().browsersByWorktree().value(worktreeId).size(), 1, 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("browser")));

        // Home, Automations and the assistant, from the sidebar.
        WorkspaceSidebar* sidebar = shown<WorkspaceSidebar>(window);
        QVERIFY(sidebar);
        // Clicks the first row that fits and reports whether there was one. The accessible name
        // only has to start with the title, so text added after it does no harm, while the visible
        // text must match as a whole.
        const auto openRow = [&](const QString& title) {
            for (SidebarActionRow* row : sidebar->findChildren<SidebarActionRow*>()) {
                if (row->accessibleName().startsWith(title) || row->text() == title) {
                    QTest::mouseClick(row, Qt::LeftButton);
                    return true;
                }
            }
            return false;
        };
        QTest::mouseClick(sidebar->homeRow(), Qt::LeftButton);
        WorktreeOverviewView* home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = shown<WorktreeOverviewView>(window)) != nullptr, 10000);
        // Waits for the first task row, so that Home is not pictured while its list is still
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(!home->findChildren<HomeTaskRow*>().isEmpty(), 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("home")));

        QVERIFY(openRow(QStringLiteral("Automations")));
        AutomationsView* automations = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((automations = shown<AutomationsView>(window)) != nullptr, 10000);
        // Two steps: first the loading state has to end, then the state it ended in must not be
        // the empty one. Checking for "empty" alone would pass while loading.
        QTRY_VERIFY_WITH_TIMEOUT(automations->contentState() != QStringLiteral("loading"), 10000);
        QCOMPARE_NE(automations->contentState(), QStringLiteral("empty"));
        QVERIFY(grabLightAndDark(window, QStringLiteral("automations")));

        // A widget can hold the keyboard focus only in an active window, and the steps from here
        // on send keys.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(openRow(QStringLiteral("Assistant")));
        AssistantPanel* assistant = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((assistant = shown<AssistantPanel>(window)) != nullptr, 10000);
        // The panel rises into place faded; it is pictured once it stands there.
        QTRY_VERIFY_WITH_TIMEOUT(assistant->parentWidget()->graphicsEffect() == nullptr, 10000);
        QVERIFY(grabLightAndDark(window, QStringLiteral("assistant")));
        // Sent to the composer's field to leave the assistant before the account menu is opened.
        QTest::keyClick(assistant->composer()->field(), Qt::Key_Escape);

        // Settings, section by section, from the account menu.
        QTest::mouseClick(sidebar->orgMenu(), Qt::LeftButton);
        // The panel is asked for only once the menu reports that it is open.
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->orgMenu()->isPresented(), 10000);
        ZelmorMenuPanel* menu = sidebar->orgMenu()->panel();
        QVERIFY(menu);
        // Walks down with the keyboard until "settings" is highlighted, with no key pressed if it
        // already is. Twelve steps are the limit, so a menu without that entry fails the
        // comparison below and does not loop for ever.
        for (int step = 0; step < 12 && menu->highlightedId() != QStringLiteral("settings"); ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->highlightedId(), QStringLiteral("settings"));
        QTest::keyClick(menu, Qt::Key_Return);
        SettingsScreen* settings = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((settings = shown<SettingsScreen>(window)) != nullptr, 10000);
        // With no rows the loop below would not run once, and the test would pass without a single
        // settings picture.
        QVERIFY(!settings->rows().isEmpty());
        for (SettingsSectionRow* row : settings->rows()) {
            const QString name = row->accessibleName();
            QTest::mouseClick(row, Qt::LeftButton);
            QTest::qWait(50);
            // A notice raised by opening a section fails the test, and the message names the
            // section along with the notice's text.
            QVERIFY2(!demo.model().notice(), qPrintable(name + QStringLiteral(": ") + demo.model().notice()->message));
            // Only the first section is pictured in both looks. The others are saved once, in the
            // look that is then current, under the number of their section: a section with the
            // value 2 becomes settings-2.png.
            if (row == settings->rows().first())
                QVERIFY(grabLightAndDark(window, QStringLiteral("settings")));
            else
                QVERIFY(window.grab().save(outputFolder() + QStringLiteral("/settings-")
                    + QString::number(int(row->section())) + QStringLiteral(".png")));
        }
    }
};

ZELMOR_REGISTER_TEST(DemoScreenshotsTest)
#include "tst_DemoScreenshots.moc"
