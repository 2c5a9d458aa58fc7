#pragma once

#include "models/Worktree.h"

#include <QLineEdit>
#include <QPointer>

namespace zelmor {

class AppModel;

// The inline field in which a task is renamed. Return commits, Escape
// abandons, leaving the field commits while rename mode still names this
// task; a field hands on at most one edit.
class WorktreeRenameField : public QLineEdit {
    Q_OBJECT
public:
    WorktreeRenameField(AppModel* model, Worktree worktree, QWidget* parent = nullptr);

    const Worktree& worktree() const { return m_worktree; }
    bool isCommitted() const { return m_committed; }
    bool isAbandoned() const { return m_abandoned; }

    // Shows the field with the task's stored name, focused and all selected.
    void begin();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void commit();
    // Notes where the user was when the field came, to give the focus back
    // to when the edit is abandoned or the user comes back to the window.
    void rememberWhereTheUserIs();

    QPointer<AppModel> m_model;
    Worktree m_worktree;
    bool m_committed = false;
    bool m_abandoned = false;
    // Where the focus was when the field took it.
    QPointer<QWidget> m_returnFocus;
};

} // namespace zelmor
