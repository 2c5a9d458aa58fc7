#pragma once

// The pull-request pane of one worktree: the title and Markdown description
// being drafted, then the sections "Git status", "Checks" and "Deployments"
// of status rows, and the recorded operation at the bottom. While the window
// is active it keeps the editor fresh, pausing longer after errors.

#include "core/KeyedTask.h"
#include "features/pullrequests/PrStatusRows.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QScrollArea;

namespace zelmor {

class PrEditor;
class PullRequestEditorArea;
class PrLinkButton;
class ZelmorCompactButton;
class ZelmorText;
class ZelmorSpinner;
class PrDescriptionResizeHandle;

class PrWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    PrWorkspaceView(PullRequestEditorArea* area, PrEditor* editor, QWidget* parent = nullptr);
    ~PrWorkspaceView() override;

    static inline const QString descriptionHeightKey = QStringLiteral("pr.descriptionHeight");

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QWidget* sectionsWidget() const { return m_sections; }
    ZelmorCompactButton* saveButton() const { return m_saveButton; }
    int descriptionHeight() const { return m_descriptionHeight; }
    void setDescriptionHeight(int height);
    // The texts of the rows drawn now, in order (section headers included).
    QStringList visibleRowTitles() const;
    // Applies a formatting command at the description's selection.
    void applyMarkdown(int command);

protected:
    bool event(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void syncTextFields();
    void updateSaveNotice();
    void restartRefreshLoop();
    void perform(const PrRowCommand& command);
    void confirmForceMerge();
    QCoro::Task<> refreshLoop(CancellationToken token);

    QPointer<PullRequestEditorArea> m_area;
    QPointer<PrEditor> m_editor;
    QScrollArea* m_scroll = nullptr;
    QLineEdit* m_title = nullptr;
    QWidget* m_toolbar = nullptr;
    QPlainTextEdit* m_description = nullptr;
    PrDescriptionResizeHandle* m_handle = nullptr;
    QWidget* m_generateRow = nullptr;
    PrLinkButton* m_generate = nullptr;
    ZelmorSpinner* m_generateSpinner = nullptr;
    QWidget* m_noticeRow = nullptr;
    ZelmorText* m_noticeText = nullptr;
    ZelmorCompactButton* m_saveButton = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    int m_descriptionHeight = 200;
    bool m_rebuildPending = false;
    bool m_syncing = false;
    KeyedTask<QString> m_refreshLoop;
    // The rows drawn now: an unchanged state keeps its widgets (and the focus in them).
    std::optional<prRows::Sections> m_drawn;
};

// The inspector's Checks tab: the selected worktree's pull-request pane, or
// a hint when no worktree is selected.
class PrWorkspacePanel final : public QWidget {
    Q_OBJECT
public:
    PrWorkspacePanel(PullRequestEditorArea* area, QWidget* parent = nullptr);
    PrWorkspaceView* pane() const { return m_pane; }

private:
    void follow();

    QPointer<PullRequestEditorArea> m_area;
    QString m_worktreeId;
    QWidget* m_content = nullptr;
    PrWorkspaceView* m_pane = nullptr;
};

} // namespace zelmor
