/*
 * Shows one task as a row: the texts, tile and columns are painted by hand, while the actions and
 * the rename field are child widgets laid over them. New data, hover, focus and clock changes pass
 * through refreshChildren, which brings the children and the accessible texts in line, and
 * paintEvent then draws from the same m_data. The row reports what the user wants through signals
 * and does not carry it out; hover too is reported, and shown once setHovered is called. Shaped
 * texts and repository tiles are kept in caches that rows share, so repainting or refilling a row
 * is cheap.
 */
#include "features/home/ui/HomeTaskRow.h"

#include "design_system/StatusIndicator.h"
#include "design_system/ZelmorAccessibility.h"
#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorFocusOrder.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMotion.h"
#include "design_system/ZelmorPalette.h"
#include "design_system/ZelmorPanelPainting.h"
#include "design_system/ZelmorRowKeys.h"
#include "design_system/ZelmorSymbols.h"

#include <QApplication>
#include <QCache>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStaticText>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace zelmor {

namespace {

// With their three gaps the columns take 88 + 58 + 22 + 40 + 36 = 244 pixels. paintEvent starts
// them columnBlockWidth before the end of the main area, so a changed width has to be weighed
// against that constant.
constexpr int stateWidth = 88, diffWidth = 58, chatsWidth = 22, timeWidth = 40, columnGap = 12;

QColor faded(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

// The row texts of every home row, shaped once: a search brings the same
// tasks back again and again, in whichever row shows them.
class HomeTaskRow::ShapedTexts {
public:
    // Holds one text in one font. The exact width places right-aligned text, the whole-pixel one
    // is what drawShaped returns. Just one elided form is kept, so asking for two widths in turn
    // cuts the text anew each time; -1 matches no real width.
    struct Shaped {
        QStaticText text;
        qreal width = 0;
        int wholeWidth = 0;
        // The text cut to fit the last width asked for.
        int elidedFor = -1;
        QString elided;
    };

    static ShapedTexts& shared()
    {
        static ShapedTexts texts;
        return texts;
    }

    // Finds or makes the entry for a text in a font. The reference belongs to the cache and may
    // die at the next call, which can evict the entry or clear the fonts, so callers copy what
    // they need before asking again.
    Shaped& shaped(const QString& text, const QFont& font)
    {
        auto perFont
            = std::find_if(m_fonts.begin(), m_fonts.end(), [&](const PerFont& entry) { return entry.font == font; });
        if (perFont == m_fonts.end()) {
            // Rows draw in a handful of fonts; a new text scale leaves the old ones behind.
            if (m_fonts.size() >= 8)
                m_fonts.clear();
            // Each text costs 1, so a font keeps up to 2048 of them, and the least recently used
            // go first.
            m_fonts.push_back({ font, std::make_unique<QCache<QString, Shaped>>(2048) });
            perFont = std::prev(m_fonts.end());
        }
        Shaped* entry = perFont->texts->object(text);
        if (!entry) {
            entry = new Shaped;
            entry->text = QStaticText(text);
            // A task name is the user's text; with the default format, one that looks like markup
            // would be rendered as rich text.
            entry->text.setTextFormat(Qt::PlainText);
            entry->text.prepare(QTransform(), font);
            entry->width = QFontMetricsF(font).horizontalAdvance(text);
            entry->wholeWidth = QFontMetrics(font).horizontalAdvance(text);
            // The cache takes ownership here. The cost of 1 is below the limit, so the insert does
            // not delete the new entry and it can still be returned below.
            perFont->texts->insert(text, entry);
        }
        return *entry;
    }

    QString elided(const QString& text, const QFont& font, int width)
    {
        Shaped& entry = shaped(text, font);
        if (entry.elidedFor != width) {
            // One line: breaks show as spaces.
            entry.elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
            entry.elided.replace(QLatin1Char('\n'), QLatin1Char(' '));
            entry.elidedFor = width;
        }
        return entry.elided;
    }

private:
    struct PerFont {
        QFont font;
        std::unique_ptr<QCache<QString, Shaped>> texts;
    };
    std::vector<PerFont> m_fonts;
};

HomeRowIconButton::HomeRowIconButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    ZelmorFocusRing::attach(this, 6);
}

void HomeRowIconButton::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

void HomeRowIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the fading of a disabled icon: halfway through the hover fade such an icon
    // is drawn at 0.5 × 0.45 = 0.225 of its colour's alpha.
    painter.setOpacity(m_opacity);
    if ((m_hovering || hasFocus()) && isEnabled()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        painter.fillPath(path, ZelmorPalette::hoverFill().color());
    }
    QColor color = ZelmorPalette::textTertiary().color();
    if (!isEnabled())
        color = faded(color, 0.45);
    ZelmorSymbols::paint(&painter, QRectF(6.5, 6.5, 11, 11), m_symbol, color, ZelmorSymbols::Weight::medium);
}

void HomeRowIconButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HomeRowIconButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

HomeTaskRow::HomeTaskRow(QWidget* parent)
    : QWidget(parent)
    , m_open(new HomeRowIconButton(QStringLiteral("arrow.right"), this))
    , m_archive(new HomeRowIconButton(QStringLiteral("archivebox"), this))
    , m_restore(
          new ZelmorCompactButton(QStringLiteral("Restore"), ZelmorCompactButtonStyle::Emphasis::borderless, 24, this))
{
    setObjectName(QStringLiteral("homeTaskRow"));
    setZelmorAccessibleRole(this, QAccessible::ListItem);
    m_hover = new ZelmorAnimatedValue(this);
    // The actions stay shown until the fade out has ended.
    connect(m_hover, &ZelmorAnimatedValue::valueChanged, this, [this](qreal value) {
        // Visibility can change at the two ends of the fade. In between, at 0.4 for instance, the
        // opacities alone are set, which spares the names, tool tips and placement on each step.
        if (value <= 0.0 || value >= 1.0)
            refreshChildren();
        else
            applyHoverOpacity();
    });
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Without parentheses, height is the row's constant and not QWidget::height(). The geometry
    // helpers count on the widget being exactly that tall.
    setFixedHeight(height);
    m_restore->setFocusPolicy(Qt::TabFocus);
    m_restoreOpacity = new QGraphicsOpacityEffect(m_restore);
    m_restore->setGraphicsEffect(m_restoreOpacity);
    // The children's focus changes do not reach the row's own focus handlers, so eventFilter
    // listens for them.
    m_open->installEventFilter(this);
    m_archive->installEventFilter(this);
    m_restore->installEventFilter(this);
    connect(m_open, &QAbstractButton::clicked, this, &HomeTaskRow::openRequested);
    connect(m_archive, &QAbstractButton::clicked, this, &HomeTaskRow::archiveRequested);
    connect(m_restore, &QAbstractButton::clicked, this, &HomeTaskRow::restoreRequested);
    refreshChildren();
}

void HomeTaskRow::setData(const Data& data)
{
    // Equal data leaves the row as it is, so passing it again does not refresh the relative time;
    // setClock redraws without such a check.
    if (data == m_data)
        return;
    m_data = data;
    refreshChildren();
    update();
}

void HomeTaskRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // Started before refreshChildren, with m_hovered already set: on entering, the actions become
    // visible while still nearly transparent, and on leaving, the running fade keeps them visible.
    m_hover->animateTo(hovered ? 1.0 : 0.0, ZelmorMotion::hover());
    refreshChildren();
    update();
}

qreal HomeTaskRow::hoverProgress() const
{
    return m_hover->value();
}

void HomeTaskRow::applyHoverOpacity()
{
    // With the focus on the row or on an action, both icons show in full whatever the hover fade
    // says. The restore button is never quite hidden: it rests at 0.55, reaches 0.775 halfway
    // through the fade and 1 when hovered or focused.
    const bool focused = m_keyboardFocus || m_open->hasFocus() || m_archive->hasFocus();
    const qreal actions = focused ? 1.0 : m_hover->value();
    m_open->setOpacity(actions);
    m_archive->setOpacity(actions);
    m_restoreOpacity->setOpacity(m_restore->hasFocus() ? 1.0 : 0.55 + 0.45 * m_hover->value());
}

void HomeTaskRow::setClock(std::function<qint64()> now, QTimeZone zone)
{
    m_now = std::move(now);
    m_zone = std::move(zone);
    refreshChildren();
    update();
}

// Takes over the field: it becomes a child of the row, and the one it replaces is deleted. Null
// ends the renaming, and the painted title returns.
void HomeTaskRow::setRenameField(QWidget* field)
{
    if (m_renameField == field)
        return;
    // Deleted later rather than at once, so a field that is still handling an event or emitting a
    // signal can finish.
    if (m_renameField)
        m_renameField->deleteLater();
    m_renameField = field;
    if (field) {
        field->setParent(this);
        field->show();
        placeChildren();
    }
    update();
}

