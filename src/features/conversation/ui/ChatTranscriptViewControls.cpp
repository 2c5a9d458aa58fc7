// The transcript's controls from the keyboard, their tooltips, and the
// pictures of the messages' attachments and referenced images.

#include "core/Cancellation.h"
#include "design_system/ZelmorPalette.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/AttachmentPayload.h"
#include "features/composer/ui/AttachmentGridView.h"
#include "features/conversation/ui/ChatTranscriptView.h"
#include "features/conversation/ui/ConversationSource.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QToolTip>

namespace zelmor {

namespace {

// Pictures are kept at thumbnail size: a grid cell is at most 128 × 96 points.
constexpr int thumbnailPixels = 384;

QImage thumbnail(const QImage& image)
{
    if (image.isNull() || (image.width() <= thumbnailPixels && image.height() <= thumbnailPixels))
        return image;
    return image.scaled(thumbnailPixels, thumbnailPixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

bool reduceMotionSetting()
{
    return ZelmorAppearance::shared().reduceMotion();
}

QString imageKey(const QUrl& url)
{
    return QStringLiteral("url:") + url.toString();
}

} // namespace

// ---- keyboard --------------------------------------------------------------------------------

QString ChatTranscriptView::focusedControlLabel() const
{
    if (!m_focusedControl)
        return {};
    const qsizetype index = indexOf(m_focusedControl->itemId);
    if (index < 0 || !m_items.at(index).layout || m_focusedControl->hit >= m_items.at(index).layout->hits.size())
        return {};
    const TranscriptHit& hit = m_items.at(index).layout->hits.at(m_focusedControl->hit);
    if (!hit.label.isEmpty())
        return hit.label;
    switch (hit.action) {
    case TranscriptHit::Action::toggle:
        return accessibleTextOf(index) + (hit.value ? tr(", Collapsed") : tr(", Expanded"));
    case TranscriptHit::Action::retrySend:
        return tr("Retry");
    case TranscriptHit::Action::discardSend:
        return tr("Discard");
    case TranscriptHit::Action::openSourceChat:
        return tr("Open source chat");
    case TranscriptHit::Action::loadOlder:
        return tr("Load older messages");
    case TranscriptHit::Action::revealOlder:
        return tr("Show earlier messages");
    default:
        return accessibleTextOf(index);
    }
}

QRectF ChatTranscriptView::focusedControlRect()
{
    if (!m_focusedControl)
        return {};
    const qsizetype index = indexOf(m_focusedControl->itemId);
    if (index < 0)
        return {};
    ensureLayout(index);
    const Item& item = m_items.at(index);
    if (!item.layout || m_focusedControl->hit >= item.layout->hits.size())
        return {};
    const qreal top = itemTop(index) - m_scrollY + item.topPadding;
    return item.layout->hits.at(m_focusedControl->hit).rect.translated(columnX(), top);
}

bool ChatTranscriptView::moveControlFocus(bool next)
{
    if (m_items.isEmpty())
        return false;
    qsizetype index = -1;
    qsizetype hit = -1;
    if (m_focusedControl)
        index = indexOf(m_focusedControl->itemId);
    if (index >= 0) {
        hit = m_focusedControl->hit + (next ? 1 : -1);
    } else {
        // Start from the rows on screen: the first going down, the last going up.
        const qreal height = viewport()->height();
        index = next ? itemAtY(m_scrollY) : itemAtY(m_scrollY + std::max<qreal>(0, height - 1));
        hit = next ? 0 : -2; // -2: the last control of the row
    }
    // A control is looked for within a bounded stretch of rows, so that a
    // long run of rows without controls never builds the whole transcript.
    for (qsizetype steps = 0; index >= 0 && index < m_items.size() && steps < 400; ++steps) {
        ensureLayout(index);
        const Item& item = m_items.at(index);
        const qsizetype count = item.layout ? item.layout->hits.size() : 0;
        if (hit == -2)
            hit = count - 1;
        if (hit >= 0 && hit < count) {
            setFocusedControl(FocusedControl { item.id, hit });
            // Scroll the control into view.
            const QRectF rect = focusedControlRect();
            const qreal margin = 24;
            if (rect.top() < margin)
                userScrollBy(rect.top() - margin);
            else if (rect.bottom() > viewport()->height() - margin)
                userScrollBy(std::min(rect.bottom() - viewport()->height() + margin, rect.top() - margin));
            viewport()->update();
            return true;
        }
        index += next ? 1 : -1;
        hit = next ? 0 : -2;
    }
    return false;
}

void ChatTranscriptView::setFocusedControl(const std::optional<FocusedControl>& control)
{
    if (control == m_focusedControl)
        return;
    m_focusedControl = control;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        if (hasFocus() && !m_focusMoving) {
            QAccessibleEvent focused(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
        }
    }
}

void ChatTranscriptView::pressFocusedControl()
{
    if (!m_focusedControl)
        return;
    const qsizetype index = indexOf(m_focusedControl->itemId);
    if (index < 0)
        return;
    ensureLayout(index);
    const Item& item = m_items.at(index);
    if (!item.layout || m_focusedControl->hit >= item.layout->hits.size())
        return;
    const TranscriptHit hit = item.layout->hits.at(m_focusedControl->hit);
    pressHit(index, hit);
}

void ChatTranscriptView::pressHit(qsizetype index, const TranscriptHit& hit)
{
    if (hit.action == TranscriptHit::Action::toggle) {
        m_expansion.insert(hit.key, hit.value);
        // Opening fades the details in below the header; closing is at once.
        if (hit.value && !reduceMotionSetting() && !uiTesting()) {
            m_disclosureFade = DisclosureFade { m_items.at(index).id, hit.rect.bottom(), m_clock.elapsed() };
            m_fadeTimer.start();
        }
        invalidateItem(m_items.at(index).id);
        layoutVisible();
        viewport()->update();
        return;
    }
    activate(hit);
}

bool ChatTranscriptView::focusNextPrevChild(bool next)
{
    // Only Tab pressed in the transcript itself walks its controls; a child
    // (the jump-to-latest button) passes on as usual.
    if (hasFocus() && moveControlFocus(next))
        return true;
    if (!hasFocus())
        return QAbstractScrollArea::focusNextPrevChild(next);
    // Past its last control the focus leaves: the reader is told of where it
    // goes, not of the transcript it leaves. Where it stays, of the
    // transcript.
    m_focusMoving = true;
    setFocusedControl(std::nullopt);
    m_focusMoving = false;
    const bool moved = QAbstractScrollArea::focusNextPrevChild(next);
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
    return moved;
}

void ChatTranscriptView::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        // Qt tells the reader of the focus once it has come, with the
        // control it lands on in the transcript's name.
        m_focusMoving = true;
        setFocusedControl(std::nullopt);
        moveControlFocus(event->reason() == Qt::TabFocusReason);
        m_focusMoving = false;
    }
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void ChatTranscriptView::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void ChatTranscriptView::paintFocusRing(QPainter* painter)
{
    if (!hasFocus() || !m_keyboardFocus)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ZelmorPalette::accent().color(), 2));
    qreal radius = 6;
    QRectF rect = focusedControlRect();
    if (rect.isEmpty()) {
        // The transcript itself has focus: ring its visible area.
        rect = QRectF(viewport()->rect());
    } else if (const qsizetype index = indexOf(m_focusedControl->itemId); index >= 0 && m_items.at(index).layout) {
        radius = m_items.at(index).layout->hits.at(m_focusedControl->hit).radius;
    }
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

bool ChatTranscriptView::showToolTip(const QPoint& position, const QPoint& globalPosition)
{
    const qsizetype index = m_items.isEmpty() ? -1 : itemAtY(m_scrollY + position.y());
    if (index < 0 || !m_items.at(index).layout)
        return false;
    const Item& item = m_items.at(index);
    const QPointF local(position.x() - columnX(), position.y() - (itemTop(index) - m_scrollY + item.topPadding));
    const TranscriptHit* hit = item.layout->hitAt(local);
    if (!hit || hit->toolTip.isEmpty())
        return false;
    // Names from outside are shown as plain text.
    QToolTip::showText(globalPosition, hit->toolTip.toHtmlEscaped(), viewport(),
        hit->rect.translated(columnX(), itemTop(index) - m_scrollY + item.topPadding).toAlignedRect());
    return true;
}

// ---- attachments and pictures ---------------------------------------------------------------

std::optional<AttachmentRef> ChatTranscriptView::attachmentById(const QString& id) const
{
    for (const Item& item : m_items) {
        const QList<AttachmentRef>* attachments = nullptr;
        if (item.kind == Item::Kind::pending) {
            attachments = &item.send.attachments;
        } else if (item.kind == Item::Kind::row) {
            if (const ChatBlock* block = item.row.block())
                if (const auto* user = block->as<ChatBlock::User>())
                    attachments = &user->attachments;
        }
        if (!attachments)
            continue;
        for (const AttachmentRef& attachment : *attachments)
            if (attachment.id == id)
                return attachment;
    }
    return std::nullopt;
}

TranscriptPicture ChatTranscriptView::attachmentPicture(const AttachmentRef& attachment) const
{
    const std::optional<QString> orgId = m_source ? m_source->selectedOrgId() : std::nullopt;
    if (!orgId)
        return {};
    const QString key = thumbnailImageKey(orgId, attachment.id);
    const auto found = m_pictures.constFind(key);
    if (found != m_pictures.constEnd())
        return *found;
    AttachmentImageStore* store = m_source->attachmentImages();
    if (!store)
        return {};
    // Images the composer has just uploaded are already in the store's cache.
    const QImage cached = store->cachedImage(key);
    if (!cached.isNull()) {
        TranscriptPicture shown { TranscriptPicture::State::loaded, thumbnail(cached) };
        m_pictures.insert(key, shown);
        return shown;
    }
    m_pictures.insert(key, TranscriptPicture { TranscriptPicture::State::loading, {} });
    auto load = [](QPointer<ChatTranscriptView> self, QPointer<AttachmentImageStore> images, QString nameSpace,
                    QString id, QString key) -> QCoro::Task<> {
        QImage image;
        if (images) {
            QCoro::Task<QImage> loading = images->load(nameSpace, id);
            image = co_await std::move(loading);
        }
        if (self)
            self->pictureArrived(key, image);
    };
    runDetached(load(QPointer(const_cast<ChatTranscriptView*>(this)), QPointer(store), *orgId, attachment.id, key),
        "transcript thumbnail");
    return m_pictures.value(key);
}

TranscriptPicture ChatTranscriptView::messagePicture(const QUrl& url) const
{
    const QString key = imageKey(url);
    const auto found = m_pictures.constFind(key);
    if (found != m_pictures.constEnd())
        return *found;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        m_pictures.insert(key, TranscriptPicture());
        return {};
    }
    auto* self = const_cast<ChatTranscriptView*>(this);
    if (!m_imageNetwork)
        m_imageNetwork = new QNetworkAccessManager(self);
    m_pictures.insert(key, TranscriptPicture { TranscriptPicture::State::loading, {} });
    // Fetched straight from the address, without the service's credentials.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = m_imageNetwork->get(request);
    // A reply past the limit is deleted, never aborted: Qt may already have
    // queued the error that ends it, and an abort would report a second one.
    // Deleting it ends its transfer.
    QObject::connect(reply, &QNetworkReply::downloadProgress, self, [self, reply, key](qint64 received, qint64) {
        if (received <= AttachmentPayload::readLimit)
            return;
        reply->disconnect(self);
        reply->deleteLater();
        self->pictureArrived(key, QImage());
    });
    QObject::connect(reply, &QNetworkReply::finished, self, [self, reply, key] {
        reply->deleteLater();
        const QByteArray bytes
            = reply->error() == QNetworkReply::NoError ? reply->read(AttachmentPayload::readLimit) : QByteArray();
        self->pictureArrived(key, decodeAttachmentImage(bytes));
    });
    return m_pictures.value(key);
}

void ChatTranscriptView::pictureArrived(const QString& key, const QImage& image)
{
    // A chat switch drops the pictures; an answer for the last chat is not kept.
    if (!m_pictures.contains(key))
        return;
    m_pictures.insert(key,
        image.isNull() ? TranscriptPicture()
                       : TranscriptPicture { TranscriptPicture::State::loaded, thumbnail(image) });
    invalidateLayouts();
    viewport()->update();
}

} // namespace zelmor
