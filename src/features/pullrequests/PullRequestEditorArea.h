#pragma once

// The pull-request editors of the session, one per origin, user,
// organisation, repository and worktree, made on first use; and what the
// pull-request views ask of the model through the area (the facts the
// availability tests need, the row actions).

#include "features/pullrequests/PrActionMenu.h"
#include "features/pullrequests/PrStatusRows.h"
#include "features/pullrequests/PullRequestsPorts.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zelmor {

class PullRequestEditorArea final : public QObject {
    Q_OBJECT
public:
    explicit PullRequestEditorArea(std::unique_ptr<PullRequestsPorts> ports, QObject* parent = nullptr);
    ~PullRequestEditorArea() override;

    PullRequestsPorts& ports() const { return *m_ports; }

    // The worktree's editor, made on first use and kept for the session.
    PrEditor& pullRequestEditor(const Worktree& worktree);
    // The cached editor of a worktree, if any was made.
    QList<PrEditor*> editorsOfWorktree(const QString& worktreeId) const;

    // The session ended: every editor stops acting, its autosave is cancelled,
    // its recovery copy written once more, and the table is emptied.
    void eraseLocalSession();
    // A realtime update carried pull-request data for the worktree.
    void refreshEditorsOfWorktree(const QString& worktreeId);
    // The worktree's files or commits changed (a discard, a commit): its
    // editors read the Git state again, after any refresh already running.
    void refreshGitStateOfWorktree(const QString& worktreeId);

    // What only the model knows, for the editor's worktree, read now.
    PrEnvironment environment(const PrEditor& editor) const;

    // Performs a status row's action for the editor (a task nobody awaits).
    void perform(PrEditor& editor, const PrRowCommand& command);

    // The chat header's split button, main part: shows the Checks tab, then
    // takes the header action's step when there is one (after reloading
    // once when it is not possible yet).
    QCoro::Task<> pressHeaderAction(QPointer<PrEditor> editor);
    // Runs one of the split button's menu entries as a task nobody awaits.
    // Opening the page and the forced merge's question are the view's.
    void performMenuItem(PrEditor& editor, const PrMenuItem& item);

Q_SIGNALS:
    // The selection, the workers or the chats changed: views redraw.
    void contextChanged();

private:
    std::unique_ptr<PullRequestsPorts> m_ports;
    QMap<QString, PrEditor*> m_editors;
    // Editors of an ended session that still wait for an answer.
    QList<QPointer<PrEditor>> m_ended;
};

// Fills a demo editor with a pull request to show.
void seedDemoPullRequest(PrEditor& editor, const Worktree& worktree);

} // namespace zelmor
