/*
 * Shows uploaded attachments, and images referenced by URL, as clickable cells in a grid. Both
 * grid widgets build their cells once, at construction, then report a height through `gridHeight`
 * and place the cells on resize through `placeCells`; the two helpers share
 * `AttachmentGridLayout::forWidth` and must stay in step. Uploaded pictures are loaded through the
 * image store when their thumbnail is shown, and a generation counter discards results that arrive
 * after a hide or a newer load. Referenced images are requested as soon as their cell is built. A
 * click on an attachment goes back to the grid's `open`, a click on a referenced image to the
 * `openURL` function.
 */
#include "features/composer/ui/AttachmentGridView.h"

#include "core/Cancellation.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "features/composer/AttachmentImageStore.h"
#include "features/composer/AttachmentPayload.h"
#include "features/composer/ui/ComposerSymbolButton.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace zelmor {

namespace {

// Cell heights in pixels. They are fixed by kind, not taken from the picture, so the grid can
// state its height before an image has arrived.
constexpr int kImageHeight = 96;
constexpr int kFileHeight = 54;
// Shared by fills, clips, borders and focus rings, so that their corners follow the same curve.
constexpr qreal kRadius = 8;

// Pulls the outline in by half a pixel on each side. A pen one pixel wide is centred on its path,
// so its outer edge then meets the edge of the rectangle instead of being cut off by the widget.
QRectF inset(const QRect& rect)
{
    return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

void strokeCell(QPainter& painter, const QRect& rect)
{
    painter.setPen(QPen(ZelmorPalette::border().color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inset(rect), kRadius, kRadius);
}

// Scales the image until it covers the area, keeps its proportions and centres it. The longer side
// overflows: a 200 × 100 image in a 96 × 96 area is drawn 192 × 96, with 48 pixels beyond the left
// and right edges. The caller must have set a clip, as this function sets none.
void drawFilled(QPainter& painter, const QRectF& area, const QImage& image)
{
    const QSizeF scaled = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                          scaled.width(), scaled.height()),
        image);
}

// Lays out cells in rows of the grid's columns; returns the height used.
int placeCells(const QList<QAbstractButton*>& cells, int width, const std::function<int(int)>& heightOf)
{
    const AttachmentGridLayout grid = AttachmentGridLayout::forWidth(width);
    int y = 0;
    // `forWidth` gives at least one column, which is what makes this loop advance.
    for (int start = 0; start < cells.size(); start += grid.columns) {
        int rowHeight = 0;
        for (int index = start; index < std::min<int>(start + grid.columns, cells.size()); ++index)
            rowHeight = std::max(rowHeight, heightOf(index));
        // The row's height is needed before the next row can start, hence the second pass. A cell
        // keeps its own height and sits at the top of its row: a file of 54 beside an image of 96
        // leaves 42 pixels free below it.
        for (int index = start; index < std::min<int>(start + grid.columns, cells.size()); ++index) {
            const int column = index - start;
            cells.at(index)->setGeometry(
                column * (grid.columnWidth + AttachmentGridLayout::spacing), y, grid.columnWidth, heightOf(index));
        }
        y += rowHeight + AttachmentGridLayout::spacing;
    }
    // The loop adds spacing after the last row too; it is taken off here, and an empty grid must
    // not go negative.
    return cells.isEmpty() ? 0 : y - AttachmentGridLayout::spacing;
}

// The same row arithmetic as `placeCells`, without touching widgets, so a height can be worked out
// for a width not yet applied. With two columns, two images and then one file give 96 + spacing +
// 54. A change to the row rules here must be made there as well, or the grid's height no longer
// matches its cells.
int gridHeight(int count, int width, const std::function<int(int)>& heightOf)
{
    const AttachmentGridLayout grid = AttachmentGridLayout::forWidth(width);
    int y = 0;
    for (int start = 0; start < count; start += grid.columns) {
        int rowHeight = 0;
        for (int index = start; index < std::min(start + grid.columns, count); ++index)
            rowHeight = std::max(rowHeight, heightOf(index));
        y += rowHeight + AttachmentGridLayout::spacing;
    }
    return count == 0 ? 0 : y - AttachmentGridLayout::spacing;
}

// One attachment: its thumbnail, or its name beside a document symbol.
class AttachmentCell : public QAbstractButton {
public:
    AttachmentCell(AttachmentGridView* grid, const AttachmentGridContext& context, const AttachmentRef& attachment,
        const std::optional<QString>& orgId)
        : QAbstractButton(grid)
        , m_attachment(attachment)
        , m_isImage(isImageMediaType(attachment.mediaType))
    {
        setFocusPolicy(Qt::StrongFocus);
        // Without an organisation the attachment can be neither loaded nor opened, so the cell
        // takes no clicks.
        setEnabled(orgId.has_value());
        setAccessibleName(
            attachment.name.value_or(m_isImage ? QStringLiteral("Attached image") : QStringLiteral("Attached file")));
        setToolTip(plainTextToolTip(QStringLiteral("Open ") + attachment.name.value_or(QStringLiteral("attachment"))));
        ZelmorFocusRing::attach(this, kRadius);
        if (m_isImage) {
            m_thumbnail
                = new AttachmentThumbnail(context, attachment, orgId, AttachmentThumbnail::ContentMode::fill, this);
            // Mouse events go to the button as if the thumbnail were not on top of it, so the
            // whole picture acts as the button.
            m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        connect(this, &QAbstractButton::clicked, grid, [grid, attachment] { grid->open(attachment); });
    }

    bool isImage() const { return m_isImage; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // No layout manages the thumbnail; it has to be resized along with the cell.
        if (m_thumbnail)
            m_thumbnail->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An image cell draws just its border here, because the child thumbnail paints the
        // picture.
        if (!m_isImage) {
            QPainterPath shape;
            shape.addRoundedRect(inset(rect()), kRadius, kRadius);
            painter.fillPath(shape, ZelmorPalette::selectedFill().color());
            const QRect content = rect().adjusted(8, 8, -8, -8);
            const int side = ZelmorFonts::symbolPixels(13);
            ZelmorSymbols::paint(&painter, QRectF(content.left(), content.center().y() - side / 2.0, side, side),
                QStringLiteral("doc"), ZelmorPalette::foreground().color());
            painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
            painter.setPen(ZelmorPalette::foreground().color());
            const QRect textArea = content.adjusted(side + 7, 0, 0, 0);
            const QString name = m_attachment.name.value_or(QStringLiteral("Attached file"));
            const QFontMetrics metrics(painter.font());
            // At most two lines, the second cut at its end.
            QString shown = name;
            // The text is cut to two line widths less one average character, a little slack for
            // the break between the lines. With a text area of 100 pixels and characters averaging
            // 7, that is 193 pixels.
            if (metrics.boundingRect(textArea, Qt::TextWordWrap, name).height() > metrics.lineSpacing() * 2)
                shown = metrics.elidedText(name, Qt::ElideRight, textArea.width() * 2 - metrics.averageCharWidth());
            painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWrapAnywhere, shown);
        }
        strokeCell(painter, rect());
    }

private:
    AttachmentRef m_attachment;
    bool m_isImage;
    AttachmentThumbnail* m_thumbnail = nullptr;
};

// One referenced image, fetched from its URL without credentials.
class RemoteImageCell : public QAbstractButton {
public:
    RemoteImageCell(QWidget* parent, const MessageImage& image, QNetworkAccessManager* network,
        std::function<void(const QUrl&)> openURL)
        : QAbstractButton(parent)
        , m_image(image)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(image.title.value_or(QStringLiteral("Referenced image")));
        setToolTip(
            plainTextToolTip(image.title ? QStringLiteral("Open ") + *image.title : QStringLiteral("Open image")));
        ZelmorFocusRing::attach(this, kRadius);
        // Connected before the early return below, so a cell that cannot fetch its image still
        // passes its address on when clicked.
        connect(this, &QAbstractButton::clicked, this, [url = image.url, openURL] {
            if (openURL)
                openURL(url);
        });
        const QString scheme = image.url.scheme().toLower();
        // Nothing is requested for other schemes or without a network manager. The cell starts out
        // failed and shows its title, with no spinner running.
        if (!network || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            m_state = State::failed;
            return;
        }
        QNetworkRequest request(image.url);
        // Redirects are followed, except from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // A transfer that stalls for 30 seconds ends with an error and so reaches the `finished`
        // handler, which marks the cell failed.
        request.setTransferTimeout(30'000);
        QNetworkReply* reply = network->get(request);
        m_reply = reply;
        // Stops an oversized download while it is still running. The bytes received are counted,
        // as a server need not announce a total. Exactly `readLimit` bytes still pass; one more
        // ends the transfer.
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received <= AttachmentPayload::readLimit)
                return;
            // Also disconnects the `finished` handler, which would otherwise run later for a reply
            // already given up.
            dropReply();
            m_spin.stop();
            m_state = State::failed;
            update();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            m_reply = nullptr;
            m_spin.stop();
            // Every failure takes one path: a network error yields empty bytes, these decode to a
            // null image, and a null image means failed. The read is capped as well, so the
            // decoder gets no more than `readLimit` bytes.
            const QByteArray bytes
                = reply->error() == QNetworkReply::NoError ? reply->read(AttachmentPayload::readLimit) : QByteArray();
            m_loaded = decodeAttachmentImage(bytes);
            m_state = m_loaded.isNull() ? State::failed : State::loaded;
            update();
        });
        // Twelve phases at 80 ms make one spinner cycle of 960 ms.
        m_spin.start(80, this);
    }
    // The network manager is the reply's parent, so the transfer would go on after the cell is
    // gone if it were not dropped here.
    ~RemoteImageCell() override { dropReply(); }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_spin.timerId()) {
            m_phase = (m_phase + 1) % 12;
            update();
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(inset(rect()), kRadius, kRadius);
        // The clip must be lifted before the border is drawn. The border is centred on the clip's
        // outline, so its outer half would be lost.
        painter.save();
        painter.setClipPath(shape);
        if (m_state == State::loaded) {
            drawFilled(painter, QRectF(rect()), m_loaded);
        } else {
            painter.fillRect(rect(), ZelmorPalette::selectedFill().color());
            if (m_state == State::loading) {
                ZelmorSpinner::paintSpinner(&painter, QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), m_phase,
                    ZelmorPalette::foregroundSecondary().color());
            } else {
                const QColor faint = ZelmorPalette::foregroundTertiary().color();
                const int side = ZelmorFonts::symbolPixels(14);
                const QRect content = rect().adjusted(6, 6, -6, -6);
                ZelmorSymbols::paint(&painter, QRectF(width() / 2.0 - side / 2.0, content.top() + 14, side, side),
                    QStringLiteral("photo"), faint);
                painter.setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
                painter.setPen(faint);
                // The title starts 4 pixels below the symbol, which itself starts 14 below the
                // content's top. Counting the margin of 6, that is 24 pixels plus the symbol's
                // side from the top of the cell.
                painter.drawText(content.adjusted(0, 14 + side + 4, 0, 0),
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                    m_image.title.value_or(QStringLiteral("Image")));
            }
        }
        painter.restore();
        strokeCell(painter, rect());
    }

