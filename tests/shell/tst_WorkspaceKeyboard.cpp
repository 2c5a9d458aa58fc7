// The demo workspace used from the keyboard alone: Tab and Shift+Tab walk
// every control of the window, and each stop is visible, enabled, named for
// screen readers and drawn differently while it has the focus. Every screen
// walked stop by stop is tst_KeyboardWalks.

#include "DemoAppInputs.h"
#include "DemoScreens.h"
#include "KeyboardWalk.h"
#include "ModelTestDoubles.h"
#include "TestRegistry.h"
#include "WidgetAudit.h"
#include "app/AppModel.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorText.h"
#include "features/assistant/AssistantArea.h"
#include "features/automations/ui/AutomationRow.h"
#include "features/automations/ui/AutomationsView.h"
#include "features/chats/ChatHistoryArea.h"
#include "features/composer/ui/ComposerEditor.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/ChatHeader.h"
#include "features/conversation/ui/ChatTranscriptMarkdown.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/settings/SettingsArea.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/sidebar/ui/SidebarControls.h"
#include "features/sidebar/ui/SidebarProjectList.h"
#include "features/sidebar/ui/WorkspaceSidebar.h"
#include "features/tasks/CreateTaskPresenter.h"
#include "features/tasks/TasksArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/ChatTabRow.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/workspace/ui/WorkspaceTabEntry.h"
#include "features/worktrees/WorktreesArea.h"
#include "models/cache/EventCache.h"
#include "models/transcript/TranscriptBlockStore.h"
#include "networking/NetworkTransport.h"
#include "platform/PushNotifications.h"
#include "shell/AppRootView.h"
#include "shell/CommandPalettePresenter.h"
#include "shell/MainWindow.h"
#include "shell/ModalBackdrop.h"
#include "shell/ZelmorApplication.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// The window's picture at 1x and at 2x, as <name>@<N>x.png beside the test program.
bool savePictures(QWidget& window, const QString& name)
{
    for (const int ratio : { 1, 2 }) {
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        window.render(&image);
        if (!image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1@%2x.png").arg(name).arg(ratio)))
            return false;
    }
    return true;
}

} // namespace