qint64 HomeTaskRow::now() const
{
    // Falls back to the system clock while setClock has given no function.
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

bool HomeTaskRow::actionsShown() const
{
    return m_hovered || m_hover->value() > 0.0 || m_keyboardFocus || m_open->hasFocus() || m_archive->hasFocus();
}

// Brings the children and the accessible texts in line with the data, the hover and the focus. It
// can be called at any time and as often as needed, since it derives everything from the present
// state.
void HomeTaskRow::refreshChildren()
{
    const QString name = m_data.worktree.name;
    m_open->setToolTip(plainToolTip(QStringLiteral("Open ") + name));
    m_open->setAccessibleName(QStringLiteral("Open ") + name);
    m_archive->setToolTip(plainToolTip(QStringLiteral("Archive ") + name));
    m_archive->setAccessibleName(QStringLiteral("Archive ") + name);
    m_archive->setEnabled(m_data.canArchive);
    m_restore->setAccessibleName(QStringLiteral("Restore ") + name);
    const bool archived = isArchived();
    m_open->setVisible(!archived && actionsShown());
    m_archive->setVisible(!archived && actionsShown());
    // Hidden while the row is neither hovered nor focused, the actions are
    // still stops of the walk, reached from the row below with Shift+Tab as
    // from the row with Tab; they show as the focus comes.
    setShownByFocus(m_open, !archived);
    setShownByFocus(m_archive, !archived);
    m_restore->setVisible(archived);
    applyHoverOpacity();
    setAccessibleName(titleText());
    // Reads out what is painted, for example "Running, 2 chats" followed by the last activity,
    // with the change counts before the chats when there are some. A ready task is named "Ready"
    // here although the row paints just its dot.
    QStringList description;
    if (archived)
        description << QStringLiteral("Archived");
    else
        description << (stateLabel() ? *stateLabel() : QStringLiteral("Ready"));
    if (!archived) {
        const SnapshotStatsText stats = SnapshotStatsText::of(m_data.totals);
        if (!stats.isEmpty())
            description << stats.accessibilityLabel;
        description << chatCountAccessibleLabel();
    }
    description << lastActivityAccessibleLabel();
    setAccessibleDescription(description.join(QStringLiteral(", ")));
    placeChildren();
}

QString HomeTaskRow::titleText() const
{
    // A task without a name goes by its branch.
    return m_data.worktree.name.isEmpty() ? m_data.worktree.branch : m_data.worktree.name;
}

QString HomeTaskRow::chatCountText() const
{
    // None is painted as a dash, while the accessible label says "0 chats".
    return m_data.chatCount == 0 ? QStringLiteral("\u2014") : QString::number(m_data.chatCount);
}

QString HomeTaskRow::chatCountAccessibleLabel() const
{
    return m_data.chatCount == 1 ? QStringLiteral("1 chat")
                                 : QString::number(m_data.chatCount) + QStringLiteral(" chats");
}

QString HomeTaskRow::lastActivityText() const
{
    return homeCompactRelativeTime(m_data.timestamp, now(), m_zone);
}

QString HomeTaskRow::lastActivityAccessibleLabel() const
{
    return (isArchived() ? QStringLiteral("Archived ") : QStringLiteral("Last activity "))
        + homeRelativeTimeText(m_data.timestamp, now(), m_zone);
}

// Ready has no label, which leaves the dot alone in the column. The switch has no default, so a
// compiler that warns about unhandled enum values points here when a state is added; stateStatus
// works the same way.
std::optional<QString> HomeTaskRow::stateLabel() const
{
    switch (m_data.state) {
    case HomeTaskState::running:
        return QStringLiteral("Running");
    case HomeTaskState::queued:
        return QStringLiteral("Queued");
    case HomeTaskState::error:
        return QStringLiteral("Error");
    case HomeTaskState::provisioning:
        return QStringLiteral("Provisioning");
    case HomeTaskState::ready:
        break;
    }
    return std::nullopt;
}

// The status string that StatusIndicator picks the dot's colour by; a ready task counts as "idle".
QString HomeTaskRow::stateStatus() const
{
    switch (m_data.state) {
    case HomeTaskState::running:
        return QStringLiteral("running");
    case HomeTaskState::queued:
        return QStringLiteral("queued");
    case HomeTaskState::error:
        return QStringLiteral("error");
    case HomeTaskState::provisioning:
        return QStringLiteral("provisioning");
    case HomeTaskState::ready:
        break;
    }
    return QStringLiteral("idle");
}

QString HomeTaskRow::tileToolTip() const
{
    return m_data.repo ? m_data.repo->name : QString();
}

QString HomeTaskRow::tileAccessibleLabel() const
{
    return m_data.repo ? QStringLiteral("Repository ") + m_data.repo->name : QStringLiteral("Repository");
}

QRect HomeTaskRow::mainArea() const
{
    // The part that opens the task when clicked, without the strip for the actions. A row too
    // narrow for both gets a width of 0 and not a negative one.
    return QRect(sideInset, 0, std::max(0, width() - 2 * sideInset - actionsWidth), height);
}

QRect HomeTaskRow::tileRect() const
{
    return QRect(mainArea().left() + 12, (height - 16) / 2, 16, 16);
}

QRect HomeTaskRow::titleRect() const
{
    const QRect main = mainArea();
    // QRect::right() is the last pixel inside, hence the + 1: a tile at 20 that is 16 wide has its
    // right() at 35, and the title begins at 36 + 12 = 48.
    const int left = tileRect().right() + 1 + 12;
    const int columnsLeft = main.right() + 1 - 8 - columnBlockWidth;
    return QRect(left, 0, std::max(0, columnsLeft - 12 - left), height);
}

QSize HomeTaskRow::sizeHint() const
{
    // Adds up the parts from left to right as the rectangles above place them, with 120 for the
    // title. The minimum below leaves out the tile and the title, which then has no width.
    return { 2 * sideInset + 12 + 16 + 12 + 120 + 12 + columnBlockWidth + 8 + actionsWidth, height };
}

QSize HomeTaskRow::minimumSizeHint() const
{
    return { 2 * sideInset + actionsWidth + columnBlockWidth, height };
}

void HomeTaskRow::placeChildren()
{
    const int actionsRight = width() - sideInset - 8;
    const int centreY = (height - 24) / 2;
    // The two icons stand side by side at the right end: with actionsRight at 500, archive covers
    // 476 to 500 and open 452 to 476.
    m_archive->move(actionsRight - 24, centreY);
    m_open->move(actionsRight - 48, centreY);
    // Only an archived task shows the restore button; measuring its label
    // for every other row would shape it again each time a row changes.
    if (isArchived()) {
        const QSize restore = m_restore->sizeHint();
        m_restore->setGeometry(
            actionsRight - restore.width(), (height - restore.height()) / 2, restore.width(), restore.height());
    }
    if (m_renameField) {
        // The field lies where the title would be, and paintEvent leaves the title out while there
        // is a field.
        const QRect title = titleRect();
        m_renameField->setGeometry(title.left(), (height - 24) / 2, title.width(), 24);
    }
}

void HomeTaskRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void HomeTaskRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool archived = isArchived();
    const QRectF content(sideInset, 7, width() - 2 * sideInset, height - 14);
    // The focus gives the full background at once; otherwise it follows the hover fade and is not
    // drawn at 0.
    if (const qreal fill = m_keyboardFocus ? 1.0 : m_hover->value(); fill > 0.0) {
        QPainterPath background;
        background.addRoundedRect(content, 6, 6);
        painter.fillPath(background, faded(ZelmorPalette::hoverFill().color(), fill));
    }
    if (m_keyboardFocus)
        ZelmorFocusRing::paint(painter, content, 6);

    // Tile.
    painter.save();
    painter.setOpacity(archived ? 0.5 : 1);
    const QRect tile = tileRect();
    if (m_data.repo) {
        ZelmorIdentityTile::Fields fields;
        fields.name = m_data.repo->name;
        fields.size = 16;
        fields.letter = repoMonogram(m_data.repo->name, m_data.repo->githubFullName);
        if (archived) {
            // Faded, each part blends on its own: drawn as before.
            ZelmorIdentityTile::paintTile(painter, tile.topLeft(), fields, nullptr);
        } else {
            // Uses the scale of the device being painted on, so the tile stays sharp when the row
            // moves to a screen with another one.
            painter.drawPixmap(tile.topLeft(), repoTile(fields, painter.device()->devicePixelRatioF()));
        }
    } else {
        QPainterPath square;
        square.addRoundedRect(QRectF(tile), 4, 4);
        painter.fillPath(square, ZelmorPalette::chipFill().color());
    }
    painter.restore();

    // Title, drawn as plain text.
    if (!m_renameField) {
        const QRect title = titleRect();
        const QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::body, archived ? QFont::Normal : QFont::Medium);
        // The pen is set before each drawShaped call, because that method sets the font but not
        // the colour.
        painter.setPen((archived ? ZelmorPalette::textSecondary() : ZelmorPalette::textPrimary()).color());
        drawShaped(painter, titleSlot, title, Qt::AlignLeft, elidedTitle(font, title.width()), font);
    }

    // Columns.
    const QRect main = mainArea();
    // Counted from the right end, so the columns line up in rows of equal width however long the
    // titles are.
    int x = main.right() + 1 - 8 - columnBlockWidth;
    const QFont callout = ZelmorFonts::font(ZelmorFonts::TextStyle::callout);
    const QColor tertiary = ZelmorPalette::textTertiary().color();
    painter.setFont(callout);
    const QRect stateCell(x, 0, stateWidth, height);
    if (archived) {
        ZelmorSymbols::paint(&painter, QRectF(stateCell.left(), (height - 10) / 2.0, 10, 10),
            QStringLiteral("archivebox"), tertiary, ZelmorSymbols::Weight::medium);
        painter.setPen(tertiary);
        drawShaped(
            painter, stateSlot, stateCell.adjusted(15, 0, 0, 0), Qt::AlignLeft, QStringLiteral("Archived"), callout);
    } else {
        const QColor dot = StatusIndicator::tintColor(stateStatus()).color();
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        const qreal d = StatusIndicator::dotSize;
        painter.drawEllipse(QRectF(stateCell.left(), (height - d) / 2.0, d, d));
        if (const std::optional<QString> label = stateLabel()) {
            painter.setPen(ZelmorPalette::textSecondary().color());
            drawShaped(painter, stateSlot, stateCell.adjusted(int(d + StatusIndicator::spacing), 0, 0, 0),
                Qt::AlignLeft, *label, callout);
        }
    }
    x += stateWidth + columnGap;
    const QRect diffCell(x, 0, diffWidth, height);
    x += diffWidth + columnGap;
    const QRect chatsCell(x, 0, chatsWidth, height);
    x += chatsWidth + columnGap;
    const QRect timeCell(x, 0, timeWidth, height);
    if (!archived) {
        const SnapshotStatsText stats = SnapshotStatsText::of(m_data.totals);
        // The counts are packed from the right, deletions first. With the cell ending at 300 and
        // deletions 20 wide, right becomes 300 - 24 = 276 and the additions end there; without
        // deletions they end at 300.
        int right = diffCell.right() + 1;
        if (!stats.deletions.isEmpty()) {
            painter.setPen(ZelmorPalette::diffDeletion().color());
            right -= drawShaped(painter, deletionsSlot, QRect(diffCell.left(), 0, right - diffCell.left(), height),
                         Qt::AlignRight, stats.deletions, callout)
                + 4;
        }
        if (!stats.additions.isEmpty()) {
            painter.setPen(ZelmorPalette::diffAddition().color());
            drawShaped(painter, additionsSlot, QRect(diffCell.left(), 0, right - diffCell.left(), height),
                Qt::AlignRight, stats.additions, callout);
        }
        painter.setPen(tertiary);
        drawShaped(painter, chatsSlot, chatsCell, Qt::AlignRight, chatCountText(), callout);
    }
    painter.setPen(tertiary);
    drawShaped(painter, timeSlot, timeCell, Qt::AlignRight, lastActivityText(), callout);
}

