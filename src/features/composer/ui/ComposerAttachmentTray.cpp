/*
 * Turns files, raw data and images into attachments and uploads them, keeping the visible items in
 * m_items and the running work in m_tasks. Each source is first prepared on a worker thread, then
 * appended as an item in the uploading state, and its upload ends in ready or failed. Both stages
 * are detached coroutines that may outlive the tray or their item. After waiting they check that
 * the tray still exists and that their entry in m_tasks still carries their serial, otherwise the
 * result is dropped. Removing an entry is thus enough to disown the work behind it.
 */
#include "features/composer/ui/ComposerAttachmentTray.h"

#include "app/ModelErrors.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/qtconcurrenttask.h>

#include <stdexcept>

namespace zelmor {

// The id changes once the upload is ready: until then it is the local UUID in upper case without
// braces, afterwards the id from the uploaded reference. The content always comes from the local
// payload.
AttachmentDocument ComposerAttachment::document() const
{
    AttachmentDocument document;
    document.id = state.kind == UploadState::Kind::ready ? state.ref.id : id.toString(QUuid::WithoutBraces).toUpper();
    document.name = payload.name;
    document.mediaType = payload.mediaType;
    document.size = payload.data.size();
    document.source = AttachmentDocument::Source::local(payload.data);
    return document;
}

ComposerAttachmentTray::ComposerAttachmentTray(QObject* parent)
    : QObject(parent)
{ }

ComposerAttachmentTray::~ComposerAttachmentTray() = default;

void ComposerAttachmentTray::setErrorMessage(std::optional<QString> message)
{
    // An unchanged message emits nothing, so clearing an already empty error is silent.
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// The pointer refers into m_items and holds only until that list next changes.
ComposerAttachment* ComposerAttachmentTray::find(const QUuid& id)
{
    for (auto& item : m_items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

void ComposerAttachmentTray::addAttachments(const QList<ComposerAttachmentSource>& sources)
{
    // Returning before the error is cleared keeps an earlier message when there is nothing to add.
    if (sources.isEmpty())
        return;
    setErrorMessage(std::nullopt);
    // Sources still being read hold their places, so that a paste of one
    // file at a time keeps the first files pasted, whichever is read first.
    qsizetype count = m_items.size();
    for (const TaskEntry& entry : std::as_const(m_tasks))
        count += entry.preparing ? 1 : 0;
    // restore() takes a list of any length, so the count may exceed the limit and the difference
    // is clamped at zero. With two places left and three sources, the first two are started and
    // the limit message is shown.
    const qsizetype free = std::max<qsizetype>(0, maxItems - count);
    if (count > maxItems || free < sources.size())
        setErrorMessage(limitMessage);
    for (qsizetype index = 0; index < std::min(free, sources.size()); ++index) {
        const QUuid taskId = QUuid::createUuid();
        const quint64 serial = m_nextSerial++;
        m_tasks.insert(taskId, { serial, CancellationSource(), true });
        runDetached(runPreparation(QPointer(this), taskId, serial, sources.at(index)), "attachment preparation");
    }
}

std::optional<QString> ComposerAttachmentTray::declaredMediaType(const QString& path)
{
    static const QMimeDatabase database;
    // Matches by file name alone, without reading the content. The generic default type counts as
    // unknown.
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

AttachmentPayload ComposerAttachmentTray::prepareFile(const QString& path)
{
    using Kind = AttachmentPayloadError::Kind;
    const QFileInfo info(path);
    const std::optional<QString> name = info.fileName().isEmpty() ? std::nullopt : std::optional(info.fileName());
    const std::optional<QString> declared = declaredMediaType(path);
    // Refuse what could never be sent before reading it: anything over the
    // read limit, and a file over the upload limit that is no image and so
    // cannot be shrunk.
    const qint64 size = info.size();
    if (size > AttachmentPayload::readLimit)
        throw AttachmentPayloadError(Kind::tooLarge, name);
    if (size > AttachmentPayload::sizeLimit) {
        std::optional<QString> chosen;
        // The declared type wins if it is well formed, otherwise the suffix decides. If neither
        // yields a type, the file is still read.
        const QString normalized = normalizedMediaType(declared.value_or(QString()));
        if (isWellFormedMediaType(normalized))
            chosen = normalized;
        else
            chosen = mediaTypeForFileName(info.suffix());
        if (chosen && !chosen->startsWith(QLatin1String("image/")))
            throw AttachmentPayloadError(Kind::tooLarge, name);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // Asking for one byte more than the limit reveals a file that is larger than its reported
    // size, for instance because it grew since the check above, without reading all of it.
    const QByteArray bytes = file.read(AttachmentPayload::readLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    if (bytes.size() > AttachmentPayload::readLimit)
        throw AttachmentPayloadError(Kind::tooLarge, name);
    return AttachmentPayload::fromData(bytes, name, declared);
}

// Runs on a worker thread and uses only its argument. Failures come back as text in the result,
// with no payload, so the waiting coroutine needs no exception handling.
ComposerAttachmentTray::Prepared ComposerAttachmentTray::prepare(const ComposerAttachmentSource& source)
{
    try {
        if (const auto* data = std::get_if<ComposerAttachmentSource::Data>(&source.value))
            return { AttachmentPayload::fromData(data->bytes, data->name, std::nullopt), {} };
        if (const auto* image = std::get_if<ComposerAttachmentSource::Image>(&source.value))
            return { AttachmentPayload::fromImage(image->image, image->name), {} };
        const auto& file = std::get<ComposerAttachmentSource::FileURL>(source.value);
        if (!file.url.isLocalFile())
            throw std::runtime_error("The file could not be opened because it is not a local file.");
        return { prepareFile(file.url.toLocalFile()), {} };
    } catch (const AttachmentPayloadError& error) {
        return { std::nullopt, error.description() };
    } catch (const std::exception& error) {
        return { std::nullopt, QString::fromStdString(error.what()) };
    }
}

QCoro::Task<> ComposerAttachmentTray::runPreparation(
    QPointer<ComposerAttachmentTray> self, QUuid taskId, quint64 serial, ComposerAttachmentSource source)
{
    // The worker gets its own copy of the source, so the tray may be destroyed while the file is
    // being read.
    QFuture<Prepared> future = QtConcurrent::task([source] { return prepare(source); }).spawn();
    Prepared prepared = co_await future;
    if (!self)
        co_return;
    const auto entry = self->m_tasks.constFind(taskId);
    // The entry is gone after cancelAll(), which reset() and restore() also call, so a late result
    // cannot land in a list that was cleared or replaced.
    const bool cancelled = entry == self->m_tasks.constEnd() || entry->serial != serial || entry->cancel.isCancelled();
    if (!cancelled) {
        if (prepared.payload)
            self->appendPrepared(std::move(*prepared.payload));
        else
            self->setErrorMessage(prepared.error);
    }
    self->finishTask(taskId, serial);
}

void ComposerAttachmentTray::appendPrepared(AttachmentPayload payload)
{
    // Items are appended as their preparation finishes, so their order can differ from the order
    // they were added in, and the limit is checked again on arrival.
    if (m_items.size() >= maxItems) {
        setErrorMessage(limitMessage);
        return;
    }
    ComposerAttachment item { QUuid::createUuid(), std::move(payload), ComposerAttachment::UploadState::uploading() };
    m_items.append(item);
    emit itemsChanged();
    startUpload(item);
}

void ComposerAttachmentTray::startUpload(const ComposerAttachment& item)
{
    // Without an uploader the item stays in the uploading state.
    if (!m_uploader)
        return;
    const quint64 serial = m_nextSerial++;
    CancellationSource cancel;
    // An earlier upload of the item keeps running; its result is dropped
    // because its entry is gone.
    m_tasks.insert(item.id, { serial, cancel });
    runDetached(runUpload(QPointer(this), item, serial, cancel.token(), m_uploader), "attachment upload");
}

QCoro::Task<> ComposerAttachmentTray::runUpload(QPointer<ComposerAttachmentTray> self, ComposerAttachment item,
    quint64 serial, CancellationToken token, Uploader uploader)
{
    std::optional<AttachmentRef> ref;
    std::exception_ptr error;
    // Both the call and the wait are inside the try, so an uploader that throws at once is handled
    // like one that fails later. The exception is kept until the tray is known to exist.
    try {
        QCoro::Task<AttachmentRef> upload = uploader(item.payload);
        ref = co_await std::move(upload);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    const auto entry = self->m_tasks.constFind(item.id);
    // After a retry the entry holds a newer serial, so the older upload no longer counts as
    // current.
    const bool current = entry != self->m_tasks.constEnd() && entry->serial == serial;
    if (!token.isCancelled() && current) {
        if (ComposerAttachment* stored = self->find(item.id)) {
            if (ref) {
                stored->state = ComposerAttachment::UploadState::ready(*ref);
                emit self->itemsChanged();
                // A listener of itemsChanged may have destroyed the tray, so the pointer is
                // checked again before the callback.
                if (self && self->m_onUploaded)
                    self->m_onUploaded(*ref, item.payload.preview, item.payload.data.size());
            } else if (!isCancellationError(error)) {
                // Reached only for real errors; a cancelled upload is not shown as failed.
                stored->state = ComposerAttachment::UploadState::failed(localizedDescription(error));
                emit self->itemsChanged();
            }
        }
    }
    if (self)
        self->finishTask(item.id, serial);
}

void ComposerAttachmentTray::finishTask(const QUuid& id, quint64 serial)
{
    const auto entry = m_tasks.constFind(id);
    // Only the task that owns the entry may erase it. If upload 7 was replaced by a retry with
    // serial 8, the end of 7 leaves the entry of 8 in place.
    if (entry != m_tasks.constEnd() && entry->serial == serial)
        m_tasks.erase(entry);
}

void ComposerAttachmentTray::remove(const QUuid& id)
{
    // The entry goes before the item, so an upload that finishes later finds nothing to update.
    if (auto entry = m_tasks.find(id); entry != m_tasks.end()) {
        entry->cancel.cancel();
        m_tasks.erase(entry);
    }
    const qsizetype removed = m_items.removeIf([&](const ComposerAttachment& item) { return item.id == id; });
    if (removed > 0)
        emit itemsChanged();
}

void ComposerAttachmentTray::retry(const QUuid& id)
{
    ComposerAttachment* item = find(id);
    if (!item)
        return;
    item->state = ComposerAttachment::UploadState::uploading();
    // Copied before the signal, because a listener may change m_items and leave the pointer
    // dangling.
    const ComposerAttachment copy = *item;
    emit itemsChanged();
    startUpload(copy);
}

// Leaves the items and their states as they are; only the running work is disowned.
void ComposerAttachmentTray::cancelAll()
{
    for (auto& entry : m_tasks)
        entry.cancel.cancel();
    m_tasks.clear();
}

void ComposerAttachmentTray::reset()
{
    cancelAll();
    const bool hadItems = !m_items.isEmpty();
    m_items.clear();
    setErrorMessage(std::nullopt);
    if (hadItems)
        emit itemsChanged();
}

void ComposerAttachmentTray::restore(const QList<ComposerAttachment>& items)
{
    // Old work is cancelled before the list is replaced. Ready and failed items keep their state,
    // and only those marked uploading are sent again, from the start.
    cancelAll();
    m_items = items;
    setErrorMessage(std::nullopt);
    emit itemsChanged();
    if (!m_uploader)
        return;
    for (const auto& item : items) {
        if (item.state.kind == ComposerAttachment::UploadState::Kind::uploading)
            startUpload(item);
    }
}

// Looks at items only, so files still being prepared do not count.
bool ComposerAttachmentTray::isUploading() const
{
    return std::any_of(m_items.begin(), m_items.end(),
        [](const auto& item) { return item.state.kind == ComposerAttachment::UploadState::Kind::uploading; });
}

bool ComposerAttachmentTray::hasFailedUploads() const
{
    return std::any_of(m_items.begin(), m_items.end(),
        [](const auto& item) { return item.state.kind == ComposerAttachment::UploadState::Kind::failed; });
}

// Follows the order of the items and skips those uploading or failed.
QList<AttachmentRef> ComposerAttachmentTray::uploadedRefs() const
{
    QList<AttachmentRef> refs;
    for (const auto& item : m_items) {
        if (item.state.kind == ComposerAttachment::UploadState::Kind::ready)
            refs.append(item.state.ref);
    }
    return refs;
}

bool ComposerAttachmentTray::containsImages() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const auto& item) { return item.isImage(); });
}

// The result tells whether the drop was accepted, not whether files were added: it is true even
// for an empty list or a full tray.
bool ComposerAttachmentTray::addDroppedFiles(const QList<DroppedAttachment>& files, bool enabled)
{
    if (!enabled)
        return false;
    QList<ComposerAttachmentSource> sources;
    for (const auto& file : files)
        sources.append(ComposerAttachmentSource::data(file.data, file.name));
    addAttachments(sources);
    return true;
}

} // namespace zelmor
