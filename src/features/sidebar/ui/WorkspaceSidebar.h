#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zelmor {

class AppModel;
class DefaultsStore;
class OrgAccountMenu;
class SidebarActionRow;
class SidebarIconButton;
class SidebarProjectList;

// The left pane of the workspace: header with collapse and history
// controls, the organisation and account menu, navigation rows, and the
// "Projects" list of repositories with their tasks. It owns only what it
// draws; everything it shows comes from the model and everything it does
// goes back through model operations or its signals.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    static inline const QString collapsedKey = QStringLiteral("ZelmorSidebarCollapsed");

    explicit WorkspaceSidebar(AppModel* model, QWidget* parent = nullptr);
    ~WorkspaceSidebar() override;

    SidebarProjectList* projectList() const { return m_list; }
    OrgAccountMenu* orgMenu() const { return m_orgMenu; }
    SidebarActionRow* homeRow() const { return m_home; }
    SidebarActionRow* automationsRow() const { return m_automations; }
    SidebarActionRow* assistantRow() const { return m_assistant; }
    SidebarIconButton* newTaskButton() const { return m_newTask; }
    SidebarIconButton* searchButton() const { return m_search; }
    SidebarIconButton* collapseButton() const { return m_collapse; }
    SidebarIconButton* backButton() const { return m_back; }
    SidebarIconButton* forwardButton() const { return m_forward; }
    QString projectCountText() const;

    // The assistant panel's state as the host's assistant store reports it.
    void setAssistantState(bool panelShown, bool hasUnread);
    void setAssistantShortcut(std::optional<QString> keycaps);
    // Navigation history state from the host.
    void setHistoryState(bool canGoBack, bool canGoForward);

    // Selects the N-th listed task (from 1); nothing when out of range or already selected.
    void selectTaskNumber(int number);

signals:
    // Opens the create-task sheet: an empty repository id or one, kind "task" or "repository".
    void createTaskRequested(const QString& repoId, const QString& kind);
    void assistantToggleRequested();
    void historyMoveRequested(int delta);
    void settingsRequested(const QString& landingSection);
    // The setting "ZelmorSidebarCollapsed" was set; the host hides the pane.
    void collapseRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshNavigation();
    void refreshCount();

    QPointer<AppModel> m_model;
    SidebarProjectList* m_list = nullptr;
    OrgAccountMenu* m_orgMenu = nullptr;
    SidebarActionRow* m_home = nullptr;
    SidebarActionRow* m_automations = nullptr;
    SidebarActionRow* m_assistant = nullptr;
    SidebarIconButton* m_newTask = nullptr;
    SidebarIconButton* m_search = nullptr;
    SidebarIconButton* m_collapse = nullptr;
    SidebarIconButton* m_back = nullptr;
    SidebarIconButton* m_forward = nullptr;
    QWidget* m_countLabel = nullptr;
    bool m_assistantShown = false;
    bool m_assistantUnread = false;
    std::optional<QString> m_assistantShortcut;
};

} // namespace zelmor