class tst_WorkspaceKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    void tabReachesEveryControlAndEachIsNamedAndShowsFocus()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);

        // From a stop of the chain (the window may open with the focus on a
        // control that only takes it from a click).
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        const QList<QWidget*> forward = walk(Qt::NoModifier);
        QVERIFY2(forward.size() > 5, "Tab moves through the window's controls");
        QVERIFY2(forward.size() < 120, "Tab comes back round to where it started");
        QStringList names;
        for (QWidget* stop : forward) {
            QVERIFY2(stop->isVisible(), qPrintable(describe(stop)));
            QVERIFY2(stop->isEnabled(), qPrintable(describe(stop)));
            QVERIFY2(!accessibleName(stop).isEmpty(), qPrintable(QStringLiteral("unnamed stop: ") + describe(stop)));
            names.append(accessibleName(stop));
        }
        // The main places of the window are all on the way.
        QVERIFY2(std::any_of(forward.begin(), forward.end(),
                     [](QWidget* stop) { return stop->inherits("zelmor::WorkspaceTabChip"); }),
            "the chat tabs are reached");
        for (const QString& expected :
            { QStringLiteral("Projects"), QStringLiteral("New tab"), QStringLiteral("Pane divider") }) {
            QVERIFY2(
                std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.startsWith(expected); }),
                qPrintable(expected + QStringLiteral(" is not reached; stops: ") + names.join(QStringLiteral(" | "))));
        }

        // Shift+Tab walks the same stops backwards.
        QList<QWidget*> backward = walk(Qt::ShiftModifier);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward.size(), forward.size());
        QCOMPARE(backward, forward);
    }

    // Tab goes through the workspace in reading order, whichever of its
    // parts were made last (a changes list, a file tree, a checks pane).
    void tabFollowsTheReadingOrder_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char* screen : { "changes", "files", "checks" })
            QTest::newRow(screen) << QString::fromLatin1(screen);
    }
    void tabFollowsTheReadingOrder()
    {
        QFETCH(QString, screen);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(openScreen(*demo.app, screen));
        QTest::qWait(50);
        auto* conversation = shown<ConversationView>(window);
        QVERIFY(conversation);
        const QList<QWidget*> regions { static_cast<QWidget*>(shown<WorkspaceSidebar>(window)),
            static_cast<QWidget*>(shown<ChatTabRow>(window)), static_cast<QWidget*>(conversation->header()),
            static_cast<QWidget*>(shown<ChatTranscriptView>(window)),
            static_cast<QWidget*>(shown<ComposerView>(window)), shown<WorkspaceContainerView>(window)->inspector() };
        for (QWidget* region : regions)
            QVERIFY(region);
        const auto regionOf = [&](QWidget* stop) -> int {
            for (int i = 0; i < regions.size(); ++i) {
                if (regions.at(i) == stop || regions.at(i)->isAncestorOf(stop))
                    return i;
            }
            return -1;
        };
        // From the first stop of the sidebar, once round the window.
        shown<SidebarProjectList>(window)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() && regionOf(QApplication::focusWidget()) == 0);
        // Back (Shift+Tab) to the sidebar's first stop: the last before the walk leaves it.
        QList<QWidget*> stops = walk(Qt::ShiftModifier);
        QVERIFY(stops.size() > 5);
        const qsizetype out = std::find_if(stops.begin(), stops.end(), [&](QWidget* stop) {
            return regionOf(stop) != 0;
        }) - stops.begin();
        QVERIFY(out > 0 && out < stops.size());
        QWidget* first = stops.at(out - 1);
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        stops = walk(Qt::NoModifier);
        QStringList order;
        int reached = 0;
        bool inOrder = true;
        for (QWidget* stop : stops) {
            const int region = regionOf(stop);
            if (region < 0)
                continue;
            order << QString::number(region) + QLatin1Char(' ') + describe(stop);
            inOrder = inOrder && region >= reached;
            reached = std::max(reached, region);
        }
        QVERIFY2(inOrder, qPrintable(order.join(QLatin1Char('\n'))));
        QCOMPARE(reached, int(regions.size()) - 1);
    }

    // The inspector's tabs read as a tab list and the settings sections as a
    // list, each with the shown one selected (not as check boxes).
    void choiceListsReadAsWhatTheyAre_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("listRole");
        QTest::addColumn<int>("itemRole");
        QTest::addColumn<QString>("selected");
        QTest::newRow("inspector tabs") << "changes"
                                        << "inspectorTabs" << int(QAccessible::PageTabList) << int(QAccessible::PageTab)
                                        << "Changes";
        QTest::newRow("settings sections")
            << "settings members"
            << "settingsSections" << int(QAccessible::List) << int(QAccessible::ListItem) << "Members";
    }
    void choiceListsReadAsWhatTheyAre()
    {
        QFETCH(QString, screen);
        QFETCH(QString, container);
        QFETCH(int, listRole);
        QFETCH(int, itemRole);
        QFETCH(QString, selected);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QVERIFY(openScreen(*demo.app, screen));
        QWidget* list = demo.app->window().findChild<QWidget*>(container);
        QVERIFY(list && list->isVisible());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(int(face->role()), listRole);
        QVERIFY(!face->text(QAccessible::Name).isEmpty());
        QStringList items;
        QStringList chosen;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* item = face->child(i);
            if (item->state().invisible)
                continue;
            QCOMPARE(int(item->role()), itemRole);
            QVERIFY(item->state().selectable);
            items << item->text(QAccessible::Name);
            if (item->state().selected)
                chosen << item->text(QAccessible::Name);
        }
        QVERIFY(items.size() > 2);
        QCOMPARE(chosen.size(), 1);
        QVERIFY2(chosen.first().startsWith(selected), qPrintable(chosen.join(QLatin1Char(','))));
    }

    // Settings is made once and shown again on each opening: every opening
    // lands on the section it was opened for, as the account menu's entries do.
    void eachOpeningOfSettingsLandsWhereItWasAskedTo()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        AppModel& model = demo.app->model();
        const SettingsArea& settings = model.area<SettingsArea>();
        for (const MacSettingsSection section :
            { MacSettingsSection::members, MacSettingsSection::tokens, MacSettingsSection::general }) {
            model.area<WorkspaceArea>().openSettings(section);
            QVERIFY(QTest::qWaitFor([&] { return shownNamed(demo.app->window(), "zelmor::SettingsScreen"); }, 5000));
            QTRY_COMPARE(settings.section(), section);
            model.area<WorkspaceArea>().closeSettings();
            QTRY_VERIFY(!shownNamed(demo.app->window(), "zelmor::SettingsScreen"));
        }
    }

    // A sheet opened from Home, with the pointer or the keys, takes the focus
    // and keeps it: Tab and Shift+Tab go round its controls only, and focus
    // given to the page behind comes back.
    void aSheetOpenedFromHomeHoldsTheFocus_data()
    {
        QTest::addColumn<QString>("screen");
        for (const QString& screen : sheetScreens()) {
            if (screen.startsWith(QLatin1String("new task by ")) || screen.startsWith(QLatin1String("connect ")))
                QTest::newRow(qPrintable(screen)) << screen;
        }
    }
    void aSheetOpenedFromHomeHoldsTheFocus()
    {
        QFETCH(QString, screen);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* sheet = openScreen(*demo.app, screen);
        QVERIFY2(sheet, qPrintable(screen + QStringLiteral(" does not show")));
        QWidget* modal = window.findChild<QWidget*>(QStringLiteral("createTaskModal"));
        QVERIFY(modal && modal->isVisible());
        const auto inside = [modal] {
            QWidget* focus = QApplication::focusWidget();
            return focus && modal->isAncestorOf(focus);
        };
        const auto where = [] {
            QWidget* focus = QApplication::focusWidget();
            return focus ? describe(focus) : QStringLiteral("no focus");
        };
        QTRY_VERIFY2(inside(), qPrintable(where()));
        for (const Qt::KeyboardModifiers modifiers :
            { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                QVERIFY2(inside(), qPrintable(where()));
            }
        }
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        QVERIFY(projects);
        projects->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY2(inside(), qPrintable(where()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (screen.startsWith(QLatin1String("connect "))) {
            // Escape in the repository form is its Cancel (a button's shortcut
            // clicks it a moment later): back to the task form, then Escape
            // closes the sheet.
            QWidget* search = window.findChild<QWidget*>(QStringLiteral("repoSearch"));
            QVERIFY(search);
            QTRY_VERIFY(!search->isVisible());
            QVERIFY(modal->isVisible());
            QTRY_VERIFY2(inside(), qPrintable(where()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!modal->isVisible());
    }

    void eachStopIsDrawnDifferentlyWhileFocused()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        const QList<QWidget*> stops = walk(Qt::NoModifier);
        QVERIFY(!stops.isEmpty());
        QStringList unmarked;
        for (QWidget* stop : stops) {
            // The conversation and its composer draw their own focus; the tab
            // chips' ring shows in the real window but not in this offscreen
            // grab of the scrolling strip.
            if (shown<ConversationView>(window) && shown<ConversationView>(window)->isAncestorOf(stop))
                continue;
            if (stop->inherits("zelmor::WorkspaceTabChip"))
                continue;
            bringIntoSight(stop);
            stop->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(stop->hasFocus());
            QTest::qWait(20);
            const QImage focused = around(window, stop);
            stop->clearFocus();
            QTest::qWait(20);
            if (around(window, stop) == focused)
                unmarked.append(describe(stop));
        }
        QVERIFY2(
            unmarked.isEmpty(), qPrintable(QStringLiteral("no focus ring: ") + unmarked.join(QStringLiteral(", "))));
    }

    void everyStopHasARealRole()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        const QList<QWidget*> stops = walk(Qt::NoModifier);
        QStringList fillers;
        int dividers = 0;
        for (QWidget* stop : stops) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
            QVERIFY(face);
            // A bare widget reads as a filler: no control may be one.
            if (face->role() == QAccessible::Client || face->role() == QAccessible::NoRole)
                fillers.append(describe(stop));
            if (accessibleName(stop).startsWith(QStringLiteral("Pane divider"))) {
                ++dividers;
                QAccessibleValueInterface* value = face->valueInterface();
                QVERIFY2(value, "a divider is adjustable");
                const double before = value->currentValue().toDouble();
                QVERIFY(value->minimumValue().toDouble() <= before && before <= value->maximumValue().toDouble());
                value->setCurrentValue(value->minimumValue());
                QCOMPARE(value->currentValue().toDouble(), value->minimumValue().toDouble());
            }
        }
        QVERIFY2(fillers.isEmpty(), qPrintable(QStringLiteral("fillers: ") + fillers.join(QStringLiteral(", "))));
        QVERIFY(dividers >= 1);
    }

    void sidebarRowsAreInTheAccessibleTreeAndShiftF10OpensTheirMenu()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        QVERIFY(projects);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(projects);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Tree);
        QCOMPARE(list->childCount(), int(projects->rows().size()));
        bool sawRepo = false;
        bool sawSelectedTask = false;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            QVERIFY(row && row->isValid());
            QCOMPARE(row->role(), QAccessible::TreeItem);
            QVERIFY2(!row->text(QAccessible::Name).isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(row->parent(), list);
            QCOMPARE(list->indexOfChild(row), i);
            if (projects->rows().at(i).kind == SidebarProjectList::Row::Kind::repo) {
                sawRepo = true;
                QVERIFY(row->state().expandable);
                QCOMPARE(row->text(QAccessible::Name), projects->rowName(i));
            } else if (row->state().selected) {
                sawSelectedTask = true;
                QCOMPARE(row->text(QAccessible::Name), projects->rowName(i));
                QCOMPARE(
                    projects->rows().at(i).worktree.id, demo.app->model().area<WorktreesArea>().selectedWorktree()->id);
            }
        }
        QVERIFY(sawRepo);
        QVERIFY(sawSelectedTask);

        // The keyboard's menu gesture opens the current row's menu.
        projects->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(projects->hasFocus());
        projects->setCurrentRow(0);
        QCOMPARE(list->focusChild(), list->child(0));
        QTest::keyClick(projects, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = projects->findChild<QMenu*>()) && menu->isVisible());
        QVERIFY(!menu->actions().isEmpty());
        menu->close();
    }

    void theParticipantsOpenFromTheKeyboard()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* participants = window.findChild<QWidget*>(QStringLiteral("taskParticipants"));
        QVERIFY(participants);
        QTRY_VERIFY(participants->isVisible());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(participants);
        QCOMPARE(face->role(), QAccessible::Button);
        QVERIFY(face->text(QAccessible::Name).startsWith(QStringLiteral("Task participants")));
        participants->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(participants->hasFocus());
        for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return }) {
            QTest::keyClick(participants, key);
            QDialog* sheet = nullptr;
            QTRY_VERIFY((sheet = participants->findChild<QDialog*>()) && sheet->isVisible());
            QCOMPARE(sheet->windowTitle(), QStringLiteral("Task participants"));
            sheet->close();
            QTRY_VERIFY(!participants->findChild<QDialog*>());
        }
    }

    void thePaletteKeepsTheFocusAndBlocksTheMenuBar()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto& window = static_cast<QMainWindow&>(demo.app->window());
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.menuWidget() && window.menuWidget()->isEnabled());
        demo.app->root()->commandPalette()->presentCommandPalette();
        QWidget* card = window.findChild<QWidget*>(QStringLiteral("commandPalette"));
        QTRY_VERIFY(card && card->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!window.menuWidget()->isEnabled());
        for (const Qt::KeyboardModifiers modifiers :
            { Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier) }) {
            for (int i = 0; i < 6; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                QVERIFY2(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()),
                    qPrintable(QApplication::focusWidget() ? describe(QApplication::focusWidget())
                                                           : QStringLiteral("no focus")));
            }
        }
        // Focus put elsewhere comes straight back.
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        projects->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(demo.app->root()->commandPalette()->isPresented());
        demo.app->root()->commandPalette()->dismissCommandPalette();
        QTRY_VERIFY(window.menuWidget()->isEnabled());
    }

    // A modal card shown over the window blurs what is behind it and takes
    // the menu bar out of use; the create-task sheet also holds back the
    // palette and the assistant, the automation editor does not.
    void modalCardsBlurTheWindowAndHoldItsCommands_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("holdsCommands");
        QTest::newRow("create task") << "create task" << true;
        QTest::newRow("automation editor") << "automation editor" << false;
    }
    void modalCardsBlurTheWindowAndHoldItsCommands()
    {
        QFETCH(QString, screen);
        QFETCH(bool, holdsCommands);
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto& window = static_cast<QMainWindow&>(demo.app->window());
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AppRootView* root = demo.app->root();
        AppModel& model = demo.app->model();
        const AssistantStore& assistant = model.area<AssistantArea>().store();
        QCOMPARE(root->modalBlurRadius(), 0.0);
        QVERIFY(!root->modalBackdrop());
        QVERIFY(window.menuWidget()->isEnabled());

        QVERIFY(openScreen(*demo.app, screen));
        QCOMPARE(root->modalBlurRadius(), 4.0);
        QTRY_COMPARE(root->shownBlurRadius(), 4.0);
        QVERIFY(root->modalBackdrop() && root->modalBackdrop()->isVisible());
        QVERIFY(!window.menuWidget()->isEnabled());
        // The menu bar's keys do not reach the page behind the card.
        const bool collapsed = model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_S,
            Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false), collapsed);

        ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).post();
        QCOMPARE(root->commandPalette()->isPresented(), !holdsCommands);
        root->commandPalette()->dismissCommandPalette();
        ZelmorAppCommand(ZelmorAppCommand::Kind::toggleAssistant).post();
        QCOMPARE(assistant.panelState() != AssistantStore::PanelState::closed, !holdsCommands);
        if (assistant.panelState() != AssistantStore::PanelState::closed)
            ZelmorAppCommand(ZelmorAppCommand::Kind::toggleAssistant).post();

        // Closed, the window is sharp and its menu bar and commands work again.
        if (screen == QLatin1String("create task"))
            model.areaRegistry().get<TasksArea>().presenter().dismiss();
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
        QTRY_COMPARE(root->modalBlurRadius(), 0.0);
        QTRY_VERIFY(!root->modalBackdrop());
        QVERIFY(window.menuWidget()->isEnabled());
        ZelmorAppCommand(ZelmorAppCommand::Kind::commandPalette).post();
        QVERIFY(root->commandPalette()->isPresented());
        root->commandPalette()->dismissCommandPalette();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_S,
            Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false), !collapsed);
    }

    // "New task" from the settings screen leaves settings, then opens the
    // sheet over the workspace; elsewhere it opens the sheet where it is.
    void newTaskFromSettingsLeavesSettingsFirst()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        AppModel& model = demo.app->model();
        AppRootView* root = demo.app->root();
        const CreateTaskPresenter& sheet = model.areaRegistry().get<TasksArea>().presenter();
        QVERIFY(openScreen(*demo.app, QStringLiteral("settings general")));
        ZelmorAppCommand(ZelmorAppCommand::Kind::newTask).post();
        QVERIFY(sheet.presentation().has_value());
        QCOMPARE(sheet.presentation()->initialKind, QStringLiteral("task"));
        QVERIFY(sheet.presentation()->repoId.isEmpty());
        QVERIFY(model.area<WorkspaceArea>().selectedSection() != PrimarySection::settings);
        QTRY_VERIFY(!shownNamed(demo.app->window(), "zelmor::SettingsScreen"));
        QVERIFY(shownNamed(demo.app->window(), "zelmor::CreateTaskSheet"));
        QVERIFY(root->createTaskShown());
    }

    void everyWindowFollowsTheAppearance()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        auto& window = static_cast<QMainWindow&>(demo.app->window());
        const auto windowColour
            = [](Appearance appearance) { return ZelmorPalette::widgetPalette(appearance).color(QPalette::Window); };
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::dark);
        QVERIFY(window.menuBar());
        const QList<QAction*> menus = window.menuBar()->actions();
        QVERIFY(!menus.isEmpty());
        for (QAction* action : menus) {
            QVERIFY(action->menu());
            action->menu()->ensurePolished();
            QCOMPARE(action->menu()->palette().color(QPalette::Window), windowColour(Appearance::dark));
        }
        // A menu or sheet made later, with or without a parent, is dark too.
        QMenu context;
        context.ensurePolished();
        QCOMPARE(context.palette().color(QPalette::Window), windowColour(Appearance::dark));
        QDialog sheet(&window);
        sheet.ensurePolished();
        QCOMPARE(sheet.palette().color(QPalette::Window), windowColour(Appearance::dark));
        QCOMPARE(window.palette().color(QPalette::Window), windowColour(Appearance::dark));
        // And they all follow a change back to light.
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
        QCOMPARE(context.palette().color(QPalette::Window), windowColour(Appearance::light));
        QCOMPARE(sheet.palette().color(QPalette::Window), windowColour(Appearance::light));
        QCOMPARE(menus.first()->menu()->palette().color(QPalette::Window), windowColour(Appearance::light));
    }

    void copyTranscriptCopiesTheTranscript()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QTRY_VERIFY(demo.app->model().area<WorktreesArea>().selectedChat().has_value());
        const Chat chat = *demo.app->model().area<WorktreesArea>().selectedChat();
        QTRY_VERIFY(!demo.app->model().area<ChatHistoryArea>().transcriptBlocks().blocks(chat.id).isEmpty());
        ChatTabRow* tabs = shown<ChatTabRow>(window);
        QVERIFY(tabs);
        tabs->copySelectedChatTranscript();
        const QString copied = QGuiApplication::clipboard()->text();
        const QString titleOnly = WorkspaceTabs::emptyTranscriptMarkdown(chat, false);
        QVERIFY2(copied.size() > titleOnly.size(), qPrintable(copied));
        QCOMPARE(copied,
            chatTranscriptMarkdown(
                chat, demo.app->model().area<ChatHistoryArea>().transcriptBlocks().blocks(chat.id), false));
    }

    void theSidebarsArrowsMoveThroughTheHistory()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppModel& model = demo.app->model();
        WorkspaceSidebar* sidebar = shown<WorkspaceSidebar>(window);
        QVERIFY(sidebar);
        const QString first = model.area<WorktreesArea>().selectedWorktree()->id;
        std::optional<Worktree> other;
        for (const Worktree& worktree : model.area<WorktreesArea>().worktrees()) {
            if (worktree.id != first && worktree.status != WorktreeStatus::archived
                && !model.area<WorktreesArea>().pendingTaskWorktreeIDs().contains(worktree.id)) {
                other = worktree;
                break;
            }
        }
        QVERIFY(other);
        QCoro::waitFor(model.area<WorktreesArea>().selectWorktree(*other));
        QTRY_VERIFY(sidebar->backButton()->isEnabled());
        QVERIFY(!sidebar->forwardButton()->isEnabled());
        QTest::mouseClick(sidebar->backButton(), Qt::LeftButton);
        QTRY_COMPARE(model.area<WorktreesArea>().selectedWorktree()->id, first);
        QTRY_VERIFY(sidebar->forwardButton()->isEnabled());
        QTest::mouseClick(sidebar->forwardButton(), Qt::LeftButton);
        QTRY_COMPARE(model.area<WorktreesArea>().selectedWorktree()->id, other->id);
    }

    void theAssistantRowShowsItsShortcut()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        WorkspaceSidebar* sidebar = shown<WorkspaceSidebar>(demo.app->window());
        QVERIFY(sidebar);
        SidebarActionRow* row = sidebar->findChild<SidebarActionRow*>(QStringLiteral("AssistantToggle"));
        QVERIFY(row);
        QCOMPARE(row->shortcut(), std::optional<QString>(QStringLiteral("Ctrl+J")));
        QCOMPARE(row->toolTip(), QStringLiteral("Zelmor assistant (Ctrl+J)"));
    }

    // Ctrl+J from the task's composer takes the keyboard into the assistant
    // (in the demo it cannot take a prompt: its "Try again" has it), and
    // Ctrl+J again leaves it.
    // Workers and Repositories are full pages: with the sidebar collapsed
    // their header holds the way back to it, reached by Tab with its ring
    // showing, named for a reader; pressed, the sidebar returns and the
    // control goes. Pictures of the page collapsed are left beside the program.
    void aManagementPageReopensTheCollapsedSidebar_data()
    {
        QTest::addColumn<PrimarySection>("section");
        QTest::addColumn<QString>("page");
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("workers light") << PrimarySection::workers << QStringLiteral("workersPage") << Appearance::light;
        QTest::newRow("workers dark") << PrimarySection::workers << QStringLiteral("workersPage") << Appearance::dark;
        QTest::newRow("repositories light")
            << PrimarySection::repos << QStringLiteral("repositoriesPage") << Appearance::light;
        QTest::newRow("repositories dark")
            << PrimarySection::repos << QStringLiteral("repositoriesPage") << Appearance::dark;
    }
    void aManagementPageReopensTheCollapsedSidebar()
    {
        QFETCH(PrimarySection, section);
        QFETCH(QString, page);
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        DemoWindow demo;
        demo.app->window().resize(1040, 680);
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppModel& model = demo.app->model();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        model.area<WorkspaceArea>().setSelectedSection(section);
        QWidget* shownPage = nullptr;
        QTRY_VERIFY((shownPage = window.findChild<QWidget*>(page)) && shownPage->isVisible());
        // The focus the conversation held settles: nothing out of sight keeps it.
        QTRY_VERIFY(!QApplication::focusWidget() || QApplication::focusWidget()->isVisible());
        const auto expandControl = [&]() -> SidebarExpandControl* {
            auto* control = shownPage->findChild<SidebarExpandControl*>();
            return control && control->isVisible() ? control : nullptr;
        };
        QVERIFY(!expandControl());

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_S,
            Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false));
        QTRY_VERIFY(expandControl());
        SidebarIconButton* expand = expandControl()->expandButton();
        QCOMPARE(expand->accessibleName(), QStringLiteral("Expand navigation"));
        QCOMPARE(QAccessible::queryAccessibleInterface(expand)->role(), QAccessible::Button);
        for (int i = 0; i < 60 && QApplication::focusWidget() != expand; ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(expand));
        QTest::qWait(50);
        // The ring shows: the button looks different once the focus has gone.
        const QImage withFocus = around(window, expand);
        QVERIFY(savePictures(window,
            QStringLiteral("page-%1-collapsed-%2")
                .arg(page, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))));

        expand->clearFocus();
        QTest::qWait(50);
        QVERIFY(focusContrast(withFocus, around(window, expand)) >= 3.0);
        expand->setFocus(Qt::TabFocusReason);
        QTest::keyClick(expand, Qt::Key_Space);
        QTRY_VERIFY(!model.defaults().boolValue(QStringLiteral("ZelmorSidebarCollapsed")).value_or(false));
        QTRY_VERIFY(!expandControl());
    }

    void theAssistantShortcutTakesTheKeyboard()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ComposerView* composer = shown<ComposerView>(window);
        QVERIFY(composer);
        composer->editor()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(composer->editor()->hasFocus());

        QTest::keyClick(composer->editor(), Qt::Key_J, Qt::ControlModifier);
        const auto tryAgainShown = [&]() -> QWidget* {
            QWidget* button = window.findChild<QWidget*>(QStringLiteral("assistantTryAgain"));
            return button && button->isVisible() ? button : nullptr;
        };
        QTRY_VERIFY(tryAgainShown());
        QWidget* tryAgain = tryAgainShown();
        QTRY_COMPARE(QApplication::focusWidget(), tryAgain);
        QVERIFY(!tryAgain->accessibleDescription().isEmpty());

        QTest::keyClick(tryAgain, Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(demo.app->model().area<AssistantArea>().store().panelState(), AssistantStore::PanelState::closed);
    }

    void aTaskRowsNewChatOpensTheDraft()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        AppModel& model = demo.app->model();
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        QVERIFY(projects);
        int row = -1;
        for (int i = 0; i < projects->rows().size(); ++i) {
            if (projects->rows().at(i).kind == SidebarProjectList::Row::Kind::task
                && projects->rows().at(i).worktree.id == model.area<WorktreesArea>().selectedWorktree()->id)
                row = i;
        }
        QVERIFY(row >= 0);
        std::unique_ptr<QMenu> menu(projects->contextMenuForRow(row));
        QVERIFY(menu);
        QAction* newChat = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == QStringLiteral("newChat"))
                newChat = action;
        }
        QVERIFY(newChat);
        newChat->trigger();
        QTRY_VERIFY(model.area<WorktreesArea>().isDraftChatSelected());
    }

    void theVisibleChatFollowsWhatIsOnScreen()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AppModel& model = demo.app->model();
        QTRY_VERIFY(model.area<WorktreesArea>().selectedChat().has_value());
        const auto visible = [] {
            const auto& byView = PushNotifications::shared().visibleChatIDsByView;
            return QStringList(byView.cbegin(), byView.cend());
        };
        QTRY_COMPARE(visible(), QStringList { model.area<WorktreesArea>().selectedChat()->id });
        // Another section hides the chat, though the selected chat stays the same.
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::automations);
        QVERIFY(visible().isEmpty());
        model.area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        QCOMPARE(visible(), QStringList { model.area<WorktreesArea>().selectedChat()->id });
    }

    void screenshotsAtTheMinimumSize_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        for (const auto& [size, label] :
            { std::pair { QSize(1040, 680), "minimum" }, std::pair { QSize(1440, 900), "default" } }) {
            QTest::addRow("%s light", label)
                << Appearance::light << size << QStringLiteral("window-%1-light").arg(QLatin1String(label));
            QTest::addRow("%s dark", label)
                << Appearance::dark << size << QStringLiteral("window-%1-dark").arg(QLatin1String(label));
        }
    }
    void screenshotsAtTheMinimumSize()
    {
        QFETCH(Appearance, appearance);
        QFETCH(QSize, size);
        QFETCH(QString, name);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        DemoWindow demo;
        demo.app->window().resize(size);
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QTest::qWait(100);
        QCOMPARE(window.size(), size);
        // At 1x and at 2x, beside the test program.
        QVERIFY(savePictures(window, name));
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // Home, Automations, settings sections, the sheets and the pickers at the window's minimum
    // size, with a control of the screen reached by Tab: its ring shows, and
    // pictures at 1x and 2x are left beside the test program.
    void screensWithAFocusedControl_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<Appearance>("appearance");
        const std::pair<const char*, const char*> screens[] = {
            { "home", "zelmor::HomeTaskRow" },
            { "automations", "zelmor::AutomationRow" },
            { "settings general", "zelmor::ZelmorSegmentTab" },
            { "settings tokens", "zelmor::ZelmorSwitch" },
            { "settings workers", "zelmor::ZelmorCompactButton" },
            { "task start picker", "zelmor::ZelmorSegmentTab" },
            { "connect repository by click", "zelmor::ZelmorSegmentTab" },
            { "automation at the minimum size", "zelmor::ZelmorCompactButton" },
            { "assistant", "zelmor::ZelmorCompactButton" },
        };
        for (const auto& [screen, control] : screens) {
            QTest::addRow("%s light", screen)
                << QString::fromLatin1(screen) << QString::fromLatin1(control) << Appearance::light;
            QTest::addRow("%s dark", screen)
                << QString::fromLatin1(screen) << QString::fromLatin1(control) << Appearance::dark;
        }
    }
    void screensWithAFocusedControl()
    {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        DemoWindow demo;
        demo.app->window().resize(1040, 680);
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* area = openScreen(*demo.app, screen);
        QVERIFY(area);
        QTest::qWait(100);
        const QByteArray className = control.toLatin1();
        const auto focused = [&]() -> QWidget* {
            QWidget* focus = QApplication::focusWidget();
            return focus && area->isAncestorOf(focus) && focus->inherits(className.constData()) ? focus : nullptr;
        };
        // At least one press: the screen may open with the focus already on
        // such a control, given without the keyboard.
        for (int i = 0; i < 80 && (i == 0 || !focused()); ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        }
        QWidget* stop = focused();
        QVERIFY2(stop, qPrintable(control + QStringLiteral(" is not reached by Tab")));
        QTest::qWait(50);
        // The focus shows: the control looks different once it has gone.
        const QImage withFocus = around(window, stop);
        const QString name = QStringLiteral("screen-%1-%2")
                                 .arg(screen.replace(QLatin1Char(' '), QLatin1Char('-')),
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(savePictures(window, name));
        stop->clearFocus();
        QTest::qWait(50);
        QVERIFY(around(window, stop) != withFocus);
        ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    }

    // A plain menu (the tab strip's "New tab") marks the row the keyboard is
    // on with the selected fill inside the focus ring, at 3:1 or more
    // against the row unmarked.
    void aPlainMenuMarksTheKeyboardsRow_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void aPlainMenuMarksTheKeyboardsRow()
    {
        QFETCH(Appearance, appearance);
        ZelmorAppearance::shared().setAppearanceSetting(appearance);
        const auto restore = qScopeGuard([] { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); });
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAbstractButton* newTab = nullptr;
        for (auto* button : window.findChildren<QAbstractButton*>(QStringLiteral("workspaceNewTabMenu"))) {
            if (button->isVisible())
                newTab = button;
        }
        QVERIFY(newTab);
        newTab->setFocus(Qt::TabFocusReason);
        QTest::keyClick(newTab, Qt::Key_Space);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QTest::keyClick(menu, Qt::Key_Down);
        QAction* row = menu->activeAction();
        QVERIFY(row);
        const QRect rect = menu->actionGeometry(row);
        const QRect area = rect.adjusted(-4, -4, 4, 4).intersected(menu->rect());
        const QImage marked = menu->grab(area).toImage();
        menu->setActiveAction(nullptr);
        const QImage plain = menu->grab(area).toImage();
        menu->close();
        const double shows = focusContrast(marked, plain);
        qInfo().noquote() << "the keyboard's row shows at" << QString::number(shows, 'f', 2) << ": 1";
        QVERIFY2(shows >= 3.0, qPrintable(QStringLiteral("%1 : 1").arg(shows, 0, 'f', 2)));
        // Inside the ring, above the row's icon and title: the selected fill.
        const QPoint inside = (rect.topLeft() - area.topLeft() + QPoint(3, 3)) * marked.devicePixelRatio();
        QCOMPARE(marked.pixelColor(inside).name(), ZelmorPalette::selectedFill().resolve(appearance).name());
    }

    // At the window's least size every date of an API token shows whole: its
    // line wraps rather than ending in an ellipsis.
    void anApiTokensDatesShowWholeInTheLeastWindow()
    {
        DemoWindow demo;
        demo.app->window().resize(1040, 680);
        QVERIFY(demo.openTask());
        QWidget* settings = openScreen(*demo.app, QStringLiteral("settings tokens"));
        QVERIFY(settings);
        const auto dateLines = [settings] {
            QList<ZelmorText*> lines;
            for (ZelmorText* line : settings->findChildren<ZelmorText*>()) {
                if (line->isVisible() && line->text().startsWith(QLatin1String("Created ")))
                    lines.append(line);
            }
            return lines;
        };
        const auto expires = [&dateLines] {
            const QList<ZelmorText*> lines = dateLines();
            return std::any_of(lines.cbegin(), lines.cend(),
                [](ZelmorText* line) { return line->text().contains(QStringLiteral(" · expires ")); });
        };
        QTRY_VERIFY(expires());
        QCOMPARE(demo.app->window().size(), QSize(1040, 680));
        // Once the page is laid out.
        const auto cut = [&dateLines] {
            QStringList lines;
            for (ZelmorText* line : dateLines()) {
                const bool oneLine = QFontMetrics(line->textFont()).horizontalAdvance(line->text()) <= line->width();
                const bool wrapsWhole = line->wordWrap() && line->height() >= line->heightForWidth(line->width());
                if (!oneLine && !wrapsWhole)
                    lines
                        << QStringLiteral("\"%1\" in %2 × %3").arg(line->text()).arg(line->width()).arg(line->height());
            }
            return lines;
        };
        QTRY_VERIFY2(cut().isEmpty(), qPrintable(cut().join(QLatin1Char('\n'))));
    }

    void escapeClosesThePaletteAndFocusGoesBack()
    {
        DemoWindow demo;
        QVERIFY(demo.openTask());
        QWidget& window = demo.app->window();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SidebarProjectList* projects = shown<SidebarProjectList>(window);
        QVERIFY(projects);
        projects->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(projects->hasFocus());

        demo.app->root()->commandPalette()->presentCommandPalette();
        QWidget* card = window.findChild<QWidget*>(QStringLiteral("commandPalette"));
        QTRY_VERIFY(card && card->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!demo.app->root()->commandPalette()->isPresented());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(projects), 2000);
    }
};

ZELMOR_REGISTER_TEST(tst_WorkspaceKeyboard)
#include "tst_WorkspaceKeyboard.moc"
