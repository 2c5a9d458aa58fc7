/*
 * Draws the tray's items as widgets and passes clicks and keys back to the tray. Data runs one
 * way: a tray signal makes the view replace its item widgets with new ones, and every widget works
 * from the copy of the item it was built with. Controls run the other way, calling the tray by
 * item id and leaving the visible result to the next signal. The view's lists of widgets and of
 * ids run in parallel, which is how a rebuild tells items that left from items that are new.
 */
#include "features/composer/ui/ComposerAttachmentTrayView.h"

#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorScrollFade.h"
#include "design_system/ZelmorSpinner.h"
#include "design_system/ZelmorSymbols.h"
#include "design_system/ZelmorText.h"
#include "features/composer/ui/ComposerSymbolButton.h"
#include "features/composer/ui/ComposerTrayTransition.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace zelmor {

namespace {

const ZelmorColor& muted()
{
    return ZelmorPalette::foregroundSecondary();
}
const ZelmorColor& faint()
{
    return ZelmorPalette::foregroundTertiary();
}
const ZelmorColor& surfaceFill()
{
    return ZelmorPalette::selectedFill();
}

bool isFailed(const ComposerAttachment& item)
{
    return item.state.kind == ComposerAttachment::UploadState::Kind::failed;
}

bool isUploading(const ComposerAttachment& item)
{
    return item.state.kind == ComposerAttachment::UploadState::Kind::uploading;
}

QString removeLabel(const ComposerAttachment& item)
{
    return QStringLiteral("Remove ") + item.payload.name.value_or(QStringLiteral("file"));
}

// Shared by chip and pill, so a failed upload gets the same red edge at 70% opacity in both forms.
QColor outlineColor(const ComposerAttachment& item)
{
    return isFailed(item) ? ZelmorPalette::danger().withOpacity(0.7).color() : ZelmorPalette::border().color();
}

// A row that opens its item when clicked or activated from the keyboard.
class PillLabelGroup : public QWidget {
public:
    PillLabelGroup(std::function<void()> open, QWidget* parent)
        : QWidget(parent)
        , m_open(std::move(open))
    {
        // Strong focus lets Tab and clicks reach the row; without it the key handler below would
        // get no keys.
        setFocusPolicy(Qt::StrongFocus);
        ZelmorFocusRing::attach(this, 6);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release point is tested because the widget that got the press also gets the release,
        // so dragging off the row before letting go cancels the click.
        if (rect().contains(event->position().toPoint()) && m_open)
            m_open();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && m_open) {
            m_open();
            return;
        }
        // Keys that open nothing go to the base class, which leaves them unaccepted so that a
        // parent can still handle them.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_open;
};

// The warning symbol of the error line.
class WarningIcon : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZelmorSymbols::paint(
            &painter, QRectF(rect()), QStringLiteral("exclamationmark.triangle.fill"), ZelmorPalette::danger().color());
    }
};

// A spinner of the smallest size.
ZelmorSpinner* smallSpinner(QWidget* parent)
{
    auto* spinner = new ZelmorSpinner(parent, 12);
    return spinner;
}

} // namespace

QString attachmentExtensionLabel(const std::optional<QString>& name)
{
    if (!name)
        return QStringLiteral("file");
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    // One test covers both a missing dot (-1) and a leading one (0). "Report.PDF" has its dot at 6
    // and gives "pdf", "archive.tar.gz" gives "gz", while ".profile" and "notes." both give
    // "file".
    if (dot <= 0 || dot == name->size() - 1)
        return QStringLiteral("file");
    return name->mid(dot + 1).toLower();
}

QString attachmentAccessibilitySummary(const ComposerAttachment& item)
{
    const QString name = item.payload.name.value_or(QStringLiteral("File"));
    const QString dash = QStringLiteral(" \u2014 ");
    // The size is that of the prepared payload held in memory, so it is known before the upload
    // ends.
    const QString size = formatFileSize(item.payload.data.size());
    switch (item.state.kind) {
    case ComposerAttachment::UploadState::Kind::ready:
        return name + dash + size;
    case ComposerAttachment::UploadState::Kind::uploading:
        return name + dash + QStringLiteral("uploading, ") + size;
    case ComposerAttachment::UploadState::Kind::failed:
        return name + dash + QStringLiteral("upload failed: ") + item.state.message + QStringLiteral(". Tap to retry.");
    }
    // Reached only if the kind holds a value outside the enum. The switch has no default, so
    // compilers can warn when a new kind is not handled.
    return name;
}

