#include "features/sidebar/ui/WorktreeRenameField.h"

#include "app/AppModel.h"
#include "design_system/ZelmorFocusReturn.h"
#include "design_system/ZelmorFonts.h"
#include "features/worktrees/WorktreesArea.h"

#include <QApplication>
#include <QKeyEvent>

namespace zelmor {

WorktreeRenameField::WorktreeRenameField(AppModel* model, Worktree worktree, QWidget* parent)
    : QLineEdit(parent)
    , m_model(model)
    , m_worktree(std::move(worktree))
{
    setPlaceholderText(QStringLiteral("Task name"));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    setAccessibleName(QStringLiteral("Rename task"));
    setObjectName(QStringLiteral("worktreeRenameField"));
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
}

void WorktreeRenameField::begin()
{
    setText(m_worktree.name);
    show();
    // Out of sight (the sidebar collapsed, settings in front) the field
    // waits without the keys, which go on to where the user is.
    focusOnCommand(this);
    selectAll();
}

void WorktreeRenameField::rememberWhereTheUserIs()
{
    if (m_returnFocus)
        return;
    // While a step that opened the field (a palette entry) settles, the
    // focus is away for where the user was, not in a neighbour.
    if (QWidget* focus = focusedOrAwaited(); focus != this && focus && focus->window() == window())
        m_returnFocus = focus;
}

void WorktreeRenameField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    rememberWhereTheUserIs();
}

void WorktreeRenameField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_abandoned = true;
        // The focus goes back to where it was before the field took it, in
        // one move, before the field goes; when that control went, it lets
        // go of the field for nowhere and the pane in front takes it once
        // the field has gone, rather than the field's neighbour.
        if (mayGiveFocusBack(m_returnFocus, this, window())) {
            giveFocusBack(m_returnFocus);
        } else if (hasFocus()) {
            releaseFocus(this);
            whenFocusSettles(window(), [top = QPointer<QWidget>(window())] { giveFocusToFront(top); });
        }
        if (m_model)
            m_model->area<WorktreesArea>().setRenamingWorktreeID(std::nullopt);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void WorktreeRenameField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
}

void WorktreeRenameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (m_committed || m_abandoned || !m_model)
        return;
    if (m_model->area<WorktreesArea>().renamingWorktreeID() != m_worktree.id)
        return;
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        commit();
        return;
    }
    // The window lost the focus, as it does when it hides or closes, while
    // Qt is still taking the focus out of it: the name is stored once that
    // is over, so that no pane is made again in the middle of it. The field
    // goes meanwhile; when the user comes back to the window, the focus goes
    // back to where it was before the field took it (else to the pane in
    // front), not to the window's first stop.
    m_committed = true;
    if (QWidget* top = window(); top != this)
        giveFocusBackAfter(top, 0, top, [back = m_returnFocus] { return back.data(); });
    QMetaObject::invokeMethod(
        m_model.data(),
        [model = m_model, worktree = m_worktree, name = text()] {
            if (model)
                model->area<WorktreesArea>().renameWorktree(worktree, name);
        },
        Qt::QueuedConnection);
}

void WorktreeRenameField::commit()
{
    if (m_committed || !m_model)
        return;
    m_committed = true;
    m_model->area<WorktreesArea>().renameWorktree(m_worktree, text());
}

} // namespace zelmor
