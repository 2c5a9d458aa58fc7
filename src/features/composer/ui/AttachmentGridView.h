#pragma once

// The attachments of a sent or pending message as a grid of tiles: images as
// thumbnails from the attachment image store, other files as named tiles; a
// click opens the attachment as a document tab. Beside it, the grid of images
// a message's text refers to by URL, fetched without the service's
// credentials; a click opens the URL.
//
// Both grids lay out adaptive columns 88 to 128 points wide, 6 points apart,
// at most 360 points wide in all.

#include "app/ModelRecordTypes.h"
#include "models/AttachmentRef.h"
#include "models/transcript/MessageImage.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace zelmor {

class AttachmentImageStore;

// What the grids need of the app model.
struct AttachmentGridContext {
    QPointer<AttachmentImageStore> images;
    std::function<void(const WorkspaceDocumentPreview&, bool newTab)> openDocumentPreview;
};

// The column layout shared by both grids.
struct AttachmentGridLayout {
    static constexpr int minColumn = 88;
    static constexpr int maxColumn = 128;
    static constexpr int spacing = 6;
    static constexpr int maxWidth = 360;

    int columns = 1;
    int columnWidth = minColumn;

    // The columns for the width the grid is given.
    static AttachmentGridLayout forWidth(int available);
};

// "organisation/attachment", or "-/attachment" without an organisation.
QString thumbnailImageKey(const std::optional<QString>& orgId, const QString& attachmentId);

class AttachmentThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { fit, fill };

    AttachmentThumbnail(AttachmentGridContext context, AttachmentRef attachment, std::optional<QString> orgId,
        ContentMode mode, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    bool isLoading() const { return m_loading; }
    // The aspect ratio of the placeholder: width ÷ height when both are at least 1.
    std::optional<qreal> placeholderRatio() const;

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void startLoad();
    static QCoro::Task<> runLoad(QPointer<AttachmentThumbnail> self, QPointer<AttachmentImageStore> store,
        QString orgId, QString attachmentId, quint64 generation);

    AttachmentGridContext m_context;
    AttachmentRef m_attachment;
    std::optional<QString> m_orgId;
    ContentMode m_mode;
    QImage m_image;
    bool m_loading = true;
    quint64 m_generation = 0;
    QBasicTimer m_spin;
    int m_phase = 0;
};

class AttachmentGridView : public QWidget {
    Q_OBJECT
public:
    AttachmentGridView(AttachmentGridContext context, QList<AttachmentRef> attachments, std::optional<QString> orgId,
        QWidget* parent = nullptr);

    QList<QAbstractButton*> cells() const { return m_cells; }
    // Opens one attachment as a document tab.
    void open(const AttachmentRef& attachment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells(int width);

    AttachmentGridContext m_context;
    QList<AttachmentRef> m_attachments;
    std::optional<QString> m_orgId;
    QList<QAbstractButton*> m_cells;
};

class MessageImagePreviewGrid : public QWidget {
    Q_OBJECT
public:
    // `openURL` opens an image's URL (by default the desktop, for http and https only).
    MessageImagePreviewGrid(QList<MessageImage> images, QNetworkAccessManager* network,
        std::function<void(const QUrl&)> openURL = {}, QWidget* parent = nullptr);

    QList<QAbstractButton*> cells() const { return m_cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QAbstractButton*> m_cells;
};

} // namespace zelmor