private:
    // The reply is deleted, never aborted: Qt may already have queued the
    // error that ends it, and an abort would report a second one. Deleting it
    // ends its transfer.
    void dropReply()
    {
        if (!m_reply)
            return;
        // Disconnecting comes first because `deleteLater` waits for the event loop, and a signal
        // sent before then would still reach the cell.
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    enum class State { loading, loaded, failed };
    MessageImage m_image;
    State m_state = State::loading;
    QImage m_loaded;
    // The reply belongs to the network manager; the guarded pointer becomes null if it is
    // destroyed from that side.
    QPointer<QNetworkReply> m_reply;
    QBasicTimer m_spin;
    int m_phase = 0;
};

} // namespace

// ---- layout --------------------------------------------------------------------------------

AttachmentGridLayout AttachmentGridLayout::forWidth(int available)
{
    // The available width is held between one minimum column and the grid's maximum. Then n
    // columns need n minimum widths and n - 1 gaps, so adding one gap to the width turns the count
    // into a plain division. If the minimum were 100 and the gap 10, a width of 320 would give 330
    // / 110 = 3 columns of (320 - 20) / 3 = 100. Where `maxColumn` caps the columns, the space
    // left over stays at the right.
    const int width = std::min(std::max(available, minColumn), maxWidth);
    AttachmentGridLayout grid;
    grid.columns = std::max(1, (width + spacing) / (minColumn + spacing));
    grid.columnWidth = std::min(maxColumn, (width - spacing * (grid.columns - 1)) / grid.columns);
    return grid;
}

