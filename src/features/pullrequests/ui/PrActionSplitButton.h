#pragma once

// The pull-request control of the chat header, shown while the inspector is
// collapsed: a split button whose main part takes the pull request's next
// step and opens the Checks tab, and whose menu offers the other actions. It
// keeps the worktree's editor fresh while it is on screen.

#include "core/KeyedTask.h"
#include "design_system/ZelmorSplitButton.h"

#include <QPointer>

class QMessageBox;

namespace zelmor {

class DesktopLauncher;
class PrEditor;
class PullRequestEditorArea;

class PrActionSplitButton final : public ZelmorSplitButton {
    Q_OBJECT
public:
    // Without an editor (no worktree selected) the button is a disabled "Create PR".
    PrActionSplitButton(PullRequestEditorArea* area, PrEditor* editor, qreal height, DesktopLauncher* launcher,
        QWidget* parent = nullptr);
    ~PrActionSplitButton() override;

    PrEditor* editor() const;
    // The question before a forced merge, while it is shown.
    QMessageBox* forceMergeConfirmation() const;
    // Whether the refresh loop runs (it stops while the button is hidden).
    bool isRefreshing() const { return m_refreshLoop.isRunning(); }

protected:
    bool event(QEvent* event) override;

private:
    void redraw();
    void pressMain();
    void confirmForceMerge();
    void restartRefreshLoop();
    QCoro::Task<> refreshLoop(CancellationToken token);

    QPointer<PullRequestEditorArea> m_area;
    QPointer<PrEditor> m_editor;
    qreal m_height;
    DesktopLauncher* m_launcher;
    QPointer<QMessageBox> m_confirmation;
    KeyedTask<QString> m_refreshLoop;
};

// Hosts the split button of the selected worktree: each worktree gets a
// button of its own, with its own state and refresh loop.
class PrNavigationControl final : public QWidget {
    Q_OBJECT
public:
    PrNavigationControl(
        PullRequestEditorArea* area, qreal height, DesktopLauncher* launcher, QWidget* parent = nullptr);
    PrActionSplitButton* button() const { return m_button; }

private:
    void follow();

    QPointer<PullRequestEditorArea> m_area;
    qreal m_height;
    DesktopLauncher* m_launcher;
    std::optional<QString> m_worktreeId;
    PrActionSplitButton* m_button = nullptr;
};

} // namespace zelmor
