#pragma once

// The form in which the user starts a new task: repository, start point,
// prompt, agent, model, effort, modes and worker cluster, then Create.

#include "features/tasks/CreateTaskForm.h"
#include "features/tasks/CreateTaskPresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QAbstractButton;
class QVBoxLayout;

namespace zelmor {

class AppModel;
class TasksArea;
class TaskStartPicker;
class ZelmorMenu;
class ZelmorRuntimeControlLabel;
class ZelmorEffortCycleControl;
class ZelmorStyledButton;
class ZelmorCompactButton;
class ZelmorSegmentTab;
class ZelmorText;

class CreateTaskSheet final : public QWidget {
    Q_OBJECT
public:
    CreateTaskSheet(AppModel* model, TasksArea* tasks, const CreateTaskPresentation& presentation,
        std::function<void()> onClose, QWidget* parent = nullptr);
    ~CreateTaskSheet() override;

    const CreateTaskForm& form() const { return m_form; }
    CreateTaskFormContext context() const;

    ZelmorMenu* repositoryPicker() const { return m_repoPicker; }
    TaskStartPicker* startPicker() const { return m_startPicker; }
    QPlainTextEdit* promptEditor() const { return m_prompt; }
    ZelmorMenu* agentMenu() const { return m_agentMenu; }
    ZelmorMenu* clusterMenu() const { return m_clusterMenu; }
    ZelmorCompactButton* createButton() const { return m_create; }
    ZelmorCompactButton* cancelButton() const { return m_cancel; }
    // The banner's title, or empty without one.
    QString bannerTitle() const;
    QWidget* taskForm() const { return m_taskForm; }
    QWidget* repositoryForm() const { return m_repositoryForm; }

    // Runs the submit action: nothing while Create is disabled.
    void submit();
    // Closes the sheet (Cancel, and after a successful Create).
    void close();
    void setCreateKind(const QString& kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTaskForm();
    void buildRepositoryForm();
    void appear();
    void chooseAgent();
    void refresh();

    QPointer<AppModel> m_model;
    QPointer<TasksArea> m_tasks;
    std::function<void()> m_onClose;
    CreateTaskForm m_form;
    bool m_appeared = false;
    QString m_agentKey;

    QWidget* m_taskForm = nullptr;
    QWidget* m_repositoryForm = nullptr;
    QList<ZelmorSegmentTab*> m_kindTabs;
    ZelmorMenu* m_repoPicker = nullptr;
    ZelmorRuntimeControlLabel* m_repoLabel = nullptr;
    TaskStartPicker* m_startPicker = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    QWidget* m_banner = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    ZelmorText* m_inline = nullptr;
    ZelmorMenu* m_agentMenu = nullptr;
    ZelmorRuntimeControlLabel* m_agentLabel = nullptr;
    ZelmorEffortCycleControl* m_effort = nullptr;
    ZelmorMenu* m_clusterMenu = nullptr;
    ZelmorRuntimeControlLabel* m_clusterLabel = nullptr;
    ZelmorStyledButton* m_fast = nullptr;
    ZelmorStyledButton* m_plan = nullptr;
    ZelmorCompactButton* m_cancel = nullptr;
    ZelmorCompactButton* m_create = nullptr;
};

} // namespace zelmor