// ---- chip ----------------------------------------------------------------------------

ComposerAttachmentChip::ComposerAttachmentChip(
    const ComposerAttachment& item, ComposerAttachmentTray* tray, AttachmentOpenAction onOpen, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_tray(tray)
    , m_onOpen(std::move(onOpen))
{
    // The drawing and button positions below are computed from this one size, so the tile must not
    // be stretched by its layout.
    setFixedSize(tileSize, tileSize);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(attachmentAccessibilitySummary(item));
    setToolTip(plainTextToolTip(attachmentAccessibilitySummary(item)));
    ZelmorFocusRing::attach(this, 8);

    // The retry button spans the whole tile, so on a failed item it takes the clicks that would
    // otherwise reach the chip.
    if (isFailed(item)) {
        m_retry = new ComposerSymbolButton(QStringLiteral("arrow.clockwise"), 12, ZelmorSymbols::Weight::bold,
            ZelmorPalette::danger(), QSize(tileSize, tileSize), this);
        m_retry->setBacking(ZelmorPalette::danger().withOpacity(0.22), 8);
        m_retry->setLabel(QStringLiteral("Retry upload"));
        m_retry->move(0, 0);
        // The id is captured by value and the tray is checked at click time, because the tray may
        // have been destroyed while the chip still stands.
        const QUuid id = item.id;
        connect(m_retry, &QAbstractButton::clicked, this, [this, id] {
            if (m_tray)
                m_tray->retry(id);
        });
    }
    // Created after the retry button on purpose: later siblings stack on top, so this corner stays
    // clickable above a button that covers the tile.
    m_remove = new ComposerSymbolButton(
        QStringLiteral("xmark"), 8, ZelmorSymbols::Weight::bold, ZelmorColor(QColor(Qt::white)), QSize(17, 17), this);
    m_remove->setBacking(ZelmorColor(QColor(0, 0, 0, 166)), 8.5);
    m_remove->setLabel(removeLabel(item));
    // 68 - 17 - 3 puts the left edge at 48, leaving a gap of 3 at the right to match the one at
    // the top.
    m_remove->move(tileSize - 17 - 3, 3);
    const QUuid id = item.id;
    connect(m_remove, &QAbstractButton::clicked, this, [this, id] {
        if (m_tray)
            m_tray->remove(id);
    });
    // The timer runs only for an uploading item. It needs no stop call, since a state change
    // brings a new chip and the timer ends with the old one.
    if (isUploading(item))
        m_spin.start(80, this);
}

void ComposerAttachmentChip::open()
{
    // While uploading the overlay takes the taps; a failed tile retries instead.
    if (isUploading(m_item) || isFailed(m_item) || !m_onOpen)
        return;
    // Only a ready item gets this far, as the other two kinds have returned above.
    m_onOpen(m_item.document());
}

void ComposerAttachmentChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void ComposerAttachmentChip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open();
        return;
    }
    // Removal from the keyboard works in every upload state, unlike opening. The tray call may
    // rebuild the strip and retire this chip, which is why the rebuild defers deletion until after
    // this handler has returned.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (m_tray)
            m_tray->remove(m_item.id);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ComposerAttachmentChip::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spin.timerId()) {
        // The phase cycles through 0 to 11; at 80 ms a step, one turn takes 960 ms.
        m_phase = (m_phase + 1) % 12;
        update();
        return;
    }
    QWidget::timerEvent(event);
}

void ComposerAttachmentChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, tileSize, tileSize);
    QPainterPath shape;
    shape.addRoundedRect(tile, 8, 8);
    // The rounded clip holds for the picture, fill and upload overlay. It is undone before the
    // outline, which would otherwise lose part of its edge to the clip.
    painter.save();
    painter.setClipPath(shape);
    const QImage& preview = m_item.payload.preview;
    if (m_item.isImage() && !preview.isNull()) {
        // Scaled to fill, the overflow cropped.
        const QSizeF scaled = QSizeF(preview.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 preview is scaled to 136 by 68 and starts at x = (68 - 136) / 2 = -34, so
        // 34 points are cut off on each side and the middle stays visible.
        const QRectF target((tile.width() - scaled.width()) / 2, (tile.height() - scaled.height()) / 2, scaled.width(),
            scaled.height());
        painter.drawImage(target, preview);
    } else {
        painter.fillRect(tile, surfaceFill().color());
        // An image whose preview is null gets a symbol instead, centred because 24 + 20 + 24 is
        // 68.
        if (m_item.isImage()) {
            ZelmorSymbols::paint(&painter, QRectF(24, 24, 20, 20), QStringLiteral("photo"), faint().color());
        } else {
            // Other files also appear as chips, since a single image switches the whole strip to
            // tiles. They show their extension as text.
            QFont font = ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::DemiBold);
            const QString label = attachmentExtensionLabel(m_item.payload.name);
            const QRectF area = tile.adjusted(6, 6, -6, -6);
            // A font sized in pixels reports -1 as its point size, so the pixel size then supplies
            // the starting number.
            const qreal full = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
            // Shrinks the label in half-point steps until it fits the 56 points between the
            // insets, stopping at 60% of the full size. From 12 the last size tried is 7.5,
            // because 7 is below 7.2. If nothing fits, the font keeps that last size.
            for (qreal size = full; size >= full * 0.6; size -= 0.5) {
                font.setPointSizeF(size);
                if (QFontMetricsF(font).horizontalAdvance(label) <= area.width())
                    break;
            }
            painter.setFont(font);
            painter.setPen(muted().color());
            // Changes the label only when even the smallest size was too wide.
            const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, area.width());
            painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
        }
    }
    // Painted over the content but inside the clip, so the dark layer keeps the rounded corners.
    // The spinner is centred: 26 + 16 + 26 is 68.
    if (isUploading(m_item)) {
        painter.fillRect(tile, QColor(0, 0, 0, 89));
        ZelmorSpinner::paintSpinner(&painter, QRectF(26, 26, 16, 16), m_phase, Qt::white);
    }
    painter.restore();
    painter.setPen(QPen(outlineColor(m_item), 1));
    painter.setBrush(Qt::NoBrush);
    // A line of width 1 is centred on its path, so the half-point inset keeps all of it inside the
    // widget.
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- pill ----------------------------------------------------------------------------

