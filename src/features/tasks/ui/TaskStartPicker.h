#pragma once

// The compact control of the create-task sheet that shows where the new task
// starts, opens the task start panel in a popover, and clears the choice
// back to the default branch. The popover is drawn inside the window, over
// the nearest ancestor marked as a popover host (else the window), so that it
// belongs to the window's accessibility tree and its focus is the window's.

#include "features/tasks/TaskStartPanelModel.h"
#include "features/tasks/ui/TaskStartPanelView.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

// The picker's trigger: the start point's symbol, its text and a chevron.
// Space and Return open the panel.
class TaskStartTrigger final : public QAbstractButton {
    Q_OBJECT
public:
    std::function<QString()> text;
    std::function<QString()> symbol;
    std::function<QColor()> symbolColor;
    std::function<bool()> chosen;
    std::function<bool()> monospaced;
    std::function<bool()> presented;

    explicit TaskStartTrigger(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont currentFont() const;
};

class TaskStartPicker final : public QWidget {
    Q_OBJECT
public:
    // The property (true) that marks the widget the popover is drawn over.
    static constexpr const char* popoverHostProperty = "zelmorPopoverHost";

    explicit TaskStartPicker(TaskStartLoaders loaders, QWidget* parent = nullptr);
    ~TaskStartPicker() override;

    void setRepo(const std::optional<Repo>& repo);
    const std::optional<TaskStartSelection>& selection() const { return m_selection; }
    void setSelection(const std::optional<TaskStartSelection>& selection);

    QAbstractButton* trigger() const { return m_trigger; }
    QAbstractButton* clearButton() const { return m_clear; }
    bool isPresented() const { return m_popover != nullptr; }
    // The open popover (the panel with its edge and shadow), or null.
    QWidget* popover() const { return m_popover; }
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
    // Tells assistive technologies the trigger opened or closed its popup.
    void notifyExpanded();

    TaskStartLoaders m_loaders;
    std::optional<Repo> m_repo;
    std::optional<TaskStartSelection> m_selection;
    QAbstractButton* m_trigger;
    QAbstractButton* m_clear;
    QPointer<QWidget> m_popover;
    QPointer<TaskStartPanelView> m_panel;
};

} // namespace zelmor
