#pragma once

#include "app/ModelRecordTypes.h"
#include "models/Chat.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

class QVBoxLayout;

namespace zelmor {

class AppModel;
class ChatListView;
class ChatTabRow;
class DefaultsStore;
class DesktopLauncher;
class NavigationHistory;
class PaneResizeHandle;
class WorkspacePageStack;
class WorkspaceSidebar;
class WorkspaceBrowserSession;
class TerminalWorkspaceSession;
class ZelmorKeyboardShortcutStore;

// Where the workspace's panes come from: each is made by the feature that
// draws it. The container shows what these make and has no pages of its
// own: every one must be given.
struct WorkspaceContent {
    std::function<QWidget*(AppModel* model, const Chat& chat, QWidget* parent)> chat;
    std::function<QWidget*(AppModel* model, QWidget* parent)> draft;
    std::function<QWidget*(AppModel* model, const WorkspaceDocumentPreview& preview, QWidget* parent)> document;
    // The page of an in-app browser tab.
    std::function<QWidget*(AppModel* model, WorkspaceBrowserSession* session, QWidget* parent)> browser;
    // The page of a terminal tab.
    std::function<QWidget*(AppModel* model, TerminalWorkspaceSession* session, QWidget* parent)> terminal;
    std::function<QWidget*(AppModel* model, QWidget* parent)> inspector;
    // What the centre shows with no task selected (the home screen).
    std::function<QWidget*(AppModel* model, QWidget* parent)> home;
    // The page of each section other than the worktrees (automations,
    // settings …), made when the section is first shown.
    std::map<PrimarySection, std::function<QWidget*(AppModel* model, QWidget* parent)>> sections;
    std::function<QString(const Chat& chat, bool full)> transcriptText;
    ZelmorKeyboardShortcutStore* shortcuts = nullptr;
    // The window's navigation history, which the sidebar's arrows move through.
    QPointer<NavigationHistory> history;
    // What the task menus open folders, editors and links with.
    DesktopLauncher* launcher = nullptr;
};

// The persisted pane settings and their limits.
struct WorkspacePaneSettings {
    static inline const QString sidebarWidthKey = QStringLiteral("ZelmorSidebarPaneWidth");
    static inline const QString inspectorWidthKey = QStringLiteral("ZelmorInspectorPaneWidth");
    static inline const QString sidebarCollapsedKey = QStringLiteral("ZelmorSidebarCollapsed");
    static inline const QString inspectorCollapsedKey = QStringLiteral("ZelmorInspectorCollapsed");
    static constexpr double sidebarDefault = 320, sidebarMin = 240, sidebarMax = 360;
    static constexpr double inspectorDefault = 400, inspectorMin = 320, inspectorMax = 540;
    static constexpr int mainMinimum = 520;

    explicit WorkspacePaneSettings(DefaultsStore& defaults)
        : m_defaults(defaults)
    { }

    double sidebarWidth() const;
    double inspectorWidth() const;
    bool sidebarCollapsed() const;
    bool inspectorCollapsed() const;
    void setSidebarWidth(double width);
    void setInspectorWidth(double width);
    void setSidebarCollapsed(bool collapsed);
    void setInspectorCollapsed(bool collapsed);

private:
    DefaultsStore& m_defaults;
};

// A new task's worktree while the service prepares it.
class PreparingTaskView : public QWidget {
    Q_OBJECT
public:
    // `expand` shows the sidebar again; `history` is what Back and Forward move through.
    explicit PreparingTaskView(
        std::function<void()> expand = {}, NavigationHistory* history = nullptr, QWidget* parent = nullptr);
    void setWorktree(const Worktree& worktree);
    QString detailText() const;
    // The bar with the sidebar's expand control, while the sidebar is collapsed.
    void setSidebarCollapsed(bool collapsed);
    QWidget* expandBar() const { return m_expandBar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ZelmorText* m_detail;
    QWidget* m_body;
    QWidget* m_expandBar;
};

// The main pane: by the model's selection, the home place, a pending task,
// the worktree's chat list, or the conversation with its tab strip.
class MainWorkspaceView : public QWidget {
    Q_OBJECT
public:
    enum class Page { home, section, preparing, chatList, conversation };