ComposerFileAttachmentPill::ComposerFileAttachmentPill(
    const ComposerAttachment& item, ComposerAttachmentTray* tray, AttachmentOpenAction onOpen, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
    , m_tray(tray)
    , m_onOpen(std::move(onOpen))
{
    setFixedHeight(pillHeight);
    setAccessibleName(attachmentAccessibilitySummary(item));
    setToolTip(plainTextToolTip(attachmentAccessibilitySummary(item)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(7);

    // Opening is limited to this inner group, which keeps the buttons beside it out of the click
    // area. Unlike a chip, the pill opens its item in any upload state. The group is a child of
    // the pill, so the captured pointer outlives it.
    m_labelGroup = new PillLabelGroup(
        [this] {
            if (m_onOpen)
                m_onOpen(m_item.document());
        },
        this);
    m_labelGroup->setAccessibleName(QStringLiteral("Open ") + displayName());
    auto* group = new QHBoxLayout(m_labelGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(7);
    auto* extension = new ZelmorText(attachmentExtensionLabel(item.payload.name), m_labelGroup);
    extension->setTextFont(ZelmorFonts::monospace(ZelmorFonts::TextStyle::callout, QFont::DemiBold));
    extension->setColor(muted());
    auto* name = new ZelmorText(QString(), m_labelGroup);
    name->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    name->setColor(ZelmorPalette::foreground());
    const QFontMetrics metrics(name->textFont());
    // Cutting in the middle keeps the start of the name and its extension within 220 points; the
    // tooltip still has the full name. The font must be set first, because the width is measured
    // with it.
    name->setText(metrics.elidedText(displayName(), Qt::ElideMiddle, 220));
    group->addWidget(extension);
    group->addWidget(name);
    row->addWidget(m_labelGroup);

    // A ready item gets neither spinner nor retry button, and its retry pointer stays null.
    if (isUploading(item)) {
        row->addWidget(smallSpinner(this));
    } else if (isFailed(item)) {
        m_retry = new ComposerSymbolButton(QStringLiteral("arrow.clockwise"), 11, ZelmorSymbols::Weight::semibold,
            ZelmorPalette::danger(), QSize(18, 18), this);
        m_retry->setLabel(QStringLiteral("Retry upload"));
        const QUuid id = item.id;
        connect(m_retry, &QAbstractButton::clicked, this, [this, id] {
            if (m_tray)
                m_tray->retry(id);
        });
        row->addWidget(m_retry);
    }
    m_remove = new ComposerSymbolButton(
        QStringLiteral("xmark"), 10, ZelmorSymbols::Weight::semibold, faint(), QSize(18, 18), this);
    m_remove->setLabel(removeLabel(item));
    const QUuid id = item.id;
    connect(m_remove, &QAbstractButton::clicked, this, [this, id] {
        if (m_tray)
            m_tray->remove(id);
    });
    row->addWidget(m_remove);
}

QString ComposerFileAttachmentPill::displayName() const
{
    return m_item.payload.name.value_or(QStringLiteral("Attached file"));
}

void ComposerFileAttachmentPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends full half circles: 30 less the two half-point insets is 29,
    // so the radius is 14.5.
    const qreal radius = bounds.height() / 2;
    painter.setBrush(surfaceFill().color());
    painter.setPen(QPen(outlineColor(m_item), 1));
    painter.drawRoundedRect(bounds, radius, radius);
}

// ---- tray view -----------------------------------------------------------------------

ComposerAttachmentTrayView::ComposerAttachmentTrayView(
    ComposerAttachmentTray* tray, AttachmentOpenAction onOpen, QWidget* parent)
    : QWidget(parent)
    , m_tray(tray)
    , m_onOpen(std::move(onOpen))
{
    setAccessibleName(QStringLiteral("Attachments"));
    setObjectName(QStringLiteral("composerAttachmentTray"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    m_strip->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_strip);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 2, 0, 2);
    m_rowLayout->setSpacing(8);
    // The resizable scroll area stretches the row to the strip's width, so a few items have to be
    // packed to the left instead of spread out.
    m_rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_strip->setWidget(m_row);
    // The strip shows the card through it (setWidget turns filling on).
    m_row->setAutoFillBackground(false);
    new ZelmorScrollFade(m_strip, Qt::Horizontal, 12);
    column->addWidget(m_strip);

    m_errorLine = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(5);
    auto* warning = new WarningIcon(m_errorLine);
    warning->setFixedSize(13, 13);
    errorRow->addWidget(warning, 0, Qt::AlignTop);
    m_errorText = new ZelmorText(QString(), m_errorLine);
    m_errorText->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_errorText->setColor(ZelmorPalette::danger());
    m_errorText->setWordWrap(true);
    // Room for two lines of text plus 2 points of slack, so a long message cannot push the
    // composer's layout far. The accessible name of the line carries the whole message.
    m_errorText->setMaximumHeight(QFontMetrics(m_errorText->textFont()).lineSpacing() * 2 + 2);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorLine);

    // Without a tray nothing is connected, and the two calls below then leave an empty strip and a
    // hidden error line.
    if (m_tray) {
        connect(m_tray, &ComposerAttachmentTray::itemsChanged, this, &ComposerAttachmentTrayView::rebuild);
        connect(m_tray, &ComposerAttachmentTray::errorMessageChanged, this, &ComposerAttachmentTrayView::refreshError);
    }
    // The signals report later changes only, so whatever the tray already holds is read here once.
    rebuild();
    refreshError();
}

int ComposerAttachmentTrayView::stripHeight() const
{
    // Tiles need 68 plus margins of 2 above and below, 72 in all; pills need 30 + 4 = 34. The rest
    // is slack.
    return m_imageMode ? 76 : 36;
}

void ComposerAttachmentTrayView::rebuild()
{
    // Keep keyboard focus on the same item when its view is rebuilt.
    std::optional<QUuid> focusedItem;
    // Focus on a button inside an item counts as focus on the item. This has to be read before the
    // old views are hidden, since hiding a widget takes its focus away.
    for (QWidget* view : std::as_const(m_itemViews)) {
        if (view->isAncestorOf(QApplication::focusWidget()) || view == QApplication::focusWidget()) {
            if (auto* chip = qobject_cast<ComposerAttachmentChip*>(view))
                focusedItem = chip->item().id;
            else if (auto* pill = qobject_cast<ComposerFileAttachmentPill*>(view))
                focusedItem = pill->item().id;
        }
    }
    // The first rebuild runs in the constructor, before the view is visible, so the initial items
    // appear without animation.
    const bool animate = isVisible() && !ZelmorAppearance::shared().reduceMotion();
    // Takes the old ids and empties the member in one step; entry i still belongs to view i until
    // the view list is cleared below.
    const QList<QUuid> previous = std::exchange(m_itemIds, {});
    QSet<QUuid> current;
    if (m_tray)
        for (const auto& item : m_tray->items())
            current.insert(item.id);
    // Saved before the mode is recomputed, so that a switch between pills and chips can be
    // detected.
    const bool wasImageMode = m_imageMode;
    for (qsizetype i = 0; i < m_itemViews.size(); ++i) {
        // An item that left fades out where it stood.
        if (animate && i < previous.size() && !current.contains(previous.at(i)))
            ComposerTrayTransition::start(ComposerTrayTransition::Kind::leave, m_itemViews.at(i), this);
        // Deleted on a later turn: its remove button may be the one whose
        // click emptied the tray of it.
        QWidget* view = m_itemViews.at(i);
        // Deletion comes later, so the old view must leave the layout and the screen now, or it
        // would stand beside its replacement.
        m_rowLayout->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    m_itemViews.clear();
    if (!m_tray)
        return;
    // One image among several documents is enough to turn all of them into chips.
    m_imageMode = m_tray->containsImages();
    QList<QWidget*> entering;
    for (const auto& item : m_tray->items()) {
        QWidget* view = m_imageMode
            ? static_cast<QWidget*>(new ComposerAttachmentChip(item, m_tray, m_onOpen, m_row))
            : static_cast<QWidget*>(new ComposerFileAttachmentPill(item, m_tray, m_onOpen, m_row));
        m_rowLayout->addWidget(view);
        m_itemViews.append(view);
        // Appended together with the view to keep both lists in step for the next rebuild.
        m_itemIds.append(item.id);
        if (focusedItem && *focusedItem == item.id)
            view->setFocus(Qt::OtherFocusReason);
        // A new item, or every item when the tray switches between pills
        // and chips, scales and fades in.
        if (animate && (!previous.contains(item.id) || wasImageMode != m_imageMode))
            entering.append(view);
    }
    // Depends on the mode chosen above, so it must come after it.
    m_strip->setFixedHeight(stripHeight());
    updateGeometry();
    if (!entering.isEmpty()) {
        m_rowLayout->activate();
        // Views added to a visible layout are otherwise shown on a later turn of the event loop,
        // and the transition would start on a hidden widget.
        for (QWidget* view : std::as_const(entering)) {
            view->show();
            ComposerTrayTransition::start(ComposerTrayTransition::Kind::enter, view, this);
        }
    }
}

void ComposerAttachmentTrayView::refreshError()
{
    const std::optional<QString> message = m_tray ? m_tray->errorMessage() : std::nullopt;
    m_errorText->setText(message.value_or(QString()));
    // Visibility follows the presence of a message, not its length: no value hides the line and
    // its icon, and the layout gives the space back.
    m_errorLine->setVisible(message.has_value());
    m_errorLine->setAccessibleName(message.value_or(QString()));
    updateGeometry();
}

} // namespace zelmor
