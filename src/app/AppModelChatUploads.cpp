// Uploading an attachment to the selected organisation, after checking its
// media type, emptiness and size here; demo mode makes the reference up.

#include "app/AppModel.h"
#include "app/ModelAccess.h"
#include "models/DecodingError.h"
#include "networking/APIClient.h"

#include <QJsonDocument>
#include <QUuid>

namespace zelmor {

namespace {

// The largest attachment accepted; exactly this size is allowed.
constexpr qint64 maxAttachmentBytes = 10'485'760;
// Used for the upload request alone; the demo branch returns before it matters.
constexpr double uploadTimeoutSeconds = 120;

// The limit as the platform's file-size formatter writes it (decimal units).
QString attachmentLimitText()
{
    // The text is fixed, not worked out from the limit: 10,485,760 bytes are about 10.49 decimal
    // megabytes, shown as 10.5. A change to maxAttachmentBytes needs a matching change here.
    return QStringLiteral("10.5 MB");
}

} // namespace

// The arguments are taken by value so that they live in the coroutine's frame across the wait for
// the reply. The checks run inside the coroutine too, so their errors reach the caller through the
// task.
QCoro::Task<AttachmentRef> AppModel::uploadAttachment(QByteArray data, QString mediaType, std::optional<QString> name,
    std::optional<qint64> width, std::optional<qint64> height)
{
    if (!isWellFormedMediaType(mediaType))
        throw APIError::http(400, mediaType + QStringLiteral(" is not a valid attachment type."),
            QStringLiteral("attachment_media_type_unsupported"));
    if (data.isEmpty())
        throw APIError::http(400, QStringLiteral("That file is empty."), QStringLiteral("attachment_empty"));
    if (data.size() > maxAttachmentBytes)
        throw APIError::http(400,
            QStringLiteral("Files must be ") + attachmentLimitText() + QStringLiteral(" or smaller."),
            QStringLiteral("attachment_too_large"));
    const std::optional<Org> org = orgHooks().selectedOrg();
    if (!org)
        throw APIError::missingCredentials();
    const QString normalized = normalizedMediaType(mediaType);

    if (m_isDemo) {
        AttachmentRef reference;
        // The first 16 characters of the hyphenated UUID are 14 hex digits and two hyphens.
        reference.id
            = QStringLiteral("att_demo_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(16).toLower();
        reference.mediaType = normalized;
        reference.size = data.size();
        // The demo reference keeps name and dimensions just as given, whereas the request below
        // sends a sanitized name and leaves out dimensions that are zero or negative.
        reference.name = name;
        reference.width = width;
        reference.height = height;
        co_return reference;
    }

    QList<QueryItem> query;
    if (const std::optional<QString> sanitized = sanitizedAttachmentName(name))
        query << QueryItem { QStringLiteral("name"), *sanitized };
    if (width && *width > 0)
        query << QueryItem { QStringLiteral("width"), QString::number(*width) };
    if (height && *height > 0)
        query << QueryItem { QStringLiteral("height"), QString::number(*height) };
    // The local copy shares ownership of the client while the request runs. Nothing after the
    // co_await touches the model's members.
    const std::shared_ptr<const APIClient> api = m_api;
    QCoro::Task<QByteArray> request = api->rawRequest(QStringLiteral("POST"),
        RequestPath::format(QStringLiteral("api/orgs/{}/attachments"), { org->id }), query, data, normalized,
        { { QStringLiteral("Accept"), QStringLiteral("application/json") } }, uploadTimeoutSeconds);
    const QByteArray reply = co_await std::move(request);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    // This catches malformed JSON only. Valid JSON that is not an object, such as an array, passes
    // on as an empty object for fromJson to judge.
    if (parseError.error != QJsonParseError::NoError)
        throw APIError::decoding(parseError.errorString());
    try {
        co_return UploadAttachmentResponse::fromJson(document.object()).attachment;
    } catch (const DecodingError& error) {
        throw APIError::decoding(error.description());
    }
}

} // namespace zelmor
