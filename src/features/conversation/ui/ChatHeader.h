#pragma once

#include "models/Worktree.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace zelmor {

class ConversationSource;
class LocalWorktreeOpenMenu;
class PrNavigationButton;
class TaskParticipantsCluster;

// The strip over the conversation: the repository and task name (renamed in
// place after a double click, with the task's menu), the worker state when
// the task's worker is offline, the participants and the task's actions.
class ChatHeader : public QWidget {
    Q_OBJECT
public:
    explicit ChatHeader(ConversationSource* source, QWidget* parent = nullptr);

    void refresh();
    QWidget* breadcrumb() const { return m_breadcrumb; }
    QLabel* taskName() const { return m_taskName; }
    // The rename field while the task is renamed here.
    QLineEdit* renameField() const { return m_renameField; }
    QLabel* workerState() const { return m_worker; }
    QToolButton* reviewButton() const { return m_review; }
    QToolButton* chatButton() const { return m_chat; }
    QToolButton* archiveButton() const { return m_archive; }
    QToolButton* inspectorButton() const { return m_inspector; }
    // The pull-request control (while the inspector is hidden) and the
    // folder menu (while the task's folder is on this computer).
    PrNavigationButton* pullRequestButton() const { return m_pullRequest; }
    LocalWorktreeOpenMenu* folderMenu() const { return m_folder; }
    // Puts a pull-request control of the feature's making in the place of
    // the built-in one; it is shown under the same condition.
    void setPullRequestControl(QWidget* control);
    QWidget* pullRequestControl() const { return m_pullRequestControl; }
    TaskParticipantsCluster* participants() const { return m_participants; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void beginRename();
    void syncRenameField(const std::optional<Worktree>& worktree);
    void showTaskMenu(const QPoint& globalPosition);

    QPointer<ConversationSource> m_source;
    QWidget* m_breadcrumb = nullptr;
    QHBoxLayout* m_breadcrumbLayout = nullptr;
    QLabel* m_repoName = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_taskName = nullptr;
    QPointer<QLineEdit> m_renameField;
    QString m_renameFieldWorktreeId;
    QLabel* m_worker = nullptr;
    TaskParticipantsCluster* m_participants = nullptr;
    LocalWorktreeOpenMenu* m_folder = nullptr;
    PrNavigationButton* m_pullRequest = nullptr;
    QPointer<QWidget> m_pullRequestControl;
    QHBoxLayout* m_actions = nullptr;
    QToolButton* m_review = nullptr;
    QToolButton* m_chat = nullptr;
    QToolButton* m_archive = nullptr;
    QToolButton* m_inspector = nullptr;
    bool m_workerOffline = false;
};

} // namespace zelmor
