#pragma once

#include "app/ModelRecordTypes.h"
#include "core/KeyedTask.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;
class QLabel;

namespace zelmor {

class AppModel;
class AttachmentImageStore;
class DiffView;
class EmptyStateView;
class FilesArea;
class HighlightedFileView;
class InlineEmptyState;
class ZelmorSegmentedControl;
class ZelmorText;
class FilePreviewImage;

// The current image of a changed image file whose diff has no text, read
// from the worktree (not the snapshot). A new key reads it again; the image
// shown stays until the new answer arrives.
class ChangedImagePreview final : public QWidget {
    Q_OBJECT
public:
    ChangedImagePreview(FilesArea* files, const QString& path, QWidget* parent = nullptr);
    enum class Content { loading, image, unavailable };
    Content content() const { return m_content; }
    void setKey(const QString& key);

private:
    QCoro::Task<> load(CancellationToken token);
    void present(Content content, const std::shared_ptr<const FilePreviewImage>& image = nullptr);

    QPointer<FilesArea> m_files;
    QString m_path;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QLabel* m_image;
    InlineEmptyState* m_unavailable;
    Content m_content = Content::loading;
    KeyedTask<QString> m_task;
};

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
    ~WorkspaceDiffPreview() override;
    enum class Shown { loading, failed, diff, tooLarge, unavailable, image };
    Shown shown() const { return m_shown; }
    DiffView* diffView() const { return m_diff; }
    QWidget* discardButton() const { return m_discard; }
    ZelmorSegmentedControl* layoutControl() const { return m_layout; }
    ChangedImagePreview* changedImage() const { return m_changedImage; }
    // The title of this tab's discard confirmation.
    static QString confirmationTitle(const std::optional<SnapshotFileSummary>& entry);

private:
    void sync();
    void load();
    void askToDiscard();
    void syncLayout();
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
    ZelmorSegmentedControl* m_layout;
    ChangedImagePreview* m_changedImage;
    Shown m_shown = Shown::loading;
};

// Where an uploaded attachment's bytes come from.
struct AttachmentPreviewSources {
    // An image through the attachment image cache (organisation, attachment);
    // null when it cannot be had.
    std::function<QCoro::Task<QImage>(QString, QString)> cachedImage;
    // The stored bytes (organisation, attachment); throws the service's error.
    std::function<QCoro::Task<QByteArray>(QString, QString)> download;
};

// The document tab of a prompt's attachment, held here or stored by the
// service: its image, its text highlighted by its name, or an empty state.
class WorkspaceAttachmentPreview final : public QWidget {
    Q_OBJECT
public:
    WorkspaceAttachmentPreview(
        const AttachmentDocument& document, AttachmentPreviewSources sources = {}, QWidget* parent = nullptr);
    enum class Shown { loading, image, text, failed, binary };
    Shown shown() const { return m_shown; }
    bool showsImage() const { return m_shown == Shown::image; }
    HighlightedFileView* textView() const { return m_text; }
    EmptyStateView* failure() const { return m_failed; }
    // "Try again": loads once more, beside any load still going.
    void reload();

private:
    static QCoro::Task<> load(QPointer<WorkspaceAttachmentPreview> self, CancellationToken token);
    void showImage(const QImage& image);
    void showText(const QString& text);
    void showFailure(const QString& message);
    void showState(Shown shown);

    AttachmentDocument m_document;
    AttachmentPreviewSources m_sources;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QLabel* m_image;
    HighlightedFileView* m_text;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_binary;
    Shown m_shown = Shown::loading;
    KeyedTask<QString> m_task;
};

// The sources of uploaded attachments: the image cache, and the model's
// client at the moment of the download.
AttachmentPreviewSources modelAttachmentSources(AppModel* model, AttachmentImageStore* images);

// The view of a document tab, for the workspace's centre; uploaded
// attachments load through `sources`.
QWidget* makeDocumentView(
    AppModel* model, const WorkspaceDocumentPreview& preview, QWidget* parent, AttachmentPreviewSources sources = {});

} // namespace zelmor