QPixmap HomeTaskRow::repoTile(const ZelmorIdentityTile::Fields& fields, qreal ratio)
{
    // Drawn once per repository, scale and set of colours; the colours the
    // tile uses name the appearance.
    const QString key = QStringLiteral("homeRowTile:%1:%2:%3:%4:%5:%6")
                            .arg(fields.name, fields.letter.value_or(QString()))
                            .arg(ratio)
                            .arg(ZelmorPalette::selectedFill().color().rgba())
                            .arg(ZelmorPalette::textSecondary().color().rgba())
                            .arg(ZelmorPalette::border().color().rgba());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Rounded up so that a fractional scale cuts nothing off: 16 at 1.1 gives 17.6 and so 18
    // pixels.
    const int side = int(std::ceil(fields.size * ratio));
    pixmap = QPixmap(side, side);
    // Set before painting, so that the tile is drawn in logical units and fills the larger pixmap.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is put into the cache and returned.
        QPainter tilePainter(&pixmap);
        ZelmorIdentityTile::paintTile(tilePainter, QPointF(0, 0), fields, nullptr);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Draws one line centred vertically in the cell and returns its width in whole pixels, or 0 for an
// empty text. Each slot remembers its last text and font, so a repaint with nothing new does not
// even look into the shared cache. Alignments other than right are drawn from the left.
int HomeTaskRow::drawShaped(QPainter& painter, TextSlot slot, const QRect& cell, Qt::Alignment alignment,
    const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return 0;
    const size_t index = size_t(slot);
    if (m_texts[index].text() != text || m_textFonts[index] != font) {
        const ShapedTexts::Shaped& shaped = ShapedTexts::shared().shaped(text, font);
        // Copied out of the entry, which a later lookup may evict.
        m_texts[index] = shaped.text;
        m_textWidths[index] = shaped.width;
        m_wholeTextWidths[index] = shaped.wholeWidth;
        m_textFonts[index] = font;
    }
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.ascent() + metrics.descent();
    // A text 20.5 wide in a cell from 100 to 158 starts at 137.5.
    const qreal x = alignment & Qt::AlignRight ? cell.x() + cell.width() - m_textWidths[index] : cell.x();
    // drawStaticText takes the top left corner of the text and not its baseline, so the ascent is
    // not added.
    const qreal y = cell.y() + (cell.height() - lineHeight) / 2;
    painter.setFont(font);
    painter.drawStaticText(QPointF(x, y), m_texts[index]);
    return m_wholeTextWidths[index];
}

QString HomeTaskRow::elidedTitle(const QFont& font, int width)
{
    return ShapedTexts::shared().elided(titleText(), font, width);
}

// The place of the release decides: letting go over the actions' strip or outside the row opens
// nothing. Archived tasks and ones being renamed do not open either.
void HomeTaskRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !isArchived() && !m_data.renaming
        && mainArea().contains(event->position().toPoint()) && rect().contains(event->position().toPoint()))
        emit openRequested();
    QWidget::mouseReleaseEvent(event);
}