// The organisation is part of the key, so the same attachment id under two organisations names two
// pictures: "o1/a7" and "o2/a7", or "-/a7" without one.
QString thumbnailImageKey(const std::optional<QString>& orgId, const QString& attachmentId)
{
    return orgId.value_or(QStringLiteral("-")) + QLatin1Char('/') + attachmentId;
}

// ---- thumbnail -------------------------------------------------------------------------------

AttachmentThumbnail::AttachmentThumbnail(AttachmentGridContext context, AttachmentRef attachment,
    std::optional<QString> orgId, ContentMode mode, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_attachment(std::move(attachment))
    , m_orgId(std::move(orgId))
    , m_mode(mode)
{ }

// Width over height, as in 400 × 200 giving 2.0. Missing sizes or sizes below 1 give none, which
// also rules out a division by zero.
std::optional<qreal> AttachmentThumbnail::placeholderRatio() const
{
    if (m_attachment.width && m_attachment.height && *m_attachment.width >= 1 && *m_attachment.height >= 1)
        return qreal(*m_attachment.width) / qreal(*m_attachment.height);
    return std::nullopt;
}

void AttachmentThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading waits until the widget is shown, and starts again on each later show because hiding
    // drops the running load.
    startLoad();
}

void AttachmentThumbnail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    ++m_generation; // the running load is dropped
    m_spin.stop();
}

