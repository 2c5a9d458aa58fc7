#pragma once

// The pull-request pane of one worktree: the title and Markdown description
// being drafted, then the sections "Git status", "Checks" and "Deployments"
// of status rows, and the recorded operation at the bottom. While the window
// is active it keeps the editor fresh, pausing longer after errors.

#include "core/KeyedTask.h"
#include "features/pullrequests/PrStatusRows.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace zelmor {

class PrEditor;
class PullRequestEditorArea;
class PrLinkButton;
class ZelmorCompactButton;
class ZelmorText;
class ZelmorSpinner;
class PrDescriptionResizeHandle;
class PrDescriptionPreview;
class PrStatusSections;
class MarkdownContentView;

class PrWorkspaceView final : public QWidget {
    Q_OBJECT
public:
    PrWorkspaceView(PullRequestEditorArea* area, PrEditor* editor, QWidget* parent = nullptr);
    ~PrWorkspaceView() override;

    static inline const QString descriptionHeightKey = QStringLiteral("pr.descriptionHeight");

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    // The rendered description shown while it is not being edited.
    PrDescriptionPreview* descriptionPreview() const { return m_preview; }
    // Whether the description shows its text editor (an editable draft only).
    bool isEditingDescription() const;
    // Switches an editable description to its editor, the cursor at the end.
    void beginEditingDescription();
    PrStatusSections* sectionsWidget() const;
    ZelmorCompactButton* saveButton() const { return m_saveButton; }
    // Shown beside "Save changes" while another device's draft conflicts with this one.
    ZelmorCompactButton* useOtherVersionButton() const { return m_useOtherVersionButton; }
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
    void paintTextFields();
    void syncDescriptionMode();
    bool isEditable() const;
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
    QStackedWidget* m_descriptionArea = nullptr;
    PrDescriptionPreview* m_preview = nullptr;
    bool m_editingDescription = false;
    // The last selection made in the description, in characters; none until one is made.
    std::optional<std::pair<qsizetype, qsizetype>> m_descriptionRange;
    bool m_switchingDescription = false;
    QWidget* m_generateRow = nullptr;
    PrLinkButton* m_generate = nullptr;
    ZelmorSpinner* m_generateSpinner = nullptr;
    QWidget* m_noticeRow = nullptr;
    ZelmorText* m_noticeText = nullptr;
    ZelmorCompactButton* m_saveButton = nullptr;
    ZelmorCompactButton* m_useOtherVersionButton = nullptr;
    PrStatusSections* m_sections = nullptr;
    int m_descriptionHeight = 200;
    bool m_rebuildPending = false;
    bool m_syncing = false;
    KeyedTask<QString> m_refreshLoop;
};

// The description as rendered Markdown, or its placeholder when blank. A
// click, Return or Space on an editable draft switches to the editor.
class PrDescriptionPreview final : public QWidget {
    Q_OBJECT
public:
    explicit PrDescriptionPreview(QWidget* parent = nullptr);
    void display(const QString& body, bool editable);
    // What is drawn: the placeholder when the body is blank.
    bool showsPlaceholder() const;
    QString renderedText() const;
    // Whether a click, Return or Space opens the editor.
    bool isEditable() const { return m_editable; }

Q_SIGNALS:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* m_scroll;
    MarkdownContentView* m_text;
    ZelmorText* m_placeholder;
    QString m_body;
    bool m_editable = false;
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