void HomeTaskRow::keyPressEvent(QKeyEvent* event)
{
    // For an archived or renaming row these keys are not consumed here and go on to the row
    // navigation below.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && !isArchived() && !m_data.renaming) {
        emit openRequested();
        return;
    }
    if (moveAmongRows(this, event))
        return;
    QWidget::keyPressEvent(event);
}

void HomeTaskRow::enterEvent(QEnterEvent* event)
{
    // Reported only; the owner answers with setHovered, and the fade starts there.
    emit hoverChanged(true);
    QWidget::enterEvent(event);
}

void HomeTaskRow::leaveEvent(QEvent* event)
{
    emit hoverChanged(false);
    QWidget::leaveEvent(event);
}

void HomeTaskRow::focusInEvent(QFocusEvent* event)
{
    // Set for focus of any kind, a click included, so the row shows its ring and its actions
    // either way.
    m_keyboardFocus = true;
    refreshChildren();
    update();
    QWidget::focusInEvent(event);
}

void HomeTaskRow::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    // Focus moving on to the row's own actions keeps them shown.
    QWidget* next = QApplication::focusWidget();
    // Qt has already made the next widget the focus widget when FocusOut arrives. If that is one
    // of the two icons, the refresh comes with its own FocusIn, through eventFilter.
    if (next != m_open && next != m_archive)
        refreshChildren();
    update();
    QWidget::focusOutEvent(event);
}

void HomeTaskRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (isArchived() || !m_menuFiller)
        return;
    QMenu menu(this);
    // Filled anew for each request, so the entries fit the present state; a menu left empty is not
    // opened.
    m_menuFiller(&menu);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

bool HomeTaskRow::eventFilter(QObject* watched, QEvent* event)
{
    // Focus leaving the row's actions hides them again (unless hovered).
    if ((event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)
        && (watched == m_open || watched == m_archive || watched == m_restore)) {
        QWidget* next = QApplication::focusWidget();
        // An arriving focus always refreshes. A leaving one does so when it goes outside the row
        // and its two icons; otherwise the widget that receives it takes care of the refresh.
        if (event->type() == QEvent::FocusIn || (next != this && next != m_open && next != m_archive))
            refreshChildren();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

bool HomeTaskRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tile is painted and has no widget of its own, so the row answers for it, with 2
        // pixels of tolerance on each side. Passing the tile's rectangle lets Qt hide the tip once
        // the pointer leaves it.
        if (tileRect().adjusted(-2, -2, 2, 2).contains(help->pos())) {
            const QString tip = tileToolTip();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), plainToolTip(tip), this, tileRect());
            return true;
        }
        // Elsewhere on the row an open tip is closed and the event is consumed, so no tip of a
        // parent appears in its place.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace zelmor
