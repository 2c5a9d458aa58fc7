#pragma once

// Pages that show one at a time in the same place, like a stacked widget,
// but without its habit of handing the focus to the incoming page at once
// when the outgoing page held it. A change of page often comes in several
// steps of one turn (a section, then a worktree, then its chat), and each
// immediate hand-over would tell a reader of a control that is gone again
// before the turn ends. Here the focus stays where it was until the turn
// has settled; then, unless the page that came has taken it itself (a
// composer does as it shows), the control that last had the focus in that
// page takes it, or the page's first stop.

#include <QList>
#include <QWidget>

class QStackedLayout;

namespace zelmor {

class WorkspacePageStack : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePageStack(QWidget* parent = nullptr);
    ~WorkspacePageStack() override;

    // Adds a page, hidden unless it is the first.
    void addWidget(QWidget* page);
    void setCurrentWidget(QWidget* page);
    QWidget* currentWidget() const { return m_current; }

private:
    // A page that went is forgotten; when it was the current one, the page
    // that took its place in the stack shows, as in a stacked widget.
    void pageGone(QObject* page);

    QStackedLayout* m_layout;
    // The pages in the order they came, held only to be told apart once gone.
    QList<QObject*> m_pages;
    QWidget* m_current = nullptr;
};

} // namespace zelmor
