#pragma once

// The form in which the user starts a new task: repository, start point,
// prompt, agent, model, effort, modes and worker cluster, then Create.

#include "features/tasks/CreateTaskForm.h"
#include "features/tasks/CreateTaskPresenter.h"
#include "features/tasks/ui/TaskPromptEditor.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QAbstractButton;
class QMimeData;
class QVBoxLayout;

namespace zelmor {

class AddGitHubRepositoryForm;
class AppModel;
class AttachmentImageStore;
class ComposerAttachButton;
class ComposerAttachmentTray;
class ComposerAttachmentTrayView;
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
    // The files attached to the new task's prompt, their view and the attach button.
    ComposerAttachmentTray* attachments() const { return m_attachments; }
    ComposerAttachmentTrayView* attachmentTrayView() const { return m_trayView; }
    ComposerAttachButton* attachButton() const { return m_attach; }
    // The line under the prompt (an agent refusing images, a failed upload), or empty.
    QString inlineMessage() const;
    bool isDropTargeted() const { return m_dropTargeted; }
    // The banner's title, or empty without one.
    QString bannerTitle() const;
    QWidget* taskForm() const { return m_taskForm; }
    QWidget* repositoryForm() const { return m_repositoryForm; }
    // The embedded add-repository form; none without the settings area.
    AddGitHubRepositoryForm* addRepositoryForm() const { return m_addRepository; }

    // Where the focus goes when the sheet opens or the focus strayed: the
    // prompt of the task form, the search (or first control) of the
    // repository form.
    QWidget* firstFocusTarget() const;

    // The cache an uploaded picture is kept in for the task's transcript.
    void setAttachmentImages(AttachmentImageStore* images);

    // Runs the submit action: nothing while Create is disabled.
    void submit();
    // Closes the sheet (Cancel, and after a successful Create).
    void close();
    void setCreateKind(const QString& kind);
    // The prompt area's drop handling: files dropped anywhere on it go to the
    // tray, at all times.
    void setDropTargeted(bool targeted);
    bool dropFiles(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts the focus at the start of the form that came: in one move after
    // the form that went let go of it, else as a command would.
    void focusFormStart(QWidget* target, bool letGo);
    void buildTaskForm();
    void buildRepositoryForm();
    void repositoryFormAppeared();
    void appear();
    void chooseAgent();
    void refresh();
    AttachmentTrayStatus trayStatus() const;
    void connectTray();

    QPointer<AppModel> m_model;
    QPointer<TasksArea> m_tasks;
    QPointer<AttachmentImageStore> m_attachmentImages;
    std::function<void()> m_onClose;
    CreateTaskForm m_form;
    bool m_appeared = false;
    QString m_agentKey;
    bool m_dropTargeted = false;
    // Whether the selected agent accepts images, as last seen (none: no agent).
    std::optional<bool> m_agentTakesImages;

    QWidget* m_taskForm = nullptr;
    QWidget* m_repositoryForm = nullptr;
    AddGitHubRepositoryForm* m_addRepository = nullptr;
    QList<ZelmorSegmentTab*> m_kindTabs;
    ZelmorMenu* m_repoPicker = nullptr;
    ZelmorRuntimeControlLabel* m_repoLabel = nullptr;
    TaskStartPicker* m_startPicker = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    QWidget* m_banner = nullptr;
    TaskPromptEditor* m_prompt = nullptr;
    ComposerAttachmentTray* m_attachments = nullptr;
    ComposerAttachmentTrayView* m_trayView = nullptr;
    ComposerAttachButton* m_attach = nullptr;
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
