#pragma once

#include "app/ModelRecordTypes.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QLabel;

namespace zelmor {

class AppModel;
class DiffView;
class EmptyStateView;
class FilesArea;
class HighlightedFileView;
class InlineEmptyState;
class ZelmorText;

// The document tab of a worktree file: a header with its path and the file
// as its state in the model shows it (loading, text, image, binary, failed).
class WorkspaceFilePreview final : public QWidget {
    Q_OBJECT
public:
    WorkspaceFilePreview(AppModel* model, FilesArea* files, const QString& path, QWidget* parent = nullptr);
    enum class Shown { nothing, loading, text, image, failed, binary };
    Shown shown() const { return m_shown; }
    HighlightedFileView* textView() const { return m_text; }
    EmptyStateView* failure() const { return m_failed; }

private:
    void sync();
    void syncReveal();

    QPointer<AppModel> m_model;
    QPointer<FilesArea> m_files;
    QString m_path;
    QStackedWidget* m_stack;
    QWidget* m_blank;
    QWidget* m_loading;
    HighlightedFileView* m_text;
    QLabel* m_image;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_binary;
    Shown m_shown = Shown::nothing;
};

// The document tab of one changed file's diff, with its discard button.
class WorkspaceDiffPreview final : public QWidget {
    Q_OBJECT
public:
    WorkspaceDiffPreview(
        AppModel* model, FilesArea* files, const WorkspaceDocumentPreview& preview, QWidget* parent = nullptr);
    enum class Shown { loading, failed, diff, tooLarge, unavailable };
    Shown shown() const { return m_shown; }
    DiffView* diffView() const { return m_diff; }
    QWidget* discardButton() const { return m_discard; }
    // The title of this tab's discard confirmation.
    static QString confirmationTitle(const std::optional<SnapshotFileSummary>& entry);

private:
    void sync();
    void load();
    void askToDiscard();
    EmptyStateView* makeFailure(const QString& message);

    QPointer<AppModel> m_model;
    QPointer<FilesArea> m_files;
    WorkspaceDocumentPreview m_preview;
    std::optional<QString> m_loadedSnapshot;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    EmptyStateView* m_failed;
    QString m_failedMessage;
    QWidget* m_diffPage;
    DiffView* m_diff;
    QWidget* m_truncatedNote;
    InlineEmptyState* m_tooLarge;
    InlineEmptyState* m_unavailable;
    QWidget* m_discard;
    ZelmorText* m_conflict;
    Shown m_shown = Shown::loading;
};

// The document tab of a composer attachment: its image, or its name and size.
class WorkspaceAttachmentPreview final : public QWidget {
    Q_OBJECT
public:
    WorkspaceAttachmentPreview(const AttachmentDocument& document, QWidget* parent = nullptr);
    bool showsImage() const { return m_showsImage; }

private:
    bool m_showsImage = false;
};

// The view of a document tab, for the workspace's centre.
QWidget* makeDocumentView(AppModel* model, const WorkspaceDocumentPreview& preview, QWidget* parent);

} // namespace zelmor
