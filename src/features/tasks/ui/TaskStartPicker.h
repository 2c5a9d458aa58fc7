#pragma once

// The compact control of the create-task sheet that shows where the new task
// starts, opens the task start panel in a popover, and clears the choice
// back to the default branch.

#include "features/tasks/TaskStartPanelModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace zelmor {

class TaskStartPanelView;

class TaskStartPicker final : public QWidget {
    Q_OBJECT
public:
    explicit TaskStartPicker(TaskStartLoaders loaders, QWidget* parent = nullptr);
    ~TaskStartPicker() override;

    void setRepo(const std::optional<Repo>& repo);
    const std::optional<TaskStartSelection>& selection() const { return m_selection; }
    void setSelection(const std::optional<TaskStartSelection>& selection);

    QAbstractButton* trigger() const { return m_trigger; }
    QAbstractButton* clearButton() const { return m_clear; }
    bool isPresented() const { return m_popover != nullptr; }
    // The open panel, or null.
    TaskStartPanelView* panel() const { return m_panel; }
    void present();
    void closePanel();

    // The text the trigger shows: the selection's label or "Start from…".
    QString triggerText() const;

Q_SIGNALS:
    // Changed by a pick or the clear button.
    void selectionChanged();

private:
    void refresh();

    TaskStartLoaders m_loaders;
    std::optional<Repo> m_repo;
    std::optional<TaskStartSelection> m_selection;
    QAbstractButton* m_trigger;
    QAbstractButton* m_clear;
    QPointer<QWidget> m_popover;
    QPointer<TaskStartPanelView> m_panel;
};

} // namespace zelmor