void AttachmentThumbnail::startLoad()
{
    // Taking a new number makes any earlier load stale before this one begins.
    const quint64 generation = ++m_generation;
    // Without an organisation there is nothing to ask for: the placeholder symbol is shown and
    // `loaded()` is not emitted.
    if (!m_orgId) {
        m_loading = false;
        update();
        return;
    }
    AttachmentImageStore* store = m_context.images;
    if (store) {
        // A cached picture is taken at once, with no spinner and no coroutine.
        const QImage cached = store->cachedImage(thumbnailImageKey(m_orgId, m_attachment.id));
        if (!cached.isNull()) {
            m_image = cached;
            m_loading = false;
            update();
            emit loaded();
            return;
        }
    }
    m_loading = true;
    m_spin.start(80, this);
    // The load may outlive this widget, so it is handed guarded pointers and its own copies of the
    // ids.
    runDetached(runLoad(QPointer(this), m_context.images, *m_orgId, m_attachment.id, generation), "thumbnail load");
}

QCoro::Task<> AttachmentThumbnail::runLoad(QPointer<AttachmentThumbnail> self, QPointer<AttachmentImageStore> store,
    QString orgId, QString attachmentId, quint64 generation)
{
    QImage image;
    if (store) {
        QCoro::Task<QImage> load = store->load(orgId, attachmentId);
        image = co_await std::move(load);
    }
    // The widget may have been destroyed, hidden or shown again during the wait. If a show made
    // generation 1, a hide 2 and the next show 3, the result of load 1 is dropped here and load 3
    // decides what appears.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_image = image;
    self->m_loading = false;
    self->m_spin.stop();
    self->update();
    // Emitted for a null image too, so it marks the end of a load and not its success.
    emit self->loaded();
}

void AttachmentThumbnail::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spin.timerId()) {
        m_phase = (m_phase + 1) % 12;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void AttachmentThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(inset(rect()), kRadius, kRadius);
    painter.setClipPath(shape);
    const QRectF area(rect());
    // A picture already held wins over the loading state, so a reload does not replace it with the
    // spinner.
    if (!m_image.isNull()) {
        if (m_mode == ContentMode::fill) {
            drawFilled(painter, area, m_image);
        } else {
            const QSizeF fitted = QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                                  fitted.width(), fitted.height()),
                m_image);
        }
        return;
    }
    QRectF placeholder = area;
    if (const auto ratio = placeholderRatio()) {
        // Only the proportion of this size matters; 1000 is just a base to scale from. A ratio of
        // 2 in an area of 300 × 96 becomes 192 × 96, starting 54 pixels from the left.
        const QSizeF fitted = QSizeF(*ratio * 1000, 1000).scaled(area.size(), Qt::KeepAspectRatio);
        placeholder = QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
    }
    painter.fillRect(placeholder, ZelmorPalette::selectedFill().color());
    const QPointF centre = placeholder.center();
    if (m_loading) {
        ZelmorSpinner::paintSpinner(&painter, QRectF(centre.x() - 8, centre.y() - 8, 16, 16), m_phase,
            ZelmorPalette::foregroundSecondary().color());
    } else {
        const int side = ZelmorFonts::symbolPixels(14);
        ZelmorSymbols::paint(&painter, QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side),
            QStringLiteral("photo"), ZelmorPalette::foregroundTertiary().color());
    }
}