    MainWorkspaceView(AppModel* model, WorkspaceContent content, WorkspacePaneSettings settings,
        std::function<void()> toggleInspector, std::function<void()> expandSidebar, QWidget* parent = nullptr);

    Page page() const { return m_page; }
    ChatTabRow* tabRow() const { return m_tabRow; }
    ChatListView* chatList() const { return m_chatList; }
    PreparingTaskView* preparing() const { return m_preparing; }
    QWidget* centre() const { return m_centre; }
    // Whether `widget` is one of the pages this pane shows in turn (a
    // place, a section, the centre of the conversation).
    bool holdsPage(const QWidget* widget) const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCentre();
    void showSectionPage(PrimarySection section);

    QPointer<AppModel> m_model;
    WorkspaceContent m_content;
    WorkspacePaneSettings m_settings;
    std::function<void()> m_expandSidebar;
    WorkspacePageStack* m_pages;
    QWidget* m_home;
    WorkspacePageStack* m_section;
    std::map<PrimarySection, QWidget*> m_sectionPages;
    PreparingTaskView* m_preparing;
    ChatListView* m_chatList;
    QWidget* m_conversation;
    ChatTabRow* m_tabRow;
    QVBoxLayout* m_centreLayout;
    QWidget* m_centre = nullptr;
    QString m_centreKey;
    Page m_page = Page::home;
};

// The workspace phase of the window: the sidebar, the main pane and the
// inspector side by side, with draggable dividers, persisted widths and
// collapse flags; it answers "toggleSidebar" and "toggleInspector".
class WorkspaceContainerView : public QWidget {
    Q_OBJECT
public:
    WorkspaceContainerView(AppModel* model, WorkspaceContent content, QWidget* parent = nullptr);

    WorkspacePaneSettings settings() const;
    WorkspaceSidebar* sidebar() const { return m_sidebar; }
    MainWorkspaceView* mainView() const { return m_main; }
    QWidget* inspector() const { return m_inspector; }
    PaneResizeHandle* sidebarHandle() const { return m_sidebarHandle; }
    PaneResizeHandle* inspectorHandle() const { return m_inspectorHandle; }
    // The settings screen while it shows; none otherwise.
    QWidget* settingsPlace() const { return m_settingsScreen.data(); }
    bool showsInspector() const;
    // Whether the inspector would show but the window leaves it no room
    // beside the sidebar and the main pane at their narrowest.
    bool inspectorCrowdedOut() const { return m_inspectorCrowdedOut; }
    QWidget* inspectorCrowdedNotice() const { return m_crowdedNotice; }

    void toggleSidebar();
    void toggleInspector();
    // Lays out the panes from the settings and the model.
    void refresh();
    // Gives the focus to the first stop, in reading order, of the pane in
    // front (the main pane, or settings while they show); false when it has none.
    bool focusPaneInFront();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the side panes to the room there is: the inspector narrows,
    // then the sidebar, down to their minimums; then the inspector hides.
    void layoutPanes();
    // Gives the focus to the first stop of `pane` in reading order; false
    // when it is not shown or has none.
    bool focusFirstStopIn(QWidget* pane);

    QPointer<AppModel> m_model;
    QWidget* m_row;
    QWidget* m_crowdedNotice;
    bool m_inspectorCrowdedOut = false;
    // The settings screen, made afresh each time settings shows.
    std::function<QWidget*(AppModel* model, QWidget* parent)> m_settingsFactory;
    QPointer<QWidget> m_settingsScreen;
    QPointer<QWidget> m_focusBeforeSettings;
    WorkspaceSidebar* m_sidebar;
    PaneResizeHandle* m_sidebarHandle;
    MainWorkspaceView* m_main;
    PaneResizeHandle* m_inspectorHandle;
    QWidget* m_inspector;
};

} // namespace zelmor
