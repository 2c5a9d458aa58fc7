/*
 * Turns raw bytes into a prepared attachment, together with a function that makes the finished
 * item once there is a reference for it.
 */
#include "shell/ComposerAttachmentPreparer.h"

#include "features/composer/ui/ComposerAttachmentTray.h"

#include <QUuid>
#include <QVariant>

namespace zelmor {

ChatReviewArea::AttachmentPreparer composerAttachmentPreparer()
{
    return [](QByteArray data, QString name, QString mediaType) {
        const AttachmentPayload payload = AttachmentPayload::fromData(data, name, mediaType);
        ChatReviewArea::PreparedAttachment prepared;
        prepared.data = payload.data;
        prepared.mediaType = payload.mediaType;
        prepared.name = payload.name;
        prepared.width = payload.width;
        prepared.height = payload.height;
        // Made outside the inner lambda, so calling readyItem twice for one attachment gives items
        // with the same id.
        const QUuid id = QUuid::createUuid();
        prepared.readyItem = [payload, id](const AttachmentRef& ref) {
            return QVariant::fromValue(ComposerAttachment { id, payload, ComposerAttachment::UploadState::ready(ref) });
        };
        return prepared;
    };
}

} // namespace zelmor
