#pragma once

// The files and images attached to a prompt being written. Each added item is
// prepared into an upload-ready payload off the GUI thread, then uploaded
// through the uploader the owner installs; the tray tracks each item's upload
// state, holds at most 8 items and publishes one error line. Confined to the
// GUI thread; its tasks hold it weakly, so a destroyed tray drops their
// results.

#include "app/ModelValueTypes.h"
#include "core/Cancellation.h"
#include "features/composer/AttachmentPayload.h"
#include "models/AttachmentRef.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace zelmor {

// What is being added.
struct ComposerAttachmentSource {
    struct Data {
        QByteArray bytes;
        std::optional<QString> name;
    };
    struct Image {
        QImage image;
        std::optional<QString> name;
    };
    struct FileURL {
        QUrl url;
    };
    std::variant<Data, Image, FileURL> value;

    static ComposerAttachmentSource data(QByteArray bytes, std::optional<QString> name = std::nullopt)
    {
        return { Data { std::move(bytes), std::move(name) } };
    }
    static ComposerAttachmentSource image(QImage image, std::optional<QString> name = std::nullopt)
    {
        return { Image { std::move(image), std::move(name) } };
    }
    static ComposerAttachmentSource fileURL(QUrl url) { return { FileURL { std::move(url) } }; }
};

// One item of the tray.
struct ComposerAttachment {
    struct UploadState {
        enum class Kind { ready, failed, uploading };
        Kind kind = Kind::uploading;
        AttachmentRef ref; // ready
        QString message; // failed

        static UploadState ready(AttachmentRef ref) { return { Kind::ready, std::move(ref), {} }; }
        static UploadState failed(QString message) { return { Kind::failed, {}, std::move(message) }; }
        static UploadState uploading() { return {}; }
        bool operator==(const UploadState&) const = default;
    };

    QUuid id;
    AttachmentPayload payload;
    UploadState state;

    bool isImage() const { return isImageMediaType(payload.mediaType); }
    // The document that opens the item in the workspace's document area.
    AttachmentDocument document() const;
};

// A dropped file: its bytes and, when the drop named a file, its name.
struct DroppedAttachment {
    QByteArray data;
    std::optional<QString> name;
};

class ComposerAttachmentTray : public QObject {
    Q_OBJECT
public:
    static constexpr int maxItems = 8;
    static inline const QString limitMessage = QStringLiteral("Up to 8 files per message.");

    using Uploader = std::function<QCoro::Task<AttachmentRef>(AttachmentPayload)>;
    using UploadHook = std::function<void(const AttachmentRef&, const QImage& preview, qint64 byteCount)>;

    explicit ComposerAttachmentTray(QObject* parent = nullptr);
    ~ComposerAttachmentTray() override;

    const QList<ComposerAttachment>& items() const { return m_items; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    void setUploader(Uploader uploader) { m_uploader = std::move(uploader); }
    bool hasUploader() const { return static_cast<bool>(m_uploader); }
    void setOnUploaded(UploadHook hook) { m_onUploaded = std::move(hook); }

    // Prepares, then uploads, each source; at most 8 items in all.
    void addAttachments(const QList<ComposerAttachmentSource>& sources);
    // Cancels the item's upload and drops it.
    void remove(const QUuid& id);
    // Starts the item's upload again, whatever its state.
    void retry(const QUuid& id);
    // Cancels every preparation and upload and empties the tray and its error line.
    void reset();
    // `reset`, then the given items; uploads of items still uploading start again.
    void restore(const QList<ComposerAttachment>& items);

    bool isUploading() const;
    bool hasFailedUploads() const;
    // The references of the uploaded items, in tray order.
    QList<AttachmentRef> uploadedRefs() const;
    bool containsImages() const;
    // Preparations and uploads under way.
    int runningTasks() const { return static_cast<int>(m_tasks.size()); }

    // The drop handler: adds the dropped files when enabled; returns whether
    // the drop was accepted.
    bool addDroppedFiles(const QList<DroppedAttachment>& files, bool enabled);
    // The drop highlight: on only while targeted and enabled.
    static void setDropTargeted(bool targeted, bool enabled, bool& highlight) { highlight = targeted && enabled; }

    // Reads a chosen file for preparation: refuses files over the read limit,
    // and files over the upload limit whose type says they are no image,
    // before reading them. Throws AttachmentPayloadError or, when the file
    // cannot be read, a std::runtime_error with the system's description.
    static AttachmentPayload prepareFile(const QString& path);
    // The media type the type registry gives for a file's extension.
    static std::optional<QString> declaredMediaType(const QString& path);

signals:
    void itemsChanged();
    void errorMessageChanged();

private:
    struct TaskEntry {
        quint64 serial = 0;
        CancellationSource cancel;
        bool preparing = false; // reading a source that holds a place in the tray
    };
    struct Prepared {
        std::optional<AttachmentPayload> payload;
        QString error;
    };

    static Prepared prepare(const ComposerAttachmentSource& source);
    static QCoro::Task<> runPreparation(
        QPointer<ComposerAttachmentTray> self, QUuid taskId, quint64 serial, ComposerAttachmentSource source);
    static QCoro::Task<> runUpload(QPointer<ComposerAttachmentTray> self, ComposerAttachment item, quint64 serial,
        CancellationToken token, Uploader uploader);
    void appendPrepared(AttachmentPayload payload);
    void startUpload(const ComposerAttachment& item);
    void finishTask(const QUuid& id, quint64 serial);
    void cancelAll();
    ComposerAttachment* find(const QUuid& id);

    QList<ComposerAttachment> m_items;
    std::optional<QString> m_errorMessage;
    Uploader m_uploader;
    UploadHook m_onUploaded;
    QHash<QUuid, TaskEntry> m_tasks;
    quint64 m_nextSerial = 1;
};

} // namespace zelmor

// Parked composers keep their items in the model as variants.
Q_DECLARE_METATYPE(zelmor::ComposerAttachment)