// ---- attachment grid ---------------------------------------------------------------------------

AttachmentGridView::AttachmentGridView(
    AttachmentGridContext context, QList<AttachmentRef> attachments, std::optional<QString> orgId, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_attachments(std::move(attachments))
    , m_orgId(std::move(orgId))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for `heightForWidth` only when the policy says so; without this flag the grid
    // would not grow as its columns wrap into more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(AttachmentGridLayout::maxWidth);
    // Cells are added in the order of `m_attachments`. The height functions below rely on this, as
    // they use a cell's index to look up its attachment.
    for (const AttachmentRef& attachment : std::as_const(m_attachments))
        m_cells.append(new AttachmentCell(this, m_context, attachment, m_orgId));
}

// Describes the attachment by its details and its uploaded source, and leaves showing it to the
// context's callback. Does nothing without an organisation or a callback.
void AttachmentGridView::open(const AttachmentRef& attachment)
{
    if (!m_orgId || !m_context.openDocumentPreview)
        return;
    AttachmentDocument document;
    document.id = attachment.id;
    document.name = attachment.name;
    document.mediaType = attachment.mediaType;
    document.size = attachment.size;
    document.source = AttachmentDocument::Source::uploaded(*m_orgId, attachment.id);
    m_context.openDocumentPreview(WorkspaceDocumentPreview::attachment(document), false);
}

int AttachmentGridView::heightForWidth(int width) const
{
    // The rule choosing a height must be the same as in `layoutCells`, and must agree with the
    // media type test by which the cell decides how to draw itself.
    return gridHeight(int(m_attachments.size()), width,
        [this](int index) { return isImageMediaType(m_attachments.at(index).mediaType) ? kImageHeight : kFileHeight; });
}

QSize AttachmentGridView::sizeHint() const
{
    return QSize(AttachmentGridLayout::maxWidth, heightForWidth(AttachmentGridLayout::maxWidth));
}

void AttachmentGridView::resizeEvent(QResizeEvent*)
{
    // The cells are placed by hand, so a new width has to be applied to them here.
    layoutCells(width());
}

void AttachmentGridView::layoutCells(int width)
{
    placeCells(m_cells, width,
        [this](int index) { return isImageMediaType(m_attachments.at(index).mediaType) ? kImageHeight : kFileHeight; });
}

// ---- referenced images -------------------------------------------------------------------------

MessageImagePreviewGrid::MessageImagePreviewGrid(QList<MessageImage> images, QNetworkAccessManager* network,
    std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(AttachmentGridLayout::maxWidth);
    if (!openURL) {
        // Only web addresses are handed to the desktop.
        openURL = [](const QUrl& url) {
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                QDesktopServices::openUrl(url);
        };
    }
    // Building a cell starts its download, so all images with a web address are requested now,
    // whether or not the grid is visible yet.
    for (const MessageImage& image : images)
        m_cells.append(new RemoteImageCell(this, image, network, openURL));
}

int MessageImagePreviewGrid::heightForWidth(int width) const
{
    // All cells are equally high here: three images in two columns need 96 + spacing + 96.
    // `resizeEvent` must place them with the same height.
    return gridHeight(int(m_cells.size()), width, [](int) { return kImageHeight; });
}

QSize MessageImagePreviewGrid::sizeHint() const
{
    return QSize(AttachmentGridLayout::maxWidth, heightForWidth(AttachmentGridLayout::maxWidth));
}

void MessageImagePreviewGrid::resizeEvent(QResizeEvent*)
{
    placeCells(m_cells, width(), [](int) { return kImageHeight; });
}

} // namespace zelmor
